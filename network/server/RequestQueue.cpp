/*
 * Keeps a line of turns beside one request queue per client. push, take and drop together hold one
 * rule: a client has a single turn in the line exactly while it has requests waiting. Job turns
 * carry a number and no key.
 */
#include "network/server/RequestQueue.h"

void RequestQueue::push(const QString& clientKey, const packet32& request)
{
    QQueue<packet32>& queue = waiting[clientKey];
    if (queue.isEmpty())
        turns.enqueue({clientKey, 0});
    queue.enqueue(request);
}

void RequestQueue::pushJob(quint64 job)
{
    turns.enqueue({QString(), job});
}

bool RequestQueue::take(QString* clientKey, packet32* request, quint64* job)
{
    if (turns.isEmpty())
        return false;
    const Turn turn = turns.dequeue();
    *job = turn.job;
    clientKey->clear();
    if (turn.job != 0)
        return true;
    // The look-up cannot miss: a client's turn exists while its queue holds something.
    auto found = waiting.find(turn.clientKey);
    *clientKey = turn.clientKey;
    *request = found->dequeue();
    if (found->isEmpty())
        waiting.erase(found);
    else
        turns.enqueue(turn); // its next request waits for the others' turns
    return true;
}

void RequestQueue::drop(const QString& clientKey)
{
    if (waiting.remove(clientKey))
        turns.removeOne({clientKey, 0});
}

void RequestQueue::clear()
{
    waiting.clear();
    turns.clear();
}
