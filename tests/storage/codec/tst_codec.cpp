/*
 * Checks encrypted SQLite books from three sides: fixed vectors for the codec, books opened
 * through the Qt SQL driver, and raw file bytes decrypted by a second implementation in the ref*
 * helpers. Tests build a book or copy a fixture, act on it through a named connection, then
 * compare the stored bytes, the driver's error or the rows. Faults come from SpyVfs write limits
 * and from child processes: main() installs SpyVfs first, then runs the whole suite or, given
 * special arguments, a single child role that dies or is killed part-way. The parent test then
 * inspects what was left on disk.
 */
#include "core/text/Translator.h"
#include "storage/codec/CodecVfs.h"
#include "storage/codec/PageCodec.h"
#include "storage/sql/SQLiteCipherDriver.h"
#include "tests/storage/SpyVfs.h"
#include "tests/support/SyscallTrace.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestPaths.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <openssl/evp.h>
#include <sqlite3.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file looks the same as an
// empty one. Tests that index into the result rely on the file having content.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// True when the file opened and write() accepted all bytes; former content is dropped. The
// destructor closes the file, so the data is there for SQLite once this returns.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Builds a name-to-bytes map from lines of the form "name hex". A line that does not split into
// exactly two parts at single spaces is skipped, and a repeated name keeps its last value. Looking
// up an absent name gives an empty array, so the comparison with it fails unless the tested value
// is empty too.
QMap<QString, QByteArray> vectors()
{
    QMap<QString, QByteArray> map;
    const QList<QByteArray> lines = readFile(TestPaths::data("codec/vectors.txt")).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            map.insert(QString::fromLatin1(parts[0]), QByteArray::fromHex(parts[1]));
    }
    return map;
}

// ---- an independent reading of the page format, step by step ----------------

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01. Both the page
// key and the IV hash these bytes, so the order is part of the format.
QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

// Turns a password into the 32-byte key of the whole book: cut to at most 32 bytes, fill up from
// the fixed pad, then hash repeatedly. It shares no code with PageCodec, so the two can disagree
// when one of them is changed.
QByteArray refDatabaseKey(const QString& password)
{
    const QByteArray pad
        = QByteArray::fromHex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A");
    // The byte count is limited to the number of UTF-16 units, not of UTF-8 bytes. "Пароль1" has 7
    // units but 13 bytes, so 7 bytes remain: three whole letters and the first half of the fourth.
    // ASCII passwords lose nothing here until the limit of 32.
    const QByteArray bytes = password.toUtf8().left(password.size()).left(32);
    // The input of the first hash is 32 bytes long in any case: "test" takes 4 bytes and 28 from
    // the pad, a password of 32 bytes or more takes none.
    QByteArray k = sha256(bytes + pad.left(32 - bytes.size()));
    // With the hash above this makes 4002 rounds of SHA-256. One round more or less gives a
    // different key and makes existing books unreadable.
    for (int i = 0; i < 4001; ++i)
        k = sha256(k);
    return k;
}

// Derives the IV from the page number alone, so nothing has to be stored in the page. Four steps
// of a multiplicative generator give four words, and the MD5 of their 16 bytes is the IV.
QByteArray refIv(quint32 n)
{
    // Widened before adding 1, so that the highest page numbers neither wrap to zero nor turn
    // negative.
    qint64 z = qint64(n) + 1;
    QByteArray words;
    for (int i = 0; i < 4; ++i) {
        // Computes z * 40692 modulo 2147483399 by splitting z at 52774, which works because 40692
        // * 52774 + 3791 = 2147483399. Page 1 starts with z = 2 and gives 81384; the next step has
        // quotient 1 and remainder 28610, which gives 1164194329.
        z = 40692 * (z % 52774) - 3791 * (z / 52774);
        // The difference can fall below zero, and one addition of the modulus brings it back. For
        // page 52773, z is 52774, so the step gives 0 - 3791, corrected to 2147479608.
        if (z < 0)
            z += 2147483399;
        words += le32(quint32(z));
    }
    return QCryptographicHash::hash(words, QCryptographicHash::Md5);
}

// Runs AES-256-CBC over data in one go. The length must be a multiple of 16, the key 32 bytes and
// the IV 16 bytes; the output is as long as the input.
QByteArray refAes(bool enc, const QByteArray& key, const QByteArray& iv, const QByteArray& data)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(data.size(), 0);
    int len = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
        reinterpret_cast<const unsigned char*>(key.constData()),
        reinterpret_cast<const unsigned char*>(iv.constData()), enc ? 1 : 0);
    // Pages fill whole blocks, so there is no padding to add or strip. With padding on, decryption
    // would hold back the last block for a final call that is not made here.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
        reinterpret_cast<const unsigned char*>(data.constData()), data.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Mixes the page number into the book key, so equal content on two pages is stored as different
// bytes. The four fixed bytes at the end are part of the format.
QByteArray refPageKey(const QByteArray& dbKey, quint32 n)
{
    return sha256(dbKey + le32(n) + QByteArray::fromHex("73416C54"));
}

// Pages other than page 1 are one CBC run over the full page. Page 1 is different because its
// bytes 16 to 23 are stored in the clear.
QByteArray refDecryptPage(const QByteArray& dbKey, quint32 n, const QByteArray& page)
{
    const QByteArray key = refPageKey(dbKey, n);
    const QByteArray iv = refIv(n);
    if (n != 1)
        return refAes(false, key, iv, page);
    // The encrypted form of header bytes 16 to 23 sits at offset 8, in front of the clear copy,
    // and the run goes on at 24. Leaving out the clear copy joins the two pieces: for a 4096-byte
    // page that is 8 + 4072 = 4080 bytes, or 255 whole blocks.
    const QByteArray chain = page.mid(8, 8) + page.mid(24);
    // The stored page has no room for the 16 bytes of the SQLite signature, so they are put back
    // here as a constant. The explicit length keeps the closing zero byte, and 16 + 4080 gives a
    // full page again.
    return QByteArray("SQLite format 3\0", 16) + refAes(false, key, iv, chain);
}

// Decrypts a whole book file into a plain SQLite file.
QByteArray refDecryptFile(const QString& password, const QByteArray& file)
{
    // The page size can be read before any key is known, since these two bytes are in the clear.
    // SQLite stores 4096 as 10 00, giving 16 * 256, and 65536 as 00 01, which the second factor
    // turns into 65536.
    const int ps = quint8(file[16]) * 256 + quint8(file[17]) * 65536;
    const QByteArray k = refDatabaseKey(password);
    QByteArray plain;
    // Page numbers start at 1: offset 0 is page 1 and, with pages of 4096, offset 4096 is page 2.
    // A number off by one would give a wrong key and IV.
    for (int off = 0; off < file.size(); off += ps)
        plain += refDecryptPage(k, quint32(off / ps + 1), file.mid(off, ps));
    return plain;
}

// Reads one value through SQLite's C interface, bypassing the Qt driver and giving no key. A
// failed statement, or one without a row, returns "error: " and the engine's message, so that a
// failing comparison shows the cause; a file that cannot be opened gives an empty string.
QString sqliteScalar(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    QString result;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        else
            result = QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(st);
    }
    // Needed even when the open failed, because SQLite may hand out a handle in that case as well.
    sqlite3_close(db);
    return result;
}

// Returns -1 when the statement fails or has no row. The queries used here yield counts or batch
// numbers, which are not negative, so -1 cannot be mistaken for a result.
int scalarInt(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// First arguments with which the test program starts itself as a child; main() looks for them
// before it hands the command line to Qt Test.
const char* const writerArg = "--writer";
const char* const rekeyCrashArg = "--rekey-crash";

// The engine's message for a file that is encrypted or not a database.
QString notADatabase()
{
    return QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB));
}

} // namespace

// Keeps all books in one temporary folder and gives new names to files and connections, so tests
// do not see each other's data. QSqlDatabase and QSqlQuery objects live in inner blocks
// throughout: they must be gone before removeDatabase(), or Qt reports the connection as still in
// use.
class TestCodec : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by file names and connection names, and raised before use. The gaps in the numbers do
    // not matter, only that none repeats.
    int m_seq = 0;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString connName() { return QStringLiteral("c%1").arg(++m_seq); }

    QString copyFixture(const QString& name)
    {
        const QString target = path(QStringLiteral("%1-%2").arg(++m_seq).arg(name));
        QFile::copy(TestPaths::data("codec/" + name), target);
        // QFile::copy carries the permissions over, so a fixture from a read-only source tree
        // would otherwise yield a copy that cannot be written.
        QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return target;
    }

    // A book with rows of recognisable text, optionally encrypted.
    QString makeBook(const QString& name, const QString& password, int rows = 200)
    {
        const QString file = path(name);
        // A file left under this name would keep its old key and its table t, and CREATE TABLE
        // would fail.
        QFile::remove(file);
        const QString cn = connName();
        {
            QSqlDatabase db = TestDb::open(file, cn, password);
            QSqlQuery q(db);
            q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, txt TEXT)");
            // One transaction for all rows; otherwise each insert would commit, and sync, on its
            // own.
            db.transaction();
            q.prepare("INSERT INTO t (txt) VALUES (?)");
            for (int i = 0; i < rows; ++i) {
                // The fixed marker is what later tests search for in raw files and journals. At
                // about 23 to 25 characters, repeated four times, 400 such rows take roughly 40
                // KB, or some ten pages of 4096 bytes.
                q.addBindValue(QStringLiteral("MARKER-PLAINTEXT row %1 ").arg(i).repeated(4));
                q.exec();
            }
            db.commit();
            db.close();
        }
        QSqlDatabase::removeDatabase(cn);
        return file;
    }

    // Rows of table t, or -1 when the book cannot be opened with password.
    int rowsWith(const QString& file, const QString& password)
    {
        const QString cn = connName();
        int n = -1;
        {
            QSqlDatabase db = TestDb::open(file, cn, password);
            // A rejected password leaves the driver closed and n at -1. An encrypted book given an
            // empty password does open, but then the count fails and scalarInt() returns -1 as
            // well.
            if (db.isOpen())
                n = scalarInt(db, "SELECT count(*) FROM t");
            db.close();
        }
        QSqlDatabase::removeDatabase(cn);
        return n;
    }

    // Opens with a key option; returns open()'s answer and the error text.
    bool openWith(
        const QString& file, const QString& password, const QString& options, QString* error = nullptr)
    {
        const QString cn = connName();
        bool ok = false;
        {
            QSqlDatabase db = TestDb::open(file, cn, password, options);
            // Being open is not enough: after a failed re-key the driver stays open and reports
            // the failure through lastError() alone.
            ok = db.isOpen() && !db.isOpenError() && !db.lastError().isValid();
            if (error)
                *error = db.lastError().driverText();
            db.close();
        }
        QSqlDatabase::removeDatabase(cn);
        return ok;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        TestDb::registerDriver();
    }

    // ---- fixed vectors -------------------------------------------------------

    void keyMaterialMatchesHandWorkedVectors()
    {
        const auto v = vectors();
        const QString pw = QString::fromUtf8("Пароль1");
        // The password holds two-byte letters, so this catches a version that counts UTF-8 bytes
        // instead of characters.
        QCOMPARE(SQLiteCipherDriver::passwordBytes(pw), v["password_bytes"]);
        // Blanks and semicolons belong to the password; for ASCII the bytes come out unchanged.
        QCOMPARE(SQLiteCipherDriver::passwordBytes("Secret 1;x"), QByteArray("Secret 1;x"));
        QCOMPARE(PageCodec::paddedPassword(v["password_bytes"]), v["padded"]);
        // 36 characters, more than the 32 that count: by the rule in refDatabaseKey the input ends
        // at "v" and no pad byte is used.
        QCOMPARE(PageCodec::paddedPassword("0123456789abcdefghijklmnopqrstuvwxyz"), v["long_padded"]);
        QCOMPARE(PageCodec::databaseKey(v["password_bytes"]), v["db_key"]);
        QCOMPARE(PageCodec::databaseKey("test"), v["test_key"]);

        PageCodec codec(v["db_key"]);
        uint8_t key[32];
        codec.pageKey(1, key);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(key), 32), v["page_key_1"]);
        codec.pageKey(2, key);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(key), 32), v["page_key_2"]);
        // The numbers sit at the edges of the generator: 52773 makes its first step negative (0 -
        // 3791), 52774 is just past that (40692 - 3791 = 36901), and 4294967294 goes beyond a
        // signed 32-bit integer.
        for (quint32 n : {1u, 2u, 1000u, 52773u, 52774u, 4294967294u}) {
            uint8_t iv[16];
            PageCodec::pageIv(n, iv);
            QCOMPARE(QByteArray(reinterpret_cast<char*>(iv), 16), v[QStringLiteral("iv_%1").arg(n)]);
        }
    }

    void pagesMatchHandWorkedVectors_data()
    {
        QTest::addColumn<quint32>("pgno");
        // Page 1 takes the path with the clear header bytes, page 2 stands for the plain full-page
        // path.
        QTest::newRow("page 1") << 1u;
        QTest::newRow("page 2") << 2u;
    }

    void pagesMatchHandWorkedVectors()
    {
        QFETCH(quint32, pgno);
        const QByteArray plain = readFile(TestPaths::data(QStringLiteral("codec/page%1.plain").arg(pgno)));
        const QByteArray enc = readFile(TestPaths::data(QStringLiteral("codec/page%1.enc").arg(pgno)));
        QCOMPARE(plain.size(), 512);
        PageCodec codec(vectors()["db_key"]);
        QByteArray out(512, 0);
        // Encrypts from one buffer into another and then decrypts in place, so both ways of
        // calling are covered. Comparing with the stored cipher text matters: a round trip alone
        // would also pass with a wrong but symmetrical scheme.
        QVERIFY(codec.encryptPage(pgno, reinterpret_cast<const uint8_t*>(plain.constData()),
            reinterpret_cast<uint8_t*>(out.data()), 512));
        QCOMPARE(out.toHex(), enc.toHex());
        QVERIFY(codec.decryptPage(pgno, reinterpret_cast<uint8_t*>(out.data()), 512));
        QCOMPARE(out, plain);
        if (pgno == 1) {
            QCOMPARE(enc.mid(16, 8), plain.mid(16, 8)); // header bytes stay readable
            // another key leaves page 1 garbled and says so
            PageCodec other(PageCodec::databaseKey("other"));
            QByteArray wrong = enc;
            QVERIFY(!other.decryptPage(1, reinterpret_cast<uint8_t*>(wrong.data()), 512));
            // refDecryptPage puts the signature there whatever the key, so it proves nothing by
            // itself. The codec must not leave a valid-looking header behind when the key does not
            // fit.
            QVERIFY(!wrong.startsWith("SQLite format 3"));
        }
    }

    // ---- books made by another implementation -----------------------------

    void fixturesOpenWithTheirRows_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::newRow("current layout") << "sample-test-4096.kdb"
                                        << "test";
        QTest::newRow("older layout") << "sample-legacy-1024.kdb"
                                      << "Secret 1;x";
    }

    void fixturesOpenWithTheirRows()
    {
        QFETCH(QString, file);
        QFETCH(QString, password);
        // Works on a copy, because opening a book for writing may change it and the same fixtures
        // serve several tests.
        const QString copy = copyFixture(file);
        const QJsonObject expected
            = QJsonDocument::fromJson(readFile(TestPaths::data("codec/sample.json"))).object();
        // A missing or unreadable JSON file gives an empty object, and the loop below would then
        // pass without checking a single row.
        QVERIFY(!expected.isEmpty());
        const QString cn = connName();
        {
            QSqlDatabase db = TestDb::open(copy, cn, password);
            QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
            QStringList tables = db.tables();
            tables.sort();
            QCOMPARE(tables, QStringList({"filler", "people", "tags"}));
            for (auto it = expected.begin(); it != expected.end(); ++it) {
                const QJsonArray rows = it.value().toArray();
                // Column names come from the first row, so a table must have at least one row in
                // the JSON, and its other rows need the same keys.
                const QStringList cols = rows.first().toObject().keys();
                QString sql = "SELECT ";
                // Each column is followed by its storage class, so column c is value 2 * c and its
                // type 2 * c + 1. For "id" and "name" the list reads "id", typeof("id"), "name",
                // typeof("name").
                for (const QString& c : cols)
                    sql += QStringLiteral("\"%1\", typeof(\"%1\"), ").arg(c);
                // Drops the comma and blank after the last column.
                sql.chop(2);
                sql += " FROM " + it.key() + " ORDER BY id";
                QSqlQuery q(db);
                QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
                int r = 0;
                while (q.next()) {
                    // Stops before reading past the expected rows when the table has too many; the
                    // comparison after the loop catches too few.
                    QVERIFY(r < rows.size());
                    const QJsonObject row = rows.at(r).toObject();
                    for (int c = 0; c < cols.size(); ++c) {
                        const QJsonValue want = row.value(cols[c]);
                        const QVariant got = q.value(2 * c);
                        const QString type = q.value(2 * c + 1).toString();
                        const QString where
                            = QStringLiteral("%1 row %2 %3").arg(it.key()).arg(r).arg(cols[c]);
                        if (want.isNull()) {
                            QVERIFY2(type == "null", qPrintable(where));
                        } else if (want.isObject()) {
                            // Blobs are written in the JSON as an object with the key $blob and
                            // lower-case hex digits, since JSON has no binary type.
                            QVERIFY2(type == "blob", qPrintable(where));
                            QCOMPARE(got.toByteArray().toHex(),
                                want.toObject().value("$blob").toString().toLatin1());
                        } else if (want.isString() && type == "integer") {
                            // A JSON number read as a double is exact only up to 2^53. Larger
                            // integers can therefore stand in the JSON as strings, and are
                            // compared digit by digit.
                            QCOMPARE(QString::number(got.toLongLong()), want.toString());
                        } else if (want.isString()) {
                            QVERIFY2(type == "text", qPrintable(where));
                            QCOMPARE(got.toString(), want.toString());
                        } else if (type == "integer") {
                            QCOMPARE(got.toLongLong(), qint64(want.toDouble()));
                        } else {
                            QVERIFY2(type == "real", qPrintable(where));
                            QCOMPARE(got.toDouble(), want.toDouble());
                        }
                    }
                    ++r;
                }
                QCOMPARE(r, rows.size());
            }
            QCOMPARE(
                scalarInt(db, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check='ok'"), 1);
            db.close();
        }
        QSqlDatabase::removeDatabase(cn);
    }

    void fixturesTakeNewRowsInTheirFormat_data() { fixturesOpenWithTheirRows_data(); }

    void fixturesTakeNewRowsInTheirFormat()
    {
        QFETCH(QString, file);
        QFETCH(QString, password);
        const QString copy = copyFixture(file);
        const QString cn = connName();
        {
            QSqlDatabase db = TestDb::open(copy, cn, password);
            QSqlQuery q(db);
            QVERIFY(q.exec("INSERT INTO tags (person_id, tag) VALUES (4, 'MARKER-PLAINTEXT')"));
            // Rewrites rows that the fixture already had, so existing pages are encrypted again
            // and not just new ones added.
            QVERIFY(q.exec("UPDATE filler SET text = upper(text) WHERE id % 2 = 0"));
            db.close();
        }
        QSqlDatabase::removeDatabase(cn);
        const QByteArray stored = readFile(copy);
        QVERIFY(!stored.contains("MARKER-PLAINTEXT"));
        QVERIFY(PageCodec::hasPlainHeader(reinterpret_cast<const uint8_t*>(stored.constData())));
        const QString plainFile = copy + ".plain";
        // From here on the driver and codec are out of play: the reference code decrypts and
        // SQLite reads the result as an ordinary file.
        QVERIFY(writeFile(plainFile, refDecryptFile(password, stored)));
        QCOMPARE(sqliteScalar(plainFile, "PRAGMA integrity_check"), QString("ok"));
        // Includes the row inserted above.
        QCOMPARE(sqliteScalar(plainFile, "SELECT count(*) FROM tags"), QString("4"));
    }

    void damagedBookGivesAnErrorAndStaysAsItIs_data()
    {
        QTest::addColumn<int>("offset"); // byte flipped; -1: file cut mid-page
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("error");
        // Offset 100 lies behind the clear header bytes. The first block still decrypts properly,
        // so the password is accepted and the damage shows up as an error in opening.
        QTest::newRow("page 1 cipher text") << 100 << false << "Error opening database";
        // Offset 21 is within the clear bytes 16 to 23, which repeat what is encrypted at offset
        // 8. Once the two differ, the book looks as if the key were wrong.
        QTest::newRow("page 1 plain header") << 21 << false << "Invalid password";
        // Offset 12338 is in page 4, which is not needed for opening, so the damage is met by
        // later statements.
        QTest::newRow("inner page") << 4096 * 3 + 50 << true << "";
        QTest::newRow("cut mid-page") << -1 << false << "Error opening database";
    }

    void damagedBookGivesAnErrorAndStaysAsItIs()
    {
        QFETCH(int, offset);
        QFETCH(bool, opens);
        const QString file = makeBook(QStringLiteral("damaged%1.kdb").arg(++m_seq), "pw", 400);
        QByteArray bytes = readFile(file);
        // Cutting 5096 bytes removes one page and part of the next, which leaves a last page of
        // 3096 bytes. In the other case the XOR with 0x40 changes exactly one bit, so the byte is
        // sure to differ.
        if (offset < 0)
            bytes.chop(4096 + 1000);
        else
            bytes[offset] = char(bytes[offset] ^ 0x40);
        QVERIFY(writeFile(file, bytes));
        const QString cn = connName();
        {
            QSqlDatabase db = TestDb::open(file, cn, "pw");
            QVERIFY2(db.isOpen() == opens, qPrintable(db.lastError().text()));
            QTEST(db.lastError().driverText(), "error");
            if (opens) {
                QSqlQuery q(db);
                const bool ran = q.exec("PRAGMA integrity_check") && q.next();
                // Two outcomes are accepted: the check cannot run at all, or it runs and reports
                // something other than "ok".
                QVERIFY(!ran || q.value(0).toString() != "ok");
                QVERIFY(!q.exec("UPDATE t SET txt = 'x'") || true); // must not crash
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(cn);
        // A book that was refused must not have been written to, not even by an attempt to repair
        // it.
        if (!opens)
            QCOMPARE(readFile(file), bytes);
    }

    void encryptedBookKeepsItsRollbackJournal()
    {
        const QString file = makeBook(QStringLiteral("wal%1.kdb").arg(++m_seq), "pw");
        const QString cn = connName();
        {
            QSqlDatabase db = TestDb::open(file, cn, "pw");
            QSqlQuery q(db);
            // The request has to fail with an error, and the next lines make sure that the mode is
            // still "delete" and that writing goes on working.
            QVERIFY(!q.exec("PRAGMA journal_mode=WAL"));
            QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
            QCOMPARE(q.value(0).toString(), QString("delete"));
            QVERIFY(q.exec("INSERT INTO t (txt) VALUES ('MARKER-PLAINTEXT')"));
            db.close();
        }
        QSqlDatabase::removeDatabase(cn);
        QVERIFY(!QFile::exists(file + "-wal"));
        // The 200 rows from makeBook() and the one inserted above.
        QCOMPARE(rowsWith(file, "pw"), 201);
    }

    void wrongPasswordIsRejectedAndChangesNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("options");
        QTest::newRow("case differs") << "sample-test-4096.kdb"
                                      << "Test"
                                      << "";
        // The right password is "Secret 1;x". This row would be accepted if the part from the
        // semicolon on were lost somewhere on the way.
        QTest::newRow("prefix") << "sample-legacy-1024.kdb"
                                << "Secret 1"
                                << "";
        QTest::newRow("older layout, other") << "sample-legacy-1024.kdb"
                                             << "test"
                                             << "";
        // Here and in the next row the re-key must not start, as the current password is checked
        // first.
        QTest::newRow("update with wrong old") << "sample-test-4096.kdb"
                                               << "tset"
                                               << "QSQLITE_UPDATE_KEY=new";
        QTest::newRow("remove with wrong key") << "sample-test-4096.kdb"
                                               << "x"
                                               << "QSQLITE_REMOVE_KEY";
        // An empty file name tells the test to make an unencrypted book instead of copying a
        // fixture.
        QTest::newRow("plain book with a password") << ""
                                                    << "test"
                                                    << "";
    }

    void wrongPasswordIsRejectedAndChangesNothing()
    {
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(QString, options);
        const QString target = file.isEmpty()
            ? makeBook(QStringLiteral("plain%1.kdb").arg(++m_seq), QString())
            : copyFixture(file);
        const QByteArray before = readFile(target);
        const QString cn = connName();
        {
            QSqlDatabase db = TestDb::open(target, cn, password, options);
            QVERIFY(!db.isOpen());
            QVERIFY(db.isOpenError());
            QCOMPARE(db.lastError().driverText(), QString("Invalid password"));
            // Besides the driver's own text the engine's message is kept, which tells this case
            // apart from a locked file.
            QCOMPARE(db.lastError().databaseText(), notADatabase());
            QCOMPARE(db.lastError().type(), QSqlError::ConnectionError);
            QCOMPARE(db.lastError().nativeErrorCode(), QString("-1"));
        }
        QSqlDatabase::removeDatabase(cn);
        // Byte equality also rules out harmless-looking writes, such as a raised change counter in
        // the header.
        QCOMPARE(readFile(target), before);
        QVERIFY(!QFile::exists(target + "-journal"));
    }

    void lockedBookIsNotAWrongPassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("driverText");
        QTest::addColumn<bool>("stillOpen");
        QTest::newRow("open") << "pw"
                              << ""
                              << "Error opening database" << false;
        QTest::newRow("update") << "pw"
                                << "QSQLITE_UPDATE_KEY=new"
                                << "Error opening database" << false;
        // The book is plain here and the lock is met during the encryption, not the opening. That
        // gives a different message and leaves the driver open.
        QTest::newRow("create") << "new"
                                << "QSQLITE_CREATE_KEY"
                                << "Unable to encrypt database" << true;
    }

    void lockedBookIsNotAWrongPassword()
    {
        QFETCH(QString, password);
        QFETCH(QString, options);
        QFETCH(bool, stillOpen);
        const bool plain = options.contains("CREATE");
        const QString file = makeBook(QStringLiteral("locked%1.kdb").arg(++m_seq), plain ? QString() : "pw");
        const QByteArray before = readFile(file);
        const QString holder = connName();
        const QString cn = connName();
        {
            QSqlDatabase h = TestDb::open(file, holder, plain ? QString() : "pw");
            // An exclusive transaction keeps readers out as well, so the password cannot even be
            // tried against page 1. The message must then speak of the lock and not of the
            // password.
            QVERIFY(QSqlQuery(h).exec("BEGIN EXCLUSIVE"));
            // The short timeout keeps the test quick, since the lock is held until after this open
            // has failed.
            QSqlDatabase db = TestDb::open(file, cn, password, "QSQLITE_BUSY_TIMEOUT=50;" + options);
            QCOMPARE(db.isOpen(), stillOpen);
            QTEST(db.lastError().driverText(), "driverText");
            QCOMPARE(db.lastError().databaseText(), QString("database is locked"));
            db.close();
            QVERIFY(QSqlQuery(h).exec("ROLLBACK"));
            h.close();
        }
        QSqlDatabase::removeDatabase(cn);
        QSqlDatabase::removeDatabase(holder);
        QCOMPARE(readFile(file), before);
        QCOMPARE(rowsWith(file, plain ? QString() : "pw"), 200);
    }

    void invalidPasswordIsTranslated()
    {
        Translator tr("ru");
        tr.LoadLanguages();
        const QString target = copyFixture("sample-test-4096.kdb");
        QString error;
        // The same failure that reads "Invalid password" in the other tests, this time with a
        // Russian translator in place.
        QVERIFY(!openWith(target, "wrong", QString(), &error));
        QCOMPARE(error, QString::fromUtf8("Неверный пароль"));
    }

    void secondOpenAfterWrongPasswordSucceeds()
    {
        const QString target = copyFixture("sample-test-4096.kdb");
        const QString cn = connName();
        {
            QSqlDatabase db = TestDb::open(target, cn, "wrong");
            QVERIFY(!db.isOpen());
            // Reuses the same connection object, so any key or error state left by the failed
            // attempt would show up in the open below.
            db.setPassword("test");
            QVERIFY(db.open());
            QVERIFY(!db.isOpenError());
            QCOMPARE(scalarInt(db, "SELECT count(*) FROM people"), 4);
        }
        QSqlDatabase::removeDatabase(cn);
    }

    void encryptedBookWithoutPasswordFailsOnFirstStatement()
    {
        const QString target = copyFixture("sample-test-4096.kdb");
        const QString cn = connName();
        {
            QSqlDatabase db = TestDb::open(target, cn);
            // SQLite does not read the file when it is opened. Without a password nothing forces
            // an early read, so the missing key is noticed by the first statement.
            QVERIFY(db.isOpen());
            QSqlQuery q(db);
            QVERIFY(!q.exec("SELECT count(*) FROM people"));
            QCOMPARE(q.lastError().databaseText(), notADatabase());
        }
        QSqlDatabase::removeDatabase(cn);
    }

    // ---- files we write ------------------------------------------------------

    void writtenBookDecryptsIndependently_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QString>("password");
        QTest::newRow("4096, ascii") << 4096 << "s3cret pass";
        // Six Cyrillic letters take 12 bytes, of which the key uses six.
        QTest::newRow("1024, cyrillic") << 1024 << QString::fromUtf8("пароль");
        // Goes over two limits at once: 40 characters where 32 count, and the one page size that
        // does not fit the usual two-byte form in the header.
        QTest::newRow("65536, long") << 65536 << QString("x").repeated(40);
    }

    void writtenBookDecryptsIndependently()
    {
        QFETCH(int, pageSize);
        QFETCH(QString, password);
        const QString file = path(QStringLiteral("written%1.kdb").arg(++m_seq));
        const QString cn = connName();
        {
            // a missing file opened with a password is created encrypted
            QSqlDatabase db = TestDb::open(file, cn, password);
            QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("PRAGMA page_size=%1").arg(pageSize)));
            QVERIFY(q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, txt TEXT)"));
            QVERIFY(q.exec("CREATE INDEX ti ON t (txt)"));
            db.transaction();
            q.prepare("INSERT INTO t (txt) VALUES (?)");
            for (int i = 0; i < 500; ++i) {
                q.addBindValue(QStringLiteral("MARKER-PLAINTEXT %1").arg(i).repeated(5));
                QVERIFY(q.exec());
            }
            db.commit();
            // Ids run from 1 to 500, and 166 of them are multiples of 3, which leaves 334 rows.
            QVERIFY(q.exec("DELETE FROM t WHERE id % 3 = 0"));
            db.close();
        }
        QSqlDatabase::removeDatabase(cn);

        const QByteArray stored = readFile(file);
        QCOMPARE(stored.size() % pageSize, 0);
        // Makes sure that pages other than page 1 are covered. So few pages of 65536 bytes are
        // needed for 500 short rows that this case is let off.
        QVERIFY(stored.size() / pageSize >= 3 || pageSize == 65536);
        QVERIFY(!stored.startsWith("SQLite format 3"));
        QVERIFY(!stored.contains("MARKER-PLAINTEXT"));
        QCOMPARE(quint8(stored[16]) * 256 + quint8(stored[17]) * 65536, pageSize);
        // Byte 20 is the reserved space per page; the 40 20 20 after it are constants of the
        // SQLite format. With nothing reserved, an encrypted page has no room for a stored IV or
        // checksum, which is why both key and IV come from the page number.
        QCOMPARE(stored.mid(20, 4), QByteArray::fromHex("00402020")); // no reserved bytes

        const QString plainFile = path(QStringLiteral("decrypted%1.db").arg(m_seq));
        QVERIFY(writeFile(plainFile, refDecryptFile(password, stored)));
        QCOMPARE(sqliteScalar(plainFile, "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(sqliteScalar(plainFile, "SELECT count(*) FROM t"), QString::number(500 - 166));
        QCOMPARE(rowsWith(file, password), 500 - 166);
    }

    void journalHoldsOnlyEncryptedImages()
    {
        const QString file = makeBook(QStringLiteral("journal%1.kdb").arg(++m_seq), "pw", 300);
        const QByteArray before = readFile(file);
        const QString cn = connName();
        {
            QSqlDatabase db = TestDb::open(file, cn, "pw");
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA cache_size=2")); // pages reach the file before commit
            QVERIFY(db.transaction());
            QVERIFY(q.exec("UPDATE t SET txt = 'changed ' || txt"));
            // Read while the transaction is open, because the journal is gone after commit or
            // rollback.
            const QByteArray journal = readFile(file + "-journal");
            // The header fills one sector of 512 bytes, so a larger file has page records too.
            QVERIFY(journal.size() > 512);
            QVERIFY(!journal.contains("MARKER-PLAINTEXT"));
            // Each record: page number, the image as stored before the
            // transaction, and a checksum of the stored bytes.
            const quint32 nonce = qFromBigEndian<quint32>(journal.constData() + 12);
            const int ps = int(qFromBigEndian<quint32>(journal.constData() + 24));
            const int hdr = int(qFromBigEndian<quint32>(journal.constData() + 20));
            QCOMPARE(ps, 4096);
            int checked = 0;
            // A record is 4 bytes of page number, the page itself and 4 bytes of checksum: 4104
            // bytes for pages of 4096.
            for (int off = hdr; off + ps + 8 <= journal.size(); off += ps + 8) {
                const quint32 pgno = qFromBigEndian<quint32>(journal.constData() + off);
                // Pages count from 1, so a zero means that no further record follows.
                if (pgno == 0)
                    break;
                const QByteArray image = journal.mid(off + 4, ps);
                // Page n starts at (n - 1) * ps in the file. The journal must hold the very bytes
                // that were on disk, so that playing it back needs no key.
                QCOMPARE(image, before.mid(int(pgno - 1) * ps, ps));
                quint32 sum = nonce;
                // SQLite's checksum takes every 200th byte, counting down. For 4096 these are
                // offsets 3896, 3696 and so on to 96, 20 bytes in all. A sum over the decrypted
                // image would not match, and SQLite would stop playback at that record.
                for (int i = ps - 200; i > 0; i -= 200)
                    sum += quint8(image[i]);
                QCOMPARE(qFromBigEndian<quint32>(journal.constData() + off + 4 + ps), sum);
                ++checked;
            }
            // Without this the test would pass if the loop above had found no records.
            QVERIFY(checked > 2);
            QVERIFY(db.rollback());
            QCOMPARE(scalarInt(db, "SELECT count(*) FROM t WHERE txt LIKE 'changed%'"), 0);
            db.close();
        }
        QSqlDatabase::removeDatabase(cn);
        // Some changed pages had already reached the file, so equality here shows that rollback
        // put the encrypted bytes back.
        QCOMPARE(readFile(file), before);
    }

    void connectionsInSeveralThreadsShareOneBook()
    {
        const QString file = makeBook(QStringLiteral("threads%1.kdb").arg(++m_seq), "pw", 10);
        // Workers count their failures instead of using QVERIFY, which would merely return from
        // the lambda. The total is checked in the test's own thread.
        QAtomicInt failures;
        auto work = [&](int id) {
            // A Qt connection may be used only in the thread that opened it, so each worker opens
            // and removes its own under a separate name.
            const QString cn = QStringLiteral("thread%1").arg(id);
            {
                // Four writers compete for one lock; the long timeout makes them wait for their
                // turn instead of failing with a busy error.
                QSqlDatabase db = TestDb::open(file, cn, "pw", "QSQLITE_BUSY_TIMEOUT=20000");
                if (!db.isOpen())
                    failures.ref();
                QSqlQuery q(db);
                for (int b = 0; b < 20; ++b) {
                    if (!db.transaction()) {
                        failures.ref();
                        continue;
                    }
                    q.prepare("INSERT INTO t (txt) VALUES (?)");
                    for (int i = 0; i < 10; ++i) {
                        q.addBindValue(QStringLiteral("MARKER-PLAINTEXT %1 %2").arg(id).arg(i).repeated(30));
                        if (!q.exec())
                            failures.ref();
                    }
                    if (!db.commit())
                        failures.ref();
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(cn);
        };
        std::vector<QThread*> threads;
        for (int i = 0; i < 4; ++i)
            threads.push_back(QThread::create(work, i));
        for (QThread* t : threads)
            t->start();
        for (QThread* t : threads) {
            QVERIFY(t->wait(60000));
            delete t;
        }
        QCOMPARE(failures.loadRelaxed(), 0);
        // 10 rows from the start plus 4 threads * 20 transactions * 10 rows, 810 together. A lost
        // or doubled transaction changes the number.
        QCOMPARE(rowsWith(file, "pw"), 10 + 4 * 20 * 10);
        const QString plainFile = file + ".plain";
        QVERIFY(writeFile(plainFile, refDecryptFile("pw", readFile(file))));
        QCOMPARE(sqliteScalar(plainFile, "PRAGMA integrity_check"), QString("ok"));
    }

    // ---- key modes -----------------------------------------------------------

    void keyModes_data()
    {
        QTest::addColumn<QString>("start"); // password the book has before
        QTest::addColumn<QString>("password"); // password given to open
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("after"); // password that opens it afterwards
        QTest::newRow("create") << ""
                                << "new"
                                << "QSQLITE_CREATE_KEY"
                                << "new";
        QTest::newRow("update") << "old"
                                << "old"
                                << "QSQLITE_UPDATE_KEY=new"
                                << "new";
        // Everything behind the equals sign is the new password, including blanks and semicolons.
        // No other option can follow it, which is why the timeout comes first in a later row.
        QTest::newRow("update keeps blanks and ;") << "old"
                                                   << "old"
                                                   << "QSQLITE_UPDATE_KEY= a b;c; "
                                                   << " a b;c; ";
        QTest::newRow("update to empty decrypts") << "old"
                                                  << "old"
                                                  << "QSQLITE_UPDATE_KEY="
                                                  << "";
        QTest::newRow("remove") << "old"
                                << "old"
                                << "QSQLITE_REMOVE_KEY"
                                << "";
        // When both items are given the later one wins, as this row and the next show with the two
        // orders.
        QTest::newRow("create then remove acts as remove") << "old"
                                                           << "old"
                                                           << "QSQLITE_CREATE_KEY;QSQLITE_REMOVE_KEY"
                                                           << "";
        QTest::newRow("remove then create acts as create") << ""
                                                           << "new"
                                                           << "QSQLITE_REMOVE_KEY;QSQLITE_CREATE_KEY"
                                                           << "new";
        QTest::newRow("with busy timeout first") << "old"
                                                 << "old"
                                                 << "QSQLITE_BUSY_TIMEOUT=100;QSQLITE_UPDATE_KEY=n2"
                                                 << "n2";
        // "пароль" and "паролx" both have six characters, so both are cut to the same six UTF-8
        // bytes, the letters "пар", and give the same key. Opening with the second spelling shows
        // that the cut is still in force.
        QTest::newRow("cyrillic new password")
            << "" << QString::fromUtf8("пароль") << "QSQLITE_CREATE_KEY" << QString::fromUtf8("паролx");
    }

    void keyModes()
    {
        QFETCH(QString, start);
        QFETCH(QString, password);
        QFETCH(QString, options);
        QFETCH(QString, after);
        const QString file = makeBook(QStringLiteral("modes%1.kdb").arg(++m_seq), start);
        QString error;
        QVERIFY2(openWith(file, password, options, &error), qPrintable(error));
        QCOMPARE(rowsWith(file, after), 200);
        // After a change the former password must no longer work. Skipped for books that were
        // plain at the start.
        if (!start.isEmpty() && start != after)
            QCOMPARE(rowsWith(file, start), -1);
        const QByteArray stored = readFile(file);
        // The signature and the readable text must be present exactly when the book ends up
        // without a password.
        QCOMPARE(stored.startsWith("SQLite format 3"), after.isEmpty());
        QCOMPARE(stored.contains("MARKER-PLAINTEXT"), after.isEmpty());
        if (!after.isEmpty()) {
            const QString plainFile = file + ".plain";
            QVERIFY(writeFile(plainFile, refDecryptFile(after, stored)));
            QCOMPARE(sqliteScalar(plainFile, "PRAGMA integrity_check"), QString("ok"));
        }
        QVERIFY(!QFile::exists(file + "-journal"));
    }

    void keyItemsWithEmptyPasswordChangeNothing_data()
    {
        QTest::addColumn<QString>("options");
        QTest::newRow("create") << "QSQLITE_CREATE_KEY";
        QTest::newRow("update") << "QSQLITE_UPDATE_KEY=abc";
        QTest::newRow("remove") << "QSQLITE_REMOVE_KEY";
    }

    void keyItemsWithEmptyPasswordChangeNothing()
    {
        QFETCH(QString, options);
        // Covers a plain and an encrypted book. With an empty password the key options are to be
        // ignored altogether.
        for (const QString& start : {QString(), QString("pw")}) {
            const QString file = makeBook(QStringLiteral("empty%1.kdb").arg(++m_seq), start);
            const QByteArray before = readFile(file);
            // Succeeds for the encrypted book as well, because no statement is run and so nothing
            // notices the missing key.
            QVERIFY(openWith(file, QString(), options));
            QCOMPARE(readFile(file), before);
        }
    }

    void createOnEncryptedBookFailsAndKeepsIt()
    {
        const QString file = makeBook(QStringLiteral("enc%1.kdb").arg(++m_seq), "pw");
        const QByteArray before = readFile(file);
        const QString cn = connName();
        {
            QSqlDatabase db = TestDb::open(file, cn, "other", "QSQLITE_CREATE_KEY");
            QVERIFY(!db.isOpenError());
            QVERIFY(db.isOpen()); // a failed re-key leaves the driver open
            QCOMPARE(db.lastError().driverText(), QString("Unable to encrypt database"));
            // The existing pages cannot be read without the proper key, so the engine takes the
            // book for something that is not a database.
            QCOMPARE(db.lastError().databaseText(), notADatabase());
        }
        QSqlDatabase::removeDatabase(cn);
        QCOMPARE(readFile(file), before);
        QCOMPARE(rowsWith(file, "pw"), 200);
    }

    void rekeyNeedsNormalLocking()
    {
        const QString file = makeBook(QStringLiteral("exclusive%1.kdb").arg(++m_seq), QString());
        const QByteArray before = readFile(file);
        const QString cn = connName();
        {
            // An exclusive connection elsewhere keeps its lock: the re-key
            // cannot start and leaves the book as it is.
            QSqlDatabase h = TestDb::open(file, cn);
            QSqlQuery q(h);
            QVERIFY(q.exec("PRAGMA locking_mode=EXCLUSIVE"));
            QVERIFY(q.exec("SELECT count(*) FROM t"));
            q.finish();
            QString error;
            QVERIFY(!openWith(file, "pw", "QSQLITE_BUSY_TIMEOUT=10;QSQLITE_CREATE_KEY", &error));
            QCOMPARE(error, QString("Unable to encrypt database"));
            h.close();
        }
        QSqlDatabase::removeDatabase(cn);
        QCOMPARE(readFile(file), before);
    }

    void rekeyFailingHalfWayKeepsFormerKey_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("options");
        QTest::newRow("create") << ""
                                << "new"
                                << "QSQLITE_CREATE_KEY";
        QTest::newRow("update") << "old"
                                << "old"
                                << "QSQLITE_UPDATE_KEY=new";
        QTest::newRow("remove") << "old"
                                << "old"
                                << "QSQLITE_REMOVE_KEY";
    }

    void rekeyFailingHalfWayKeepsFormerKey()
    {
        QFETCH(QString, start);
        QFETCH(QString, password);
        QFETCH(QString, options);
        const QString file = makeBook(QStringLiteral("fault%1.kdb").arg(++m_seq), start, 400);
        const QByteArray before = readFile(file);
        const int pages = before.size() / 4096;
        // Half of the pages must be enough for a real mixture of old and new, so a very small book
        // would make this test meaningless.
        QVERIFY(pages > 8);
        // Armed only after makeBook() is done, because the limit would otherwise hit the creation
        // of the book.
        SpyVfs::failMainWriteAfter(pages / 2); // as a full disk would
        QString error;
        const bool ok = openWith(file, password, options, &error);
        // Lifted before any check: a failing QVERIFY leaves the function at once, and the fault
        // would then carry over into later tests.
        SpyVfs::failMainWriteAfter(-1);
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        // The pages already written under the new key must have been put back by the rollback.
        QCOMPARE(readFile(file), before);
        QVERIFY(!QFile::exists(file + "-journal"));
        QCOMPARE(rowsWith(file, start), 400);
    }

    void crashedRekeyRollsBackToFormerKey_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("options");
        // The password the book would have had after a complete re-key; empty when the key was to
        // be removed.
        QTest::addColumn<QString>("target");
        QTest::newRow("create") << ""
                                << "QSQLITE_CREATE_KEY"
                                << "new";
        QTest::newRow("update") << "old"
                                << "QSQLITE_UPDATE_KEY=new"
                                << "new";
        QTest::newRow("remove") << "old"
                                << "QSQLITE_REMOVE_KEY"
                                << "";
    }

    void crashedRekeyRollsBackToFormerKey()
    {
        QFETCH(QString, start);
        QFETCH(QString, options);
        QFETCH(QString, target);
        const QString file = makeBook(QStringLiteral("crash%1.kdb").arg(++m_seq), start, 400);
        const QByteArray before = readFile(file);
        const int pages = before.size() / 4096;
        QProcess child;
        // The re-key runs in a child because it has to die without closing the database, which
        // leaves the journal behind. To create a key, the new password itself is passed, as a
        // plain book has no former one.
        child.start(QCoreApplication::applicationFilePath(),
            {rekeyCrashArg, file, start.isEmpty() ? target : start, options, QString::number(pages / 2)});
        QVERIFY(child.waitForFinished(30000));
        // 3 is the code that runRekeyCrash() arms for the forced exit; 0 or 1 would mean that the
        // re-key was never interrupted.
        QCOMPARE(child.exitCode(), 3);
        QVERIFY(QFile::exists(file + "-journal"));
        QVERIFY(readFile(file) != before); // half of the pages are re-keyed

        // The password the re-key was going to give does not open the book
        // and must not play the journal back.
        if (!target.isEmpty() && target != start) {
            // Keeps the half-converted state, to show that the attempt with the wrong password
            // does not alter it.
            const QByteArray mixed = readFile(file);
            QCOMPARE(rowsWith(file, target), -1);
            QCOMPARE(readFile(file), mixed);
            QVERIFY(QFile::exists(file + "-journal"));
        }
        // The former password plays the journal back and finds every row.
        QCOMPARE(rowsWith(file, start), 400);
        QVERIFY(!QFile::exists(file + "-journal"));
        // Row counts could match with some pages still under the other key; byte equality excludes
        // that.
        QCOMPARE(readFile(file), before);
    }

    // The re-key commits by deleting its journal: the folder is synced after
    // that, or a power loss could bring the journal back and with it the
    // former key.
    void rekeyDeletesItsJournalWithTheFolderSynced_data() { crashedRekeyRollsBackToFormerKey_data(); }
    void rekeyDeletesItsJournalWithTheFolderSynced()
    {
        QFETCH(QString, start);
        QFETCH(QString, options);
        QFETCH(QString, target);
        // The test body serves two processes. The traced child does the re-key between two marks,
        // and the parent starts it and reads the recorded system calls.
        if (SyscallTrace::InChild()) {
            // Made before the first mark, so that the journals deleted while filling the book are
            // not taken for that of the re-key.
            const QString file = makeBook(QStringLiteral("rekey.kdb"), start, 50);
            SyscallTrace::Mark("start");
            QVERIFY(openWith(file, start.isEmpty() ? target : start, options));
            SyscallTrace::Mark("done");
            QCOMPARE(rowsWith(file, target), 50);
            return;
        }
        QTemporaryDir root;
        const SyscallTrace::Trace trace = SyscallTrace::RunThisTest(root.path());
        KB_REQUIRE_MARKED_TRACE(trace);
        const int from = trace.from, done = trace.done;
        int removed = -1;
        for (int i = from; i < done; ++i) {
            const SyscallTrace::Call& call = trace.calls.at(i);
            // The prefix also matches unlinkat. Failed calls are ignored, and the last successful
            // removal before the end mark is the one kept.
            if (call.name.startsWith("unlink") && call.result == 0
                && call.paths.value(0).endsWith("/rekey.kdb-journal"))
                removed = i;
        }
        QVERIFY(removed >= 0);
        const QString folder = QFileInfo(trace.calls.at(removed).paths.value(0)).absolutePath();
        // Counting starts behind the removal, since a sync made earlier does not cover it, and
        // ends at the mark, so syncs made by the later check do not help.
        QVERIFY(trace.folderSyncs(folder, removed + 1, done) > 0);
    }

    // ---- a writer killed at random points --------------------------------------

    void killedWriterLeavesACommittedBook()
    {
        const QString file = path(QStringLiteral("killed%1.kdb").arg(++m_seq));
        const QString password = "kill pw";
        auto* rng = QRandomGenerator::global();
        // Carried from round to round: all rounds use the same book, and each writer goes on from
        // the batches it finds.
        int lastCommitted = 0;
        int hotJournals = 0;
        const int rounds = 12;
        for (int round = 0; round < rounds; ++round) {
            QProcess child;
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start(QCoreApplication::applicationFilePath(), {writerArg, file, password});
            QVERIFY(child.waitForStarted());
            QByteArray out;
            // wait for the writer to get going, then kill it at a random point
            QElapsedTimer timer;
            timer.start();
            // Waits for the writer's signal rather than a fixed time, so slow start-up does not
            // cause kills before any work; gives up after 10 seconds.
            while (!out.contains("ready") && timer.elapsed() < 10000) {
                child.waitForReadyRead(100);
                out += child.readAllStandardOutput();
            }
            QVERIFY2(out.contains("ready"), child.readAllStandardError().constData());
            // A delay of 20 to 299 ms, so the kill falls into different phases of a transaction
            // from one round to the next.
            QTest::qWait(int(rng->bounded(20, 300)));
            child.kill();
            child.waitForFinished();
            // Fetches what was still in the pipe at the kill; without it the last reported commits
            // would be missed.
            out += child.readAllStandardOutput();

            // committed batches reported by the writer
            int reported = lastCommitted;
            for (const QByteArray& line : out.split('\n')) {
                if (line.startsWith("committed "))
                    reported = line.mid(10).toInt();
            }
            // Must be looked at before the book is opened below, as opening it plays the journal
            // back and removes it.
            if (QFile::exists(file + "-journal")) {
                const QByteArray journal = readFile(file + "-journal");
                QVERIFY(!journal.contains("MARKER-PLAINTEXT"));
                if (journal.size() > 512)
                    ++hotJournals;
            }
            QVERIFY(!readFile(file).contains("MARKER-PLAINTEXT"));

            const QString cn = connName();
            {
                QSqlDatabase db = TestDb::open(file, cn, password);
                QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
                QSqlQuery q(db);
                QVERIFY(q.exec("PRAGMA integrity_check") && q.next());
                QCOMPARE(q.value(0).toString(), QString("ok"));
                const int batches = scalarInt(db, "SELECT count(DISTINCT batch) FROM t");
                const int maxBatch = scalarInt(db, "SELECT coalesce(max(batch), 0) FROM t");
                // Batches are numbered from 1 without gaps, so the count of different numbers
                // equals the highest one unless a whole batch was lost.
                QCOMPARE(batches, maxBatch);
                // every committed batch is whole; a commit may have ended
                // before the writer could report it
                QVERIFY2(maxBatch == reported || maxBatch == reported + 1,
                    qPrintable(QStringLiteral("%1 vs %2").arg(maxBatch).arg(reported)));
                // The writer adds 50 rows per batch; a batch saved in part would break the
                // product.
                QCOMPARE(scalarInt(db, "SELECT count(*) FROM t"), maxBatch * 50);
                lastCommitted = maxBatch;
                db.close();
            }
            QSqlDatabase::removeDatabase(cn);
        }
        // Guards against a run in which each writer was killed too early and nothing was really
        // tested.
        QVERIFY(lastCommitted > 0);
        qInfo("%d of %d kills left a journal to play back", hotJournals, rounds);
    }
};

// Child process of killedWriterLeavesACommittedBook: commits batches of rows
// until it is killed, reporting each commit.
static int runWriter(const QString& file, const QString& password)
{
    // initTestCase() does not run in the child process, so the driver is registered here.
    TestDb::registerDriver();
    QSqlDatabase db = TestDb::open(file, "writer", password);
    if (!db.isOpen()) {
        fprintf(stderr, "open: %s\n", qPrintable(db.lastError().text()));
        return 1;
    }
    QSqlQuery q(db);
    // The book is new in the first round and already has the table in the later ones.
    q.exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, batch INTEGER, txt TEXT)");
    // With room for about five pages, changed pages are written to the file before the commit. A
    // kill can then leave a half-changed book that needs its journal.
    q.exec("PRAGMA cache_size=5");
    int batch = scalarInt(db, "SELECT coalesce(max(batch), 0) FROM t");
    printf("ready\n");
    // Output to a pipe is buffered; without the flush the parent would wait for "ready" in vain.
    fflush(stdout);
    for (;;) {
        ++batch;
        db.transaction();
        q.prepare("INSERT INTO t (batch, txt) VALUES (?, ?)");
        for (int i = 0; i < 50; ++i) {
            q.addBindValue(batch);
            q.addBindValue(QStringLiteral("MARKER-PLAINTEXT %1/%2 ").arg(batch).arg(i).repeated(20));
            q.exec();
        }
        // Changes rows of earlier batches too, so old pages go through the journal: batch 8
        // touches the ids with remainder 1. The number of rows stays as it is.
        q.exec(QStringLiteral("UPDATE t SET txt = txt || 'x' WHERE id % 7 = %1").arg(batch % 7));
        // Batch numbers start at 1, so the condition matches no row and the 50 rows per batch that
        // the parent counts on remain.
        if (batch % 5 == 0)
            q.exec("DELETE FROM t WHERE id IN (SELECT id FROM t WHERE batch < 0)");
        if (!db.commit()) {
            fprintf(stderr, "commit: %s\n", qPrintable(db.lastError().text()));
            return 1;
        }
        // Printed after the commit has returned. A kill between the two leaves the book one batch
        // ahead of the report, which the parent allows for.
        printf("committed %d\n", batch);
        fflush(stdout);
    }
}

// Child process of crashedRekeyRollsBackToFormerKey: dies half-way through a
// re-key.
static int runRekeyCrash(const QString& file, const QString& password, const QString& options, int pages)
{
    // Set before the open, because the key options make the re-key run inside TestDb::open().
    SpyVfs::exitAtMainWriteAfter(pages, 3);
    QSqlDatabase db = TestDb::open(file, "rekey", password, options);
    // Reached only if the forced exit did not happen; the parent then sees a code other than 3 and
    // fails.
    return db.isOpen() ? 0 : 1;
}

int main(int argc, char** argv)
{
    // Comes before any database is opened, in the children as well, since the crash child depends
    // on the write limit.
    SpyVfs::install();
    QCoreApplication app(argc, argv);
    // Six arguments are the program name, the role, the file, the password, the options and the
    // page count. A command line that fits neither role goes to Qt Test unchanged, so its usual
    // options still work.
    if (argc == 6 && qstrcmp(argv[1], rekeyCrashArg) == 0)
        return runRekeyCrash(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[4]), atoi(argv[5]));
    if (argc == 4 && qstrcmp(argv[1], writerArg) == 0)
        return runWriter(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestCodec tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_codec.moc"
