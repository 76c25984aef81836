/*
 * Turns enumerators into words for display, and converts language codes, Base64 and IPv4 texts.
 * Most of the words pass through Translator::T, so they follow the language current at the moment
 * of the call and are unsuitable as stored or compared values. No state is kept here, and the
 * calls need no order among themselves.
 */
#include "core/text/Str2.h"

#include "core/book/FieldKinds.h"
#include "core/text/Translator.h"

QString Str2::FieldType(Enums::FieldType type)
{
    return FieldKinds::name(type);
}

QString Str2::UserWorkName(Enums::WorkType type)
{
    switch (type) {
    case Enums::WT_Lan:
        return Translator::T("work in LAN");
    case Enums::WT_Internet:
        return Translator::T("work in Internet");
    // Any value other than the two above, even one outside the enumeration, reads as local work.
    default:
        return Translator::T("local work");
    }
}

QString Str2::FileStorage(Enums::FileStorage storage)
{
    switch (storage) {
    case Enums::FS_YandexDisk:
        return Translator::T("Yandex.Disk");
    case Enums::FS_Ftp:
        return QStringLiteral("FTP");
    default:
        return Translator::T("local drive");
    }
}

QString Str2::BookType(Enums::BookType type)
{
    return type == Enums::BT_Network ? Translator::T("server") : Translator::T("local");
}

QString Str2::AutoArchive(Enums::AutoArchiveType type)
{
    switch (type) {
    case Enums::AA_Daily:
        return Translator::T("daily");
    case Enums::AA_Weekly:
        return Translator::T("weekly");
    case Enums::AA_Monthly:
        return Translator::T("monthly");
    default:
        return Translator::T("no");
    }
}

QString Str2::ChangeReaction(Enums::ChangeReaction reaction)
{
    switch (reaction) {
    case Enums::CR_MessageBox:
        return Translator::T("message box");
    case Enums::CR_AutoUpdate:
        return Translator::T("automatic update");
    }
    return Translator::T("?");
}

QString Str2::EventState(Enums::EventState state)
{
    // Every state except ES_Off is shown as active.
    return state == Enums::ES_Off ? Translator::T("off") : Translator::T("active");
}

// Several codes differ from the ISO 639 ones: "by", "kz" and "ua" stand where ISO has "be", "kk"
// and "uk". They should not be handed to QLocale as language names.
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
    // English is spelled out because Qt's native name for it can include the country, as in
    // "American English".
    QString name = language == QLocale::English ? QStringLiteral("english")
                                                : QLocale(language, QLocale::AnyCountry).nativeLanguageName();
    // The check is needed because name.at(0) must not be called on an empty string.
    if (!name.isEmpty())
        name[0] = name.at(0).toUpper();
    return name;
}

QString Str2::ToBase64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString Str2::FromBase64(const QString& text)
{
    // The decoded bytes are cut at the first NUL before being read as UTF-8: "YWIAYw==" decodes to
    // "ab", NUL, "c" and yields "ab". A text containing a NUL therefore does not survive a round
    // trip through ToBase64.
    const QByteArray bytes = QByteArray::fromBase64(text.toUtf8());
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

QString Str2::MakeIP(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    return QStringLiteral("%1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d);
}
