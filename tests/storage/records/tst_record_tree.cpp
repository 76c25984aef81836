/*
 * Builds a database of ordinary, cyclic, self-parented and orphaned records, reads it through
 * RecordTree with different level limits and compares the collected descendants. Qt Test calls
 * initTestCase first, a _data slot before the test it feeds, and cleanup after each row. The
 * temporary directory is shared: the descendant rows reopen one tree file, while the failure rows
 * create their own files.
 */
#include "storage/records/RecordTree.h"
#include "tests/storage/BookFixture.h"

#include <QTemporaryDir>
#include <QtTest>

// The child map read level by level and, for deep subtrees, in one pass over
// the whole table: both reads give the same descendants.
class TestRecordTree : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_file;

    static QStringList texts(const QVector<qint64>& ids)
    {
        QStringList out;
        for (qint64 id : ids)
            out << QString::number(id);
        return out;
    }

private slots:
    void initTestCase()
    {
        BookFixture::registerDriver();
        m_file = m_dir.filePath(QStringLiteral("tree.kdb"));
        // The fixture tree, a cycle, a self-parented record and a chain below
        // a parent that does not exist, with ids out of sequence order.
        QVERIFY(BookFixture::make(m_file, {"tree.sql"},
            "INSERT INTO tMain (id, parId, sequence) VALUES (20, 21, 1), (21, 20, 1), (22, 22, 1),"
            " (30, 99, 1), (33, 32, 1), (31, 30, 2), (32, 31, 1), (34, 30, 1);"));
    }
    // Runs after each data row, failed ones included, so that the next row can open a connection
    // named "book" again.
    void cleanup() { BookFixture::close("book"); }

    void descendantsAtEveryReadDepth_data()
    {
        QTest::addColumn<int>("maxLevels");
        QTest::addColumn<QVector<qint64>>("roots");
        QTest::addColumn<QStringList>("descendants");
        struct Case
        {
            const char* name;
            QVector<qint64> roots;
            QStringList descendants;
        };
        // Descendants come level by level, and siblings do not follow sequence: below 30, record
        // 34 has sequence 1 and 31 has 2, yet 31 comes first. A root is not listed below itself,
        // so the cycle from 20 ends at 21.
        const Case cases[] = {
            {"top level", {0}, {"1", "6", "2", "3", "4", "5", "7", "8"}},
            {"two roots", {2, 6}, {"4", "7", "8"}},
            {"cycle", {20}, {"21"}},
            {"self parent", {22}, {}},
            {"chain", {30}, {"31", "34", "32", "33"}},
            {"missing", {99}, {"30", "31", "34", "32", "33"}},
            {"leaf", {4}, {}},
        };
        // Zero reads the whole table at once. The chain below 99 is four levels deep, so it
        // exceeds the limits 1 and 2 but fits into 32.
        for (int levels : {0, 1, 2, 32}) {
            for (const Case& c : cases)
                QTest::addRow("%s, %d levels", c.name, levels) << levels << c.roots << c.descendants;
        }
    }
    void descendantsAtEveryReadDepth()
    {
        QFETCH(int, maxLevels);
        QFETCH(QVector<qint64>, roots);
        QFETCH(QStringList, descendants);
        QSqlDatabase db = BookFixture::open("book", m_file);
        RecordTree tree;
        QString error;
        QVERIFY2(tree.read(&db, roots, &error, maxLevels), qPrintable(error));
        QVector<qint64> out;
        for (qint64 root : roots)
            tree.appendDescendants(root, out);
        QCOMPARE(texts(out), descendants);
        QVERIFY(error.isEmpty());
    }

    void readFailsWithTheReason_data()
    {
        QTest::addColumn<int>("maxLevels");
        QTest::newRow("by levels") << 32;
        QTest::newRow("whole table") << 0;
    }
    void readFailsWithTheReason()
    {
        QFETCH(int, maxLevels);
        const QString file = m_dir.filePath(QStringLiteral("empty%1.kdb").arg(maxLevels));
        QVERIFY(SqliteCli::run(file, "CREATE TABLE other (x);"));
        QSqlDatabase db = BookFixture::open("book", file);
        RecordTree tree;
        QString error;
        QVERIFY(!tree.read(&db, {1}, &error, maxLevels));
        QVERIFY2(error.contains("tMain"), qPrintable(error));

        // A closed connection must be reported too; error is emptied first so that the earlier
        // text cannot satisfy the check.
        db.close();
        error.clear();
        QVERIFY(!RecordTree().read(&db, {1}, &error, maxLevels));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRecordTree)
#include "tst_record_tree.moc"
