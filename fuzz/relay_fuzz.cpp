// A relay's answers as the program reads them: the look-up answer and the
// address lists "L4" and "L6" inside it, and the code of a relayed frame.
#include "network/relay/RelayMessages.h"
#include "network/server/serverInformation.h"
#include "network/wire/FrameLimits.h"
#include "network/wire/FrameReader.h"
#include "network/wire/packet32.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    switch (data[0] % 4) {
    case 0: {
        serverInformation info;
        QString version;
        RelayMessages::ReadLookUpAnswer(bytes, &info, &version);
        break;
    }
    case 1:
        RelayMessages::ReadL4(QString::fromUtf8(bytes));
        break;
    case 2:
        RelayMessages::ReadL6(QString::fromUtf8(bytes));
        break;
    default: {
        // A frame body from the relay, answered by its effective code.
        packet32 packet;
        if (FrameCodec::decode(bytes, FrameLimits::BeforeLogin, &packet) == FrameCodec::Ok) {
            RelayMessages::EffectiveCode(packet);
            serverInformation info;
            QString version;
            RelayMessages::ReadLookUpAnswer(packet.data, &info, &version);
        }
        break;
    }
    }
    return 0;
}
