#include "network/login/LoginGate.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <openssl/crypto.h>

struct LoginGate::Link
{
    QMutex lock;
    LoginGate* gate = nullptr;
};

LoginGate::LoginGate(
    int penaltyMs, int capMs, int deadlineMs, int maxWaiting_, int maxPerOrigin_, QObject* parent)
    : QObject(parent)
    , throttle(penaltyMs, capMs)
    , deadline(deadlineMs)
    , maxWaiting(maxWaiting_)
    , maxPerOrigin(maxPerOrigin_)
    , timer(this)
    , link(std::make_shared<Link>())
{
    link->gate = this;
    clock.start();
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &LoginGate::pump);
}

LoginGate::~LoginGate()
{
    QMutexLocker locker(&link->lock);
    link->gate = nullptr;
}

bool LoginGate::Submit(
    const QString& id, const QString& origin, const QString& login, Check check, QObject* context, Done done)
{
    if (stopped || ids.contains(id) || count >= maxWaiting || waiting.value(origin).size() >= maxPerOrigin)
        return false;
    ids.insert(id);
    ++count;
    QQueue<Attempt>& queue = waiting[origin];
    if (queue.isEmpty())
        turns.append(origin);
    queue.enqueue({id, login, std::move(check), context, std::move(done), clock.elapsed()});
    pump();
    return true;
}

void LoginGate::Forget(const QString& id)
{
    if (running && current.id == id)
        current.done = nullptr; // checked still, and counted, but not answered
    if (!ids.remove(id))
        return;
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        for (int i = 0; i < it->size(); ++i) {
            if (it->at(i).id == id) {
                it->removeAt(i);
                --count;
                return; // an empty queue leaves its turn at the next pump
            }
        }
    }
}

void LoginGate::Stop()
{
    stopped = true;
    timer.stop();
    waiting.clear();
    turns.clear();
    ids.clear();
    count = 0;
    running = false;
    current = Attempt();
}

// Starts the next check: the first origin in turn whose penalty has passed;
// when none may, waits for the soonest. Logins past their deadline, or whose
// connection is gone, leave unchecked.
void LoginGate::pump()
{
    if (stopped || running)
        return;
    const qint64 now = clock.elapsed();
    qint64 soonest = -1;
    for (int i = 0; i < turns.size(); ++i) {
        const QString origin = turns.at(i);
        QQueue<Attempt>& queue = waiting[origin];
        while (!queue.isEmpty() && (now - queue.head().queuedAt > deadline || !queue.head().context)) {
            ids.remove(queue.dequeue().id);
            --count;
        }
        if (queue.isEmpty()) {
            waiting.remove(origin);
            turns.removeAt(i--);
            continue;
        }
        const qint64 wait = throttle.wait(origin, now);
        if (wait > 0) {
            soonest = soonest < 0 ? wait : qMin(soonest, wait);
            continue;
        }
        Attempt next = queue.dequeue();
        ids.remove(next.id);
        --count;
        turns.removeAt(i);
        if (queue.isEmpty())
            waiting.remove(origin);
        else
            turns.append(origin); // its next login waits for the others' turns
        start(origin, std::move(next));
        return;
    }
    if (soonest > 0)
        timer.start(int(soonest));
}

void LoginGate::start(const QString& origin, Attempt attempt)
{
    running = true;
    runningOrigin = origin;
    startedAt = clock.elapsed();
    const quint64 mine = ++serial;
    Check check = std::move(attempt.check);
    current = std::move(attempt);
    std::shared_ptr<Link> back = link;
    QThreadPool::globalInstance()->start([check = std::move(check), back, mine]() mutable {
        const bool accepted = check();
        check = nullptr; // its secrets go before the answer
        // The pool's thread lives on idle, up to the program's end: the
        // hashing's per-thread state of the crypto library goes now.
        OPENSSL_thread_stop();
        QMutexLocker locker(&back->lock);
        if (LoginGate* gate = back->gate) {
            QMetaObject::invokeMethod(
                gate, [gate, mine, accepted]() { gate->finish(mine, accepted); }, Qt::QueuedConnection);
        }
    });
}

void LoginGate::finish(quint64 which, bool accepted)
{
    if (!running || which != serial)
        return; // stopped meanwhile
    running = false;
    const qint64 now = clock.elapsed();
    int penalty = 0;
    if (accepted)
        throttle.accepted(runningOrigin, current.login);
    else
        penalty = throttle.refused(runningOrigin, current.login, now, startedAt);
    Attempt ended = std::move(current);
    current = Attempt();
    if (ended.done && ended.context)
        ended.done(accepted, penalty);
    pump();
}
