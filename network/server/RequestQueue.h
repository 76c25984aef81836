#pragma once

#include <QHash>
#include <QQueue>
#include <QString>

#include "network/wire/packet32.h"

// The acknowledged requests of a served book that wait for their turn. Each
// client's requests keep their order; the clients take turns, one request of
// each waiting client per round, so one client's batch never shuts the
// others out. A job of the book's own (a snapshot's step) takes its turn
// among the clients' as one more client would.
class RequestQueue
{
public:
    void push(const QString& clientKey, const packet32& request);
    // The job (not 0) waits for a turn of its own behind those waiting now.
    void pushJob(quint64 job);
    // Takes the next turn: a client's request, or a job's (its number in
    // `job`, which is 0 for a request); false when none waits.
    bool take(QString* clientKey, packet32* request, quint64* job);
    bool isEmpty() const { return turns.isEmpty(); }
    // The requests of one client waiting.
    int count(const QString& clientKey) const { return waiting.value(clientKey).size(); }
    // Drops the waiting requests of one client, and its turn.
    void drop(const QString& clientKey);
    // Drops every waiting request and job.
    void clear();

private:
    // A client's turn (job 0) or a job's.
    struct Turn
    {
        QString clientKey;
        quint64 job = 0;
        bool operator==(const Turn& other) const { return job == other.job && clientKey == other.clientKey; }
    };

    QHash<QString, QQueue<packet32>> waiting;
    QQueue<Turn> turns; // the clients with waiting requests and the jobs, next first
};
