// Branch export and import of the book page on a book written by the stock
// sqlite3 tool, through the real request engine: what the archive holds,
// the records and files an import adds, and the refusals.
#include "bookview/branch/BranchImport.h"
#include "bookview/branch/BranchTransfer.h"
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/text/Translator.h"
#include "engine/files/AttachedFiles.h"
#include "engine/files/ProtectedFiles.h"
#include "engine/requests/Revo.h"
#include "engine/requests/RevoOwner.h"
#include "management/archive/ArchiveParts.h"
#include "management/archive/BookArchive.h"
#include "management/archive/kestZip.h"
#include "tests/bookview/BookPageRoad.h"
#include "tests/storage/SpyVfs.h"
#include "tests/support/FailingWrites.h"
#include "tests/support/FakeBookPageHost.h"
#include "tests/support/FileSizeCap.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/LargestAllocation.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/SyscallTrace.h"
#include "tests/support/TempBooks.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <memory>

#include "tests/support/ArchiveBytes.h"

using ArchiveBytes::fileBytes;
using ArchiveBytes::writeFile;

namespace {
const QString Book = QStringLiteral("Book");

QStringList relativeFiles(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// The files below root (but outside `skip`) that hold any of the byte strings.
QStringList filesHolding(
    const QString& root, const QList<QByteArray>& needles, const QString& skip = QString())
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!skip.isEmpty() && path.startsWith(skip + '/'))
            continue;
        const QByteArray bytes = fileBytes(path);
        for (const QByteArray& needle : needles) {
            if (bytes.contains(needle)) {
                found << path;
                break;
            }
        }
    }
    return found;
}

// Bytes that no compression shrinks, the same for the same seed.
QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    return bytes;
}

const QString Password = QStringLiteral("branch pass");
} // namespace

class TestBookviewBranch : public QObject
{
    Q_OBJECT

    ProcessServices services;
    std::unique_ptr<TempBooks> books;
    std::unique_ptr<FakeBookPageHost> host;
    std::unique_ptr<LocalRoad> road;
    QSqlDatabase db;
    formBook* page = nullptr;

    QString booksPath;

    QString bookFolder() const { return booksPath + '/' + Book; }
    QString dbPath() const { return bookFolder() + "/KestBook1_0.kdb"; }
    QString sqlite(const QString& sql) const { return SqliteCli::value(dbPath(), sql); }
    QString files(const QString& rest) const { return bookFolder() + "/_files/" + rest; }

    void closeBook()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("branch_test");
        QSqlDatabase::removeDatabase(Book);
    }
    // Opens the book as the page's engine works on it: a protected one under
    // the connection named by the book, which the page takes as it is.
    void openBook(const QString& password = QString())
    {
        closeBook();
        db = TestDb::open(
            dbPath(), password.isEmpty() ? "branch_test" : Book, password, "QSQLITE_BUSY_TIMEOUT=2000;");
        road->engine->SetCurrentBook(Book, &db);
    }
    // The book enciphered with the password, its record folders gone with it.
    bool protectBook(const QString& password)
    {
        closeBook();
        if (!FixtureBooks::protect(dbPath(), password))
            return false;
        openBook(password);
        return db.isOpen() && !fileBytes(dbPath()).startsWith("SQLite format 3")
            && (!QFileInfo::exists(bookFolder() + "/_files")
                || QDir(bookFolder() + "/_files").removeRecursively());
    }
    // "id|value|parent" of every record, by id.
    QStringList records(const QString& password = QString()) const
    {
        return TestDb::rows(dbPath(), password, "SELECT id, value, parId FROM tMain ORDER BY id");
    }
    int newId(const QString& value, int parent, const QString& password = QString()) const
    {
        return TestDb::rows(dbPath(), password,
            QString("SELECT id FROM tMain WHERE parId = %1 AND value = '%2' AND id > 7")
                .arg(parent)
                .arg(value))
            .value(0)
            .toInt();
    }

    formBook* makePage(bool protectedBook = false)
    {
        page = new formBook(host.get(), Book, protectedBook, -1, false);
        road->attach(page);
        page->Load();
        return page;
    }
    QString exportBranch(int id, const QString& name, QString archive = QString())
    {
        if (archive.isEmpty())
            archive = QDir(books->appPath()).filePath("branch.kbook");
        ModalAnswerer answerer;
        answerer.setHandler([&](QWidget* w) {
            if (w->objectName() != QLatin1String("modalExport"))
                return;
            w->findChild<QLineEdit*>("editPath")->setText(archive);
            w->findChild<QPushButton*>("ctrl_Ok")->click();
        });
        page->exportBranchClicked(id, name);
        return archive;
    }
    // Exports record 5 of a page of the book, then closes the book, protected
    // first when asked (with `password`), for a child process to import into.
    bool exportForAChild(bool intoProtected, QString* archive, QString* password)
    {
        makePage();
        *archive = exportBranch(5, "A1");
        delete page;
        page = nullptr;
        *password = intoProtected ? Password : QString();
        if (intoProtected && !protectBook(*password))
            return false;
        closeBook();
        return true;
    }
    // Imports under the parent, pressing Import (or Cancel) in the dialog.
    QStringList importBranch(const QString& archive, int parentId, int prevSeq, bool confirm = true)
    {
        QStringList seen;
        ModalAnswerer answerer;
        answerer.setHandler([&](QWidget* w) {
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
        SpyVfs::install();
        services.setUp();
        TestDb::registerDriver();
    }
    void init()
    {
        books = std::make_unique<TempBooks>();
        booksPath = books->booksPath();
        books->bookFolder(Book);
        QVERIFY(FixtureBooks::make(dbPath(), "bookview/book.sql"));
        host = std::make_unique<FakeBookPageHost>(books->booksPath());
        host->currentBook = Book;
        host->lastPath = books->appPath();
        db = TestDb::open(dbPath(), "branch_test", QString(), "QSQLITE_BUSY_TIMEOUT=2000;");
        road = std::make_unique<LocalRoad>();
        road->booksPath = books->booksPath();
        road->engine = std::make_unique<Revo>(static_cast<RevoWindowOwner*>(road.get()));
        road->engine->setParent(nullptr);
        road->engine->SetCurrentBook(Book, &db);
        writeFile(files("5/a.txt"), "of A1");
        writeFile(files("6/.hidden"), "of Deep");
        writeFile(files("4/other.txt"), "of A2");
        writeFile(files("thumbnails.db"), "thumbnails of every record");
    }
    void cleanup()
    {
        BranchTransfer::SetProtectedFileStore({});
        BranchImport::SetStepHook({});
        delete page;
        page = nullptr;
        road.reset();
        closeBook();
        host.reset();
        books.reset();
    }

    void exportPacksOnlyTheBranch()
    {
        makePage();
        const QString archive = exportBranch(5, "A1");
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QCOMPARE(host->progressTitles, QStringList {"Branch export"});
        QVERIFY(!QFileInfo::exists(QDir(books->booksPath()).filePath("_export")));
        QTemporaryDir out;
        QVERIFY(kestZip::UnzipFolder(archive, out.path()));
        QCOMPARE(relativeFiles(out.path()),
            (QStringList {"KestBook1_0.kdb", "_files/5/a.txt", "_files/6/.hidden", "bookinfo.json"}));
        QCOMPARE(fileBytes(out.filePath("bookinfo.json")),
            QByteArray("{\"comment\":\"\",\"name\":\"A1\",\"version\":\"1.0\"}"));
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
        const int newA1 = sqlite("SELECT id FROM tMain WHERE parId = 1 AND value = 'A1'").toInt();
        const int newDeep = sqlite(QString("SELECT id FROM tMain WHERE parId = %1").arg(newA1)).toInt();
        QVERIFY(newA1 > 7);
        QVERIFY(newDeep > 7);
        QCOMPARE(sqlite(QString("SELECT value FROM tMain WHERE id = %1").arg(newDeep)), QString("Deep"));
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
        QCOMPARE(importBranch(later, 1, 0), QStringList());
        QCOMPARE(
            host->messages, QStringList {"Project was created in a later version - import is impossible."});

        // A book whose requests do not run here takes no branch.
        host->messages.clear();
        host->workLocal = false;
        QCOMPARE(importBranch(later, 1, 0), QStringList());
        QCOMPARE(host->messages,
            QStringList {"A branch can be imported only into a book opened on this computer."});
        host->workLocal = true;

        // A damaged plain database: its error once, no password prompt.
        host->messages.clear();
        const QString damaged = QDir(books->appPath()).filePath("damaged.kbook");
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
        QCOMPARE(sqlite("SELECT count(*) FROM tMain"), QString("7"));

        // Cancelling removes the work folder.
        host->messages.clear();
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
        QVERIFY(QDir(books->bookFolder(Book) + "/_files").removeRecursively());
        makePage(true);
        // A store that takes no file: the branch is not imported, and nothing
        // is written in the clear.
        BranchTransfer::SetProtectedFileStore(
            [](QSqlDatabase*, int, const QStringList& paths) { return paths; });
        importBranch(archive, 1, 0);
        QCOMPARE(host->messages, QStringList {"Book import error"});
        QCOMPARE(sqlite("SELECT count(*) FROM tMain"), QString("7"));
        QVERIFY(!QFileInfo::exists(books->bookFolder(Book) + "/_files"));

        host->messages.clear();
        QStringList stored;
        BranchTransfer::SetProtectedFileStore([&](QSqlDatabase* book, int recId, const QStringList& paths) {
            stored << QString::number(recId) + ":" + QFileInfo(paths.value(0)).fileName();
            return book->isOpen() ? QStringList() : paths;
        });
        importBranch(archive, 1, 0);
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QCOMPARE(stored.size(), 2);
        QVERIFY(!QFileInfo::exists(books->bookFolder(Book) + "/_files"));

        // The default store puts them into the book's own files table.
        BranchTransfer::SetProtectedFileStore({});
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
        const QStringList noTables {"ERROR"};
        QTest::newRow("stored") << "exported"
                                << "ctrl_Ok" << false << QStringList()
                                << QStringList {".hidden|of Deep", "a.txt|of A1"};
        QTest::newRow("store refuses") << "exported"
                                       << "ctrl_Ok" << true << QStringList {"Book import error"} << noTables;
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
        if (!database.isEmpty()) {
            path = QDir(books->appPath()).filePath("crafted.kbook");
            writeFile(path,
                ArchiveBytes::craft({{"bookinfo.json", info}, {"KestBook1_0.kdb", database},
                    {"_files\\5\\a.txt", "of A1"}, {"_files\\6\\.hidden", "of Deep"}}));
        }

        // The book enciphered, under the connection named by the book, its
        // record folders gone with the password.
        const QString password = Password;
        QVERIFY(protectBook(password));
        QCOMPARE(TestDb::rows(dbPath(), password, "SELECT count(*) FROM sqlite_master WHERE name = 'files'"),
            QStringList {"0"});
        makePage(true);
        if (storeRefuses)
            BranchTransfer::SetProtectedFileStore([](QSqlDatabase*, int, const QStringList& paths) {
                return paths.filter("/a.txt").isEmpty() ? QStringList() : QStringList {"a.txt"};
            });

        bool unpacked = false;
        ModalAnswerer answerer;
        answerer.setHandler([&](QWidget* w) {
            const QString unpackedFile = books->booksPath() + "/_import/_files/5/a.txt";
            unpacked = unpacked || QFileInfo::exists(unpackedFile);
            if (w->objectName() != QLatin1String("modalImport"))
                return;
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
        QCOMPARE(filesHolding(booksPath, {"of A1", "of Deep"}), QStringList());
        QCOMPARE(TestDb::rows(dbPath(), password, "SELECT fileName, content FROM files ORDER BY fileName"),
            stored);
        QCOMPARE(records(password).size(), stored == QStringList {"ERROR"} ? 7 : 9);
        // No import leaves anything of the archive behind, a whole one neither:
        // the branch's records stand in plain in the unpacked database.
        QVERIFY(!QFileInfo::exists(booksPath + "/_import"));
    }

    // A protected book's branch takes its stored files into the archive in a
    // plain book's layout, and they arrive in a plain and in a protected book;
    // no plain copy of them is left in the Books folder on the way.
    void protectedBranchCarriesItsStoredFiles_data()
    {
        QTest::addColumn<bool>("intoProtected");
        QTest::newRow("into a plain book") << false;
        QTest::newRow("into a protected book") << true;
    }
    void protectedBranchCarriesItsStoredFiles()
    {
        QFETCH(bool, intoProtected);
        QVERIFY(protectBook(Password));
        QVERIFY(AttachedFiles::Store(db, 5, "a.txt", 1700000000, "of A1"));
        QVERIFY(AttachedFiles::Store(db, 5, "back\\slash.txt", 1700000000, "of A1 too"));
        QVERIFY(AttachedFiles::Store(db, 6, ".hidden", 1700000000, "of Deep"));
        QVERIFY(AttachedFiles::Store(db, 4, "other.txt", 1700000000, "of A2"));
        makePage(true);
        const QString archive = exportBranch(5, "A1");
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QVERIFY(!QFileInfo::exists(booksPath + "/_export"));
        QCOMPARE(filesHolding(booksPath, {"of A1", "of Deep", "of A2"}), QStringList());

        QTemporaryDir out;
        QVERIFY(kestZip::UnzipFolder(archive, out.path()));
        QCOMPARE(relativeFiles(out.path()),
            (QStringList {"KestBook1_0.kdb", "_files/5/a.txt", "_files/5/back_slash.txt", "_files/6/.hidden",
                "bookinfo.json"}));
        QCOMPARE(fileBytes(out.filePath("_files/5/a.txt")), QByteArray("of A1"));
        QCOMPARE(fileBytes(out.filePath("_files/5/back_slash.txt")), QByteArray("of A1 too"));
        QCOMPARE(fileBytes(out.filePath("_files/6/.hidden")), QByteArray("of Deep"));
        // The branch database is plain SQLite, read by the stock tool without the password.
        QCOMPARE(SqliteCli::value(out.filePath("KestBook1_0.kdb"),
                     "SELECT group_concat(id || ':' || parId, ' ') FROM (SELECT id, parId FROM tMain ORDER "
                     "BY id)"),
            QString("5:0 6:5"));

        QString password = Password;
        if (!intoProtected) {
            delete page;
            page = nullptr;
            closeBook();
            QVERIFY(QFile::remove(dbPath()));
            QVERIFY(FixtureBooks::make(dbPath(), "bookview/book.sql"));
            openBook();
            password.clear();
            makePage(false);
        }
        QCOMPARE(importBranch(archive, 1, 0), QStringList {"modalImport"});
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        const int a1 = newId("A1", 1, password);
        const int deep = newId("Deep", a1, password);
        QVERIFY(a1 > 7 && deep > 7);
        if (intoProtected) {
            QCOMPARE(TestDb::rows(dbPath(), password,
                         "SELECT recId || '/' || fileName || '|' || content FROM files WHERE recId > 7 "
                         "ORDER BY recId, fileName"),
                (QStringList {QString("%1/a.txt|of A1").arg(a1),
                    QString("%1/back_slash.txt|of A1 too").arg(a1),
                    QString("%1/.hidden|of Deep").arg(deep)}));
            QCOMPARE(filesHolding(booksPath, {"of A1", "of Deep", "of A2"}), QStringList());
        } else {
            // Beside the thumbnail cache of the page.
            QCOMPARE(relativeFiles(bookFolder() + "/_files").filter(QRegularExpression(R"(^\d+/)")),
                (QStringList {QString("%1/a.txt").arg(a1), QString("%1/back_slash.txt").arg(a1),
                    QString("%1/.hidden").arg(deep)}));
            QCOMPARE(fileBytes(files(QString("%1/back_slash.txt").arg(a1))), QByteArray("of A1 too"));
            QCOMPARE(fileBytes(files(QString("%1/.hidden").arg(deep))), QByteArray("of Deep"));
        }
    }

    // A protected book's stored file goes into the archive a piece at a
    // time, never whole in memory; one stored without content makes no entry.
    void storedFilesStreamIntoTheArchive()
    {
        QVERIFY(protectBook(Password));
        const QByteArray large = noise(20 << 20, 7);
        QVERIFY(AttachedFiles::Store(db, 5, "large.bin", 1700000000, large));
        QSqlQuery nullContent(db);
        QVERIFY(nullContent.exec("INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) "
                                 "VALUES (6, 0, 0, 'none.txt', 'txt', NULL)"));
        makePage(true);
        QString archive;
        {
            LargestAllocation largest;
            archive = exportBranch(5, "A1");
            if (LargestAllocation::Available())
                QVERIFY2(largest.bytes() < (12 << 20), qPrintable(QString::number(largest.bytes())));
        }
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QTemporaryDir out;
        QVERIFY(kestZip::UnzipFolder(archive, out.path()));
        QCOMPARE(relativeFiles(out.path()),
            (QStringList {"KestBook1_0.kdb", "_files/5/large.bin", "bookinfo.json"}));
        QVERIFY(fileBytes(out.filePath("_files/5/large.bin")) == large);

        // Imported into a protected book, it goes into its row the same way.
        {
            LargestAllocation largest;
            QCOMPARE(importBranch(archive, 1, 0), QStringList {"modalImport"});
            if (LargestAllocation::Available())
                QVERIFY2(largest.bytes() < (12 << 20), qPrintable(QString::number(largest.bytes())));
        }
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QByteArray imported;
        QVERIFY(AttachedFiles::ReadStored(db, newId("A1", 1, Password), "large.bin", &imported));
        QVERIFY(imported == large);
    }

    // A file of the branch too large for the archive (sparse, 3 GiB) is
    // named before anything is written: left out when the user chooses so,
    // or the export is cancelled with nothing written.
    void exportNamesFilesTooLargeForTheArchive_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("left out") << int(QMessageBox::Yes);
        QTest::newRow("cancelled") << int(QMessageBox::No);
    }
    void exportNamesFilesTooLargeForTheArchive()
    {
        QFETCH(int, answer);
        {
            QFile film(files("6/film.bin"));
            QVERIFY(film.open(QIODevice::WriteOnly) && film.resize(qint64(3) * 1024 * 1024 * 1024));
        }
        makePage();
        host->questionAnswer = answer;
        const QString archive = exportBranch(5, "A1");
        QCOMPARE(host->questions.size(), 1);
        QVERIFY2(host->questions.first().contains("_files/6/film.bin"), qPrintable(host->questions.first()));
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QVERIFY(!QFileInfo::exists(booksPath + "/_export"));
        QVERIFY(!host->progressVisible);
        QCOMPARE(QFileInfo::exists(archive), answer == QMessageBox::Yes);
        if (answer == QMessageBox::Yes) {
            QTemporaryDir out;
            QVERIFY(kestZip::UnzipFolder(archive, out.path()));
            QCOMPARE(relativeFiles(out.path()),
                (QStringList {"KestBook1_0.kdb", "_files/5/a.txt", "_files/6/.hidden", "bookinfo.json"}));
        }
        QVERIFY(QFile::remove(files("6/film.bin")));
    }

    // The files of the branch's records go into the archive from where they
    // lie: a Books folder with no room for a copy of them still exports the
    // branch whole, to an archive on a disk with room.
    void exportReadsRecordFilesWhereTheyLie()
    {
        SmallDisk disk(4 << 20);
        REQUIRE_SMALL_DISK(disk);
        closeBook();
        booksPath = disk.filePath("Books");
        QVERIFY(QDir().mkpath(bookFolder()));
        QVERIFY(FixtureBooks::make(dbPath(), "bookview/book.sql"));
        host->booksPath = booksPath;
        road->booksPath = booksPath;
        openBook();
        const QByteArray big = noise(1 << 20, 3);
        QVERIFY(writeFile(files("5/big.bin"), big));
        QVERIFY(writeFile(files("6/small.txt"), "of Deep"));
        QVERIFY(disk.fillLeaving(300 * 1024));
        makePage();
        const QString archive = exportBranch(5, "A1");
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QTemporaryDir out;
        QVERIFY(kestZip::UnzipFolder(archive, out.path()));
        QCOMPARE(relativeFiles(out.path()),
            (QStringList {"KestBook1_0.kdb", "_files/5/big.bin", "_files/6/small.txt", "bookinfo.json"}));
        QVERIFY(fileBytes(out.filePath("_files/5/big.bin")) == big);
        QVERIFY(!QFileInfo::exists(booksPath + "/_export"));
        delete page;
        page = nullptr;
        closeBook();
    }

    // A plain book takes the unpacked files by renaming them into the new
    // records' folders: their bytes are written once, when unpacked.
    void plainImportMovesTheUnpackedFiles()
    {
        makePage();
        const QString archive = exportBranch(5, "A1");
        delete page;
        page = nullptr;
        closeBook();
        const SyscallTrace::Trace trace = SyscallTrace::RunCommand(
            KB_BRANCH_IMPORT_HELPER, {booksPath, Book, QString(), archive, "1", "none"});
        KB_REQUIRE_TRACE(trace);
        QStringList placed;
        for (const SyscallTrace::Call& call : trace.calls) {
            if (call.name.startsWith("rename") && call.result == 0
                && call.paths.value(1).startsWith(bookFolder() + "/_files/"))
                placed << QDir(booksPath).relativeFilePath(call.paths.value(0)) + " > "
                        + QDir(bookFolder()).relativeFilePath(call.paths.value(1));
        }
        placed.sort();
        QCOMPARE(placed,
            (QStringList {
                "_import/_files/5/a.txt > _files/8/a.txt", "_import/_files/6/.hidden > _files/9/.hidden"}));
        QCOMPARE(fileBytes(files("8/a.txt")), QByteArray("of A1"));
        QCOMPARE(fileBytes(files("9/.hidden")), QByteArray("of Deep"));
    }

    // The descriptor of the branch meets a full disk while every other file
    // is written (a child process whose writes meant for it fail):
    // the export says so and leaves no archive, rather than one whose import
    // fails later.
    void exportWhoseDescriptorCannotBeWrittenFails()
    {
        if (!FailingWrites::InChild()) {
            const FailingWrites::Run run = FailingWrites::RunThisTest();
            QVERIFY2(run.ok, qPrintable(run.error));
            return;
        }
        const QString descriptor = booksPath + "/_export/bookinfo.json";
        FailingWrites::FailWritesTo(descriptor);
        QVERIFY(QDir().mkpath(booksPath + "/_export"));
        QFile probe(descriptor);
        QVERIFY(probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QCOMPARE(probe.write("x"), qint64(-1));
        probe.close();
        QVERIFY(QDir(booksPath + "/_export").removeRecursively());
        makePage();
        const QString archive
            = exportBranch(5, "A1", QDir(FailingWrites::ChildFolder()).filePath("branch.kbook"));
        QCOMPARE(host->messages, QStringList {"Branch export error"});
        QVERIFY(!QFileInfo::exists(archive));
        QVERIFY(!QFileInfo::exists(kestZip::TemporaryPath(archive)));
        QVERIFY(!QFileInfo::exists(booksPath + "/_export"));
        FailingWrites::Done();
    }

    // The archive is whole in its place and only the sync of its folder
    // fails (a child process whose syncs of that folder fail): the export
    // says that it is done but not yet durable, not that it failed.
    void exportWhoseFolderCannotBeSyncedSaysSo()
    {
        if (!FailingWrites::InChild()) {
            const FailingWrites::Run run = FailingWrites::RunThisTest();
            QVERIFY2(run.ok, qPrintable(run.error));
            return;
        }
        const QString out = QDir(FailingWrites::ChildFolder()).filePath("out");
        QVERIFY(QDir().mkpath(out));
        FailingWrites::FailSyncsOf(out);
        makePage();
        const QString archive = exportBranch(5, "A1", out + "/branch.kbook");
        QCOMPARE(host->messages,
            QStringList {"Branch exported, but not yet made durable: the folder of the archive could not be "
                         "synced."});
        QTemporaryDir unpacked;
        QVERIFY(kestZip::UnzipFolder(archive, unpacked.path()));
        QVERIFY(QFileInfo::exists(unpacked.filePath("bookinfo.json")));
        QVERIFY(!QFileInfo::exists(booksPath + "/_export"));
        FailingWrites::Done();
    }

    // An export of a protected book's branch that cannot write its archive
    // says so and leaves nothing of the branch in the Books folder.
    void protectedExportThatFailsLeavesNothing()
    {
        QVERIFY(protectBook(Password));
        QVERIFY(AttachedFiles::Store(db, 5, "a.txt", 1700000000, "of A1"));
        makePage(true);
        const QString archive = exportBranch(5, "A1", books->appPath() + "/missing/branch.kbook");
        QCOMPARE(host->messages, QStringList {"Branch export error"});
        QVERIFY(!QFileInfo::exists(archive));
        QVERIFY(!QFileInfo::exists(kestZip::TemporaryPath(archive)));
        QVERIFY(!QFileInfo::exists(booksPath + "/_export"));
        QCOMPARE(filesHolding(booksPath, {"of A1"}), QStringList());
    }

    // A branch import that meets a full disk (a real small file system, or
    // the simulated cap on file sizes) ends in its error with the book as it
    // was: no records, no files, nothing unpacked left. With room again the
    // same import goes through. A plain book moves the unpacked files into
    // place: room for the records is all it needs.
    void fullDiskLeavesTheBookAsItWas_data()
    {
        QTest::addColumn<bool>("intoProtected");
        QTest::addColumn<bool>("realDisk");
        QTest::addColumn<int>("leave");
        QTest::addColumn<bool>("fits");
        for (bool intoProtected : {false, true}) {
            const char* book = intoProtected ? "protected" : "plain";
            for (int leave : {0, 64 * 1024, 400 * 1024})
                QTest::addRow("%s, disk with %d KiB free", book, leave / 1024)
                    << intoProtected << true << leave << (!intoProtected && leave > 0);
            QTest::addRow("%s, file size cap", book) << intoProtected << false << 16 * 1024 << !intoProtected;
        }
    }
    void fullDiskLeavesTheBookAsItWas()
    {
        QFETCH(bool, intoProtected);
        QFETCH(bool, realDisk);
        QFETCH(int, leave);
        QFETCH(bool, fits);
        // Four incompressible files of 160 KiB on the branch's two records.
        for (int i = 0; i < 4; ++i)
            QVERIFY(writeFile(
                files(QString("%1/big%2.bin").arg(i % 2 ? 6 : 5).arg(i)), noise(160 * 1024, i + 1)));
        makePage();
        const QString archive = exportBranch(5, "A1");
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        delete page;
        page = nullptr;

        std::unique_ptr<SmallDisk> disk;
        if (realDisk) {
            disk = std::make_unique<SmallDisk>(4 << 20);
            REQUIRE_SMALL_DISK(*disk);
            closeBook();
            booksPath = disk->filePath("Books");
            QVERIFY(QDir().mkpath(bookFolder()));
            QVERIFY(FixtureBooks::make(dbPath(), "bookview/book.sql"));
            host->booksPath = booksPath;
            road->booksPath = booksPath;
            openBook();
        }
        const QString password = intoProtected ? Password : QString();
        if (intoProtected)
            QVERIFY(protectBook(password));
        makePage(intoProtected);
        const QStringList recordsBefore = records(password);
        const QStringList filesBefore = relativeFiles(bookFolder());

        bool filled = false;
        {
            std::unique_ptr<FileSizeCap> cap;
            ModalAnswerer answerer;
            answerer.setHandler([&](QWidget* w) {
                if (w->objectName() != QLatin1String("modalImport"))
                    return;
                if (disk)
                    filled = disk->fillLeaving(leave);
                else
                    cap = std::make_unique<FileSizeCap>(QFileInfo(dbPath()).size() + leave);
                w->findChild<QPushButton*>("ctrl_Ok")->click();
            });
            page->branches()->importBranch(archive, 1, 0);
        }
        QVERIFY(filled || !disk);
        const auto storedFiles = [&] {
            return intoProtected
                ? TestDb::rows(dbPath(), password, "SELECT count(*) FROM files WHERE recId > 7").value(0)
                : QString::number(
                    relativeFiles(bookFolder()).filter(QRegularExpression(R"(^_files/\d+/)")).size()
                    - filesBefore.filter(QRegularExpression(R"(^_files/\d+/)")).size());
        };
        if (fits) {
            QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
            QCOMPARE(TestDb::rows(dbPath(), password, "PRAGMA integrity_check"), QStringList {"ok"});
            QCOMPARE(records(password).size(), recordsBefore.size() + 2);
            QCOMPARE(storedFiles(), QString("6"));
            return;
        }
        QCOMPARE(host->messages, QStringList {"Book import error"});
        QVERIFY(!QFileInfo::exists(booksPath + "/_import"));
        QCOMPARE(TestDb::rows(dbPath(), password, "PRAGMA integrity_check"), QStringList {"ok"});
        QCOMPARE(records(password), recordsBefore);
        QCOMPARE(relativeFiles(bookFolder()), filesBefore);
        if (intoProtected) {
            QCOMPARE(TestDb::rows(dbPath(), password, "SELECT count(*) FROM files", "0"), QStringList {"0"});
            QCOMPARE(filesHolding(booksPath, {noise(160 * 1024, 1).left(64)}), QStringList());
        }

        if (disk)
            QVERIFY(QFile::remove(disk->filePath("filler")));
        host->messages.clear();
        QCOMPARE(importBranch(archive, 1, 0), QStringList {"modalImport"});
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QCOMPARE(records(password).size(), recordsBefore.size() + 2);
        QCOMPARE(storedFiles(), QString("6"));
    }

    // An I/O error at any journal write of an import into a protected book
    // once its records are written (after which SQLite may end the
    // transaction on its own) refuses the import and leaves the book's
    // schema and records as they were: no statement runs after the failed
    // one, to commit alone.
    void journalErrorLeavesTheSchemaAsItWas()
    {
        makePage();
        const QString archive = exportBranch(5, "A1");
        delete page;
        page = nullptr;
        QVERIFY(protectBook(Password));
        makePage(true);
        const QString schema = "SELECT type || ' ' || name FROM sqlite_master ORDER BY name";
        const QStringList schemaBefore = TestDb::rows(dbPath(), Password, schema);
        const QStringList recordsBefore = records(Password);
        int refused = 0;
        for (int write = 0;; ++write) {
            QVERIFY2(write < 100, "the import ends within 100 journal writes");
            BranchImport::SetStepHook([write](BranchImport::Step step) {
                if (step == BranchImport::Step::RecordsWritten)
                    SpyVfs::failJournalWriteAfter(write);
            });
            host->messages.clear();
            importBranch(archive, 1, 0);
            SpyVfs::failJournalWriteAfter(-1);
            if (host->messages.isEmpty())
                break; // past the import's last journal write
            ++refused;
            QCOMPARE(host->messages, QStringList {"Book import error"});
            QCOMPARE(TestDb::rows(dbPath(), Password, schema), schemaBefore);
            QCOMPARE(records(Password), recordsBefore);
        }
        QVERIFY(refused > 0);
        QCOMPARE(records(Password).size(), recordsBefore.size() + 2);
    }

    // The import killed at a chosen step (a child process, SIGKILL): the
    // book, opened with its password, holds either the whole branch with all
    // its files or nothing of it, and no plain byte of a protected book's
    // branch lies outside "_import" (which the next start removes).
    void killedImportIsWholeOrNone_data()
    {
        QTest::addColumn<bool>("intoProtected");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("committed");
        QTest::newRow("protected, records written") << true << "records" << false;
        QTest::newRow("protected, first file stored") << true << "file:1" << false;
        QTest::newRow("protected, before the commit") << true << "files" << false;
        QTest::newRow("protected, after the commit") << true << "committed" << true;
        QTest::newRow("protected, not killed") << true << "none" << true;
        QTest::newRow("plain, records written") << false << "records" << false;
        QTest::newRow("plain, unpacked files synced") << false << "synced" << false;
        QTest::newRow("plain, first file written") << false << "file:1" << false;
        QTest::newRow("plain, before the commit") << false << "files" << false;
        QTest::newRow("plain, after the commit") << false << "committed" << true;
    }
    void killedImportIsWholeOrNone()
    {
        QFETCH(bool, intoProtected);
        QFETCH(QString, step);
        QFETCH(bool, committed);
        // The child works on the book alone.
        QString archive, password;
        QVERIFY(exportForAChild(intoProtected, &archive, &password));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(KB_BRANCH_IMPORT_HELPER, {booksPath, Book, password, archive, "1", step});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        const QByteArray awaited = step == "none" ? QByteArray("done\n") : "at " + step.toUtf8() + "\n";
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += child.readAllStandardOutput()).contains(awaited) || child.state() == QProcess::NotRunning,
            120000);
        out += child.readAllStandardOutput();
        QVERIFY2(out.contains(awaited), out.constData());
        if (step == "none") {
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(out, QByteArray("done\n"));
        } else {
            child.kill();
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        }

        // Opened with its password, the book plays back what the kill left.
        QCOMPARE(TestDb::rows(dbPath(), password, "PRAGMA integrity_check"), QStringList {"ok"});
        QCOMPARE(records(password).size(), committed ? 9 : 7);
        const int a1 = newId("A1", 1, password);
        const int deep = newId("Deep", a1, password);
        QCOMPARE(a1 > 7 && deep > 7, committed);
        if (intoProtected) {
            const QStringList expected = committed
                ? QStringList {QString("%1/a.txt|of A1").arg(a1), QString("%1/.hidden|of Deep").arg(deep)}
                : QStringList {"ERROR"};
            QCOMPARE(
                TestDb::rows(dbPath(), password,
                    "SELECT recId || '/' || fileName || '|' || content FROM files ORDER BY recId, fileName"),
                expected);
            QCOMPARE(filesHolding(booksPath, {"of A1", "of Deep"}, booksPath + "/_import"), QStringList());
        }
        // The next start removes what the cut import left: then nothing plain
        // of a protected book's branch lies in the Books folder.
        BookArchive::CleanUpAtStart(booksPath);
        ArchiveParts::SetRecord(QString());
        QVERIFY(!QFileInfo::exists(booksPath + "/_import"));
        if (intoProtected) {
            QCOMPARE(filesHolding(booksPath, {"of A1", "of Deep"}), QStringList());
        } else if (committed) {
            QCOMPARE(fileBytes(files(QString("%1/a.txt").arg(a1))), QByteArray("of A1"));
            QCOMPARE(fileBytes(files(QString("%1/.hidden").arg(deep))), QByteArray("of Deep"));
        } else {
            // What the cut import left in the folders of ids it never
            // committed does not join the branch when it is imported again.
            QVERIFY(writeFile(files("8/stale.txt"), "of no record"));
            QProcess again;
            again.start(KB_BRANCH_IMPORT_HELPER, {booksPath, Book, password, archive, "1", "none"});
            QVERIFY(again.waitForFinished(120000));
            QCOMPARE(again.readAllStandardOutput(), QByteArray("done\n"));
            QCOMPARE(relativeFiles(bookFolder() + "/_files").filter(QRegularExpression(R"(^(8|9)/)")),
                (QStringList {"8/a.txt", "9/.hidden"}));
        }
    }

    // A plain book's imported files are on the disk under their names, in
    // folders synced once each, before the records that hold them commit.
    void plainImportSyncsItsFilesBeforeTheCommit()
    {
        makePage();
        const QString archive = exportBranch(5, "A1");
        delete page;
        page = nullptr;
        closeBook();
        const SyscallTrace::Trace trace = SyscallTrace::RunCommand(
            KB_BRANCH_IMPORT_HELPER, {booksPath, Book, QString(), archive, "1", "none"});
        KB_REQUIRE_TRACE(trace);
        const QRegularExpression newFiles(
            QRegularExpression::escape(bookFolder() + "/_files/") + "(8|9)(/|$)");
        const auto branch = [&newFiles](const QString& path) { return newFiles.match(path).hasMatch(); };
        int lastPlaced = -1;
        for (int i = 0; i < trace.calls.size(); ++i) {
            const SyscallTrace::Call& call = trace.calls.at(i);
            if ((call.name.startsWith("rename") || call.name.startsWith("link")) && call.result == 0
                && branch(call.paths.value(1)))
                lastPlaced = i;
        }
        QVERIFY(lastPlaced >= 0);
        int commit = -1;
        for (int i = lastPlaced + 1; i < trace.calls.size() && commit < 0; ++i) {
            const SyscallTrace::Call& call = trace.calls.at(i);
            if (call.name.startsWith("unlink") && call.paths.value(0) == dbPath() + "-journal")
                commit = i;
        }
        QVERIFY(commit > lastPlaced);
        const QStringList names = trace.unsyncedNames(branch, 0, commit);
        QVERIFY2(names.isEmpty(), qPrintable(names.join('\n')));
        const QStringList data = trace.unsyncedData(branch, 0, commit);
        QVERIFY2(data.isEmpty(), qPrintable(data.join('\n')));
        // One sync of each new record folder, not one per file.
        QCOMPARE(trace.folderSyncs(bookFolder() + "/_files/8", 0, commit), 1);
        QCOMPARE(fileBytes(files("8/a.txt")), QByteArray("of A1"));
    }

    // The unpacked files are work files: none is synced on its own. A plain
    // book syncs the file system once, after the last is written and before
    // the first is renamed into place; a protected book, which reads them
    // into its database, syncs none of them.
    void importSyncsTheUnpackedFilesOnce_data()
    {
        QTest::addColumn<bool>("intoProtected");
        QTest::addColumn<int>("fileSystemSyncs");
        QTest::newRow("plain") << false << 1;
        QTest::newRow("protected") << true << 0;
    }
    void importSyncsTheUnpackedFilesOnce()
    {
        QFETCH(bool, intoProtected);
        QFETCH(int, fileSystemSyncs);
        QString archive, password;
        QVERIFY(exportForAChild(intoProtected, &archive, &password));
        const SyscallTrace::Trace trace = SyscallTrace::RunCommand(
            KB_BRANCH_IMPORT_HELPER, {booksPath, Book, password, archive, "1", "none"});
        KB_REQUIRE_TRACE(trace);
        const QString work = booksPath + "/_import";
        const auto underWork = SyscallTrace::Under(work);
        const auto inBook = SyscallTrace::Under(bookFolder());
        // The syncs of files in the work folder (a temporary file among
        // them, before it has its name), other than the branch database's,
        // which the engine syncs by its own rules.
        QSet<QString> folders {booksPath, work};
        QStringList synced;
        int systemSyncs = 0;
        int systemSync = -1;
        int lastWritten = -1;
        int firstPlaced = -1;
        for (int i = 0; i < trace.calls.size(); ++i) {
            const SyscallTrace::Call& call = trace.calls.at(i);
            if (call.result < 0)
                continue;
            if (call.name.startsWith("mkdir"))
                folders.insert(call.paths.value(0));
            else if ((call.name == "fsync" || call.name == "fdatasync") && underWork(call.fdPath)
                && !folders.contains(call.fdPath)
                && !QFileInfo(call.fdPath).fileName().startsWith("KestBook1_0.kdb"))
                synced << QString("%1 %2 <%3>").arg(i).arg(call.name, call.fdPath);
            else if (call.name == "syncfs" && ++systemSyncs == 1)
                systemSync = i;
            if (call.name.startsWith("openat") && (call.flags & O_CREAT) && underWork(call.paths.value(0)))
                lastWritten = i;
            if (call.name.startsWith("rename") && firstPlaced < 0 && underWork(call.paths.value(0))
                && inBook(call.paths.value(1)))
                firstPlaced = i;
        }
        QVERIFY2(synced.isEmpty(), qPrintable(synced.join('\n')));
        QCOMPARE(systemSyncs, fileSystemSyncs);
        QVERIFY(lastWritten >= 0);
        if (!intoProtected) {
            QVERIFY(firstPlaced > lastWritten);
            QVERIFY(systemSync > lastWritten && systemSync < firstPlaced);
        }
        QCOMPARE(records(password).size(), 9);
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
            seen << w->objectName() + ":" + w->findChild<QLineEdit*>("editName")->text();
        });
        action->trigger();
        QCOMPARE(seen, QStringList {"modalExport:" + page->tree()->currentItem()->text(0)});
    }
};

QTEST_MAIN(TestBookviewBranch)
#include "tst_bookview_branch.moc"
