#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// One monitor line of a served book.
struct monitorRecord
{
    monitorRecord();
    monitorRecord(const QString& message, const QString& detail);

    QDateTime time;
    QString detail; // column "Info"
    QString message; // column "Event"
};
Q_DECLARE_METATYPE(monitorRecord)
