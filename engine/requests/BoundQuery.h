#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// Prepares the statement on `q`, binds the values in order and runs it.
inline bool execBound(QSqlQuery& q, const QString& sql, const QVariantList& values)
{
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec();
}
