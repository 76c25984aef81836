#pragma once

#include <QMutex>
#include <QMutexLocker>

// The periods in force for one part of the program: a struct of periods
// derives from SettablePeriods<itself>, its defaults being the program's.
// Get and Set may be called from any thread; tests set shorter periods
// with Scoped before the work that reads them starts.
template <typename Periods> class SettablePeriods
{
public:
    // The periods in force (a copy).
    static Periods Get()
    {
        QMutexLocker locker(&lock());
        return current();
    }
    static void Set(const Periods& periods)
    {
        QMutexLocker locker(&lock());
        current() = periods;
    }

    // Sets periods for the lifetime of the object, then restores the old ones.
    class Scoped
    {
    public:
        explicit Scoped(const Periods& periods)
            : saved(Get())
        {
            Set(periods);
        }
        ~Scoped() { Set(saved); }
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        Periods saved;
    };

private:
    static QMutex& lock()
    {
        static QMutex mutex;
        return mutex;
    }
    static Periods& current()
    {
        static Periods periods;
        return periods;
    }
};
