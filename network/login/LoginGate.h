#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "network/login/LoginThrottle.h"

// The logins of one route of a served book (the local network, or the
// relay) on their way to the password check: one check at a time, run off
// the book's thread, each once its origin's penalty has passed
// (LoginThrottle); the waiting origins take turns, so one origin's guessing
// never holds another's login. Results come back in the gate's thread.
class LoginGate : public QObject
{
    Q_OBJECT
public:
    // Runs on a worker thread: only on its own copies of what it needs.
    using Check = std::function<bool()>;
    // The result, in the gate's thread; the penalty (ms) of a refusal.
    using Done = std::function<void(bool accepted, int penaltyMs)>;

    // A login waits at most `deadlineMs` for its check; at most `maxWaiting`
    // wait at once, `maxPerOrigin` of one origin.
    LoginGate(int penaltyMs, int capMs, int deadlineMs, int maxWaiting, int maxPerOrigin,
        QObject* parent = nullptr);
    ~LoginGate() override;

    // Queues the login of connection `id` from `origin`; `done` is called
    // unless the context is gone, the id forgotten or the gate stopped
    // first. False (and nothing queued) when a login of the id waits (one
    // may wait while another of the id is checked), or when the gate or the
    // origin's place in it is full.
    bool Submit(const QString& id, const QString& origin, const QString& login, Check check, QObject* context,
        Done done);
    // The connection is gone: its login is checked no more, or not answered.
    void Forget(const QString& id);
    // A login of the id waits or is being checked.
    bool Holds(const QString& id) const { return ids.contains(id) || (running && current.id == id); }
    // Drops every waiting login; a running check is not answered.
    void Stop();

private:
    struct Attempt
    {
        QString id;
        QString login;
        Check check;
        QPointer<QObject> context;
        Done done;
        qint64 queuedAt = 0;
    };
    struct Link; // the workers' way back to a gate that may be gone

    void pump();
    void start(const QString& origin, Attempt attempt);
    void finish(quint64 serial, bool accepted);

    LoginThrottle throttle;
    int deadline;
    int maxWaiting;
    int maxPerOrigin;
    QHash<QString, QQueue<Attempt>> waiting; // by origin
    QList<QString> turns; // the origins with waiting logins, next first
    QSet<QString> ids; // waiting
    int count = 0;
    QTimer timer; // the soonest end of a waiting origin's penalty
    QElapsedTimer clock;
    bool stopped = false;
    // The check running.
    bool running = false;
    quint64 serial = 0;
    QString runningOrigin;
    Attempt current;
    qint64 startedAt = 0;
    std::shared_ptr<Link> link;
};
