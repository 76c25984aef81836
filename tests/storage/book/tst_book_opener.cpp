/*
 * Checks what BookOpener::open reports and leaves behind for books that are plain, encrypted,
 * damaged, locked, interrupted in a write, missing or of an older layout. A test makes its own
 * book in a temporary directory, spoils or locks it where the case asks for that, opens it under a
 * connection name and compares the outcome, the message and often the file's bytes. initTestCase
 * registers the driver and loads the probe statements that the opens are given. Connections live
 * in Qt's global list, so a test lets go of its queries and database copies before it removes a
 * connection.
 */
#include "core/secrets/SimpleCrypt.h"
#include "core/text/BuiltinTexts.h"
#include "storage/book/BookOpener.h"
#include "tests/storage/BookFixture.h"
#include "tests/support/DamagedFile.h"
#include "tests/support/HotJournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

// Lets an Outcome travel in a QVariant, which the addColumn and QFETCH calls below need.
Q_DECLARE_METATYPE(BookOpener::Outcome)

namespace {

// The key of the encrypted books made here; the codec fixtures have their own.
const QString Password = QStringLiteral("pw 1;x");

// Gives an empty array for a file that cannot be opened, the same as for an empty one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Overwrites `count` bytes of the file from `offset` with a pattern.
bool overwrite(const QString& path, qint64 offset, int count)
{
    // ReadWrite keeps the bytes around the pattern; opening for writing alone would empty the file
    // first.
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(offset))
        return false;
    return f.write(QByteArray(count, '\xa5')) == count;
}

// Holds a write lock on the file through a second connection: the engine's
// own for a plain book, the program's driver with the key for an encrypted
// one.
class SecondWriter
{
public:
    // The lock may fail to be taken without any error being raised, so a test has to check
    // locked() before it relies on it.
    SecondWriter(const QString& path, const QString& password)
    {
        if (password.isEmpty()) {
            // Without the create flag a missing file is an error, not a new empty book. BEGIN
            // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first
            // access.
            if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
                == SQLITE_OK)
                m_locked = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
            return;
        }
        // The local copy goes at the end of the constructor, but the connection stays open in Qt's
        // list under its name and keeps the lock until the destructor closes it.
        QSqlDatabase db = BookFixture::open(Connection, path, password);
        m_locked = db.isOpen() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~SecondWriter()
    {
        // A handle is set only on the plain path, so it tells which way the lock was taken.
        // ROLLBACK ends the transaction first, as the close does not free the handle while work on
        // it is pending.
        if (m_db) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_db);
        } else if (QSqlDatabase::contains(Connection)) {
            BookFixture::close(Connection);
        }
    }
    bool locked() const { return m_locked; }

private:
    const QString Connection = QStringLiteral("second_writer");
    sqlite3* m_db = nullptr;
    bool m_locked = false;
};

} // namespace

// Runs the cases in one object, so the directory, the probes and the running number are shared by
// the tests and by the rows of their tables.
class TestBookOpener : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_probes;
    // Counts books and connections together, so no number comes twice: the first row of outcomes
    // uses book1.kdb and then opener2.
    int m_seq = 0;

    QString path(const QString& file) const { return m_dir.filePath(file); }

    // A fresh copy of a book of that kind; its path, empty on failure.
    QString book(const QString& kind)
    {
        const QString file = path(QStringLiteral("book%1.kdb").arg(++m_seq));
        bool made = false;
        if (kind == "plain" || kind == "encrypted") {
            // One record is enough for the tests to tell whether the rows survived.
            made = BookFixture::make(file, {},
                QStringLiteral("INSERT INTO tMain (id, parId, sequence, value) VALUES (1, 0, 1, 'one');"));
            if (made && kind == "encrypted")
                made = BookFixture::encrypt(file, Password);
        } else if (kind.startsWith("fixture:")) {
            // The prefix "fixture:" has 8 characters, so mid(8) leaves the file name. The copy
            // takes over the permissions of its source, which may be read-only, so writing is
            // allowed explicitly for the damage and the opens that follow.
            made = QFile::copy(TestPaths::data(QStringLiteral("codec/") + kind.mid(8)), file);
            QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        // An unknown kind or a failed step ends here with an empty path, which the callers check
        // first.
        return made ? file : QString();
    }

    // A new name matters because an open connection with the same name can be taken over by
    // BookOpener::open instead of the file being opened anew.
    QString nextConnection() { return QStringLiteral("opener%1").arg(++m_seq); }

    static void drop(BookOpener::Result& result, const QString& name)
    {
        // Qt expects no copy of a connection to be left when it is removed. The result holds one,
        // so it is replaced by an invalid database before the close. Queries on the connection
        // have to be gone by then too.
        result.database = QSqlDatabase();
        BookFixture::close(name);
    }

private slots:
    void initTestCase()
    {
        // A failure in this function keeps QtTest from running the tests, so they can rely on the
        // directory, the driver and the three probes.
        QVERIFY(m_dir.isValid());
        BookFixture::registerDriver();
        const SimpleCrypt crypt(BuiltinTexts::cipherKey());
        m_probes = BuiltinTexts(path(QStringLiteral("none.ini")), crypt).probeStatements();
        QCOMPARE(m_probes.size(), 3);
    }

    // Each kind of book and password meets its outcome; a failure carries
    // a message for the user and the engine's text, an opened book reads.
    void outcomes_data()
    {
        QTest::addColumn<QString>("kind");
        // Two words stand for damage that depends on the file: "half" cuts it and "page2" spoils
        // the header of its second page.
        QTest::addColumn<QString>("damage"); // "offset,count" overwritten, or empty
        QTest::addColumn<QString>("password");
        QTest::addColumn<BookOpener::Outcome>("outcome");

        QTest::newRow("plain") << "plain"
                               << ""
                               << "" << BookOpener::Opened;
        QTest::newRow("encrypted, no password") << "encrypted"
                                                << ""
                                                << "" << BookOpener::PasswordNeeded;
        QTest::newRow("encrypted, wrong password") << "encrypted"
                                                   << ""
                                                   << "wrong" << BookOpener::WrongPassword;
        QTest::newRow("encrypted, its password") << "encrypted"
                                                 << "" << Password << BookOpener::Opened;
        QTest::newRow("outside book, no password") << "fixture:sample-test-4096.kdb"
                                                   << ""
                                                   << "" << BookOpener::PasswordNeeded;
        // The wrong password differs from the right one only in the case of a letter, so the
        // comparison has to be exact.
        QTest::newRow("outside book, wrong password") << "fixture:sample-test-4096.kdb"
                                                      << ""
                                                      << "Test" << BookOpener::WrongPassword;
        QTest::newRow("outside book, its password") << "fixture:sample-test-4096.kdb"
                                                    << ""
                                                    << "test" << BookOpener::Opened;
        QTest::newRow("older layout, no password") << "fixture:sample-legacy-1024.kdb"
                                                   << ""
                                                   << "" << BookOpener::PasswordNeeded;
        // Here the wrong password is the right one cut off before its semicolon. A driver that
        // stopped reading at that character would let it pass.
        QTest::newRow("older layout, wrong password") << "fixture:sample-legacy-1024.kdb"
                                                      << ""
                                                      << "Secret 1" << BookOpener::WrongPassword;
        QTest::newRow("older layout, its password") << "fixture:sample-legacy-1024.kdb"
                                                    << ""
                                                    << "Secret 1;x" << BookOpener::Opened;
        // The magic stays, the header behind it does not read.
        QTest::newRow("plain, header overwritten") << "plain"
                                                   << "16,8"
                                                   << "" << BookOpener::Damaged;
        // The schema on page 1 behind the header.
        QTest::newRow("plain, schema overwritten") << "plain"
                                                   << "100,400"
                                                   << "" << BookOpener::Damaged;
        // With the right password, spoiled bytes must be reported as damage and not blamed on the
        // password.
        QTest::newRow("encrypted, schema overwritten") << "encrypted"
                                                       << "100,400" << Password << BookOpener::Damaged;
        // The pages that the header counts are not all there.
        QTest::newRow("plain, truncated to half") << "plain"
                                                  << "half"
                                                  << "" << BookOpener::Damaged;
        QTest::newRow("encrypted, truncated to half") << "encrypted"
                                                      << "half" << Password << BookOpener::Damaged;
        // The same damage without a password has to ask for one first; the row above shows that
        // the damage comes out once the key is right.
        QTest::newRow("encrypted, truncated to half, no password") << "encrypted"
                                                                   << "half"
                                                                   << "" << BookOpener::PasswordNeeded;
        // The probes do not read the first table's root page: the book opens
        // and its tree answer tells the damage.
        QTest::newRow("plain, page 2 header spoiled") << "plain"
                                                      << "page2"
                                                      << "" << BookOpener::Opened;
    }

    // Runs once for each row above, each time with a new book and a new connection name.
    void outcomes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, damage);
        QFETCH(QString, password);
        QFETCH(BookOpener::Outcome, outcome);

        const QString file = book(kind);
        QVERIFY(!file.isEmpty());
        // The two words are tested first, as they would not parse as numbers. Otherwise "16,8"
        // becomes offset 16 and count 8, so bytes 16 to 23 are overwritten, and "100,400" covers
        // bytes 100 to 499.
        if (damage == "half")
            QVERIFY(DamagedFile::truncateToHalf(file));
        else if (damage == "page2")
            QVERIFY(DamagedFile::spoilPage2(file));
        else if (!damage.isEmpty())
            QVERIFY(overwrite(file, damage.section(',', 0, 0).toLongLong(), damage.section(',', 1).toInt()));
        // Taken after the damage, so the later comparison shows what the open changed and not what
        // the test did.
        const QByteArray before = readFile(file);

        const QString name = nextConnection();
        BookOpener::Result result = BookOpener::open(name, file, password, m_probes, false);
        QCOMPARE(result.outcome, outcome);
        // Asking the user for a password makes sense for these two outcomes alone; damage must not
        // lead to a prompt.
        QCOMPARE(result.passwordHelps(),
            outcome == BookOpener::PasswordNeeded || outcome == BookOpener::WrongPassword);
        if (outcome == BookOpener::Opened) {
            QVERIFY(result.database.isOpen());
            QCOMPARE(result.database.connectionName(), name);
            QVERIFY(result.message.isEmpty());
            // SQLite reads little of a file until a statement needs it, so a query on the schema
            // shows that the book can really be read. The query ends with this branch, before drop
            // removes the connection.
            QSqlQuery q(result.database);
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")));
            QVERIFY(q.next());
            QVERIFY(q.value(0).toInt() > 0);
        } else {
            QVERIFY(!result.database.isOpen());
            if (outcome == BookOpener::Damaged)
                QCOMPARE(result.message, QStringLiteral("The book's file is damaged and cannot be opened."));
            else
                QVERIFY(result.message.startsWith(QStringLiteral("Error opening database: ")));
            QVERIFY(!result.errorText.isEmpty());
            // A failed open leaves the file as it was.
            QCOMPARE(readFile(file), before);
        }
        drop(result, name);
    }

    // Another program's write lock is told apart from a password or damage,
    // with or without a key, and the book opens once the lock is gone.
    void lockedByAnotherProgram_data()
    {
        // The rows serve the hot journal test as well, so a kind added here runs through both.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << "plain"
                               << "";
        QTest::newRow("encrypted, its password") << "encrypted" << Password;
    }

    void lockedByAnotherProgram()
    {
        QFETCH(QString, kind);
        QFETCH(QString, password);
        const QString file = book(kind);
        QVERIFY(!file.isEmpty());
        // Both opens use this one name; the drop in between makes the second a real open and not a
        // reuse.
        const QString name = nextConnection();
        {
            // The block sets how long the lock lasts: the writer's destructor releases it at the
            // closing brace, before the second open.
            SecondWriter writer(file, password);
            QVERIFY(writer.locked());
            BookOpener::Result result = BookOpener::open(name, file, password, m_probes, false);
            QCOMPARE(result.outcome, BookOpener::Locked);
            // The right password is given here, so a prompt for another one would mislead the
            // user.
            QVERIFY(!result.passwordHelps());
            QCOMPARE(result.message,
                QStringLiteral("Database is used by another application. Connection impossible"));
            drop(result, name);
        }
        BookOpener::Result result = BookOpener::open(name, file, password, m_probes, false);
        QCOMPARE(result.outcome, BookOpener::Opened);
        drop(result, name);
    }

    // A writer killed in the middle of a transaction leaves a hot journal
    // that only the book's key plays back: without a password a protected
    // book asks for one, a wrong one changes neither the book nor its
    // journal, and its own rolls the journal back to the last committed
    // state.
    void hotJournalOfAKilledWriter_data() { lockedByAnotherProgram_data(); }

    void hotJournalOfAKilledWriter()
    {
        QFETCH(QString, kind);
        QFETCH(QString, password);
        const QString file = book(kind);
        QVERIFY(!file.isEmpty());
        const QString values = QStringLiteral("SELECT value FROM tMain ORDER BY id");
        // Read before the writer is killed, since opening the book afterwards with its key would
        // play the journal back too early. For the books made here the expected list is the
        // fixture's 'one' followed by the value that the writer commits before it dies.
        const QStringList committed = TestDb::rows(file, password, values) << HotJournal::CommittedValue;
        // The helper answers with an empty string on success and otherwise with the text shown for
        // the failure.
        const QString killed = HotJournal::leaveByKill(file, password);
        QVERIFY2(killed.isEmpty(), qPrintable(killed));
        // SQLite names a rollback journal after the database file with "-journal" added.
        const QString journal = file + QStringLiteral("-journal");

        // A plain book has no failing attempt to try: any open of it may play the journal back.
        if (!password.isEmpty()) {
            const QByteArray bookBefore = readFile(file);
            const QByteArray journalBefore = readFile(journal);
            // No password, an unrelated one, and the right one without its last character.
            for (const QString& attempt :
                {QString(), QStringLiteral("wrong"), Password.left(Password.size() - 1)}) {
                const QString name = nextConnection();
                BookOpener::Result result = BookOpener::open(name, file, attempt, m_probes, false);
                QCOMPARE(result.outcome,
                    attempt.isEmpty() ? BookOpener::PasswordNeeded : BookOpener::WrongPassword);
                drop(result, name);
                // Compared after each attempt, so a change is pinned to the password that caused
                // it and cannot spoil the next attempt unseen.
                QCOMPARE(readFile(file), bookBefore);
                QCOMPARE(readFile(journal), journalBefore);
            }
        }

        const QString name = nextConnection();
        BookOpener::Result result = BookOpener::open(name, file, password, m_probes, false);
        QCOMPARE(result.outcome, BookOpener::Opened);
        // The journal has to be gone while the connection is still open, which shows that this
        // open rolled it back.
        QVERIFY(!QFile::exists(journal));
        {
            // The block ends the query before drop removes the connection. A sound database
            // answers the check with the single row "ok".
            QSqlQuery q(result.database);
            QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        }
        drop(result, name);
        // Read over a new connection after the drop, so the list comes from what the file holds.
        QCOMPARE(TestDb::rows(file, password, values), committed);
    }

    // No file can be made where the folder is missing or a folder stands.
    void noFile_data()
    {
        QTest::addColumn<QString>("where");
        // SQLite creates a missing file but not a missing folder, so this path cannot be opened.
        QTest::newRow("missing folder") << "missing/KestBook1_0.kdb";
        QTest::newRow("folder in its place") << "folder.kdb";
    }

    void noFile()
    {
        QFETCH(QString, where);
        // Runs for both rows; mkpath also succeeds when the folder is already there.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.kdb")));
        const QString name = nextConnection();
        BookOpener::Result result = BookOpener::open(name, path(where), QString(), m_probes, false);
        QCOMPARE(result.outcome, BookOpener::OtherError);
        QVERIFY(result.message.startsWith(QStringLiteral("Error opening database: ")));
        QVERIFY(!result.errorText.isEmpty());
        // The opener must not make the folder on its own to get the book open.
        QVERIFY(!QFile::exists(path(QStringLiteral("missing"))));
        drop(result, name);
    }

    // An open connection is taken as it is for its own password or when
    // forced; another password opens it anew.
    void openConnectionIsReused()
    {
        const QString file = book(QStringLiteral("encrypted"));
        QVERIFY(!file.isEmpty());
        const QString name = nextConnection();
        BookOpener::Result first = BookOpener::open(name, file, Password, m_probes, false);
        QCOMPARE(first.outcome, BookOpener::Opened);
        // Lets go of the copy without closing, so the connection stays open in Qt's list for the
        // next call to find.
        first.database = QSqlDatabase();

        BookOpener::Result again = BookOpener::open(name, file, Password, m_probes, false);
        QCOMPARE(again.outcome, BookOpener::Opened);
        again.database = QSqlDatabase();
        // The password is wrong, yet the forced call must succeed. The connection still carries
        // the original password, which shows that it was not opened again with the new one.
        BookOpener::Result forced = BookOpener::open(name, file, QStringLiteral("any"), m_probes, true);
        QCOMPARE(forced.outcome, BookOpener::Opened);
        QCOMPARE(forced.database.password(), Password);
        forced.database = QSqlDatabase();

        // The same call without force has to drop the open connection and try the password on the
        // file, where it fails.
        BookOpener::Result other = BookOpener::open(name, file, QStringLiteral("any"), m_probes, false);
        QCOMPARE(other.outcome, BookOpener::WrongPassword);
        drop(other, name);
    }

    // A book of an older version gets the columns it lacks on the way, its
    // rows kept; the stock tool reads the result.
    void olderBookIsUpgraded()
    {
        const QString file = path(QStringLiteral("old.kdb"));
        // Uses run and not make, which would create the program's current tables and leave nothing
        // to upgrade.
        QVERIFY(BookFixture::run(file, {}, R"(
            CREATE TABLE tMain (id INTEGER PRIMARY KEY AUTOINCREMENT, sequence INTEGER,
              del INTEGER DEFAULT 0, value TEXT DEFAULT '', name TEXT DEFAULT '', color TEXT DEFAULT '', icon TEXT DEFAULT '');
            CREATE TABLE tEvent (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '',
              color TEXT DEFAULT '', eventDate TEXT DEFAULT '', repeat INTEGER DEFAULT 0);
            INSERT INTO tMain (id, sequence, value) VALUES (1, 1, 'old record');
            INSERT INTO tEvent (recId, sequence, value, eventDate) VALUES (1, 1, 'old event', '2020-01-01');
        )"));
        const QString name = nextConnection();
        BookOpener::Result result = BookOpener::open(name, file, QString(), m_probes, false);
        QCOMPARE(result.outcome, BookOpener::Opened);
        // Closed before the stock tool reads the file, so the checks see what was stored and not
        // the state of a live connection.
        drop(result, name);

        // The seven old columns keep their places and the three new ones follow, as SQLite adds a
        // column at the end of a table.
        QCOMPARE(SqliteCli::columnNames(file, "tMain"),
            QStringList({"id", "sequence", "del", "value", "name", "color", "icon", "parId", "prevId",
                "createTime"}));
        QCOMPARE(SqliteCli::columnNames(file, "tEvent"),
            QStringList({"recId", "sequence", "name", "value", "color", "eventDate", "repeat", "eventTime",
                "remindIn", "remindInUnit", "actual", "actualUnit", "state"}));
        // The row was inserted before the state column existed, so the 1 comes from the upgrade. A
        // null state would make the whole joined text null and fail the comparison.
        QCOMPARE(SqliteCli::value(file, "SELECT value || ',' || state FROM tEvent;"), QString("old event,1"));
        QCOMPARE(SqliteCli::value(file, "SELECT value FROM tMain;"), QString("old record"));
    }
};

// Runs the tests with a core application, without a GUI. The moc output is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBookOpener)
#include "tst_book_opener.moc"
