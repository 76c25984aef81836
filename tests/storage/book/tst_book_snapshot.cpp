// A snapshot of a database taken through its own connection, held in
// exclusive locking mode as a served book's is, while that connection keeps
// writing between the steps: the copy is whole, holds exactly what was
// committed when the last step ran, is keyed as the book is, and a copy cut
// by a full disk leaves no file and the book as it was.
#include "storage/book/BookSnapshot.h"
#include "storage/sql/SqliteConnection.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestDb.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The rows of the table as "id|hex", in id order, through the connection.
QStringList contentOf(QSqlDatabase& db)
{
    QStringList rows;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT id, hex(v) FROM t ORDER BY id")))
        return {QStringLiteral("ERROR")};
    while (q.next())
        rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
    return rows;
}

bool exec(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    return q.exec(sql);
}

// A row of about 3 KiB: its own page or more.
bool addRow(QSqlDatabase& db, int id)
{
    return exec(db, QStringLiteral("INSERT INTO t VALUES (%1, randomblob(3000))").arg(id));
}

// Whether a connection of its own reads the table at once (no busy wait).
bool readsElsewhere(const QString& path, const QString& password)
{
    bool read = false;
    {
        QSqlDatabase other = TestDb::open(path, "other", password, "QSQLITE_BUSY_TIMEOUT=0");
        QSqlQuery q(other);
        read = other.isOpen() && q.exec("SELECT count(*) FROM t") && q.next();
    }
    QSqlDatabase::removeDatabase("other");
    return read;
}

} // namespace

class TestBookSnapshot : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void copyHoldsWhatTheLastStepFound_data();
    void copyHoldsWhatTheLastStepFound();
    void copyCutByAFullDiskLeavesNoFile();

private:
    // The book at `path` with 200 rows, under `password` when given, open as
    // the connection "book" in exclusive locking mode, its lock taken.
    bool makeBook(const QString& password);

    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    QSqlDatabase book;
};

void TestBookSnapshot::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    path = dir->filePath("KestBook1_0.kdb");
}

void TestBookSnapshot::cleanup()
{
    book.close();
    book = QSqlDatabase();
    QSqlDatabase::removeDatabase("book");
    dir.reset();
}

bool TestBookSnapshot::makeBook(const QString& password)
{
    {
        QSqlDatabase plain = TestDb::open(path, "make");
        if (!exec(plain, "CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)"))
            return false;
        for (int i = 1; i <= 200; ++i) {
            if (!addRow(plain, i))
                return false;
        }
        plain.close();
        if (!password.isEmpty()) {
            QSqlDatabase keyed = TestDb::open(path, "key", password, "QSQLITE_CREATE_KEY");
            if (!keyed.isOpen())
                return false;
            keyed.close();
        }
    }
    QSqlDatabase::removeDatabase("make");
    QSqlDatabase::removeDatabase("key");
    book = TestDb::open(path, "book", password);
    return book.isOpen() && exec(book, "PRAGMA locking_mode = EXCLUSIVE") && exec(book, "BEGIN EXCLUSIVE")
        && exec(book, "COMMIT");
}

void TestBookSnapshot::copyHoldsWhatTheLastStepFound_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QString();
    QTest::newRow("protected") << QStringLiteral("Secret \u00e9");
}

void TestBookSnapshot::copyHoldsWhatTheLastStepFound()
{
    QFETCH(QString, password);
    QVERIFY(makeBook(password));
    const QString target = dir->filePath("copy.kdb.part");
    BookSnapshot snapshot(sqliteConnectionOf(book), target);
    int steps = 0;
    int next = 201;
    BookSnapshot::Progress progress = BookSnapshot::More;
    QString error;
    while (progress == BookSnapshot::More) {
        progress = snapshot.Step(40, &error);
        ++steps;
        // The connection's own writes between the steps: new rows, a row
        // copied already changed, one removed.
        if (progress == BookSnapshot::More) {
            QVERIFY(addRow(book, next++));
            QVERIFY(exec(book, QStringLiteral("UPDATE t SET v = randomblob(500) WHERE id = %1").arg(steps)));
            QVERIFY(exec(book, QStringLiteral("DELETE FROM t WHERE id = %1").arg(100 + steps)));
        }
        QVERIFY(steps < 1000);
    }
    QCOMPARE(progress, BookSnapshot::Done);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(steps > 3, qPrintable(QString::number(steps)));
    const QStringList expected = contentOf(book);
    QCOMPARE(expected.size(), 200);

    // The book is still held: no other connection reads it.
    QVERIFY(!readsElsewhere(path, password));
    QVERIFY(addRow(book, next++));

    QCOMPARE(TestDb::rows(target, password, "PRAGMA integrity_check"), QStringList {"ok"});
    {
        QSqlDatabase copy = TestDb::open(target, "copy", password);
        QVERIFY(copy.isOpen());
        QCOMPARE(contentOf(copy), expected);
        copy.close();
    }
    QSqlDatabase::removeDatabase("copy");
    if (!password.isEmpty()) {
        // Keyed as the book: nothing reads without the password, and the
        // stored bytes hold no page in the clear.
        QCOMPARE(TestDb::rows(target, QString(), "SELECT count(*) FROM t"), QStringList {"ERROR"});
        QCOMPARE(TestDb::rows(target, "wrong", "SELECT count(*) FROM t"), QStringList {"ERROR"});
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("CREATE TABLE"));
    }
    // Finished: no more steps.
    QCOMPARE(snapshot.Step(40), BookSnapshot::Failed);
    QVERIFY(QFile::exists(target));
}

void TestBookSnapshot::copyCutByAFullDiskLeavesNoFile()
{
    SmallDisk disk(256 * 1024);
    REQUIRE_SMALL_DISK(disk);
    QVERIFY(makeBook("pw"));
    const QStringList before = contentOf(book);
    const QString target = disk.filePath("copy.kdb.part");
    BookSnapshot snapshot(sqliteConnectionOf(book), target);
    QString error;
    BookSnapshot::Progress progress = BookSnapshot::More;
    int steps = 0;
    while (progress == BookSnapshot::More && steps < 1000) {
        progress = snapshot.Step(20, &error);
        ++steps;
    }
    QCOMPARE(progress, BookSnapshot::Failed);
    // It failed on the way, not at the start.
    QVERIFY2(steps > 2, qPrintable(QString::number(steps)));
    QVERIFY2(error.contains(target), qPrintable(error));
    QVERIFY(!QFile::exists(target));
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The book is as it was, and its connection goes on.
    QCOMPARE(contentOf(book), before);
    QVERIFY(addRow(book, 500));
    book.close();
    QCOMPARE(TestDb::rows(path, "pw", "PRAGMA integrity_check"), QStringList {"ok"});
    QCOMPARE(TestDb::rows(path, "pw", "SELECT count(*) FROM t"), QStringList {"201"});
}

QTEST_GUILESS_MAIN(TestBookSnapshot)
#include "tst_book_snapshot.moc"
