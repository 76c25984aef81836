/*
 * Spaces out clients' requests and multi-step jobs, letting one queue entry go per timeout of a
 * single-shot timer. Pushing starts the wait; runNext takes an entry, emits Due or runs one job
 * step, then starts the next wait. An unfinished job queues again behind its step, and after Stop
 * nothing more is accepted.
 */
#include "network/server/RequestPacer.h"

RequestPacer::RequestPacer(int delayMs, QObject* parent)
    : QObject(parent)
    , timer(this)
{
    timer.setSingleShot(true);
    timer.setInterval(delayMs);
    // Never early, never late by a coarse timer's slack: the wait is the
    // book's pace.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &RequestPacer::runNext);
}

void RequestPacer::Push(const QString& clientKey, const packet32& request)
{
    if (stopped)
        return;
    requests.push(clientKey, request);
    startWait();
}

void RequestPacer::PushJob(std::function<bool()> step, std::function<void()> dropped)
{
    if (stopped) {
        if (dropped)
            dropped();
        return;
    }
    const quint64 job = ++lastJob;
    jobs[job] = {std::move(step), std::move(dropped)};
    requests.pushJob(job);
    startWait();
}

void RequestPacer::Stop()
{
    stopped = true;
    requests.clear();
    timer.stop();
    // Swapped out first, so a callback finds the job table already empty.
    std::map<quint64, Job> unfinished;
    unfinished.swap(jobs);
    for (auto& job : unfinished) {
        if (job.second.dropped)
            job.second.dropped();
    }
}

void RequestPacer::Drop(const QString& clientKey)
{
    requests.drop(clientKey);
    if (requests.isEmpty())
        timer.stop();
}

// A running wait is never restarted: with a 100 ms delay, pushes at 0 and 60 run at about 100 and
// 200.
void RequestPacer::startWait()
{
    if (stopped || timer.isActive() || requests.isEmpty())
        return;
    timer.start();
}

void RequestPacer::runNext()
{
    QString key;
    packet32 p;
    quint64 job = 0;
    if (stopped || !requests.take(&key, &p, &job))
        return;
    if (job == 0) {
        emit Due(key, p);
    } else {
        auto found = jobs.find(job);
        if (found != jobs.end()) {
            // A copy, since the step may call Stop, which destroys the stored one.
            const std::function<bool()> step = found->second.step;
            const bool more = step();
            emit JobStepped();
            if (more && !stopped && jobs.count(job))
                requests.pushJob(job);
            else
                jobs.erase(job);
        }
    }
    startWait();
}
