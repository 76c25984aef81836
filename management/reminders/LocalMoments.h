#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

// Wall-clock readings of the local time zone turned into moments, as
// calendars read them where the zone shifts.
namespace LocalMoments {

// The moment the local clock reads `time` on `date`. A reading the shift
// skips (a spring-forward gap) is the same reading after the shift: 02:30 in
// a gap from 02:00 to 03:00 is 03:30. A reading that comes twice (autumn) is
// its first pass. Invalid only for an invalid date or time.
QDateTime At(const QDate& date, const QTime& time);

// The first moment of the local day: 00:00 (its first pass), or where the
// zone skips 00:00, the moment the clock jumps to.
QDateTime DayStart(const QDate& date);

} // namespace LocalMoments
