#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>

#include "network/server/RequestQueue.h"
#include "network/wire/packet32.h"

// Runs the acknowledged requests of a served book one at a time, each after
// the request delay, the clients taking turns. The event loop runs during
// every wait (logins, acknowledgements, deadlines). A job of the book's own
// takes turns with the requests, at the same pace.
class RequestPacer : public QObject
{
    Q_OBJECT
public:
    explicit RequestPacer(int delayMs, QObject* parent = nullptr);

    // The request waits for its client's turn.
    void Push(const QString& clientKey, const packet32& request);
    // The job waits for a turn as one more client would: `step` runs at its
    // turn and waits for another behind the turns waiting then, as long as
    // it returns true. `dropped` runs when Stop drops the job unfinished.
    void PushJob(std::function<bool()> step, std::function<void()> dropped);
    // Drops the waiting requests and jobs; none is due after it.
    void Stop();
    // A request waits for its turn or its delay.
    bool Waiting() const { return !requests.isEmpty(); }
    // The requests of one client waiting.
    int Waiting(const QString& clientKey) const { return requests.count(clientKey); }
    // The client is gone: its waiting requests run no more and take no turn.
    void Drop(const QString& clientKey);

signals:
    // The request's turn; the next wait starts when the receiver returns.
    void Due(const QString& clientKey, const packet32& request);
    // A job's step has run in its turn.
    void JobStepped();

private:
    void startWait();
    void runNext();

    struct Job
    {
        std::function<bool()> step;
        std::function<void()> dropped;
    };

    RequestQueue requests;
    std::map<quint64, Job> jobs;
    quint64 lastJob = 0;
    QTimer timer;
    bool stopped = false;
};
