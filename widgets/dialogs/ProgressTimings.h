#pragma once

#include "core/time/SettablePeriods.h"

// The periods of the window's progress overlay, in milliseconds. The
// defaults are the program's; tests change them with ProgressTimings::Scoped.
struct ProgressTimings : SettablePeriods<ProgressTimings>
{
    // Work shorter than a glance shows nothing: the overlay covers the
    // window at once (and takes its clicks) but paints only after this.
    int glance = 300;
};
