/*
 * Reads the theme from the global settings at each call, caching nothing.
 */
#include "core/app/AppHost.h"

#include "core/app/Settings.h"

Enums::Theme AppHost::Theme()
{
    return GlobalSettings().theme == Enums::Blue ? Enums::Blue : Enums::Standard;
}
