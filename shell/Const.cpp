#include "shell/Const.h"

#include "core/AppVersion.h"
#include "core/Translator.h"

QString Const::AppName()
{
    const QString key = QStringLiteral("KestBook");
    const QString name = Translator::s_pInstance ? Translator::s_pInstance->Tr(key) : key;
    return name + QStringLiteral(" %1").arg(AppVersion::program);
}
