// Bytes as a peer sends them on a connection: the frame reader takes each
// frame body off the device, the decoder turns it into a packet.
#include "network/wire/FrameLimits.h"
#include "network/wire/FrameReader.h"
#include "network/wire/packet32.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

// The limit of a connection that has logged in is far above what a fuzzing
// run can allocate; a smaller one takes the same paths.
constexpr qint32 LoggedInLimit = 4 * 1024 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the limit, the second where the bytes pause.
    const qint32 limit = data[0] & 1 ? LoggedInLimit : FrameLimits::BeforeLogin;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), int(size - 2));
    const int pause = bytes.isEmpty() ? 0 : data[1] % (bytes.size() + 1);

    QByteArray arrived = bytes.left(pause);
    QBuffer device(&arrived);
    device.open(QIODevice::ReadOnly);
    FrameReader reader;
    for (int part = 0; part < 2; ++part) {
        if (part == 1) {
            // The rest arrives: the device grows behind the reader.
            const qint64 at = device.pos();
            device.close();
            arrived += bytes.mid(pause);
            device.open(QIODevice::ReadOnly);
            device.seek(at);
        }
        QByteArray body;
        FrameReader::Result result;
        while ((result = reader.next(&device, limit, &body)) == FrameReader::Complete) {
            packet32 packet;
            int status = 0;
            if (FrameCodec::decode(body, limit, &packet, &status) == FrameCodec::Ok)
                (void)packet.Frame();
        }
        if (result == FrameReader::Refused)
            break;
    }
    FrameCodec::unpack(bytes, limit);
    return 0;
}
