#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "core/book/Enums.h"
#include "network/wire/FrameReader.h"
#include "storage/book/Logger.h"

class QHostInfo;
class QTcpSocket;
class QTimer;
class packet32;

// What the relay link needs from the served book it docks. Called in the
// link's thread.
class RelayLinkHost
{
public:
    virtual QString RelayBookName() = 0;
    virtual QString RelayBookTag() = 0;
    // The folder of the book's settings file (the last relay chosen).
    virtual QString RelayBookFolder() = 0;
    // The relay state as the book shows it; stored without a signal.
    virtual Enums::ThreadState RelayState() = 0;
    virtual void StoreRelayState(Enums::ThreadState state) = 0;
    // A relayed client whose login was accepted.
    virtual bool RelayedClientKnown(const QString& key) = 0;
    // A logged-in relayed client sent a frame past its limit.
    virtual void RelayedClientRefused(const QString& key) = 0;
    // A relayed client's frame (a goodbye or an enveloped request or login).
    virtual void RelayedFrame(packet32& p) = 0;

protected:
    ~RelayLinkHost() = default;
};

// The connection of a served book to the Internet relays: one probe to each
// relay, the choice of one that answered "able", the dock there (and the
// move to its thread port when it names one), the heartbeat and the
// announcement of changed addresses, autoconnect after a loss, the goodbye.
// It reads the relay's frames and hands the relayed clients' frames to its
// host. Lives in the served book's thread.
class RelayLink : public QObject
{
    Q_OBJECT
public:
    // Looks up the computer's own addresses without blocking and calls `done`
    // in the thread of `context`.
    using AddressLookUp = std::function<void(QObject* context, std::function<void(const QHostInfo&)> done)>;
    static void LookUpOwnHost(QObject* context, std::function<void(const QHostInfo&)> done);

    // `relays` are the enciphered relay entries; `answerWaitMs` bounds the
    // wait for the probes' answers and for the thread port's connection.
    RelayLink(RelayLinkHost* host, const QStringList& relays, int answerWaitMs, quint16 filePort,
        bool filesOnServer, bool logFlag, QObject* parent = nullptr);

    // Before Open.
    void SetRelays(const QStringList& entries) { middlers = entries; }
    void SetAddressLookUp(AddressLookUp lookUp) { addressLookUp = std::move(lookUp); }

    // Makes the sockets and timers; the dock announces `lanPort`. Once.
    void Open(quint16 lanPort);
    // Ends every attempt: nothing is sent or handled after it.
    void Halt();
    // After Halt: the goodbye when docked, then every connection aborted.
    void Close();

    // Moves the relay state on, with its line on the monitor.
    void SetStatus(Enums::ThreadState newStatus);
    // Probes every relay again; the first attempt is announced.
    void Launch(bool firstTime);
    // Looks the addresses up; a change is announced at the next heartbeat
    // while docked.
    void RefreshAddresses() { refreshLanIps(false); }

    // The connection to the chosen relay, null before a dock.
    QTcpSocket* ActiveSocket() const { return activeMidSocket; }
    // An envelope to a relayed client (code 106) on the chosen relay.
    void SendToClient(const QString& key, qint8 code2, const QByteArray& data);
    // The clients' count and relayed keys (code 108), when docked.
    void SendClients(int lanClients, const QStringList& relayedKeys);

signals:
    // 1: connecting, 2: autoconnect, 0: refused.
    void HostConnecting(int connecting);
    void StatusChanged();
    // A line of the Control page's monitor.
    void Monitor(QString message, QString detail);

private slots:
    void tcpMidConnected();
    void tcpMidReadyRead();
    void tcpMidDisconnected();
    void midTimeout();
    void heartbitTimeout();

private:
    void readMid(QTcpSocket* socket);
    void handleMidFrame(QTcpSocket* socket, packet32& p);
    void probeAnswer(QTcpSocket* socket, const QByteArray& text);
    void dockAnswer(QTcpSocket* socket, const QByteArray& payload);
    void sendDock();
    void connectToMiddlerTcp();
    void startTimerHb();
    void sendNewIpsPortToMiddler();
    void abortMidSocket(QTcpSocket* socket);
    void abortMidSockets(bool exceptActive);
    void writeMid(QTcpSocket* socket, const packet32& p);
    void refreshLanIps(bool dockAfter);
    QString getAnswersInfo(int index) const;
    int getNextMidIndex(int current, const QList<int>& candidates) const;
    int readLastMiddler1();
    void writeLastMiddler1();
    int relayIndexOf(const QString& host) const;
    void post(const QString& text);
    // The book's log: `log` with the log on only, `note` always.
    void log(const QString& text);
    void note(const QString& text);

    RelayLinkHost* host;
    QStringList middlers;
    AddressLookUp addressLookUp = &RelayLink::LookUpOwnHost;
    int midWait = 5000;
    quint16 lanPort = 0;
    quint16 filePort = 0;
    bool filesOnServer = false;
    bool logFlag = false;
    bool stopped = false;
    QTimer* timerMid = nullptr;
    QTimer* timerHb = nullptr;
    QTcpSocket* activeMidSocket = nullptr;
    QList<QTcpSocket*> midSockets;
    QMap<int, int> midAnswers; // relay index -> Enums::AbleConnect
    QHash<QTcpSocket*, FrameReader> midReaders;
    ProgramLogFile programLog;
    QString curMIP;
    quint16 midThreadPort = 0;
    bool hbAnswered = true;
    QDateTime lastHbAnswer;
    QByteArray lanIps4;
    QByteArray lanIps6;
    bool haveLanIps = false;
    bool newIpsPending = false;
    int attempt = 0; // counts launches; a late address look-up of an old attempt docks nothing
};
