#pragma once

#include <QtTest>

// Ends a test that cannot run what it guards here: skipped with the reason,
// failed under CI (CI=true), where the guard must run.
#define KB_SKIP_OUTSIDE_CI(why)                                                                              \
    do {                                                                                                     \
        if (qgetenv("CI") == "true")                                                                         \
            QFAIL(why);                                                                                      \
        QSKIP(why);                                                                                          \
    } while (false)
