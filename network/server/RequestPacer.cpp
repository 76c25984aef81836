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

void RequestPacer::Stop()
{
    stopped = true;
    requests.clear();
    timer.stop();
}

void RequestPacer::Drop(const QString& clientKey)
{
    requests.drop(clientKey);
    if (requests.isEmpty())
        timer.stop();
}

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
    if (stopped || !requests.take(&key, &p))
        return;
    emit Due(key, p);
    startWait();
}
