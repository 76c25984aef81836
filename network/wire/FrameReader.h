#pragma once

#include <QByteArray>
#include <QtGlobal>

class QDataStream;
class QIODevice;
class packet32;

// Reads one connection frame by frame. The pending length lives as long as
// the connection; 0 means that no length has been read.
class FrameReader
{
public:
    enum Result {
        NeedMore, // keep the partial frame for the next notification
        Complete, // *body holds one whole frame body
        Refused // a length below the fixed part, negative or above the limit
    };

    // Takes the next whole frame body off the device without blocking. Call it
    // until it returns NeedMore to handle every frame of a notification.
    Result next(QIODevice* device, qint32 limit, QByteArray* body);

    qint32 pendingLength() const { return m_pending; }
    void reset() { m_pending = 0; }

private:
    qint32 m_pending = 0;
};

namespace FrameCodec {

enum Decoded {
    Ok,
    BadMarker, // the marker is not "KES"
    Leftover, // bytes follow the packet inside the body
    Oversized // the payload claims more bytes than the limit
};

// Decodes a frame body into *packet. *streamStatus gets the stream's status.
Decoded decode(const QByteArray& body, qint32 limit, packet32* packet, int* streamStatus = nullptr);

// Reads the fields of a frame body from the stream into *packet; false when
// the payload claims more than `limit` bytes (it is left empty then).
bool readBody(QDataStream& in, packet32* packet, qint32 limit);

// Unpacks a qCompress block: its 4-byte big-endian size, then the zlib
// stream. The claimed size is checked against `limit` before anything is
// allocated (*oversized is set then). A block that does not unpack, or that
// unpacks to more than it claims, gives an empty array.
QByteArray unpack(const QByteArray& block, qint32 limit, bool* oversized = nullptr);

// The same bytes as qCompress(data, 9): the 4-byte big-endian size, then the
// zlib stream (4 zero bytes for empty data). Each thread keeps one deflate
// state and resets it, so a frame costs no allocation and release of the
// compressor's large buffers (which made every answer wait for the memory
// to be handed back to the system). An empty array when compression fails.
QByteArray pack(const QByteArray& data);

} // namespace FrameCodec
