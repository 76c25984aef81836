/*
 * Answers two requests on a book: a search of its records and a list of the tags in use.
 * ApplyFilter runs up to three searches, for text, tags and dates, each filling its own list of
 * record ids, and keeps the ids found by all that ran; these are then read from tMain as id and
 * value pairs. A search returns false with an error text when its statement fails, while one that
 * has nothing to look for returns true with an empty list, which leaves the whole result empty.
 * Dates are narrowed by SQL on their text first, then decided on the parsed date.
 */
#include "engine/requests/Revo.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <cmath>
#include <functional>

#include "core/text/ErrorText.h"
#include "storage/sql/SqliteConnection.h"
#include "storage/sql/sqlite3_unicode.h"

namespace {

// Values of "dateType" as they arrive in the request, so the numbers must stay as they are. A
// missing or malformed type reads as 0, DC_None, and ApplyFilter then leaves the date group out
// altogether.
enum DateCondition {
    DC_None = 0,
    DC_Date = 1,
    DC_Since = 2,
    DC_Before = 3,
    DC_Period = 4,
    DC_DayMonth = 5,
    DC_Month = 6
};

// "%" and "_" typed by the user are literal; "\" escapes them.
QString containsPattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        // The backslash needs escaping as well: left alone, it would act as the escape of the
        // character after it.
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Reads a JSON number as an int and gives 0 for a string, a fraction or a value too large: 3 stays
// 3, while 2.5 and "3" both give 0.
int wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    return std::floor(d) == d && std::fabs(d) < 2147483647.0 ? int(d) : 0;
}

// 0 doubles as "not given": "07" gives 7, and an empty or non-numeric text counts as left out.
int decimalText(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? n : 0;
}

// Accepts ASCII digits alone, because digitsAt subtracts '0' from each unit. The caller checks the
// length first, as at() must not go past the end.
bool allDigits(const QString& text, int from, int count)
{
    for (int i = from; i < from + count; ++i) {
        const ushort u = text.at(i).unicode();
        if (u < '0' || u > '9')
            return false;
    }
    return true;
}

int digitsAt(const QString& text, int from, int count)
{
    int n = 0;
    for (int i = from; i < from + count; ++i)
        n = n * 10 + (text.at(i).unicode() - '0');
    return n;
}

// The date of a DateTime value "yyyyMMdd HHmm" or "yyyyMMdd"; invalid for
// a time alone, an empty value or anything else.
QDate storedDate(const QString& value)
{
    if (value.size() != 8 && value.size() != 13)
        return QDate();
    if (!allDigits(value, 0, 8))
        return QDate();
    if (value.size() == 13) {
        if (value.at(8) != QLatin1Char(' ') || !allDigits(value, 9, 4))
            return QDate();
        if (digitsAt(value, 9, 2) > 23 || digitsAt(value, 11, 2) > 59)
            return QDate();
    }
    // QDate refuses days that do not exist, so "20230230" comes back invalid and the caller must
    // test isValid().
    return QDate(digitsAt(value, 0, 4), digitsAt(value, 4, 2), digitsAt(value, 6, 2));
}

// A tag list split at commas, each tag trimmed; empty tags dropped.
QStringList tagsOf(const QString& text)
{
    QStringList tags;
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        const QString tag = part.trimmed();
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

// A date group as a prefilter on the text of the stored value
// ("yyyyMMdd...") and the exact test on the parsed date. No prefilter when
// the group can match nothing.
struct DateMatch
{
    // An empty text is the sign of no possible match, which dateSearchIds tests before it uses
    // matches; a default DateMatch holds no function to call.
    QString where;
    QStringList binds;
    std::function<bool(const QDate&)> matches;
};

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// A date compared whole with one or two dates of the group.
DateMatch dateRangeMatch(int dateType, const QDate& date1, const QDate& date2)
{
    // Year, month and day at fixed width sort as text in the order of the dates, so SQL can
    // compare the strings directly.
    const QString ymd = QStringLiteral("yyyyMMdd");
    switch (dateType) {
    case DC_Date:
        if (!date1.isValid())
            return {};
        return {QStringLiteral("substr(value, 1, 8) = ?"), {date1.toString(ymd)},
            [date1](const QDate& d) { return d == date1; }};
    case DC_Since:
        if (!date1.isValid())
            return {};
        return {QStringLiteral("substr(value, 1, 8) >= ?"), {date1.toString(ymd)},
            [date1](const QDate& d) { return d >= date1; }};
    case DC_Before:
        if (!date1.isValid())
            return {};
        return {QStringLiteral("substr(value, 1, 8) <= ?"), {date1.toString(ymd)},
            [date1](const QDate& d) { return d <= date1; }};
    case DC_Period:
        // A period given backwards matches nothing; the two ends are not swapped. Both end days
        // count as inside.
        if (!date1.isValid() || !date2.isValid() || date1 > date2)
            return {};
        return {QStringLiteral("substr(value, 1, 8) BETWEEN ? AND ?"),
            {date1.toString(ymd), date2.toString(ymd)},
            [date1, date2](const QDate& d) { return d >= date1 && d <= date2; }};
    default:
        return {};
    }
}

// A day of a month in any year; either may be left out (0 or less).
DateMatch dayMonthMatch(int day, int month)
{
    DateMatch match;
    if (month > 0 && day > 0) {
        // substr counts from 1: in "20240305" places 5 to 8 are "0305", so day 5 of month 3 is
        // looked up with the month first and both padded to two digits.
        match.where = QStringLiteral("substr(value, 5, 4) = ?");
        match.binds << twoDigits(month) + twoDigits(day);
    } else if (month > 0) {
        match.where = QStringLiteral("substr(value, 5, 2) = ?");
        match.binds << twoDigits(month);
    } else if (day > 0) {
        match.where = QStringLiteral("substr(value, 7, 2) = ?");
        match.binds << twoDigits(day);
    } else {
        return {};
    }
    match.matches = [day, month](const QDate& d) {
        return (month <= 0 || d.month() == month) && (day <= 0 || d.day() == day);
    };
    return match;
}

// Dates of a range are read in `format`, the short date format of the
// program that runs the engine.
DateMatch dateMatchOf(const QJsonObject& group, const QString& format)
{
    const int dateType = wholeNumber(group.value(QStringLiteral("dateType")));
    // Day and month are expected as JSON strings; a JSON number gives an empty text from
    // toString() and so counts as left out.
    const int day = decimalText(group.value(QStringLiteral("day")).toString());
    const int month = decimalText(group.value(QStringLiteral("month")).toString());
    switch (dateType) {
    case DC_DayMonth:
        return dayMonthMatch(day, month);
    case DC_Month:
        if (month <= 0)
            return {};
        return {QStringLiteral("substr(value, 5, 2) = ?"), {twoDigits(month)},
            [month](const QDate& d) { return d.month() == month; }};
    default:
        return dateRangeMatch(dateType,
            QDate::fromString(group.value(QStringLiteral("date1")).toString(), format),
            QDate::fromString(group.value(QStringLiteral("date2")).toString(), format));
    }
}

} // namespace

// The book's case folding of each text, so that tags compare as the book's
// SQL functions compare them. One statement for all: the folding maps unit
// to unit, so the joined text folds into the folded parts at the same places.
QStringList Revo::foldTexts(const QStringList& texts)
{
    QSqlQuery q(*db);
    q.prepare(QStringLiteral("SELECT fold(?)"));
    // "Ab" and "C" are folded once as "AbC", then cut at 0 for 2 units and at 2 for 1.
    q.addBindValue(texts.join(QString()));
    QString folded;
    if (q.exec() && q.next())
        folded = q.value(0).toString();
    QStringList out;
    out.reserve(texts.size());
    int at = 0;
    for (const QString& text : texts) {
        // When the statement fails, folded stays empty and each non-empty text falls back on Qt's
        // own folding. The result keeps one entry per input, in the same order.
        out << (folded.size() >= at + text.size() ? folded.mid(at, text.size()) : text.toCaseFolded());
        at += text.size();
    }
    return out;
}

// Collects the ids of records whose text holds the typed value anywhere. An id can be added more
// than once, from several tables or rows; ApplyFilter drops the repeats.
bool Revo::textSearchIds(const QJsonObject& group, QList<int>* ids, QString* error)
{
    static const QString main = QStringLiteral("SELECT id FROM tMain WHERE value LIKE ? ESCAPE '\\'");
    static const QString strings = QStringLiteral("SELECT recId FROM tString WHERE value LIKE ? ESCAPE '\\'");
    static const QString texts = QStringLiteral("SELECT recId FROM tText WHERE value LIKE ? ESCAPE '\\'");
    QStringList statements;
    switch (wholeNumber(group.value(QStringLiteral("logic")))) {
    case 1:
        statements << main;
        break;
    case 2:
        statements << texts;
        break;
    case 3:
        statements << main << strings;
        break;
    default:
        statements << main << strings << texts;
        break;
    }

    const QString pattern = containsPattern(group.value(QStringLiteral("value")).toString());
    // The book's LIKE takes a pattern of so many bytes; "%", "_" and "\"
    // count twice, being escaped.
    if (pattern.toUtf8().size() > SQLITE3_UNICODE_MAX_PATTERN_BYTES) {
        // The two bytes taken off are the "%" at either end of the pattern.
        ErrorText::set(error,
            QStringLiteral("The search text is too long: a search takes at most %1 bytes of text")
                .arg(SQLITE3_UNICODE_MAX_PATTERN_BYTES - 2));
        return false;
    }
    for (const QString& sql : statements) {
        QSqlQuery q(*db);
        q.setForwardOnly(true);
        if (!runStatement(q, sql, {pattern})) {
            ErrorText::set(error, q.lastError().text());
            return false;
        }
        while (q.next())
            ids->append(q.value(0).toInt());
    }
    return true;
}

// One pass over the Tags fields, for any number of tags: each field's tags
// are looked up among the wanted ones.
bool Revo::tagSearchIds(const QJsonObject& group, QList<int>* ids, QString* error)
{
    // With "logic" true one Tags field must hold every wanted tag; otherwise a single one is
    // enough.
    const bool all = group.value(QStringLiteral("logic")).toBool(false);
    const QStringList wanted = tagsOf(group.value(QStringLiteral("value")).toString());
    // No tag to look for: the list stays empty, and as the group still counts in ApplyFilter, the
    // search finds nothing.
    if (wanted.isEmpty())
        return true;
    const QStringList foldedTags = foldTexts(wanted);
    // A set, so that two wanted tags that fold alike count as one; otherwise the size compared
    // below could never be reached.
    const QSet<QString> folded(foldedTags.begin(), foldedTags.end());

    QSqlQuery q(*db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT recId, fold(value) FROM tTags"))) {
        ErrorText::set(error, q.lastError().text());
        return false;
    }
    QSet<QString> matched;
    while (q.next()) {
        const QString held = q.value(1).toString();
        matched.clear();
        bool match = false;
        for (const QStringRef& part : held.splitRef(QLatin1Char(','))) {
            const QString tag = part.trimmed().toString();
            if (!folded.contains(tag))
                continue;
            // A tag repeated in a field counts once: with "a" and "b" wanted, "a,a" gives size 1
            // of 2 and does not match.
            matched.insert(tag);
            if (!all || matched.size() == folded.size()) {
                match = true;
                break;
            }
        }
        if (match)
            ids->append(q.value(0).toInt());
    }
    return true;
}

bool Revo::dateSearchIds(const QJsonObject& group, QList<int>* ids, QString* error)
{
    const DateMatch match = dateMatchOf(group, dateFormat());
    if (match.where.isEmpty())
        return true;

    // A record matches when any of its dates does.
    QSqlQuery q(*db);
    q.setForwardOnly(true);
    QVariantList binds;
    for (const QString& b : match.binds)
        binds << b;
    QSet<int> seen;
    if (!runStatement(
            q, QStringLiteral("SELECT recId, value FROM tDateTime WHERE %1").arg(match.where), binds)) {
        ErrorText::set(error, q.lastError().text());
        return false;
    }
    while (q.next()) {
        const int recId = q.value(0).toInt();
        if (seen.contains(recId))
            continue;
        // The prefilter can let through values that hold no date: a text "0930" sorts before
        // "20240131" and passes the DC_Before test, but its length makes storedDate reject it
        // here.
        const QDate d = storedDate(q.value(1).toString());
        if (d.isValid() && match.matches(d)) {
            // Marked only on a match, so a record whose first date fails still gets its later
            // dates tested.
            seen.insert(recId);
            ids->append(recId);
        }
    }
    return true;
}

void Revo::ApplyFilter(QByteArray payload)
{
    QJsonObject obj;
    if (!readObject(Enums::RC_ApplyFilter, payload, &obj))
        return;
    const bool showDeleted = obj.value(QStringLiteral("showDeleted")).toBool(false);

    // A group that cannot be searched fails the search: its error is the
    // answer, never "nothing found".
    QList<QList<int>> groups;
    QString error;
    using Search = bool (Revo::*)(const QJsonObject&, QList<int>*, QString*);
    auto search = [&](Search run, const QJsonObject& group) {
        // The list is appended before the search runs, so a search that finds nothing still
        // narrows the result to nothing. The pointer to last() holds because groups does not grow
        // during the call.
        groups.append(QList<int>());
        return (this->*run)(group, &groups.last(), &error);
    };
    bool ok = true;
    if (obj.contains(QStringLiteral("string")))
        ok = search(&Revo::textSearchIds, obj.value(QStringLiteral("string")).toObject());
    if (ok && obj.contains(QStringLiteral("tags")))
        ok = search(&Revo::tagSearchIds, obj.value(QStringLiteral("tags")).toObject());
    if (ok && obj.contains(QStringLiteral("date"))) {
        const QJsonObject date = obj.value(QStringLiteral("date")).toObject();
        // A date group of type 0 sets no condition, unlike one whose dates cannot be read, which
        // finds nothing.
        if (wholeNumber(date.value(QStringLiteral("dateType"))) != DC_None)
            ok = search(&Revo::dateSearchIds, date);
    }
    if (!ok) {
        answerFailure(Enums::RC_ApplyFilter, error);
        return;
    }

    QStringList found;
    if (!groups.isEmpty()) {
        QList<QSet<int>> others;
        for (int i = 1; i < groups.size(); ++i)
            others.append(QSet<int>(groups.at(i).begin(), groups.at(i).end()));
        QSet<int> taken;
        // Keeps the ids of the first group that each other group holds too: 4, 7, 4 against 7, 9
        // leaves 7. With a single group, others is empty and its ids pass, less the repeats.
        for (const int id : groups.first()) {
            if (taken.contains(id))
                continue;
            bool everywhere = true;
            for (const QSet<int>& other : others) {
                if (!other.contains(id)) {
                    everywhere = false;
                    break;
                }
            }
            if (everywhere) {
                taken.insert(id);
                found.append(QString::number(id));
            }
        }
    }

    QJsonObject result {{QStringLiteral("status"), 0}};
    // With no id left the answer carries no "data" at all. When the ids found belong only to
    // deleted records and showDeleted is false, "data" is sent as an empty array instead.
    if (found.isEmpty()) {
        answer(Enums::RC_ApplyFilter, result);
        return;
    }

    QJsonArray data;
    QSqlQuery q(*db);
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT id, value FROM tMain WHERE id IN (%1)%2")
                   .arg(found.join(QLatin1Char(',')),
                       showDeleted ? QString() : QStringLiteral(" AND del==0")))) {
        while (q.next())
            data.append(QJsonObject {{QStringLiteral("id"), q.value(0).toInt()},
                {QStringLiteral("value"), q.value(1).toString()}});
    }
    result.insert(QStringLiteral("data"), data);
    answer(Enums::RC_ApplyFilter, result);
}

void Revo::GetTagsList(QByteArray)
{
    QStringList tags;
    QSet<QString> seen;
    // The comparison is exact, so "Work" and "work" are both listed, in the order first met.
    auto addTags = [&](const QString& value) {
        for (const QStringRef& part : value.splitRef(QLatin1Char(','))) {
            const QString tag = part.trimmed().toString();
            if (!seen.contains(tag)) {
                seen.insert(tag);
                tags.append(tag);
            }
        }
    };

    QString error;
    bool ok = true;
    const QString sql = QStringLiteral("SELECT value FROM tTags");
    if (sqlite3* connection = sqliteConnectionOf(*db)) {
        // Every Tags field of the book is read: straight from the connection.
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(connection, "SELECT value FROM tTags", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                addTags(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                    sqlite3_column_bytes(stmt, 0)));
        }
        // rc carries the outcome out of the loop: SQLITE_DONE after a full read, or the error of
        // the prepare or of the step that stopped it.
        ok = rc == SQLITE_DONE;
        // The message is copied before the statement is finalized, as later calls on the
        // connection may replace it.
        if (!ok)
            error = QString::fromUtf8(sqlite3_errmsg(connection));
        sqlite3_finalize(stmt);
    } else {
        QSqlQuery q(*db);
        q.setForwardOnly(true);
        ok = q.exec(sql);
        error = q.lastError().text();
        while (ok && q.next())
            addTags(q.value(0).toString());
    }
    if (!ok) {
        answerFailure(Enums::RC_GetTagsList, error);
        return;
    }
    answer(Enums::RC_GetTagsList,
        QJsonObject {{QStringLiteral("status"), 0}, {QStringLiteral("data"), tags.join(QLatin1Char(','))}});
}
