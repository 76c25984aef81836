/*
 * Builds the texts from which a client shows a book: the records with their bookmarks and the
 * field types in use, as JSON, and the fields of one record, as delimited text. LoadTree reads
 * through the raw sqlite3 connection where it can and otherwise through a Qt query, and both ways
 * must join rows and cells alike. LoadDetail asks the field tables one after another. Both use the
 * database pointer unchecked, relying on the check HandleRequest makes before it calls a handler.
 */
#include "engine/Revo.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <sqlite3.h>

#include "storage/DB.h"

namespace {

const QString kRowDelimiter = QStringLiteral("||:");
const QString kCellDelimiter = QStringLiteral("||,");

// The order matters: cells follow it in each row, and LoadTree sends the same list as "columns" so
// that a reader can match them.
const QStringList& treeColumns()
{
    static const QStringList columns{QStringLiteral("id"),    QStringLiteral("parId"),
                                     QStringLiteral("sequence"), QStringLiteral("value"),
                                     QStringLiteral("del"),   QStringLiteral("name"),
                                     QStringLiteral("color")};
    return columns;
}

// The sqlite3 connection under a SQLite-based Qt driver, or null.
sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The type name is checked because the cast below would misread the handle of another kind of
    // driver.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The variant stores the pointer itself, so its data is the address of a sqlite3*, hence the
    // extra dereference.
    return *static_cast<sqlite3* const*>(handle.constData());
}

// The tree text read straight from the connection: the rows are joined as
// UTF-8 bytes without a detour through a row cache. False when the statement
// cannot be prepared.
bool readTreeDirect(sqlite3* handle, const QString& sql, int columns, QString* tree)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(handle, text.constData(), text.size(), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    QByteArray bytes;
    // Only a first allocation; a longer tree makes the buffer grow.
    bytes.reserve(256 * 48);
    bool first = true;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // The delimiter goes before each row but the first, so none trails. With two columns, the
        // rows (1, 0) and (2, 1) become "1||,0||:2||,1".
        if (!first)
            bytes.append("||:", 3);
        first = false;
        for (int c = 0; c < columns; ++c) {
            if (c)
                bytes.append("||,", 3);
            // The text is asked for before the byte count, so that the count is that of the UTF-8
            // form. NULL gives a null pointer and leaves the cell empty, though its delimiter
            // stays.
            const char* cell = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            if (cell)
                bytes.append(cell, sqlite3_column_bytes(stmt, c));
        }
    }
    // rc keeps the result of the last step, and anything other than SQLITE_DONE gives an empty
    // tree instead of a partial one.
    sqlite3_finalize(stmt);
    *tree = rc == SQLITE_DONE ? QString::fromUtf8(bytes) : QString();
    return true;
}

} // namespace

QString Revo::LoadTree(bool showHidden)
{
    const QStringList& columns = treeColumns();
    const QString condition = showHidden ? QString() : QStringLiteral("WHERE del==0");
    const QString sql = QStringLiteral("SELECT %1 FROM tMain %2")
                            .arg(columns.join(QStringLiteral(", ")), condition);

    QString tree;
    sqlite3* handle = sqliteHandle(*db);
    if (!handle || !readTreeDirect(handle, sql, columns.size(), &tree)) {
        QSqlQuery query(*db);
        // The rows are read once from first to last, so Qt need not cache them.
        query.setForwardOnly(true);
        if (query.exec(sql)) {
            QStringList rows;
            rows.reserve(256);
            const int count = columns.size();
            while (query.next()) {
                QString row;
                for (int c = 0; c < count; ++c) {
                    if (c)
                        row += kCellDelimiter;
                    row += query.value(c).toString();
                }
                rows.append(row);
            }
            tree = rows.join(kRowDelimiter);
        }
    }

    QStringList types;
    const QMap<Enums::FieldType, QString> tables = DB::GetFieldTables();
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
        QSqlQuery query(*db);
        // A type is listed when its table holds at least one row; a table that cannot be counted
        // is left out.
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(it.value())) && query.next()
            && query.value(0).toLongLong() > 0)
            types.append(QString::number(int(it.key())));
    }

    QStringList bookmarks;
    {
        QSqlQuery query(*db);
        query.setForwardOnly(true);
        // The highest rowid comes first.
        if (query.exec(QStringLiteral("SELECT recId FROM tBookmarks ORDER BY rowid DESC"))) {
            while (query.next())
                bookmarks.append(query.value(0).toString());
        }
    }

    QJsonObject obj;
    obj.insert(QStringLiteral("columns"), columns.join(QLatin1Char(',')));
    obj.insert(QStringLiteral("tree"), tree);
    obj.insert(QStringLiteral("filterTypes"), types.join(QLatin1Char(',')));
    obj.insert(QStringLiteral("bookmarks"), bookmarks.join(QLatin1Char(',')));
    return jsonText(obj);
}

QString Revo::LoadDetail(int recId)
{
    static const QStringList common{QStringLiteral("sequence"), QStringLiteral("name"),
                                    QStringLiteral("value"), QStringLiteral("color")};
    static const QStringList commonTags{QStringLiteral("0"), QStringLiteral("1"),
                                        QStringLiteral("2"), QStringLiteral("3")};
    // The names must stay in step with eventTags below: the first, actualUnit, is sent under "i"
    // and the last, eventDate, under "a".
    static const QStringList eventColumns{
        QStringLiteral("actualUnit"), QStringLiteral("actual"),   QStringLiteral("remindInUnit"),
        QStringLiteral("remindIn"),   QStringLiteral("repeat"),   QStringLiteral("state"),
        QStringLiteral("eventTime"),  QStringLiteral("eventDate")};
    static const QStringList eventTags{QStringLiteral("i"), QStringLiteral("g"),
                                       QStringLiteral("f"), QStringLiteral("e"),
                                       QStringLiteral("d"), QStringLiteral("c"),
                                       QStringLiteral("b"), QStringLiteral("a")};

    QStringList rows;
    const QMap<Enums::FieldType, QString> tables = DB::GetFieldTables();
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
        const bool isEvent = it.key() == Enums::FT_Event;
        const QStringList tags = isEvent ? commonTags + eventTags : commonTags;
        // The leading comma joins the event columns to the common ones; for other types nothing is
        // added.
        const QString extra = isEvent ? QStringLiteral(", ") + eventColumns.join(QLatin1Char(','))
                                      : QString();
        QSqlQuery query(*db);
        query.setForwardOnly(true);
        // A table whose query fails is skipped, and the fields from the other tables are still
        // returned.
        if (!runStatement(query,
                          QStringLiteral("SELECT %1 %2 FROM %3 WHERE recId==?")
                              .arg(common.join(QLatin1Char(',')), extra, it.value()),
                          {recId})
            || query.record().count() != tags.size())
            continue;
        const QString type = QString::number(int(it.key()));
        while (query.next()) {
            QString row = type;
            // Each cell is a one-character tag followed directly by its value. Type 1 with
            // sequence 3, name "Tel" and value "55" starts "1||,03||,1Tel||,255".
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
