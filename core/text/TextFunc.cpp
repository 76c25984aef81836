/*
 * Writes dates with the month in words. The constructor copies the month names of each listed
 * language out of the translator, so the translator must exist and have loaded its languages
 * first; names loaded afterwards are not picked up. Lookups then go through tableCode, which maps
 * the requested language to one of the copied tables.
 */
#include "core/text/TextFunc.h"

#include <QDate>

#include "core/text/Translator.h"

namespace {
const char* const kMonthKeys[12] = {"JanuaryG", "FebruaryG", "MarchG", "AprilG", "MayG", "JuneG", "JulyG",
    "AugustG", "SeptemberG", "OctoberG", "NovemberG", "DecemberG"};

Translator* translator()
{
    return uSingleton<Translator>::s_pInstance;
}
} // namespace

TextFunc::TextFunc()
{
    Translator* t = translator();
    // Without a translator the table stays empty, and MonthNameG falls back to the bare keys.
    if (!t)
        return;
    const QStringList codes = t->languages;
    for (const QString& code : codes) {
        QStringList& names = m_monthsG[code];
        for (const char* key : kMonthKeys)
            names << t->Tr(QString::fromLatin1(key), code);
    }
}

// The code whose table serves `lang`: a code without a table of its own is
// read as the translator reads it ("ru" Russian, anything else English).
QString TextFunc::tableCode(const QString& lang) const
{
    Translator* t = translator();
    QString code = lang;
    if (code.isEmpty() && t)
        code = t->currentLanguage;
    // An exact match wins before folding: "RU" without a table of its own becomes "ru", and "de"
    // becomes "en".
    if (m_monthsG.contains(code))
        return code;
    const QString folded
        = code.toLower() == QLatin1String("ru") ? QStringLiteral("ru") : QStringLiteral("en");
    return folded;
}

QString TextFunc::MonthNameG(const QString& lang, int month) const
{
    if (month < 1 || month > 12)
        return {};
    const auto it = m_monthsG.constFind(tableCode(lang));
    // The folded code may have no table either; the key itself, such as "MarchG", is then
    // returned.
    if (it == m_monthsG.constEnd())
        return QString::fromLatin1(kMonthKeys[month - 1]);
    return it->at(month - 1);
}

QString TextFunc::DateAsText(const QString& lang, const QString& dateText, const QString& dateFormat) const
{
    const QDate date = QDate::fromString(dateText, dateFormat);
    if (!date.isValid())
        return {};
    QString code = lang;
    Translator* t = translator();
    if (code.isEmpty() && t)
        code = t->currentLanguage;
    // The template is itself a translation key. Month, day and year are numbered %1, %2 and %3, so
    // a translation can put them in another order.
    const QString templ = t ? t->Tr(QStringLiteral("%1 %2, %3."), code) : QStringLiteral("%1 %2, %3.");
    return templ.arg(MonthNameG(code, date.month())).arg(date.day()).arg(QString::number(date.year()));
}
