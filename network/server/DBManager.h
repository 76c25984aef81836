#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

#include "core/book/Enums.h"
#include "core/book/bookOwn.h"
#include "engine/requests/RevoOwner.h"
#include "network/relay/RelayLink.h"
#include "network/server/ClientSession.h"
#include "network/server/monitorRecord.h"
#include "storage/book/Logger.h"

class Client;
class LoginGate;
class QHostAddress;
class QHostInfo;
class QThread;
class QTimer;
class Request;
class RequestPacer;
class Revo;
class Server;
class packet32;

// The server of one served book. It lives in a thread of its own (Start):
// it holds the book's database exclusively, listens on the local network,
// docks at the Internet relays through its RelayLink, logs clients in,
// acknowledges their requests at once and executes them one at a time
// through its own request engine, the clients taking turns; the thread's
// event loop runs between requests and during the wait before each.
//
// Every connection has its ClientSession, which reads and tells apart its
// frames; the manager keeps the tables of the logged-in sessions and acts on
// what their frames are: the password check at the login gates, the
// acknowledgement, the request's turn at the pacer, the removal.
//
// dataLock guards status, bookName, bookTag, bookProps, inactivitySeconds,
// both session tables and the sessions in them, all private. The
// manager's thread holds it while it changes them and reads them without it;
// other threads reach them only through the public functions, each of which
// takes the lock itself: none may be called with it held. Nobody holds it
// while emitting, waiting, sleeping or calling across threads.

// One client of a served book as the Control page's users table shows it.
struct ServedClientRow
{
    QString key;
    bool relayed = false;
    int osKind = 1;
    QString device;
    QString name; // LoginOrUser()
    QString address; // the key without "127.0.0.1:" and "local:"
    QDateTime connectTime;
    QString version;
};

class DBManager : public QObject, public RevoServerOwner, private RelayLinkHost
{
    Q_OBJECT
public:
    DBManager(const bookOwn& props, Enums::FileStorage storage, quint16 filePort, quint8 midWaitSeconds,
        bool logFlag, const QString& booksFolder = QString());
    ~DBManager() override;

    // Moves the manager into a new thread, wires Load, Finished and the
    // deletion of both, and starts the thread at the highest priority.
    static QThread* Start(DBManager* manager);
    // Asks a started manager to stop (window thread) and waits at most
    // limitMs for its thread to end; true when it ended or was not running.
    // Never blocks on a call into a thread that has stopped. The stop drops
    // the requests not yet started, so it waits at most for the one running.
    static bool Stop(DBManager* manager, int limitMs);
    // Asks a started manager to stop without waiting; `Finished` tells the
    // end (queued to the caller). False when it was not running.
    static bool RequestStop(DBManager* manager);
    // Stop for every started manager still alive, loaded or not.
    static bool StopAll(int limitMs);

    // Replaces the relay list read from the settings (enciphered entries);
    // before Start. An empty list serves the local network only.
    void SetRelays(const QStringList& entries) { relay->SetRelays(entries); }

    // Looks up the computer's own addresses without blocking and calls `done`
    // in the thread of `context`. The default resolves the local host name;
    // tests replace it before Start.
    using AddressLookUp = RelayLink::AddressLookUp;
    void SetAddressLookUp(AddressLookUp lookUp) { relay->SetAddressLookUp(std::move(lookUp)); }
    static void LookUpOwnHost(QObject* context, std::function<void(const QHostInfo&)> done)
    {
        RelayLink::LookUpOwnHost(context, std::move(done));
    }

    // Replaces the book's properties (name, tag, inactivity time); takes
    // dataLock.
    // Not called: the Control page's start while serving goes through PrepareRestart.
    void UpdateBaseProperties(bookOwn props);
    // A start from the Control page while the manager runs: a pending
    // automatic reconnection ends (the relay state goes from autoconnect to
    // stopped) and the properties are replaced, in one hold of dataLock.
    void PrepareRestart(const bookOwn& props);
    // The clients, local-network ones first, each table in its iteration
    // order; read under dataLock (window thread).
    QList<ServedClientRow> ClientRows();
    // The relay state and the book name, read under dataLock.
    Enums::ThreadState Status();
    QString Name();

    // Copies the book's database into a new file at `target` as one
    // consistent snapshot taken through the served connection (any thread):
    // a job that takes its turns with the clients' requests, a bounded
    // number of pages each, so that no client waits more than one turn
    // longer. SnapshotEnded tells the end.
    void TakeSnapshot(const QString& target);

    // The local-network port once work() listens; 0 before or on failure.
    quint16 ListenPort() const { return listenPort.load(); }

    // RevoServerOwner
    QSqlDatabase* GetDB() override;
    QString EngineBookName() const override;
    bool EngineLogOn() const override { return logFlag; }
    QString EngineBooksPath() const override { return booksPath; }
    // This program's short date format: a client's search dates are read in
    // the serving computer's format.
    QString EngineDateFormat() const override;

signals:
    void ClientEnter(QString name);
    void ClientExit(QString name);
    void StatusChanged();
    void DbLoadFinished(QString name, bool dbLoaded);
    void HostConnecting(QString name, int connecting);
    // Not emitted: the book's lines go to its program log (log, note).
    void LogData(QString data);
    void AddMonitorRecord(QString name, monitorRecord record);
    // The snapshot into `target` is whole and its file closed, or (whole
    // false) it failed or the book stopped first, and no file is left.
    void SnapshotEnded(QString target, bool whole);
    void Finished();

public slots:
    void Load();
    void work();
    void send(const QString& clientKey, unsigned char clientPN, Enums::RCode code, QString textUtf8) override;
    void send(const QString& clientKey, unsigned char clientPN, Enums::RCode code, QByteArray dataUtf8);
    void sendUtf8(
        const QString& clientKey, unsigned char clientPN, Enums::RCode code, QByteArray utf8) override
    {
        send(clientKey, clientPN, code, utf8);
    }
    void cleanLANClient(QString clientKey, bool informMiddler, bool removed);
    void preparingToDie();
    void launch(bool firstTime);
    void launch();
    void cleanMidClient(const QString& clientKey, bool informMiddler, bool removed);

private slots:
    // The relay state moves on as the relay link moves it.
    void setStatus(Enums::ThreadState newStatus) { relay->SetStatus(newStatus); }
    void acceptClient(Client* client);
    void processRequest(Request* request);
    void clearCacheTimeout();
    void cleanIdleClientsTimeout();
    void clientSocketReadyRead();
    void clientBytesWritten();
    void clientDisconnected();

private:
    // RelayLinkHost
    QString RelayBookName() override { return Name(); }
    QString RelayBookTag() override;
    QString RelayBookFolder() override { return bookFolder(); }
    Enums::ThreadState RelayState() override { return Status(); }
    void StoreRelayState(Enums::ThreadState state) override;
    bool RelayedClientKnown(const QString& key) override;
    void RelayedClientRefused(const QString& key) override { cleanMidClient(key, true, true); }
    void RelayedFrame(packet32& p) override;

    // The removal both session tables share: the client leaves its table
    // and its session ends (under dataLock), its waiting requests, the
    // activity row, ClientExit and the relay's new list; the client is then
    // the caller's. Null when the table did not hold the key.
    template <class C>
    C* removeClient(QHash<QString, C*>& table, const QString& key, bool informMiddler, bool removed);
    // Sets the fields of the properties; the caller holds dataLock.
    void setProperties(const bookOwn& props);

    bool loadDB();
    // TakeSnapshot in the manager's thread.
    void snapshotInTurns(const QString& target);
    // Makes the folder "Backup" beside the Books folder when the book has
    // backups on; writes no backup (the Control page does).
    void autoBackup();
    void connectSignalsToSlots(bool connect);
    void sendStructure(const QString& clientKey);
    void sendUpdatedClientsToMiddler();
    // A frame of a session on either route (`code` is the inner code of a
    // relayed frame; `connection` is null for a relayed session): before
    // the login, its login goes to the check and its goodbye ends the wait;
    // after it, as the session tells it, the login answered again, the
    // session ended, or the request acknowledged and queued.
    void sessionFrame(ClientSession* session, Client* connection, packet32& p, int code);
    // One login flow for both routes, the route's gate the only difference:
    // the session's login is checked in turn, then its verdict taken.
    void login(ClientSession* session, Client* connection, packet32& p);
    void loginChecked(ClientSession* session, Client* connection, const ClientSession::LoginAttempt& attempt,
        bool accepted, int penalty);
    LoginGate* gateOf(const ClientSession* session) const;
    void forgetLogin(ClientSession* session);
    // A relayed session whose login is no longer awaited goes.
    void dropRelayedLogin(const QString& key);
    // The relayed client's session: logged in, or logging in.
    ClientSession* relayedSessionOf(const QString& key);
    ClientSession* newRelayedSession(const QString& key);
    void readClient(Client* client);
    // The client's frames are read again at the next turn of the event loop.
    void queueRead(Client* client);
    // False (and the client removed) when the client is past the cap of
    // waiting requests.
    bool withinRequestCap(const QString& key);
    void queueRequest(const QString& key, const packet32& p);
    void dropConnection(Client* client, const QString& key);
    QString bookFolder();
    void post(const QString& text);
    // The book's log: `log` with the log on only, `note` always.
    void log(const QString& text);
    void note(const QString& text);

    bool dbLoaded = false;
    QSqlDatabase bookDb;
    bool logFlag = false;
    QHash<QString, QByteArray> queryCache;
    QString booksPath;
    Logger activityLog;
    Server* server = nullptr;
    std::atomic<quint16> listenPort {0};
    RelayLink* relay = nullptr;
    QTimer* timerCleanIdle = nullptr;
    QTimer* timerClearCache = nullptr;
    bool stopped = false;
    bool finished = false;
    QString dbConnectionName;
    Revo* engine = nullptr;
    RequestPacer* pacer = nullptr; // the requests' turns, from work() on
    // The logins on their way to the password check, per route.
    LoginGate* lanLogins = nullptr;
    LoginGate* relayedLogins = nullptr;
    ProgramLogFile programLog;

    // Guarded by dataLock (see above): the logged-in sessions, the
    // local-network ones in their connections.
    QHash<QString, Client*> lanClients;
    QHash<QString, ClientSession*> relayedSessions;
    // The manager's thread alone: the relayed sessions whose login waits at
    // the gate (their first login frame on, until the verdict).
    QHash<QString, ClientSession*> relayedLoggingIn;
    QString bookTag;
    QString bookName;
    Enums::ThreadState status = Enums::TS_Stopped;
    bookOwn bookProps;
    int inactivitySeconds = 3600;
    mutable QMutex dataLock;

    friend struct DBManagerProbe;
};
