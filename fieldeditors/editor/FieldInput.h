#pragma once

#include <QDate>
#include <QString>
#include <QTime>

// Reading and checking of what the user types into the field editors.
namespace FieldInput {

// True when the text holds one of the delimiters of the engine's answers and
// arguments ("||:", "||,", "||;"), which the engine refuses to store.
bool HasDelimiter(const QString& text);

// A typed time of day read with the program's time hints, then with the
// accepted time formats; hours and minutes of one digit are accepted
// ("9:30", "7.30", "0930"). Invalid for an empty or unreadable text.
QTime ReadTime(const QString& text);

// A typed date read with the program's date hints in the normalised short
// date format; invalid for an empty or unreadable text.
QDate ReadDate(const QString& text);

// The date of an Event in the form of repeat mode `newRepeat`, converted from
// `date` in the form of `oldRepeat`: once to monthly keeps the day, once to
// yearly the day and month, monthly or yearly to once the next occurrence on
// or after `today`, any mode to daily none; daily (or an unreadable date)
// counts as `today`.
QString ConvertEventDate(int oldRepeat, const QString& date, int newRepeat, const QDate& today);

// The date of an Event read in the form of its repeat mode; `today` for daily
// and for what does not read. Monthly and yearly give the next occurrence on
// or after `today`.
QDate EventOccurrence(int repeat, const QString& date, const QDate& today);

// The Event date text of `day` in the form of a repeat mode.
QString EventDateText(int repeat, const QDate& day);

} // namespace FieldInput
