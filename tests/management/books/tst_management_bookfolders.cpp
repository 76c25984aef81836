// The book folders of a Books folder read from ini files written by hand,
// and the keys the page writes compared with the text of such a file.
#include "management/books/BookFolders.h"
#include "tests/support/FailingCalls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// QVERIFY and QCOMPARE return from this helper only: a failed write marks the test as failed, yet
// the calling test runs on.
void writeText(const QString& path, const QByteArray& text)
{
    // QFile::open makes no folders, so the parents come first; a test can name an ini file in a
    // book folder that does not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(text), qint64(text.size()));
}

// A file that cannot be opened reads as empty, just as an empty file does; where the difference
// counts, existence needs a check of its own.
QByteArray readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestManagementBookFolders : public QObject
{
    Q_OBJECT
private slots:
    void scanEntries();
    void scanMakesHashesOwnerOnly();
    void inactivity_data();
    void inactivity();
    void writtenKeys();
    void failedWriteKeepsTheBook_data();
    void failedWriteKeepsTheBook();
    void folderPaths_data();
    void folderPaths();
};

void TestManagementBookFolders::scanEntries()
{
    QTemporaryDir books;
    // CRLF line ends here, LF in the next file: the values checked below must come out without a
    // trailing carriage return.
    writeText(books.filePath("Net/KestBook1_0.ini"),
        "[Properties]\r\nType=2\r\nAutoStart=false\r\nCheckEvents=true\r\nAutoArchive=2\r\nOnChange=1\r\n"
        "Storage=0\r\n");
    writeText(books.filePath("conn/KestBook1_0.ini"), "[Properties]\nType=3\nLogin=anna\n");
    writeText(books.filePath("bare/KestBook1_0.kdb"), "");
    // Both folders hold a file that makes a book elsewhere in this test, so it is their names that
    // keep them off the list.
    writeText(books.filePath("_import/KestBook1_0.ini"), "[Properties]\nType=1\n");
    writeText(books.filePath("_export/KestBook1_0.kdb"), "");
    // With neither an ini file nor a database the folder is no book: it is not listed, and the
    // scan must not put an ini file there.
    QVERIFY(QDir(books.path()).mkpath("empty"));

    const QList<BookFolders::Entry> entries = BookFolders::Scan(books.path());
    QStringList names;
    for (const BookFolders::Entry& e : entries)
        names << e.name;
    // The order ignores letter case; by character codes "Net" would come before "bare".
    QCOMPARE(names, (QStringList {"bare", "conn", "Net"}));

    const BookFolders::Entry& bare = entries.at(0);
    QCOMPARE(bare.type, 1);
    QCOMPARE(bare.own.name, QString("bare"));
    QVERIFY(bare.own.autoStart);
    QCOMPARE(bare.own.fileStorage, 1);
    // Its missing type is written down as a local book.
    QCOMPARE(readText(books.filePath("bare/KestBook1_0.ini")), QByteArray("[Properties]\nType=1\n"));

    // The ini file has no Name key, so the connection takes its name from the folder; without a Dw
    // key the password stays empty.
    const BookFolders::Entry& conn = entries.at(1);
    QCOMPARE(conn.type, 3);
    QCOMPARE(conn.connection.name, QString("conn"));
    QCOMPARE(conn.connection.login, QString("anna"));
    QVERIFY(conn.connection.password.isEmpty());

    const bookOwn& net = entries.at(2).own;
    QCOMPARE(net.type, 2);
    QVERIFY(!net.autoStart);
    QVERIFY(net.checkEvents);
    QCOMPARE(net.autoArchive, 2);
    QCOMPARE(net.changeReaction, 1);
    QCOMPARE(net.fileStorage, 0);
    QCOMPARE(int(net.inactivityMinutes), 30);
    QVERIFY(!QFileInfo::exists(books.filePath("empty/KestBook1_0.ini")));
}

// Listing the books makes an ini file with login hashes that others could
// read owner-only, and logs it; an ini file without hashes keeps its mode.
void TestManagementBookFolders::scanMakesHashesOwnerOnly()
{
    QTemporaryDir books;
    // The log is named after the book and lies beside the test program, outside the temporary
    // folder. The process id keeps test runs that overlap from sharing one.
    const QString net = QStringLiteral("Net%1").arg(QCoreApplication::applicationPid());
    const QString log = QCoreApplication::applicationDirPath() + QLatin1Char('/') + net + ".log";
    // Text left by an earlier process with the same id would otherwise satisfy the log check at
    // the end.
    QFile::remove(log);
    writeText(books.filePath(net + "/KestBook1_0.ini"),
        "[Properties]\nType=2\n\n[Logins]\nanna=pbkdf2-sha256$100000$AAECAwQFBgcICQoLDA0ODw==$"
        "n7ndPI4pRDZreIx+eVpaY1DViEWyo9Ia1l8HtVGB+Dc=\n");
    writeText(books.filePath("Plain/KestBook1_0.ini"), "[Properties]\nType=1\n");
    // Mode 0644, set explicitly below because the mode of a new file depends on the umask.
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    for (const QString& name : {net, QStringLiteral("Plain")})
        QVERIFY(QFile::setPermissions(books.filePath(name + "/KestBook1_0.ini"), readable));

    QCOMPARE(BookFolders::Scan(books.path()).size(), 2);
    // QFile::permissions also reports flags for the current user, which vary with who runs the
    // test. The mask leaves the nine owner, group and other bits.
    const auto all = readable | QFile::WriteGroup | QFile::WriteOther | QFile::ExeOwner | QFile::ExeGroup
        | QFile::ExeOther;
    QCOMPARE(int(QFile::permissions(books.filePath(net + "/KestBook1_0.ini")) & all),
        int(QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(int(QFile::permissions(books.filePath("Plain/KestBook1_0.ini")) & all), int(readable));
    QVERIFY(readText(log).contains("made owner-only"));
    QFile::remove(log);
}

void TestManagementBookFolders::inactivity_data()
{
    // The list's tables bound the number; a book's start reads its low 16 bits.
    QTest::addColumn<QByteArray>("line");
    // The same line is read in two ways: "listed" is what Scan gives, "started" what
    // ReadProperties gives. Both keep the result within 1 to 720.
    QTest::addColumn<int>("listed");
    QTest::addColumn<int>("started");
    QTest::newRow("plain") << QByteArray("Inactivity=12\n") << 12 << 12;
    QTest::newRow("zero") << QByteArray("Inactivity=0\n") << 1 << 1;
    QTest::newRow("above the most") << QByteArray("Inactivity=721\n") << 720 << 720;
    // 65548 is 65536 + 12. The list sees the whole number and cuts it to 720; the start keeps the
    // low 16 bits, 12, which is within the range.
    QTest::newRow("past 16 bits") << QByteArray("Inactivity=65548\n") << 720 << 12;
    // Text that is no decimal number ends at the lower bound, like zero, and not at the default of
    // a missing line.
    QTest::newRow("no number") << QByteArray("Inactivity=abc\n") << 1 << 1;
    QTest::newRow("hexadecimal") << QByteArray("Inactivity=0x10\n") << 1 << 1;
    // The two readers have different defaults for a missing line: 30 minutes in the list, 60 at
    // the start.
    QTest::newRow("missing") << QByteArray() << 30 << 60;
}

void TestManagementBookFolders::inactivity()
{
    QFETCH(QByteArray, line);
    QFETCH(int, listed);
    QFETCH(int, started);
    QTemporaryDir books;
    // The type is given so that Scan has nothing to fill in, and ReadProperties then reads the
    // same bytes.
    writeText(books.filePath("Book/KestBook1_0.ini"), "[Properties]\nType=2\n" + line);
    const QList<BookFolders::Entry> entries = BookFolders::Scan(books.path());
    // Checked before first(), which must not be called on an empty list.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(int(entries.first().own.inactivityMinutes), listed);
    const bookOwn read = BookFolders::ReadProperties(books.path(), "Book");
    QCOMPARE(int(read.inactivityMinutes), started);
    QCOMPARE(read.type, 2);
}

void TestManagementBookFolders::writtenKeys()
{
    QTemporaryDir books;
    const QString ini = books.filePath("KestBook1_0.ini");
    QVERIFY(BookFolders::TouchFile(ini));
    QCOMPARE(readText(ini), QByteArray());
    bookOwn own;
    own.type = 2;
    own.autoArchive = 3;
    own.autoStart = true;
    own.changeReaction = 1;
    own.inactivityMinutes = 45;
    BookFolders::WriteBookKeys(ini, own);
    // The keys come out in alphabetical order, whatever order the fields were set in. CheckEvents
    // was not set and is written as false; fileStorage gets no line.
    QCOMPARE(readText(ini),
        QByteArray("[Properties]\nAutoArchive=3\nAutoStart=true\nCheckEvents=false\nInactivity=45\n"
                   "OnChange=1\nType=2\n"));
    // A file that exists keeps its bytes when touched.
    QVERIFY(BookFolders::TouchFile(ini));
    QVERIFY(readText(ini).startsWith("[Properties]\nAutoArchive=3\n"));

    const QString connIni = books.filePath("conn.ini");
    bookRemote conn;
    conn.name = "Office";
    conn.login = "anna";
    // The last argument asks for the type: Type=3 is written although conn was given none. The
    // unset password leaves an empty Dw key.
    BookFolders::WriteConnectionKeys(connIni, conn, true);
    QCOMPARE(readText(connIni), QByteArray("[Properties]\nDw=\nLogin=anna\nName=Office\nType=3\n"));
    // Without its type, an edit leaves the type as it was.
    writeText(connIni, "[Properties]\nType=3\n");
    conn.login = "bob";
    BookFolders::WriteConnectionKeys(connIni, conn, false);
    QCOMPARE(readText(connIni), QByteArray("[Properties]\nDw=\nLogin=bob\nName=Office\nType=3\n"));
    // TouchFile does not make missing parent folders; it reports failure.
    QVERIFY(!BookFolders::TouchFile(books.filePath("no folder/file")));
}

void TestManagementBookFolders::folderPaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "Book" << true;
    QTest::newRow("spaces") << "My book" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    // Refused on every platform, also where a backslash is an ordinary character in file names.
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("climbing") << "../x" << false;
}

void TestManagementBookFolders::folderPaths()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QTemporaryDir books;
    const QString path = BookFolders::FolderPath(books.path(), name);
    QCOMPARE(path, valid ? QDir(books.path()).absoluteFilePath(name) : QString());
    QVERIFY(BookFolders::FolderPath(QString(), name).isEmpty());
    // The names "." and ".." lead to folders that do exist, so IsFolder has to refuse the name and
    // not just look at the disk.
    QVERIFY(!BookFolders::IsFolder(books.path(), name));
    if (valid) {
        // A file of that name is no book folder.
        writeText(path, "x");
        QVERIFY(!BookFolders::IsFolder(books.path(), name));
        // ExistingNames counts the plain file too: its name is taken, although it is no book.
        QVERIFY(BookFolders::ExistingNames(books.path()).contains(name));
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir(books.path()).mkdir(name));
        QVERIFY(BookFolders::IsFolder(books.path(), name));
    }
}

QTEST_GUILESS_MAIN(TestManagementBookFolders)
#include "tst_management_bookfolders.moc"

void TestManagementBookFolders::failedWriteKeepsTheBook_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("keep");
    // An ini file that exists but cannot be read must not be taken for an empty one: saving then
    // would drop bob's login.
    QTest::newRow("book keys, unreadable") << "book" << QByteArray("read") << EIO << true;
    QTest::newRow("book keys, write") << "book" << QByteArray("write") << ENOSPC << false;
    // The run has to meet its failure, so this row also demands that saving the keys makes a
    // rename call.
    QTest::newRow("book keys, rename") << "book" << QByteArray("rename") << EIO << false;
    QTest::newRow("connection keys, unreadable") << "connection" << QByteArray("read") << EIO << true;
    QTest::newRow("connection keys, sync") << "connection" << QByteArray("fsync") << EIO << false;
    // The scan writes a missing type; an ini it cannot read it leaves.
    QTest::newRow("scan, unreadable") << "scan" << QByteArray("read") << EIO << true;
}

// The test runs twice. The parent lays out the book and starts this test again with one failing
// call; the child makes the write and checks the reported error; the parent then compares the
// files.
void TestManagementBookFolders::failedWriteKeepsTheBook()
{
    QFETCH(QString, writer);
    QFETCH(QByteArray, call);
    QFETCH(int, error);
    QFETCH(bool, keep);
    if (FailingCalls::InChild()) {
        const QString books = FailingCalls::ChildFolder();
        const QString ini = books + "/Book/KestBook1_0.ini";
        QString text;
        if (writer == "scan") {
            BookFolders::Scan(books);
            return;
        }
        bool ok = true;
        if (writer == "book") {
            bookOwn base;
            base.name = "Book";
            base.type = 2;
            // Differs from the 45 in the file, so keys that were written after all would show in
            // the parent's comparison.
            base.inactivityMinutes = 90;
            ok = BookFolders::WriteBookKeys(ini, base, &text);
        } else {
            bookRemote conn;
            conn.name = "Book";
            conn.login = "anna";
            ok = BookFolders::WriteConnectionKeys(ini, conn, true, &text);
        }
        QVERIFY(!ok);
        QVERIFY2(text.contains(ini), qPrintable(text));
        // The child stops here; what follows is the parent's part and would start another child.
        return;
    }
    QTemporaryDir books;
    const QString ini = books.filePath("Book/KestBook1_0.ini");
    // No type: the scan would write one.
    const QByteArray before = "[Properties]\nInactivity=45\n\n[Logins]\nbob=pbkdf2-sha256$100000$AA==$AA==\n";
    writeText(ini, before);
    const FailingCalls::Failure failure {call, 1, error, keep};
    const FailingCalls::Run run = FailingCalls::RunThisTest(books.path(), failure);
    // If the call never failed, unchanged files would prove nothing.
    QVERIFY2(!run.failed.isEmpty(), "the failure was not met");
    QVERIFY2(run.ok, qPrintable(run.output));
    QCOMPARE(readText(ini), before);
    // Hidden files are listed too, so that a temporary file left by the broken save is found under
    // a dot name as well.
    QCOMPARE(
        QDir(books.filePath("Book")).entryList(QDir::Files | QDir::Hidden), QStringList {"KestBook1_0.ini"});
}
