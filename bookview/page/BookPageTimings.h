#pragma once

#include "core/time/SettablePeriods.h"

// The periods of the book page, in milliseconds. The defaults are the
// program's; tests shorten them with BookPageTimings::Scoped.
struct BookPageTimings : SettablePeriods<BookPageTimings>
{
    int detailHint = 500; // from the first selection after the empty-book hint to the field hint
};
