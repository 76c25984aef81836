#pragma once

#include <QDateTime>

#include <functional>

// The one wall clock of the program. Everything that reads the current date
// or time (record creation times, log lines, backups, reminders, the daily
// news) asks it, so tests can set the time (tests/support/FakeClock.h).
class Clock
{
public:
    // Current local date and time.
    static QDateTime Now();
    static QDate Today() { return Now().date(); }
    static qint64 MSecsSinceEpoch() { return Now().toMSecsSinceEpoch(); }

    // Replaces the system clock by `source`; an empty function restores it.
    static void SetSource(std::function<QDateTime()> source);
};
