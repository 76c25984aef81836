/*
 * Runs DBOptimizer against throwaway books on disk and checks the outcome from outside: the rows,
 * the free pages, the attachment folders and the overlay calls it made on its host. A test builds
 * a book with makeBook, hands the optimizer a FakeHost rooted at the same Books folder, calls
 * OptimizeDatabase and then reads the database through SqliteCli rather than through the
 * optimizer's own connection. The fake host keeps its calls in order, so comparing the list also
 * proves the sequence of show, titles and hide. The book path set by makeBook is shared state,
 * which is why makeBook has to come before any query on it.
 */
#include "storage/book/DBOptimizer.h"
#include "storage/book/OptimizerHost.h"
#include "tests/storage/BookFixture.h"
#include "tests/support/TempBooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Stands in for the main window: the Books folder and a recorded overlay.
class FakeHost : public OptimizerHost
{
public:
    explicit FakeHost(const QString& books)
        : m_books(books)
    {
    }

    // Falls back to the Books folder itself when the named subfolder does not exist, so a caller
    // cannot tell a missing book from an empty path and has to compare or check the folder it
    // gets. missingBookFolder relies on this.
    QDir Dir(QString name, bool create) override
    {
        QDir books(m_books);
        if (create)
            books.mkpath(name);
        return books.exists(name) ? QDir(books.filePath(name)) : books;
    }
    // The flags are recorded as digits, so white on with second and cancel off becomes "show 1 0
    // 0", the text the tests compare with.
    void ShowProgress(bool white, bool second, bool cancel) override
    {
        calls << QStringLiteral("show %1 %2 %3").arg(white).arg(second).arg(cancel);
        shown = true;
    }
    void SetProgressTitle(QString text) override
    {
        // A title set before the overlay is shown, or after it is hidden, adds an extra entry,
        // which makes the exact list comparisons in the tests fail.
        calls << QStringLiteral("title ") + text;
        if (!shown)
            calls << "title while hidden";
    }
    void HideProgress() override
    {
        calls << "hide";
        shown = false;
    }

    QStringList calls;
    bool shown = false;

private:
    QString m_books;
};

} // namespace

class TestDbOptimizer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempBooks> m_app;
    // Database path of the book made last by makeBook; the queries in the tests go there.
    QString m_db;

    // Creates a book from tree.sql plus the extra SQL, then gives records 3, 4 and 5 an attachment
    // folder each. The purge tests expect 3 and 5 to be removed and 4 to stay, so both outcomes
    // are covered. A failing QVERIFY in here leaves just this helper, though the test is still
    // marked as failed.
    void makeBook(const QString& name, const QString& extra = QString())
    {
        m_db = m_app->bookDbPath(name);
        QVERIFY(BookFixture::make(m_db, {"tree.sql"}, extra));
        for (const char* id : {"3", "4", "5"}) {
            const QString folder = m_app->bookFolder(name) + "/_files/" + id;
            QDir().mkpath(folder);
            QFile f(folder + "/note.txt");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("attached");
        }
    }
    QString filesOf(const QString& name)
    {
        QStringList entries
            = QDir(m_app->bookFolder(name) + "/_files").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Sorted so that the joined text does not depend on the order in which the file system
        // lists folders.
        entries.sort();
        return entries.join(',');
    }

private slots:
    void initTestCase() { BookFixture::registerDriver(); }
    // Runs before each test function and each data row, so no row sees a book changed by an
    // earlier one.
    void init() { m_app.reset(new TempBooks); }

    void optimise_data()
    {
        QTest::addColumn<bool>("purge");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("folders");
        // Records 3 and 5 are the ones the purge takes, so their ids vanish from all three tables
        // and their folders from disk.
        QTest::newRow("purge asked") << true
                                     << QStringList {"show 1 0 0", "title Removing hidden records",
                                            "title Compress database", "hide"}
                                     << "1,2,4,6,7,8"
                                     << "4";
        // Without a purge the compress step still runs, but the hidden records and their folders
        // stay.
        QTest::newRow("purge not asked")
            << false << QStringList {"show 1 0 0", "title Compress database", "hide"} << "1,2,3,4,5,6,7,8"
            << "3,4,5";
    }
    void optimise()
    {
        QFETCH(bool, purge);
        QFETCH(QStringList, calls);
        QFETCH(QString, records);
        QFETCH(QString, folders);
        // Filling a table with 100 blobs of 3000 bytes and emptying it again leaves free pages in
        // the file. With 4096-byte pages a page holds one such row, so roughly 100 pages become
        // free, well above the 50 required below. Without them, a free page count of 0 after the
        // run would prove nothing.
        makeBook("Alpha",
            "CREATE TABLE filler (b BLOB); INSERT INTO filler SELECT randomblob(3000) FROM "
            "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 100) SELECT x FROM c);"
            "DELETE FROM filler;");
        QVERIFY(SqliteCli::value(m_db, "PRAGMA freelist_count;").toInt() > 50);
        FakeHost host(m_app->booksPath());
        // Declared before the optimizer so that it is destroyed after it. In the opposite order
        // the owner would try to delete a child that lives on the stack.
        QObject owner;
        DBOptimizer opt(&host, &owner);
        QCOMPARE(opt.parent(), &owner);
        QVERIFY(opt.OptimizeDatabase("Alpha", purge));
        QCOMPARE(host.calls, calls);
        QCOMPARE(SqliteCli::query(m_db, "SELECT id FROM tMain ORDER BY id;").join(','), records);
        QCOMPARE(SqliteCli::query(m_db, "SELECT recId FROM tString ORDER BY recId;").join(','), records);
        QCOMPARE(SqliteCli::query(m_db, "SELECT recId FROM tEvent ORDER BY recId;").join(','), records);
        QCOMPARE(SqliteCli::value(m_db, "PRAGMA freelist_count;"), QString("0"));
        // The purged records' attached files go with them.
        QCOMPARE(filesOf("Alpha"), folders);
        QVERIFY(QSqlDatabase::contains("db_opt"));
        // The connection stays registered but closed. Passing false looks it up without opening
        // it, since the default would open it and spoil the check.
        QVERIFY(!QSqlDatabase::database("db_opt", false).isOpen());

        // A second run replaces the connection left by the first.
        host.calls.clear();
        QVERIFY(opt.OptimizeDatabase("Alpha", purge));
        QCOMPARE(host.calls, calls);
    }

    void nothingHiddenStillSucceeds()
    {
        makeBook("Plain", "UPDATE tMain SET del = 0;");
        FakeHost host(m_app->booksPath());
        DBOptimizer opt(&host, nullptr);
        QVERIFY(opt.OptimizeDatabase("Plain", true));
        // With no record marked as deleted, an empty purge counts as success and touches neither
        // the 8 records nor their folders.
        QCOMPARE(SqliteCli::value(m_db, "SELECT count(*) FROM tMain;"), QString("8"));
        QCOMPARE(filesOf("Plain"), QString("3,4,5"));
    }

    // A purged record's folder that is a link, or holds one, loses the link,
    // never what lies behind it.
    void purgeNeverFollowsLinks()
    {
        makeBook("Linked");
        QTemporaryDir outside;
        QVERIFY(QDir().mkpath(outside.filePath("a/inner")) && QDir().mkpath(outside.filePath("b")));
        for (const char* file : {"a/keep.txt", "a/inner/keep.txt", "b/keep.txt"}) {
            QFile f(outside.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString files = m_app->bookFolder("Linked") + "/_files/";
        // Record 3's folder itself becomes a link, while record 5 keeps a real folder with a link
        // inside, so the purge meets a link at both levels.
        QVERIFY(QDir(files + "3").removeRecursively());
        QVERIFY(QFile::link(outside.filePath("a"), files + "3"));
        QVERIFY(QFile::link(outside.filePath("b"), files + "5/elsewhere"));

        FakeHost host(m_app->booksPath());
        DBOptimizer opt(&host, nullptr);
        QVERIFY(opt.OptimizeDatabase("Linked", true));
        // isSymLink looks at the entry itself, whereas exists would follow the link and report on
        // its target.
        QVERIFY(!QFileInfo(files + "3").isSymLink());
        QVERIFY(!QFileInfo::exists(files + "5"));
        QCOMPARE(filesOf("Linked"), QString("4"));
        for (const char* file : {"a/keep.txt", "a/inner/keep.txt", "b/keep.txt"})
            QVERIFY2(QFileInfo::exists(outside.filePath(file)), file);
    }

    // The host hands back the Books folder for an unknown name. The optimizer has to notice that
    // and give up before it touches the overlay.
    void missingBookFolder()
    {
        FakeHost host(m_app->booksPath());
        DBOptimizer opt(&host, nullptr);
        QVERIFY(!opt.OptimizeDatabase("Nobody", true));
        QVERIFY(host.calls.isEmpty());
    }

    void failedPurgeHidesOverlay()
    {
        // The trigger aborts any delete from tTags, which makes the purge fail partway. The
        // expected calls have no compress title, so compression is not attempted after a failed
        // purge, and all 8 records and the three folders must still be there.
        makeBook(
            "Stuck", "CREATE TRIGGER stop BEFORE DELETE ON tTags BEGIN SELECT RAISE(ABORT, 'stuck'); END;");
        FakeHost host(m_app->booksPath());
        DBOptimizer opt(&host, nullptr);
        QVERIFY(!opt.OptimizeDatabase("Stuck", true));
        QCOMPARE(host.calls, QStringList({"show 1 0 0", "title Removing hidden records", "hide"}));
        QCOMPARE(SqliteCli::value(m_db, "SELECT count(*) FROM tMain;"), QString("8"));
        QCOMPARE(filesOf("Stuck"), QString("3,4,5"));
        QVERIFY(!QSqlDatabase::database("db_opt", false).isOpen());
    }

    void protectedBookAlwaysFails_data()
    {
        QTest::addColumn<bool>("purge");
        QTest::newRow("purge") << true;
        QTest::newRow("compress only") << false;
    }
    void protectedBookAlwaysFails()
    {
        QFETCH(bool, purge);
        makeBook("Secret");
        KB_ENCRYPT(m_db, "hidden");
        QFile f(m_db);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        // Closed before the run so the test holds no handle on the database; the same object is
        // reopened later to compare the bytes.
        f.close();
        FakeHost host(m_app->booksPath());
        DBOptimizer opt(&host, nullptr);
        QVERIFY(!opt.OptimizeDatabase("Secret", purge));
        QVERIFY(!host.shown);
        // Accepts a failure either before the overlay is shown or after it, as long as each show
        // is matched by a hide.
        QCOMPARE(host.calls.count("hide"), host.calls.count("show 1 0 0"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(filesOf("Secret"), QString("3,4,5"));
    }
};

QTEST_GUILESS_MAIN(TestDbOptimizer)
#include "tst_dboptimizer.moc"
