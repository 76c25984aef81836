/*
 * Maps each manager to its thread under one mutex and asks for stops through that map. The asking
 * happens with the lock held, so a manager that removes itself while being destroyed is still
 * whole when the call is queued. The waiting happens after the lock is released, because an ending
 * manager needs it for Remove.
 */
#include "network/server/ServedBookThreads.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>

namespace ServedBookThreads {

namespace {

QMutex registryLock;
QHash<QObject*, QThread*>& registry()
{
    static QHash<QObject*, QThread*> managers;
    return managers;
}

void askStop(QObject* manager)
{
    QMetaObject::invokeMethod(manager, "preparingToDie", Qt::QueuedConnection);
}

} // namespace

void Add(QObject* manager, QThread* thread)
{
    QMutexLocker locker(&registryLock);
    registry().insert(manager, thread);
}

void Remove(QObject* manager)
{
    QMutexLocker locker(&registryLock);
    registry().remove(manager);
}

bool Stop(QObject* manager, int limitMs)
{
    QThread* thread = nullptr;
    {
        QMutexLocker locker(&registryLock);
        thread = registry().value(manager);
        if (!thread || !thread->isRunning())
            return true;
        askStop(manager);
    }
    return thread->wait(ulong(qMax(0, limitMs)));
}

bool RequestStop(QObject* manager)
{
    QMutexLocker locker(&registryLock);
    QThread* thread = registry().value(manager);
    if (!thread || !thread->isRunning())
        return false;
    askStop(manager);
    return true;
}

bool StopAll(int limitMs)
{
    QList<QThread*> threads;
    {
        QMutexLocker locker(&registryLock);
        for (auto it = registry().cbegin(); it != registry().cend(); ++it) {
            if (it.value()->isRunning()) {
                askStop(it.key());
                threads.append(it.value());
            }
        }
    }
    // The waits share one deadline: with a limit of 1000 ms and a first thread that takes 700, the
    // second gets 300.
    QDeadlineTimer deadline(qMax(0, limitMs));
    bool all = true;
    for (QThread* thread : threads)
        all = thread->wait(deadline) && all;
    return all;
}

} // namespace ServedBookThreads
