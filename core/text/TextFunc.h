#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

// Genitive month names of every language the translator lists, and dates
// with the month in words.
class TextFunc : public QObject
{
public:
    TextFunc();

    // Empty `lang` means the translator's current language; a month outside
    // 1..12 gives an empty text.
    QString MonthNameG(const QString& lang, int month) const;
    // Empty when `dateText` does not parse with `dateFormat`.
    QString DateAsText(const QString& lang, const QString& dateText, const QString& dateFormat) const;

private:
    QString tableCode(const QString& lang) const;

    QHash<QString, QStringList> m_monthsG;
};
