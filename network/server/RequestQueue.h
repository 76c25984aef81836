#pragma once

#include <QHash>
#include <QQueue>
#include <QString>

#include "network/wire/packet32.h"

// The acknowledged requests of a served book that wait for their turn. Each
// client's requests keep their order; the clients take turns, one request of
// each waiting client per round, so one client's batch never shuts the
// others out.
class RequestQueue
{
public:
    void push(const QString& clientKey, const packet32& request);
    // Takes the next request in turn; false when none waits.
    bool take(QString* clientKey, packet32* request);
    bool isEmpty() const { return turns.isEmpty(); }
    // The requests of one client waiting.
    int count(const QString& clientKey) const { return waiting.value(clientKey).size(); }
    // Drops the waiting requests of one client, and its turn.
    void drop(const QString& clientKey);
    // Drops every waiting request.
    void clear();

private:
    QHash<QString, QQueue<packet32>> waiting;
    QQueue<QString> turns; // the clients with waiting requests, next first
};
