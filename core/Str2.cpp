/*
 * Turns enum values, languages and small pieces of data into strings. Most labels pass through the
 * local tr, which looks up their English wording in the one Translator at each call, so a label
 * already handed out does not follow a later change of language. Before the translator exists the
 * English wording itself is returned. The remaining functions build codes, names and encodings
 * without the translator.
 */
#include "core/Str2.h"

#include "core/Translator.h"

namespace {
QString tr(const char* key)
{
    const QString k = QString::fromUtf8(key);
    Translator* t = uSingleton<Translator>::s_pInstance;
    return t ? t->Tr(k) : k;
}
} // namespace

QString Str2::FieldType(Enums::FieldType type)
{
    switch (type) {
    case Enums::FT_String:
        return tr("String");
    case Enums::FT_Text:
        return tr("Text");
    case Enums::FT_Number:
        return tr("Number");
    case Enums::FT_DateTime:
        return tr("DateTime");
    case Enums::FT_Link:
        return tr("Link");
    case Enums::FT_Tags:
        return tr("Tags");
    case Enums::FT_File:
        return tr("File");
    case Enums::FT_Event:
        return tr("Event");
    }
    // Reached only by a value outside the cases above; the switch has no default, so a compiler
    // can warn when a new enumerator is left out.
    return QStringLiteral("?");
}

QString Str2::UserWorkName(Enums::WorkType type)
{
    switch (type) {
    case Enums::WT_Lan:
        return tr("work in LAN");
    case Enums::WT_Internet:
        return tr("work in Internet");
    default:
        // Every value other than the two network kinds reads as local work.
        return tr("local work");
    }
}

QString Str2::FileStorage(Enums::FileStorage storage)
{
    switch (storage) {
    case Enums::FS_YandexDisk:
        return tr("Yandex.Disk");
    case Enums::FS_Ftp:
        return QStringLiteral("FTP");
    default:
        return tr("local drive");
    }
}

QString Str2::BookType(Enums::BookType type)
{
    return type == Enums::BT_Network ? tr("server") : tr("local");
}

QString Str2::AutoArchive(Enums::AutoArchiveType type)
{
    switch (type) {
    case Enums::AA_Daily:
        return tr("daily");
    case Enums::AA_Weekly:
        return tr("weekly");
    case Enums::AA_Monthly:
        return tr("monthly");
    default:
        return tr("no");
    }
}

QString Str2::ChangeReaction(Enums::ChangeReaction reaction)
{
    switch (reaction) {
    case Enums::CR_MessageBox:
        return tr("message box");
    case Enums::CR_AutoUpdate:
        return tr("automatic update");
    }
    return tr("?");
}

QString Str2::EventState(Enums::EventState state)
{
    // Only ES_Off reads as off; any other state counts as active.
    return state == Enums::ES_Off ? tr("off") : tr("active");
}

// The codes are the program's own set: "by", "kz" and "ua" differ from the ISO language codes be,
// kk and uk, so QLocale's names cannot stand in for them. Any language not listed gives "ru".
QString Str2::LangCode(QLocale::Language language)
{
    switch (language) {
    case QLocale::Belarusian:
        return QStringLiteral("by");
    case QLocale::English:
        return QStringLiteral("en");
    case QLocale::Kazakh:
        return QStringLiteral("kz");
    case QLocale::Lithuanian:
        return QStringLiteral("lt");
    case QLocale::Polish:
        return QStringLiteral("pl");
    case QLocale::Romanian:
        return QStringLiteral("ro");
    case QLocale::Ukrainian:
        return QStringLiteral("ua");
    default:
        return QStringLiteral("ru");
    }
}

QString Str2::LocaleLangName(QLocale::Language language)
{
    // English gets a fixed word because a locale's native name can be a regional form, such as
    // American English.
    QString name = language == QLocale::English ? QStringLiteral("english")
                                                : QLocale(language, QLocale::AnyCountry).nativeLanguageName();
    // The name can be empty for a language without locale data, and at(0) needs a character.
    if (!name.isEmpty())
        name[0] = name.at(0).toUpper();
    return name;
}

// Encodes the text's UTF-8 bytes; Base64 output is ASCII, so reading it as Latin-1 loses nothing.
QString Str2::ToBase64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString Str2::FromBase64(const QString& text)
{
    const QByteArray bytes = QByteArray::fromBase64(text.toUtf8());
    // The text ends at the first zero byte: decoded bytes a, b, 0, c give "ab". Without a zero
    // byte all of them are used.
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

QString Str2::MakeIP(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    return QStringLiteral("%1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d);
}
