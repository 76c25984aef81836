#include "tests/support/QuietNews.h"

#include "core/BuiltinTexts.h"
#include "core/SimpleCrypt.h"

#include <QSettings>

void QuietNews::Seed(const QString& globalIniPath)
{
    QSettings ini(globalIniPath, QSettings::IniFormat);
    const QString key = QStringLiteral("Builtin/") + BuiltinTexts::keyName(BuiltinTexts::NewsUrl);
    if (ini.contains(key))
        return;
    const SimpleCrypt cipher(BuiltinTexts::cipherKey());
    ini.setValue(key, cipher.encryptToString(QStringLiteral("https://127.0.0.1:9/news/%1.html")));
}
