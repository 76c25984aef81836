/*
 * Copies branches of a book's record tree out to files, inserts such files into books, and
 * compares the tables on both sides. A typical test builds a fresh book from the same small tree,
 * runs the copy over a Qt connection and then reads the result back by file path. Expected ids
 * rest on that tree ending at record 8, so the first new record is 9. Failure tests dump the book
 * before and after, since a refused copy must change nothing. After each test the cleanup closes
 * the books and checks that the copying code left no connection of its own.
 */
#include "storage/records/BranchCopy.h"
#include "tests/storage/BookFixture.h"
#include "tests/support/FileSizeCap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// prevId is left out because the copies leave it NULL; the tests look at it separately.
const QString kMainColumns = "id, parId, sequence, createTime, del, value, name, color, icon";
// recId has to stay first here and in columnsOf: the insert test cuts it off each output line to
// translate it into the new id.
const QString kEventColumns = "recId, sequence, name, value, color, eventDate, eventTime, repeat, state, "
                              "remindIn, remindInUnit, actual, actualUnit";
// tBookmarks is not listed, as bookmarks do not travel with a branch; the tests check its row
// count instead.
const QStringList kFieldTables = {"tString", "tText", "tNumber", "tDateTime", "tLink", "tTags", "tEvent"};

QString columnsOf(const QString& table)
{
    return table == "tEvent" ? kEventColumns : QString("recId, sequence, name, value, color");
}

} // namespace

class TestDbBranch : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_book;
    QStringList m_messages;
    int m_serial = 0;

    // One counter serves all stems, giving names such as book1.kdb and export2.kdb, so no path
    // comes back within a run and no test meets the file of another.
    QString newPath(const QString& stem)
    {
        return m_dir.filePath(QStringLiteral("%1%2.kdb").arg(stem).arg(++m_serial));
    }

    // Points m_book at the new file, which the later checks read by path. The extra SQL adds rows
    // or triggers to the tree. If the file cannot be made, the result is an invalid connection and
    // the test fails at its first use.
    QSqlDatabase freshBook(const QString& extra = QString())
    {
        m_book = newPath("book");
        if (!BookFixture::make(m_book, {"tree.sql"}, extra))
            return QSqlDatabase();
        return BookFixture::open("book", m_book);
    }

    // A branch file written by the stock tool.
    QString sourceFile(const QString& rows, bool schema = true)
    {
        const QString path = newPath("source");
        // With the schema, the rows go into the usual book tables. Without it, the SQL has to
        // create its own tables, which lets a test supply columns that the usual ones would not
        // allow.
        if (!(schema ? BookFixture::make(path, {}, rows) : BookFixture::run(path, {}, rows)))
            return QString();
        return path;
    }

    // Opens the file as the book page does ("_import", upgraded) and inserts it.
    int insertFrom(
        QSqlDatabase* book, const QString& path, int parent, int after, QHash<QString, QString>& map)
    {
        // Nothing here removes the "_import" connection: the insertion has to do that itself,
        // whether it succeeds or refuses, and cleanup fails the test if the name is still there.
        QSqlDatabase source = BookFixture::open("_import", path, QString(), "QSQLITE_BUSY_TIMEOUT=2000;");
        DB::UpdateSystemTables(&source);
        return DB::InsertBranchFromDb(book, &source, parent, after, map);
    }

    // Reads the file by its path and not through the test's connection, so it shows what was
    // committed.
    QStringList rows(const QString& file, const QString& sql) { return SqliteCli::query(file, sql); }

    // "id:sequence" of the children of a record, by sequence.
    QString childSequences(const QString& file, int parent)
    {
        // Sorting by id as well keeps the text stable if two siblings share a number. For record 6
        // of the tree it gives 8:1,7:2.
        return rows(file,
            QStringLiteral("SELECT id || ':' || sequence FROM tMain WHERE parId = %1 ORDER BY sequence, id;")
                .arg(parent))
            .join(',');
    }

private slots:
    void initTestCase()
    {
        BookFixture::registerDriver();
        // The messages collect in m_messages, which init empties before each test, so a test can
        // tell whether its own calls reported something.
        DB::SetMessageHook([this](const QString& text) { m_messages << text; });
    }
    void init() { m_messages.clear(); }
    void cleanup()
    {
        BookFixture::close("book");
        BookFixture::close("target");
        // No test opens "dbExport", so finding it here would mean that an export left it behind.
        QVERIFY(!QSqlDatabase::contains("dbExport"));
        QVERIFY(!QSqlDatabase::contains("_import"));
    }

    // ---- export ------------------------------------------------------------

    void exportCopiesTheBranch_data()
    {
        QTest::addColumn<int>("record");
        QTest::addColumn<QStringList>("expected");
        // Descendants are expected first and the exported record last. Hidden records count like
        // others: record 3 is hidden and still comes along with its child 5. An id that does not
        // exist is no failure: the list holds just that id and the file has no records.
        QTest::newRow("leaf") << 4 << QStringList {"4"};
        QTest::newRow("with hidden grandchild") << 1 << QStringList {"2", "3", "4", "5", "1"};
        QTest::newRow("hidden root") << 3 << QStringList {"5", "3"};
        QTest::newRow("missing") << 99 << QStringList {"99"};
    }
    void exportCopiesTheBranch()
    {
        QFETCH(int, record);
        QFETCH(QStringList, expected);
        QSqlDatabase db = freshBook();
        const QString out = newPath("export");
        QFile(out).open(QIODevice::WriteOnly); // the book page creates it empty
        QCOMPARE(DB::CopyBranchToOtherDb(&db, out, record), expected);
        QVERIFY(db.isOpen());
        QVERIFY(m_messages.isEmpty());

        // The returned ids also select the rows of the book to compare with, so a record that was
        // listed but not written, or written but not listed, shows up as a difference.
        const QString in = expected.join(',');
        // Every row as in the book, the root lifted to the top level.
        QCOMPARE(rows(out, QStringLiteral("SELECT %1 FROM tMain ORDER BY id;").arg(kMainColumns)),
            rows(m_book,
                QStringLiteral("SELECT id, CASE id WHEN %1 THEN 0 ELSE parId END, sequence, createTime, "
                               "del, value, name, color, icon FROM tMain WHERE id IN (%2) ORDER BY id;")
                    .arg(record)
                    .arg(in)));
        // Field rows keep their record ids on export, so both sides can be compared directly,
        // without a map.
        for (const QString& table : kFieldTables)
            QCOMPARE(rows(out,
                         QStringLiteral("SELECT %1 FROM %2 ORDER BY recId, sequence;")
                             .arg(columnsOf(table), table)),
                rows(m_book,
                    QStringLiteral("SELECT %1 FROM %2 WHERE recId IN (%3) ORDER BY recId, sequence;")
                        .arg(columnsOf(table), table, in)));
        QCOMPARE(SqliteCli::value(out, "SELECT count(*) FROM tBookmarks;"), QString("0"));
        QCOMPARE(SqliteCli::value(out, "SELECT count(*) FROM tMain WHERE prevId IS NOT NULL;"), QString("0"));
        QCOMPARE(SqliteCli::columns(out, "tMain").last(), QString("prevId INTEGER - 0 0"));
        // Only the exported record is lifted: 3 lies below it, so it keeps its parent 1, and it
        // stays hidden in the file.
        if (record == 1)
            QCOMPARE(
                SqliteCli::value(out, "SELECT del || ',' || parId FROM tMain WHERE id = 3;"), QString("1,1"));
    }

    void exportFillsMissingValues()
    {
        // Record 9 and its fields leave NULL in columns for which the export writes 0 or an empty
        // text.
        QSqlDatabase db = freshBook(
            "INSERT INTO tMain (id, parId, sequence, createTime, value, name, color, icon) "
            "VALUES (9, 6, 3, NULL, NULL, 'n', NULL, NULL);"
            "INSERT INTO tString (recId, sequence, name, value, color) VALUES (9, 1, NULL, 'v', NULL);"
            "INSERT INTO tEvent (recId, sequence, repeat, state, actual) VALUES (9, 2, NULL, NULL, NULL);");
        const QString out = newPath("export");
        QCOMPARE(DB::CopyBranchToOtherDb(&db, out, 9), QStringList {"9"});
        // quote() tells NULL from an empty text, which plain output would not. The expected value
        // is a 0 for createTime followed by three pairs of quotes for value, color and icon.
        QCOMPARE(SqliteCli::value(out,
                     "SELECT quote(createTime) || quote(value) || quote(color) || quote(icon) FROM tMain;"),
            QString("0''''''"));
        QCOMPARE(SqliteCli::value(out, "SELECT quote(name) || quote(color) FROM tString;"), QString("''''"));
        // The three numbers become 0 and the time, which the insert did not mention, becomes an
        // empty text: 000 and one pair of quotes.
        QCOMPARE(
            SqliteCli::value(out,
                "SELECT quote(repeat) || quote(state) || quote(actual) || quote(eventTime) FROM tEvent;"),
            QString("000''"));
    }

    void exportFailureRemovesTheFile_data()
    {
        QTest::addColumn<QString>("kind");
        // Largest file size in bytes while the export runs; 0 sets no limit.
        QTest::addColumn<int>("cap");
        QTest::newRow("path is a folder") << "folder" << 0;
        QTest::newRow("folder is a file") << "under a file" << 0;
        QTest::newRow("disk full at the schema") << "full" << 6000;
        // The 400 added records carry 1200 hex digits each, about 480000 bytes, so this limit is
        // reached while rows are being written.
        QTest::newRow("disk full during the rows") << "full" << 120000;
    }
    void exportFailureRemovesTheFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, cap);
        // Enough rows that the branch does not fit under the larger cap.
        QSqlDatabase db = freshBook(
            "INSERT INTO tMain (parId, sequence, value) SELECT 6, 10 + x, hex(randomblob(600)) FROM "
            "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 400) SELECT x FROM c);");
        const QStringList before = BookFixture::dump(m_book);
        QString out = newPath("export");
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(out));
        } else if (kind == "under a file") {
            // No file can be made there, whatever the rights of the process.
            const QString file = newPath("plain");
            QFile plain(file);
            QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("x") == 1);
            plain.close();
            out = file + "/KestBook1_0.kdb";
        }
        QStringList result;
        {
            // The limit ends with this block, before the dump of the book and the second export,
            // which need to write freely. With a cap of 0 the pointer is null and nothing is
            // limited.
            std::unique_ptr<FileSizeCap> limit(cap ? new FileSizeCap(rlim_t(cap)) : nullptr);
            result = DB::CopyBranchToOtherDb(&db, out, 6);
        }
        QCOMPARE(result, QStringList());
        // In the folder case the path existed before the call, so its presence afterwards says
        // nothing about the export.
        if (kind != "folder")
            QVERIFY(!QFile::exists(out));
        QVERIFY(!QFile::exists(out + "-journal"));
        QCOMPARE(BookFixture::dump(m_book), before);
        QVERIFY(db.isOpen());
        // Once there is room again, the same export works.
        const QString again = newPath("export");
        // The 402 are the 400 added records with 7 and 8, and the last one is record 6 itself. The
        // same connection is used again, so the failure must have left it in working order.
        QCOMPARE(DB::CopyBranchToOtherDb(&db, again, 6).size(), 402 + 1);
    }

    // ---- insert --------------------------------------------------------------

    void insertCopiesSubtreesWithNewIds()
    {
        QSqlDatabase db = freshBook();
        // The source has gaps in its numbers, a NULL time, a hidden record, and quotes and percent
        // signs in its texts, so that an id, number or text handled wrongly shows in the
        // comparisons below.
        const QString src = sourceFile(R"(
            INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color, icon) VALUES
              (100, 0, 1, 111, 0, 'branch "root" %2', 'Title', '#010203', 'ic'),
              (101, 100, 5, 112, 1, 'first child', 'T', '', ''),
              (102, 100, 9, NULL, 0, 'second child', 'T', '', ''),
              (103, 101, 3, 114, 0, 'grandchild 1', 'T', '', ''),
              (104, 102, 4, 115, 0, 'grandchild 2', 'T', '', '');
            INSERT INTO tString (recId, sequence, name, value, color) VALUES
              (100, 1, 's', 'root string', '#ff0000'), (101, 1, 's', 'child string', NULL), (104, 2, 's', 'gc2', '');
            INSERT INTO tText (recId, sequence, name, value, color) VALUES (101, 2, 't', 'two', ''), (101, 3, 't', 'three', '');
            INSERT INTO tNumber VALUES (102, 1, 'n', '42', '');
            INSERT INTO tDateTime VALUES (103, 1, 'd', '01.02.2024', '');
            INSERT INTO tLink VALUES (103, 2, 'l', 'https://x.test/?q=%20', '');
            INSERT INTO tTags VALUES (100, 2, 'g', 'a,b', '');
            INSERT INTO tEvent VALUES (103, 3, 'e', 'remember', '', '2025-05-05', '0930', 2, 1, 10, 1, 3, 2);
            INSERT INTO tBookmarks VALUES (100);
        )");
        QHash<QString, QString> map;
        const int first = insertFrom(&db, src, 6, 2, map);
        QCOMPARE(first, 9);
        // New ids are handed out level by level: both children get 10 and 11 before the
        // grandchildren get 12 and 13. Going down one child first would have given 103 the id 11.
        QCOMPARE(map,
            (QHash<QString, QString> {
                {"100", "9"}, {"101", "10"}, {"102", "11"}, {"103", "12"}, {"104", "13"}}));
        // Record 7 had the last number, 2, so the copy takes 3 and no sibling moves.
        QCOMPARE(childSequences(m_book, 6), QString("8:1,7:2,9:3"));
        // Below the copied root the numbers start again at 1 in source order: 5 and 9 become 1 and
        // 2, and the 3 and 4 of the two grandchildren both become 1.
        QCOMPARE(childSequences(m_book, 9), QString("10:1,11:2"));
        QCOMPARE(childSequences(m_book, 10), QString("12:1"));
        QCOMPARE(childSequences(m_book, 11), QString("13:1"));
        // Times and hidden marks are carried over, except that the NULL time of 102 becomes 0. The
        // empty part after the last bar is prevId.
        QCOMPARE(rows(m_book,
                     "SELECT createTime, del, value, name, color, icon, prevId FROM tMain WHERE id >= 9 "
                     "ORDER BY id;"),
            QStringList({"111|0|branch \"root\" %2|Title|#010203|ic|", "112|1|first child|T|||",
                "0|0|second child|T|||", "114|0|grandchild 1|T|||", "115|0|grandchild 2|T|||"}));
        // Each record holds exactly its source's fields, each once.
        for (const QString& table : kFieldTables) {
            // Sorting by old id and by new id gives the same order here, because the new ids rise
            // with the old ones. Both lists can therefore be compared line by line.
            QStringList expected;
            for (const QString& line : rows(src,
                     QStringLiteral("SELECT %1 FROM %2 ORDER BY recId, sequence;")
                         .arg(columnsOf(table), table))) {
                const QString old = line.section('|', 0, 0);
                // Only the record id is replaced; everything after the first bar must match as it
                // is. A NULL and an empty text print alike, so this does not tell them apart.
                expected << map.value(old) + '|' + line.section('|', 1);
            }
            QCOMPARE(rows(m_book,
                         QStringLiteral("SELECT %1 FROM %2 WHERE recId >= 9 ORDER BY recId, sequence;")
                             .arg(columnsOf(table), table)),
                expected);
        }
        // The source has a bookmark on record 100; the book's count stays at 2 because it is not
        // copied.
        QCOMPARE(SqliteCli::value(m_book, "SELECT count(*) FROM tBookmarks;"), QString("2"));
    }

    void insertMovesFollowingSiblings_data()
    {
        QTest::addColumn<int>("parent");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("expected");
        // P = 30 has children 31:1, 32:3, 33:4, 34:7; the source's top level is
        // 201 (sequence 2) and 200 (sequence 5), copied as 35 and 36.
        QTest::newRow("after 3") << 30 << 3 << "31:1,32:3,35:4,36:5,33:6,34:7";
        // Siblings behind the insertion point are numbered on without gaps, not shifted by a fixed
        // amount. After 3, record 33 goes from 4 to 6 while 34 stays at 7; after 0, the old 1, 3,
        // 4, 7 become 3, 4, 5, 6. Siblings in front keep their numbers, gaps included.
        QTest::newRow("after 0") << 30 << 0 << "35:1,36:2,31:3,32:4,33:5,34:6";
        QTest::newRow("after the last") << 30 << 7 << "31:1,32:3,33:4,34:7,35:8,36:9";
        // No sibling has the number 5. The copies take 6 and 7, and 34 moves from 7 to 8.
        QTest::newRow("between numbers") << 30 << 5 << "31:1,32:3,33:4,35:6,36:7,34:8";
        // Parent 0 stands for the top level. Record 30 moves up from 9 to 5, since the numbering
        // after the copies is closed.
        QTest::newRow("top level") << 0 << 1 << "1:1,35:2,36:3,6:4,30:5";
    }
    void insertMovesFollowingSiblings()
    {
        QFETCH(int, parent);
        QFETCH(int, after);
        QFETCH(QString, expected);
        // The explicit ids raise the counter for new records to 34, so the first copy gets 35.
        QSqlDatabase db = freshBook("INSERT INTO tMain (id, parId, sequence) VALUES (30, 0, 9), (31, 30, 1), "
                                    "(32, 30, 3), (33, 30, 4), (34, 30, 7);");
        const QString src = sourceFile("INSERT INTO tMain (id, parId, sequence, value) VALUES (200, 0, 5, "
                                       "'five'), (201, 0, 2, 'two'), (202, 200, 1, 'under five');");
        QHash<QString, QString> map;
        QCOMPARE(insertFrom(&db, src, parent, after, map), 35);
        // The top-level records are taken by sequence, not by id, so 201 with number 2 comes
        // before 200 with number 5. Their child 202 follows on the next level.
        QCOMPARE(map.value("201"), QString("35"));
        QCOMPARE(map.value("200"), QString("36"));
        QCOMPARE(map.value("202"), QString("37"));
        QCOMPARE(map.size(), 3);
        QCOMPARE(childSequences(m_book, parent), expected);
        QCOMPARE(SqliteCli::value(m_book, "SELECT value FROM tMain WHERE id = 35;"), QString("two"));
        // Records that are not siblings of the insertion point keep their numbers.
        QCOMPARE(childSequences(m_book, 6), QString("8:1,7:2"));
        // When the insertion goes to the top level, record 30 itself gets a new number but its
        // children must not.
        if (parent != 30)
            QCOMPARE(childSequences(m_book, 30), QString("31:1,32:3,33:4,34:7"));
    }

    void refusedInsertLeavesBookUnchanged_data()
    {
        // SQL that fills the source; with schema false it also creates the tables. The third
        // column is SQL run on the book itself, to make it refuse a row.
        QTest::addColumn<QString>("rows");
        QTest::addColumn<bool>("schema");
        QTest::addColumn<QString>("bookSabotage");
        // Columns without a type or key accept any value, so the rows below can hold ids that are
        // text, fractions or repeated.
        const QString untyped
            = "CREATE TABLE tMain (id, parId, sequence, createTime, del, value, name, color, icon, prevId);"
              "CREATE TABLE tString (recId, sequence, name, value, color);"
              "CREATE TABLE tText (recId, sequence, name, value, color);"
              "CREATE TABLE tNumber (recId, sequence, name, value, color);"
              "CREATE TABLE tLink (recId, sequence, name, value, color);"
              "CREATE TABLE tDateTime (recId, sequence, name, value, color);"
              "CREATE TABLE tTags (recId, sequence, name, value, color);"
              "CREATE TABLE tEvent (recId, sequence, name, value, color, eventDate, eventTime, repeat, "
              "state, remindIn, remindInUnit, actual, actualUnit);"
              "CREATE TABLE tBookmarks (recId);";
        QTest::newRow("no tEvent")
            << "DROP TABLE tEvent; INSERT INTO tMain (id, parId, sequence) VALUES (1, 0, 1);" << true << "";
        // Record 5 names a parent that is not in the file, so no record has parent 0 and there is
        // nowhere to begin.
        QTest::newRow("no top-level record")
            << "INSERT INTO tMain (id, parId, sequence) VALUES (5, 4, 1);" << true << "";
        QTest::newRow("empty source") << "" << true << "";
        // This and the next two rows hold text that would change the meaning of a statement if it
        // were pasted in as a number. One puts it in the record id, one in the parent id and one
        // in the record id of a field.
        QTest::newRow("crafted record id") << untyped
                + "INSERT INTO tMain VALUES (1, 0, 1, 0, 0, 'a', '', '', '', NULL), ('2) OR (1=1', 1, 1, 0, "
                  "0, 'b', '', '', '', NULL);"
                                           << false << "";
        QTest::newRow("crafted parent id") << untyped
                + "INSERT INTO tMain VALUES (1, 0, 1, 0, 0, 'a', '', '', '', NULL), (2, '1; DROP TABLE "
                  "tMain', 1, 0, 0, 'b', '', '', '', NULL);"
                                           << false << "";
        QTest::newRow("crafted field record id") << untyped
                + "INSERT INTO tMain VALUES (1, 0, 1, 0, 0, 'a', '', '', '', NULL); INSERT INTO tString "
                  "VALUES ('../../etc', 1, 'n', 'v', '');"
                                                 << false << "";
        QTest::newRow("fractional id")
            << untyped + "INSERT INTO tMain VALUES (1.5, 0, 1, 0, 0, 'a', '', '', '', NULL);" << false << "";
        // Because 0 as a parent means the top level, a record 0 below 0 would be found again as
        // its own child, and a walk down the tree would not end.
        QTest::newRow("top-level record 0 is its own parent")
            << untyped + "INSERT INTO tMain VALUES (0, 0, 1, 0, 0, 'loop', '', '', '', NULL);" << false << "";
        // Record 2 appears below 1 and again below itself. The map has room for one new id per old
        // id, so the two could not be kept apart.
        QTest::newRow("repeated id") << untyped
                + "INSERT INTO tMain VALUES (1, 0, 1, 0, 0, 'a', '', '', '', NULL), (2, 1, 1, 0, 0, 'b', '', "
                  "'', '', NULL), (2, 2, 1, 0, 0, 'c', '', '', '', NULL);"
                                     << false << "";
        // The source is in order here, and it is the book that stops the work during the
        // insertion. This covers undoing writes, where the other rows cover refusing a source.
        QTest::newRow("book refuses a field row")
            << "INSERT INTO tMain (id, parId, sequence) VALUES (1, 0, 1), (2, 1, 1); INSERT INTO tTags "
               "VALUES (2, 1, 'g', 'x', '');"
            << true
            << "CREATE TRIGGER stop BEFORE INSERT ON tTags BEGIN SELECT RAISE(ABORT, 'no more tags'); END;";
    }
    void refusedInsertLeavesBookUnchanged()
    {
        // This local hides the member function of the same name, so the test calls SqliteCli
        // directly.
        QFETCH(QString, rows);
        QFETCH(bool, schema);
        QFETCH(QString, bookSabotage);
        QSqlDatabase db = freshBook(bookSabotage);
        const QStringList before = BookFixture::dump(m_book);
        const QString src = sourceFile(rows, schema);
        QVERIFY(!src.isEmpty());
        QHash<QString, QString> map;
        // A refusal is told by -1 and an empty map, so no caller can go on with ids of records
        // that were rolled back.
        QCOMPARE(insertFrom(&db, src, 1, 1, map), -1);
        QVERIFY(map.isEmpty());
        QCOMPARE(BookFixture::dump(m_book), before);
        // The id counter has to be back at 8 too, so a refused insertion uses up no ids.
        QCOMPARE(
            SqliteCli::value(m_book, "SELECT seq FROM sqlite_sequence WHERE name = 'tMain';"), QString("8"));
        // The book connection is left without an open transaction.
        QVERIFY(db.transaction());
        QVERIFY(db.rollback());
    }

    // What runs before the commit joins the insertion's transaction: it sees
    // every new id, its writes are committed with the records, and its
    // refusal takes the records back with its own writes.
    void beforeCommitJoinsTheTransaction_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }
    void beforeCommitJoinsTheTransaction()
    {
        QFETCH(bool, accept);
        QSqlDatabase db = freshBook();
        const QStringList before = BookFixture::dump(m_book);
        const QString src = sourceFile("INSERT INTO tMain (id, parId, sequence, value) VALUES "
                                       "(100, 0, 1, 'root'), (101, 100, 1, 'child');");
        // Opened by hand because the test calls BranchCopy itself, which takes the callback.
        QSqlDatabase source = BookFixture::open("_import", src);
        QHash<QString, QString> map;
        QHash<QString, QString> seen;
        const int first = BranchCopy(&db).insertFrom(
            &source, 1, 1, map, [&](const QHash<QString, QString>& idMap, QString* error) {
                // Kept apart from map, which is empty after a refusal, so the ids the callback saw
                // can be checked in both cases.
                seen = idMap;
                QSqlQuery q(db);
                // The query uses the book's own connection, so it runs inside the open transaction
                // and can already refer to the new id of record 101, which is 10.
                if (!q.exec(QStringLiteral("INSERT INTO tString (recId, sequence, name, value) VALUES "
                                           "(%1, 1, 'joined', 'with the records')")
                                .arg(idMap.value("101"))))
                    return false;
                *error = QStringLiteral("refused after writing");
                return accept;
            });
        QCOMPARE(seen, (QHash<QString, QString> {{"100", "9"}, {"101", "10"}}));
        if (accept) {
            QCOMPARE(first, 9);
            QCOMPARE(rows(m_book, "SELECT recId || ':' || value FROM tString WHERE name = 'joined';"),
                QStringList {"10:with the records"});
            QCOMPARE(childSequences(m_book, 9), QString("10:1"));
        } else {
            QCOMPARE(first, -1);
            QVERIFY(map.isEmpty());
            QCOMPARE(BookFixture::dump(m_book), before);
        }
        // The source connection has to be gone after a refusal as well as after a success.
        QVERIFY(!QSqlDatabase::contains("_import"));
        QVERIFY(db.transaction());
        QVERIFY(db.rollback());
    }

    void levelAndSubtreeCopies()
    {
        QSqlDatabase db = freshBook();
        const QString src
            = sourceFile("INSERT INTO tMain (id, parId, sequence, value) VALUES "
                         "(10, 0, 1, 'top'), (11, 10, 2, 'b'), (12, 10, 1, 'a'), (13, 12, 1, 'deep');"
                         "INSERT INTO tNumber VALUES (12, 4, 'n', '7', '');");
        QSqlDatabase source = BookFixture::open("_import", src);
        QHash<QString, QString> map;
        int last = 42;
        // Together with 42 above, a value that would show if the call wrote to its output
        // arguments.
        QString error = "untouched";
        // An empty level copies nothing and is no failure.
        QCOMPARE(DB::copyRecordTables(&db, &source, 13, 6, 5, map, last, &error), -1);
        QCOMPARE(last, 42);
        QCOMPARE(error, QString("untouched"));
        QVERIFY(map.isEmpty());
        // One level: numbered after the given sequence, in source order.
        QCOMPARE(DB::copyRecordTables(&db, &source, 10, 6, 5, map, last, &error), 9);
        QCOMPARE(last, 7);
        QCOMPARE(map, (QHash<QString, QString> {{"12", "9"}, {"11", "10"}}));
        QCOMPARE(childSequences(m_book, 6), QString("8:1,7:2,9:6,10:7"));
        QCOMPARE(SqliteCli::value(
                     m_book, "SELECT recId || ':' || sequence || ':' || value FROM tNumber WHERE recId = 9;"),
            QString("9:4:7"));
        // A subtree below an existing record.
        map.clear();
        // The children of 10 are copied below 4, not 10 itself, and this time 13 comes along. New
        // ids continue at 11, after the two records of the previous call.
        QVERIFY(DB::copyChildrenRecursive(&db, &source, "10", "4", map, &error));
        QCOMPARE(map, (QHash<QString, QString> {{"12", "11"}, {"11", "12"}, {"13", "13"}}));
        QCOMPARE(childSequences(m_book, 4), QString("11:1,12:2"));
        QCOMPARE(childSequences(m_book, 11), QString("13:1"));
        // An id that is not a number is refused.
        QVERIFY(!DB::copyChildrenRecursive(&db, &source, "x", "4", map, &error));
        QVERIFY(!error.isEmpty());
        // Unlike a whole insertion, these calls leave the source open. The handle is let go first,
        // because Qt warns when a connection is removed while a copy of it is alive.
        source = QSqlDatabase();
        BookFixture::close("_import");
    }

    void branchRoundTrip()
    {
        // 3000 records below record 6: a fan of 30 chains of 100.
        QSqlDatabase db = freshBook(R"(
            WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < 2999)
            INSERT INTO tMain (id, parId, sequence, createTime, value)
              SELECT 1000 + x, CASE WHEN x % 100 = 0 THEN 6 ELSE 999 + x END, 1 + x % 100, x, 'r' || x FROM c;
            INSERT INTO tString (recId, sequence, name, value) SELECT id, 1, 's', 'v' || id FROM tMain WHERE id >= 1000;
            INSERT INTO tEvent (recId, sequence, value) SELECT id, 2, 'e' || id FROM tMain WHERE id >= 1000 AND id % 7 = 0;
        )");
        const QString out = newPath("export");
        const QStringList exported = DB::CopyBranchToOtherDb(&db, out, 6);
        // The 3000 chain records, 7 and 8, and record 6 itself, which comes last.
        QCOMPARE(exported.size(), 3003);
        QCOMPARE(exported.last(), QString("6"));
        QCOMPARE(SqliteCli::value(out, "SELECT count(*) FROM tMain;"), QString("3003"));

        const QString target = newPath("target");
        // The target already has record 1 at the top level, so the copy of 6 becomes record 2.
        QVERIFY(BookFixture::make(target, {}, "INSERT INTO tMain (id, parId, sequence) VALUES (1, 0, 1);"));
        QSqlDatabase t = BookFixture::open("target", target);
        QHash<QString, QString> map;
        QCOMPARE(insertFrom(&t, out, 0, 0, map), 2);
        QCOMPARE(map.size(), 3003);
        QCOMPARE(SqliteCli::value(target, "SELECT count(*) FROM tMain;"), QString("3004"));
        // 3000 of these belong to the chains; the other 3 come with the tree's own records 6 to 8.
        QCOMPARE(SqliteCli::value(target, "SELECT count(*) FROM tString;"), QString("3003"));
        // AND binds before OR, so the state condition applies to the chain records alone, and the
        // events of 6, 7 and 8 count whatever their state.
        QCOMPARE(SqliteCli::value(target, "SELECT count(*) FROM tEvent;"),
            SqliteCli::value(m_book,
                "SELECT count(*) FROM tEvent WHERE recId >= 1000 AND state = 1 OR recId IN (6, 7, 8);"));
        // Inserting after 0 puts the copy first and moves the old record 1 from number 1 to 2.
        QCOMPARE(childSequences(target, 0), QString("2:1,1:2"));
        // The deepest record of a chain is still 100 levels below the copy of 6.
        QStringList below;
        DB::getAllRecordChildren(&t, "2", below);
        // The 3003 copies without record 2 itself. A single broken link in a chain would lose
        // everything below it and lower this count.
        QCOMPARE(below.size(), 3002);
        // Every copy keeps its key text, under its new id.
        QCOMPARE(SqliteCli::value(
                     target, QStringLiteral("SELECT value FROM tMain WHERE id = %1;").arg(map.value("3999"))),
            QString("r2999"));
        // Record 3999 ends the last chain, so its parent must be the copy of 3998, not the old id.
        QCOMPARE(SqliteCli::value(
                     target, QStringLiteral("SELECT parId FROM tMain WHERE id = %1;").arg(map.value("3999"))),
            map.value("3998"));
    }

    void encryptedBooks()
    {
        m_book = newPath("enc");
        QVERIFY(BookFixture::make(m_book, {"tree.sql"}));
        // The book is built unencrypted from the SQL script first, then encrypted in place and
        // opened with its password.
        KB_ENCRYPT(m_book, "branch secret");
        QSqlDatabase db = BookFixture::open("book", m_book, "branch secret");
        QVERIFY(db.isOpen());
        const QString out = newPath("export");
        QCOMPARE(DB::CopyBranchToOtherDb(&db, out, 1), QStringList({"2", "3", "4", "5", "1"}));
        // The branch file is plain, whatever the book.
        QCOMPARE(SqliteCli::value(out, "SELECT value FROM tMain WHERE id = 4;"),
            QString("Grandchild \"quoted\" %1 50%"));
        QHash<QString, QString> map;
        // The branch goes back into the book it came from, beside the original. Its ids 1 to 5 are
        // taken there, so the copy starts at 9, and after 2 places it behind 1 and 6.
        QCOMPARE(insertFrom(&db, out, 0, 2, map), 9);
        QStringList kids;
        DB::getRecordChildren(&db, "0", kids);
        QCOMPARE(kids, QStringList({"1", "6", "9"}));
    }
};

QTEST_GUILESS_MAIN(TestDbBranch)
#include "tst_db_branch.moc"
