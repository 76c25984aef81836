#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

class QDataStream;

// One frame of the network protocol inside the program. Travels by value
// (queued signals, lists); the frame bytes are written and read by the
// QDataStream operators below.
class packet32 : public QObject
{
    Q_OBJECT
public:
    explicit packet32(QObject* parent = nullptr);
    packet32(qint8 code, quint8 packetNumber, const QByteArray& data, QObject* parent = nullptr);
    packet32(qint8 code, qint8 code2, quint8 packetNumber, const QString& clientKey, const QByteArray& data,
        QObject* parent = nullptr);
    packet32(const packet32& other);
    packet32& operator=(const packet32& other);

    // The whole frame (length field included) in a fresh buffer.
    QByteArray Frame() const;
    bool markerOk() const { return marker[0] == 'K' && marker[1] == 'E' && marker[2] == 'S'; }

    qint8 marker[3] = {0, 0, 0};
    qint8 code = 0;
    qint8 code2 = 0;
    quint8 packetNumber = 0;
    QString clientKey;
    QByteArray data;
};
Q_DECLARE_METATYPE(packet32)

// Writes one whole frame; the stream's device must be a fresh, empty buffer.
QDataStream& operator<<(QDataStream& out, const packet32& p);
// Reads the frame body that follows the length field. A payload whose
// claimed size passes FrameLimits::AfterLogin, or that does not unpack,
// comes back empty.
QDataStream& operator>>(QDataStream& in, packet32& p);
