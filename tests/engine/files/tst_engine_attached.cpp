/*
 * Tests the moving of a book's attached files between its record folders and the rows of its
 * database, when a password is set, changed or removed and when an open finishes an interrupted
 * move. The tests of moves build a temporary BookFolder, let AttachedFiles work on it, then
 * compare disk and database through connections opened for the check. Kill tests start this same
 * program with a special first argument, which main() handles before Qt Test runs, and examine
 * what the dead child left. Trace tests run themselves again in a child and check the order of its
 * system calls.
 */
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <memory>

#include "engine/files/AttachedFiles.h"
#include "engine/files/ProtectedFiles.h"
#include "tests/support/LargestAllocation.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/SyscallTrace.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestFiles.h"

namespace {

// main() matches these flags together with the exact argument count. The move child gets the
// program name, the flag and three values, which makes 5; the cut child gets seven values after
// its flag, which makes 9. A value added to a start() call needs the count in main() changed too,
// or the child would run the test suite instead.
const char* const kChildArg = "--move-child";
const char* const kCutChildArg = "--cut-child";

using TestFiles::mode;
using TestFiles::read;

// QVERIFY returns from the function it stands in, here the helper. A failed write marks the test
// as failed, but the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QVERIFY(TestFiles::write(path, bytes));
}

QByteArray pngOf(int width, int height)
{
    return TestFiles::png(width, height, QColor(200, 30, 90));
}

// Content that differs per file name, so that a file found in the wrong place
// or half-written shows.
QByteArray contentFor(const QString& name, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeded from the name, so the same name and size give the same bytes again within a run.
    // Tests can therefore work out the expected content anew instead of keeping a copy.
    QRandomGenerator rng(qHash(name));
    for (int i = 0; i < size; ++i)
        bytes[i] = char(rng.bounded(256));
    return bytes;
}

bool plainHeader(const QString& path)
{
    // The text has 15 characters; the explicit length 16 takes in the terminating zero byte, which
    // belongs to SQLite's file header. An encrypted book does not start with these bytes.
    return read(path).left(16) == QByteArray("SQLite format 3", 16);
}

// A plain book folder with a database holding a record table.
struct BookFolder
{
    // Removes the folder when the BookFolder goes out of scope. With root set the book lies
    // elsewhere and this directory stays empty.
    QTemporaryDir dir;
    QString root; // where the book lies when not in dir
    QString folder() const { return (root.isEmpty() ? dir.path() : root) + QStringLiteral("/Book"); }
    QString dbPath() const { return folder() + QStringLiteral("/KestBook1_0.kdb"); }
    QString files() const { return folder() + QStringLiteral("/_files"); }

    bool make()
    {
        QDir().mkpath(folder());
        // The one row 'one' is what opensWith() looks for later, so it has to stay as it is
        // through the password changes.
        return SqliteCli::run(dbPath(),
            QStringLiteral("CREATE TABLE tMain (id INTEGER PRIMARY KEY, key TEXT);"
                           "INSERT INTO tMain (key) VALUES ('one');"));
    }

    // Rows of a query on the book, through a connection of its own; empty
    // with a first entry "no open" when the password does not open it.
    QStringList rows(const QString& password, const QString& sql) const
    {
        return TestDb::rows(dbPath(), password, sql, QStringLiteral("no open"));
    }

    bool opensWith(const QString& password) const
    {
        // The whole list is compared, so a book that does not open, which gives "no open", counts
        // as false just like one with other rows.
        return rows(password, QStringLiteral("SELECT key FROM tMain")) == QStringList {QStringLiteral("one")};
    }

    // Opens the book with the password as the program does, which finishes
    // a move left over; the problems of that.
    QStringList openAsProgram(const QString& password) const
    {
        const QString name = QStringLiteral("program_open");
        QStringList problems;
        {
            // The handle lives in an inner block because it must be gone before removeDatabase()
            // is called with its name; Qt warns about a connection that is still in use.
            QSqlDatabase db = TestDb::open(dbPath(), name, password);
            if (!db.isOpen())
                return {QStringLiteral("no open")};
            // An empty password means a plain book. The flag gives FinishMove() its direction:
            // true takes files left in the record folders into the database, false writes stored
            // rows back to the folders.
            problems = AttachedFiles::MoveProblems(
                AttachedFiles::FinishMove(db, folder(), !password.isEmpty()), !password.isEmpty());
        }
        QSqlDatabase::removeDatabase(name);
        return problems;
    }

    // Every file under "_files" (hidden ones too) but the thumbnail cache,
    // by path below it.
    QStringList filesOnDisk() const
    {
        QStringList paths;
        // Hidden entries are listed as well, so that a temporary file with a leading dot left
        // behind by a write makes a comparison fail.
        QDirIterator it(files(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QDir(files()).relativeFilePath(it.next());
            if (path != QLatin1String("thumbnails.db"))
                paths << path;
        }
        // Sorted as text, not by record number: "12/a.txt" comes before "7/b.txt". Expected lists
        // have to be written in that order.
        paths.sort();
        return paths;
    }

    // The stored files, "recId/name" to content.
    QMultiHash<QString, QByteArray> stored(const QString& password) const
    {
        const QString name = QStringLiteral("stored_files");
        // A multi-hash keeps two rows with the same record and name apart. In a plain hash the
        // second would replace the first, and a file stored twice would go unnoticed.
        QMultiHash<QString, QByteArray> files;
        {
            QSqlDatabase db = TestDb::open(dbPath(), name, password);
            QSqlQuery q(db);
            // A failed query, such as one on a book without a files table, gives an empty result
            // and not an error; a test that needs rows has to check the size or the content.
            if (q.exec("SELECT recId, fileName, content FROM files"))
                while (q.next())
                    files.insert(
                        q.value(0).toString() + "/" + q.value(1).toString(), q.value(2).toByteArray());
        }
        QSqlDatabase::removeDatabase(name);
        return files;
    }
};

// Runs this test program as a child that changes the book's password (or,
// with `finishing`, opens it as the program does) and kills itself when
// the move reaches the step at that file; true when it was so killed. The
// move commits in batches of `batchBytes` (1: every file a batch).
bool runCut(const QString& folder, bool finishing, const QString& current, const QString& next,
    AttachedFiles::MoveStep step, int file, qint64 batchBytes)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        {kCutChildArg, folder, finishing ? "finish" : "change", current, next, QString::number(int(step)),
            QString::number(file), QString::number(batchBytes)});
    // On a timeout the function returns false, and the QProcess destructor kills the child that
    // still runs.
    if (!child.waitForFinished(60000))
        return false;
    // Qt reports a process ended by a signal as CrashExit. A child that never reached the chosen
    // step exits normally and gives false, so a test cannot pass on a move that was not cut.
    return child.exitStatus() == QProcess::CrashExit;
}

} // namespace

// The test slots share nothing but the process services set up in initTestCase(); each one that
// needs a book makes its own. A slot ending in _data supplies the rows for the slot of the same
// name, which then runs once for each row.
class AttachedFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The driver has to be registered before a book is opened. The child processes started
        // with a flag do not pass through here and register it for themselves.
        TestDb::registerDriver();
        utilities.setUp(ProcessServices::Utilities);
    }

    // ---- writing plain files

    void copiesReplaceOnlyWhenComplete()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("source.txt");
        const QString target = dir.filePath("target.txt");
        writeFile(source, "new content");
        writeFile(target, "old content");
        // Others may read the old target. The later check for mode 0600 thus shows that a
        // replacement does not take over the wider rights of the file it replaces.
        QFile(target).setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

        // Not replacing: the target stays as it was.
        QString error;
        QVERIFY(!AttachedFiles::CopyFile(source, target, false, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(read(target), QByteArray("old content"));
        // A missing source changes nothing.
        QVERIFY(!AttachedFiles::CopyFile(dir.filePath("missing"), target, true));
        QCOMPARE(read(target), QByteArray("old content"));
        // Replacing: the new bytes, owner-only, and no temporary file left.
        QVERIFY(AttachedFiles::CopyFile(source, target, true, &error));
        QCOMPARE(read(target), QByteArray("new content"));
        QCOMPARE(mode(target), mode_t(0600));
        // The listing includes hidden files, since a forgotten temporary file may carry a leading
        // dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList {"source.txt", "target.txt"}));
        // The copy takes over the source's modification time, compared here in whole seconds.
        QCOMPARE(QFileInfo(target).lastModified().toSecsSinceEpoch(),
            QFileInfo(source).lastModified().toSecsSinceEpoch());

        // A target folder that cannot be written keeps what it has.
        QVERIFY(!AttachedFiles::CopyFile(source, dir.filePath("no/such/folder/x.txt"), true));
    }

    void safeNamesStayInTheirFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "a_b.txt"
                               << "a_b.txt";
        // Each separator becomes an underscore while the dots stay: "../../etc/x" turns into
        // ".._.._etc_x", a single name with no path left in it.
        QTest::newRow("climbs up") << "../../etc/x"
                                   << ".._.._etc_x";
        QTest::newRow("backslash") << "..\\x"
                                   << ".._x";
        // A name of two dots has no separator to replace and would still mean the parent folder,
        // so it is given the stock name "file". An empty name gets the same.
        QTest::newRow("dot-dot") << ".."
                                 << "file";
        QTest::newRow("empty") << ""
                               << "file";
    }
    void safeNamesStayInTheirFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(AttachedFiles::SafeFileName(name), safe);
    }

    void recordFolderNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("id");
        QTest::newRow("17") << "17" << 17;
        QTest::newRow("0") << "0" << 0;
        // A folder belongs to a record only when its name is the plain decimal text of the id. If
        // "012" were read as 12, two folders could stand for one record. The result -1 means no
        // record folder, while 0 is a valid id.
        QTest::newRow("leading zero") << "012" << -1;
        QTest::newRow("sign") << "+12" << -1;
        QTest::newRow("negative") << "-3" << -1;
        QTest::newRow("word") << "notes" << -1;
        QTest::newRow("blank") << " 12" << -1;
    }
    void recordFolderNames()
    {
        QFETCH(QString, name);
        QFETCH(int, id);
        QCOMPARE(AttachedFiles::RecordIdOfFolder(name), id);
    }

    // ---- setting, changing and removing the password

    void settingAPasswordMovesTheFolders_data()
    {
        QTest::addColumn<bool>("withCache");
        QTest::newRow("with a thumbnail cache") << true;
        QTest::newRow("without a thumbnail cache") << false;
    }
    void settingAPasswordMovesTheFolders()
    {
        QFETCH(bool, withCache);
        BookFolder book;
        QVERIFY(book.make());
        const QByteArray png = pngOf(300, 200);
        writeFile(book.files() + "/12/a.txt", "text of a");
        writeFile(book.files() + "/12/pic.png", png);
        // This folder name is not a number, so the move has to leave it alone. The hidden file in
        // folder 7 has to stay as well, and it keeps that folder from being removed.
        writeFile(book.files() + "/notes/keep.txt", "not a record");
        writeFile(book.files() + "/7/b.txt", "text of b");
        writeFile(book.files() + "/7/.hidden", "hidden");
        // A time 0.999 s past a whole second is stored as that second.
        {
            QFile f(book.files() + "/12/a.txt");
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(
                QDateTime::fromMSecsSinceEpoch(1600000000999LL), QFileDevice::FileModificationTime));
        }
        if (withCache) {
            // The three rows cover three cases: record 12 loses its folder in the move, 99 has no
            // folder at all, and 7 keeps its folder because of the hidden file. The text stored as
            // a BLOB for 99 can be searched for later in the raw bytes of the cache file.
            QVERIFY(SqliteCli::run(book.files() + "/thumbnails.db",
                "CREATE TABLE thumbnails (recId INTEGER, fileTime INTEGER default 0, fileName TEXT default "
                "'', "
                "thumb BLOB);"
                "INSERT INTO thumbnails VALUES (12, 1, 'pic.png', x'0102');"
                "INSERT INTO thumbnails VALUES (99, 1, 'other.png', CAST('kest-secret-pixel' AS BLOB));"
                "INSERT INTO thumbnails VALUES (7, 1, 'kept.png', x'0506');"));
        }

        QStringList errors;
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), "secret", &errors));
        QCOMPARE(errors, QStringList());
        // Three separate checks: the file no longer starts with the plain header, it does not open
        // without a password, and it does open with the new one.
        QVERIFY(!plainHeader(book.dbPath()));
        QVERIFY(!book.opensWith(QString()));
        QVERIFY(book.opensWith("secret"));

        const QStringList stored = book.rows(
            "secret", "SELECT recId, fileName, fileExt, fileSize FROM files ORDER BY recId, fileName");
        // The record id sorts as a number in the query, so 7 comes before 12. "text of a" and
        // "text of b" are 9 bytes each.
        QCOMPARE(stored,
            (QStringList {
                "7|b.txt|txt|9", "12|a.txt|txt|9", QStringLiteral("12|pic.png|png|%1").arg(png.size())}));
        QCOMPARE(book.rows("secret", "SELECT fileTime FROM files WHERE fileName = 'a.txt'"),
            QStringList {"1600000000"});
        // SQLite's hex() writes capital letters, so the expected text is turned to upper case.
        QCOMPARE(book.rows("secret", "SELECT hex(content) FROM files WHERE fileName = 'pic.png'"),
            QStringList {QString::fromLatin1(png.toHex().toUpper())});

        // Only the picture has a thumbnail: a PNG of the centred square at 96 x 96.
        QCOMPARE(book.rows("secret", "SELECT recId, fileName FROM thumbnails"), QStringList {"12|pic.png"});
        {
            const QString name = "thumbs_check";
            // Declared outside the block so that the bytes outlive the query and its connection,
            // which must both be gone before the connection is removed.
            QByteArray thumb;
            {
                QSqlDatabase db = TestDb::open(book.dbPath(), name, "secret");
                QSqlQuery q(db);
                QVERIFY(q.exec("SELECT thumb FROM thumbnails") && q.next());
                thumb = q.value(0).toByteArray();
            }
            QSqlDatabase::removeDatabase(name);
            QVERIFY(thumb.startsWith("\x89PNG"));
            QCOMPARE(QImage::fromData(thumb).size(), QSize(96, 96));
        }

        // Record folder 12 is gone, "notes" is left alone, 7 keeps its hidden file.
        QVERIFY(!QFileInfo::exists(book.files() + "/12"));
        QCOMPARE(read(book.files() + "/notes/keep.txt"), QByteArray("not a record"));
        // Only the hidden file is left: b.txt has gone into the database.
        QCOMPARE(QDir(book.files() + "/7").entryList(QDir::Files | QDir::Hidden), QStringList {".hidden"});

        // The plain thumbnail cache keeps only the rows of the record that
        // still has a folder; the pictures of the others are overwritten.
        if (withCache) {
            QCOMPARE(SqliteCli::query(book.files() + "/thumbnails.db", "SELECT recId FROM thumbnails;"),
                QStringList {"7"});
            // The raw file is searched, not the table: SQLite can leave the bytes of a deleted row
            // in free space of the file, where no query shows them.
            QVERIFY(!read(book.files() + "/thumbnails.db").contains("kest-secret-pixel"));
        } else
            QVERIFY(!QFileInfo::exists(book.files() + "/thumbnails.db"));
    }

    void changingAndRemovingKeepEveryFile()
    {
        BookFolder book;
        QVERIFY(book.make());
        // The three files cover content of 70000 bytes, content of no bytes, and a name with a
        // blank and a semicolon. Each has to come back unchanged after two password changes and
        // the removal.
        writeFile(book.files() + "/3/report_v2.doc", contentFor("report", 70000));
        writeFile(book.files() + "/3/empty.txt", QByteArray());
        writeFile(book.files() + "/5/a b;c.txt", "blanks");
        // Read before the first move, as the plain file is gone afterwards; the file written back
        // at the end must carry this time.
        const qint64 reportTime
            = QFileInfo(book.files() + "/3/report_v2.doc").lastModified().toSecsSinceEpoch();

        // Qt separates connect options with semicolons, and the second password even contains text
        // shaped like an option. Both have to be taken literally as the key, with the blanks at
        // the ends.
        const QString first = " one; two ";
        const QString second = "x;QSQLITE_REMOVE_KEY; y";
        QStringList errors;
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), first, &errors));
        QVERIFY(book.opensWith(first));
        QVERIFY(!book.opensWith("one; two")); // blanks are kept

        // A file put into a record folder meanwhile moves at the change.
        writeFile(book.files() + "/9/late.txt", "late");
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", first, second, &errors));
        QCOMPARE(errors, QStringList());
        QVERIFY(!book.opensWith(first));
        QVERIFY(book.opensWith(second));
        // The three files moved at first plus 9/late.txt, which was picked up by the change of
        // password.
        QCOMPARE(book.rows(second, "SELECT count(*) FROM files"), QStringList {"4"});
        QVERIFY(!QFileInfo::exists(book.files() + "/9"));

        // The wrong current password changes nothing.
        const QByteArray before = read(book.dbPath());
        // A wrong current password shows in the result alone: errors stays empty, and the book
        // file is the same byte for byte.
        QVERIFY(!AttachedFiles::ChangePassword(book.folder(), "Book", first, QString(), &errors));
        QCOMPARE(read(book.dbPath()), before);
        QCOMPARE(errors, QStringList());

        // Removing it writes every file back, owner-only, with its time, and
        // deletes the rows.
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", second, QString(), &errors));
        QCOMPARE(errors, QStringList());
        QVERIFY(plainHeader(book.dbPath()));
        QVERIFY(book.opensWith(QString()));
        // The count is 0 and not an error, so the two tables remain in the plain book and just
        // their rows are gone.
        QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT count(*) FROM files;"), QString("0"));
        QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT count(*) FROM thumbnails;"), QString("0"));
        QCOMPARE(read(book.files() + "/3/report_v2.doc"), contentFor("report", 70000));
        QCOMPARE(QFileInfo(book.files() + "/3/report_v2.doc").lastModified().toSecsSinceEpoch(), reportTime);
        QVERIFY(QFileInfo(book.files() + "/3/empty.txt").isFile());
        QCOMPARE(read(book.files() + "/5/a b;c.txt"), QByteArray("blanks"));
        QCOMPARE(read(book.files() + "/9/late.txt"), QByteArray("late"));
        QDirIterator it(book.folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The walk covers the whole book folder, but the mode is checked just for what lies
            // under "_files"; the book file itself is passed over.
            if (path.startsWith(book.files()))
                QVERIFY2(mode(path) == 0600, qPrintable(path));
        }
    }

    // Each copy of a moving file is durable before the other one goes: the
    // store's commit (the journal's removal synced in the book's folder)
    // before the plain file is unlinked; the written file's name (its record
    // folder synced) before its row is deleted.
    void movesMakeEachCopyDurableFirst_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::newRow("setting the password") << true;
        QTest::newRow("removing the password") << false;
    }
    void movesMakeEachCopyDurableFirst()
    {
        QFETCH(bool, setting);
        // The test has two halves. In the child it does the moves between the two marks; in the
        // parent it runs itself again as that child and reads the recorded calls.
        if (SyscallTrace::InChild()) {
            BookFolder book;
            QVERIFY(book.make());
            writeFile(book.files() + "/3/a.txt", "a");
            writeFile(book.files() + "/3/b.txt", "b");
            writeFile(book.files() + "/5/c.txt", "c");
            QStringList errors;
            if (!setting)
                QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), "pw", &errors));
            // For the removing row, the password was set above this mark, so the calls of that
            // preparation stay out of the range the parent checks.
            SyscallTrace::Mark("start");
            QVERIFY(AttachedFiles::ChangePassword(
                book.folder(), "Book", setting ? QString() : "pw", setting ? "pw" : QString(), &errors));
            SyscallTrace::Mark("done");
            QCOMPARE(errors, QStringList());
            return;
        }
        QTemporaryDir root;
        const SyscallTrace::Trace trace = SyscallTrace::RunThisTest(root.path());
        KB_REQUIRE_MARKED_TRACE(trace);
        const int from = trace.from, done = trace.done;
        const auto isJournal = [](const QString& path) { return path.endsWith("/KestBook1_0.kdb-journal"); };
        const auto inRecordFolder
            = [](const QString& path) { return path.contains("/_files/3/") || path.contains("/_files/5/"); };
        int checked = 0;
        for (int i = from; i < done; ++i) {
            const SyscallTrace::Call& call = trace.calls.at(i);
            // A call that failed changed nothing on disk, and one without a path cannot be tied to
            // a file.
            if (call.result < 0 || call.paths.isEmpty())
                continue;
            // For a rename or link the last path is the new name, for an unlink the removed one,
            // so the same variable serves both directions.
            const QString path = call.paths.last();
            if (setting && call.name.startsWith("unlink") && inRecordFolder(path)) {
                // The last commit before: the journal's removal, then a sync
                // of its folder before the file goes.
                int commit = -1;
                // Searches backwards and stops at the nearest removal of the journal. With a
                // rollback journal, SQLite's transaction counts as committed once the journal is
                // deleted, but that deletion survives a power loss only after the folder is
                // synced.
                for (int j = i - 1; j >= from && commit < 0; --j) {
                    if (trace.calls.at(j).name.startsWith("unlink")
                        && isJournal(trace.calls.at(j).paths.value(0)))
                        commit = j;
                }
                QVERIFY2(commit >= 0, qPrintable(path));
                const QString bookFolder = QFileInfo(trace.calls.at(commit).paths.value(0)).absolutePath();
                // The sync must fall after the commit and before the unlink at i. Any other order
                // could lose both copies: the plain file gone, and the journal back to undo the
                // stored row.
                QVERIFY2(trace.folderSyncs(bookFolder, commit + 1, i) > 0, qPrintable(path));
                ++checked;
            }
            // A written file gets its visible name by a rename or by a link, depending on how it
            // was created, so both count.
            if (!setting && (call.name.startsWith("rename") || call.name.startsWith("link"))
                && inRecordFolder(path)) {
                // The next transaction (the row's delete) starts with its journal.
                int next = -1;
                // The first journal created after the file got its name marks the start of the
                // next transaction. The sync of the record folder has to come before it, or the
                // row could be deleted while the name of the written file is not yet durable.
                for (int j = i + 1; j < done && next < 0; ++j) {
                    if ((trace.calls.at(j).flags & O_CREAT) && isJournal(trace.calls.at(j).paths.value(0)))
                        next = j;
                }
                QVERIFY2(next >= 0, qPrintable(path));
                QVERIFY2(
                    trace.folderSyncs(QFileInfo(path).absolutePath(), i + 1, next) > 0, qPrintable(path));
                ++checked;
            }
        }
        // The book has three attached files. Without this minimum, a trace in which no call
        // matched would pass with nothing checked.
        QVERIFY(checked >= 3);
        if (!setting) {
            const auto files = [](const QString& path) { return path.contains("/_files"); };
            // Looks at the whole range once more: at the end no name under "_files" may still wait
            // for a sync of its folder.
            const QStringList names = trace.unsyncedNames(files, from, done);
            QVERIFY2(names.isEmpty(), qPrintable(names.join('\n')));
        }
    }

    // Many files move in few transactions, each folder synced once a batch:
    // with the whole move one batch, one commit (and the tables' creation)
    // and one sync of each record folder; with a batch of two files' bytes,
    // a commit for every two.
    void movesCommitInBatches_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<qint64>("batchBytes");
        QTest::addColumn<int>("commits");
        const qint64 whole = qint64(64) << 20;
        QTest::newRow("setting, one batch") << true << whole << 1;
        // The test makes 24 files of 1000 bytes. A batch of 2000 bytes holds two of them, which
        // gives 24 / 2 = 12 commits.
        QTest::newRow("setting, batches of two") << true << qint64(2 * 1000) << 12;
        QTest::newRow("removing, one batch") << false << whole << 1;
        QTest::newRow("removing, batches of two") << false << qint64(2 * 1000) << 12;
    }
    void movesCommitInBatches()
    {
        QFETCH(bool, setting);
        QFETCH(qint64, batchBytes);
        QFETCH(int, commits);
        // Spreads the files over records 3 to 6, six in each: number 5 gives 3 + 5 % 4 = 4, hence
        // "/4/f5.bin".
        const auto fileOf = [](int i) { return QStringLiteral("/%1/f%2.bin").arg(3 + i % 4).arg(i); };
        if (SyscallTrace::InChild()) {
            BookFolder book;
            QVERIFY(book.make());
            for (int i = 0; i < 24; ++i)
                writeFile(book.files() + fileOf(i), contentFor(fileOf(i), 1000));
            QStringList errors;
            if (!setting)
                QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), "pw", &errors));
            AttachedFiles::StoreLimits limits;
            limits.batchBytes = batchBytes;
            const AttachedFiles::StoreLimits::Scoped batches(limits);
            // The re-key writes the database too. The mark set when it is finished lets the parent
            // count just the transactions that follow.
            AttachedFiles::SetMoveStepHook([](AttachedFiles::MoveStep step, int) {
                if (step == AttachedFiles::MoveStep::Rekeyed)
                    SyscallTrace::Mark("rekeyed");
            });
            SyscallTrace::Mark("start");
            QVERIFY(AttachedFiles::ChangePassword(
                book.folder(), "Book", setting ? QString() : "pw", setting ? "pw" : QString(), &errors));
            SyscallTrace::Mark("done");
            AttachedFiles::SetMoveStepHook(nullptr);
            QCOMPARE(errors, QStringList());
            QCOMPARE(book.filesOnDisk().size(), setting ? 0 : 24);
            return;
        }
        QTemporaryDir root;
        const SyscallTrace::Trace trace = SyscallTrace::RunThisTest(root.path());
        KB_REQUIRE_MARKED_TRACE(trace);
        // From the new key on: the transactions that wrote, by their
        // journals (the moves' and, when the password is set, the two
        // tables' creation), and the syncs of the record folders.
        const int from = trace.mark("rekeyed");
        // The mark has to lie strictly inside the measured range; a hook that was never called
        // would otherwise spoil the counts below without a sign.
        QVERIFY(from > trace.from && from < trace.done);
        int journals = 0;
        int recordFolderSyncs = 0;
        // The end anchor makes this match a record folder itself and not the files in it, so syncs
        // of file contents are not counted.
        const QRegularExpression recordFolder(QStringLiteral("/Book/_files/\\d+$"));
        for (int i = from; i < trace.done; ++i) {
            const SyscallTrace::Call& call = trace.calls.at(i);
            if (call.result < 0)
                continue;
            if ((call.flags & O_CREAT) && call.paths.value(0).endsWith("/KestBook1_0.kdb-journal"))
                ++journals;
            if ((call.name == "fsync" || call.name == "fdatasync")
                && recordFolder.match(call.fdPath).hasMatch())
                ++recordFolderSyncs;
        }
        // Each writing transaction creates its journal once, so created journals count commits.
        // Setting the password adds two for the tables: 1 + 2 = 3 with one batch, 12 + 2 = 14 with
        // batches of two.
        QCOMPARE(journals, commits + (setting ? 2 : 0));
        // Written back, each record folder is synced once in each batch
        // that wrote to it (here, a record's files are whole batches).
        if (!setting)
            QCOMPARE(recordFolderSyncs, commits == 1 ? 4 : commits);
    }

    void removingKeepsAFileAlreadyInTheFolder()
    {
        BookFolder book;
        QVERIFY(book.make());
        writeFile(book.files() + "/4/same.txt", "same");
        writeFile(book.files() + "/4/clash.txt", "stored");
        QStringList errors;
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), "pw", &errors));
        // Left over from an interrupted move: one identical, one changed since.
        writeFile(book.files() + "/4/same.txt", "same");
        writeFile(book.files() + "/4/clash.txt", "changed on disk");
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", "pw", QString(), &errors));
        QCOMPARE(errors, QStringList());
        // The identical file is not doubled. For the other, the file on disk keeps its name and
        // the stored content is written beside it as "clash (2).txt", so neither version is lost.
        QCOMPARE(QDir(book.files() + "/4").entryList(QDir::Files, QDir::Name),
            (QStringList {"clash (2).txt", "clash.txt", "same.txt"}));
        QCOMPARE(read(book.files() + "/4/clash.txt"), QByteArray("changed on disk"));
        QCOMPARE(read(book.files() + "/4/clash (2).txt"), QByteArray("stored"));
        QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT count(*) FROM files;"), QString("0"));
    }

    void aStoredNameCannotLeaveItsFolder()
    {
        BookFolder book;
        QVERIFY(book.make());
        QStringList errors;
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), "pw", &errors));
        {
            QSqlDatabase db = TestDb::open(book.dbPath(), "crafted", "pw");
            // Puts a name with a path into the database directly, as no file on disk could carry
            // it.
            QVERIFY(AttachedFiles::Store(db, 2, "../../escape.txt", 5, "out"));
        }
        QSqlDatabase::removeDatabase("crafted");
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", "pw", QString(), &errors));
        // Taken literally, the name would lead to the book folder when followed from the record
        // folder, and to the folder above the book when followed from "_files". Both places are
        // checked before the file is looked for in record 2.
        QVERIFY(!QFileInfo::exists(book.folder() + "/escape.txt"));
        QVERIFY(!QFileInfo::exists(book.dir.path() + "/escape.txt"));
        QCOMPARE(read(book.files() + "/2/.._.._escape.txt"), QByteArray("out"));
    }

    void aMissingFolderSetsNothing()
    {
        QStringList errors;
        // The result is false and no message is added, so a caller cannot rely on errors being
        // filled after a failure.
        QVERIFY(!AttachedFiles::ChangePassword(
            QDir::temp().filePath("no-such-book-folder"), "Gone", QString(), "pw", &errors));
        QVERIFY(errors.isEmpty());
    }

    // ---- files larger than the database holds, or than the disk takes

    // A disk that cannot take the re-key and the files refuses the password
    // before anything changes, saying how much is needed; with the room
    // there, the same book takes it.
    void aFullDiskRefusesThePasswordWhole_data() { tooLargeFilesRefuseThePassword_data(); }
    void aFullDiskRefusesThePasswordWhole()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        SmallDisk disk(4 * 1024 * 1024);
        REQUIRE_SMALL_DISK(disk);
        BookFolder book;
        book.root = disk.path();
        QVERIFY(book.make());
        QStringList errors;
        // In the changing row the book is given its old password first, while it has no files and
        // the disk still has room.
        if (!current.isEmpty())
            QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), current, &errors));
        QStringList names;
        // 40 files of 16 KiB make 640 KiB in records 10 to 13; number 5, for example, becomes
        // "11/f5.bin".
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("%1/f%2.bin").arg(10 + i % 4).arg(i);
            writeFile(book.files() + "/" + name, contentFor(name, 16 * 1024));
            names << name;
        }
        names.sort();
        // Filled after the files are written: the 300 KiB left over are less than the 640 KiB that
        // the files alone need in the database.
        QVERIFY(disk.fillLeaving(300 * 1024));
        const QByteArray before = read(book.dbPath());
        // Both numbers are taken before the attempt, because the expected message is built from
        // them.
        const qint64 available = disk.freeBytes();
        const qint64 needed = AttachedFiles::SpaceToProtect(book.folder());
        // The need has to exceed the files' contents and the present size of the book together, as
        // the re-key takes room besides the files.
        QVERIFY(needed > 40 * 16 * 1024 + before.size());

        QVERIFY(!AttachedFiles::ChangePassword(book.folder(), "Book", current, next, &errors));
        QCOMPARE(errors, QStringList {AttachedFiles::NoSpaceMessage(needed, available)});
        QVERIFY(errors.first().contains(QString::number(needed)));
        QCOMPARE(read(book.dbPath()), before);
        QVERIFY(book.opensWith(current));
        QVERIFY(!book.opensWith(next));
        QCOMPARE(book.filesOnDisk(), names);
        for (const QString& name : qAsConst(names))
            QCOMPARE(read(book.files() + "/" + name), contentFor(name, 16 * 1024));

        // With the filler gone there is room for the move. The same call then succeeds, which
        // shows that the refusal left the book in a usable state.
        QVERIFY(QFile::remove(disk.filePath("filler")));
        errors.clear();
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", current, next, &errors));
        QCOMPARE(errors, QStringList());
        QVERIFY(book.opensWith(next));
        QCOMPARE(book.filesOnDisk(), QStringList());
        QCOMPARE(book.stored(next).size(), names.size());
    }

    // Refused before the key changes, naming the files: the book keeps its
    // password and every file its folder.
    void tooLargeFilesRefuseThePassword_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::newRow("setting") << QString() << "pw";
        QTest::newRow("changing") << "old"
                                  << "pw";
    }
    void tooLargeFilesRefuseThePassword()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        const qint64 limit = 64 * 1024;
        AttachedFiles::StoreLimits limits;
        // Lowers the longest value a row may have to 65536 bytes, so that the refusal can be
        // tested with small files.
        limits.length = limit;
        const AttachedFiles::StoreLimits::Scoped small(limits);
        BookFolder book;
        QVERIFY(book.make());
        QStringList errors;
        if (!current.isEmpty())
            QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), current, &errors));
        writeFile(book.files() + "/12/a.txt", "text of a");
        // Content of exactly the limit is already too long, since the row's other columns need
        // some bytes too. The file in record 9, at twice the limit, is too large by itself.
        writeFile(book.files() + "/12/mid.bin", contentFor("mid", int(limit)));
        writeFile(book.files() + "/7/b.txt", "text of b");
        writeFile(book.files() + "/9/big.bin", contentFor("big", int(limit) * 2));
        const QByteArray before = read(book.dbPath());

        QVERIFY(!AttachedFiles::ChangePassword(book.folder(), "Book", current, next, &errors));
        // Both files are named in a single message, while the two small texts are not mentioned.
        QCOMPARE(errors, QStringList {AttachedFiles::TooLargeMessage({"big.bin", "mid.bin"}, limit)});
        QVERIFY(errors.first().contains(QString::number(limit)));
        QCOMPARE(read(book.dbPath()), before);
        QVERIFY(book.opensWith(current));
        // Nothing has moved, not even the files that would have fitted.
        QCOMPARE(book.filesOnDisk(), (QStringList {"12/a.txt", "12/mid.bin", "7/b.txt", "9/big.bin"}));
        QCOMPARE(read(book.files() + "/12/mid.bin"), contentFor("mid", int(limit)));

        // A file of the largest size a row takes under the limit is stored
        // (the estimate is not short), and the book then gets its password.
        const qint64 largest = AttachedFiles::LargestStorable("mid.bin", limit);
        // The largest size lies less than 200 bytes below the limit: the allowance for the rest of
        // the row must exist, but must not turn away files that would fit.
        QVERIFY(largest > limit - 200 && largest < limit);
        writeFile(book.files() + "/12/mid.bin", contentFor("mid", int(largest)));
        QFile::remove(book.files() + "/9/big.bin");
        errors.clear();
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", current, next, &errors));
        QCOMPARE(errors, QStringList());
        QVERIFY(book.opensWith(next));
        QCOMPARE(book.filesOnDisk(), QStringList());
        QCOMPARE(book.stored(next).value("12/mid.bin"), contentFor("mid", int(largest)));
    }

    // At the real limits, with a sparse file over 2 GiB (nothing of it is
    // read): refused when the password is set, and named, not skipped, when
    // a protected book's open finds it in a record folder.
    void aFileOverTwoGiBIsNeverLeftInTheClear()
    {
        BookFolder book;
        QVERIFY(book.make());
        const qint64 limit = AttachedFiles::LengthLimit();
        // SQLite's usual limit for one value is 1,000,000,000 bytes, and it cannot be raised above
        // 2^31 - 1. The 3 GiB file used below is beyond either.
        QVERIFY(limit >= 1000000000 && limit < (qint64(1) << 31));
        writeFile(book.files() + "/1/small.txt", "small");
        const auto makeLarge = [&](const QString& path) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            // resize() sets the length without writing data, so the file takes hardly any disk
            // space where sparse files are supported. The cast comes before the shift because 3 <<
            // 30 does not fit in a 32-bit int.
            return f.open(QIODevice::WriteOnly) && f.resize(qint64(3) << 30);
        };
        QVERIFY(makeLarge(book.files() + "/1/large.bin"));
        QStringList errors;
        QVERIFY(!AttachedFiles::ChangePassword(book.folder(), "Book", QString(), "pw", &errors));
        QCOMPARE(errors, QStringList {AttachedFiles::TooLargeMessage({"large.bin"}, limit)});
        QVERIFY(book.opensWith(QString()));
        QCOMPARE(book.filesOnDisk(), (QStringList {"1/large.bin", "1/small.txt"}));
        QFile::remove(book.files() + "/1/large.bin");

        errors.clear();
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), "pw", &errors));
        QCOMPARE(errors, QStringList());
        // Put in after the book got its password, so that it is the open, and not the password
        // change, that meets a file it cannot store.
        QVERIFY(makeLarge(book.files() + "/5/large.bin"));
        writeFile(book.files() + "/5/next.txt", "next");
        // There are two messages for one cause: the file cannot be stored, and therefore its
        // folder cannot be deleted. The small file beside it is still moved.
        QCOMPARE(book.openAsProgram("pw"),
            (QStringList {
                AttachedFiles::TooLargeMessage({"large.bin"}, limit), "Failed to delete folders: 5"}));
        QCOMPARE(book.filesOnDisk(), QStringList {"5/large.bin"});
        QCOMPARE(book.stored("pw").value("5/next.txt"), QByteArray("next"));
        QFile::remove(book.files() + "/5/large.bin");
    }

    // No file passes whole through memory on its way into the database or
    // out of it, nor when its two copies are compared.
    void movesStreamTheirFiles()
    {
        KB_REQUIRE_ALLOCATION_WATCH();
        const int size = 24 << 20;
        const QByteArray large = contentFor("large", size);
        BookFolder book;
        QVERIFY(book.make());
        writeFile(book.files() + "/3/large.bin", large);
        // The bound of 8 MiB is a third of the 24 MiB file, so one buffer holding the whole
        // content would exceed it while the buffers of a streamed copy stay below.
        const qint64 bound = 8 << 20;
        QStringList errors;
        {
            // Made inside its own block so that it watches just the call under test. The test's
            // own 24 MiB arrays are allocated outside these blocks and would break the bound.
            LargestAllocation largest;
            QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), "pw", &errors));
            QVERIFY2(largest.bytes() < bound, qPrintable(QString::number(largest.bytes())));
        }
        QCOMPARE(errors, QStringList());
        // The same file back in its folder is compared with the stored one.
        writeFile(book.files() + "/3/large.bin", large);
        {
            LargestAllocation largest;
            // The content is already stored, so the open compares the two copies and deletes the
            // plain one.
            QCOMPARE(book.openAsProgram("pw"), QStringList());
            QVERIFY2(largest.bytes() < bound, qPrintable(QString::number(largest.bytes())));
        }
        QCOMPARE(book.filesOnDisk(), QStringList());
        {
            LargestAllocation largest;
            QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", "pw", QString(), &errors));
            QVERIFY2(largest.bytes() < bound, qPrintable(QString::number(largest.bytes())));
        }
        QCOMPARE(errors, QStringList());
        // QVERIFY with == is used instead of QCOMPARE, so a difference does not try to print the
        // content.
        QVERIFY(read(book.files() + "/3/large.bin") == large);
        // And compared with a stored copy on the way out.
        {
            QSqlDatabase db = TestDb::open(book.dbPath(), "again");
            QVERIFY(ProtectedFiles::CreateFileTables(&db));
            QSqlQuery q(db);
            QVERIFY(q.prepare("INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) "
                              "VALUES (3, 0, ?, 'large.bin', 'bin', ?)"));
            // Here the plain book holds both the file and a row with the same content, as after a
            // removal cut before the row was deleted. The open must notice the match and drop the
            // row.
            q.addBindValue(size);
            q.addBindValue(large);
            QVERIFY(q.exec());
        }
        QSqlDatabase::removeDatabase("again");
        {
            LargestAllocation largest;
            QCOMPARE(book.openAsProgram(QString()), QStringList());
            QVERIFY2(largest.bytes() < bound, qPrintable(QString::number(largest.bytes())));
        }
        QCOMPARE(book.filesOnDisk(), QStringList {"3/large.bin"});
        QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT count(*) FROM files;"), QString("0"));
    }

    void storeReplacesTheFileOfThatName()
    {
        BookFolder book;
        QVERIFY(book.make());
        {
            QSqlDatabase db = TestDb::open(book.dbPath(), "store");
            QVERIFY(ProtectedFiles::CreateFileTables(&db));
            QVERIFY(AttachedFiles::Store(db, 1, "p.png", 10, pngOf(20, 10)));
            // The same record and name again: the entry is replaced, so a single file with time 20
            // is listed afterwards.
            QVERIFY(AttachedFiles::Store(db, 1, "p.png", 20, pngOf(40, 40)));
            QVERIFY(AttachedFiles::Store(db, 2, "p.png", 30, "other"));
            bool ok = false;
            const QList<AttachedFiles::FileEntry> files = AttachedFiles::ListStored(db, 1, &ok);
            QVERIFY(ok);
            QCOMPARE(files.size(), 1);
            QCOMPARE(files.first().time, qint64(20));
            QByteArray content;
            QVERIFY(AttachedFiles::ReadStored(db, 1, "p.png", &content));
            QCOMPARE(QImage::fromData(content).size(), QSize(40, 40));
            // A name that is not stored gives false, not empty content reported as success.
            QVERIFY(!AttachedFiles::ReadStored(db, 1, "none", &content));
            QVERIFY(AttachedFiles::DeleteStored(db, 1, "p.png"));
            QVERIFY(AttachedFiles::ListStored(db, 1).isEmpty());
            // Names count per record: deleting p.png of record 1 leaves the file of that name in
            // record 2.
            QCOMPARE(AttachedFiles::ListStored(db, 2).size(), 1);
        }
        QSqlDatabase::removeDatabase("store");
        // The thumbnail of record 1 went with its file, and "other" is no picture, so record 2
        // never had one.
        QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT count(*) FROM thumbnails;"), QString("0"));
    }

    // An opened copy's content goes back into its stored file's own row:
    // the file keeps its place among the record's, its thumbnail follows
    // the content, and a file the book no longer holds is not made again.
    void updateFromFileKeepsTheFilesPlace()
    {
        BookFolder book;
        QVERIFY(book.make());
        QTemporaryDir dir;
        const QString copy = dir.filePath("copy.png");
        QVERIFY(TestFiles::write(copy, pngOf(30, 30)));
        {
            QSqlDatabase db = TestDb::open(book.dbPath(), "update");
            QVERIFY(ProtectedFiles::CreateFileTables(&db));
            QVERIFY(AttachedFiles::Store(db, 1, "p.png", 10, pngOf(20, 10)));
            QVERIFY(AttachedFiles::Store(db, 1, "q.txt", 11, "second"));
            // p.png was stored before q.txt. Deleting its row and inserting a new one could put it
            // behind q.txt in the list, which the comparison of the order below would show.
            QVERIFY(AttachedFiles::UpdateStoredFromFile(db, 1, "p.png", 40, copy));
            QStringList order;
            for (const AttachedFiles::FileEntry& file : AttachedFiles::ListStored(db, 1))
                order << QStringLiteral("%1 %2 %3").arg(file.name).arg(file.time).arg(file.size);
            QCOMPARE(
                order, (QStringList {QStringLiteral("p.png 40 %1").arg(pngOf(30, 30).size()), "q.txt 11 6"}));
            QByteArray content;
            QVERIFY(AttachedFiles::ReadStored(db, 1, "p.png", &content));
            QCOMPARE(content, pngOf(30, 30));

            QString error;
            QVERIFY(!AttachedFiles::UpdateStoredFromFile(db, 1, "gone.png", 50, copy, &error));
            QCOMPARE(error, QStringLiteral("the book no longer holds gone.png"));
            // The name exists, but in record 1. The record id has to match as well, and no row is
            // created for record 2.
            QVERIFY(!AttachedFiles::UpdateStoredFromFile(db, 2, "p.png", 50, copy));
            QCOMPARE(AttachedFiles::ListStored(db, 1).size(), 2);
            QVERIFY(AttachedFiles::ListStored(db, 2).isEmpty());
        }
        QSqlDatabase::removeDatabase("update");
        // A single row with time 40 shows that the old thumbnail was replaced and not joined by a
        // second one.
        QCOMPARE(SqliteCli::value(
                     book.dbPath(), "SELECT recId || ' ' || fileName || ' ' || fileTime FROM thumbnails;"),
            QString("1 p.png 40"));
    }

    // ---- a move killed half-way

    void killedMoveLosesNothing_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::newRow("setting the password") << true;
        QTest::newRow("removing the password") << false;
    }
    void killedMoveLosesNothing()
    {
        QFETCH(bool, setting);
        BookFolder book;
        QVERIFY(book.make());
        // 150 files of 10000 to 10149 bytes go to records 1 to 30, five in each. That gives the
        // move enough work to be caught in the middle.
        const int count = 150;
        QHash<QString, QByteArray> expected;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("f%1.bin").arg(i);
            const QString rec = QString::number(1 + i % 30);
            expected.insert(rec + "/" + name, contentFor(name, 10000 + i));
            writeFile(book.files() + "/" + rec + "/" + name, expected.value(rec + "/" + name));
        }
        QStringList errors;
        if (!setting)
            QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), "pw", &errors));

        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
            {kChildArg, book.folder(), setting ? QString() : "pw", setting ? "pw" : QString()});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // The output is gathered over several reads, since "ready" may arrive in pieces. The time
        // limit keeps a child that does not start properly from hanging the test.
        while (!out.contains("ready") && timer.elapsed() < 10000) {
            child.waitForReadyRead(50);
            out += child.readAllStandardOutput();
        }
        QVERIFY(out.contains("ready"));
        // Killed once part of the files has moved.
        timer.restart();
        // Polls the folders every few milliseconds. The loop also ends when the child finishes by
        // itself; the check on inFolders below then tells that the kill came too late.
        while (timer.elapsed() < 20000 && child.state() == QProcess::Running) {
            int left = 0;
            if (setting) {
                QDirIterator it(book.files(), QDir::Files, QDirIterator::Subdirectories);
                while (it.hasNext() && left < count) {
                    it.next();
                    ++left;
                }
                // 150 * 2 / 3 = 100: the kill comes when fewer than 100 files are left in the
                // folders, so more than 50 have gone. When removing, it comes once more than 50
                // have been written back.
                if (left < count * 2 / 3)
                    break;
            } else {
                QDirIterator it(book.files(), QDir::Files, QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    it.next();
                    ++left;
                }
                if (left > count / 3)
                    break;
            }
            QTest::qWait(2);
        }
        // On Unix kill() sends SIGKILL, which the child cannot catch: no destructor and no
        // rollback of its own runs, and the disk is left as it was at that moment.
        child.kill();
        child.waitForFinished();

        // Every file is in its folder or in the database (or both).
        const QString password = book.opensWith("pw") ? "pw" : QString();
        // Which key the child left is found out by trying "pw" first and no password otherwise. In
        // either case the book must open.
        QVERIFY(book.opensWith(password));
        QHash<QString, QByteArray> stored;
        {
            // Reads the rows without FinishMove(), so that the checks see what the kill left and
            // not a repaired book.
            QSqlDatabase db = TestDb::open(book.dbPath(), "after_kill", password);
            QSqlQuery q(db);
            if (q.exec("SELECT recId, fileName, content FROM files"))
                while (q.next())
                    stored.insert(
                        q.value(0).toString() + "/" + q.value(1).toString(), q.value(2).toByteArray());
        }
        QSqlDatabase::removeDatabase("after_kill");
        int inFolders = 0;
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            const QString path = book.files() + "/" + it.key();
            const bool onDisk = QFileInfo::exists(path);
            // Counts the files present in folders. Neither 0 nor 150 is accepted afterwards, as
            // both would mean that the move was not interrupted in the middle.
            inFolders += onDisk ? 1 : 0;
            QVERIFY2(onDisk || stored.contains(it.key()), qPrintable(it.key()));
            if (onDisk)
                QVERIFY2(read(path) == it.value(), qPrintable(it.key()));
            // A file may be in both places after a kill. Each copy found has to be complete by
            // itself, because a later run may keep either one.
            if (stored.contains(it.key()))
                QVERIFY2(stored.value(it.key()) == it.value(), qPrintable(it.key()));
        }
        // The kill came half-way, not before or after the move.
        QVERIFY2(inFolders > 0 && inFolders < count, qPrintable(QString::number(inFolders)));
        // Every visible file in a record folder is a whole attached file: a
        // half-written one never carries a visible name.
        QDirIterator visible(book.files(), QDir::Files, QDirIterator::Subdirectories);
        // This walk leaves out hidden files, so an unfinished temporary file with a leading dot is
        // allowed here. An unknown visible file with content fails, since value() gives empty
        // bytes for a missing key.
        while (visible.hasNext()) {
            const QString path = visible.next();
            const QString key = QDir(book.files()).relativeFilePath(path);
            QVERIFY2(expected.value(key) == read(path), qPrintable(key));
        }

        // Running the operation again completes it.
        QVERIFY(AttachedFiles::ChangePassword(
            book.folder(), "Book", password, setting ? "pw" : QString(), &errors));
        // The key changes before the files move, so the second run may have been given the same
        // password as current and new. It still has to move the remaining files.
        QCOMPARE(errors, QStringList());
        if (setting) {
            QCOMPARE(book.rows("pw", "SELECT count(*) FROM files"), QStringList {QString::number(count)});
            QCOMPARE(AttachedFiles::RecordsWithFolders(book.folder()), QList<int>());
        } else {
            // Checked in both places: no row is left, and each file is back in its folder with its
            // full content.
            QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT count(*) FROM files;"), QString("0"));
            for (auto e = expected.constBegin(); e != expected.constEnd(); ++e)
                QVERIFY2(read(book.files() + "/" + e.key()) == e.value(), qPrintable(e.key()));
        }
    }

    // ---- a move cut at a chosen step, finished when the book next opens

    void aCutMoveIsFinishedOnOpen_data()
    {
        using Step = AttachedFiles::MoveStep;
        QTest::addColumn<bool>("setting");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("file");
        // A second cut, of the finishing open; file 0: none.
        QTest::addColumn<int>("finishStep");
        QTest::addColumn<int>("finishFile");
        QTest::addColumn<qint64>("batchBytes");
        // Fills the column for rows without a second cut. The value is not used there, because
        // finishFile is 0.
        const int none = int(Step::Rekeyed);
        QTest::newRow("set, re-keyed") << true << int(Step::Rekeyed) << 0 << none << 0 << qint64(1);
        QTest::newRow("set, first stored") << true << int(Step::CopyWhole) << 1 << none << 0 << qint64(1);
        QTest::newRow("set, first gone") << true << int(Step::SourceGone) << 1 << none << 0 << qint64(1);
        QTest::newRow("set, 7th stored") << true << int(Step::CopyWhole) << 7 << none << 0 << qint64(1);
        QTest::newRow("set, all moved") << true << int(Step::FilesMoved) << 0 << none << 0 << qint64(1);
        // The first cut leaves a half-done move, and the second stops the open that was to finish
        // it. The last open thus starts from what two interrupted runs left.
        QTest::newRow("set, finishing cut")
            << true << int(Step::CopyWhole) << 5 << int(Step::CopyWhole) << 2 << qint64(1);
        QTest::newRow("remove, re-keyed") << false << int(Step::Rekeyed) << 0 << none << 0 << qint64(1);
        // The step CopyUnnamed is tested just for removal, where files are written to disk: the
        // bytes are there, but the file has no visible name yet.
        QTest::newRow("remove, first unnamed")
            << false << int(Step::CopyUnnamed) << 1 << none << 0 << qint64(1);
        QTest::newRow("remove, first whole") << false << int(Step::CopyWhole) << 1 << none << 0 << qint64(1);
        QTest::newRow("remove, first gone") << false << int(Step::SourceGone) << 1 << none << 0 << qint64(1);
        QTest::newRow("remove, 6th unnamed")
            << false << int(Step::CopyUnnamed) << 6 << none << 0 << qint64(1);
        QTest::newRow("remove, 6th whole") << false << int(Step::CopyWhole) << 6 << none << 0 << qint64(1);
        QTest::newRow("remove, finishing cut unnamed")
            << false << int(Step::CopyWhole) << 3 << int(Step::CopyUnnamed) << 2 << qint64(1);
        QTest::newRow("remove, finishing cut whole")
            << false << int(Step::SourceGone) << 3 << int(Step::CopyWhole) << 4 << qint64(1);
        // Batches of several files: a cut comes between a batch's steps.
        const qint64 four = 4 * 3500;
        // 4 * 3500 = 14000 bytes hold several of the test's files of 3000 to 3970 bytes. A cut at
        // one of these steps therefore hits files that share a commit.
        QTest::newRow("set, batch stored") << true << int(Step::CopyWhole) << 6 << none << 0 << four;
        QTest::newRow("set, batch partly gone") << true << int(Step::SourceGone) << 5 << none << 0 << four;
        QTest::newRow("set, batch finishing cut")
            << true << int(Step::SourceGone) << 2 << int(Step::CopyWhole) << 3 << four;
        QTest::newRow("remove, batch unnamed") << false << int(Step::CopyUnnamed) << 7 << none << 0 << four;
        QTest::newRow("remove, batch whole") << false << int(Step::CopyWhole) << 6 << none << 0 << four;
        QTest::newRow("remove, batch partly gone")
            << false << int(Step::SourceGone) << 5 << none << 0 << four;
        QTest::newRow("remove, batch finishing cut")
            << false << int(Step::CopyWhole) << 2 << int(Step::CopyUnnamed) << 6 << four;
    }
    void aCutMoveIsFinishedOnOpen()
    {
        QFETCH(bool, setting);
        QFETCH(int, step);
        QFETCH(int, file);
        QFETCH(int, finishStep);
        QFETCH(int, finishFile);
        QFETCH(qint64, batchBytes);
        BookFolder book;
        QVERIFY(book.make());
        // 12 files in 4 records, one of them a picture with a cached thumbnail.
        QHash<QString, QByteArray> expected;
        for (int i = 0; i < 11; ++i) {
            // Number 5 becomes "11/f5.bin" with 3000 + 97 * 5 = 3485 bytes. The different lengths
            // make a mix-up of files visible as well as the different contents.
            const QString key = QStringLiteral("%1/f%2.bin").arg(10 + i % 4).arg(i);
            expected.insert(key, contentFor(key, 3000 + 97 * i));
        }
        expected.insert("11/pic.png", pngOf(64, 48));
        for (auto e = expected.constBegin(); e != expected.constEnd(); ++e)
            writeFile(book.files() + "/" + e.key(), e.value());
        // The readable text stored as the thumbnail can be searched for in the raw cache file at
        // the end, where leftover bytes would show even without a row.
        QVERIFY(SqliteCli::run(book.files() + "/thumbnails.db",
            "CREATE TABLE thumbnails (recId INTEGER, fileTime INTEGER default 0, fileName TEXT default '', "
            "thumb BLOB);"
            "INSERT INTO thumbnails VALUES (11, 1, 'pic.png', CAST('kest-plain-thumb' AS BLOB));"));
        QStringList errors;
        if (!setting) {
            QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), "pw", &errors));
            QCOMPARE(book.filesOnDisk(), QStringList());
        }

        const QString current = setting ? QString() : "pw";
        const QString next = setting ? "pw" : QString();
        // runCut() must report that the child was killed; otherwise the step was not reached and
        // the row would test a move that ran through.
        QVERIFY(runCut(book.folder(), false, current, next, AttachedFiles::MoveStep(step), file, batchBytes));
        // The book takes exactly one of its passwords: the new one, the key
        // being changed before any file moves.
        QVERIFY(book.opensWith(next));
        QVERIFY(!book.opensWith(current));
        // A leftover file is put in by hand, so that its removal is tested whatever way the system
        // writes files. filesOnDisk() lists hidden files, so the comparisons below fail if it
        // survives the next open.
        if (step == int(AttachedFiles::MoveStep::CopyUnnamed) || (setting && step == 0)) {
            // Where the system gives no unnamed files, a cut write leaves its
            // bytes under a temporary name.
            writeFile(book.files() + "/10/.kb-Xy12ab", "half of a file");
        }
        // The book already has its new key, so the finishing child is given next as its password.
        // It ignores the second password, which is left empty.
        if (finishFile > 0)
            QVERIFY(runCut(book.folder(), true, next, QString(), AttachedFiles::MoveStep(finishStep),
                finishFile, batchBytes));

        QCOMPARE(book.openAsProgram(next), QStringList());
        const QMultiHash<QString, QByteArray> stored = book.stored(next);
        if (setting) {
            // Every file stored once, whole; nothing of them left in the clear.
            QCOMPARE(stored.size(), expected.size());
            // Comparing the full list of values for a key, not one value, also catches a file that
            // was stored again by the finishing run.
            for (auto e = expected.constBegin(); e != expected.constEnd(); ++e)
                QVERIFY2(stored.values(e.key()) == QList<QByteArray> {e.value()}, qPrintable(e.key()));
            QCOMPARE(book.filesOnDisk(), QStringList());
            QCOMPARE(AttachedFiles::RecordsWithFolders(book.folder()), QList<int>());
            QVERIFY(!read(book.files() + "/thumbnails.db").contains("kest-plain-thumb"));
        } else {
            // Every file whole in its record folder, once, and none stored.
            QCOMPARE(stored.size(), 0);
            QStringList names = expected.keys();
            names.sort();
            QCOMPARE(book.filesOnDisk(), names);
            for (auto e = expected.constBegin(); e != expected.constEnd(); ++e)
                QVERIFY2(read(book.files() + "/" + e.key()) == e.value(), qPrintable(e.key()));
        }
        // A second open finds nothing left to do.
        const QByteArray settled = read(book.dbPath());
        // The book file is compared byte for byte, so even an unneeded write by an open with
        // nothing to do would show.
        QCOMPARE(book.openAsProgram(next), QStringList());
        QCOMPARE(read(book.dbPath()), settled);
    }

    // A file found in both storages: the same content is kept once; other
    // content is kept beside the one in place under the first free name,
    // also when the finishing step runs again.
    void aFileInBothPlacesIsCompared_data()
    {
        QTest::addColumn<bool>("protectedBook");
        QTest::addColumn<QByteArray>("inFolder"); // "a.txt" of record 4
        QTest::addColumn<QByteArray>("inFolder2"); // "a (2).txt", empty: none
        QTest::addColumn<QByteArray>("inDb"); // stored "a.txt" of record 4
        QTest::addColumn<QStringList>("after"); // name=content where the book reads
        QTest::newRow("protected, same")
            << true << QByteArray("same") << QByteArray() << QByteArray("same") << QStringList {"a.txt=same"};
        // In a protected book the stored content keeps the name, and the file from the folder is
        // taken in as "a (2).txt".
        QTest::newRow("protected, different")
            << true << QByteArray("on disk") << QByteArray() << QByteArray("stored")
            << QStringList {"a (2).txt=on disk", "a.txt=stored"};
        // The folder's own "a (2).txt" keeps its name, so the clashing "a.txt" has to go on to the
        // next free one, "a (3).txt".
        QTest::newRow("protected, both names on disk")
            << true << QByteArray("on disk") << QByteArray("second") << QByteArray("stored")
            << QStringList {"a (2).txt=second", "a (3).txt=on disk", "a.txt=stored"};
        QTest::newRow("plain, same") << false << QByteArray("same") << QByteArray() << QByteArray("same")
                                     << QStringList {"a.txt=same"};
        // In a plain book it is the other way round: the file on disk keeps the name, and the
        // stored content is written out as "a (2).txt".
        QTest::newRow("plain, different")
            << false << QByteArray("on disk") << QByteArray() << QByteArray("stored")
            << QStringList {"a (2).txt=stored", "a.txt=on disk"};
        // An earlier run had already written the stored content as "a (2).txt" but was cut before
        // it deleted the row. The equal content has to be recognised, or each repeat would add
        // another copy, here "a (3).txt".
        QTest::newRow("plain, free name written before the cut")
            << false << QByteArray("on disk") << QByteArray("stored") << QByteArray("stored")
            << QStringList {"a (2).txt=stored", "a.txt=on disk"};
    }
    void aFileInBothPlacesIsCompared()
    {
        QFETCH(bool, protectedBook);
        QFETCH(QByteArray, inFolder);
        QFETCH(QByteArray, inFolder2);
        QFETCH(QByteArray, inDb);
        QFETCH(QStringList, after);
        BookFolder book;
        QVERIFY(book.make());
        const QString password = protectedBook ? "pw" : QString();
        QStringList errors;
        if (protectedBook)
            QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), password, &errors));
        {
            QSqlDatabase db = TestDb::open(book.dbPath(), "both", password);
            // Stored after the password was set and before the folder file is written, so the two
            // copies first meet in the open below.
            QVERIFY(AttachedFiles::Store(db, 4, "a.txt", 5, inDb));
        }
        QSqlDatabase::removeDatabase("both");
        writeFile(book.files() + "/4/a.txt", inFolder);
        if (!inFolder2.isEmpty())
            writeFile(book.files() + "/4/a (2).txt", inFolder2);

        // The second round opens the settled book again and must find the same files, without a
        // further numbered copy.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(book.openAsProgram(password), QStringList());
            QStringList found;
            if (protectedBook) {
                QCOMPARE(book.filesOnDisk(), QStringList());
                const QMultiHash<QString, QByteArray> stored = book.stored(password);
                // Record 4 has a one-digit id, so mid(2) cuts off "4/" and leaves the bare name.
                // An id with more digits would need another length.
                for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
                    found << it.key().mid(2) + "=" + QString::fromLatin1(it.value());
            } else {
                QCOMPARE(book.stored(password).size(), 0);
                for (const QString& path : book.filesOnDisk())
                    found << path.mid(2) + "=" + QString::fromLatin1(read(book.files() + "/" + path));
            }
            found.sort();
            QCOMPARE(found, after);
        }
    }

private:
    // A member, so that the services live as long as the test object and serve the slots that run
    // after initTestCase().
    ProcessServices utilities;
};

// Child of killedMoveLosesNothing: changes the password of the book folder
// until it is killed.
static int runMoveChild(const QString& folder, const QString& current, const QString& next)
{
    // The child does not run initTestCase(), so it has to register the driver itself before it
    // opens the book.
    TestDb::registerDriver();
    // Small batches: the kill comes between commits of a few files each.
    AttachedFiles::StoreLimits limits;
    limits.batchBytes = 40000;
    AttachedFiles::StoreLimits::Set(limits);
    printf("ready\n");
    // Output to a pipe is buffered in full. Without the flush the parent would not see "ready"
    // until the child ends, and would miss the time for its kill.
    fflush(stdout);
    QStringList errors;
    return AttachedFiles::ChangePassword(folder, "Book", current, next, &errors) ? 0 : 1;
}

// Child of runCut: kills itself when the move reaches the step named in its
// arguments: folder, "change" or "finish", current and new password, step,
// file.
static AttachedFiles::MoveStep cutStep;
// Kept in statics because the hook is told just where the move is, not where it should stop.
// runCutChild() sets both before it installs the hook.
static int cutFile = 0;

// SIGKILL ends the process at once, within the move itself, with no cleanup. That makes the point
// of the cut exact, unlike the timed kill in killedMoveLosesNothing().
static void cutAt(AttachedFiles::MoveStep step, int file)
{
    if (step == cutStep && file == cutFile)
        raise(SIGKILL);
}

// The arguments come without program name and flag: 0 is the folder, 1 the mode, 2 and 3 the
// current and new password, 4 the step, 5 the file and 6 the batch size in bytes. The order has to
// match the list built in runCut().
static int runCutChild(const QStringList& args)
{
    TestDb::registerDriver();
    ProcessServices utilities(ProcessServices::Utilities);
    const QString folder = args.at(0);
    cutStep = AttachedFiles::MoveStep(args.at(4).toInt());
    cutFile = args.at(5).toInt();
    AttachedFiles::StoreLimits limits;
    limits.batchBytes = args.at(6).toLongLong();
    AttachedFiles::StoreLimits::Set(limits);
    // Installed last, when the step, the file and the batch size are in place and before either
    // kind of move begins.
    AttachedFiles::SetMoveStepHook(cutAt);
    // Finishing uses the password at 2 alone. Returning 0 means the chosen step did not come,
    // which runCut() reports as false.
    if (args.at(1) == QLatin1String("finish")) {
        const QString password = args.at(2);
        {
            QSqlDatabase db = TestDb::open(folder + "/KestBook1_0.kdb", "Book", password);
            AttachedFiles::FinishMove(db, folder, !password.isEmpty());
        }
        QSqlDatabase::removeDatabase("Book");
        return 0;
    }
    QStringList errors;
    // Reached just when the cut did not happen. Whether the change worked or not, the child then
    // exits normally, and runCut() gives false.
    return AttachedFiles::ChangePassword(folder, "Book", args.at(2), args.at(3), &errors) ? 0 : 1;
}

int main(int argc, char** argv)
{
    // Created before the branches, as the children need an application object too; runCutChild()
    // also gets its arguments from it.
    QCoreApplication app(argc, argv);
    // The children are split off before qExec(), which would take their flags and values for its
    // own options and test names. mid(2) drops the program name and the flag.
    if (argc == 9 && qstrcmp(argv[1], kCutChildArg) == 0)
        return runCutChild(app.arguments().mid(2));
    if (argc == 5 && qstrcmp(argv[1], kChildArg) == 0)
        return runMoveChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[4]));
    // Reached in a normal run, and also when a flag comes with the wrong number of values.
    AttachedFilesTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_engine_attached.moc"
