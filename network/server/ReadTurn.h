#pragma once

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <utility>

#include "network/wire/NetTimings.h"

// One turn of reading a connection's frames: a bounded number of frames or
// of milliseconds (NetTimings), then the event loop runs before the next
// turn. A turn always takes its first frame, so a spent budget never stops
// the reading.
class ReadTurn
{
public:
    // The milliseconds since some fixed point, for the time budget.
    using MonotonicClock = std::function<qint64()>;
    // Bytes a connection buffers ahead of its reading: beyond them a flood
    // waits in the system, and its sender is slowed down.
    static constexpr qint64 ReadAhead = 256 * 1024;
    // Bytes of answers a client has not taken yet beyond which its frames
    // are not read: a client that writes without reading waits.
    static constexpr qint64 WriteBacklog = 1024 * 1024;

    // Reads the socket again at a timer's turn of the event loop (once,
    // however often asked meanwhile). A timer, not a posted call: a chain of
    // posted calls would keep the other timers (the requests' pace, the
    // deadlines) waiting until the whole write was read.
    static void Later(QAbstractSocket* socket, const std::function<void()>& read)
    {
        auto* timer = socket->findChild<QTimer*>(QStringLiteral("readTurn"), Qt::FindDirectChildrenOnly);
        if (!timer) {
            timer = new QTimer(socket);
            timer->setObjectName(QStringLiteral("readTurn"));
            timer->setSingleShot(true);
            timer->setInterval(0);
            QObject::connect(timer, &QTimer::timeout, socket, read);
        }
        if (!timer->isActive())
            timer->start();
    }

    // The socket buffers ahead, or the whole frame being read (`pending`
    // bytes) when it is larger.
    static void FitBuffer(QAbstractSocket* socket, qint64 pending)
    {
        socket->setReadBufferSize(qMax(ReadAhead, pending));
    }

    // Replaces the steady clock of every turn started from now on; an
    // empty function restores it. Set before the reading starts (tests).
    static void SetClock(MonotonicClock clock) { source() = std::move(clock); }

    ReadTurn()
        : ReadTurn(NetTimings::Get())
    {
    }
    // One more frame was taken.
    void Took() { ++frames; }
    bool Spent() const
    {
        if (frames == 0)
            return false;
        return (maxFrames >= 0 && frames >= maxFrames) || (maxMs >= 0 && now() - startMs >= maxMs);
    }

private:
    explicit ReadTurn(const NetTimings& timings)
        : maxFrames(timings.readTurnFrames)
        , maxMs(timings.readTurnMs)
        , startMs(now())
    {
    }
    static MonotonicClock& source()
    {
        static MonotonicClock clock;
        return clock;
    }
    static qint64 now()
    {
        if (const MonotonicClock& clock = source())
            return clock();
        static QElapsedTimer steady = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return steady.elapsed();
    }

    int maxFrames;
    int maxMs;
    qint64 startMs;
    int frames = 0;
};
