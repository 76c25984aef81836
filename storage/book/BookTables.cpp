/*
 * Turns the field kinds into the SQL that creates a book's tables and indexes, and adds to an
 * older book the columns and indexes it lacks. The list of field tables, built once from
 * FieldKinds, drives the creation, the indexes and the column layouts alike, so they follow one
 * order. Creation stops at its first failing statement and reports it, while the upgrade goes on
 * past failures. Tables, indexes and columns that exist are skipped, so both can run again on the
 * same book.
 */
#include "storage/book/BookTables.h"

#include "core/book/FieldKinds.h"
#include "core/text/ErrorText.h"
#include "storage/sql/DB.h"
#include "storage/sql/SqlHelpers.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString kFieldColumns = QStringLiteral("recId, sequence, name, value, color");
// Thirteen names: recId and twelve more, which must stay in step with the twelve flags of
// kEventIsInt. The eighth name, repeat, is the seventh after recId, so its flag is kEventIsInt[6],
// true.
const QString kEventColumns
    = QStringLiteral("recId, sequence, name, value, color, eventDate, eventTime, repeat, state, "
                     "remindIn, remindInUnit, actual, actualUnit");
// Kind of each column after recId: true for integers.
const bool kEventIsInt[] = {true, false, false, false, false, false, true, true, true, true, true, true};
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
    // The parenthesis stays open on purpose: a plain field table closes it at once, while tEvent
    // first appends its own columns.
    static const QString fieldColumns
        = QStringLiteral("(recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', "
                         "color TEXT DEFAULT ''");
    QStringList statements;
    statements << QStringLiteral(
        "CREATE TABLE IF NOT EXISTS tMain (id INTEGER PRIMARY KEY AUTOINCREMENT, parId INTEGER, "
        "sequence INTEGER, createTime INTEGER, del INTEGER DEFAULT 0, value TEXT DEFAULT '', "
        "name TEXT DEFAULT '', color TEXT DEFAULT '', icon TEXT DEFAULT '')");
    for (const QString& table : BookTables::fieldTablesInCreationOrder()) {
        // The event table has more columns than the shared ones, so it gets its own statement
        // after the loop.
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
    // Indexes come last because CREATE INDEX fails on a table that does not exist yet, and create
    // stops at the first failure.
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

// Keeps the order of FieldKinds::all() and leaves out kinds with a negative tableOrder, unlike
// fieldTablesInCreationOrder, which follows the table order.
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
            // The flags start empty and are filled below, so isInt ends up one shorter than the
            // list of names, recId having no flag.
            FieldTable t {table, event ? kEventColumns : kFieldColumns, {}};
            const bool* kinds = event ? kEventIsInt : kFieldIsInt;
            // These counts are the lengths of the two flag arrays; a column added to one of them
            // needs its count raised too, or its flag is left out.
            const int count = event ? 12 : 4;
            for (int i = 0; i < count; ++i)
                t.isInt.append(kinds[i]);
            out.append(t);
        }
        return out;
    }();
    return tables;
}

// Opens no transaction of its own: after a failure the earlier statements keep their effect unless
// the caller has one open, and a later call picks up what is still missing.
bool BookTables::create(QSqlDatabase* database, QString* error)
{
    QSqlQuery q(*database);
    for (const QString& sql : creationStatements()) {
        if (!q.exec(sql)) {
            const QString failure = q.lastError().text();
            ErrorText::set(error, failure.isEmpty() ? QStringLiteral("unknown error") : failure);
            return false;
        }
    }
    return true;
}

bool BookTables::createAndClose(QSqlDatabase* database, QString* error)
{
    if (!SqlHelpers::ensureOpen(database)) {
        const QString failure = database->lastError().text();
        ErrorText::set(error, failure.isEmpty() ? QStringLiteral("Cannot open the book file") : failure);
        return false;
    }
    // Kept locally because the text is used twice, in the message and for the caller. The
    // connection is closed before either, whether or not the creation succeeded.
    QString failure;
    const bool created = create(database, &failure);
    database->close();
    if (!created) {
        DB::MessageError(QStringLiteral("Create table error: %1.").arg(failure));
        ErrorText::set(error, failure);
    }
    return created;
}

namespace {

// Columns that books of older versions lack, with their declarations.
struct AddedColumn
{
    const char* table;
    const char* column;
    const char* declaration;
};

// Rows of one table must stay together, since addMissingColumns reads a table's columns again
// whenever the name changes. New books get prevId from here as well, as the CREATE statement for
// tMain does not have it.
const AddedColumn kAddedColumns[] = {
    {"tMain", "parId", "INTEGER"},
    {"tMain", "prevId", "INTEGER"},
    {"tMain", "createTime", "INTEGER"},
    {"tEvent", "eventDate", "TEXT DEFAULT ''"},
    {"tEvent", "eventTime", "TEXT DEFAULT ''"},
    {"tEvent", "remindIn", "INTEGER DEFAULT 0"},
    {"tEvent", "remindInUnit", "INTEGER DEFAULT 0"},
    {"tEvent", "actual", "INTEGER DEFAULT 1"},
    {"tEvent", "actualUnit", "INTEGER DEFAULT 1"},
    {"tEvent", "state", "INTEGER DEFAULT 1"},
};

// Adds the columns the book lacks, reading each table's columns once.
void addMissingColumns(QSqlDatabase* database)
{
    QSqlQuery q(*database);
    QString table;
    QStringList present;
    for (const AddedColumn& added : kAddedColumns) {
        // The name starts out null, so the first row always triggers a read. The list is cleared
        // first, or columns of the previous table would count as present in this one.
        if (table != QLatin1String(added.table)) {
            table = QLatin1String(added.table);
            present.clear();
            if (q.exec(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table)))
                while (q.next())
                    present << q.value(0).toString();
        }
        // SQLite column names ignore case, so a stored "PARID" counts as parId; adding it again
        // would fail as a duplicate. A tMain that has parId and createTime gets just prevId.
        if (present.isEmpty() || present.contains(QLatin1String(added.column), Qt::CaseInsensitive))
            continue; // no such table, or the column is there
        q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                   .arg(table, QLatin1String(added.column), QLatin1String(added.declaration)));
    }
}

} // namespace

void BookTables::upgrade(QSqlDatabase* database)
{
    // Columns go first because the tMain index covers parId, which an old book may only receive
    // here.
    addMissingColumns(database);
    // A book of an older version gets the indexes; one without a field table
    // goes without its index.
    QSqlQuery q(*database);
    for (const QString& sql : indexStatements())
        q.exec(sql);
}

bool BookTables::prepare(QSqlDatabase* database, QString* error)
{
    // The result is held back rather than returned at once, so a failed creation does not keep the
    // columns from being added.
    const bool created = create(database, error);
    addMissingColumns(database);
    return created;
}
