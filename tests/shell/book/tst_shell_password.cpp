// The book password from the Control page's Password button through the main
// window: the current password asked for, the book re-keyed, its attached
// files moved into the database and back, and the file box of the page that
// opens afterwards.
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "engine/files/AttachedFiles.h"
#include "fieldeditors/files/ctrlFilebox.h"
#include "management/books/sdiBooks.h"
#include "shell/window/MainWindow.h"
#include "tests/management/BookCatalogueProbe.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TempBooks.h"
#include "tests/support/TestFiles.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

namespace {
const QString Plain = QStringLiteral("Plain");

using TestFiles::read;
using TestFiles::write;

QByteArray png()
{
    return TestFiles::png(200, 120, Qt::blue);
}

// The answers a test gives to the dialogs of the Password button, in order.
struct Script
{
    QStringList prompts; // typed into modalPassword; none left: Cancel
    QString newPassword; // typed twice into modalSetPassword
    int promptCount = 0;
    int setDialogs = 0;
    QStringList messages;
};
} // namespace

class TestShellPassword : public QObject
{
    Q_OBJECT

    ProcessServices services;
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<MainWindow> window;
    QTemporaryDir tmpRoot;

    QString files() const { return app->bookFolder(Plain) + "/_files"; }

    MainWindow* makeWindow()
    {
        QSettings ini(app->globalIniPath(), QSettings::IniFormat);
        ini.setValue("Lg", "en");
        ini.sync();
        window = std::make_unique<MainWindow>();
        window->show();
        window->Init(QString());
        return window.get();
    }

    // Clicks the Password button of the Control page for the book, answering
    // the dialogs by the script.
    void clickPassword(const QString& book, Script* script)
    {
        ModalAnswerer answerer;
        answerer.setHandler([script](QWidget* w) {
            if (w->objectName() == QLatin1String("modalPassword")) {
                ++script->promptCount;
                if (script->prompts.isEmpty())
                    return; // rejected
                w->findChild<QLineEdit*>("editPassword")->setText(script->prompts.takeFirst());
                w->findChild<QPushButton*>("ctrl_Ok")->click();
            } else if (w->objectName() == QLatin1String("modalSetPassword")) {
                ++script->setDialogs;
                w->findChild<QLineEdit*>("editPassword")->setText(script->newPassword);
                w->findChild<QLineEdit*>("editPasswordConfirm")->setText(script->newPassword);
                // The message box of the result opens inside this handler,
                // where only an answerer of its own can see it.
                ModalAnswerer inner;
                inner.setHandler([script](QWidget* box) {
                    if (auto* b = qobject_cast<QMessageBox*>(box))
                        script->messages << b->text();
                });
                w->findChild<QPushButton*>("ctrl_Save")->click();
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                script->messages << box->text();
            }
        });
        MainWindowProbe::controlPage(*window)->SelectBook(book);
        QCOMPARE(BookCatalogueProbe::selectedBook(MainWindowProbe::controlPage(*window)), book);
        MainWindowProbe::controlPage(*window)->findChild<QToolButton*>("btn_Password")->click();
    }

    // Opens the book in the window with the password (none: no prompt
    // expected) and returns the names the file box lists for record 2.
    QStringList openAndList(const QString& password, int* prompts)
    {
        ModalAnswerer answerer(QDialogButtonBox::Cancel);
        *prompts = 0;
        answerer.setHandler([password, prompts](QWidget* w) {
            if (w->objectName() != QLatin1String("modalPassword"))
                return;
            if (++*prompts > 1)
                return; // the password did not open it: cancelled
            w->findChild<QLineEdit*>("editPassword")->setText(password);
            w->findChild<QPushButton*>("ctrl_Ok")->click();
        });
        formBook* before = MainWindowProbe::book(*window)->page();
        window->OpenBook(Plain, -1, false);
        if (!MainWindowProbe::book(*window)->page() || MainWindowProbe::book(*window)->page() == before
            || window->CurrentBook() != Plain)
            return {QStringLiteral("not opened")};
        MainWindowProbe::book(*window)->page()->tree()->NavigateToItem(2);
        QStringList names = MainWindowProbe::book(*window)->page()->filebox()->shownFileNames();
        names.sort();
        // Back on the Control page, the book closed.
        MainWindowProbe::book(*window)->page()->Close();
        window->CloseDB(Plain);
        return names;
    }

    bool opensWith(const QString& password)
    {
        const QString name = QStringLiteral("probe");
        bool ok = false;
        {
            QSqlDatabase db = TestDb::open(app->bookDbPath(Plain), name, password);
            QSqlQuery q(db);
            ok = db.isOpen() && q.exec("SELECT count(*) FROM tMain") && q.next();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    int storedFiles(const QString& password)
    {
        const QString name = QStringLiteral("count");
        int count = -1;
        {
            QSqlDatabase db = TestDb::open(app->bookDbPath(Plain), name, password);
            QSqlQuery q(db);
            if (q.exec("SELECT count(*) FROM files") && q.next())
                count = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(name);
        return count;
    }

    // The book as a password removal cut after the key went leaves it: no
    // password, its files still stored.
    bool removalCutAfterTheKey()
    {
        QStringList errors;
        if (!AttachedFiles::ChangePassword(app->bookFolder(Plain), Plain, QString(), "pw", &errors))
            return false;
        {
            QSqlDatabase db
                = TestDb::open(app->bookDbPath(Plain), "rekey", "pw", QStringLiteral("QSQLITE_REMOVE_KEY"));
            if (!db.isOpen())
                return false;
            db.close();
        }
        QSqlDatabase::removeDatabase("rekey");
        return opensWith(QString()) && storedFiles(QString()) == 3;
    }

private slots:
    void initTestCase()
    {
        qputenv("TMPDIR", QFile::encodeName(tmpRoot.path()));
        services.setUp();
        TestDb::registerDriver();
    }

    void init()
    {
        app = std::make_unique<TempBooks>();
        services.setAppFolder(app->appPath());
        MainWindow::SetTrayAvailability(1);
        QVERIFY(FixtureBooks::make(app->bookDbPath(Plain), "bookview/book.sql"));
        QVERIFY(write(files() + "/2/a.txt", "alpha"));
        QVERIFY(write(files() + "/2/pic.png", png()));
        QVERIFY(write(files() + "/3/b.txt", "beta"));
    }

    void cleanup()
    {
        window.reset();
        app.reset();
        services.setAppFolder(QString());
        MainWindow::SetTrayAvailability(-1);
    }

    void setChangeAndRemove()
    {
        makeWindow();
        int prompts = 0;
        QCOMPARE(openAndList(QString(), &prompts), (QStringList {"a.txt", "pic.png"}));
        QCOMPARE(prompts, 0);

        // Setting: no prompt, the files move into the database.
        Script set;
        set.newPassword = "first; pass ";
        clickPassword(Plain, &set);
        QCOMPARE(set.promptCount, 0);
        QCOMPARE(set.setDialogs, 1);
        QCOMPARE(set.messages, QStringList {"Password successfully set"});
        QVERIFY(!opensWith(QString()));
        QVERIFY(opensWith(set.newPassword));
        QCOMPARE(storedFiles(set.newPassword), 3);
        QVERIFY(!QFileInfo::exists(files() + "/2"));
        QVERIFY(!QFileInfo::exists(files() + "/3"));
        // The protected book's page lists them from the database.
        QCOMPARE(openAndList(set.newPassword, &prompts), (QStringList {"a.txt", "pic.png"}));
        QCOMPARE(prompts, 1);

        // Changing: a wrong current password is asked again without a message.
        Script change;
        change.prompts = QStringList {"wrong", set.newPassword};
        change.newPassword = "second";
        clickPassword(Plain, &change);
        QCOMPARE(change.promptCount, 2);
        QCOMPARE(change.setDialogs, 1);
        QCOMPARE(change.messages, QStringList {"Password successfully set"});
        QVERIFY(!opensWith(set.newPassword));
        QVERIFY(opensWith("second"));
        // Within the same run the old password no longer opens it either.
        QCOMPARE(openAndList(set.newPassword, &prompts), QStringList {"not opened"});
        QCOMPARE(prompts, 2);
        QCOMPARE(openAndList("second", &prompts), (QStringList {"a.txt", "pic.png"}));

        // Removing: the files come back into their folders.
        Script remove;
        remove.prompts = QStringList {"second"};
        clickPassword(Plain, &remove);
        QCOMPARE(remove.messages, QStringList {"Password removed"});
        QVERIFY(opensWith(QString()));
        QCOMPARE(storedFiles(QString()), 0);
        QCOMPARE(read(files() + "/2/a.txt"), QByteArray("alpha"));
        QCOMPARE(read(files() + "/3/b.txt"), QByteArray("beta"));
        QCOMPARE(read(files() + "/2/pic.png"), png());
        QCOMPARE(openAndList(QString(), &prompts), (QStringList {"a.txt", "pic.png"}));
        QCOMPARE(prompts, 0);

        // Every file left on disk is its owner's alone.
        QDirIterator it(files(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat st
            {
            };
            QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
            QVERIFY2((st.st_mode & 077) == 0, qPrintable(path));
        }
    }

    // A copy changed just before the book closes by itself goes back into the
    // book first, and is removed then.
    void autoCloseSendsBackAChangedCopy()
    {
        QStringList errors;
        QVERIFY(AttachedFiles::ChangePassword(app->bookFolder(Plain), Plain, QString(), "pw", &errors));
        makeWindow();
        FakeUrlOpener opener;
        int prompts = 0;
        ModalAnswerer answerer;
        answerer.setHandler([&prompts](QWidget* w) {
            if (w->objectName() != QLatin1String("modalPassword") || ++prompts > 1)
                return;
            w->findChild<QLineEdit*>("editPassword")->setText("pw");
            w->findChild<QPushButton*>("ctrl_Ok")->click();
        });
        window->OpenBook(Plain, -1, false);
        QVERIFY(
            MainWindowProbe::book(*window)->page() && MainWindowProbe::book(*window)->page()->isProtected());
        MainWindowProbe::book(*window)->page()->tree()->NavigateToItem(2);
        ctrlFilebox* box = MainWindowProbe::book(*window)->page()->filebox();
        auto* list = box->findChild<QListWidget*>("fileList");
        const QList<QListWidgetItem*> items = list->findItems("a.txt", Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        box->fileDoubleClicked(items.first());
        QCOMPARE(opener.opened.size(), 1);
        const QString copy = opener.opened.first().toLocalFile();
        QCOMPARE(read(copy), QByteArray("alpha"));
        QVERIFY(!copy.startsWith(app->appPath()));

        QVERIFY(write(copy, "alpha, edited"));
        QVERIFY(QMetaObject::invokeMethod(window.get(), "timerAutocloseTimeout"));
        QVERIFY(!MainWindowProbe::book(*window)->page());
        QVERIFY(!QFileInfo::exists(copy));
        {
            QSqlDatabase db = TestDb::open(app->bookDbPath(Plain), "after", "pw");
            QByteArray stored;
            QVERIFY(AttachedFiles::ReadStored(db, 2, "a.txt", &stored));
            QCOMPARE(stored, QByteArray("alpha, edited"));
        }
        QSqlDatabase::removeDatabase("after");
    }

    // A password change cut after the book got its new key, before any file
    // moved: opening the book in the window finishes the move.
    void aCutMoveIsFinishedWhenTheBookOpens_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::newRow("setting") << true;
        QTest::newRow("removing") << false;
    }
    void aCutMoveIsFinishedWhenTheBookOpens()
    {
        QFETCH(bool, setting);
        if (setting) {
            QVERIFY(FixtureBooks::protect(app->bookDbPath(Plain), "pw"));
        } else {
            QVERIFY(removalCutAfterTheKey());
        }
        makeWindow();
        const QString password = setting ? "pw" : QString();
        int prompts = 0;
        QCOMPARE(openAndList(password, &prompts), (QStringList {"a.txt", "pic.png"}));
        QCOMPARE(prompts, setting ? 1 : 0);
        QCOMPARE(storedFiles(password), setting ? 3 : 0);
        QCOMPARE(QFileInfo::exists(files() + "/2"), !setting);
        QCOMPARE(QFileInfo::exists(files() + "/3"), !setting);
        if (!setting) {
            QCOMPARE(read(files() + "/2/a.txt"), QByteArray("alpha"));
            QCOMPARE(read(files() + "/2/pic.png"), png());
            QCOMPARE(read(files() + "/3/b.txt"), QByteArray("beta"));
        }
    }

    // Files that cannot reach their folder stay stored and are named when
    // the book opens; the next open that can write them finishes.
    void aMoveThatCannotFinishIsShown()
    {
        QVERIFY(removalCutAfterTheKey());
        // A file where record 2's folder belongs.
        QVERIFY(write(files() + "/2", "in the way"));
        makeWindow();
        {
            ModalAnswerer answerer(QDialogButtonBox::Ok);
            window->OpenBook(Plain, -1, false);
            QTRY_COMPARE(answerer.count(), 1);
            QVERIFY2(
                answerer.texts().first().contains("a.txt,pic.png"), qPrintable(answerer.texts().first()));
        }
        QCOMPARE(window->CurrentBook(), Plain);
        MainWindowProbe::book(*window)->page()->Close();
        window->CloseDB(Plain);
        QCOMPARE(storedFiles(QString()), 2);
        QCOMPARE(read(files() + "/3/b.txt"), QByteArray("beta"));

        QVERIFY(QFile::remove(files() + "/2"));
        int prompts = 0;
        ModalAnswerer none(QDialogButtonBox::Ok);
        QCOMPARE(openAndList(QString(), &prompts), (QStringList {"a.txt", "pic.png"}));
        QCOMPARE(none.count(), 0);
        QCOMPARE(storedFiles(QString()), 0);
    }

    void cancelAtThePromptChangesNothing()
    {
        QVERIFY(FixtureBooks::protect(app->bookDbPath(Plain), "pw"));
        const QByteArray before = read(app->bookDbPath(Plain));
        makeWindow();
        Script cancel;
        clickPassword(Plain, &cancel);
        QCOMPARE(cancel.promptCount, 1);
        QCOMPARE(cancel.setDialogs, 0);
        QVERIFY(cancel.messages.isEmpty());
        QCOMPARE(read(app->bookDbPath(Plain)), before);
        QVERIFY(!QSqlDatabase::contains(Plain));
    }

    void aBrokenBookShowsItsErrorOnce()
    {
        const QString broken = QStringLiteral("Broken");
        QDir(app->bookFolder(broken)).mkpath("KestBook1_0.kdb");
        makeWindow();
        window->CreateMenuBooks();
        Script script;
        script.prompts = QStringList {"x", "y"};
        clickPassword(broken, &script);
        QCOMPARE(script.promptCount, 0);
        QCOMPARE(script.setDialogs, 0);
        QCOMPARE(script.messages.size(), 1);
        QVERIFY(script.messages.first().startsWith("Error opening database"));
    }
};

QTEST_MAIN(TestShellPassword)
#include "tst_shell_password.moc"
