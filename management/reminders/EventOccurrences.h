#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "core/time/bookEvent.h"

// Reminder occurrences of a book's active Event fields and the test of
// whether one is active at a given moment.
namespace EventOccurrences {

// The occurrences of the rows of DB::GetActiveEvents, in row order, on the
// day, month or year of `today`, in local time: a time in a spring-forward
// gap is read after the shift, an untimed occurrence starts with its day
// (LocalMoments). Rows without a usable date are skipped; a date that does
// not exist gives invalid times (never active).
QList<bookEvent> FromJson(const QString& bookName, const QString& rows, const QDate& today);

// The occurrence as it is shown: an untimed one covers its whole day, from
// the day's first moment.
bookEvent Widened(bookEvent event);

// True when `now` is at least one whole second after the (widened) remind
// time and at least one whole second before the end time.
bool IsActive(const bookEvent& widened, const QDateTime& now);

} // namespace EventOccurrences
