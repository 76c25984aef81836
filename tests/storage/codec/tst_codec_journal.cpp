#include "storage/codec/CodecVfs.h"
#include "storage/sql/SQLiteCipherDriver.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

// Books left by a crash in the middle of a transaction, with the hot rollback
// journal beside them; built by hand from the page and journal formats
// (tests/data/codec/make_journals.py), not by our writer.
namespace {

const QString password = QStringLiteral("hot pw");
const int rowsBefore = 40;

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString hot(const QString& name)
{
    return TestPaths::data(QStringLiteral("codec/hot/") + name);
}

} // namespace

class TestCodecJournal : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_seq = 0;

    // A copy of the crashed book with its journal; returns the book's path.
    QString crashedBook(const QString& book, const QString& journal)
    {
        const QString file = m_dir.filePath(QStringLiteral("book%1.kdb").arg(++m_seq));
        const bool copied = QFile::copy(hot(book), file) && QFile::copy(hot(journal), file + "-journal");
        QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile(file + "-journal").setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return copied ? file : QString();
    }

    // Opens with the password and checks, on that one connection, that the
    // book holds the rows it held before the interrupted transaction, that
    // no journal is left, that the file is `expected` byte for byte, and
    // that the book takes a write. Returns what went wrong, empty when all
    // went well.
    QString openAndCheck(const QString& file, const QString& pw, const QByteArray& expected)
    {
        const QString cn = QStringLiteral("c%1").arg(++m_seq);
        QString error;
        {
            QSqlDatabase db = TestDb::open(file, cn, pw);
            QSqlQuery q(db);
            if (!db.isOpen())
                error = db.lastError().text();
            else if (!q.exec("SELECT count(*), sum(txt LIKE 'changed%') FROM t") || !q.next())
                error = q.lastError().text();
            else if (q.value(0).toInt() != rowsBefore || q.value(1).toInt() != 0)
                error
                    = QStringLiteral("rows: %1, changed: %2").arg(q.value(0).toInt()).arg(q.value(1).toInt());
            else if (!q.exec("PRAGMA integrity_check") || !q.next() || q.value(0).toString() != "ok")
                error = QStringLiteral("integrity: ") + q.value(0).toString() + q.lastError().text();
            else if (QFile::exists(file + "-journal"))
                error = QStringLiteral("the journal is left");
            else if (readFile(file) != expected)
                error = QStringLiteral("the file differs from the book before the transaction");
            else if (!q.exec("INSERT INTO t (txt) VALUES ('after the crash')"))
                error = QStringLiteral("write: ") + q.lastError().text();
            else if (!q.exec("SELECT count(*) FROM t") || !q.next() || q.value(0).toInt() != rowsBefore + 1)
                error = QStringLiteral("the write is missing");
            db.close();
        }
        QSqlDatabase::removeDatabase(cn);
        return error;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        TestDb::registerDriver();
        QVERIFY(QFile::exists(hot("before.kdb")));
    }

    void journalIsPlayedBackInEitherChecksumConvention_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::newRow("checksums over the stored images") << "stored.journal";
        QTest::newRow("checksums over the plain images") << "plain.journal";
    }

    // The right password rolls the interrupted transaction back: the file is
    // the book as it was before, byte for byte, and the journal is gone.
    void journalIsPlayedBackInEitherChecksumConvention()
    {
        QFETCH(QString, journal);
        const QString file = crashedBook("after.kdb", journal);
        QVERIFY(!file.isEmpty());
        QVERIFY(readFile(file).size() > readFile(hot("before.kdb")).size());
        const QString error = openAndCheck(file, password, readFile(hot("before.kdb")));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void journalThatPlaysNothingBackLeavesTheBookAsItIs_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::newRow("claims zero records") << "zero.journal";
        QTest::newRow("its one record has a bad checksum") << "badsum.journal";
    }

    // Whatever the images after such a header hold, the right password opens
    // the book, which takes writes at once.
    void journalThatPlaysNothingBackLeavesTheBookAsItIs()
    {
        QFETCH(QString, journal);
        const QString file = crashedBook("before.kdb", journal);
        QVERIFY(!file.isEmpty());
        const QString error = openAndCheck(file, password, readFile(hot("before.kdb")));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void wrongPasswordChangesNeitherFile_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<bool>("throughDriver");
        const struct
        {
            const char* tag;
            const char* book;
            const char* journal;
        } cases[] = {
            {"stored checksums", "after.kdb", "stored.journal"},
            {"plain checksums", "after.kdb", "plain.journal"},
            {"zero records", "before.kdb", "zero.journal"},
            {"bad checksum", "before.kdb", "badsum.journal"},
        };
        for (const auto& c : cases) {
            QTest::addRow("%s, driver", c.tag) << c.book << c.journal << true;
            QTest::addRow("%s, engine", c.tag) << c.book << c.journal << false;
        }
    }

    // A rejected key leaves the book and its journal byte for byte as they
    // were (nothing truncated, played back or deleted); the right password
    // still recovers the book afterwards.
    void wrongPasswordChangesNeitherFile()
    {
        QFETCH(QString, book);
        QFETCH(QString, journal);
        QFETCH(bool, throughDriver);
        const QString file = crashedBook(book, journal);
        QVERIFY(!file.isEmpty());
        const QByteArray bookBefore = readFile(file);
        const QByteArray journalBefore = readFile(file + "-journal");

        // No password at all counts as a wrong one here: without the key the
        // journal cannot be judged, so it waits for the key.
        for (const char* wrong : {"Hot pw", "hot p", "x", ""}) {
            const bool none = !*wrong;
            if (throughDriver) {
                const QString cn = QStringLiteral("wrong%1").arg(++m_seq);
                {
                    QSqlDatabase db = TestDb::open(file, cn, QString::fromLatin1(wrong));
                    if (none) {
                        QVERIFY(db.isOpen());
                        QVERIFY(!QSqlQuery(db).exec("SELECT count(*) FROM t"));
                    } else {
                        QVERIFY(!db.isOpen());
                        QCOMPARE(db.lastError().driverText(), QString("Invalid password"));
                        QCOMPARE(
                            db.lastError().databaseText(), QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB)));
                    }
                }
                QSqlDatabase::removeDatabase(cn);
            } else {
                // The engine on its own, past the driver's check: every
                // statement fails and still nothing reaches the files.
                sqlite3* db = nullptr;
                QCOMPARE(
                    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, CodecVfs::name()),
                    SQLITE_OK);
                QCOMPARE(CodecVfs::setKey(db, QByteArray(wrong)), SQLITE_OK);
                QCOMPARE(CodecVfs::keyRejected(db), !none);
                for (const char* sql : {"SELECT count(*) FROM sqlite_master", "SELECT count(*) FROM t",
                         "INSERT INTO t (txt) VALUES ('x')", "PRAGMA integrity_check"})
                    QVERIFY2(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK, sql);
                sqlite3_close(db);
            }
            QCOMPARE(readFile(file), bookBefore);
            QVERIFY(QFile::exists(file + "-journal"));
            QCOMPARE(readFile(file + "-journal"), journalBefore);
        }
        const QString error = openAndCheck(file, password, readFile(hot("before.kdb")));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestCodecJournal)

#include "tst_codec_journal.moc"
