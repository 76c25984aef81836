/*
 * Writes news entries into a global ini file before a window reads it, leaving entries already
 * there untouched.
 */
#include "tests/support/QuietNews.h"

#include "core/secrets/SimpleCrypt.h"
#include "core/text/BuiltinTexts.h"
#include "core/time/Clock.h"

#include <QSettings>

void QuietNews::Seed(const QString& globalIniPath)
{
    QSettings ini(globalIniPath, QSettings::IniFormat);
    const QString key = QStringLiteral("Builtin/") + BuiltinTexts::keyName(BuiltinTexts::NewsUrl);
    if (ini.contains(key))
        return;
    const SimpleCrypt cipher(BuiltinTexts::cipherKey());
    // The "%1" is stored as it stands, inside the encrypted text.
    ini.setValue(key, cipher.encryptToString(QStringLiteral("https://127.0.0.1:9/news/%1.html")));
}

void QuietNews::SeedStoredPage(const QString& globalIniPath)
{
    Seed(globalIniPath);
    QSettings ini(globalIniPath, QSettings::IniFormat);
    if (ini.contains(QStringLiteral("LU")))
        return;
    // The date is stored as a Julian day number: 2000-01-01 would be 2451545.
    ini.setValue(QStringLiteral("LU"), qint64(Clock::Today().toJulianDay()));
    ini.setValue(QStringLiteral("PC"), qCompress(QByteArray("<p>News</p>")));
}
