#pragma once

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

// One turn of reading a connection's frames: a bounded number of frames or
// of milliseconds, then the event loop runs before the next turn.
class ReadTurn
{
public:
    static constexpr int MaxFrames = 200;
    static constexpr int MaxMs = 5;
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

    ReadTurn() { clock.start(); }
    // One more frame was taken.
    void Took() { ++frames; }
    bool Spent() const { return frames >= MaxFrames || clock.elapsed() >= MaxMs; }

private:
    QElapsedTimer clock;
    int frames = 0;
};
