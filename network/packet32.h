#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// One network packet: its code, second code and payload.
struct packet32
{
    qint8 code = 0;
    qint8 code2 = 0;
    QString clientKey;
    unsigned char packetNumber = 0;
    QByteArray data;
};
Q_DECLARE_METATYPE(packet32)
