#pragma once

#include <QDateTime>
#include <QLineEdit>
#include <QWidget>

#include <memory>

#include "core/Translator.h"
#include "core/usefulFunctions.h"
#include "tests/support/FakeClock.h"

// The process-wide objects the field editors read: the translator, the utility
// object with a day-month-year date format, and a clock standing at
// 10 February 2024, 10:15.
struct FieldTestEnv
{
    FieldTestEnv()
        : translator(QStringLiteral("en"))
        , clock(QDateTime(QDate(2024, 2, 10), QTime(10, 15)))
    {
        translator.LoadLanguages();
        useful.reset(new usefulFunctions);
        useful->dateFormat = QStringLiteral("dd.MM.yyyy");
    }

    static bool isPink(const QWidget* w) { return w && w->styleSheet().contains(QLatin1String("#ffaaaa")); }

    Translator translator;
    FakeClock clock;
    std::unique_ptr<usefulFunctions> useful;
};
