#pragma once

#include <QString>
#include <QStringList>

// The reading of dates and times as users type them, and the widths of date
// and time inputs. The utility object holds the pattern lists and the format
// in force and hands them in.
namespace DateInput {

// The lists of patterns in their order of trial ("%1" is the separator) and
// the separators, as the utility object starts with them.
QStringList dayFirstPatterns();
QStringList monthFirstPatterns();
QStringList yearFirstPatterns();
QStringList timePatterns();
QStringList dateSeparators();
QStringList timeSeparators();

// The short date format of a locale, normalised to two-digit day and month
// and a four-digit year ("dd.MM.yyyy" when it lacks day or month).
QString normaliseDateFormat(const QString& shortFormat);
// The system locale's short date format, normalised.
QString systemDateFormat();

// Which of the three lists fits the order of day, month and year in
// `dateFormat`.
const QStringList& patternsFor(const QString& dateFormat, const QStringList& dayFirst,
    const QStringList& monthFirst, const QStringList& yearFirst);
// The date the text denotes, in `dateFormat`: the first pattern and separator
// that read it; an empty text for an empty input, "?" when none fits. A date
// without a year is read in the current year; a two-digit year up to 49 is
// of the 2000s.
QString dateHint(const QString& text, const QString& dateFormat, const QStringList& patterns,
    const QStringList& separators);
// The time the text denotes, "HH:mm" ("HHmm" when compact); "?" when no
// pattern fits.
QString timeHint(
    const QString& text, bool compact, const QStringList& patterns, const QStringList& separators);

// Widths in pixels of a date input (with or without its button) and a time
// input in the font given.
int dateWidth(const QString& family, unsigned int size, bool withButton);
int timeWidth(const QString& family, unsigned int size);

} // namespace DateInput
