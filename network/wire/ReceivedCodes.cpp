/*
 * Queues frame codes as they arrive and lets a wait skip to the one it wants.
 */
#include "network/wire/ReceivedCodes.h"

void ReceivedCodes::add(qint8 code)
{
    codes.enqueue(code);
    lastCode = code;
}

bool ReceivedCodes::takeUpTo(qint8 code, int* removed)
{
    const int at = codes.indexOf(code);
    if (at < 0)
        return false;
    for (int i = 0; i < at; ++i)
        codes.dequeue();
    *removed = at;
    return true;
}
