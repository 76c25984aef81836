/*
 * Drives the KSQLITE driver through Qt's SQL classes and compares the results with what SQLite
 * itself reports. The tests go from option parsing and opening through binding, reading, cursor
 * moves, locks and transactions to schema queries, identifier quoting and Unicode functions. The
 * database tests share one temporary directory, in which they use separate files and connection
 * names. Their connections and queries live in an inner block, which has to end before
 * removeDatabase is called. Data-driven tests reopen the same file for each row, so their setup
 * must tolerate what an earlier row left behind.
 */
#include "storage/sql/ConnectOptions.h"
#include "storage/sql/SQLiteCipherDriver.h"
#include "tests/support/TestDb.h"

#include <QDate>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

class TestDriver : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Returns -1 when the query fails, which no real row count can equal. The table name is pasted
    // into the SQL unquoted, so pass only plain names.
    static int count(QSqlDatabase& db, const QString& table)
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT count(*) FROM ") + table) || !q.next())
            return -1;
        return q.value(0).toInt();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        TestDb::registerDriver();
        // The second call checks that registering twice does no harm and leaves the driver listed.
        TestDb::registerDriver();
        QVERIFY(QSqlDatabase::drivers().contains(QStringLiteral("KSQLITE")));
    }

    void plainBookWorksThroughQueriesAndTransactions()
    {
        const QString file = path("plain.kdb");
        {
            QSqlDatabase db = TestDb::open(file, "plain");
            QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            QVERIFY(q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n REAL, data BLOB)"));
            QVERIFY(db.transaction());
            // The driver reports no support for named placeholders (entry 5 in featureSet), so Qt
            // rewrites the names to question marks. This makes three positions out of two names,
            // and the value of :name has to reach the first and the third.
            QVERIFY(q.prepare("INSERT INTO t (name, n, data) VALUES (:name, :n, :name)"));
            q.bindValue(":name", QString::fromUtf8("Grüße"));
            q.bindValue(":n", 2.5);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            QCOMPARE(q.numRowsAffected(), 1);
            QCOMPARE(q.lastInsertId().toLongLong(), 1LL);
            QVERIFY(!q.isSelect());
            QVERIFY(db.commit());

            // The second insert is undone, so the count stays at the one row committed above.
            QVERIFY(db.transaction());
            QVERIFY(q.exec("INSERT INTO t (name) VALUES ('gone')"));
            QVERIFY(db.rollback());
            QCOMPARE(count(db, "t"), 1);

            QVERIFY(q.exec("SELECT name, n, data FROM t"));
            QVERIFY(q.isSelect());
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QString::fromUtf8("Grüße"));
            QCOMPARE(q.value(1).toDouble(), 2.5);
            // a name used twice is bound to both positions
            QCOMPARE(q.value(2).toString(), QString::fromUtf8("Grüße"));
            QVERIFY(!q.next());
            db.close();
        }
        // The block above has destroyed its query and connection handle. While such handles exist,
        // removeDatabase warns that the connection is still in use and its queries stop working.
        QSqlDatabase::removeDatabase("plain");
        // An unencrypted book stays a plain SQLite file.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The header is 16 bytes long including its closing zero byte. The explicit length keeps
        // that byte, since QByteArray would otherwise stop in front of it.
        QCOMPARE(f.read(16), QByteArray("SQLite format 3\0", 16));
    }

    void featureSet_data()
    {
        QTest::addColumn<int>("feature");
        QTest::addColumn<bool>("supported");
        // Indexed by the numeric value of QSqlDriver::DriverFeature, so the order must follow Qt's
        // enum. Entry 0, transactions, is supported; entry 1, the query size, is not, which is why
        // size() gives -1 in rowCacheMovesBackAndForth.
        const bool table[] = {
            true, false, true, true, true, false, true, true, false, true, true, false, true, false, false};
        for (int f = 0; f < 15; ++f)
            QTest::newRow(qPrintable(QString::number(f))) << f << table[f];
        // Values past the last entry have to give false as well, so that a feature unknown to the
        // driver counts as unsupported.
        QTest::newRow("beyond the table") << 15 << false;
        QTest::newRow("far beyond") << 31 << false;
    }

    void featureSet()
    {
        QFETCH(int, feature);
        QFETCH(bool, supported);
        SQLiteCipherDriver driver;
        QCOMPARE(driver.hasFeature(QSqlDriver::DriverFeature(feature)), supported);
    }

    void connectOptions_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("uri");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("newPassword");
        using C = ConnectOptions;
        // These are the defaults that the other rows depart from: a timeout of 5000, no flags and
        // the key mode KeyOpen.
        QTest::newRow("none") << "" << 5000 << false << false << false << int(C::KeyOpen) << "";
        QTest::newRow("timeout with trailing ;")
            << "QSQLITE_BUSY_TIMEOUT=2000;" << 2000 << false << false << false << int(C::KeyOpen) << "";
        // The whole value must be a number. "2s" is not read as 2 but leaves the default of 5000.
        QTest::newRow("timeout not a number")
            << "QSQLITE_BUSY_TIMEOUT=2s" << 5000 << false << false << false << int(C::KeyOpen) << "";
        // Blanks go from inside the value too, not just from its ends, so "1 5" becomes 15.
        QTest::newRow("blanks removed")
            << " QSQLITE_BUSY_TIMEOUT = 1 5 ;" << 15 << false << false << false << int(C::KeyOpen) << "";
        QTest::newRow("lower case ignored") << "qsqlite_busy_timeout=10;qsqlite_open_readonly" << 5000
                                            << false << false << false << int(C::KeyOpen) << "";
        // Empty entries and unknown words are skipped without disturbing the flags around them.
        QTest::newRow("flags") << "QSQLITE_OPEN_READONLY;;QSQLITE_OPEN_URI; QSQLITE_ENABLE_SHARED_CACHE;junk"
                               << 5000 << true << true << true << int(C::KeyOpen) << "";
        // Of several key options the last one decides the mode, as this row and the next show with
        // the same two options in either order.
        QTest::newRow("create then remove") << "QSQLITE_CREATE_KEY;QSQLITE_REMOVE_KEY" << 5000 << false
                                            << false << false << int(C::KeyRemove) << "";
        QTest::newRow("remove then create") << "QSQLITE_REMOVE_KEY;QSQLITE_CREATE_KEY" << 5000 << false
                                            << false << false << int(C::KeyCreate) << "";
        // The new password takes everything after the equals sign, with its blanks and semicolons
        // kept, as either may belong to it. An option placed behind it is therefore not
        // recognised: REMOVE_KEY ends up in the password here, while the timeout of 7 in front of
        // it still counts.
        QTest::newRow("update ends the list")
            << "QSQLITE_BUSY_TIMEOUT=7;QSQLITE_UPDATE_KEY= a;QSQLITE_REMOVE_KEY " << 7 << false << false
            << false << int(C::KeyUpdate) << " a;QSQLITE_REMOVE_KEY ";
        // Blanks are dropped from the option name but the value is split off at the first equals
        // sign, so the password is "x=y".
        QTest::newRow("update name with blanks")
            << "QSQLITE_UPDATE _KEY =x=y" << 5000 << false << false << false << int(C::KeyUpdate) << "x=y";
        QTest::newRow("update empty")
            << "QSQLITE_UPDATE_KEY=" << 5000 << false << false << false << int(C::KeyUpdate) << "";
        // Without an equals sign there is no password to change to, and the mode stays KeyOpen.
        QTest::newRow("update without = is unknown")
            << "QSQLITE_UPDATE_KEY" << 5000 << false << false << false << int(C::KeyOpen) << "";
    }

    void connectOptions()
    {
        QFETCH(QString, options);
        const ConnectOptions o = ConnectOptions::parse(options);
        QTEST(o.busyTimeout, "timeout");
        QTEST(o.readOnly, "readOnly");
        QTEST(o.openUri, "uri");
        QTEST(o.sharedCache, "shared");
        // Compared as int because the data column holds an int, which needs no meta type for the
        // enum.
        QTEST(int(o.keyMode), "mode");
        QTEST(o.newPassword, "newPassword");
    }

    void busyTimeoutReachesTheEngine_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("timeout");
        QTest::newRow("default") << "" << 5000;
        QTest::newRow("given") << "QSQLITE_BUSY_TIMEOUT=2000;" << 2000;
        QTest::newRow("not a number") << "QSQLITE_BUSY_TIMEOUT=x" << 5000;
    }

    void busyTimeoutReachesTheEngine()
    {
        QFETCH(QString, options);
        QFETCH(int, timeout);
        {
            QSqlDatabase db = TestDb::open(path("busy.kdb"), "busy", QString(), options);
            QVERIFY(db.isOpen());
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA busy_timeout") && q.next());
            QCOMPARE(q.value(0).toInt(), timeout);
        }
        QSqlDatabase::removeDatabase("busy");
    }

    void readOnlyAndOpenErrors()
    {
        const QString file = path("ro.kdb");
        {
            QSqlDatabase db = TestDb::open(file, "ro");
            QSqlQuery(db).exec("CREATE TABLE t (a)");
            db.close();
            // Connect options take effect in open(), so the connection was closed before they are
            // changed. The table made above stays in the file for the insert that must fail.
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(!q.exec("INSERT INTO t VALUES (1)"));
            QCOMPARE(q.lastError().nativeErrorCode(), QString::number(SQLITE_READONLY));
            db.close();

            // read-only does not create a missing file
            db.setDatabaseName(path("missing.kdb"));
            QVERIFY(!db.open());
            QVERIFY(!QFile::exists(path("missing.kdb")));
            // Without this reset the read-only option would still be in force and could be the
            // cause of the next failure. SQLite creates a missing file but not missing folders, so
            // the path alone makes this open fail.
            db.setConnectOptions(QString());
            db.setDatabaseName(path("no/such/folder/x.kdb"));
            QVERIFY(!db.open());
            QVERIFY(db.isOpenError());
            QCOMPARE(db.lastError().driverText(), QString("Error opening database"));
            QCOMPARE(db.lastError().databaseText(), QString("unable to open database file"));
            QCOMPARE(db.lastError().type(), QSqlError::ConnectionError);
            // An open failure carries the fixed code -1, not SQLite's own result code, so the
            // cause has to be read from the text.
            QCOMPARE(db.lastError().nativeErrorCode(), QString("-1"));
            // the next good open clears the open error
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QVERIFY(!db.isOpenError());
        }
        QSqlDatabase::removeDatabase("ro");
    }

    void handlesCarryEngineTypes()
    {
        {
            QSqlDatabase db = TestDb::open(path("h.kdb"), "h");
            const QVariant h = db.driver()->handle();
            // Code that takes the raw handle recognises it by this type name, so the spelling is
            // part of the driver's contract. The variant stores the pointer itself, hence data()
            // is a pointer to a sqlite3*.
            QCOMPARE(h.typeName(), "sqlite3*");
            QVERIFY(*static_cast<sqlite3* const*>(h.data()) != nullptr);
            QSqlQuery q(db);
            QVERIFY(q.prepare("SELECT 1"));
            QCOMPARE(q.result()->handle().typeName(), "sqlite3_stmt*");
            db.close();
            // After close the variant keeps its type but holds a null pointer, so a caller has to
            // test the pointer as well as the type name.
            QVERIFY(*static_cast<sqlite3* const*>(db.driver()->handle().data()) == nullptr);
        }
        QSqlDatabase::removeDatabase("h");
    }

    void statementErrors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("binds");
        QTest::addColumn<bool>("prepares");
        QTest::addColumn<QString>("driverText");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("code");
        // The codes are SQLite's result codes as text: 1 is SQLITE_ERROR, 21 SQLITE_MISUSE and 19
        // SQLITE_CONSTRAINT.
        QTest::newRow("does not compile") << "SELEC 1" << 0 << false << "Unable to execute statement"
                                          << int(QSqlError::StatementError) << "1";
        QTest::newRow("two statements")
            << "SELECT 1; SELECT 2" << 0 << false << "Unable to execute multiple statements at a time"
            << int(QSqlError::StatementError) << "21";
        // The statement compiles, and the mismatch of two placeholders and one value shows only in
        // exec(). The error does not come from the engine, so it has no native code.
        QTest::newRow("parameter count") << "SELECT ?, ?" << 1 << true << "Parameter count mismatch"
                                         << int(QSqlError::StatementError) << "";
        // A failure while the statement runs is reported as a fetch error of type ConnectionError,
        // unlike the compile errors above. Code 19 is the primary result code, not an extended
        // one.
        QTest::newRow("constraint") << "INSERT INTO u (a) VALUES (?)" << 1 << true << "Unable to fetch row"
                                    << int(QSqlError::ConnectionError) << "19";
    }

    void statementErrors()
    {
        QFETCH(QString, sql);
        QFETCH(int, binds);
        QFETCH(bool, prepares);
        {
            QSqlDatabase db = TestDb::open(path("err.kdb"), "err");
            QSqlQuery q(db);
            // The file is reused by each row of the test. These two statements may run again and
            // still leave exactly one row holding 1, which the constraint case then collides with.
            q.exec("CREATE TABLE IF NOT EXISTS u (a UNIQUE)");
            q.exec("INSERT OR IGNORE INTO u VALUES (1)");
            QCOMPARE(q.prepare(sql), prepares);
            // A statement that fails to prepare already carries its error, so running it would
            // only replace what is checked below.
            if (prepares) {
                for (int i = 0; i < binds; ++i)
                    q.addBindValue(1);
                QVERIFY(!q.exec());
                QVERIFY(!q.isActive());
            }
            QTEST(q.lastError().driverText(), "driverText");
            QTEST(int(q.lastError().type()), "type");
            QTEST(q.lastError().nativeErrorCode(), "code");
        }
        QSqlDatabase::removeDatabase("err");
    }

    void trailingSemicolonAndWhiteSpacePrepare()
    {
        {
            QSqlDatabase db = TestDb::open(path("ws.kdb"), "ws");
            QSqlQuery q(db);
            // The text left after the semicolon is only white space and must not be taken for a
            // second statement, unlike "SELECT 1; SELECT 2" in statementErrors.
            QVERIFY(q.prepare("SELECT 1;  \n\t "));
            QVERIFY(q.exec() && q.next());
            QCOMPARE(q.value(0).toInt(), 1);
        }
        QSqlDatabase::removeDatabase("ws");
    }

    void boundValueForms_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        // An invalid variant and a typed but null one must both arrive as SQL NULL, not as an
        // empty text or blob.
        QTest::newRow("invalid") << QVariant() << "null"
                                 << "";
        QTest::newRow("null string") << QVariant(QString()) << "null"
                                     << "";
        QTest::newRow("null bytes") << QVariant(QByteArray()) << "null"
                                    << "";
        QTest::newRow("null date") << QVariant(QDate()) << "null"
                                   << "";
        QTest::newRow("bool") << QVariant(true) << "integer"
                              << "1";
        QTest::newRow("int") << QVariant(-7) << "integer"
                             << "-7";
        // Above the 32-bit signed maximum of 2147483647. Bound as a plain int it would arrive as
        // -294967296.
        QTest::newRow("uint") << QVariant(4000000000u) << "integer"
                              << "4000000000";
        // The magnitude is 2^53 + 1, which a double cannot hold: a detour through one would give
        // -9007199254740992.
        QTest::newRow("qlonglong") << QVariant(Q_INT64_C(-9007199254740993)) << "integer"
                                   << "-9007199254740993";
        QTest::newRow("double") << QVariant(2.5) << "real"
                                << "2.5";
        QTest::newRow("string") << QVariant(QString::fromUtf8("Grüße 🔐")) << "text"
                                << QString::fromUtf8("Grüße 🔐");
        // The leading zero byte shows that the length is passed along and the data is not cut at
        // the first zero.
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff", 2)) << "blob"
                               << "";
        // Times are written with milliseconds padded to three digits, so 12 becomes .012. Fixed
        // widths keep the text order equal to the time order.
        QTest::newRow("time") << QVariant(QTime(9, 5, 7, 12)) << "text"
                              << "09:05:07.012";
        QTest::newRow("datetime") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 1, 2, 3))) << "text"
                                  << "2024-02-29T23:01:02.003";
        QTest::newRow("date") << QVariant(QDate(2024, 3, 1)) << "text"
                              << "2024-03-01";
        // This is 2^64 - 1, beyond SQLite's signed 64-bit integers, so it is bound as text to keep
        // all its digits.
        QTest::newRow("qulonglong") << QVariant(Q_UINT64_C(18446744073709551615)) << "text"
                                    << "18446744073709551615";
    }

    void boundValueForms()
    {
        QFETCH(QVariant, value);
        {
            QSqlDatabase db = TestDb::open(path("bind.kdb"), "bind");
            QSqlQuery q(db);
            // ?1 names the same parameter three times, so one bound value is seen as its storage
            // type, as text and unchanged.
            QVERIFY(q.prepare("SELECT typeof(?1), CAST(?1 AS TEXT), ?1"));
            q.addBindValue(value);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            QVERIFY(q.next());
            QTEST(q.value(0).toString(), "type");
            QFETCH(QString, type);
            // The text of a null or a blob is not compared. A blob is checked byte for byte below,
            // and for a null the storage type says enough.
            if (type != "blob" && type != "null")
                QTEST(q.value(1).toString(), "text");
            if (type == "blob")
                QCOMPARE(q.value(2).toByteArray(), value.toByteArray());
        }
        QSqlDatabase::removeDatabase("bind");
    }

    void valuesFollowTheEngineType()
    {
        {
            QSqlDatabase db = TestDb::open(path("vals.kdb"), "vals");
            QSqlQuery q(db);
            QVERIFY(
                q.exec("CREATE TABLE v (i INTEGER, b BIGINT, f REAL, t TEXT, x BLOB, n NUMERIC(5), o BOOL)"));
            // SQLite column types are preferences, not limits: the text cannot be converted to an
            // integer, so the INTEGER column stores it as text.
            QVERIFY(
                q.exec("INSERT INTO v VALUES ('text in int', 9007199254740993, 2.7, NULL, x'0102', 1, 1)"));
            QVERIFY(q.exec("SELECT i, b, f, t, x, n, o, 1 + 1, 'e' FROM v"));
            QVERIFY(q.next());
            // value() goes by what is stored in the row, so the INTEGER column yields a string
            // here. The record checked below goes by the declared type instead and reports Int for
            // the same column.
            QCOMPARE(q.value(0).userType(), int(QMetaType::QString));
            QCOMPARE(q.value(0).toString(), QString("text in int"));
            QCOMPARE(q.value(1).userType(), int(QMetaType::LongLong));
            // Also 2^53 + 1, so equality proves that the integer was not read as a double.
            QCOMPARE(q.value(1).toLongLong(), Q_INT64_C(9007199254740993));
            QCOMPARE(q.value(2).toDouble(), 2.7);
            QVERIFY(q.isNull(3));
            QVERIFY(q.value(3).isNull());
            QCOMPARE(q.value(3).type(), QVariant::String);
            QCOMPARE(q.value(4).toByteArray(), QByteArray("\x01\x02"));
            QVERIFY(!q.value(9).isValid()); // beyond the columns
            QVERIFY(q.isNull(9));

            const QSqlRecord rec = q.record();
            // Taken from the declared types: BIGINT is not mapped to an integer type and becomes
            // String, and NUMERIC(5) becomes Double in spite of its length. The last two columns
            // are expressions without a declaration, so they take the type of the current value.
            const QVariant::Type want[]
                = {QVariant::Int, QVariant::String, QVariant::Double, QVariant::String, QVariant::ByteArray,
                    QVariant::Double, QVariant::Bool, QVariant::Int, QVariant::String};
            QCOMPARE(rec.count(), 9);
            for (int i = 0; i < 9; ++i)
                QCOMPARE(rec.field(i).type(), want[i]);
            QCOMPARE(rec.field(7).typeID(), SQLITE_INTEGER);
            QCOMPARE(rec.fieldName(7), QString("1 + 1"));
            QVERIFY(rec.field(0).tableName().isEmpty());

            // The policy decides how a REAL value is converted when read, so the query runs again
            // after each change. The stored 2.7 is cut to 2, not rounded to 3.
            q.setNumericalPrecisionPolicy(QSql::LowPrecisionInt32);
            QVERIFY(q.exec("SELECT f FROM v"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).userType(), int(QMetaType::Int));
            QCOMPARE(q.value(0).toInt(), 2);
            q.setNumericalPrecisionPolicy(QSql::LowPrecisionInt64);
            QVERIFY(q.exec("SELECT f FROM v"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).userType(), int(QMetaType::LongLong));

            // a quoted column name loses its quotes; an empty result has
            // expression columns without a value type
            QVERIFY(q.exec("SELECT 1 AS \"a\"\"b\" FROM v WHERE 0"));
            QVERIFY(q.isActive());
            QVERIFY(q.isSelect());
            QCOMPARE(q.record().fieldName(0), QString("ab"));
            QCOMPARE(q.record().field(0).type(), QVariant::Invalid);
            QCOMPARE(q.record().field(0).typeID(), -1);
            QVERIFY(!q.next());
        }
        QSqlDatabase::removeDatabase("vals");
    }

    void rowCacheMovesBackAndForth()
    {
        {
            QSqlDatabase db = TestDb::open(path("rows.kdb"), "rows");
            QSqlQuery q(db);
            q.exec("CREATE TABLE r (n INTEGER, s TEXT)");
            // One transaction around the 1000 inserts saves a separate commit for each of them.
            db.transaction();
            q.prepare("INSERT INTO r VALUES (?, ?)");
            for (int i = 0; i < 1000; ++i) {
                q.addBindValue(i);
                // The text is three times the number, so a row's text shows its position: row 700
                // holds "2100" and row 333 holds "999".
                q.addBindValue(QString::number(i * 3));
                q.exec();
            }
            db.commit();

            QSqlQuery s(db); // scrollable
            QVERIFY(s.exec("SELECT n, s FROM r ORDER BY n"));
            QCOMPARE(s.size(), -1);
            QVERIFY(s.seek(7));
            // Going back is possible because a scrollable query keeps the rows it has read,
            // whereas the engine's statement only steps forward.
            QVERIFY(s.seek(5));
            QCOMPARE(s.value(0).toInt(), 5);
            QVERIFY(s.seek(700)); // beyond the first 128 cached rows
            QCOMPARE(s.value(1).toString(), QString("2100"));
            QVERIFY(s.previous());
            QCOMPARE(s.value(0).toInt(), 699);
            // last() has to read on to the end, since the number of rows is not known before; rows
            // count from 0, so 1000 rows end at 999.
            QVERIFY(s.last());
            QCOMPARE(s.at(), 999);
            QCOMPARE(s.value(0).toInt(), 999);
            QVERIFY(s.first());
            QCOMPARE(s.value(1).toString(), QString("0"));
            QVERIFY(s.seek(333));
            QCOMPARE(s.value(1).toString(), QString("999"));
            // Missing the end must not spoil the cached rows: last() still finds row 999
            // afterwards.
            QVERIFY(!s.seek(1000));
            QVERIFY(s.last());
            QCOMPARE(s.value(0).toInt(), 999);

            QSqlQuery f(db);
            f.setForwardOnly(true);
            QVERIFY(f.exec("SELECT n FROM r ORDER BY n"));
            QVERIFY(f.seek(7));
            QCOMPARE(f.value(0).toInt(), 7);
            // A forward-only query refuses to go back, and the refused moves do not shift it: it
            // stays at 7, so next() gives 8.
            QVERIFY(!f.seek(5));
            QVERIFY(!f.first());
            QVERIFY(f.next());
            QCOMPARE(f.value(0).toInt(), 8);
            QVERIFY(f.last());
            QCOMPARE(f.value(0).toInt(), 999);
            QVERIFY(!f.next());

            QSqlQuery e(db);
            // A result without rows is still an active SELECT; only the moves within it fail.
            QVERIFY(e.exec("SELECT n FROM r WHERE n < 0"));
            QVERIFY(e.isActive());
            QVERIFY(e.isSelect());
            QVERIFY(!e.next());
            QVERIFY(!e.first());
            QVERIFY(!e.last());
        }
        QSqlDatabase::removeDatabase("rows");
    }

    void finishReleasesTheReadLock()
    {
        const QString file = path("lock.kdb");
        {
            QSqlDatabase a = TestDb::open(file, "lockA");
            QSqlQuery qa(a);
            qa.exec("CREATE TABLE l (n)");
            for (int i = 0; i < 5; ++i)
                qa.exec(QStringLiteral("INSERT INTO l VALUES (%1)").arg(i));
            // The second connection needs a name of its own to get a separate engine handle. Its
            // timeout of 50 ms keeps the expected lock failure short, where the default would wait
            // for five seconds.
            QSqlDatabase b = TestDb::open(file, "lockB", QString(), "QSQLITE_BUSY_TIMEOUT=50");
            QSqlQuery qb(b);
            QVERIFY(qa.exec("SELECT n FROM l"));
            // With one of five rows read, the statement is still running and holds its read lock,
            // so the other connection cannot drop the table.
            QVERIFY(qa.next());
            QVERIFY(!qb.exec("DROP TABLE l"));
            QCOMPARE(qb.lastError().driverText(), QString("Unable to fetch row"));
            QCOMPARE(qb.lastError().nativeErrorCode(), QString::number(SQLITE_BUSY));
            QCOMPARE(qb.lastError().databaseText(), QString("database is locked"));
            // finish() resets the statement, which ends the read. The same DROP then succeeds
            // although the first connection and its query still exist.
            qa.finish();
            QVERIFY2(qb.exec("DROP TABLE l"), qPrintable(qb.lastError().text()));
        }
        QSqlDatabase::removeDatabase("lockA");
        QSqlDatabase::removeDatabase("lockB");
    }

    void closeFinalizesStatementsAndReopenUsesNewConnection()
    {
        {
            QSqlDatabase db = TestDb::open(path("close.kdb"), "close");
            QSqlQuery q(db);
            q.exec("CREATE TABLE IF NOT EXISTS c (n)");
            QVERIFY(q.prepare("SELECT count(*) FROM c"));
            QVERIFY(q.exec() && q.next());
            db.close(); // would fail with open statements
            QVERIFY(!db.lastError().isValid());
            QVERIFY(db.open());
            // The query was prepared on the old connection and is not carried over to the new one.
            // It has to fail cleanly until it is prepared again, and must not touch the finalized
            // statement.
            QVERIFY(!q.exec());
            QCOMPARE(q.lastError().driverText(), QString("Unable to fetch row"));
            QCOMPARE(q.lastError().databaseText(), QString("No query"));
            QVERIFY(q.prepare("SELECT count(*) FROM c"));
            QVERIFY(q.exec() && q.next());
            QCOMPARE(q.value(0).toInt(), 0);
            db.close();
            QVERIFY(!q.prepare("SELECT 1")); // a closed driver prepares nothing
        }
        QSqlDatabase::removeDatabase("close");
    }

    void transactionErrors()
    {
        {
            QSqlDatabase db = TestDb::open(path("tx.kdb"), "tx");
            QVERIFY(!db.commit());
            QCOMPARE(db.lastError().driverText(), QString("Unable to commit transaction"));
            QCOMPARE(db.lastError().databaseText(), QString("cannot commit - no transaction is active"));
            QCOMPARE(db.lastError().type(), QSqlError::TransactionError);
            QVERIFY(!db.rollback());
            QCOMPARE(db.lastError().driverText(), QString("Unable to rollback transaction"));
            QVERIFY(db.transaction());
            // SQLite does not nest transactions. The refused second begin leaves the first one
            // open, which the rollback below proves by succeeding.
            QVERIFY(!db.transaction());
            QCOMPARE(db.lastError().driverText(), QString("Unable to begin transaction"));
            QVERIFY(db.rollback());
            db.close();
            // A driver that was never opened refuses both calls without setting an error, so a
            // caller cannot rely on lastError() here and has to look at the return value.
            SQLiteCipherDriver closed;
            QVERIFY(!closed.beginTransaction());
            QVERIFY(!closed.commitTransaction());
            QVERIFY(!closed.lastError().isValid());
        }
        QSqlDatabase::removeDatabase("tx");
    }

    void tablesRecordsAndIdentifiers()
    {
        {
            QSqlDatabase db = TestDb::open(path("meta.kdb"), "meta");
            QSqlQuery q(db);
            // The mixed case of "Integer" checks that declared types are matched without regard to
            // case; the field must come out as Int below.
            QVERIFY(
                q.exec("CREATE TABLE m (id Integer PRIMARY KEY, name TEXT NOT NULL DEFAULT 'x', v REAL)"));
            QVERIFY(q.exec("CREATE TABLE k (a TEXT, b INT, PRIMARY KEY (a, b))"));
            QVERIFY(q.exec("CREATE VIEW w AS SELECT * FROM m"));
            QVERIFY(q.exec("CREATE TEMP TABLE tt (z)"));
            QCOMPARE(db.tables(QSql::Tables), QStringList({"m", "k", "tt"}));
            QCOMPARE(db.tables(QSql::Views), QStringList({"w"}));
            // AllTables joins tables and views in the order of the schema, then adds the temporary
            // table and the schema table itself. The lists are compared with their order, so the
            // order of the CREATE statements above matters.
            QCOMPARE(db.tables(QSql::AllTables), QStringList({"m", "k", "w", "tt", "sqlite_master"}));

            const QSqlRecord rec = db.record("\"m\"");
            QCOMPARE(rec.count(), 3);
            QCOMPARE(rec.field(0).type(), QVariant::Int);
            // A single integer primary key is filled in by SQLite when left out, so it counts as
            // an auto value. In table k the key spans two columns, so its INT column b does not.
            QVERIFY(rec.field(0).isAutoValue());
            QCOMPARE(rec.field(1).requiredStatus(), QSqlField::Required);
            // The default is the SQL text of the declaration, with its quotes, not the bare value
            // x.
            QCOMPARE(rec.field(1).defaultValue().toString(), QString("'x'"));
            QCOMPARE(rec.field(2).type(), QVariant::Double);
            QCOMPARE(db.record("main.m").count(), 3);
            QCOMPARE(db.primaryIndex("m").count(), 1);
            const QSqlIndex pk = db.primaryIndex("k");
            QCOMPARE(pk.count(), 2);
            QVERIFY(!pk.field(1).isAutoValue());
            db.close();
            // On a closed connection the list is empty rather than left over from the last query.
            QVERIFY(db.tables().isEmpty());
        }
        QSqlDatabase::removeDatabase("meta");
    }

    void escapeIdentifier_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "tMain"
                               << "\"tMain\"";
        // The dot separates schema and table, so each part gets its own quotes; quoted as a whole
        // it would name one table called a.b.
        QTest::newRow("schema") << "a.b"
                                << "\"a\".\"b\"";
        // A quote inside a name is doubled, as SQL requires, or it would end the identifier early.
        QTest::newRow("inner quote") << "a\"b"
                                     << "\"a\"\"b\"";
        // A name that is already quoted comes back as it stands, so escaping twice gives the same
        // result as escaping once.
        QTest::newRow("already quoted") << "\"x\""
                                        << "\"x\"";
        QTest::newRow("starts with quote") << "\"x"
                                           << "\"x";
        QTest::newRow("empty") << ""
                               << "";
    }

    void escapeIdentifier()
    {
        QFETCH(QString, name);
        // Escaping works on the text alone, so the driver needs no open connection.
        SQLiteCipherDriver driver;
        QTEST(driver.escapeIdentifier(name, QSqlDriver::TableName), "escaped");
    }

    // SQLite's built-in upper, NOCASE and LIKE fold only ASCII letters, so these results depend on
    // replacements that are registered per connection. Both an unencrypted book and one with a
    // password are opened to check that neither path skips this.
    void unicodeFunctionsOnEveryConnection()
    {
        for (const QString& pw : {QString(), QString("pw")}) {
            {
                QSqlDatabase db = TestDb::open(path(pw.isEmpty() ? "u1.kdb" : "u2.kdb"), "uni", pw);
                QSqlQuery q(db);
                QVERIFY(q.exec(
                    QString::fromUtf8("SELECT upper('äöü'), 'Ä' = 'ä' COLLATE NOCASE, 'ÄB' LIKE 'äb'")));
                QVERIFY(q.next());
                QCOMPARE(q.value(0).toString(), QString::fromUtf8("ÄÖÜ"));
                QCOMPARE(q.value(1).toInt(), 1);
                QCOMPARE(q.value(2).toInt(), 1);
            }
            // Removed inside the loop because the next pass opens its file under the same
            // connection name.
            QSqlDatabase::removeDatabase("uni");
        }
    }
};

QTEST_GUILESS_MAIN(TestDriver)
#include "tst_driver.moc"
