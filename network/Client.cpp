/*
 * Builds the texts that identify a network client: its user, its device and the address key of its
 * connection.
 */
#include "network/Client.h"

#include <QHostAddress>

#include "core/Clock.h"

QString ClientInfo::LoginOrUser() const
{
    if (!login.isEmpty())
        return login;
    if (!osUser.isEmpty())
        return QStringLiteral("(%1)").arg(osUser);
    return QString();
}

QString ClientInfo::OSMarker(int kind)
{
    switch (kind) {
    case 4:
        return QStringLiteral("[M]");
    case 3:
        return QStringLiteral("[A]");
    case 2:
        return QStringLiteral("[L]");
    default:
        return QStringLiteral("[W]");
    }
}

QString ClientInfo::OSDevice() const
{
    return QStringLiteral("%1 %2").arg(OSMarker(osKind), device);
}

Client::Client(QObject* parent)
    : QTcpSocket(parent)
{
    connectTime = Clock::Now();
    lastActivity = connectTime;
}

QString Client::KeyOf(const QHostAddress& address, quint16 port)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    const QString host = mapped ? QHostAddress(v4).toString() : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

QString Client::Key() const
{
    // A stored key wins, since the socket forgets its peer address after disconnecting.
    if (!cachedKey.isEmpty())
        return cachedKey;
    return KeyOf(peerAddress(), peerPort());
}
