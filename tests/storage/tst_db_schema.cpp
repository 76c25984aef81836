/*
 * Checks the tables that DB::CreateSystemTables and DB::UpdateSystemTables give to new, older,
 * damaged and encrypted books, and the mapping from field types to tables. The schema tests open a
 * connection through the KSQLITE driver, run creation first and the upgrade second, then compare
 * the resulting columns with lists written out here. SqliteCli reads most results from the file
 * itself, while the encrypted book is inspected through its own connection. Error texts go through
 * a hook into a shared list that is emptied before each test, so a test can demand silence or
 * exactly one message.
 */
#include "tests/storage/BookFixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One string per column: name, type, default value with a dash for none, and two flags, the last
// being 1 for the primary key. A column declared as TEXT DEFAULT '' thus reads "TEXT '' 0 0".
const QStringList kFieldColumns = {"recId INTEGER - 0 0", "sequence INTEGER - 0 0", "name TEXT '' 0 0",
    "value TEXT '' 0 0", "color TEXT '' 0 0"};

// The order counts, because the lists are compared element by element. In a new book createTime
// stands fourth, whereas an upgraded book has it at the end.
QStringList mainColumns()
{
    return {"id INTEGER - 0 1", "parId INTEGER - 0 0", "sequence INTEGER - 0 0", "createTime INTEGER - 0 0",
        "del INTEGER 0 0 0", "value TEXT '' 0 0", "name TEXT '' 0 0", "color TEXT '' 0 0",
        "icon TEXT '' 0 0"};
}

// The five common field columns come first, followed by eight of the event's own. The defaults of
// state, actual and actualUnit are 1, not 0.
QStringList eventColumns()
{
    return kFieldColumns
        + QStringList {"eventDate TEXT '' 0 0", "eventTime TEXT '' 0 0", "repeat INTEGER 0 0 0",
            "state INTEGER 1 0 0", "remindIn INTEGER 0 0 0", "remindInUnit INTEGER 0 0 0",
            "actual INTEGER 1 0 0", "actualUnit INTEGER 1 0 0"};
}

} // namespace

class TestDbSchema : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole run, so the tests keep apart by using different file names.
    QTemporaryDir m_dir;
    QStringList m_messages;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        BookFixture::registerDriver();
        // Without the hook an error would go to a message box, which this program cannot show: its
        // main creates no GUI application. The lambda captures this, so cleanupTestCase takes it
        // out again while the object still exists.
        DB::SetMessageHook([this](const QString& text) { m_messages << text; });
    }
    // Qt Test calls this before each data row too, so a message from one row cannot fail the next.
    void init() { m_messages.clear(); }
    void cleanupTestCase() { DB::SetMessageHook({}); }

    void newFileGetsTheSchema_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("created");
        QTest::addColumn<QStringList>("upgraded");
        // The one row where the upgrade adds something: prevId is appended to the nine created
        // columns, which makes ten.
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
        // The table name is part of the file name, so each row starts from a file that does not
        // exist yet.
        const QString file = path(QStringLiteral("new_%1.kdb").arg(table));
        {
            QSqlDatabase db = BookFixture::open("schema", file);
            // Creation has to open the connection by itself and leave it closed, as the next
            // checks demand. UpdateSystemTables differs: it leaves the connection open.
            db.close();
            QVERIFY(DB::CreateSystemTables(&db));
            QVERIFY(!db.isOpen());
            QCOMPARE(SqliteCli::columns(file, table), created);
            // Nine is tMain, tEvent, tBookmarks and the six plain field tables. SQLite's internal
            // tables, such as sqlite_sequence, are filtered out by their prefix.
            QCOMPARE(
                SqliteCli::value(file,
                    "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%';"),
                QString("9"));
            // Must be asked before the upgrade runs, since it describes the result of creation
            // alone.
            QCOMPARE(SqliteCli::value(file, "SELECT count(*) FROM sqlite_master WHERE type='index';"),
                QString("0"));

            DB::UpdateSystemTables(&db);
            QVERIFY(db.isOpen());
            QCOMPARE(SqliteCli::columns(file, table), upgraded);

            // A second round changes nothing and says nothing.
            QVERIFY(DB::CreateSystemTables(&db));
            DB::UpdateSystemTables(&db);
            QCOMPARE(SqliteCli::columns(file, table), upgraded);
            db.close();
        }
        BookFixture::close("schema");
        QVERIFY(m_messages.isEmpty());
    }

    void olderFileIsUpgraded()
    {
        const QString file = path("old.kdb");
        // This layout lacks createTime and prevId in tMain and six columns in tEvent. One row in
        // each table shows later what the added columns hold for existing data.
        QVERIFY(BookFixture::make(file, {}, R"(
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

        QStringList names;
        for (const QString& c : SqliteCli::columns(file, "tMain"))
            names << c.section(' ', 0, 0);
        // SQLite appends added columns at the end, so an upgraded book has another column order
        // than a new one, and here prevId even comes before createTime. Code that relied on column
        // positions would read the two kinds of book differently.
        QCOMPARE(names,
            QStringList({"id", "parId", "sequence", "del", "value", "name", "color", "icon", "prevId",
                "createTime"}));
        names.clear();
        for (const QString& c : SqliteCli::columns(file, "tEvent"))
            names << c.section(' ', 0, 0);
        QCOMPARE(names,
            QStringList({"recId", "sequence", "name", "value", "color", "eventDate", "repeat", "eventTime",
                "remindIn", "remindInUnit", "actual", "actualUnit", "state"}));
        // In SQL, joining NULL to a string gives NULL, so ifnull is needed to see both values.
        // Both columns have no default, hence the old record holds NULL in them.
        QCOMPARE(SqliteCli::value(
                     file, "SELECT ifnull(createTime,'null') || ',' || ifnull(prevId,'null') FROM tMain;"),
            QString("null,null"));
        // The old event takes the declared defaults: state 1, an empty eventTime, remindIn 0,
        // actual 1 and actualUnit 1, which joins to "1,,0,1,1".
        QCOMPARE(SqliteCli::value(file,
                     "SELECT state || ',' || eventTime || ',' || remindIn || ',' || actual || ',' || "
                     "actualUnit FROM tEvent;"),
            QString("1,,0,1,1"));
        // Tables the old file lacked were created as declared.
        QCOMPARE(SqliteCli::columns(file, "tString"), kFieldColumns);
    }

    void unusableFileFailsWithMessage_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("not a database") << QByteArray(4096, 'x') << false;
        // The content stays empty because the test builds this file itself from the schema script.
        QTest::newRow("encrypted, no password") << QByteArray() << true;
    }
    void unusableFileFailsWithMessage()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, encrypt);
        // Blanks in the tag become underscores, so "not a database" gives bad_not_a_database.kdb.
        const QString file
            = path(QStringLiteral("bad_%1.kdb").arg(QTest::currentDataTag()).replace(' ', '_'));
        if (encrypt) {
            // With tBookmarks dropped, the book has a table missing, so creation would have
            // something to write if it could get in.
            QVERIFY(BookFixture::make(file, {"book_schema.sql"}, "DROP TABLE tBookmarks;"));
            KB_ENCRYPT(file, "secret");
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The bytes are kept to prove at the end that the failed attempt left the file as it was.
        const QByteArray before = f.readAll();
        f.close();
        {
            QSqlDatabase db = BookFixture::open("bad", file);
            QVERIFY(!DB::CreateSystemTables(&db));
            QVERIFY(!db.isOpen());
        }
        BookFixture::close("bad");
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.first().startsWith("Create table error: ") && m_messages.first().endsWith("."),
            qPrintable(m_messages.first()));
        // Longer than the bare frame means that some error text stands between the prefix and the
        // full stop.
        QVERIFY(m_messages.first().size() > QString("Create table error: .").size());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void encryptedBookWithPassword()
    {
        const QString file = path("enc_ok.kdb");
        QVERIFY(BookFixture::make(file, {},
            "CREATE TABLE tMain (id INTEGER PRIMARY KEY AUTOINCREMENT, parId INTEGER, sequence INTEGER, del "
            "INTEGER DEFAULT 0, value TEXT DEFAULT '', name TEXT DEFAULT '', color TEXT DEFAULT '', icon "
            "TEXT DEFAULT '');"));
        KB_ENCRYPT(file, "secret");
        {
            QSqlDatabase db = BookFixture::open("enc", file, "secret");
            QVERIFY(DB::CreateSystemTables(&db));
            DB::UpdateSystemTables(&db);
            QVERIFY(db.isOpen());
            // The pattern keeps names that begin with t or T, which leaves out SQLite's own
            // tables. Sorting makes the comparison independent of the order in which the driver
            // lists them.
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

    void unopenableConnectionIsQuiet()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("KSQLITE", "nowhere");
        // The folder does not exist and SQLite does not create folders, so opening fails. Unlike
        // an unreadable file, this case must report nothing through the hook.
        db.setDatabaseName(path("missing/folder/book.kdb"));
        QVERIFY(!DB::CreateSystemTables(&db));
        DB::UpdateSystemTables(&db);
        QVERIFY(m_messages.isEmpty());
        // Assigning an empty handle releases the last local reference; Qt warns about a connection
        // still in use if it is removed earlier.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("nowhere");
    }

    void fieldTypeTables_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("properties");
        const QStringList basic {"name", "color"};
        // Types 0, 7 and 9 have no table and expect an empty name together with the basic
        // properties.
        QTest::newRow("0") << 0 << QString() << basic;
        QTest::newRow("String") << 1 << "tString" << basic;
        QTest::newRow("Text") << 2 << "tText" << basic;
        QTest::newRow("Number") << 3 << "tNumber" << basic;
        QTest::newRow("DateTime") << 4 << "tDateTime" << basic;
        QTest::newRow("Link") << 5 << "tLink" << basic;
        QTest::newRow("Tags") << 6 << "tTags" << basic;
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
        // For a type that is not in the map, value() returns an empty string, so the same
        // comparison covers types with and without a table.
        QCOMPARE(DB::GetFieldTables().value(t), table);
    }

    void fieldTablesWalkByTypeNumber()
    {
        const auto map = DB::GetFieldTables();
        // The values follow the type numbers 1 to 6 and then 8, which puts tDateTime before tLink.
        QCOMPARE(map.values(),
            QStringList({"tString", "tText", "tNumber", "tDateTime", "tLink", "tTags", "tEvent"}));
        QVERIFY(!map.contains(Enums::FT_File));
    }
};

QTEST_GUILESS_MAIN(TestDbSchema)
#include "tst_db_schema.moc"
