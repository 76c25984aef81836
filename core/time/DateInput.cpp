/*
 * Reads typed dates and times by trying patterns against separators until one parses, and measures
 * the widths of their inputs. A locale's format is first normalised, its order of day, month and
 * year then picks a pattern list, and dateHint walks that list and prints the result in the same
 * format. The functions keep no state; the lists are passed in by the caller.
 */
#include "core/time/DateInput.h"

#include "core/time/Clock.h"

#include <QDate>
#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QTime>

namespace DateInput {

QStringList dayFirstPatterns()
{
    // Each "%1" is filled with one separator at a time. The last two patterns have no year, which
    // dateHint treats separately.
    return {"dd%1MM%1yy", "dd%1MM%1yyyy", "d%1M%1yy", "d%1M%1yyyy", "dd%1MM", "d%1M"};
}

QStringList monthFirstPatterns()
{
    return {"MM%1dd%1yy", "MM%1dd%1yyyy", "M%1d%1yy", "M%1d%1yyyy", "MM%1dd", "M%1d"};
}

QStringList yearFirstPatterns()
{
    return {"yy%1MM%1dd", "yy%1M%1d", "yy%1MM", "yy%1M", "yyyy%1MM%1dd", "yyyy%1M%1d", "yyyy%1MM", "yyyy%1M"};
}

QStringList timePatterns()
{
    return {"HH%1mm", "H%1mm", "H%1m"};
}

QStringList dateSeparators()
{
    return {"-", "/", ".", ",", " "};
}

QStringList timeSeparators()
{
    return {":", " "};
}

// For example, "d/M/yy" becomes "d/M/yyyy", then "dd/M/yyyy" and finally "dd/MM/yyyy".
QString normaliseDateFormat(const QString& shortFormat)
{
    QString format = shortFormat;
    // The check keeps a four-digit year from being doubled to eight letters.
    if (!format.contains(QStringLiteral("yyyy"), Qt::CaseInsensitive))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));

    QString dayLetters;
    QString monthLetters;
    for (const QChar c : format) {
        if (c == QLatin1Char('d') || c == QLatin1Char('D'))
            dayLetters.append(c);
        else if (c == QLatin1Char('m') || c == QLatin1Char('M'))
            monthLetters.append(c);
    }
    if (dayLetters.isEmpty() || monthLetters.isEmpty())
        return QStringLiteral("dd.MM.yyyy");
    // The letters were gathered from the whole format, so this replacement works only where they
    // stand together as one run.
    if (dayLetters.size() != 2)
        format.replace(dayLetters, QStringLiteral("dd"));
    if (monthLetters.size() != 2)
        format.replace(monthLetters, QStringLiteral("MM"));
    return format;
}

QString systemDateFormat()
{
    // Uses the system locale, not the default one, so a change of interface language leaves the
    // date format alone.
    return normaliseDateFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
}

// Returns a reference to one of the arguments, so the lists must outlive its use; do not keep the
// result of a call made with temporaries.
const QStringList& patternsFor(const QString& dateFormat, const QStringList& dayFirst,
    const QStringList& monthFirst, const QStringList& yearFirst)
{
    const int posD = dateFormat.indexOf(QLatin1Char('d'));
    const int posM = dateFormat.indexOf(QLatin1Char('M'));
    const int posY = dateFormat.indexOf(QLatin1Char('y'));
    // In "yyyy-MM-dd" y is at 0 and M at 5, so year first is chosen. In "MM/dd/yyyy" y comes after
    // M, and M at 0 precedes d at 3, so month first is chosen.
    if (posY < posM)
        return yearFirst;
    if (posM < posD)
        return monthFirst;
    return dayFirst;
}

QString dateHint(const QString& text, const QString& dateFormat, const QStringList& patterns,
    const QStringList& separators)
{
    if (text.isEmpty())
        return QString();

    const int currentYear = Clock::Today().year();
    for (const QString& pattern : patterns) {
        // All separators are tried with one pattern before the next pattern, so the order of the
        // patterns decides how an ambiguous text is read.
        for (const QString& separator : separators) {
            const QString format = pattern.arg(separator);
            const int yearLetters = format.count(QLatin1Char('y'));
            QDate date;
            if (yearLetters == 0) {
                // Read in the current year, so that 29 February is a date in
                // a leap year.
                date = QDate::fromString(text + QStringLiteral("|") + QString::number(currentYear),
                    format + QStringLiteral("|yyyy"));
            } else {
                date = QDate::fromString(text, format);
                // Qt places two-digit years in the 1900s: "24" is read as 1924 and moved to 2024,
                // while "75" stays 1975. Four-digit years are left as typed.
                if (date.isValid() && yearLetters == 2 && date.year() % 100 <= 49)
                    date = date.addYears(100);
            }
            if (date.isValid())
                return date.toString(dateFormat);
        }
    }
    return QStringLiteral("?");
}

// Unlike dateHint, an empty text also gives "?", because no pattern reads it. "9:05" gives
// "09:05", or "0905" when compact.
QString timeHint(
    const QString& text, bool compact, const QStringList& patterns, const QStringList& separators)
{
    for (const QString& pattern : patterns) {
        for (const QString& separator : separators) {
            const QTime time = QTime::fromString(text, pattern.arg(separator));
            if (time.isValid())
                return time.toString(compact ? QStringLiteral("HHmm") : QStringLiteral("HH:mm"));
        }
    }
    return QStringLiteral("?");
}

int dateWidth(const QString& family, unsigned int size, bool withButton)
{
    QFont font(family, int(size), QFont::Normal, false);
    // The three dashes add spare room that grows with the font, whereas the 51 pixels for the
    // button are fixed.
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("09.09.2009---"));
    return withButton ? width + 51 : width;
}

int timeWidth(const QString& family, unsigned int size)
{
    QFont font(family, int(size), QFont::Normal, false);
    // Room for five characters of time plus two dashes as a margin.
    return QFontMetrics(font).horizontalAdvance(QStringLiteral("00:00--"));
}

} // namespace DateInput
