#include "network/server/Server.h"

#include <QHostAddress>

#include "core/time/Clock.h"
#include "network/server/Client.h"

Server::Server(QObject* parent)
    : QTcpServer(parent)
{
}

bool Server::startListen(quint16 port)
{
    return listen(QHostAddress::Any, port);
}

void Server::incomingConnection(qintptr socketDescriptor)
{
    auto* client = new Client(this);
    if (!client->setSocketDescriptor(
            socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        delete client;
        return;
    }
    // The acknowledgement and the answer are small frames written one after
    // the other: without this they wait for the peer's delayed ACK.
    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    client->session.connectTime = Clock::Now();
    client->session.lastActivity = client->session.connectTime;
    client->session.setKey(Client::KeyOf(client->peerAddress(), client->peerPort()));
    client->session.setPeer(client->peerAddress());
    emit newClient(client);
}
