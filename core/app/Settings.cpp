/*
 * Keeps the program-wide options in memory and moves them to and from an ini file whose path the
 * caller passes in. A new object starts with defaults, Read overlays the keys it finds, and the
 * write methods store values through IniFile::Change. Style sheet and palette are worked out on
 * request from the theme and font fields. The folder override behind IniPath belongs to the whole
 * process, not to one object.
 */
#include "core/app/Settings.h"

#include "core/book/Enums.h"
#include "core/files/IniFile.h"
#include "core/style/Style.h"
#include "core/text/Str2.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>
#include <QSettings>

namespace {
// Being local to the function, the string is built on first use, whatever the start-up order;
// empty means no override.
QString& appFolderOverride()
{
    static QString folder;
    return folder;
}
} // namespace

const char* Settings::IniFileName = "KestBook1_0.ini";

QString Settings::AppFolder()
{
    const QString& folder = appFolderOverride();
    if (!folder.isEmpty())
        return folder;
    return QCoreApplication::applicationDirPath();
}

// An empty string brings back the folder of the executable. Paths already handed out do not follow
// a later change.
void Settings::SetAppFolder(const QString& folder)
{
    appFolderOverride() = folder;
}

QString Settings::IniPath()
{
    return QDir(AppFolder()).filePath(QString::fromLatin1(IniFileName));
}

Settings::Settings()
    : lang(QStringLiteral("ru"))
    , fontFamily(QStringLiteral("Verdana"))
    , fontSize(12)
    , toolButtonStyle(Qt::ToolButtonTextUnderIcon)
    , theme(Enums::Blue)
    , nextTheme(Enums::Blue)
    , lastPath(QDir::rootPath())
    , showDeleted(true)
    , expandOnClick(true)
    , rollUpInactive(true)
    , autoCloseMinutes(15)
    , firstStart(true)
    , log(false)
    , inetOnly(false)
    , standardPalette(QGuiApplication::palette())
{
    // The font fields must be set by now, and measuring a font needs an existing QGuiApplication.
    iconSize = iconSizeFor(fontFamily, fontSize);
    bluePalette = QPalette(QColor(QStringLiteral("#c7d8ed")));
    // A palette built from a single colour does not take over the system's highlight, so it is put
    // back for each colour group.
    const QBrush highlight(standardPalette.color(QPalette::Highlight), Qt::SolidPattern);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        bluePalette.setBrush(group, QPalette::Highlight, highlight);
}

// A QObject cannot be copied, so the copy begins as a fresh default object, without parent or
// connections, and then takes over the values.
Settings::Settings(const Settings& other)
    : Settings()
{
    copySettings(other);
}

Settings& Settings::operator=(const Settings& other)
{
    if (this != &other)
        copySettings(other);
    return *this;
}

void Settings::copySettings(const Settings& other)
{
    // The icon size and the Blue palette stay those of this object.
    lang = other.lang;
    fontFamily = other.fontFamily;
    fontSize = other.fontSize;
    toolButtonStyle = other.toolButtonStyle;
    theme = other.theme;
    nextTheme = other.nextTheme;
    geometry = other.geometry;
    state = other.state;
    lastPath = other.lastPath;
    showDeleted = other.showDeleted;
    expandOnClick = other.expandOnClick;
    rollUpInactive = other.rollUpInactive;
    autoCloseMinutes = other.autoCloseMinutes;
    firstStart = other.firstStart;
    log = other.log;
    inetOnly = other.inetOnly;
    standardPalette = other.standardPalette;
}

QSize Settings::iconSizeFor(const QString& family, unsigned int size)
{
    QFont font(family);
    font.setPointSize(int(size));
    // A font with a line height of 18 pixels gives icons of 24 by 24.
    const int side = QFontMetrics(font).height() + 6;
    return QSize(side, side);
}

// Keys missing from the file leave their fields as they were, except that lang then comes from the
// system's language and inetOnly becomes false.
void Settings::Read(const QString& iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);

    if (ini.contains(QStringLiteral("FF")))
        fontFamily = ini.value(QStringLiteral("FF")).toString();
    // Text that is no number parses as 0 and is raised to 6; a negative number wraps to a huge
    // unsigned value and is cut to 32.
    if (ini.contains(QStringLiteral("FS")))
        fontSize = unsigned(ini.value(QStringLiteral("FS")).toString().toInt(nullptr, 10));
    if (fontSize < 6)
        fontSize = 6;
    else if (fontSize > 32)
        fontSize = 32;
    iconSize = iconSizeFor(fontFamily, fontSize);

    if (ini.contains(QStringLiteral("IStyle")))
        toolButtonStyle = ini.value(QStringLiteral("IStyle")).toString().toInt();
    if (ini.contains(QStringLiteral("Theme"))) {
        theme = ini.value(QStringLiteral("Theme")).toString().toInt();
        // Otherwise nextTheme would keep the constructor's Blue whatever the file says.
        nextTheme = theme;
    }

    if (ini.contains(QStringLiteral("Lg"))) {
        lang = ini.value(QStringLiteral("Lg")).toString();
    } else {
        lang = Str2::LangCode(QLocale::system().language());
        // Kept for the next start; a file that cannot take it is left as it is.
        const QString found = lang;
        IniFile::Change(iniPath, [&found](QSettings& out) { out.setValue(QStringLiteral("Lg"), found); });
    }
    // Covers an empty Lg, whether read or just found. This fallback comes after the write above,
    // so it stays in memory only.
    if (lang.isEmpty())
        lang = QStringLiteral("ru");

    if (ini.contains(QStringLiteral("Si")))
        geometry = ini.value(QStringLiteral("Si")).toByteArray();
    if (ini.contains(QStringLiteral("St")))
        state = ini.value(QStringLiteral("St")).toByteArray();
    if (ini.contains(QStringLiteral("LP")))
        lastPath = ini.value(QStringLiteral("LP")).toString();

    if (ini.contains(QStringLiteral("SDel")))
        showDeleted = ini.value(QStringLiteral("SDel")).toBool();
    if (ini.contains(QStringLiteral("EOC")))
        expandOnClick = ini.value(QStringLiteral("EOC")).toBool();
    if (ini.contains(QStringLiteral("RUI")))
        rollUpInactive = ini.value(QStringLiteral("RUI")).toBool();

    if (ini.contains(QStringLiteral("ACM")))
        autoCloseMinutes = ini.value(QStringLiteral("ACM")).toInt();
    if (autoCloseMinutes <= 2)
        autoCloseMinutes = 3;

    // Only the presence of the key counts, even with the value 0; inet below works the same way.
    if (ini.contains(QStringLiteral("First")))
        firstStart = false;
    if (ini.contains(QStringLiteral("log")))
        log = ini.value(QStringLiteral("log")).toInt() == 1;
    inetOnly = ini.contains(QStringLiteral("inet"));
}

bool Settings::WriteCommonSettings(const QString& iniPath, QString* error) const
{
    return IniFile::Change(
        iniPath,
        [this](QSettings& ini) {
            // Stored as a number because Read compares it with 1, and the text "true" would
            // convert to 0.
            ini.setValue(QStringLiteral("log"), log ? 1 : 0);
            ini.setValue(QStringLiteral("Lg"), lang);
            ini.setValue(QStringLiteral("FF"), fontFamily);
            ini.setValue(QStringLiteral("FS"), fontSize);
            ini.setValue(QStringLiteral("IStyle"), toolButtonStyle);
            ini.setValue(QStringLiteral("SDel"), showDeleted);
            ini.setValue(QStringLiteral("EOC"), expandOnClick);
            ini.setValue(QStringLiteral("RUI"), rollUpInactive);
            ini.setValue(QStringLiteral("ACM"), autoCloseMinutes);
        },
        error);
}

bool Settings::WriteKey(const QString& iniPath, const QString& key, const QVariant& value, QString* error)
{
    return IniFile::Change(
        iniPath, [&key, &value](QSettings& ini) { ini.setValue(key, value); }, error);
}

bool Settings::WriteTemplates(const QString& iniPath, const QStringList& templates, QString* error)
{
    return IniFile::Change(
        iniPath,
        [&templates](QSettings& ini) {
            // Group and array share one name, so two templates end up in section [Templates] as
            // Templates\1\data, Templates\2\data and Templates\size=2.
            ini.beginGroup(QStringLiteral("Templates"));
            // Rewritten as a whole: elements beyond the new size must not linger.
            ini.remove(QStringLiteral("Templates"));
            ini.beginWriteArray(QStringLiteral("Templates"), templates.size());
            for (int i = 0; i < templates.size(); ++i) {
                ini.setArrayIndex(i);
                ini.setValue(QStringLiteral("data"), Str2::ToBase64(templates.at(i)));
            }
            ini.endArray();
            ini.endGroup();
        },
        error);
}

QStringList Settings::ReadTemplates(const QString& iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    QStringList result;
    ini.beginGroup(QStringLiteral("Templates"));
    const int size = ini.beginReadArray(QStringLiteral("Templates"));
    for (int i = 0; i < size; ++i) {
        ini.setArrayIndex(i);
        const QString data = ini.value(QStringLiteral("data")).toString();
        // Skipped entries make the result shorter than the stored size. The strings are returned
        // as stored, still in Base64.
        if (!data.isEmpty())
            result.append(data);
    }
    ini.endArray();
    ini.endGroup();
    return result;
}

QString Settings::GetStyle() const
{
    QString sheet = Style::GlobalStyle(theme);
    sheet.replace(QStringLiteral("FONT_NAME"), fontFamily);
    sheet.replace(QStringLiteral("FONT_SIZE"), QString::number(fontSize));
    // Size 12 gives "11". The cast to int keeps a size of 0 from wrapping to a huge unsigned
    // number.
    sheet.replace(QStringLiteral("FONT_P1"), QString::number(int(fontSize) - 1));
    return sheet;
}

QPalette Settings::GetPalette() const
{
    return theme == Enums::Blue ? bluePalette : standardPalette;
}

void Settings::SetFontSize(unsigned int size)
{
    // The size is taken as given; only Read enforces the range. Assigning fontSize directly would
    // leave iconSize at its old value.
    fontSize = size;
    iconSize = iconSizeFor(fontFamily, fontSize);
}
