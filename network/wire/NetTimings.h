#pragma once

#include "core/time/SettablePeriods.h"

// Every period of the network layer, in milliseconds, and its limits, in one
// place. The defaults are the program's; tests shorten them with
// NetTimings::Scoped before any served book or client thread starts.
struct NetTimings : SettablePeriods<NetTimings>
{
    // Served book
    int requestDelay = 999; // before a request is executed
    int loginDeadline = 30000; // a connection that has not logged in is aborted
    int loginPenalty = 500; // after a refused login; doubles with each one more
    int loginPenaltyCap = 30000; // the longest penalty
    int clearCache = 60000; // cache timer
    int idleSweep = 60000; // idle clients of a docked book
    int heartbeat = 10000; // relay heartbeat
    int relayAnswer = 5000; // relay answer wait
    int startWork = 999; // the Control page releases one loaded book
    int stopLimit = 35000; // Exit waits at most this long for a served book
    // One client's acknowledged requests waiting for their turn; a client
    // past it is disconnected. A normal client has a few at most.
    int clientRequestCap = 1000;
    // One read turn of a connection (served book and relay link) ends after
    // this many frames or milliseconds, whichever comes first; a negative
    // value bounds nothing.
    int readTurnFrames = 200;
    int readTurnMs = 5;

    // Client thread
    int lookUp = 10000;
    int lanConnect = 5000;
    int lanAnswer = 5000;
    int lanResend = 2500;
    int relayConnect = 10000;
    int relayLoginStep = 1000;
    int ack = 5000;
    int answer = 10000;
    int leaveLimit = 3000; // the window waits this long for a client thread to end
};
