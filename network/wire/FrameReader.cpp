/*
 * Cuts a connection's byte stream into frame bodies and turns a body into a packet32.
 * FrameReader::next holds a frame's length until that many bytes have arrived; decode then reads
 * the fields through readBody, which hands the payload to unpack. pack builds the block that
 * unpack reads. Lengths and claimed sizes are checked against the caller's limit before a buffer
 * is made for them.
 */
#include "network/wire/FrameReader.h"

#include <QDataStream>
#include <QIODevice>

#include <zlib.h>

#include "network/wire/FrameLimits.h"
#include "network/wire/packet32.h"

FrameReader::Result FrameReader::next(QIODevice* device, qint32 limit, QByteArray* body)
{
    // The length leaves the device once, so it is kept in m_pending while the body is still
    // arriving; reading it again would take body bytes for a length.
    if (m_pending == 0) {
        if (device->bytesAvailable() < 4)
            return NeedMore;
        QDataStream in(device);
        in.setVersion(QDataStream::Qt_4_6);
        qint32 length = 0;
        in >> length;
        if (length < FrameLimits::FixedPart || length > limit)
            return Refused;
        m_pending = length;
    }
    // The caller may pass a lower limit than in the call that read the length.
    if (m_pending > limit)
        return Refused;
    if (device->bytesAvailable() < m_pending)
        return NeedMore;
    *body = device->read(m_pending);
    m_pending = 0;
    return Complete;
}

namespace FrameCodec {

namespace {

// The first inflate buffer of a block whose claim is larger.
constexpr qint64 kFirstInflate = 64 * 1024;

// One deflate state per thread, made at the first frame and ended with the
// thread.
class Deflater
{
public:
    Deflater() { ready = deflateInit(&stream, 9) == Z_OK; }
    ~Deflater()
    {
        if (ready)
            deflateEnd(&stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool ready = false;
    z_stream stream {};
};

} // namespace

QByteArray pack(const QByteArray& data)
{
    const uLong size = uLong(data.size());
    if (size == 0)
        return QByteArray(4, '\0');
    thread_local Deflater deflater;
    if (!deflater.ready || deflateReset(&deflater.stream) != Z_OK)
        return QByteArray();
    z_stream& z = deflater.stream;
    QByteArray out;
    // deflateBound gives the worst case, so a single deflate call with Z_FINISH can end the
    // stream.
    out.resize(int(4 + deflateBound(&z, size)));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + 4);
    z.avail_out = uInt(out.size() - 4);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        return QByteArray();
    out.resize(int(4 + z.total_out));
    // Most significant byte first: 1000 bytes of data give 00 00 03 E8.
    out[0] = char((size >> 24) & 0xff);
    out[1] = char((size >> 16) & 0xff);
    out[2] = char((size >> 8) & 0xff);
    out[3] = char(size & 0xff);
    return out;
}

QByteArray unpack(const QByteArray& block, qint32 limit, bool* oversized)
{
    if (oversized)
        *oversized = false;
    if (block.size() < 4)
        return QByteArray();
    const auto* bytes = reinterpret_cast<const uchar*>(block.constData());
    const quint32 claimed = (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8)
        | quint32(bytes[3]);
    if (claimed == 0)
        return QByteArray();
    if (claimed > quint32(limit)) {
        if (oversized)
            *oversized = true;
        return QByteArray();
    }
    z_stream zs = {};
    if (inflateInit(&zs) != Z_OK)
        return QByteArray();
    zs.next_in = const_cast<Bytef*>(bytes + 4);
    zs.avail_in = uInt(block.size() - 4);
    // The buffer grows with what really inflates, never by the claim alone:
    // it starts at twice the compressed size and doubles, up to the
    // claimed size.
    const qint64 compressed = block.size() - 4;
    // With 100 KB compressed and a claim of 1 MB the buffer goes 200, 400, 800 and then 1024 KB.
    qint64 size = qMin<qint64>(claimed, qMax<qint64>(kFirstInflate, compressed * 2));
    QByteArray out;
    int rc = Z_OK;
    for (;;) {
        out.reserve(int(size)); // exactly: a plain resize would round the block up
        out.resize(int(size));
        // resize may have moved the buffer, so the write position is worked out again from what
        // has been produced.
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
        zs.avail_out = uInt(size - qint64(zs.total_out));
        rc = inflate(&zs, Z_FINISH);
        // A full buffer calls for a larger one. The same codes with room left mean that the input
        // has run out.
        const bool more = (rc == Z_OK || rc == Z_BUF_ERROR) && zs.avail_out == 0;
        if (!more || size == qint64(claimed))
            break;
        size = qMin<qint64>(claimed, size * 2);
    }
    const uLong produced = zs.total_out;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return QByteArray();
    out.resize(int(produced));
    return out;
}

bool readBody(QDataStream& in, packet32* packet, qint32 limit)
{
    in.readRawData(reinterpret_cast<char*>(packet->marker), 3);
    quint8 pn = 0;
    qint8 code = 0;
    qint8 code2 = 0;
    in >> pn >> code >> code2;
    packet->packetNumber = pn;
    packet->code = code;
    packet->code2 = code2;
    QByteArray key;
    QByteArray block;
    in >> key >> block;
    // QDataStream keeps a null array apart from an empty one, and so does the client key.
    if (key.isNull()) {
        packet->clientKey = QString();
    } else {
        // The key ends at its first zero byte: "ab\0cd" becomes "ab".
        const int zero = key.indexOf('\0');
        packet->clientKey = QString::fromUtf8(zero < 0 ? key : key.left(zero));
    }
    bool oversized = false;
    packet->data = unpack(block, limit, &oversized);
    return !oversized;
}

Decoded decode(const QByteArray& body, qint32 limit, packet32* packet, int* streamStatus)
{
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_4_6);
    const bool fits = readBody(in, packet, limit);
    if (streamStatus)
        *streamStatus = int(in.status());
    if (!fits)
        return Oversized;
    if (!packet->markerOk())
        return BadMarker;
    if (!in.atEnd())
        return Leftover;
    return Ok;
}

} // namespace FrameCodec
