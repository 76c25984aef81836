#pragma once

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include "core/time/Clock.h"

// Sets the program's clock for the lifetime of the object: it stands still at
// the time given until the test moves it.
class FakeClock
{
public:
    explicit FakeClock(const QDateTime& start)
        : m_now(start)
    {
        Clock::SetSource([this]() {
            QMutexLocker locker(&m_lock);
            return m_now;
        });
    }
    ~FakeClock() { Clock::SetSource({}); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void set(const QDateTime& now)
    {
        QMutexLocker locker(&m_lock);
        m_now = now;
    }
    void advanceSecs(qint64 secs)
    {
        QMutexLocker locker(&m_lock);
        m_now = m_now.addSecs(secs);
    }
    // Calendar steps on the local wall clock: to a date and time of day, and
    // by days or months keeping the time of day.
    void setTo(const QDate& date, const QTime& time) { set(QDateTime(date, time)); }
    void advanceDays(int days)
    {
        QMutexLocker locker(&m_lock);
        m_now = m_now.addDays(days);
    }
    void advanceMonths(int months)
    {
        QMutexLocker locker(&m_lock);
        m_now = m_now.addMonths(months);
    }
    QDateTime now() const
    {
        QMutexLocker locker(&m_lock);
        return m_now;
    }

private:
    mutable QMutex m_lock;
    QDateTime m_now;
};
