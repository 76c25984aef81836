/*
 * Ties a local connection to its session, whose replies leave on this same socket as frames with
 * packet number 0.
 */
#include "network/server/Client.h"

#include <QHostAddress>

#include "core/time/Clock.h"
#include "network/wire/packet32.h"

Client::Client(QObject* parent)
    : QTcpSocket(parent)
    , session(ClientSession::Lan, QString(),
          [this](qint8 code, const QByteArray& payload) { write(packet32(code, 0, payload).Frame()); })
{
    session.connectTime = Clock::Now();
    session.lastActivity = session.connectTime;
}

QString Client::KeyOf(const QHostAddress& address, quint16 port)
{
    return ClientSession::AddressKey(address, port);
}

QString Client::Key() const
{
    // A session made without a key falls back to the socket's current peer.
    if (!session.key().isEmpty())
        return session.key();
    return KeyOf(peerAddress(), peerPort());
}
