#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTcpSocket>

#include "network/FrameReader.h"
#include "network/packet32.h"

class QTimer;

// What a network client told about itself at login; shared by the
// local-network and the relayed clients.
struct ClientInfo
{
    QString login;
    QString password; // emptied and wiped right after the check
    QDateTime connectTime;
    QDateTime lastActivity;
    QString clientVersion;
    int osKind = 1;
    QString device;
    QString osUser;

    // The last request executed for this client (resends are not executed
    // again).
    bool hasLast = false;
    quint8 lastPN = 0;
    qint8 lastCode = 0;

    // The login when set; else "(user)" with the OS user; else empty.
    QString LoginOrUser() const;
    // The OS marker and the device name.
    QString OSDevice() const;
    static QString OSMarker(int osKind);
};

// A client connected over the local network. Its key is "address:port",
// with an IPv4-mapped peer address written as plain IPv4.
class Client : public QTcpSocket, public ClientInfo
{
public:
    explicit Client(QObject* parent = nullptr);

    QString Key() const;
    static QString KeyOf(const QHostAddress& address, quint16 port);

    FrameReader reader;
    // Digest of the accepted login frame, with a per-connection salt, so an
    // identical resend can be told from a new login.
    QByteArray loginDigest;
    QByteArray loginSalt;
    QTimer* loginTimer = nullptr;
    QString cachedKey;
    // A refusal waits to be answered (the connection reads nothing more).
    bool refused = false;
};

// A client reached through the relay.
struct MidClient : public ClientInfo
{
    QString clientKey;
};
