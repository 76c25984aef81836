/*
 * Turns id lists and stored column values into what SQL statements take, mostly straight on the
 * SQLite handle. Statement compiles and steps one statement and finalizes it when destroyed; the
 * column readers convert a value by its stored type, and bindColumn passes one on to an insert.
 * The functions set up by registerCopyFunctions apply the same conversions inside the engine, so
 * both sides must change together or the two ways of copying rows will differ. IdTable holds an id
 * list in a temporary table for as long as the object lives.
 */
#include "storage/sql/SqlHelpers.h"

#include "storage/sql/SqliteConnection.h"

#include <cmath>

namespace SqlHelpers {

bool ensureOpen(QSqlDatabase* db)
{
    return db->isOpen() || db->open();
}

// Surrounding blanks are allowed: " 42 " gives 42. Text such as "12a", a number too large for 64
// bits or an empty text fails and leaves 0 in id.
bool toId(const QString& text, qint64& id)
{
    bool ok = false;
    id = text.trimmed().toLongLong(&ok);
    return ok && !text.trimmed().isEmpty();
}

QStringList toTexts(const QVector<qint64>& ids)
{
    QStringList out;
    out.reserve(ids.size());
    for (qint64 id : ids)
        out << QString::number(id);
    return out;
}

QString joinIds(const QVector<qint64>& ids, int from, int count)
{
    QString out;
    out.reserve(count * 8);
    for (int i = from; i < from + count; ++i) {
        if (i > from)
            out += QLatin1Char(',');
        out += QString::number(ids.at(i));
    }
    return out;
}

QString placeholders(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// ---- Statement ---------------------------------------------------------------

Statement::Statement(sqlite3* db, const QByteArray& sql)
    : m_db(db)
{
    if (sqlite3_prepare_v2(db, sql.constData(), sql.size(), &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

QString Statement::errorText() const
{
    // This is the connection's latest error, so it must be read before another call on the same
    // connection replaces it.
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

bool Statement::next()
{
    const int rc = sqlite3_step(m_stmt);
    m_failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
    return rc == SQLITE_ROW;
}

bool Statement::run()
{
    const int rc = sqlite3_step(m_stmt);
    // Makes the statement ready to run again but keeps its bindings, so a parameter that isn't
    // bound anew repeats its last value.
    sqlite3_reset(m_stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// ---- columns ---------------------------------------------------------------------

sqlite3* handleOrError(QSqlDatabase* db, QString* error)
{
    sqlite3* handle = db->isOpen() ? sqliteConnectionOf(*db) : nullptr;
    if (!handle)
        ErrorText::set(error, QStringLiteral("The database is not an open SQLite connection"));
    return handle;
}

bool transactionOpen(const QSqlDatabase& db)
{
    sqlite3* handle = db.isOpen() ? sqliteConnectionOf(db) : nullptr;
    return handle && sqlite3_get_autocommit(handle) == 0;
}

QByteArray columnBytes(sqlite3_stmt* st, int col)
{
    // The text is fetched before its size because the fetch may convert a number to UTF-8, and the
    // size must count the converted bytes. The result borrows SQLite's buffer without a copy.
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return text ? QByteArray::fromRawData(text, sqlite3_column_bytes(st, col)) : QByteArray();
}

bool columnId(sqlite3_stmt* st, int col, qint64& id)
{
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
        id = sqlite3_column_int64(st, col);
        return true;
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(st, col);
        id = qint64(d);
        // 42.0 comes back unchanged and is accepted; 42.5 becomes 42 and is refused. Below 1e15 a
        // double holds every whole number exactly, so the id isn't a rounded neighbour.
        return std::abs(d) < 1e15 && double(id) == d;
    }
    case SQLITE_NULL:
        return false;
    default: {
        const QByteArray text = columnBytes(st, col).trimmed();
        bool ok = false;
        id = text.toLongLong(&ok, 10);
        return ok && !text.isEmpty();
    }
    }
}

// Looser than columnId: a fraction is rounded and unreadable text becomes 0 instead of failing. A
// stored 12.5 gives 13, while the text "12.5" gives 0.
qint64 columnInt(sqlite3_stmt* st, int col)
{
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(st, col);
    case SQLITE_FLOAT:
        return qRound64(sqlite3_column_double(st, col));
    case SQLITE_NULL:
        return 0;
    default: {
        bool ok = false;
        const qint64 v = columnBytes(st, col).toLongLong(&ok, 10);
        return ok ? v : 0;
    }
    }
}

void bindColumn(Statement& ins, int param, sqlite3_stmt* row, int col, bool isInt)
{
    if (isInt) {
        ins.bindInt(param, columnInt(row, col));
    } else {
        // A null pointer would bind NULL, so a missing value is bound as a zero-length text
        // instead.
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(row, col));
        ins.bindText(param, text ? text : "", text ? sqlite3_column_bytes(row, col) : 0);
    }
}

namespace {

void copyInt(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_value* v = argv[0];
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        sqlite3_result_int64(ctx, sqlite3_value_int64(v));
        return;
    case SQLITE_FLOAT:
        sqlite3_result_int64(ctx, qRound64(sqlite3_value_double(v)));
        return;
    case SQLITE_NULL:
        sqlite3_result_int64(ctx, 0);
        return;
    default: {
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        bool ok = false;
        const qint64 n = text ? QByteArray::fromRawData(text, sqlite3_value_bytes(v)).toLongLong(&ok, 10) : 0;
        sqlite3_result_int64(ctx, ok ? n : 0);
    }
    }
}

void copyText(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_value* v = argv[0];
    // The type is tested before sqlite3_value_text, which may convert the value in place. Text
    // goes through as it is; the integer 5 becomes "5".
    if (sqlite3_value_type(v) == SQLITE_TEXT) {
        sqlite3_result_value(ctx, v);
        return;
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    sqlite3_result_text(ctx, text ? text : "", text ? sqlite3_value_bytes(v) : 0, SQLITE_TRANSIENT);
}

// The record id as columnId reads it, or no value.
void copyId(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_value* v = argv[0];
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        sqlite3_result_int64(ctx, sqlite3_value_int64(v));
        return;
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        const qint64 id = qint64(d);
        if (std::abs(d) < 1e15 && double(id) == d)
            sqlite3_result_int64(ctx, id);
        else
            sqlite3_result_null(ctx);
        return;
    }
    case SQLITE_NULL:
        sqlite3_result_null(ctx);
        return;
    default: {
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        const QByteArray trimmed
            = text ? QByteArray::fromRawData(text, sqlite3_value_bytes(v)).trimmed() : QByteArray();
        bool ok = false;
        const qint64 id = trimmed.toLongLong(&ok, 10);
        // Text that isn't a whole number gives NULL, not the 0 of copyInt, so it can't pass for id
        // 0.
        if (ok && !trimmed.isEmpty())
            sqlite3_result_int64(ctx, id);
        else
            sqlite3_result_null(ctx);
    }
    }
}

} // namespace

bool registerCopyFunctions(sqlite3* db, QString* error)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
    const std::pair<const char*, Function> functions[]
        = {{"kb_copy_int", copyInt}, {"kb_copy_text", copyText}, {"kb_copy_id", copyId}};
    bool ok = true;
    for (const auto& f : functions)
        ok = ok
            && sqlite3_create_function_v2(db, f.first, 1, flags, nullptr, f.second, nullptr, nullptr, nullptr)
                == SQLITE_OK;
    if (ok)
        return true;
    ErrorText::set(error, QString::fromUtf8(sqlite3_errmsg(db)));
    return false;
}

IdTable::IdTable(sqlite3* db, const char* name)
    : m_db(db)
    , m_name(name)
{
}

IdTable::~IdTable()
{
    if (m_made)
        sqlite3_exec(m_db, "DROP TABLE IF EXISTS temp." + m_name, nullptr, nullptr, nullptr);
}

bool IdTable::fill(const QVector<qint64>& ids, QString* error)
{
    const QByteArray make = "DROP TABLE IF EXISTS temp." + m_name + "; CREATE TEMP TABLE " + m_name
        + " (id INTEGER PRIMARY KEY)";
    char* message = nullptr;
    if (sqlite3_exec(m_db, make.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        ErrorText::set(error, QString::fromUtf8(message ? message : sqlite3_errmsg(m_db)));
        sqlite3_free(message);
        return false;
    }
    // Set before the insert, so the destructor drops the table even when filling it fails.
    m_made = true;
    // The whole list travels as one JSON parameter, so the limit on the number of parameters
    // doesn't matter. Ids 3, 5, 3 become [3,5,3] and OR IGNORE drops the second 3; an empty list
    // becomes [] and gives an empty table.
    Statement ins(m_db, "INSERT OR IGNORE INTO temp." + m_name + " (id) SELECT value FROM json_each(?1)");
    const QByteArray list = '[' + joinIds(ids, 0, ids.size()).toLatin1() + ']';
    if (ins.ok())
        ins.bindText(1, list.constData(), list.size());
    if (ins.ok() && ins.run())
        return true;
    ErrorText::set(error, ins.errorText());
    return false;
}

QString IdTable::select() const
{
    // Only names the table: fill must have succeeded and this object must still exist when the
    // query runs.
    return QStringLiteral("SELECT id FROM temp.") + QString::fromLatin1(m_name);
}

} // namespace SqlHelpers
