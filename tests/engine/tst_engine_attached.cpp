/*
 * Checks how attached files move between a book's record folders and its encrypted database when
 * the password is set, changed or removed. Each test fills a throwaway BookFolder, calls
 * AttachedFiles, then looks at the result from outside, through separate database connections, the
 * SQLite command line and the files on disk. One test starts this same executable as a child
 * process and kills it in the middle of a move, which is why main is written out by hand and
 * serves two roles. The rule behind most checks is that a file exists whole in the folder, in the
 * database or in both at every moment.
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
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

#include "core/usefulFunctions.h"
#include "engine/AttachedFiles.h"
#include "engine/ProtectedFiles.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestFiles.h"

namespace {

// Marks a start of this executable as the child. The parent passes it as the first argument and
// main compares against it.
const char* const kChildArg = "--move-child";

using TestFiles::mode;
using TestFiles::read;

// A failing QVERIFY in a helper returns from the helper alone: the failure is recorded, but the
// calling test runs on. Callers name folders that BookFolder::make does not create and count on
// the write to create them.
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
    // The bytes start out undefined and the loop sets each one. Seeding with the name's hash makes
    // a second call with the same name and size return identical bytes, so tests can work out the
    // expected content again instead of keeping it.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator rng(qHash(name));
    for (int i = 0; i < size; ++i)
        bytes[i] = char(rng.bounded(256));
    return bytes;
}

// A plain SQLite file starts with 15 characters and a zero byte. The explicit length 16 takes in
// the literal's terminating zero, which the one-argument constructor would drop. An encrypted book
// does not show this header.
bool plainHeader(const QString& path)
{
    return read(path).left(16) == QByteArray("SQLite format 3", 16);
}

// A plain book folder with a database holding a record table.
struct BookFolder
{
    // Deletes everything when the struct goes out of scope. The book sits one level below this
    // directory, so a file that climbs out of the book folder still lands where a test can look
    // for it.
    QTemporaryDir dir;
    QString folder() const { return dir.path() + QStringLiteral("/Book"); }
    QString dbPath() const { return folder() + QStringLiteral("/KestBook1_0.kdb"); }
    QString files() const { return folder() + QStringLiteral("/_files"); }

    // Creates the book unencrypted and with tMain alone. The tables for files and thumbnails come
    // later, from ChangePassword or CreateFileTables. The single row 'one' is what opensWith looks
    // for.
    bool make()
    {
        QDir().mkpath(folder());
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

    // Proves two things at once: the password opens the book, and the record written by make is
    // still there. A wrong password yields "no open", which differs from the expected row.
    bool opensWith(const QString& password) const
    {
        return rows(password, QStringLiteral("SELECT key FROM tMain")) == QStringList {QStringLiteral("one")};
    }
};

} // namespace

class AttachedFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before the first test, as the driver has to be registered before TestDb opens
        // any database. The child process does not pass through here and registers it for itself.
        TestDb::registerDriver();
        utilities = std::make_unique<usefulFunctions>();
    }

    // ---- writing plain files

    void copiesReplaceOnlyWhenComplete()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("source.txt");
        const QString target = dir.filePath("target.txt");
        writeFile(source, "new content");
        writeFile(target, "old content");
        // Lets others read the target on purpose, so that the later check for mode 0600 shows a
        // real tightening and not the mode the file happened to have.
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
        // Hidden entries are listed too, because a temporary file left behind could have a hidden
        // name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList {"source.txt", "target.txt"}));
        // The copy takes over the source's modification time. Whole seconds are compared, so a
        // loss of the fraction does not matter.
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
        // Slashes and backslashes turn into underscores while dots stay, so "../../etc/x" becomes
        // the single name ".._.._etc_x". A name that is empty or just ".." would not name a file,
        // and "file" stands in for it.
        QTest::newRow("climbs up") << "../../etc/x"
                                   << ".._.._etc_x";
        QTest::newRow("backslash") << "..\\x"
                                   << ".._x";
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
        // A folder belongs to a record when its name is exactly how the number is written. "012"
        // and "+12" would parse as 12 but give -1, otherwise two folders could claim the same
        // record. Zero counts as a valid id.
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
        // Wider than high and larger than 96 on both sides, so the thumbnail has to be both
        // cropped to a square and scaled down.
        const QByteArray png = pngOf(300, 200);
        writeFile(book.files() + "/12/a.txt", "text of a");
        writeFile(book.files() + "/12/pic.png", png);
        writeFile(book.files() + "/notes/keep.txt", "not a record");
        writeFile(book.files() + "/7/b.txt", "text of b");
        writeFile(book.files() + "/7/.hidden", "hidden");
        // A time 0.999 s past a whole second is stored as that second.
        {
            // setFileTime needs an open file, and the enclosing block closes it again before the
            // move reads it.
            QFile f(book.files() + "/12/a.txt");
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(
                QDateTime::fromMSecsSinceEpoch(1600000000999LL), QFileDevice::FileModificationTime));
        }
        if (withCache) {
            // The three rows stand for three cases: record 12 loses its folder in the move, 99 has
            // none to begin with, and 7 keeps its folder because of the hidden file. The blob of
            // row 99 is readable text so that its bytes can be searched for in the raw file
            // afterwards.
            QVERIFY(SqliteCli::run(book.files() + "/thumbnails.db",
                "CREATE TABLE thumbnails (recId INTEGER, fileTime INTEGER default 0, fileName TEXT default "
                "'', "
                "thumb BLOB);"
                "INSERT INTO thumbnails VALUES (12, 1, 'pic.png', x'0102');"
                "INSERT INTO thumbnails VALUES (99, 1, 'other.png', CAST('kest-secret-pixel' AS BLOB));"
                "INSERT INTO thumbnails VALUES (7, 1, 'kept.png', x'0506');"));
        }

        QStringList errors;
        // An empty current password means the book is plain now, and an empty new one would mean
        // it becomes plain. The same call therefore sets, changes and removes.
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), "secret", &errors));
        QCOMPARE(errors, QStringList());
        QVERIFY(!plainHeader(book.dbPath()));
        QVERIFY(!book.opensWith(QString()));
        QVERIFY(book.opensWith("secret"));

        // Neither ".hidden" nor the file under "notes" may show up here. Record 7 comes before 12
        // because recId sorts as a number, and the size 9 is the length of "text of a".
        const QStringList stored = book.rows(
            "secret", "SELECT recId, fileName, fileExt, fileSize FROM files ORDER BY recId, fileName");
        QCOMPARE(stored,
            (QStringList {
                "7|b.txt|txt|9", "12|a.txt|txt|9", QStringLiteral("12|pic.png|png|%1").arg(png.size())}));
        // The file's time was 1600000000999 ms. Rounding would store 1600000001, so this expects
        // the fraction to be cut off.
        QCOMPARE(book.rows("secret", "SELECT fileTime FROM files WHERE fileName = 'a.txt'"),
            QStringList {"1600000000"});
        // SQLite's hex() writes capital letters and toHex small ones, hence the conversion.
        QCOMPARE(book.rows("secret", "SELECT hex(content) FROM files WHERE fileName = 'pic.png'"),
            QStringList {QString::fromLatin1(png.toHex().toUpper())});

        // Only the picture has a thumbnail: a PNG of the centred square at 96 x 96.
        QCOMPARE(book.rows("secret", "SELECT recId, fileName FROM thumbnails"), QStringList {"12|pic.png"});
        {
            const QString name = "thumbs_check";
            QByteArray thumb;
            {
                // The database handle and the query live in an inner block because removeDatabase
                // expects that nothing uses the connection any more. The other tests that open a
                // named connection keep to the same pattern.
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
        QCOMPARE(QDir(book.files() + "/7").entryList(QDir::Files | QDir::Hidden), QStringList {".hidden"});

        // The plain thumbnail cache keeps only the rows of the record that
        // still has a folder; the pictures of the others are overwritten.
        if (withCache) {
            QCOMPARE(SqliteCli::query(book.files() + "/thumbnails.db", "SELECT recId FROM thumbnails;"),
                QStringList {"7"});
            // Deleting a row in SQLite can leave its bytes in the freed part of the file.
            // Searching the raw file shows that the picture is really gone and not just unlisted.
            QVERIFY(!read(book.files() + "/thumbnails.db").contains("kest-secret-pixel"));
        } else
            QVERIFY(!QFileInfo::exists(book.files() + "/thumbnails.db"));
    }

    void changingAndRemovingKeepEveryFile()
    {
        BookFolder book;
        QVERIFY(book.make());
        writeFile(book.files() + "/3/report_v2.doc", contentFor("report", 70000));
        writeFile(book.files() + "/3/empty.txt", QByteArray());
        writeFile(book.files() + "/5/a b;c.txt", "blanks");
        const qint64 reportTime
            = QFileInfo(book.files() + "/3/report_v2.doc").lastModified().toSecsSinceEpoch();

        // Semicolons separate the connect options of Qt's SQLite drivers, and the second password
        // even reads like an option. If it were pasted into such a string as it stands, it would
        // be cut at "x". The blanks at both ends of the first one show up trimming.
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
        // The three files of the first move plus late.txt, so a change from one password to
        // another also sweeps up the record folders.
        QCOMPARE(book.rows(second, "SELECT count(*) FROM files"), QStringList {"4"});
        QVERIFY(!QFileInfo::exists(book.files() + "/9"));

        // The wrong current password changes nothing.
        const QByteArray before = read(book.dbPath());
        // The book now has the second password, so the first one must be refused. The refusal
        // shows in the return value alone: the error list stays empty and the database file is
        // unchanged to the byte.
        QVERIFY(!AttachedFiles::ChangePassword(book.folder(), "Book", first, QString(), &errors));
        QCOMPARE(read(book.dbPath()), before);
        QCOMPARE(errors, QStringList());

        // Removing it writes every file back, owner-only, with its time, and
        // deletes the rows.
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", second, QString(), &errors));
        QCOMPARE(errors, QStringList());
        QVERIFY(plainHeader(book.dbPath()));
        QVERIFY(book.opensWith(QString()));
        // The command line tool reads the database without a password, which works because the
        // removal has already made it plain.
        QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT count(*) FROM files;"), QString("0"));
        QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT count(*) FROM thumbnails;"), QString("0"));
        QCOMPARE(read(book.files() + "/3/report_v2.doc"), contentFor("report", 70000));
        QCOMPARE(QFileInfo(book.files() + "/3/report_v2.doc").lastModified().toSecsSinceEpoch(), reportTime);
        // Existence is checked instead of content, since an empty file has no bytes to compare.
        QVERIFY(QFileInfo(book.files() + "/3/empty.txt").isFile());
        QCOMPARE(read(book.files() + "/5/a b;c.txt"), QByteArray("blanks"));
        QCOMPARE(read(book.files() + "/9/late.txt"), QByteArray("late"));
        // Walks hidden files as well, so leftovers would be noticed. The mode is checked under
        // _files alone, which leaves out the database itself.
        QDirIterator it(book.folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.startsWith(book.files()))
                QVERIFY2(mode(path) == 0600, qPrintable(path));
        }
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
        // The disk version differs from the stored one, and both must survive: the file on disk
        // keeps its name and the stored copy is written beside it as "clash (2).txt". For same.txt
        // the contents match, so no second copy appears.
        writeFile(book.files() + "/4/clash.txt", "changed on disk");
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", "pw", QString(), &errors));
        QCOMPARE(errors, QStringList());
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
            // Store accepts the name as given, so the row really holds the climbing path. Taken
            // literally from _files/2, it would end up at escape.txt in the book folder. The name
            // is made harmless when the file is written out, giving ".._.._escape.txt" in folder
            // 2.
            QVERIFY(AttachedFiles::Store(db, 2, "../../escape.txt", 5, "out"));
        }
        QSqlDatabase::removeDatabase("crafted");
        QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", "pw", QString(), &errors));
        QVERIFY(!QFileInfo::exists(book.folder() + "/escape.txt"));
        QVERIFY(!QFileInfo::exists(book.dir.path() + "/escape.txt"));
        QCOMPARE(read(book.files() + "/2/.._.._escape.txt"), QByteArray("out"));
    }

    void aMissingFolderSetsNothing()
    {
        QStringList errors;
        // A missing book is reported by the return value, with nothing added to the error list.
        QVERIFY(!AttachedFiles::ChangePassword(
            QDir::temp().filePath("no-such-book-folder"), "Gone", QString(), "pw", &errors));
        QVERIFY(errors.isEmpty());
    }

    void storeReplacesTheFileOfThatName()
    {
        BookFolder book;
        QVERIFY(book.make());
        {
            QSqlDatabase db = TestDb::open(book.dbPath(), "store");
            QVERIFY(ProtectedFiles::CreateFileTables(&db));
            // Record and name together identify a stored file. The second call replaces content
            // and time, 10 becoming 20, while record 2 keeps its own file of the same name.
            QVERIFY(AttachedFiles::Store(db, 1, "p.png", 10, pngOf(20, 10)));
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
            QVERIFY(!AttachedFiles::ReadStored(db, 1, "none", &content));
            QVERIFY(AttachedFiles::DeleteStored(db, 1, "p.png"));
            QVERIFY(AttachedFiles::ListStored(db, 1).isEmpty());
            QCOMPARE(AttachedFiles::ListStored(db, 2).size(), 1);
        }
        QSqlDatabase::removeDatabase("store");
        // Deleting the file of record 1 must take its thumbnail along. Record 2's file still
        // exists but holds no picture, so it has no thumbnail to count.
        QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT count(*) FROM thumbnails;"), QString("0"));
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
        const int count = 150;
        QHash<QString, QByteArray> expected;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("f%1.bin").arg(i);
            // Spreads 150 files over records 1 to 30, five in each: f0 goes to record 1, f29 to
            // record 30 and f30 back to record 1. Content and size differ per file, so a mix-up
            // would show.
            const QString rec = QString::number(1 + i % 30);
            expected.insert(rec + "/" + name, contentFor(name, 10000 + i));
            writeFile(book.files() + "/" + rec + "/" + name, expected.value(rec + "/" + name));
        }
        QStringList errors;
        // For the removal case the files must first be inside the database, so one complete move
        // is run here before the child starts.
        if (!setting)
            QVERIFY(AttachedFiles::ChangePassword(book.folder(), "Book", QString(), "pw", &errors));

        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        // With the program name this makes five arguments, the count main checks for. An empty
        // password still has to be passed as an argument of its own, otherwise the count would not
        // match.
        child.start(QCoreApplication::applicationFilePath(),
            {kChildArg, book.folder(), setting ? QString() : "pw", setting ? "pw" : QString()});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Output is gathered piece by piece because a read may return part of the word. The wait
        // ends after ten seconds, so a child that does not start properly fails the test instead
        // of hanging it.
        while (!out.contains("ready") && timer.elapsed() < 10000) {
            child.waitForReadyRead(50);
            out += child.readAllStandardOutput();
        }
        QVERIFY(out.contains("ready"));
        // Killed once part of the files has moved.
        timer.restart();
        // Watches the folders from outside to find a moment in the middle. When setting, the kill
        // comes once fewer than 100 of the 150 files are left; when removing, once more than 50
        // are back. Hidden files are not counted, so a file still being written under a hidden
        // name does not count as moved.
        while (timer.elapsed() < 20000 && child.state() == QProcess::Running) {
            int left = 0;
            if (setting) {
                QDirIterator it(book.files(), QDir::Files, QDirIterator::Subdirectories);
                while (it.hasNext() && left < count) {
                    it.next();
                    ++left;
                }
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
            // Besides pausing, qWait runs the event loop, which lets QProcess notice that the
            // child has ended and update the state the loop tests.
            QTest::qWait(2);
        }
        child.kill();
        // The child must be gone before the database is opened, or the checks could run against a
        // book that is still changing.
        child.waitForFinished();

        // Every file is in its folder or in the database (or both).
        const QString password = book.opensWith("pw") ? "pw" : QString();
        // The kill may fall before or after the point where the password takes effect, so either
        // state is accepted, but the book has to open in one of them. The same password is needed
        // again to repeat the operation.
        QVERIFY(book.opensWith(password));
        QHash<QString, QByteArray> stored;
        {
            QSqlDatabase db = TestDb::open(book.dbPath(), "after_kill", password);
            QSqlQuery q(db);
            // A failing query leaves the map empty, and then each file has to be found in its
            // folder.
            if (q.exec("SELECT recId, fileName, content FROM files"))
                while (q.next())
                    stored.insert(
                        q.value(0).toString() + "/" + q.value(1).toString(), q.value(2).toByteArray());
        }
        QSqlDatabase::removeDatabase("after_kill");
        int inFolders = 0;
        // Being in both places is allowed, as a move may stop between writing the new copy and
        // deleting the old one. Wherever a copy exists, it must match byte for byte.
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            const QString path = book.files() + "/" + it.key();
            const bool onDisk = QFileInfo::exists(path);
            inFolders += onDisk ? 1 : 0;
            QVERIFY2(onDisk || stored.contains(it.key()), qPrintable(it.key()));
            if (onDisk)
                QVERIFY2(read(path) == it.value(), qPrintable(it.key()));
            if (stored.contains(it.key()))
                QVERIFY2(stored.value(it.key()) == it.value(), qPrintable(it.key()));
        }
        // The kill came half-way, not before or after the move.
        QVERIFY2(inFolders > 0 && inFolders < count, qPrintable(QString::number(inFolders)));
        // Every visible file in a record folder is a whole attached file: a
        // half-written one never carries a visible name.
        QDirIterator visible(book.files(), QDir::Files, QDirIterator::Subdirectories);
        // For a path that is not in the map, value() returns empty bytes, so an unknown file with
        // content fails here just like a truncated one.
        while (visible.hasNext()) {
            const QString path = visible.next();
            const QString key = QDir(book.files()).relativeFilePath(path);
            QVERIFY2(expected.value(key) == read(path), qPrintable(key));
        }

        // Running the operation again completes it.
        QVERIFY(AttachedFiles::ChangePassword(
            book.folder(), "Book", password, setting ? "pw" : QString(), &errors));
        QCOMPARE(errors, QStringList());
        if (setting) {
            QCOMPARE(book.rows("pw", "SELECT count(*) FROM files"), QStringList {QString::number(count)});
            // No record folder may be left, which shows that the second run also cleared away
            // files that were already stored when the first was killed.
            QCOMPARE(AttachedFiles::RecordsWithFolders(book.folder()), QList<int>());
        } else {
            QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT count(*) FROM files;"), QString("0"));
            for (auto e = expected.constBegin(); e != expected.constEnd(); ++e)
                QVERIFY2(read(book.files() + "/" + e.key()) == e.value(), qPrintable(e.key()));
        }
    }

private:
    std::unique_ptr<usefulFunctions> utilities;
};

// Child of killedMoveLosesNothing: changes the password of the book folder
// until it is killed.
static int runMoveChild(const QString& folder, const QString& current, const QString& next)
{
    TestDb::registerDriver();
    printf("ready\n");
    // Standard output is buffered when it goes to a pipe. Without the flush the word would stay in
    // the buffer while the move runs, and the parent would miss its moment to kill.
    fflush(stdout);
    QStringList errors;
    return AttachedFiles::ChangePassword(folder, "Book", current, next, &errors) ? 0 : 1;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Has to come before the tests run: otherwise the child would start the whole suite, including
    // the test that launched it.
    if (argc == 5 && qstrcmp(argv[1], kChildArg) == 0)
        return runMoveChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[4]));
    AttachedFilesTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_engine_attached.moc"
