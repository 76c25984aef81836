/*
 * Gives the system's local time unless a source function has been set.
 */
#include "core/time/Clock.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_lock;
std::function<QDateTime()> g_source;
} // namespace

QDateTime Clock::Now()
{
    QMutexLocker locker(&g_lock);
    // The source runs with the lock held, so it must not call Clock itself: the mutex is not
    // recursive.
    return g_source ? g_source() : QDateTime::currentDateTime();
}

void Clock::SetSource(std::function<QDateTime()> source)
{
    QMutexLocker locker(&g_lock);
    g_source = std::move(source);
}
