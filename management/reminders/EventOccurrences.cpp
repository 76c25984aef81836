/*
 * Turns the JSON rows of a book's event fields into dated occurrences and tells whether one is
 * due. FromJson picks the date by the repeat kind, then derives the remind and end times from the
 * event time. Its results keep the exact times; callers pass them through Widened before IsActive,
 * which expects the stretched form for untimed events.
 */
#include "management/reminders/EventOccurrences.h"

#include "management/reminders/LocalMoments.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace EventOccurrences {

namespace {
int number(const QJsonObject& row, const char* key)
{
    // The values are expected as JSON strings. A missing key, a bare JSON number or text that
    // isn't a number gives 0.
    return row.value(QLatin1String(key)).toString().toInt(nullptr, 10);
}

qint64 unitSeconds(int unit)
{
    switch (unit) {
    case 0:
        return 60;
    case 1:
        return 3600;
    case 2:
        return 86400;
    default:
        return 1;
    }
}
} // namespace

QList<bookEvent> FromJson(const QString& bookName, const QString& rows, const QDate& today)
{
    QList<bookEvent> result;
    const QJsonDocument document = QJsonDocument::fromJson(rows.toUtf8());
    if (!document.isArray())
        return result;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject row = value.toObject();
        const int repeat = number(row, "repeat");
        const QString dateText = row.value(QLatin1String("eventDate")).toString();
        const QString timeText = row.value(QLatin1String("eventTime")).toString();
        const QStringList parts = dateText.split(QLatin1Char('.'), Qt::SkipEmptyParts);

        QDate date;
        if (repeat == 1) {
            date = today;
        } else if (repeat == 2) {
            // Day of the current month. "31" in a 30-day month gives an invalid date, so the
            // occurrence is kept with invalid times and can't become active.
            if (dateText.isEmpty() || parts.size() != 1)
                continue;
            date = QDate(today.year(), today.month(), parts.at(0).toInt());
        } else if (repeat == 3) {
            // Day before month: "24.12" is 24 December of today's year.
            if (dateText.isEmpty() || parts.size() != 2)
                continue;
            date = QDate(today.year(), parts.at(1).toInt(), parts.at(0).toInt());
        } else {
            if (dateText.isEmpty())
                continue;
            date = QDate::fromString(dateText, QStringLiteral("dd.MM.yyyy"));
        }

        QDateTime eventTime;
        if (date.isValid()) {
            QTime time(0, 0);
            if (!timeText.isEmpty()) {
                const QTime read = QTime::fromString(timeText, QStringLiteral("HHmm"));
                // An unreadable time falls back to 00:00, yet the event still counts as timed
                // because hasTime looks at the text.
                if (read.isValid())
                    time = read;
            }
            // An untimed occurrence starts with its day, wherever that day starts.
            eventTime = timeText.isEmpty() ? LocalMoments::DayStart(date) : LocalMoments::At(date, time);
        }

        bookEvent event;
        event.bookName = bookName;
        event.recId = number(row, "recId");
        event.fieldNumber = number(row, "sequence");
        event.comment = row.value(QLatin1String("value")).toString();
        event.repeat = repeat;
        event.hasTime = !timeText.isEmpty();
        event.eventTime = eventTime;
        const int remindIn = number(row, "remindIn");
        // A remindIn of 15 with unit 0 gives 900 seconds before the event. The widening to qint64
        // comes before the multiplication, so large values don't overflow an int.
        event.remindTime = remindIn != 0
            ? eventTime.addSecs(-qint64(remindIn) * unitSeconds(number(row, "remindInUnit")))
            : eventTime;
        event.endTime
            = eventTime.addSecs(qint64(number(row, "actual")) * unitSeconds(number(row, "actualUnit")));
        result.append(event);
    }
    return result;
}

bookEvent Widened(bookEvent event)
{
    // An untimed event on 10 May with a reminder one day ahead runs from the start of 9 May to
    // 23:59:59 on 10 May. The parameter is a copy, so the caller's event keeps its times.
    if (!event.hasTime) {
        if (event.remindTime.isValid())
            event.remindTime = LocalMoments::DayStart(event.remindTime.date());
        if (event.endTime.isValid())
            event.endTime = LocalMoments::At(event.endTime.date(), QTime(23, 59, 59));
    }
    return event;
}

bool IsActive(const bookEvent& widened, const QDateTime& now)
{
    if (!widened.remindTime.isValid() || !widened.endTime.isValid())
        return false;
    // Both bounds are exclusive: with a remind time of 10:00:00 it becomes active at 10:00:01. A
    // timed event without lead time or duration therefore has no active moment.
    return widened.remindTime.secsTo(now) > 0 && now.secsTo(widened.endTime) > 0;
}

} // namespace EventOccurrences
