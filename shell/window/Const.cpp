/*
 * Joins name and version at each call, so the text follows the current language.
 */
#include "shell/window/Const.h"

#include "core/app/AppVersion.h"
#include "core/text/Translator.h"

QString Const::AppName()
{
    return Translator::T(QStringLiteral("KestBook")) + QStringLiteral(" %1").arg(AppVersion::program);
}
