#pragma once

#include <QString>
#include <QTcpSocket>

#include "network/server/ClientSession.h"

class QHostAddress;
class QTimer;

// A client connected over the local network: the connection and its
// session. Its key is "address:port", with an IPv4-mapped peer address
// written as plain IPv4.
class Client : public QTcpSocket
{
public:
    explicit Client(QObject* parent = nullptr);

    QString Key() const;
    static QString KeyOf(const QHostAddress& address, quint16 port);

    // Its frames, login and requests; it writes to this connection.
    ClientSession session;
    // Ends a connection that does not log in in time.
    QTimer* loginTimer = nullptr;
};
