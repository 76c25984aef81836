/*
 * Makes SQLite spill to temporary files while it works on a keyed book, and checks that a marker
 * stored in every row shows up in none of them. The setup fills one book, which the data rows then
 * reuse and change in turn, so later rows meet the index and values left by earlier ones. Each run
 * records from before the connection opens until after it closes, then judges the recorded files.
 * A further test drives the cipher alone on memory buffers.
 */
#include "storage/codec/TempFileCipher.h"
#include "tests/storage/SpyVfs.h"
#include "tests/support/TestDb.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

// Nothing of a protected book reaches the disk in the clear through the
// engine's temporary files: a spy beneath the codec reads every byte written
// to every temporary file the engine opens.
namespace {

const QByteArray marker = "MARKER-PLAINTEXT";
const QString password = QStringLiteral("temp pw");
// The check queries below spell this number out as 8000, so the two have to change together.
const int rows = 8000;

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Text for a failed size check: it lists the open flags in hex and the bytes written, which shows
// what kinds of file the work did open.
QString kindsOf(const QList<SpyVfs::TempFile>& files)
{
    QStringList kinds;
    for (const SpyVfs::TempFile& f : files)
        kinds << QStringLiteral("0x%1: %2 bytes").arg(f.flags, 0, 16).arg(f.written);
    return kinds.join(", ");
}

} // namespace

class TestCodecTempFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_book;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_book = m_dir.filePath("book.kdb");
        QSqlDatabase db = TestDb::open(m_book, "make", password);
        QVERIFY(db.isOpen());
        QSqlQuery q(db);
        // UNIQUE gives the table an automatic index, the second one that the index build row
        // counts. It also means an UPDATE of n can fail halfway, which is why SQLite keeps a
        // statement journal for it.
        QVERIFY(q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER UNIQUE, txt TEXT)"));
        QVERIFY(db.transaction());
        QVERIFY(q.prepare("INSERT INTO t (n, txt) VALUES (?, ?)"));
        auto* rng = QRandomGenerator::global();
        for (int i = 0; i < rows; ++i) {
            q.addBindValue(i);
            // Marker, random number and two spaces make up to 28 characters, repeated ten times:
            // some 280 bytes a row, enough over 8000 rows to pass the 2 MiB asked for below.
            q.addBindValue(
                QStringLiteral("%1 %2 ").arg(QString::fromLatin1(marker)).arg(rng->generate()).repeated(10));
            QVERIFY(q.exec());
        }
        QVERIFY(db.commit());
        db.close();
        QSqlDatabase::removeDatabase("make");
        // This also rules out an unreadable file, whose empty array would pass the marker check by
        // itself.
        QVERIFY(readFile(m_book).size() > 2 * 1024 * 1024);
        QVERIFY(!readFile(m_book).contains(marker));
    }

    void temporaryFilesHoldNoPlainText_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<int>("kind"); // open flag of the temporary file the work needs
        QTest::addColumn<QString>("check"); // a query answering 1 when the work was done right
        QTest::newRow("VACUUM") << QStringList {"VACUUM"} << SQLITE_OPEN_TEMP_DB
                                << "SELECT count(*) = 8000 FROM t";
        // SQLite opens the spill files of its sorter with the temporary journal flag, so this row
        // and the next look for that kind.
        QTest::newRow("index build") << QStringList {"CREATE INDEX ti ON t (txt)"} << SQLITE_OPEN_TEMP_JOURNAL
                                     << "SELECT count(*) = 2 FROM sqlite_master WHERE type = 'index'";
        // The order is by expressions, which no index of the table can supply, so the rows have to
        // be sorted.
        QTest::newRow("sort") << QStringList {"SELECT txt, n FROM t ORDER BY length(txt), txt || n"}
                              << SQLITE_OPEN_TEMP_JOURNAL << "SELECT count(*) = 8000 FROM t";
        // Adding 100000 moves n from 0..7999 to 100000..107999, so no new value meets an old one
        // while the unique index is updated row by row.
        QTest::newRow("statement journal")
            // the second statement rewrites pages the transaction holds
            // already, so their images go to its statement journal
            << QStringList {"BEGIN", "UPDATE t SET txt = txt || 'x'", "UPDATE t SET n = n + 100000", "COMMIT"}
            << SQLITE_OPEN_SUBJOURNAL << "SELECT min(n) >= 100000 FROM t";
        // The temp database has a cache of its own, which the cache_size set for the book does not
        // limit.
        QTest::newRow("temporary table")
            << QStringList {"PRAGMA temp.cache_size = 10", "CREATE TEMP TABLE c AS SELECT * FROM t"}
            << SQLITE_OPEN_TEMP_DB << "SELECT count(*) = 8000 FROM temp.c";
    }

    void temporaryFilesHoldNoPlainText()
    {
        QFETCH(QStringList, statements);
        QFETCH(int, kind);
        QFETCH(QString, check);
        SpyVfs::startRecording(marker);
        bool done = false;
        {
            QSqlDatabase db = TestDb::open(m_book, "work", password);
            QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA cache_size = 10")); // pages go to the files, not the cache
            for (const QString& sql : statements) {
                QVERIFY2(q.exec(sql), qPrintable(sql + ": " + q.lastError().text()));
                // The sort returns 8000 rows, and reading them all takes its merge over the spill
                // files to the end.
                while (q.next()) { }
            }
            QVERIFY2(q.exec(check) && q.next(), qPrintable(q.lastError().text()));
            done = q.value(0).toInt() == 1;
            QVERIFY(q.exec("PRAGMA integrity_check") && q.next());
            QCOMPARE(q.value(0).toString(), QString("ok"));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("work");
        const QList<SpyVfs::TempFile> files = SpyVfs::stopRecording();
        QVERIFY(done);

        // The work used a temporary file of the kind it needs, and a large
        // one: otherwise this check would prove nothing.
        qint64 written = 0;
        for (const SpyVfs::TempFile& f : files) {
            // Files of other kinds do not count towards the size, but the marker check below
            // covers them too.
            if (f.flags & kind)
                written += f.written;
        }
        QVERIFY2(written > 256 * 1024, qPrintable(kindsOf(files)));
        for (const SpyVfs::TempFile& f : files)
            QVERIFY2(!f.holdsNeedle,
                qPrintable(QStringLiteral("plain text in temporary file 0x%1").arg(f.flags, 0, 16)));
        QVERIFY(!readFile(m_book).contains(marker));
    }

    // Pieces enciphered at any offset line up with the file enciphered whole,
    // and deciphering gives the bytes back.
    void temporaryCipherWorksOnAnyRange()
    {
        TempFileCipher cipher;
        QVERIFY(cipher.valid());
        QByteArray plain(70000, 0);
        // The pattern repeats every 256 bytes, so the 32 bytes taken at 1000 occur many times in
        // the plain text and must occur nowhere in the result.
        for (int i = 0; i < plain.size(); ++i)
            plain[i] = char(i * 31 + 7);
        auto bytes = [](QByteArray& a) { return reinterpret_cast<uint8_t*>(a.data()); };
        QByteArray whole = plain;
        QVERIFY(cipher.apply(bytes(whole), bytes(whole), size_t(whole.size()), 0));
        QVERIFY(whole != plain);
        QVERIFY(!whole.contains(QByteArray(plain.constData() + 1000, 32)));

        QByteArray pieces = plain;
        auto* rng = QRandomGenerator::global();
        for (int at = 0; at < pieces.size();) {
            // Lengths run from 1 to 4999, cut to what is left, so pieces start at arbitrary
            // offsets.
            const int n = std::min(pieces.size() - at, int(rng->bounded(1, 5000)));
            QVERIFY(cipher.apply(bytes(pieces) + at, bytes(pieces) + at, size_t(n), at));
            at += n;
        }
        QCOMPARE(pieces, whole);
        // The offsets lie on and beside multiples of 16, 4096 and 65536. Even the last leaves 4463
        // bytes, enough for a full 3000. Applying the cipher again at the same offset undoes it.
        for (int at : {0, 1, 15, 16, 17, 4095, 65537}) {
            QByteArray back = whole.mid(at, 3000);
            QVERIFY(cipher.apply(bytes(back), bytes(back), size_t(back.size()), at));
            QCOMPARE(back, plain.mid(at, 3000));
        }
        // Another file has another key.
        TempFileCipher other;
        QByteArray second = plain;
        QVERIFY(other.apply(bytes(second), bytes(second), size_t(second.size()), 0));
        QVERIFY(second != whole);
    }
};

// The spy is installed before the driver is registered and before any book is opened, an order the
// stock test main macros leave no place for.
int main(int argc, char** argv)
{
    SpyVfs::install();
    QCoreApplication app(argc, argv);
    TestDb::registerDriver();
    TestCodecTempFiles tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_codec_tempfiles.moc"
