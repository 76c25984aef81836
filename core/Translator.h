#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/uSingleton.h"

// Process-wide lookup of interface texts. The key of a text is its English
// wording; a key without an entry comes back unchanged.
class Translator : public QObject, public uSingleton<Translator>
{
public:
    explicit Translator(QString language, QObject* parent = nullptr);
    ~Translator() override;

    // Fills `languages` and both tables from the resource tables.
    void LoadLanguages();
    // Reads the table file ":/lang/lang/<language>.lng" into `table`,
    // keeping the entries it does not replace.
    void loadLanguage(QHash<QString, QString>* table, QString language);

    QString Tr(const QString& key) const;
    // The text in the current language through the one translator; the key
    // itself before the translator exists. Every caller uses this one helper.
    static QString T(const QString& key) { return s_pInstance ? s_pInstance->Tr(key) : key; }
    QString Tr(const QString& key, const QString& lang) const;

    QStringList languages;
    QString currentLanguage;

private:
    QHash<QString, QString> m_en;
    QHash<QString, QString> m_ru;
};
