/*
 * Takes frames off a relay's connection until one with server information turns up, passing over
 * those with a foreign marker or another code. One reader per peer holds the unfinished frame, so
 * next() is to be called again with the same peer when more data arrives.
 */
#include "network/relay/LookUpFrames.h"

#include <QIODevice>

#include "core/book/Enums.h"
#include "network/wire/FrameLimits.h"
#include "network/wire/packet32.h"

LookUpFrames::LookUpFrames(Log log)
    : logLine(std::move(log))
{
}

void LookUpFrames::log(const QString& text) const
{
    if (logLine)
        logLine(text);
}

LookUpFrames::Result LookUpFrames::next(QIODevice* device, const QString& peer, packet32* answer)
{
    const qint64 atStart = device->bytesAvailable();
    // The first call for a peer creates its reader; clear() drops them all, partial frames
    // included.
    FrameReader& reader = readers[peer];
    for (;;) {
        QByteArray body;
        const FrameReader::Result read = reader.next(device, FrameLimits::BeforeLogin, &body);
        if (read == FrameReader::NeedMore)
            return NeedMore;
        if (read == FrameReader::Refused)
            return Refused;
        packet32 p;
        if (FrameCodec::decode(body, FrameLimits::BeforeLogin, &p) == FrameCodec::BadMarker) {
            log(QStringLiteral("READ NOT FROM KEST %1 %2 / %3 %4 %5")
                    .arg(atStart)
                    .arg(device->bytesAvailable())
                    .arg(uchar(p.marker[0]))
                    .arg(uchar(p.marker[1]))
                    .arg(uchar(p.marker[2])));
            continue;
        }
        log(QStringLiteral("T tcpMidReadyRead %1 %2").arg(int(p.code)).arg(int(p.code2)));
        // *answer is written only past this test, so the other results leave it untouched.
        if (p.code != qint8(Enums::RC_ServerInfo))
            continue;
        *answer = p;
        return ServerInfo;
    }
}
