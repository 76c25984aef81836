// The page's archive commands on their own, with the page's services given
// by the test: the unpacked folder moved to the confirmed name (or refused),
// a cancelled import leaving no work folder, and no export of a served book.
#include "management/archive/ArchiveCommands.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/FakeControlHost.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TempBooks.h"

#include <QDir>
#include <QFile>
#include <QWidget>
#include <QtTest>

#include <memory>

// Drives ArchiveCommands against a temporary Books folder and a fake host, which records messages,
// open calls and menu rebuilds instead of showing them. The commands reach the page's state, held
// in served, selected and books, through pointers and callbacks, so a test can change it after
// init has built them. The import cases start from an unpacked folder made by hand or from a small
// real archive, and then check what is left on disk. The export case makes the same call twice,
// first with the book served and then with it stopped.
class TestManagementArchiveCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { services.setUp(ProcessServices::Utilities); }
    void init()
    {
        // The folder comes first, since the host is built on its paths. The test object outlives
        // the single case, so the state a previous case left in the page's members has to be
        // cleared as well.
        app = std::make_unique<TempBooks>();
        host = std::make_unique<FakeControlHost>(app->booksPath(), app->globalIniPath());
        served.clear();
        selected.clear();
        books.clear();
        ArchiveCommands::Page page;
        page.widget = &widget;
        page.selectedBook = &selected;
        page.ownBooks = &books;
        page.workAsServer = [this](const QString& name) { return served.contains(name); };
        // Reads the folder at each call, so a book folder that a test makes after init counts as
        // taken. Hidden folders are not listed, but _import is.
        page.existingNames
            = [this]() { return QDir(app->booksPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
        commands = std::make_unique<ArchiveCommands>(host.get(), page, nullptr);
    }
    void cleanup()
    {
        // The reverse of init: the commands were given a plain pointer to the host, and the host
        // the paths of the temporary folder, so each goes before what it relies on.
        commands.reset();
        host.reset();
        app.reset();
    }

    void importConfirmed_data();
    void importConfirmed();
    void importCancelled();
    void importDialogClosed_data();
    void importDialogClosed();
    void servedBookNotExported();

private:
    QString importFolder() const { return QDir(app->booksPath()).filePath("_import"); }
    // Makes the state ImportConfirmed and ImportCancelled start from, without an archive or a
    // dialog. The file object closes on return, so its bytes are on disk before a command runs.
    void unpacked()
    {
        QVERIFY(QDir().mkpath(importFolder()));
        QFile db(importFolder() + "/KestBook1_0.kdb");
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write("db");
    }

    ProcessServices services;
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<FakeControlHost> host;
    QWidget widget;
    QSet<QString> served;
    QString selected;
    QHash<QString, bookOwn> books;
    std::unique_ptr<ArchiveCommands> commands;
};

void TestManagementArchiveCommands::importConfirmed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("new name") << "Copy" << true;
    // The test makes the folder Diary first, so this name differs from it by case alone and must
    // be refused even where the file system would keep the two apart.
    QTest::newRow("taken in another case") << "DIARY" << false;
    QTest::newRow("outside the Books folder") << "../outside" << false;
    // The clean-up at program start removes a folder of this name from Books, so a book stored
    // under it would be lost.
    QTest::newRow("work folder") << "_export" << false;
    QTest::newRow("hidden") << ".copy" << false;
}

void TestManagementArchiveCommands::importConfirmed()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QVERIFY(QDir().mkpath(app->bookFolder("Diary")));
    unpacked();
    QStringList added;
    // Tells three outcomes apart: -1 if the signal never came, 0 if it came before the book was
    // opened, 1 if the open came first.
    int opensAtSignal = -1;
    connect(commands.get(), &ArchiveCommands::BookAdded, this, [&](const QString& book) {
        added << book;
        opensAtSignal = host->openCalls.size();
    });
    projectInfo info;
    info.name = name;
    commands->ImportConfirmed(info);
    if (accepted) {
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QCOMPARE(added, QStringList {name});
        // The list is read again before the book opens.
        QCOMPARE(opensAtSignal, 0);
        QCOMPARE(host->openCalls.size(), 1);
        QCOMPARE(host->menuRebuilds, 1);
        // The work folder gone and its file present under the new name together show a move; a
        // copy would leave the folder behind.
        QVERIFY(!QFileInfo::exists(importFolder()));
        QVERIFY(QFileInfo::exists(app->bookFolder(name) + "/KestBook1_0.kdb"));
    } else {
        QCOMPARE(host->messages, QStringList {"Error of work with import catalog"});
        QVERIFY(added.isEmpty());
        QCOMPARE(host->openCalls.size(), 0);
        // A refusal deletes nothing: the unpacked book is still in the work folder, and the name
        // with ".." has made no folder beside Books.
        QVERIFY(QFileInfo::exists(importFolder() + "/KestBook1_0.kdb"));
        QVERIFY(!QFileInfo::exists(QDir(app->appPath()).filePath("outside")));
    }
}

void TestManagementArchiveCommands::importCancelled()
{
    unpacked();
    commands->ImportCancelled();
    QVERIFY(!QFileInfo::exists(importFolder()));
    // Nothing to remove is no failure either.
    commands->ImportCancelled();
    QVERIFY(host->messages.isEmpty());
}

void TestManagementArchiveCommands::importDialogClosed_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("window closed") << false;
}

// The name dialog left without Cancel leaves no unpacked book behind either.
void TestManagementArchiveCommands::importDialogClosed()
{
    QFETCH(bool, escape);
    const QString archive = QDir(app->appPath()).filePath("book.kbook");
    QVERIFY(ArchiveBytes::writeFile(archive,
        ArchiveBytes::craft(
            {{"bookinfo.json", R"({"name":"B","version":"1.0"})"}, {"KestBook1_0.kdb", "db"}})));
    bool unpackedWhenAsked = false;
    ModalAnswerer answerer;
    // Set before ImportBook, because the answer has to be given while that call is still waiting
    // in its dialog. Other windows are passed over by object name. If the name dialog never
    // appears, unpackedWhenAsked stays false and the test fails, so the missing folder at the end
    // can't pass for a clean-up.
    answerer.setHandler([&](QWidget* w) {
        if (w->objectName() != QLatin1String("modalImport"))
            return;
        unpackedWhenAsked = QFileInfo::exists(importFolder() + "/KestBook1_0.kdb");
        if (escape)
            QTest::keyClick(w, Qt::Key_Escape);
        else
            w->close();
    });
    commands->ImportBook(archive);
    QVERIFY(unpackedWhenAsked);
    QVERIFY(!QFileInfo::exists(importFolder()));
}

void TestManagementArchiveCommands::servedBookNotExported()
{
    QVERIFY(QDir().mkpath(app->bookFolder("Served")));
    selected = "Served";
    books.insert("Served", bookOwn());
    served << "Served";
    projectInfo info;
    info.name = "Served";
    info.path = QDir(app->appPath()).filePath("out.kbook");
    // Called by name through the meta-object. The result only says that a matching method was
    // found and invoked, so whether the export was refused or done is read from the host and the
    // disk below.
    QVERIFY(QMetaObject::invokeMethod(commands.get(), "exportBook", Q_ARG(projectInfo, info)));
    QCOMPARE(host->messages, QStringList {"Stop the book before exporting it."});
    QCOMPARE(host->progressShown, 0);
    QVERIFY(!QFileInfo::exists(info.path));
    // The refusal has to come before the export touches the book: not even a descriptor may appear
    // in its folder.
    QVERIFY(!QFileInfo::exists(app->bookFolder("Served") + "/bookinfo.json"));
    // Stopped, the same book is written.
    served.clear();
    // The host keeps its messages, so the refusal above would otherwise still be in the list and
    // fail the check after the second export.
    host->messages.clear();
    QVERIFY(QMetaObject::invokeMethod(commands.get(), "exportBook", Q_ARG(projectInfo, info)));
    QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
    QVERIFY(QFileInfo(info.path).size() > 0);
    QVERIFY(!host->progressVisible);
}

// Creates the application object before the test object, whose QWidget member can't be constructed
// without one.
QTEST_MAIN(TestManagementArchiveCommands)
#include "tst_management_archivecommands.moc"
