#pragma once

#include <QHash>
#include <QString>

#include <functional>

#include "network/wire/FrameReader.h"

class QIODevice;
class packet32;

// Reads the relays' answers to a look-up, one connection per relay. The
// partial frame of each connection is kept apart, by peer, until that
// connection's next notification.
class LookUpFrames
{
public:
    enum Result {
        NeedMore, // no whole answer yet; what came is kept
        Refused, // a frame length out of bounds: the connection is to be dropped
        ServerInfo // *answer holds a server-information frame
    };
    using Log = std::function<void(const QString&)>;

    explicit LookUpFrames(Log log = Log());

    // Takes the frames off `device`, the connection to `peer`, up to the
    // first server-information answer; the frames before it that are not
    // ours or carry another code are skipped. The frames after it stay on
    // the device.
    Result next(QIODevice* device, const QString& peer, packet32* answer);
    void clear() { readers.clear(); }

private:
    void log(const QString& text) const;

    QHash<QString, FrameReader> readers;
    Log logLine;
};
