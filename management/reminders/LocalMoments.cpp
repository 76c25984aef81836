#include "management/reminders/LocalMoments.h"

#include <array>

namespace LocalMoments {

namespace {
constexpr qint64 DayMs = 86400000;

qint64 offsetMsAt(qint64 msecs)
{
    return qint64(QDateTime::fromMSecsSinceEpoch(msecs).offsetFromUtc()) * 1000;
}

bool reads(qint64 msecs, const QDate& date, const QTime& time)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs);
    return local.date() == date && local.time() == time;
}

// The reading taken as UTC, and the offsets in force a day before and after
// it (the zone changes at most once in between).
struct Reading
{
    qint64 wall;
    qint64 before;
    qint64 after;
};

Reading read(const QDate& date, const QTime& time)
{
    const qint64 wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    return {wall, offsetMsAt(wall - DayMs), offsetMsAt(wall + DayMs)};
}

// The first pass of the reading, or no moment when the zone skips it.
QDateTime firstPass(const Reading& r, const QDate& date, const QTime& time)
{
    // No shift near the reading: its one moment.
    if (r.before == r.after)
        return QDateTime::fromMSecsSinceEpoch(r.wall - r.before);
    // The larger offset gives the earlier moment.
    const std::array<qint64, 2> candidates {
        r.wall - qMax(r.before, r.after), r.wall - qMin(r.before, r.after)};
    for (qint64 msecs : candidates) {
        if (reads(msecs, date, time))
            return QDateTime::fromMSecsSinceEpoch(msecs);
    }
    return QDateTime();
}
} // namespace

QDateTime At(const QDate& date, const QTime& time)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    const Reading r = read(date, time);
    const QDateTime first = firstPass(r, date, time);
    if (first.isValid())
        return first;
    // In the gap: the reading on the offset before the shift lands after it.
    return QDateTime::fromMSecsSinceEpoch(r.wall - r.before);
}

QDateTime DayStart(const QDate& date)
{
    if (!date.isValid())
        return QDateTime();
    const QDateTime first = firstPass(read(date, QTime(0, 0)), date, QTime(0, 0));
    return first.isValid() ? first : date.startOfDay();
}

} // namespace LocalMoments
