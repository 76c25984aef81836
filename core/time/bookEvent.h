#pragma once

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QMetaType>
#include <QString>
#include <QTime>

// One reminder occurrence of an Event field: the book, the record and the
// field's sequence, its comment and repeat mode, and the times of the event,
// of the start and of the end of the reminder (local time).
struct bookEvent
{
    QString bookName;
    int recId = -1;
    int fieldNumber = -1;
    QString comment;
    int repeat = 0;
    bool hasTime = false;
    QDateTime eventTime {QDate(1970, 10, 9), QTime(0, 0)};
    QDateTime remindTime {QDate(1970, 10, 9), QTime(0, 0)};
    QDateTime endTime {QDate(1970, 10, 9), QTime(0, 0)};
};
Q_DECLARE_METATYPE(bookEvent)

inline QDebug operator<<(QDebug debug, const bookEvent& e)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QDebugStateSaver saver(debug);
    debug.nospace() << e.recId << ' ' << e.comment << ' ' << e.repeat << ' ' << e.eventTime.toString(format)
                    << ' ' << e.remindTime.toString(format) << ' ' << e.endTime.toString(format);
    return debug;
}
