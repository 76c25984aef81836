#include "storage/sql/SqlHelpers.h"

#include "storage/sql/SqliteConnection.h"

#include <cmath>

namespace SqlHelpers {

bool ensureOpen(QSqlDatabase* db)
{
    return db->isOpen() || db->open();
}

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
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(row, col));
        ins.bindText(param, text ? text : "", text ? sqlite3_column_bytes(row, col) : 0);
    }
}

} // namespace SqlHelpers
