/*
 * Holds one program-wide set of timings behind a mutex: Get returns a copy, Set replaces the whole
 * set, and a Scoped object puts its own in force until its destructor restores the earlier ones.
 */
#include "network/NetTimings.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex& lock()
{
    static QMutex m;
    return m;
}

NetTimings& current()
{
    static NetTimings t;
    return t;
}

} // namespace

NetTimings NetTimings::Get()
{
    QMutexLocker locker(&lock());
    return current();
}

void NetTimings::Set(const NetTimings& timings)
{
    QMutexLocker locker(&lock());
    current() = timings;
}

struct NetTimings::Scoped::Saved
{
    NetTimings timings;
};

NetTimings::Scoped::Scoped(const NetTimings& timings)
    : saved(new Saved {Get()})
{
    Set(timings);
}

NetTimings::Scoped::~Scoped()
{
    Set(saved->timings);
    delete saved;
}
