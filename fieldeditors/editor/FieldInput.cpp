/*
 * Turns typed text into times and dates, and moves event dates between repeat forms. A repeat of 1
 * is daily and holds no date text, 2 is monthly with a day, 3 is yearly with day.month, and other
 * values mean one full dd.MM.yyyy date. A conversion goes through a real day: EventOccurrence
 * reads the old text into a QDate, and EventDateText writes that day in the new form.
 */
#include "fieldeditors/editor/FieldInput.h"

#include "core/app/usefulFunctions.h"
#include "core/text/Str.h"

#include <QStringList>

namespace FieldInput {

// Revo::LoadDetail joins rows by "||:" and cells by "||," without escaping, so typed text holding
// either could not be told from a real break.
bool HasDelimiter(const QString& text)
{
    return text.contains(QLatin1String("||:")) || text.contains(QLatin1String("||,"))
        || text.contains(QLatin1String("||;"));
}

QTime ReadTime(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return QTime();
    if (usefulFunctions* uf = uSingleton<usefulFunctions>::s_pInstance) {
        const QString hint = uf->GetTimeHint(text, false);
        if (!hint.isEmpty() && hint != QLatin1String("?")) {
            const QTime t = QTime::fromString(hint, QStringLiteral("HH:mm"));
            if (t.isValid())
                return t;
        }
    }
    // Reached when there is no usefulFunctions instance, or when its hint is empty, "?" or not a
    // valid time.
    QStringList formats = Str::TimeFormats();
    // The same forms with a one-digit hour ("7.30").
    for (const QString& f : Str::TimeFormats())
        formats << QString(f).replace(QLatin1String("HH"), QLatin1String("H"));
    for (const QString& f : formats) {
        const QTime t = QTime::fromString(text, f);
        if (t.isValid())
            return t;
    }
    return QTime();
}

QDate ReadDate(const QString& text)
{
    usefulFunctions* uf = uSingleton<usefulFunctions>::s_pInstance;
    if (!uf || text.trimmed().isEmpty())
        return QDate();
    const QString hint = uf->GetDateHint(text);
    if (hint.isEmpty() || hint == QLatin1String("?"))
        return QDate();
    return QDate::fromString(hint, uf->dateFormat);
}

namespace {
QList<int> numbers(const QString& date)
{
    QList<int> out;
    for (const QString& part : date.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.toInt(&ok, 10);
        // One bad part empties the whole list, so the size checks in EventOccurrence fail and it
        // returns today.
        if (!ok)
            return {};
        out << n;
    }
    return out;
}
} // namespace

QDate EventOccurrence(int repeat, const QString& date, const QDate& today)
{
    switch (repeat) {
    case 1:
        return today;
    case 2: {
        const QList<int> n = numbers(date);
        if (n.size() != 1 || n[0] < 1 || n[0] > 31)
            return today;
        // The first month from this one that has that day.
        for (int i = 0; i < 12; ++i) {
            const QDate month = QDate(today.year(), today.month(), 1).addMonths(i);
            // Day 31 on 10 April 2023: 31 April is invalid, so the next turn gives 31 May.
            const QDate d(month.year(), month.month(), n[0]);
            if (d.isValid() && d >= today)
                return d;
        }
        return today;
    }
    case 3: {
        const QList<int> n = numbers(date);
        if (n.size() != 2)
            return today;
        // 29 February waits for the next leap year.
        for (int y = today.year(); y < today.year() + 9; ++y) {
            // Nine years are tried because 2100 is no leap year: from March 2096 the next 29
            // February is in 2104.
            const QDate d(y, n[1], n[0]);
            if (d.isValid() && d >= today)
                return d;
        }
        return today;
    }
    default: {
        const QDate d = QDate::fromString(date, QStringLiteral("dd.MM.yyyy"));
        // A once date is returned even when it is already past.
        return d.isValid() ? d : today;
    }
    }
}

QString EventDateText(int repeat, const QDate& day)
{
    switch (repeat) {
    case 1:
        return QString();
    case 2:
        return QString::number(day.day());
    case 3:
        return QStringLiteral("%1.%2").arg(day.day()).arg(day.month());
    default:
        return day.toString(QStringLiteral("dd.MM.yyyy"));
    }
}

QString ConvertEventDate(int oldRepeat, const QString& date, int newRepeat, const QDate& today)
{
    if (oldRepeat == newRepeat)
        return date;
    // The day of the old form's next occurrence written in the new form: a
    // once date keeps its day (and month), a monthly or yearly one becomes its
    // next date, daily counts as today.
    return EventDateText(newRepeat, EventOccurrence(oldRepeat, date, today));
}

} // namespace FieldInput
