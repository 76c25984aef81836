/*
 * Checks how a book file gets its tables, columns and indexes, and what happens to older,
 * encrypted and unusable files. CreateSystemTables adds the tables and indexes that are missing
 * and leaves the connection closed; UpdateSystemTables then adds missing columns and leaves it
 * open, so the tests call them in that order. The results are mostly read from the file by path
 * and compared with the column and index lists below. A message hook collects what the program
 * would tell the user, and most tests require that it stays empty.
 */
#include "tests/storage/BookFixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Each entry reads as name, type and default, then two numbers, the last of which marks the
// primary key. A dash means that no default is declared, while two quotes mean an empty string as
// default.
const QStringList kFieldColumns = {"recId INTEGER - 0 0", "sequence INTEGER - 0 0", "name TEXT '' 0 0",
    "value TEXT '' 0 0", "color TEXT '' 0 0"};

// The columns of tMain as first created. The column prevId is missing on purpose:
// UpdateSystemTables adds it, also to a new book.
QStringList mainColumns()
{
    return {"id INTEGER - 0 1", "parId INTEGER - 0 0", "sequence INTEGER - 0 0", "createTime INTEGER - 0 0",
        "del INTEGER 0 0 0", "value TEXT '' 0 0", "name TEXT '' 0 0", "color TEXT '' 0 0",
        "icon TEXT '' 0 0"};
}

// The common field columns come first. An upgraded older book has the same columns in another
// order, because added columns go to the end of a table.
QStringList eventColumns()
{
    return kFieldColumns
        + QStringList {"eventDate TEXT '' 0 0", "eventTime TEXT '' 0 0", "repeat INTEGER 0 0 0",
            "state INTEGER 1 0 0", "remindIn INTEGER 0 0 0", "remindInUnit INTEGER 0 0 0",
            "actual INTEGER 1 0 0", "actualUnit INTEGER 1 0 0"};
}

// The book's indexes as "name table columns", by name, read with the stock
// tool.
QStringList indexesOf(const QString& file)
{
    // The inner query sorts by position in the key, so an index on two columns is reported as
    // "parId,sequence" and never the other way round.
    return SqliteCli::query(file,
        "SELECT m.name || ' ' || m.tbl_name || ' ' || (SELECT group_concat(name, ',') FROM "
        "(SELECT name FROM pragma_index_info(m.name) ORDER BY seqno)) FROM sqlite_master m "
        "WHERE m.type = 'index' ORDER BY m.name;");
}

// Sorted by index name, as indexesOf returns them. The table tBookmarks has no index, so nine
// tables give eight entries.
const QStringList kIndexes = {"tDateTime_recId tDateTime recId", "tEvent_recId tEvent recId",
    "tLink_recId tLink recId", "tMain_parId_sequence tMain parId,sequence", "tNumber_recId tNumber recId",
    "tString_recId tString recId", "tTags_recId tTags recId", "tText_recId tText recId"};

} // namespace

class TestDbSchema : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Filled by the hook and emptied before each data row, so a count refers to one run of a test.
    QStringList m_messages;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        BookFixture::registerDriver();
        DB::SetMessageHook([this](const QString& text) { m_messages << text; });
    }
    void init() { m_messages.clear(); }
    // The hook captures this object, so it is taken out before the object goes away.
    void cleanupTestCase() { DB::SetMessageHook({}); }

    void newFileGetsTheSchema_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("created");
        QTest::addColumn<QStringList>("upgraded");
        // The one table whose two lists differ: creation leaves out prevId and the upgrade appends
        // it.
        QTest::newRow("tMain") << "tMain" << mainColumns()
                               << mainColumns() + QStringList {"prevId INTEGER - 0 0"};
        for (const char* t : {"tString", "tText", "tNumber", "tLink", "tDateTime", "tTags"})
            QTest::newRow(t) << QString(t) << kFieldColumns << kFieldColumns;
        QTest::newRow("tEvent") << "tEvent" << eventColumns() << eventColumns();
        QTest::newRow("tBookmarks") << "tBookmarks" << QStringList {"recId INTEGER - 0 0"}
                                    << QStringList {"recId INTEGER - 0 0"};
    }
    void newFileGetsTheSchema()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, created);
        QFETCH(QStringList, upgraded);
        // Each data row has a file of its own, so every table is checked on a book that was new.
        const QString file = path(QStringLiteral("new_%1.kdb").arg(table));
        {
            QSqlDatabase db = BookFixture::open("schema", file);
            // CreateSystemTables is handed a closed connection, so it has to open the file itself,
            // and it closes it again when done.
            db.close();
            QVERIFY(DB::CreateSystemTables(&db));
            QVERIFY(!db.isOpen());
            QCOMPARE(SqliteCli::columns(file, table), created);
            // Names that begin with sqlite_ are SQLite's own, such as the table it keeps for
            // AUTOINCREMENT, and do not count as book tables.
            QCOMPARE(
                SqliteCli::value(file,
                    "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%';"),
                QString("9"));
            QCOMPARE(indexesOf(file), kIndexes);

            // The upgrade is given the closed connection that creation left behind and returns it
            // open.
            DB::UpdateSystemTables(&db);
            QVERIFY(db.isOpen());
            QCOMPARE(SqliteCli::columns(file, table), upgraded);

            // A second round changes nothing and says nothing.
            QVERIFY(DB::CreateSystemTables(&db));
            DB::UpdateSystemTables(&db);
            QCOMPARE(SqliteCli::columns(file, table), upgraded);
            QCOMPARE(indexesOf(file), kIndexes);
            db.close();
        }
        // Called outside the block because Qt wants no QSqlDatabase handle left when its
        // connection is removed.
        BookFixture::close("schema");
        QVERIFY(m_messages.isEmpty());
    }

    // The tables the program gives a new book are those of the reference
    // file written by the stock tool from book_schema.sql, column for column.
    void programTablesMatchTheReference()
    {
        const QString reference = path("reference.kdb");
        QVERIFY(BookFixture::run(reference, {"book_schema.sql"}));
        const QString made = path("made.kdb");
        QVERIFY(BookSchema::create(made));
        const QString tablesSql
            = "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name;";
        const QStringList tables = SqliteCli::query(reference, tablesSql);
        // Without this count two empty lists would compare equal and the loop would check nothing.
        QCOMPARE(tables.size(), 9);
        QCOMPARE(SqliteCli::query(made, tablesSql), tables);
        for (const QString& table : tables)
            QCOMPARE(SqliteCli::columns(made, table), SqliteCli::columns(reference, table));
        QVERIFY(m_messages.isEmpty());
    }

    void olderFileIsUpgraded()
    {
        const QString file = path("old.kdb");
        // An old layout: tMain lacks createTime and prevId, tEvent lacks six columns, and the
        // other tables do not exist. One row in each shows what an upgrade does to existing data.
        QVERIFY(BookFixture::run(file, {}, R"(
            CREATE TABLE tMain (id INTEGER PRIMARY KEY AUTOINCREMENT, parId INTEGER, sequence INTEGER,
              del INTEGER DEFAULT 0, value TEXT DEFAULT '', name TEXT DEFAULT '', color TEXT DEFAULT '', icon TEXT DEFAULT '');
            CREATE TABLE tEvent (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '',
              color TEXT DEFAULT '', eventDate TEXT DEFAULT '', repeat INTEGER DEFAULT 0);
            INSERT INTO tMain (id, parId, sequence, value) VALUES (1, 0, 1, 'old record');
            INSERT INTO tEvent (recId, sequence, value, eventDate) VALUES (1, 1, 'old event', '2020-01-01');
        )"));
        {
            QSqlDatabase db = BookFixture::open("old", file);
            QVERIFY(DB::CreateSystemTables(&db));
            DB::UpdateSystemTables(&db);
            db.close();
        }
        BookFixture::close("old");
        QVERIFY(m_messages.isEmpty());

        // Added columns follow the old ones in the order they were added, prevId before
        // createTime. Code that reads columns by position would see a different order here than in
        // a new book.
        QCOMPARE(SqliteCli::columnNames(file, "tMain"),
            QStringList({"id", "parId", "sequence", "del", "value", "name", "color", "icon", "prevId",
                "createTime"}));
        QCOMPARE(SqliteCli::columnNames(file, "tEvent"),
            QStringList({"recId", "sequence", "name", "value", "color", "eventDate", "repeat", "eventTime",
                "remindIn", "remindInUnit", "actual", "actualUnit", "state"}));
        // Neither column has a default, so the old record holds NULL in both. The ifnull is needed
        // because joining a NULL with || makes the whole text NULL.
        QCOMPARE(SqliteCli::value(
                     file, "SELECT ifnull(createTime,'null') || ',' || ifnull(prevId,'null') FROM tMain;"),
            QString("null,null"));
        // There is no ifnull here on purpose: one NULL would turn the whole result into NULL, so
        // the text proves that the old event took the declared defaults. The empty place after the
        // first comma is eventTime.
        QCOMPARE(SqliteCli::value(file,
                     "SELECT state || ',' || eventTime || ',' || remindIn || ',' || actual || ',' || "
                     "actualUnit FROM tEvent;"),
            QString("1,,0,1,1"));
        // Tables the old file lacked were created as declared.
        QCOMPARE(SqliteCli::columns(file, "tString"), kFieldColumns);
    }

    // A book of an older version that has its tables but no index gets the
    // indexes on its next opening; its rows stay as they were.
    void bookWithoutIndexesGetsThem()
    {
        const QString file = path("unindexed.kdb");
        QString dropIndexes;
        // The first word of each entry is the index name.
        for (const QString& index : kIndexes)
            dropIndexes += QStringLiteral("DROP INDEX %1;\n").arg(index.section(' ', 0, 0));
        QVERIFY(BookFixture::make(file, {"tree.sql"}, dropIndexes));
        // Makes sure that the book really starts without indexes, since the later check would pass
        // on an untouched book otherwise.
        QCOMPARE(indexesOf(file), QStringList());
        const QStringList before = SqliteCli::query(file, "SELECT * FROM tMain ORDER BY id;")
            + SqliteCli::query(file, "SELECT * FROM tEvent ORDER BY recId;");
        {
            QSqlDatabase db = BookFixture::open("unindexed", file);
            QVERIFY(DB::CreateSystemTables(&db));
            DB::UpdateSystemTables(&db);
            db.close();
        }
        BookFixture::close("unindexed");
        QCOMPARE(indexesOf(file), kIndexes);
        // SELECT * would also show an added column, so equal output means that neither rows nor
        // columns changed.
        QCOMPARE(SqliteCli::query(file, "SELECT * FROM tMain ORDER BY id;")
                + SqliteCli::query(file, "SELECT * FROM tEvent ORDER BY recId;"),
            before);
        // The lookups of a record's fields and of a record's children use them.
        QVERIFY(SqliteCli::query(file, "EXPLAIN QUERY PLAN SELECT * FROM tString WHERE recId = 4;")
                    .join('\n')
                    .contains("INDEX tString_recId (recId=?)"));
        // One index serves both parts of the condition, the parent by equality and the sequence as
        // a range. That works because parId is the first column of the key.
        QVERIFY(SqliteCli::query(file,
            "EXPLAIN QUERY PLAN SELECT id FROM tMain WHERE parId = 1 AND sequence > 1 ORDER BY sequence;")
                    .join('\n')
                    .contains("INDEX tMain_parId_sequence (parId=? AND sequence>?)"));
    }

    // Purge, branch copy both ways, VACUUM and a re-key keep an indexed book
    // whole.
    void indexedBookKeepsItsMaintenance()
    {
        const QString file = path("indexed.kdb");
        const QString branch = path("indexed_branch.kdb");
        {
            QSqlDatabase db = BookFixture::open("indexed", file);
            QVERIFY(DB::CreateSystemTables(&db));
            DB::UpdateSystemTables(&db);
            db.close();
        }
        BookFixture::close("indexed");
        // The rows go in after the indexes exist, so the indexes are filled by the inserts and not
        // built from finished tables.
        QVERIFY(BookFixture::run(file, {"tree.sql"}));
        QCOMPARE(indexesOf(file), kIndexes);
        {
            QSqlDatabase db = BookFixture::open("indexed", file);
            DB::UpdateSystemTables(&db);
            QVERIFY(db.isOpen());
            QStringList purged;
            QCOMPARE(DB::DeleteAllDeleted(&db, &purged), QString());
            QCOMPARE(purged, QStringList({"3", "5"}));
            // The branch of record 6 is written to a second file, and the returned ids name its
            // root last.
            QCOMPARE(DB::CopyBranchToOtherDb(&db, branch, 6), QStringList({"7", "8", "6"}));
            QSqlDatabase source = BookFixture::open("_import", branch);
            DB::UpdateSystemTables(&source);
            QHash<QString, QString> map;
            // The copied branch comes back under record 1. The original of record 6 stays where it
            // is, so the book then holds both.
            QVERIFY(DB::InsertBranchFromDb(&db, &source, 1, 1, map) > 0);
            QCOMPARE(DB::Vacuum(&db), QString());
            db.close();
        }
        BookFixture::close("indexed");
        BookFixture::close("_import");
        // The file made for the branch is a full book with the same indexes.
        QCOMPARE(indexesOf(branch), kIndexes);
        QCOMPARE(SqliteCli::value(branch, "PRAGMA integrity_check;"), QString("ok"));
        QCOMPARE(indexesOf(file), kIndexes);
        QCOMPARE(SqliteCli::value(file, "PRAGMA integrity_check;"), QString("ok"));
        // Eight records, less the purged 3 and 5, plus the three of the inserted branch: 8 - 2 + 3
        // = 9.
        QCOMPARE(SqliteCli::value(file, "SELECT count(*) FROM tMain;"), QString("9"));
        // Zero also shows that the inserted copies did not take over the freed ids 3 and 5, as
        // each record has a row in tString.
        QCOMPARE(SqliteCli::value(file, "SELECT count(*) FROM tString WHERE recId IN (3, 5);"), QString("0"));
        // Child 3 is gone, and the inserted branch root stands after the remaining child.
        QCOMPARE(SqliteCli::query(file, "SELECT value FROM tMain WHERE parId = 1 ORDER BY sequence;"),
            QStringList({"Child A", "Other"}));

        KB_ENCRYPT(file, "secret");
        QCOMPARE(TestDb::rows(file, "secret", "PRAGMA integrity_check"), QStringList {"ok"});
        QCOMPARE(TestDb::rows(file, "secret", "SELECT count(*) FROM sqlite_master WHERE type = 'index'"),
            QStringList {"8"});
        // SQLite refuses a statement whose INDEXED BY index it cannot use, so a count at all means
        // that the index still works after the re-key. Nine matches the number of records.
        QCOMPARE(TestDb::rows(
                     file, "secret", "SELECT count(*) FROM tString INDEXED BY tString_recId WHERE recId > 0"),
            QStringList {"9"});
    }

    void unusableFileFailsWithMessage_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("not a database") << QByteArray(4096, 'x') << false;
        QTest::newRow("encrypted, no password") << QByteArray() << true;
    }
    void unusableFileFailsWithMessage()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, encrypt);
        // The tag of the data row becomes part of the file name, with its spaces replaced.
        const QString file
            = path(QStringLiteral("bad_%1.kdb").arg(QTest::currentDataTag()).replace(' ', '_'));
        if (encrypt) {
            // One table is missing, so creating the schema has real work to do in this book and
            // cannot succeed by finding everything in place.
            QVERIFY(BookFixture::make(file, {}, "DROP TABLE tBookmarks;"));
            KB_ENCRYPT(file, "secret");
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The bytes are kept to show below that a failed call has written nothing to the file.
        const QByteArray before = f.readAll();
        f.close();
        {
            QSqlDatabase db = BookFixture::open("bad", file);
            QVERIFY(!DB::CreateSystemTables(&db));
            QVERIFY(!db.isOpen());
        }
        BookFixture::close("bad");
        // One failure gives one message, not one for each table that could not be created.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.first().startsWith("Create table error: ") && m_messages.first().endsWith("."),
            qPrintable(m_messages.first()));
        // Longer than the bare frame, so there is a reason between the prefix and the final
        // period.
        QVERIFY(m_messages.first().size() > QString("Create table error: .").size());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void encryptedBookWithPassword()
    {
        const QString file = path("enc_ok.kdb");
        // An old book with nothing but tMain, in eight columns. The eight other tables and two
        // columns have to be added through the encrypted connection.
        QVERIFY(BookFixture::run(file, {},
            "CREATE TABLE tMain (id INTEGER PRIMARY KEY AUTOINCREMENT, parId INTEGER, sequence INTEGER, del "
            "INTEGER DEFAULT 0, value TEXT DEFAULT '', name TEXT DEFAULT '', color TEXT DEFAULT '', icon "
            "TEXT DEFAULT '');"));
        KB_ENCRYPT(file, "secret");
        {
            QSqlDatabase db = BookFixture::open("enc", file, "secret");
            QVERIFY(DB::CreateSystemTables(&db));
            DB::UpdateSystemTables(&db);
            QVERIFY(db.isOpen());
            QStringList tables = db.tables().filter(QRegularExpression("^t|^T"));
            tables.sort();
            QCOMPARE(tables,
                QStringList({"tBookmarks", "tDateTime", "tEvent", "tLink", "tMain", "tNumber", "tString",
                    "tTags", "tText"}));
            QCOMPARE(db.record("tMain").count(), 10); // prevId and createTime added
            db.close();
        }
        BookFixture::close("enc");
        QVERIFY(m_messages.isEmpty());
    }

    // SQLite creates a missing file but not a missing folder, so the connection cannot open. The
    // call returns false without a message, unlike a file that opens but cannot be used.
    void unopenableConnectionIsQuiet()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("KSQLITE", "nowhere");
        db.setDatabaseName(path("missing/folder/book.kdb"));
        QVERIFY(!DB::CreateSystemTables(&db));
        DB::UpdateSystemTables(&db);
        QVERIFY(m_messages.isEmpty());
        // The local handle is released first, because Qt warns when a connection is removed while
        // a handle still refers to it.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("nowhere");
    }

    void fieldTypeTables_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("properties");
        const QStringList basic {"name", "color"};
        // The numbers 0 and 9 lie on either side of the named types and get no table, but they
        // still get the basic properties.
        QTest::newRow("0") << 0 << QString() << basic;
        QTest::newRow("String") << 1 << "tString" << basic;
        QTest::newRow("Text") << 2 << "tText" << basic;
        QTest::newRow("Number") << 3 << "tNumber" << basic;
        QTest::newRow("DateTime") << 4 << "tDateTime" << basic;
        QTest::newRow("Link") << 5 << "tLink" << basic;
        QTest::newRow("Tags") << 6 << "tTags" << basic;
        // File is a named type without a field table, so its table name is empty like that of an
        // unknown number.
        QTest::newRow("File") << 7 << QString() << basic;
        QTest::newRow("Event") << 8 << "tEvent"
                               << QStringList {"name", "color", "repeat", "remindIn", "remindInUnit",
                                      "actual", "actualUnit"};
        QTest::newRow("9") << 9 << QString() << basic;
    }
    void fieldTypeTables()
    {
        QFETCH(int, type);
        QFETCH(QString, table);
        QFETCH(QStringList, properties);
        const auto t = static_cast<Enums::FieldType>(type);
        QCOMPARE(DB::TableFieldName(t), table);
        QCOMPARE(DB::TableFieldName(t).isEmpty(), table.isEmpty());
        QCOMPARE(DB::FieldProperties(t), properties);
        // The map has no entry for a type without a table, and value then returns an empty string,
        // which agrees with TableFieldName.
        QCOMPARE(DB::GetFieldTables().value(t), table);
    }

    void fieldTablesWalkByTypeNumber()
    {
        const auto map = DB::GetFieldTables();
        // The values come out in the order of the type numbers, 1 to 6 and then 8, not sorted by
        // table name.
        QCOMPARE(map.values(),
            QStringList({"tString", "tText", "tNumber", "tDateTime", "tLink", "tTags", "tEvent"}));
        // Type 7 is absent altogether and not present with an empty name, so a loop over the map
        // needs no check for it.
        QVERIFY(!map.contains(Enums::FT_File));
    }
};

QTEST_GUILESS_MAIN(TestDbSchema)
#include "tst_db_schema.moc"
