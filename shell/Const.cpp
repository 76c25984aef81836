#include "shell/Const.h"

#include "core/AppVersion.h"
#include "core/Translator.h"

QString Const::AppName()
{
    return Translator::T(QStringLiteral("KestBook")) + QStringLiteral(" %1").arg(AppVersion::program);
}
