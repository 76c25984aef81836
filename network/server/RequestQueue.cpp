#include "network/server/RequestQueue.h"

void RequestQueue::push(const QString& clientKey, const packet32& request)
{
    QQueue<packet32>& queue = waiting[clientKey];
    if (queue.isEmpty())
        turns.enqueue(clientKey);
    queue.enqueue(request);
}

bool RequestQueue::take(QString* clientKey, packet32* request)
{
    if (turns.isEmpty())
        return false;
    const QString key = turns.dequeue();
    auto found = waiting.find(key);
    *clientKey = key;
    *request = found->dequeue();
    if (found->isEmpty())
        waiting.erase(found);
    else
        turns.enqueue(key); // its next request waits for the others' turns
    return true;
}

void RequestQueue::drop(const QString& clientKey)
{
    if (waiting.remove(clientKey))
        turns.removeOne(clientKey);
}

void RequestQueue::clear()
{
    waiting.clear();
    turns.clear();
}
