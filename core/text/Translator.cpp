#include "core/text/Translator.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>

Translator::Translator(QString language, QObject* parent)
    : QObject(parent)
    , currentLanguage(std::move(language))
{
    s_pInstance = this;
}

Translator::~Translator()
{
    if (m_toolkitInstalled)
        QCoreApplication::removeTranslator(&m_toolkit);
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void Translator::LoadLanguages()
{
    languages.clear();
    m_en.clear();
    m_ru.clear();
    languages << QStringLiteral("en") << QStringLiteral("ru");
    loadLanguage(&m_en, QStringLiteral("en"));
    loadLanguage(&m_ru, QStringLiteral("ru"));
}

void Translator::loadLanguage(QHash<QString, QString>* table, QString language)
{
    QFile file(QStringLiteral(":/lang/lang/%1.lng").arg(language));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        QString line = in.readLine();
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringList parts = line.split(QLatin1Char('|'));
        if (parts.size() == 2)
            table->insert(parts.at(0), parts.at(1).trimmed());
    }
}

QString Translator::Tr(const QString& key) const
{
    return Tr(key, currentLanguage);
}

QString Translator::Tr(const QString& key, const QString& lang) const
{
    // An empty code means the current language, folded like any other code.
    const QString code = (lang.isEmpty() ? currentLanguage : lang).toLower();
    const QHash<QString, QString>& table = code == QLatin1String("ru") ? m_ru : m_en;
    const auto it = table.constFind(key);
    return it == table.constEnd() ? key : it.value();
}

bool Translator::InstallToolkitTexts()
{
    if (m_toolkitInstalled) {
        QCoreApplication::removeTranslator(&m_toolkit);
        m_toolkitInstalled = false;
    }
    const QString code = currentLanguage.toLower();
    // Month and day names, in the toolkit's dialogs and in every widget made
    // from now on, follow the interface language too.
    const QLocale language(code);
    if (!code.isEmpty() && language.language() != QLocale::C)
        QLocale::setDefault(
            language.language() == QLocale::system().language() ? QLocale::system() : language);
    // Qt's texts are English: an English interface needs no table.
    if (code.isEmpty() || code == QLatin1String("en"))
        return false;
    if (!m_toolkit.load(
            QStringLiteral("qtbase_") + code, QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        return false;
    m_toolkitInstalled = QCoreApplication::installTranslator(&m_toolkit);
    // The language change reaches the widgets now, not later in a dialog
    // whose buttons already carry the program's own texts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    return m_toolkitInstalled;
}
