/*
 * Defines the SQLite tables of a book: the record tree in tMain, one table per kind of field, and
 * the bookmarks. The table names and their order come from FieldKinds, and the event table is the
 * one field table with extra columns. create() runs the full list of statements on a database,
 * while upgrade() adds columns and indexes to tables that already exist. fieldTableLayouts() gives
 * the column list and integer flags of each field table, so these must agree with the SQL used to
 * create them.
 */
#include "storage/BookTables.h"

#include "core/FieldKinds.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Columns are listed by name because their physical order can differ: ALTER TABLE puts an added
// column such as state last.
const QString kFieldColumns = QStringLiteral("recId, sequence, name, value, color");
const QString kEventColumns
    = QStringLiteral("recId, sequence, name, value, color, eventDate, eventTime, repeat, state, "
                     "remindIn, remindInUnit, actual, actualUnit");
// Kind of each column after recId: true for integers.
const bool kEventIsInt[] = {true, false, false, false, false, false, true, true, true, true, true, true};
// Entry i describes column i + 1 of the list, since recId is left out: entry 2 is value, the
// fourth name in kFieldColumns.
const bool kFieldIsInt[] = {true, false, false, false};

bool isEventTable(const QString& table)
{
    return table == FieldKinds::table(Enums::FT_Event);
}

// Indexes of our own beside the tables: records by id in every field table,
// children by parent in sequence order. They change no table, so programs
// that read the book see the same tables.
QStringList indexStatements()
{
    QStringList statements;
    statements << QStringLiteral(
        "CREATE INDEX IF NOT EXISTS tMain_parId_sequence ON tMain (parId, sequence)");
    for (const QString& table : BookTables::fieldTablesInCreationOrder())
        statements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1_recId ON %1 (recId)").arg(table);
    return statements;
}

QStringList creationStatements()
{
    // The parenthesis stays open so that the event table can append its own columns; each
    // statement using this text closes it.
    static const QString fieldColumns
        = QStringLiteral("(recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', "
                         "color TEXT DEFAULT ''");
    QStringList statements;
    statements << QStringLiteral(
        "CREATE TABLE IF NOT EXISTS tMain (id INTEGER PRIMARY KEY AUTOINCREMENT, parId INTEGER, "
        "sequence INTEGER, createTime INTEGER, del INTEGER DEFAULT 0, value TEXT DEFAULT '', "
        "name TEXT DEFAULT '', color TEXT DEFAULT '', icon TEXT DEFAULT '')");
    for (const QString& table : BookTables::fieldTablesInCreationOrder()) {
        if (isEventTable(table))
            continue;
        statements << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 %2)").arg(table, fieldColumns);
    }
    statements << QStringLiteral(
        "CREATE TABLE IF NOT EXISTS tEvent %1, eventDate TEXT DEFAULT '', "
        "eventTime TEXT DEFAULT '', repeat INTEGER DEFAULT 0, state INTEGER DEFAULT 1, "
        "remindIn INTEGER DEFAULT 0, remindInUnit INTEGER DEFAULT 0, "
        "actual INTEGER DEFAULT 1, actualUnit INTEGER DEFAULT 1)")
                      .arg(fieldColumns);
    statements << QStringLiteral("CREATE TABLE IF NOT EXISTS tBookmarks (recId INTEGER)");
    // Indexes come last because CREATE INDEX fails when its table does not exist yet.
    statements << indexStatements();
    return statements;
}

} // namespace

const QStringList& BookTables::fieldTablesInCreationOrder()
{
    static const QStringList tables = [] {
        QStringList out;
        for (Enums::FieldType type : FieldKinds::typesInTableOrder())
            out << FieldKinds::table(type);
        return out;
    }();
    return tables;
}

QString BookTables::fieldTable(Enums::FieldType type)
{
    return FieldKinds::table(type);
}

// Follows the order of FieldKinds::all(), not the creation order; a kind with a negative
// tableOrder is left out.
QStringList BookTables::fieldTablesByType()
{
    QStringList tables;
    for (const FieldKind& kind : FieldKinds::all())
        if (kind.tableOrder >= 0)
            tables << QString::fromLatin1(kind.table);
    return tables;
}

const QVector<BookTables::FieldTable>& BookTables::fieldTableLayouts()
{
    static const QVector<FieldTable> tables = [] {
        QVector<FieldTable> out;
        for (const QString& table : fieldTablesInCreationOrder()) {
            const bool event = isEventTable(table);
            FieldTable t {table, event ? kEventColumns : kFieldColumns, {}};
            const bool* kinds = event ? kEventIsInt : kFieldIsInt;
            // The pointer carries no array length, so these counts must match the arrays above. A
            // new column needs its name, flag, count and CREATE text changed together.
            const int count = event ? 12 : 4;
            for (int i = 0; i < count; ++i)
                t.isInt.append(kinds[i]);
            out.append(t);
        }
        return out;
    }();
    return tables;
}

// Stops at the first failing statement and returns its error text; earlier statements are not
// undone here. An empty result means success, which is why a failure without text becomes "unknown
// error". IF NOT EXISTS leaves an existing table as it is, even if it lacks columns.
QString BookTables::create(QSqlDatabase* database)
{
    QSqlQuery q(*database);
    for (const QString& sql : creationStatements()) {
        if (!q.exec(sql)) {
            const QString failure = q.lastError().text();
            return failure.isEmpty() ? QStringLiteral("unknown error") : failure;
        }
    }
    return QString();
}

void BookTables::upgrade(QSqlDatabase* database)
{
    // Rows already in tEvent take the defaults given here, for example state 1, so these should
    // stay equal to those in creationStatements(). Old tMain rows get NULL, as those columns have
    // no default.
    static const char* const statements[] = {
        "ALTER TABLE tMain ADD COLUMN parId INTEGER",
        "ALTER TABLE tMain ADD COLUMN prevId INTEGER",
        "ALTER TABLE tMain ADD COLUMN createTime INTEGER",
        "ALTER TABLE tEvent ADD COLUMN eventDate TEXT DEFAULT ''",
        "ALTER TABLE tEvent ADD COLUMN eventTime TEXT DEFAULT ''",
        "ALTER TABLE tEvent ADD COLUMN remindIn INTEGER DEFAULT 0",
        "ALTER TABLE tEvent ADD COLUMN remindInUnit INTEGER DEFAULT 0",
        "ALTER TABLE tEvent ADD COLUMN actual INTEGER DEFAULT 1",
        "ALTER TABLE tEvent ADD COLUMN actualUnit INTEGER DEFAULT 1",
        "ALTER TABLE tEvent ADD COLUMN state INTEGER DEFAULT 1",
    };
    // Columns go in before the indexes: the tMain index covers parId, and on a table without that
    // column it would fail unnoticed, as results are ignored here.
    QSqlQuery q(*database);
    for (const char* sql : statements)
        q.exec(QLatin1String(sql)); // an existing column fails: expected
    // A book of an older version gets the indexes; one without a field table
    // goes without its index.
    for (const QString& sql : indexStatements())
        q.exec(sql);
}
