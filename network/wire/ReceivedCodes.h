#pragma once

#include <QQueue>
#include <QtGlobal>

// The effective codes of the frames read on a client connection, oldest
// first, kept until a wait takes them. A wait for a code drops the codes
// ahead of the first one that matches and leaves that one at the head.
class ReceivedCodes
{
public:
    void add(qint8 code);
    // Removes the codes ahead of the first `code`; *removed gets how many
    // went. False when no such code is held (nothing is removed then).
    bool takeUpTo(qint8 code, int* removed);
    bool contains(qint8 code) const { return codes.contains(code); }
    int size() const { return codes.size(); }
    void clear() { codes.clear(); }

    // The code of the latest frame, -1 before any or after forgetLast.
    qint8 last() const { return lastCode; }
    void forgetLast() { lastCode = -1; }

private:
    QQueue<qint8> codes;
    qint8 lastCode = -1;
};
