#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVector>

#include <sqlite3.h>

#include <algorithm>

#include "core/text/ErrorText.h"

// Helpers of the storage layer for statements over id lists and for reading
// and binding column values straight on a connection's own SQLite handle.
// The walks over a tree, the purge and the branch copy move tens of
// thousands of rows; they go without a QVariant per value.
namespace SqlHelpers {

// Statements over an id list take at most this many ids each.
constexpr int kIdChunk = 50000;

bool ensureOpen(QSqlDatabase* db);

// Strict id conversion: a whole decimal integer (its text form), nothing else.
bool toId(const QString& text, qint64& id);

QStringList toTexts(const QVector<qint64>& ids);
// The ids from `from` on, `count` of them, comma-separated.
QString joinIds(const QVector<qint64>& ids, int from, int count);
// n comma-separated question marks.
QString placeholders(int n);

// Runs `sql` (with %1 standing for an IN list) once per chunk of ids and
// hands every row to `row`; false with the error text at the first failure.
template <typename RowFn>
bool forEachIdChunk(
    QSqlDatabase* db, const QString& sql, const QVector<qint64>& ids, QString* error, RowFn row)
{
    QSqlQuery q(*db);
    q.setForwardOnly(true);
    for (int from = 0; from < ids.size(); from += kIdChunk) {
        const int n = std::min(kIdChunk, int(ids.size()) - from);
        if (!q.exec(sql.arg(joinIds(ids, from, n)))) {
            ErrorText::set(error, q.lastError().text());
            return false;
        }
        while (q.next()) {
            if (!row(q))
                return false;
        }
        if (q.lastError().isValid()) {
            ErrorText::set(error, q.lastError().text());
            return false;
        }
    }
    return true;
}

// One prepared statement on a raw connection.
class Statement
{
public:
    Statement(sqlite3* db, const QByteArray& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    QString errorText() const;

    // Next row: true on a row; false at the end or on an error (`failed`).
    bool next();
    bool failed() const { return m_failed; }
    // Runs a statement that gives no rows, then makes it ready for the next
    // values.
    bool run();

    void bindInt(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    // The bytes must stay valid until the statement has run.
    void bindText(int i, const char* text, int size)
    {
        sqlite3_bind_text(m_stmt, i, text, size, SQLITE_STATIC);
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_failed = false;
};

// The SQLite handle of an open connection; null with `error` set otherwise.
sqlite3* handleOrError(QSqlDatabase* db, QString* error);

// SQLite ends a transaction by itself after some failed statements (an I/O
// error, a full disk, no memory); a statement run after that runs, and
// commits, on its own. True while a transaction is open on the connection:
// a sequence of statements in one stops when it is not.
bool transactionOpen(const QSqlDatabase& db);

// Text of a column as it is stored; no value gives the empty text. The
// bytes stay valid until the statement steps on.
QByteArray columnBytes(sqlite3_stmt* st, int col);
// Strict id of a column: a whole decimal integer (also as text), nothing else.
bool columnId(sqlite3_stmt* st, int col, qint64& id);
// Integer column read for copying: no value, or none that converts, gives 0.
qint64 columnInt(sqlite3_stmt* st, int col);
// Binds column `col` of `row` as parameter `param` of `ins`, as an integer
// or as a text (the empty text for no value); the text stays valid until
// `row` steps on.
void bindColumn(Statement& ins, int param, sqlite3_stmt* row, int col, bool isInt);

// A temporary table of ids ("temp.<name>", one column id), filled in one
// statement, for set statements over a list of records; dropped when it goes.
class IdTable
{
public:
    IdTable(sqlite3* db, const char* name);
    ~IdTable();
    IdTable(const IdTable&) = delete;
    IdTable& operator=(const IdTable&) = delete;

    // Makes the table holding the ids (each once); false with the error text.
    bool fill(const QVector<qint64>& ids, QString* error);
    // "SELECT id FROM temp.<name>", for an IN clause.
    QString select() const;

private:
    sqlite3* m_db;
    QByteArray m_name;
    bool m_made = false;
};

// Registers on the connection the SQL functions kb_copy_int(x) and
// kb_copy_text(x): the value as a row copy between tables writes it, as
// bindColumn binds it (an integer as columnInt reads it; a text, the empty
// text for no value); and kb_copy_id(x), the id as columnId reads it, or no
// value. A set statement copies rows with them exactly as the
// row-by-row copy did. False with the error text on a failure.
bool registerCopyFunctions(sqlite3* db, QString* error);

// Runs `sql` (with %1 standing for an IN list) once per chunk of ids on the
// raw connection and hands every row to `row`; false with the error text at
// the first failure.
template <typename RowFn>
bool forEachIdChunkOn(sqlite3* db, const QString& sql, const QVector<qint64>& ids, QString* error, RowFn row)
{
    for (int from = 0; from < ids.size(); from += kIdChunk) {
        const int n = std::min(kIdChunk, int(ids.size()) - from);
        Statement q(db, sql.arg(joinIds(ids, from, n)).toUtf8());
        if (!q.ok()) {
            ErrorText::set(error, q.errorText());
            return false;
        }
        while (q.next()) {
            if (!row(q.get()))
                return false;
        }
        if (q.failed()) {
            ErrorText::set(error, q.errorText());
            return false;
        }
    }
    return true;
}

} // namespace SqlHelpers
