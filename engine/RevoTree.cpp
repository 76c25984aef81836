#include "engine/Revo.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "storage/DB.h"

namespace {

const QString kRowDelimiter = QStringLiteral("||:");
const QString kCellDelimiter = QStringLiteral("||,");

const QStringList& treeColumns()
{
    static const QStringList columns{QStringLiteral("id"),    QStringLiteral("parId"),
                                     QStringLiteral("sequence"), QStringLiteral("value"),
                                     QStringLiteral("del"),   QStringLiteral("name"),
                                     QStringLiteral("color")};
    return columns;
}

} // namespace

QString Revo::LoadTree(bool showHidden)
{
    const QStringList& columns = treeColumns();
    const QString condition = showHidden ? QString() : QStringLiteral("WHERE del==0");
    const QString sql = QStringLiteral("SELECT %1 FROM tMain %2")
                            .arg(columns.join(QStringLiteral(", ")), condition);

    QString tree;
    {
        QSqlQuery query(*db);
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
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(it.value())) && query.next()
            && query.value(0).toLongLong() > 0)
            types.append(QString::number(int(it.key())));
    }

    QStringList bookmarks;
    {
        QSqlQuery query(*db);
        query.setForwardOnly(true);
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
        const QString extra = isEvent ? QStringLiteral(", ") + eventColumns.join(QLatin1Char(','))
                                      : QString();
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
