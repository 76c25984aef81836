/*
 * Holds one protocol frame as a copyable value and writes it to bytes. Frame opens a fresh buffer
 * and lets operator<< fill it: length, marker, number, codes, key and packed data. The reading
 * operator leaves the work to FrameCodec::readBody and expects the length to be consumed already.
 * Copies take the fields but no parent.
 */
#include "network/wire/packet32.h"

#include <QBuffer>
#include <QDataStream>

#include "network/wire/FrameLimits.h"
#include "network/wire/FrameReader.h"

packet32::packet32(QObject* parent)
    : QObject(parent)
{
}

packet32::packet32(qint8 code_, quint8 packetNumber_, const QByteArray& data_, QObject* parent)
    : QObject(parent)
    , code(code_)
    , packetNumber(packetNumber_)
    , data(data_)
{
}

packet32::packet32(qint8 code_, qint8 code2_, quint8 packetNumber_, const QString& clientKey_,
    const QByteArray& data_, QObject* parent)
    : QObject(parent)
    , code(code_)
    , code2(code2_)
    , packetNumber(packetNumber_)
    , clientKey(clientKey_)
    , data(data_)
{
}

packet32::packet32(const packet32& other)
    : QObject(nullptr)
{
    *this = other;
}

packet32& packet32::operator=(const packet32& other)
{
    if (this == &other)
        return *this;
    for (int i = 0; i < 3; ++i)
        marker[i] = other.marker[i];
    code = other.code;
    code2 = other.code2;
    packetNumber = other.packetNumber;
    clientKey = other.clientKey;
    data = other.data;
    return *this;
}

QByteArray packet32::Frame() const
{
    QByteArray frame;
    QBuffer buffer(&frame);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    out.setVersion(QDataStream::Qt_4_6);
    out << *this;
    return frame;
}

QDataStream& operator<<(QDataStream& out, const packet32& p)
{
    // Holds the place of the length, which is known once the rest is written.
    out << qint32(0);
    out.writeRawData("KES", 3);
    out << quint8(p.packetNumber) << qint8(p.code) << qint8(p.code2);
    QByteArray key;
    if (!p.clientKey.isNull()) {
        key = p.clientKey.toUtf8();
        // An empty key must not go out as a null one, because readBody tells the two apart.
        if (key.isNull())
            key = QByteArray("");
    }
    out << key << FrameCodec::pack(p.data);
    if (QIODevice* device = out.device()) {
        const qint64 size = device->size();
        device->seek(0);
        // The length does not count its own 4 bytes: a null key and no data make 22 bytes, so 18
        // is written.
        out << qint32(size - 4);
        device->seek(size);
    }
    return out;
}

QDataStream& operator>>(QDataStream& in, packet32& p)
{
    FrameCodec::readBody(in, &p, FrameLimits::AfterLogin);
    return in;
}
