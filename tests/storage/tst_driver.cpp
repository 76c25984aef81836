/*
 * Exercises the KSQLITE driver through Qt's SQL classes on an unencrypted file. One connection
 * creates a table, commits a row with bound values, rolls a second one back and reads the first
 * again. After the connection is removed, the raw header shows that the file is still in SQLite's
 * own format.
 */
#include "storage/ConnectOptions.h"
#include "storage/SQLiteCipherDriver.h"
#include "tests/support/TestDb.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

class TestDriver : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Gives -1 when the query fails, so a missing table is not taken for an empty one. The name is
    // joined into the text because SQL cannot bind a table name.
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
        // The second call checks that registering again does no harm.
        TestDb::registerDriver();
        QVERIFY(QSqlDatabase::drivers().contains(QStringLiteral("KSQLITE")));
    }

    void plainBookWorksThroughQueriesAndTransactions()
    {
        const QString file = path("plain.kdb");
        {
            // The block ends the lives of the handle and the query before removeDatabase, which
            // expects no users of the connection.
            QSqlDatabase db = TestDb::open(file, "plain");
            QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            QVERIFY(q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n REAL, data BLOB)"));
            QVERIFY(db.transaction());
            QVERIFY(q.prepare("INSERT INTO t (name, n, data) VALUES (:name, :n, :name)"));
            q.bindValue(":name", QString::fromUtf8("Grüße"));
            q.bindValue(":n", 2.5);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            QCOMPARE(q.numRowsAffected(), 1);
            QCOMPARE(q.lastInsertId().toLongLong(), 1LL);
            QVERIFY(!q.isSelect());
            QVERIFY(db.commit());

            QVERIFY(db.transaction());
            QVERIFY(q.exec("INSERT INTO t (name) VALUES ('gone')"));
            QVERIFY(db.rollback());
            // The table would count 2 here if the rollback had not undone the second insert.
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
        QSqlDatabase::removeDatabase("plain");
        // An unencrypted book stays a plain SQLite file.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The length is given because the header ends in a zero byte; without it the expected
        // value would stop at 15 bytes.
        QCOMPARE(f.read(16), QByteArray("SQLite format 3\0", 16));
    }
};

QTEST_GUILESS_MAIN(TestDriver)
#include "tst_driver.moc"
