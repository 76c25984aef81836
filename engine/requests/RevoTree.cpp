#include "engine/requests/Revo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <sqlite3.h>

#include "engine/requests/JsonWriter.h"
#include "storage/book/BookOpener.h"
#include "storage/sql/DB.h"
#include "storage/sql/SqliteConnection.h"

namespace {

const QString kRowDelimiter = QStringLiteral("||:");
const QString kCellDelimiter = QStringLiteral("||,");

const QStringList& treeColumns()
{
    static const QStringList columns {QStringLiteral("id"), QStringLiteral("parId"),
        QStringLiteral("sequence"), QStringLiteral("value"), QStringLiteral("del"), QStringLiteral("name"),
        QStringLiteral("color")};
    return columns;
}

// Appends the rows that `next` steps through, cells joined by "||," and rows
// by "||:"; `cell` appends the escaped text of one column of the current row.
template <typename Next, typename Cell> void appendRows(JsonWriter& out, int columns, Next next, Cell cell)
{
    bool first = true;
    while (next()) {
        if (!first)
            out.raw("||:", 3);
        first = false;
        for (int c = 0; c < columns; ++c) {
            if (c)
                out.raw("||,", 3);
            cell(c);
        }
    }
}

// Why a read of the book failed, when the failure fails the whole answer:
// the book's file does not read, is locked or memory ran out. An SQL error
// (a table that a book of an older version lacks) leaves its part empty.
struct ReadFailure
{
    QString text;
    int code = SQLITE_OK;

    bool failed() const { return code != SQLITE_OK; }
    void note(const QString& engineText, int engineCode)
    {
        if ((engineCode & 0xff) == SQLITE_OK || (engineCode & 0xff) == SQLITE_ERROR)
            return;
        text = engineText;
        code = engineCode;
    }
    void note(const QSqlError& error) { note(error.databaseText(), error.nativeErrorCode().toInt()); }
};

// Appends the escaped tree text read straight from the connection, without a
// detour through a row cache. False when the statement cannot be prepared;
// a read that fails part-way appends nothing and sets `failure`.
bool appendTreeDirect(sqlite3* handle, const QString& sql, int columns, JsonWriter& out, ReadFailure& failure)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(handle, text.constData(), text.size(), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    const qint64 start = out.size();
    int rc = SQLITE_DONE;
    // Held for the whole read: every library call below then re-enters a
    // mutex this thread owns, and the column values may be read in place.
    sqlite3_mutex* mutex = sqlite3_db_mutex(handle);
    sqlite3_mutex_enter(mutex);
    appendRows(
        out, columns, [&] { return !out.overflowed() && (rc = sqlite3_step(stmt)) == SQLITE_ROW; },
        [&](int c) {
            // The column's value is read in place (the connection's mutex
            // is held, which the value calls need). Integers (ids, sequence,
            // hidden flag) are written from their value, without the
            // library's detour through a text copy; text is read as stored.
            sqlite3_value* value = sqlite3_column_value(stmt, c);
            switch (sqlite3_value_type(value)) {
            case SQLITE_NULL:
                return;
            case SQLITE_INTEGER:
                out.integer(sqlite3_value_int64(value));
                return;
            case SQLITE_TEXT: {
                const char* cell = reinterpret_cast<const char*>(sqlite3_value_text(value));
                if (cell)
                    out.escapedUtf8(cell, sqlite3_value_bytes(value));
                return;
            }
            default: {
                // Real numbers and blobs: the library's own text of them.
                const char* cell = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                if (cell)
                    out.escapedUtf8(cell, sqlite3_column_bytes(stmt, c));
            }
            }
        });
    if (rc != SQLITE_DONE && !out.overflowed()) {
        out.truncate(start);
        failure.note(QString::fromUtf8(sqlite3_errmsg(handle)), sqlite3_extended_errcode(handle));
    }
    sqlite3_mutex_leave(mutex);
    sqlite3_finalize(stmt);
    return true;
}

void appendTreeQuery(QSqlDatabase& db, const QString& sql, int columns, JsonWriter& out, ReadFailure& failure)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        failure.note(query.lastError());
        return;
    }
    appendRows(
        out, columns, [&] { return !out.overflowed() && query.next(); },
        [&](int c) { out.escaped(query.value(c).toString()); });
    if (query.lastError().isValid())
        failure.note(query.lastError());
}

// The answer of a tree that could not be read: "status" 1 with the engine's
// "error", and "damaged" when the book's file does not read as a database.
QByteArray treeFailure(const ReadFailure& failure)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("status"), 1);
    obj.insert(QStringLiteral("error"), failure.text);
    if (BookOpener::outcomeOfCode(failure.code) == BookOpener::Damaged)
        obj.insert(QStringLiteral("damaged"), true);
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

} // namespace

// The answer is written as JSON text directly: the tree text of a large book
// is megabytes long and is escaped once, straight into the answer's bytes.
QByteArray Revo::LoadTree(bool showHidden)
{
    const QStringList& columns = treeColumns();
    const QString condition = showHidden ? QString() : QStringLiteral("WHERE del==0");
    const QString sql
        = QStringLiteral("SELECT %1 FROM tMain %2").arg(columns.join(QStringLiteral(", ")), condition);

    // A book whose file does not read answers a failure, not an empty tree.
    ReadFailure failure;

    // Field types in use: a table with at least one row, whatever record.
    QStringList types;
    const QMap<Enums::FieldType, QString> tables = DB::GetFieldTables();
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
        QSqlQuery query(*db);
        if (query.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(it.value())) && query.next()) {
            if (query.value(0).toLongLong() > 0)
                types.append(QString::number(int(it.key())));
        } else {
            failure.note(query.lastError());
        }
    }

    QStringList bookmarks;
    {
        QSqlQuery query(*db);
        query.setForwardOnly(true);
        if (query.exec(QStringLiteral("SELECT recId FROM tBookmarks ORDER BY rowid DESC"))) {
            while (query.next())
                bookmarks.append(query.value(0).toString());
        }
        failure.note(query.lastError());
    }
    if (failure.failed())
        return treeFailure(failure);

    // Room for 256 rows to start with; it grows with the book, up to what an
    // answer carries.
    JsonWriter out(256 * 48, AnswerLimit());
    const auto key = [&out](const char* text) { out.raw(text, int(qstrlen(text))); };
    key("{\"bookmarks\":\"");
    out.escaped(bookmarks.join(QLatin1Char(',')));
    key("\",\"columns\":\"");
    out.escaped(columns.join(QLatin1Char(',')));
    key("\",\"filterTypes\":\"");
    out.escaped(types.join(QLatin1Char(',')));
    key("\",\"tree\":\"");
    sqlite3* handle = sqliteConnectionOf(*db);
    if (!handle || !appendTreeDirect(handle, sql, columns.size(), out, failure))
        appendTreeQuery(*db, sql, columns.size(), out, failure);
    if (failure.failed())
        return treeFailure(failure);
    key("\"}");
    if (out.overflowed()) {
        failure.text
            = QStringLiteral("The tree is larger than an answer can carry (%1 bytes)").arg(AnswerLimit());
        return treeFailure(failure);
    }
    return out.take();
}

QString Revo::LoadDetail(int recId)
{
    static const QStringList common {
        QStringLiteral("sequence"), QStringLiteral("name"), QStringLiteral("value"), QStringLiteral("color")};
    static const QStringList commonTags {
        QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    static const QStringList eventColumns {QStringLiteral("actualUnit"), QStringLiteral("actual"),
        QStringLiteral("remindInUnit"), QStringLiteral("remindIn"), QStringLiteral("repeat"),
        QStringLiteral("state"), QStringLiteral("eventTime"), QStringLiteral("eventDate")};
    static const QStringList eventTags {QStringLiteral("i"), QStringLiteral("g"), QStringLiteral("f"),
        QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"),
        QStringLiteral("a")};

    QStringList rows;
    const QMap<Enums::FieldType, QString> tables = DB::GetFieldTables();
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
        const bool isEvent = it.key() == Enums::FT_Event;
        const QStringList tags = isEvent ? commonTags + eventTags : commonTags;
        const QString extra
            = isEvent ? QStringLiteral(", ") + eventColumns.join(QLatin1Char(',')) : QString();
        QSqlQuery query(*db);
        query.setForwardOnly(true);
        if (!runStatement(query,
                QStringLiteral("SELECT %1 %2 FROM %3 WHERE recId==?")
                    .arg(common.join(QLatin1Char(',')), extra, it.value()),
                {recId})
            || query.record().count() != tags.size())
            continue;
        const QString type = QString::number(int(it.key()));
        while (query.next()) {
            QString row = type;
            for (int c = 0; c < tags.size(); ++c) {
                row += kCellDelimiter;
                row += tags.at(c);
                row += query.value(c).toString();
            }
            rows.append(row);
        }
    }
    return rows.join(kRowDelimiter);
}
