#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include "core/app/uSingleton.h"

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

    // Puts the toolkit's own texts (file dialogs, standard buttons) of the
    // current language beside ours: Qt's table of that language from the
    // system's translations folder, or none for a language Qt ships none
    // of. True when such a table is in use. The default locale becomes the
    // language's (the system's own where it speaks that language).
    bool InstallToolkitTexts();

    QStringList languages;
    QString currentLanguage;

private:
    QTranslator m_toolkit;
    bool m_toolkitInstalled = false;
    QHash<QString, QString> m_en;
    QHash<QString, QString> m_ru;
};
