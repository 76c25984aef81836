// Opening and closing books in the main window: the password prompt, errors
// shown once, the database check, routing to the engine and back, and the
// auto-close of a protected book.
#include "bookview/detail/smartFrame.h"
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/book/RequestCodes.h"
#include "core/text/Translator.h"
#include "shell/book/AutoCloseTimer.h"
#include "shell/book/BookSession.h"
#include "shell/news/sdiPromo.h"
#include "shell/remote/RemoteBookLink.h"
#include "shell/window/MainWindow.h"
#include "tests/shell/BookWindowFixture.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/shell/RemoteLinkProbe.h"
#include "tests/support/DamagedFile.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/HotJournal.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/TempBooks.h"
#include "widgets/dialogs/panelProgress.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <sqlite3.h>

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeIni(const QString& path, const QVariantMap& values)
{
    QSettings ini(path, QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        ini.setValue(it.key(), it.value());
}
} // namespace

// Counts the shows and paints of the widget it watches.
struct EventCount : QObject
{
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            ++shows;
        else if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int shows = 0;
    int paints = 0;
};

class TestShellBooks : public QObject, public BookWindowFixture
{
    Q_OBJECT

    MainWindow* makeWindow(const QVariantMap& extra = {})
    {
        QVariantMap values {{"Lg", "en"}, {"EOC", true}, {"RUI", true}, {"SDel", false}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            values.insert(it.key(), it.value());
        return startWindow(values);
    }

private slots:
    void initTestCase() { initCase(); }
    void init() { QVERIFY(initBooks()); }
    void cleanup() { cleanupBooks(); }

    void plainBookOpensWithoutPrompt()
    {
        MainWindow* w = makeWindow();
        ModalAnswerer answerer;
        w->OpenBook(Plain, -1, false);
        QCOMPARE(answerer.count(), 0);
        QVERIFY(MainWindowProbe::book(*w)->page());
        QVERIFY(!MainWindowProbe::book(*w)->page()->isProtected());
        QCOMPARE(w->CurrentBook(), Plain);
        QVERIFY(w->WorkLocal());
        QCOMPARE(MainWindowProbe::book(*w)->page()->tree()->topLevelItemCount(), 2);
        QCOMPARE(MainWindowProbe::book(*w)->page()->currentRecordId(), 2);
        // The schema was brought up to date on the way.
        QVERIFY(QSqlDatabase::database(Plain, false).tables().contains("tBookmarks"));
        QVERIFY(!MainWindowProbe::book(*w)->session()->autoCloseTimer()->isActive());
    }

    void protectedBookWrongThenRightPassword()
    {
        MainWindow* w = makeWindow();
        ModalAnswerer answerer;
        int prompts = 0;
        typePasswords(answerer, {"wrong", Password}, &prompts);
        w->OpenBook(Secret, -1, false);
        QCOMPARE(prompts, 2);
        QCOMPARE(answerer.count(), 2); // no message box besides the prompts
        QVERIFY(MainWindowProbe::book(*w)->page());
        QVERIFY(MainWindowProbe::book(*w)->page()->isProtected());
        QCOMPARE(MainWindowProbe::book(*w)->page()->tree()->topLevelItemCount(), 2);
        QVERIFY(MainWindowProbe::book(*w)->session()->autoCloseTimer()->isActive());
    }

    void cancelledPromptShowsNews()
    {
        MainWindow* w = makeWindow();
        ModalAnswerer answerer(QDialogButtonBox::Cancel);
        int prompts = 0;
        typePasswords(answerer, {}, &prompts);
        w->OpenBook(Secret, -1, false);
        QCOMPARE(prompts, 1);
        QVERIFY(!MainWindowProbe::book(*w)->page());
        QVERIFY(w->CurrentBook().isEmpty());
        QVERIFY(MainWindowProbe::newsPanel(*w)->isVisible());
        QVERIFY(!QSqlDatabase::contains(Secret));
    }

    // A book that cannot open for another reason than its password says so
    // once and does not ask for a password.
    void brokenBookShowsItsErrorOnce()
    {
        const QString broken = QStringLiteral("Broken");
        QDir(app->bookFolder(broken)).mkpath("KestBook1_0.kdb");
        MainWindow* w = makeWindow();
        ModalAnswerer answerer;
        int prompts = 0;
        typePasswords(answerer, {"x", "y", "z"}, &prompts);
        w->OpenBook(broken, -1, false);
        QCOMPARE(prompts, 0);
        QCOMPARE(answerer.count(), 1);
        QVERIFY(answerer.texts().first().startsWith("Error opening database"));
        QVERIFY(!MainWindowProbe::book(*w)->page());
        QVERIFY(MainWindowProbe::newsPanel(*w)->isVisible());
    }

    // A plain book whose file no longer reads as a database is damaged, not
    // protected nor locked: it says so once and asks for no password; the
    // file is left as it was.
    void damagedBookShowsItsErrorOnce_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("header overwritten") << "header";
        QTest::newRow("truncated to half") << "half";
    }
    void damagedBookShowsItsErrorOnce()
    {
        QFETCH(QString, damage);
        const QString damaged = QStringLiteral("Damaged");
        QVERIFY(FixtureBooks::make(app->bookDbPath(damaged), "bookview/book.sql"));
        if (damage == "half") {
            QVERIFY(DamagedFile::truncateToHalf(app->bookDbPath(damaged)));
        } else {
            QFile f(app->bookDbPath(damaged));
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(16));
            QCOMPARE(f.write(QByteArray(8, '\xa5')), qint64(8));
        }
        const QByteArray bytes = readAll(app->bookDbPath(damaged));
        MainWindow* w = makeWindow();
        ModalAnswerer answerer;
        int prompts = 0;
        typePasswords(answerer, {"x", "y", "z"}, &prompts);
        w->OpenBook(damaged, -1, false);
        QCOMPARE(prompts, 0);
        QCOMPARE(answerer.texts(), QStringList {"The book's file is damaged and cannot be opened."});
        QVERIFY(!MainWindowProbe::book(*w)->page());
        QVERIFY(MainWindowProbe::newsPanel(*w)->isVisible());
        QVERIFY(!QSqlDatabase::contains(damaged));
        QCOMPARE(readAll(app->bookDbPath(damaged)), bytes);
    }

    // A book whose pages past the schema do not read opens, and its page
    // says that the file is damaged in place of showing an empty tree.
    void damagedPagesAreToldOnLoad()
    {
        QVERIFY(DamagedFile::spoilPage2(app->bookDbPath(Plain)));
        MainWindow* w = makeWindow();
        ModalAnswerer answerer;
        w->OpenBook(Plain, -1, false);
        QCOMPARE(answerer.texts(), QStringList {"The book's file is damaged and cannot be opened."});
        QVERIFY(MainWindowProbe::book(*w)->page());
        QCOMPARE(MainWindowProbe::book(*w)->page()->tree()->topLevelItemCount(), 0);
    }

    // A book that another program holds locked says so once, and asks for
    // no password.
    void lockedBookShowsItsErrorOnce()
    {
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(app->bookDbPath(Plain).toUtf8().constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        MainWindow* w = makeWindow();
        ModalAnswerer answerer;
        int prompts = 0;
        typePasswords(answerer, {"x"}, &prompts);
        w->OpenBook(Plain, -1, false);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QCOMPARE(prompts, 0);
        QCOMPARE(
            answerer.texts(), QStringList {"Database is used by another application. Connection impossible"});
        QVERIFY(!MainWindowProbe::book(*w)->page());
    }

    // A protected book whose writer was killed in the middle of a
    // transaction asks for its password: a wrong one, then a cancel, leave
    // the book and its journal as they were; its own plays the journal back
    // and opens the book with its last committed records.
    void protectedBookWithHotJournalAsksForItsPassword()
    {
        const QString book = app->bookDbPath(Secret);
        const QString journal = book + QStringLiteral("-journal");
        const QString killed = HotJournal::leaveByKill(book, Password);
        QVERIFY2(killed.isEmpty(), qPrintable(killed));
        const QByteArray bookBefore = readAll(book);
        const QByteArray journalBefore = readAll(journal);

        MainWindow* w = makeWindow();
        {
            ModalAnswerer answerer;
            int prompts = 0;
            typePasswords(answerer, {"wrong"}, &prompts); // then cancels
            w->OpenBook(Secret, -1, false);
            QCOMPARE(prompts, 2);
            QCOMPARE(answerer.count(), 2); // the prompts alone
            QVERIFY(!MainWindowProbe::book(*w)->page());
        }
        QCOMPARE(readAll(book), bookBefore);
        QCOMPARE(readAll(journal), journalBefore);

        ModalAnswerer answerer;
        int prompts = 0;
        typePasswords(answerer, {Password}, &prompts);
        w->OpenBook(Secret, -1, false);
        QCOMPARE(prompts, 1);
        QCOMPARE(answerer.count(), 1);
        QVERIFY(MainWindowProbe::book(*w)->page());
        QVERIFY(!QFile::exists(journal));
        // The fixture's two top-level records and the one the writer
        // committed; nothing of the transaction it was killed in.
        QCOMPARE(MainWindowProbe::book(*w)->page()->tree()->topLevelItemCount(), 3);
        QVERIFY(!MainWindowProbe::book(*w)
                     ->page()
                     ->tree()
                     ->findItems(HotJournal::CommittedValue, Qt::MatchExactly)
                     .isEmpty());
        QSqlQuery q(QSqlDatabase::database(Secret, false));
        QVERIFY(q.exec("PRAGMA integrity_check") && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
    }

    // The timer fires while a message box is open: the page survives the
    // box and is closed when the timer fires after it.
    void autoCloseWaitsForModalLoop()
    {
        MainWindow::SetAutoCloseMinuteMs(5);
        MainWindow* w = makeWindow({{"ACM", 3}});
        {
            ModalAnswerer answerer;
            int prompts = 0;
            typePasswords(answerer, {Password}, &prompts);
            w->OpenBook(Secret, -1, false);
            QCOMPARE(prompts, 1);
        }
        QVERIFY(MainWindowProbe::book(*w)->session()->autoCloseTimer()->isActive());
        QPointer<formBook> page = MainWindowProbe::book(*w)->page();
        bool pageDuringBox = false;
        QMessageBox box(w);
        box.setText("busy");
        QTimer::singleShot(300, &box, [&] {
            pageDuringBox = MainWindowProbe::book(*w)->page() == page && page;
            box.done(0);
        });
        box.exec();
        QVERIFY(pageDuringBox);
        QCOMPARE(MainWindowProbe::book(*w)->page(), page.data());
        QTRY_VERIFY(!MainWindowProbe::book(*w)->page());
        QTRY_VERIFY(!page); // deleted later
        QVERIFY(w->CurrentBook().isEmpty());
        QVERIFY(MainWindowProbe::newsPanel(*w)->isVisible());
        QVERIFY(!QSqlDatabase::contains(Secret));
    }

    void autoCloseActsOnlyOnItsPage()
    {
        MainWindow::SetAutoCloseMinuteMs(5);
        MainWindow* w = makeWindow({{"ACM", 3}});
        {
            ModalAnswerer answerer;
            int prompts = 0;
            typePasswords(answerer, {Password}, &prompts);
            w->OpenBook(Secret, -1, false);
        }
        auto* autoClose = MainWindowProbe::book(*w)->session()->autoCloseTimer();
        QVERIFY(autoClose->isActive());
        const int period = autoClose->interval();
        w->OpenBook(Plain, -1, false);
        QVERIFY(!MainWindowProbe::book(*w)->session()->autoCloseTimer()->isActive());
        // Twice the secret book's period goes by: a close still armed for it
        // would have come.
        QTimer periodsGone;
        periodsGone.setSingleShot(true);
        periodsGone.start(2 * period);
        QTRY_VERIFY(!periodsGone.isActive());
        QVERIFY(MainWindowProbe::book(*w)->page());
        QCOMPARE(w->CurrentBook(), Plain);
    }

    void bookAfterRemoteOneUsesItsOwnEngine()
    {
        const QString remote = QStringLiteral("Remote");
        writeIni(QDir(app->bookFolder(remote)).filePath("KestBook1_0.ini"),
            {{"Properties/Type", 3}, {"Properties/Login", "me"}});
        MainWindow* w = makeWindow();
        w->OpenBook(remote, -1, false);
        QVERIFY(MainWindowProbe::book(*w)->link()->hasClient());
        QVERIFY(MainWindowProbe::book(*w)->page());
        QVERIFY(!QSqlDatabase::contains(remote));
        // As after its connected answer.
        MainWindowProbe::book(*w)->link()->bookConnected(Enums::BT_Connection);
        QVERIFY(!w->WorkLocal());

        w->OpenBook(Plain, -1, false);
        QVERIFY(!MainWindowProbe::book(*w)->link()->hasClient());
        QVERIFY(w->WorkLocal());
        // The local book's requests leave the remote road alone.
        QMetaObject::invokeMethod(
            w, "sendRequest", Q_ARG(Enums::RCode, Enums::RC_LoadDetail), Q_ARG(QByteArray, QByteArray("2")));
        QVERIFY(!RemoteBookLinkProbe::waitingAnswer(*MainWindowProbe::book(*w)->link()));
        QVERIFY(RemoteBookLinkProbe::outstandingCodes(*MainWindowProbe::book(*w)->link()).isEmpty());
        QCOMPARE(MainWindowProbe::book(*w)->page()->tree()->topLevelItemCount(), 2);
    }

    // An open is over within a glance: the progress overlay laid over the
    // window while the page asks for its record's detail is never drawn.
    void openDrawsNoProgressPanel()
    {
        MainWindow* w = makeWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        EventCount panelEvents;
        MainWindowProbe::progress(*w).panel()->installEventFilter(&panelEvents);
        w->OpenBook(Plain, -1, false);
        QVERIFY(!w->IsProgressVisible());
        QVERIFY(panelEvents.shows > 0);
        EventCount treeEvents;
        MainWindowProbe::book(*w)->page()->tree()->viewport()->installEventFilter(&treeEvents);
        QTRY_VERIFY(treeEvents.paints > 0);
        QCOMPARE(panelEvents.paints, 0);
    }

    void openBookAgainSelectsRecord()
    {
        MainWindow* w = makeWindow();
        w->OpenBook(Plain, -1, false);
        formBook* page = MainWindowProbe::book(*w)->page();
        w->OpenBook(Plain, -1, false);
        QCOMPARE(MainWindowProbe::book(*w)->page(), page);
        QCOMPARE(page->currentRecordId(), 2);
        w->OpenBook(Plain, 6, false);
        QCOMPARE(MainWindowProbe::book(*w)->page(), page);
        QCOMPARE(page->tree()->currentItem()->text(0), QStringLiteral("Deep"));
    }

    void responseDispatch_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("reachesPage");
        QTest::newRow("3") << 3 << false;
        QTest::newRow("15") << 15 << false;
        QTest::newRow("24") << 24 << false;
        QTest::newRow("11") << 11 << true;
        QTest::newRow("23") << 23 << true;
    }
    void responseDispatch()
    {
        QFETCH(int, code);
        QFETCH(bool, reachesPage);
        MainWindow* w = makeWindow();
        w->OpenBook(Plain, -1, false);
        const int details = MainWindowProbe::book(*w)->page()->detail()->detailCount();
        w->ShowProgress(true, false, false);
        w->Response(code, QByteArray("x"));
        // Every answer the page receives takes the progress overlay away.
        QCOMPARE(!w->IsProgressVisible(), reachesPage);
        QCOMPARE(MainWindowProbe::book(*w)->page()->detail()->detailCount() - details, code == 11 ? 1 : 0);
        w->HideProgress();
    }

    // Every code of the table of request codes: the window hands its
    // answer to the page, which has a handler for it (an answer it cannot
    // read included).
    void everyBookAnswerReachesThePage_data()
    {
        QTest::addColumn<int>("code");
        for (const RequestCodes::Row& row : RequestCodes::Rows)
            QTest::newRow(qPrintable(QString::number(int(row.code)))) << int(row.code);
    }
    void everyBookAnswerReachesThePage()
    {
        QFETCH(int, code);
        QVERIFY(formBook::HandlesAnswer(Enums::RCode(code)));
        MainWindow* w = makeWindow();
        w->OpenBook(Plain, -1, false);
        QVERIFY(MainWindowProbe::book(*w)->page());
        w->ShowProgress(true, false, false);
        w->Response(code, QByteArray("x"));
        QVERIFY(!w->IsProgressVisible());
        QVERIFY(MainWindowProbe::book(*w)->page());
    }

    // No other code reaches the page (the login's answer is the window's own).
    void otherAnswersReachNoPage()
    {
        MainWindow* w = makeWindow();
        w->OpenBook(Plain, -1, false);
        QVERIFY(MainWindowProbe::book(*w)->page());
        for (int code = -1; code <= 1100; ++code) {
            if (RequestCodes::find(code) || code == Enums::RC_Login)
                continue;
            QVERIFY(!formBook::HandlesAnswer(Enums::RCode(code)));
            w->ShowProgress(true, false, false);
            w->Response(code, QByteArray("x"));
            QVERIFY2(w->IsProgressVisible(), qPrintable(QString::number(code)));
        }
        w->HideProgress();
    }

    void tryOpenDb_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("sameConnection");
        QTest::newRow("same password: the open connection") << QString() << false << true << true;
        QTest::newRow("forced: the open connection") << QString("other") << true << true << true;
        QTest::newRow("other password: opened anew and refused")
            << QString("other") << false << false << false;
    }
    void tryOpenDb()
    {
        QFETCH(QString, password);
        QFETCH(bool, force);
        QFETCH(bool, ok);
        QFETCH(bool, sameConnection);
        MainWindow* w = makeWindow();
        bool opened = false;
        {
            QSqlDatabase db = w->TryOpenDb(Plain, &opened, QString(), false, false, false);
            QVERIFY(opened);
            QVERIFY(QSqlQuery(db).exec("CREATE TEMP TABLE marker (x)"));
        }
        QSqlDatabase again = w->TryOpenDb(Plain, &opened, password, false, false, force);
        QCOMPARE(opened, ok);
        QCOMPARE(again.isOpen() && QSqlQuery(again).exec("SELECT count(*) FROM temp.marker"), sameConnection);
        again = QSqlDatabase();
        w->CloseDB(Plain);
        QVERIFY(!QSqlDatabase::contains(Plain));
    }

    void tryOpenDbCloseAfterAndMissingFolder()
    {
        MainWindow* w = makeWindow();
        bool ok = false;
        w->TryOpenDb(Plain, &ok, QString(), false, true, false);
        QVERIFY(ok);
        QVERIFY(!QSqlDatabase::contains(Plain));
        // Wrong password with closeAfter: the probes fail; nothing is left.
        w->TryOpenDb(Secret, &ok, QString(), false, true, false);
        QVERIFY(!ok);
        QVERIFY(!QSqlDatabase::contains(Secret));
        w->TryOpenDb("Nowhere", &ok, QString(), true, false, false);
        QVERIFY(!ok);
        // The right password opens the protected book.
        w->TryOpenDb(Secret, &ok, Password, false, true, false);
        QVERIFY(ok);
    }

    void errorMessagesWhenAsked()
    {
        MainWindow* w = makeWindow();
        ModalAnswerer answerer;
        bool ok = true;
        {
            QSqlDatabase db = w->TryOpenDb(Secret, &ok, QString(), true, false, false);
        }
        QVERIFY(!ok);
        QCOMPARE(answerer.texts(), QStringList {"Error opening database: Invalid password"});
    }
};

QTEST_MAIN(TestShellBooks)
#include "tst_shell_books.moc"
