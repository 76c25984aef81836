#pragma once

#include <QTcpServer>

class Client;

// The local-network listener of a served book: every accepted connection
// becomes a Client, a child of the server.
class Server : public QTcpServer
{
    Q_OBJECT
public:
    explicit Server(QObject* parent = nullptr);

    // Listens on every IPv4 and IPv6 address; port 0 lets the system choose.
    bool startListen(quint16 port);

signals:
    void newClient(Client* connection);

protected:
    void incomingConnection(qintptr socketDescriptor) override;
};
