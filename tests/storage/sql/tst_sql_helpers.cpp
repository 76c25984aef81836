/*
 * Checks the SQL helpers against one real database file, which is built once before the first test
 * and shared by all of them. The integer tests pick a row of table v by number, and onValue hands
 * the stepped statement to a check. The list tests run a query over ids of table n and count what
 * the row function receives. Both kinds open the connection named "book", and cleanup closes it
 * after each test, so nothing may keep a handle or statement beyond its own test function.
 */
#include "storage/sql/SqlHelpers.h"
#include "tests/storage/BookFixture.h"

#include <QTemporaryDir>
#include <QtTest>

// Reading ids and copied integers straight from SQLite's columns, and the
// statements over id lists run chunk by chunk.
class TestSqlHelpers : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_file;

    // The value column of row k of table v, stored as the stock tool stored
    // it (the column has no declared type, so every storage class stays).
    template <typename Check> void onValue(int k, Check check)
    {
        QSqlDatabase db = BookFixture::open("book", m_file);
        QString error;
        sqlite3* handle = SqlHelpers::handleOrError(&db, &error);
        // A failed check returns from onValue alone, not from the calling test, so callers make
        // onValue their last statement.
        QVERIFY2(handle, qPrintable(error));
        // Declared after db, so the statement is destroyed before the local database object.
        SqlHelpers::Statement q(handle, QByteArray("SELECT x FROM v WHERE k = ") + QByteArray::number(k));
        QVERIFY(q.ok());
        QVERIFY(q.next());
        check(q.get());
    }

private slots:
    void initTestCase()
    {
        BookFixture::registerDriver();
        m_file = m_dir.filePath(QStringLiteral("values.kdb"));
        // The recursive query stops adding at i = 120001, so n holds the ids 1 to 120001 without
        // gaps; the list test relies on that for its row counts and sums.
        QVERIFY(SqliteCli::run(m_file,
            "CREATE TABLE v (k INTEGER, x);"
            "INSERT INTO v VALUES (1, 42), (2, 3.0), (3, 3.5), (4, ' 7 '), (5, '7x'), (6, NULL), (7, ''),"
            " (8, 1e16), (9, '-12'), (10, 2.5), (11, 9007199254740993);"
            "CREATE TABLE n (id INTEGER PRIMARY KEY);"
            "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 120001)"
            " INSERT INTO n SELECT i FROM c;"));
    }
    void cleanup() { BookFixture::close("book"); }

    void strictIds_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("isId");
        QTest::addColumn<qint64>("id");
        QTest::newRow("integer") << 1 << true << qint64(42);
        QTest::newRow("whole real") << 2 << true << qint64(3);
        QTest::newRow("fraction") << 3 << false << qint64(0);
        QTest::newRow("text with spaces") << 4 << true << qint64(7);
        QTest::newRow("text with letters") << 5 << false << qint64(0);
        QTest::newRow("null") << 6 << false << qint64(0);
        QTest::newRow("empty text") << 7 << false << qint64(0);
        QTest::newRow("real too large") << 8 << false << qint64(0);
        QTest::newRow("negative text") << 9 << true << qint64(-12);
        // This is 2^53 + 1: read through a double it would come back as 9007199254740992, so the
        // integer has to be fetched as an integer.
        QTest::newRow("beyond a double") << 11 << true << qint64(9007199254740993LL);
    }
    void strictIds()
    {
        QFETCH(int, row);
        QFETCH(bool, isId);
        QFETCH(qint64, id);
        onValue(row, [&](sqlite3_stmt* st) {
            qint64 got = 0;
            // The output is compared only on success; what a refused value leaves in it is not
            // part of the contract tested here.
            QCOMPARE(SqlHelpers::columnId(st, 0, got), isId);
            if (isId)
                QCOMPARE(got, id);
        });
    }

    void copiedIntegers_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<qint64>("value");
        QTest::newRow("integer") << 1 << qint64(42);
        QTest::newRow("fraction rounds") << 3 << qint64(4);
        // 2.5 must give 3; rounding halves to the even neighbour would give 2, while 3.5 gives 4
        // either way.
        QTest::newRow("half rounds up") << 10 << qint64(3);
        QTest::newRow("text with letters") << 5 << qint64(0);
        QTest::newRow("null") << 6 << qint64(0);
        QTest::newRow("empty text") << 7 << qint64(0);
        QTest::newRow("negative text") << 9 << qint64(-12);
        QTest::newRow("large real") << 8 << qint64(10000000000000000LL);
    }
    void copiedIntegers()
    {
        QFETCH(int, row);
        QFETCH(qint64, value);
        onValue(row, [&](sqlite3_stmt* st) { QCOMPARE(SqlHelpers::columnInt(st, 0), value); });
    }

    void idListsRunChunkByChunk_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        QTest::newRow("one chunk") << SqlHelpers::kIdChunk;
        QTest::newRow("one more") << SqlHelpers::kIdChunk + 1;
        // The largest count must not exceed the 120001 rows of n, so kIdChunk can grow to 60000
        // before this row needs a bigger table.
        QTest::newRow("two chunks and a bit") << 2 * SqlHelpers::kIdChunk + 1;
    }
    void idListsRunChunkByChunk()
    {
        QFETCH(int, count);
        QSqlDatabase db = BookFixture::open("book", m_file);
        // Every id once, in reverse, with one that no row has.
        QVector<qint64> ids;
        for (int i = count; i >= 1; --i)
            ids << i;
        // Makes the list one longer than count, so the "one chunk" row already holds kIdChunk + 1
        // ids.
        ids << 999999;
        QString error;
        sqlite3* handle = SqlHelpers::handleOrError(&db, &error);
        QVERIFY(handle);
        qint64 rows = 0, sum = 0;
        QVERIFY2(SqlHelpers::forEachIdChunkOn(handle, "SELECT id FROM n WHERE id IN (%1)", ids, &error,
                     [&](sqlite3_stmt* st) {
                         ++rows;
                         sum += sqlite3_column_int64(st, 0);
                         return true;
                     }),
            qPrintable(error));
        QCOMPARE(rows, qint64(count));
        // The sum catches a lost id hidden by a repeated one: for count 3 the ids must add up to 3
        // * 4 / 2 = 6.
        QCOMPARE(sum, qint64(count) * (count + 1) / 2);

        rows = 0;
        QVERIFY(SqlHelpers::forEachIdChunk(&db, "SELECT id FROM n WHERE id IN (%1)", ids, &error,
            [&](const QSqlQuery&) { return ++rows > 0; }));
        QCOMPARE(rows, qint64(count));
    }

    void failureStopsTheChunks()
    {
        QSqlDatabase db = BookFixture::open("book", m_file);
        QVector<qint64> ids(2 * SqlHelpers::kIdChunk, 1);
        QString error;
        sqlite3* handle = SqlHelpers::handleOrError(&db, &error);
        QVERIFY(handle);
        int calls = 0;
        QVERIFY(!SqlHelpers::forEachIdChunkOn(
            handle, "SELECT id FROM missing WHERE id IN (%1)", ids, &error, [&](sqlite3_stmt*) {
                ++calls;
                return true;
            }));
        QVERIFY2(error.contains("missing"), qPrintable(error));
        QCOMPARE(calls, 0);

        // A row function that fails stops the walk at its row.
        error.clear();
        QVERIFY(!SqlHelpers::forEachIdChunkOn(
            handle, "SELECT id FROM n WHERE id IN (%1)", {1, 2, 3}, &error, [&](sqlite3_stmt*) {
                ++calls;
                return false;
            }));
        // The counter was still 0 after the failed query above, so 1 means that the walk ended at
        // the first of three matching rows.
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(TestSqlHelpers)
#include "tst_sql_helpers.moc"
