#pragma once

#include "core/time/SettablePeriods.h"

// The periods of the news panel, in milliseconds. The defaults are the
// program's; tests shorten them with NewsTimings::Scoped before the panel
// is built.
struct NewsTimings : SettablePeriods<NewsTimings>
{
    int attempt = 10000; // one download attempt of the page
    int image = 10000; // one image download
};
