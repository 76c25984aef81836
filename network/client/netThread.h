#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

#include "core/book/Enums.h"
#include "network/relay/LookUpFrames.h"
#include "network/relay/RelayMessages.h"
#include "network/server/serverInformation.h"
#include "network/wire/FrameReader.h"
#include "network/wire/ReceivedCodes.h"
#include "network/wire/packet32.h"

class QTcpSocket;
class QTimer;

// Client thread of one remote book. It moves itself into the thread it
// starts; the main window drives it by slot name. It looks the book up at
// every relay, logs in over the local network or else through the relay
// that answered, and carries the book page's requests; every frame it reads
// but an acknowledgement goes to the window through AddToQueue, and every
// failure through RequestTimeout.
class netThread : public QThread
{
    Q_OBJECT
public:
    netThread(QString name, bool logEnabled, bool skipLan);
    ~netThread() override;

    // Read by the window thread; the client thread writes them under a lock.
    QString Name() const;
    QString Login() const;
    QString HostUser() const;
    // The server address that answered the login on the local network;
    // empty while there is none and when the book is reached through the
    // relay.
    QString LanIP() const;
    // The login, or the host and user text when the login is empty.
    QString UserShown() const;
    bool IsStopped() const { return stopped.load(); }

    // Window thread, at teardown: ends the client thread's current waits at
    // their next slice, so that the queued goodbye, preparingToDie and quit
    // run soon. Requests queued after it are dropped.
    void Leave() { leaving.store(true); }

signals:
    void RequestTimeout(QString msg);
    void AddToQueue(packet32 p);

private slots:
    void preparingToDie();
    void setStopped(bool stop);
    bool setConnectionParams(QString name, QString login, QString pass);
    // Not called: the password is wiped by wipeSecrets after the login and at the thread's end.
    void clearConnectionParams();
    void lookForServer();
    void midTimeout();
    void tcpMidConnected();
    void sendTcpSocket(QTcpSocket* socket, qint8 rcode, qint8 rcode2, QByteArray content);
    void tcpMidReadyRead();
    void disconnectFromServer();
    void request(Enums::RCode code, QByteArray data, bool wait);
    void connectToServer();
    void tcpReadyRead();

protected:
    void run() override;

private:
    // How a read for a code ended.
    enum class Waited { Found, Leaving, Closed, TimedOut };

    // Look-up: a relay's server-information answer, usable or not.
    void takeLookUpAnswer(QTcpSocket* socket, const packet32& answer);
    void refuseLookUpAnswer(QTcpSocket* socket, RelayMessages::LookUpResult result, const QString& version);

    // Login: over the local network, else through the relay.
    void connectViaLAN();
    bool connectRelay();
    void loginThroughRelay();
    void sendRelayLogin();
    void waitRelayLoginAnswer();

    // Requests: the frame, its acknowledgement, its answer.
    QByteArray requestFrame(Enums::RCode code, const QByteArray& data);
    // False when the request ends here (the window leaves, or no
    // acknowledgement came and the failure is told).
    bool sendConfirmed(const QByteArray& bytes);
    void awaitAnswer();
    // Reads what comes for at most ms until `code` is received; slowRead is
    // logged when a slice passed with bytes left unread.
    Waited readUntil(qint8 code, int ms, const QString& slowRead, int* removed);

    bool lanAttempt(const QString& address, const QByteArray& frame, bool resendLine);
    QByteArray loginPayload() const;
    quint8 nextPacketNumber();
    // Waits for data on tcpSocket for at most ms, in slices; false when none
    // came, the connection is closed or the window is leaving.
    bool waitForData(int ms);
    bool waitConnected(int ms);
    // Waits until the login answer (effective code 2) or -100 came.
    bool waitLoginAnswer(int ms);
    void writeFrame(const QByteArray& bytes);
    void fail(const QString& msg = QString());
    void closeLookUps();
    void wipeSecrets();
    void log(const QString& text) const;
    void setLanIP(const QString& address);

    // The four texts the window reads.
    mutable QMutex textLock;
    QString name;
    QString login;
    QString hostUser;
    QString lanIP;

    serverInformation ServerInfo;
    std::atomic<bool> stopped {false};
    std::atomic<bool> leaving {false};
    QHash<QString, QTcpSocket*> midSockets;
    QTcpSocket* tcpSocket = nullptr;
    QStringList middlers;
    QString middlerIp;
    int middlerIdx = -1;
    QTimer* midTimer = nullptr;
    QString pass;
    LookUpFrames lookUpFrames;
    FrameReader frameLength;
    quint8 credKind = 0;
    int osKind = 4;
    bool logEnabled = false;
    bool skipLan = false;
    quint8 packetCounter = 0;
    int counter = 0;
    qint8 waitCode = -1;
    ReceivedCodes received;

    bool loggedIn = false;
    bool loginAnswered = false; // an effective code 2 came during the login
    bool loginRefused = false; // an effective code -100 came during the login
    bool lookUpDone = false;
    int badAnswers = 0;
    QString lookUpFailure; // the message of a look-up answer that failed its checks
};
