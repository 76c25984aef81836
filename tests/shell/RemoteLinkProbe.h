#pragma once

#include "shell/remote/RemoteBookLink.h"

// The state a remote link keeps to itself, for the tests to read and set.
struct RemoteBookLinkProbe
{
    static netThread*& client(RemoteBookLink& link) { return link.netClient; }
    static QList<packet32>& answerQueue(RemoteBookLink& link) { return link.answerQueue; }
    static QList<int>& outstandingCodes(RemoteBookLink& link) { return link.outstandingCodes; }
    static QList<netThread*>& retiredClients(RemoteBookLink& link) { return link.retiredClients; }
    static unsigned char& awaitedCode(RemoteBookLink& link) { return link.awaitedCode; }
    static bool& waitingAnswer(RemoteBookLink& link) { return link.waitingAnswer; }
    static int& bookType(RemoteBookLink& link) { return link.remoteBookType; }
};
