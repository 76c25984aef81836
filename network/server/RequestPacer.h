#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "network/server/RequestQueue.h"
#include "network/wire/packet32.h"

// Runs the acknowledged requests of a served book one at a time, each after
// the request delay, the clients taking turns. The event loop runs during
// every wait (logins, acknowledgements, deadlines).
class RequestPacer : public QObject
{
    Q_OBJECT
public:
    explicit RequestPacer(int delayMs, QObject* parent = nullptr);

    // The request waits for its client's turn.
    void Push(const QString& clientKey, const packet32& request);
    // Drops the waiting requests; none is due after it.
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

private:
    void startWait();
    void runNext();

    RequestQueue requests;
    QTimer timer;
    bool stopped = false;
};
