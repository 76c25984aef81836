// Branch export and import of the book page on a book written by the stock
// sqlite3 tool, through the real request engine: what the archive holds,
// the records and files an import adds, and the refusals.
#include "bookview/BranchTransfer.h"
#include "bookview/formBook.h"
#include "bookview/smartTree.h"
#include "core/Translator.h"
#include "core/usefulFunctions.h"
#include "engine/ProtectedFiles.h"
#include "engine/Revo.h"
#include "engine/RevoOwner.h"
#include "management/kestZip.h"
#include "tests/bookview/BookPageRoad.h"
#include "tests/support/FakeBookPageHost.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TempBooks.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

#include "tests/support/ArchiveBytes.h"

using ArchiveBytes::fileBytes;
using ArchiveBytes::writeFile;

namespace {
const QString Book = QStringLiteral("Book");

// Lists the files below `root` with paths relative to it. Hidden files have to be asked for, or
// "6/.hidden" would be missed. The iterator promises no order, so the list is sorted by character
// code: "K" comes before "_", and "_" before "b".
QStringList relativeFiles(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}
} // namespace

// Exports the branch A1 (id 5) with its child Deep (id 6) and imports it again, answering the
// modal dialogs from a handler. The page sends its requests over `road` to an engine working on
// `db`, and the results are read from the book file and the folders. In the protected cases the
// files must end up in the database and not in the folder.
class TestBookviewBranch : public QObject
{
    Q_OBJECT

    std::unique_ptr<Translator> translator;
    std::unique_ptr<usefulFunctions> useful;
    std::unique_ptr<TempBooks> books;
    std::unique_ptr<FakeBookPageHost> host;
    std::unique_ptr<LocalRoad> road;
    // The engine is given the address of this member, so it has to outlive the engine; cleanup()
    // resets the road before it closes the connection.
    QSqlDatabase db;
    // Owned by the test: whoever wants a second page deletes the first one, and cleanup() deletes
    // the last.
    formBook* page = nullptr;

    QString dbPath() const { return books->bookDbPath(Book); }
    // Reads the book file apart from the page's connection, so it only sees what has been
    // committed. It takes no password; the enciphered book is read with TestDb::rows().
    QString sqlite(const QString& sql) const { return SqliteCli::value(dbPath(), sql); }
    QString files(const QString& rest) const { return books->bookFolder(Book) + "/_files/" + rest; }

    formBook* makePage(bool protectedBook = false)
    {
        page = new formBook(host.get(), Book, protectedBook, -1, false);
        // Attached before Load(), so that the road is already there for whatever Load() requests.
        road->attach(page);
        page->Load();
        return page;
    }
    QString exportBranch(int id, const QString& name)
    {
        const QString archive = QDir(books->appPath()).filePath("branch.kbook");
        ModalAnswerer answerer;
        // The handler is set before the export starts, because the call below does not come back
        // until the modal dialog is closed. Other dialogs are left to the answerer.
        answerer.setHandler([&](QWidget* w) {
            if (w->objectName() != QLatin1String("modalExport"))
                return;
            w->findChild<QLineEdit*>("editPath")->setText(archive);
            w->findChild<QPushButton*>("ctrl_Ok")->click();
        });
        page->exportBranchClicked(id, name);
        // The path is returned whether or not an archive was written, so the tests check the
        // host's messages or the archive itself.
        return archive;
    }
    // Imports under the parent, pressing Import (or Cancel) in the dialog.
    QStringList importBranch(const QString& archive, int parentId, int prevSeq, bool confirm = true)
    {
        QStringList seen;
        ModalAnswerer answerer;
        answerer.setHandler([&](QWidget* w) {
            // Every dialog is noted, not just the expected one. A test comparing the list with
            // "modalImport" alone thereby also proves that no password was asked for.
            seen << w->objectName();
            if (w->objectName() == QLatin1String("modalImport"))
                w->findChild<QPushButton*>(confirm ? "ctrl_Ok" : "ctrl_Cancel")->click();
        });
        page->branches()->importBranch(archive, parentId, prevSeq);
        return seen;
    }

private slots:
    void initTestCase()
    {
        // The tests compare message texts, so the language is fixed to English.
        translator = std::make_unique<Translator>(QStringLiteral("en"));
        translator->LoadLanguages();
        useful = std::make_unique<usefulFunctions>();
        TestDb::registerDriver();
    }
    void init()
    {
        books = std::make_unique<TempBooks>();
        QVERIFY(FixtureBooks::make(dbPath(), "bookview/book.sql"));
        host = std::make_unique<FakeBookPageHost>(books->booksPath());
        host->currentBook = Book;
        host->lastPath = books->appPath();
        // The tests read the same file from outside, so the connection waits up to two seconds for
        // a lock instead of failing at once.
        db = TestDb::open(dbPath(), "branch_test", QString(), "QSQLITE_BUSY_TIMEOUT=2000;");
        road = std::make_unique<LocalRoad>();
        road->booksPath = books->booksPath();
        road->engine = std::make_unique<Revo>(static_cast<RevoWindowOwner*>(road.get()));
        // The unique_ptr owns the engine. With a Qt parent as well it could be deleted twice.
        road->engine->setParent(nullptr);
        road->engine->SetCurrentBook(Book, &db);
        // Files lie in a folder named after the record id. Records 5 and 6 belong to the exported
        // branch; record 4 and the thumbnails do not and must stay out of the archive.
        writeFile(files("5/a.txt"), "of A1");
        writeFile(files("6/.hidden"), "of Deep");
        writeFile(files("4/other.txt"), "of A2");
        writeFile(files("thumbnails.db"), "thumbnails of every record");
    }
    void cleanup()
    {
        // The store is shared by all pages, and a test may have installed a lambda that refers to
        // its own locals, so it is reset after each test.
        BranchTransfer::SetProtectedFileStore({});
        // Torn down from the user to the used: page, road with the engine, connection, host, and
        // last the folders the connection had its file in.
        delete page;
        page = nullptr;
        road.reset();
        db.close();
        // The handle is dropped before removeDatabase(), which warns about a connection that is
        // still in use. Removing a name that was never added does nothing, so both names can be
        // removed after every test.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("branch_test");
        QSqlDatabase::removeDatabase(Book);
        host.reset();
        books.reset();
    }

    void exportPacksOnlyTheBranch()
    {
        makePage();
        const QString archive = exportBranch(5, "A1");
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QCOMPARE(host->progressTitles, QStringList {"Branch export"});
        // The work folder of the export must be gone once the archive is written.
        QVERIFY(!QFileInfo::exists(QDir(books->booksPath()).filePath("_export")));
        QTemporaryDir out;
        QVERIFY(kestZip::UnzipFolder(archive, out.path()));
        // Both record folders of the branch are there, the hidden file included; "4/other.txt" and
        // "thumbnails.db" are not.
        QCOMPARE(relativeFiles(out.path()),
            (QStringList {"KestBook1_0.kdb", "_files/5/a.txt", "_files/6/.hidden", "bookinfo.json"}));
        QCOMPARE(fileBytes(out.filePath("bookinfo.json")),
            QByteArray("{\"comment\":\"\",\"name\":\"A1\",\"version\":\"1.0\"}"));
        // A1 was a child of record 2. As the root of the archive it gets parent 0, while Deep
        // keeps its parent 5.
        QCOMPARE(SqliteCli::value(out.filePath("KestBook1_0.kdb"),
                     "SELECT group_concat(id || ':' || parId, ' ') FROM "
                     "(SELECT id, parId FROM tMain ORDER BY id)"),
            QString("5:0 6:5"));
    }

    void importAddsRecordsAndFilesUnderNewIds()
    {
        makePage();
        const QString archive = exportBranch(5, "A1");
        QCOMPARE(importBranch(archive, 1, 0), QStringList {"modalImport"});
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        // The original A1 still exists below record 2, so the search is limited to parent 1, where
        // only the copy can be.
        const int newA1 = sqlite("SELECT id FROM tMain WHERE parId = 1 AND value = 'A1'").toInt();
        const int newDeep = sqlite(QString("SELECT id FROM tMain WHERE parId = %1").arg(newA1)).toInt();
        // The ids 1 to 7 are taken, so the copies must lie above them.
        QVERIFY(newA1 > 7);
        QVERIFY(newDeep > 7);
        QCOMPARE(sqlite(QString("SELECT value FROM tMain WHERE id = %1").arg(newDeep)), QString("Deep"));
        // The archive holds the folders 5 and 6, and the import has to rename them to the new ids.
        // Files left under the old numbers would belong to the original records.
        QCOMPARE(fileBytes(files(QString::number(newA1) + "/a.txt")), QByteArray("of A1"));
        QCOMPARE(fileBytes(files(QString::number(newDeep) + "/.hidden")), QByteArray("of Deep"));
        QCOMPARE(page->currentRecordId(), newA1);
        QCOMPARE(smartTree::getItemId(page->tree()->currentItem()), newA1);
        // Confirming leaves the work folder until the next import.
        QVERIFY(QFileInfo(QDir(books->booksPath()).filePath("_import")).isDir());
    }

    void importRefusals()
    {
        makePage();
        const QString later = QDir(books->appPath()).filePath("later.kbook");
        writeFile(later, ArchiveBytes::craft({{"bookinfo.json", "{\"name\":\"B\",\"version\":\"1.1\"}"}}));
        // The version is checked before the dialog, so the list of seen dialogs is empty.
        QCOMPARE(importBranch(later, 1, 0), QStringList());
        QCOMPARE(
            host->messages, QStringList {"Project was created in a later version - import is impossible."});

        // A book whose requests do not run here takes no branch.
        host->messages.clear();
        host->workLocal = false;
        // The same archive of a later version, but another message: where the book runs is checked
        // first.
        QCOMPARE(importBranch(later, 1, 0), QStringList());
        QCOMPARE(host->messages,
            QStringList {"A branch can be imported only into a book opened on this computer."});
        host->workLocal = true;

        // A damaged plain database: its error once, no password prompt.
        host->messages.clear();
        const QString damaged = QDir(books->appPath()).filePath("damaged.kbook");
        // The first 16 bytes are the header of a plain SQLite file: 15 characters and a zero byte,
        // which is why the length is given. The rest is filler, so the file looks like an
        // unprotected database and still cannot be read.
        writeFile(damaged,
            ArchiveBytes::craft({{"bookinfo.json", "{\"name\":\"B\",\"version\":\"1.0\"}"},
                {"KestBook1_0.kdb", QByteArray("SQLite format 3\0", 16) + QByteArray(300, 'x')}}));
        QCOMPARE(importBranch(damaged, 1, 0), QStringList {"modalImport"});
        QCOMPARE(host->messages, QStringList {"Book import error"});

        // No database at all: the import says it cannot start.
        host->messages.clear();
        const QString empty = QDir(books->appPath()).filePath("empty.kbook");
        writeFile(empty, ArchiveBytes::craft({{"bookinfo.json", "{\"name\":\"B\",\"version\":\"1.0\"}"}}));
        QCOMPARE(importBranch(empty, 1, 0), QStringList {"modalImport"});
        QCOMPARE(host->messages, QStringList {"Book import error"});
        // None of the refused imports may have added a record.
        QCOMPARE(sqlite("SELECT count(*) FROM tMain"), QString("7"));

        // Cancelling removes the work folder.
        host->messages.clear();
        // The archive does not matter here, since the dialog is cancelled before its content is
        // used.
        importBranch(empty, 1, 0, false);
        QVERIFY(!QFileInfo::exists(QDir(books->booksPath()).filePath("_import")));
        QVERIFY(host->messages.isEmpty());
    }

    void protectedBookKeepsFilesOutOfItsFolder()
    {
        makePage();
        const QString archive = exportBranch(5, "A1");
        delete page;
        page = nullptr;
        // Removed so that a "_files" folder found later can only come from an import.
        QVERIFY(QDir(books->bookFolder(Book) + "/_files").removeRecursively());
        makePage(true);
        // A store that takes no file: nothing is written in the clear.
        BranchTransfer::SetProtectedFileStore(
            [](QSqlDatabase*, int, const QStringList& paths) { return paths; });
        importBranch(archive, 1, 0);
        QCOMPARE(host->messages.size(), 1);
        QVERIFY(host->messages.first().startsWith("Failed to move files to database: "));
        QVERIFY(host->messages.first().contains("a.txt"));
        QVERIFY(!QFileInfo::exists(books->bookFolder(Book) + "/_files"));

        host->messages.clear();
        QStringList stored;
        BranchTransfer::SetProtectedFileStore([&](QSqlDatabase* book, int recId, const QStringList& paths) {
            stored << QString::number(recId) + ":" + QFileInfo(paths.value(0)).fileName();
            return book->isOpen() ? QStringList() : paths;
        });
        importBranch(archive, 1, 0);
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        // Called once for each record with files, so twice: for the copy of A1 and the copy of
        // Deep.
        QCOMPARE(stored.size(), 2);
        QVERIFY(!QFileInfo::exists(books->bookFolder(Book) + "/_files"));

        // The default store puts them into the book's own files table.
        BranchTransfer::SetProtectedFileStore({});
        // The table is only created here, after the two imports with replaced stores, so it can
        // hold nothing but the files of the next import.
        QVERIFY(ProtectedFiles::CreateFileTables(&db));
        host->messages.clear();
        importBranch(archive, 1, 0);
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QCOMPARE(
            sqlite("SELECT group_concat(fileName, ',') FROM (SELECT fileName FROM files ORDER BY fileName)"),
            QString(".hidden,a.txt"));
        QVERIFY(!QFileInfo::exists(books->bookFolder(Book) + "/_files"));
    }

    // A protected book (enciphered, without the files tables yet) takes a
    // branch's files into its database, and however the import ends no plain
    // copy of them stays in the Books folder: the unpacked "_files" goes,
    // the rest of "_import" may stay.
    void protectedImportLeavesNoPlainFiles_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("storeRefuses");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("stored");
        // What reading the files table yields when there is no such table. An import that stores
        // nothing must not create it.
        const QStringList noTables {"ERROR"};
        QTest::newRow("stored") << "exported"
                                << "ctrl_Ok" << false << QStringList()
                                << QStringList {".hidden|of Deep", "a.txt|of A1"};
        QTest::newRow("store refuses")
            << "exported"
            << "ctrl_Ok" << true << QStringList {"Failed to move files to database: a.txt"} << noTables;
        // Cancel button and closed window are separate rows because the dialog can end either way,
        // and both have to clear the unpacked files.
        QTest::newRow("dialog cancelled") << "exported"
                                          << "ctrl_Cancel" << false << QStringList() << noTables;
        QTest::newRow("dialog closed") << "exported"
                                       << "close" << false << QStringList() << noTables;
        QTest::newRow("damaged branch database")
            << "damaged"
            << "ctrl_Ok" << false << QStringList {"Book import error"} << noTables;
        QTest::newRow("later version")
            << "later"
            << "ctrl_Ok" << false
            << QStringList {"Project was created in a later version - import is impossible."} << noTables;
    }
    void protectedImportLeavesNoPlainFiles()
    {
        QFETCH(QString, archive);
        QFETCH(QString, answer);
        QFETCH(bool, storeRefuses);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, stored);

        makePage();
        // The archive is made while the book is still plain and its record folders exist; both
        // change further down.
        QString path = exportBranch(5, "A1");
        delete page;
        page = nullptr;
        const QByteArray info = archive == "later" ? "{\"name\":\"B\",\"version\":\"1.1\"}"
                                                   : "{\"name\":\"B\",\"version\":\"1.0\"}";
        QByteArray database;
        if (archive == "damaged")
            database = QByteArray("SQLite format 3\0", 16) + QByteArray(300, 'x');
        else if (archive == "later")
            database = "never opened";
        // The entry names use backslashes, as some archives do. The damaged row later demands that
        // such a name was unpacked as "_files/5/a.txt".
        if (!database.isEmpty()) {
            path = QDir(books->appPath()).filePath("crafted.kbook");
            writeFile(path,
                ArchiveBytes::craft({{"bookinfo.json", info}, {"KestBook1_0.kdb", database},
                    {"_files\\5\\a.txt", "of A1"}, {"_files\\6\\.hidden", "of Deep"}}));
        }

        // The book enciphered, under the connection named by the book, its
        // record folders gone with the password.
        const QString password = QStringLiteral("branch pass");
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("branch_test");
        {
            // The handle lives in its own block, so it is gone when the connection name is removed
            // after it.
            QSqlDatabase keying = TestDb::open(dbPath(), "keying", password, "QSQLITE_CREATE_KEY");
            QVERIFY(keying.isOpen());
        }
        QSqlDatabase::removeDatabase("keying");
        db = TestDb::open(dbPath(), Book, password, "QSQLITE_BUSY_TIMEOUT=2000;");
        QVERIFY(db.isOpen());
        // Makes sure the file really is enciphered; otherwise the search for plain text at the end
        // would mean little.
        QVERIFY(!fileBytes(dbPath()).startsWith("SQLite format 3"));
        QCOMPARE(TestDb::rows(dbPath(), password, "SELECT count(*) FROM sqlite_master WHERE name = 'files'"),
            QStringList {"0"});
        // The connection was opened anew under another name, so the engine has to be told about it
        // again.
        road->engine->SetCurrentBook(Book, &db);
        QVERIFY(QDir(books->bookFolder(Book) + "/_files").removeRecursively());
        makePage(true);
        if (storeRefuses)
            BranchTransfer::SetProtectedFileStore([](QSqlDatabase*, int, const QStringList& paths) {
                // Refuses only the record with a.txt and claims to have taken the other one, so
                // the message must name a.txt alone.
                return paths.filter("/a.txt").isEmpty() ? QStringList() : QStringList {"a.txt"};
            });

        bool unpacked = false;
        ModalAnswerer answerer;
        answerer.setHandler([&](QWidget* w) {
            const QString unpackedFile = books->booksPath() + "/_import/_files/5/a.txt";
            // Looked at while a dialog is open. If the files had never been unpacked, finding none
            // afterwards would prove nothing. The later version is refused before any dialog, so
            // that row is excused below.
            unpacked = unpacked || QFileInfo::exists(unpackedFile);
            if (w->objectName() != QLatin1String("modalImport"))
                return;
            // "close" is no button name; it stands for closing the window itself.
            if (answer == "close")
                w->close();
            else
                w->findChild<QPushButton*>(answer)->click();
        });
        page->branches()->importBranch(path, 1, 0);
        QVERIFY2(host->messages == messages, qPrintable(host->messages.join('|')));
        QVERIFY(unpacked || archive == "later");
        QVERIFY(!QFileInfo::exists(books->booksPath() + "/_import/_files"));
        QVERIFY(!QFileInfo::exists(books->bookFolder(Book) + "/_files"));
        // Searches the content of every file in the Books folder, hidden ones too, so a copy under
        // another name or in another folder is found as well. The book does not trip the search,
        // because it is enciphered.
        QDirIterator it(
            books->booksPath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray bytes = fileBytes(it.next());
            QVERIFY2(!bytes.contains("of A1") && !bytes.contains("of Deep"), qPrintable(it.filePath()));
        }
        // Read with the password. Each row comes as name and content joined by "|", for example
        // "a.txt|of A1".
        QCOMPARE(TestDb::rows(dbPath(), password, "SELECT fileName, content FROM files ORDER BY fileName"),
            stored);
    }

    void treeMenuEntry()
    {
        // The tree's Export entry opens the export dialog named after the current record.
        makePage();
        page->tree()->setCurrentItem(page->tree()->topLevelItem(0));
        QAction* action = page->tree()->findChild<QAction*>(QStringLiteral("actionExport"));
        QVERIFY(action && action->isEnabled());
        QStringList seen;
        ModalAnswerer answerer;
        answerer.setHandler([&](QWidget* w) {
            // Name and text are noted together, so a single comparison checks that the right
            // dialog opened, that it opened once, and that it suggests the record's title.
            seen << w->objectName() + ":" + w->findChild<QLineEdit*>("editName")->text();
        });
        action->trigger();
        QCOMPARE(seen, QStringList {"modalExport:" + page->tree()->currentItem()->text(0)});
    }
};

QTEST_MAIN(TestBookviewBranch)
#include "tst_bookview_branch.moc"
