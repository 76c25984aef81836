/*
 * Pairs a received packet with its sender's key. QObject cannot be copied, so the copy constructor
 * and the assignment are written out: they carry over the key and the packet, not the parent or
 * the connections.
 */
#pragma once

#include <QObject>
#include <QString>

#include "network/wire/packet32.h"

// A request as the server received it: the sender's key and the frame.
class Request : public QObject
{
    Q_OBJECT
public:
    explicit Request(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    Request(const QString& key, const packet32& p)
        : clientKey(key)
        , packet(p)
    {
    }
    Request(const Request& other)
        : QObject(nullptr)
        , clientKey(other.clientKey)
        , packet(other.packet)
    {
    }
    Request& operator=(const Request& other)
    {
        clientKey = other.clientKey;
        packet = other.packet;
        return *this;
    }

    QString clientKey;
    packet32 packet;
};
