#pragma once

#include <QDateTime>
#include <QLineEdit>
#include <QWidget>

#include <memory>

#include "core/app/usefulFunctions.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ProcessServices.h"

// The process-wide objects the field editors read: the translator, the utility
// object with a day-month-year date format, and a clock standing at
// 10 February 2024, 10:15.
struct FieldTestEnv
{
    FieldTestEnv()
        : services(ProcessServices::All)
        , clock(QDateTime(QDate(2024, 2, 10), QTime(10, 15)))
    {
        services.useful().dateFormat = QStringLiteral("dd.MM.yyyy");
    }

    static bool isPink(const QWidget* w) { return w && w->styleSheet().contains(QLatin1String("#ffaaaa")); }

    ProcessServices services;
    FakeClock clock;
};
