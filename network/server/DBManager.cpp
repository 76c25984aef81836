/*
 * Serves one book to its network clients from a thread of its own. Start moves the manager there,
 * Load opens the database and creates the engine, and work listens on a local port and launches
 * the relay link. Local clients are sockets kept in lanClients, relayed ones are sessions kept in
 * relayedSessions, and a string key finds either. Requests wait in the pacer under that key until
 * processRequest hands them to the engine, and send writes an answer back to the key. The
 * properties, the status and removals from the client tables go under dataLock, because other
 * threads may ask for them. preparingToDie takes everything down in a fixed order and ends with
 * Finished.
 */
#include "network/server/DBManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include "core/app/usefulFunctions.h"
#include "core/files/FolderSync.h"
#include "core/text/Translator.h"
#include "core/time/Clock.h"
#include "engine/requests/Revo.h"
#include "network/login/LoginGate.h"
#include "network/login/LoginStore.h"
#include "network/relay/RelayMessages.h"
#include "network/server/Client.h"
#include "network/server/ClientSession.h"
#include "network/server/ReadTurn.h"
#include "network/server/RequestPacer.h"
#include "network/server/ServedBookThreads.h"
#include "network/server/Server.h"
#include "network/wire/FrameLimits.h"
#include "network/wire/NetTimings.h"
#include "network/wire/Request.h"
#include "network/wire/packet32.h"
#include "storage/book/BookOpener.h"
#include "storage/book/BookSnapshot.h"
#include "storage/sql/SqliteConnection.h"

#include <memory>

namespace {

const QString kDbFile = QStringLiteral("KestBook1_0.kdb");
const QString kIniFile = QStringLiteral("KestBook1_0.ini");
const QString kLogFile = QStringLiteral("KestBook1_0.log");

// Queued signals between the manager's thread and another one can carry these types only once they
// are registered. The static local runs the registration once per process, however many managers
// are built.
void registerMetaTypes()
{
    static const bool done = [] {
        qRegisterMetaType<Enums::ThreadState>("Enums::ThreadState");
        qRegisterMetaType<Enums::RCode>("Enums::RCode");
        qRegisterMetaType<monitorRecord>("monitorRecord");
        return true;
    }();
    (void)done;
}

// Logins waiting for their check at once, per route and per origin; a login
// past them is dropped unchecked.
constexpr int kWaitingLogins = 1000;
constexpr int kWaitingLoginsPerOrigin = 32;

} // namespace

// Runs on the creator's thread, before Start moves the manager. The gates and the relay link are
// made children of the manager, so moveToThread takes them along.
DBManager::DBManager(const bookOwn& props, Enums::FileStorage storage_, quint16 filePort_,
    quint8 midWaitSeconds, bool logFlag_, const QString& booksFolder)
    : logFlag(logFlag_)
    , bookProps(props)
{
    const NetTimings timings = NetTimings::Get();
    lanLogins = new LoginGate(timings.loginPenalty, timings.loginPenaltyCap, timings.loginDeadline,
        kWaitingLogins, kWaitingLoginsPerOrigin, this);
    relayedLogins = new LoginGate(timings.loginPenalty, timings.loginPenaltyCap, timings.loginDeadline,
        kWaitingLogins, kWaitingLoginsPerOrigin, this);
    QString folder = booksFolder;
    // Without a given folder the books lie in "Books" beside the program. If that folder cannot be
    // entered, the path stays empty.
    if (folder.isEmpty()) {
        QDir app(QCoreApplication::applicationDirPath());
        FolderSync::MakePath(app.filePath(QStringLiteral("Books")));
        folder = app.cd(QStringLiteral("Books")) ? app.absolutePath() : QString();
    }
    booksPath = folder;
    bookTag = QStringLiteral("#%1").arg(props.number);
    bookName = props.name;
    inactivitySeconds = int(props.inactivityMinutes) * 60;
    // The relay answer wait is also bounded by the one place of the periods.
    const int midWait = qMin(int(midWaitSeconds) * 1000, NetTimings::Get().relayAnswer);
    // The wait is in milliseconds: 20 seconds become 20000, unless the relayAnswer period is
    // shorter, which then wins.
    relay = new RelayLink(static_cast<RelayLinkHost*>(this), RelayMessages::RelayEntries(), midWait,
        filePort_, storage_ == Enums::FileStorage(2), logFlag, this);
    // The link does not name the book in its signals, so the lambdas add the current name at the
    // moment of each signal, and a renamed book reports under its new name.
    connect(relay, &RelayLink::HostConnecting, this,
        [this](int connecting) { emit HostConnecting(Name(), connecting); });
    connect(relay, &RelayLink::StatusChanged, this, &DBManager::StatusChanged);
    connect(relay, &RelayLink::Monitor, this, [this](const QString& message, const QString& detail) {
        emit AddMonitorRecord(Name(), monitorRecord(message, detail));
    });
    registerMetaTypes();
}

DBManager::~DBManager()
{
    // Sessions still logging in have no QObject parent, so they are deleted by hand. After
    // preparingToDie the table is already empty and this does nothing.
    qDeleteAll(relayedLoggingIn);
    ServedBookThreads::Remove(this);
}

// The manager must have no parent, or it cannot change threads. The returned thread deletes itself
// once it has finished, so a caller must not keep the pointer beyond that.
QThread* DBManager::Start(DBManager* manager)
{
    auto* thread = new QThread;
    manager->moveToThread(thread);
    connect(thread, &QThread::started, manager, &DBManager::Load);
    // quit() is thread-safe; a direct call lets the thread end while the
    // window thread waits for it.
    connect(manager, &DBManager::Finished, thread, &QThread::quit, Qt::DirectConnection);
    // The deletion is posted in the manager's own thread. Qt still carries out deferred deletions
    // as a thread finishes, so the manager goes even though quit() was called just before.
    connect(manager, &DBManager::Finished, manager, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Registered before the thread starts, so a stop requested right after Start already finds the
    // manager. The destructor removes the entry.
    ServedBookThreads::Add(manager, thread);
    thread->start(QThread::InheritPriority);
    // setPriority has an effect only on a running thread, so it has to follow start().
    thread->setPriority(QThread::HighestPriority);
    return thread;
}

bool DBManager::Stop(DBManager* manager, int limitMs)
{
    return ServedBookThreads::Stop(manager, limitMs);
}

bool DBManager::RequestStop(DBManager* manager)
{
    return ServedBookThreads::RequestStop(manager);
}

bool DBManager::StopAll(int limitMs)
{
    return ServedBookThreads::StopAll(limitMs);
}

// Builds copies under the lock, so the window can use the rows after the clients themselves are
// gone.
QList<ServedClientRow> DBManager::ClientRows()
{
    QList<ServedClientRow> rows;
    auto rowOf = [](const QString& key, const ClientInfo& info, bool relayed) {
        ServedClientRow row;
        row.key = key;
        row.relayed = relayed;
        row.osKind = info.osKind;
        row.device = info.device;
        row.name = info.LoginOrUser();
        row.address = QString(key).remove(QStringLiteral("127.0.0.1:")).remove(QStringLiteral("local:"));
        row.connectTime = info.connectTime;
        row.version = info.clientVersion;
        return row;
    };
    QMutexLocker locker(&dataLock);
    for (auto it = lanClients.cbegin(); it != lanClients.cend(); ++it)
        rows.append(rowOf(it.key(), it.value()->session, false));
    for (auto it = relayedSessions.cbegin(); it != relayedSessions.cend(); ++it)
        rows.append(rowOf(it.key(), *it.value(), true));
    return rows;
}

Enums::ThreadState DBManager::Status()
{
    QMutexLocker locker(&dataLock);
    return status;
}

QString DBManager::Name()
{
    QMutexLocker locker(&dataLock);
    return bookName;
}

QString DBManager::EngineDateFormat() const
{
    return usefulFunctions::ShortDateFormat();
}

QString DBManager::EngineBookName() const
{
    QMutexLocker locker(&dataLock);
    return bookName;
}

QString DBManager::bookFolder()
{
    return QDir(booksPath).filePath(Name());
}

// Three ways to report: post translates the text and signals it as a monitor record, log writes to
// the program log only with the log flag on, and note writes there regardless of the flag.
void DBManager::post(const QString& text)
{
    emit AddMonitorRecord(Name(), monitorRecord(Translator::T(text), QString()));
}

void DBManager::log(const QString& text)
{
    if (logFlag)
        programLog.Write(Name(), text);
}

void DBManager::note(const QString& text)
{
    programLog.Write(Name(), text);
}

void DBManager::UpdateBaseProperties(bookOwn props)
{
    QMutexLocker locker(&dataLock);
    setProperties(props);
}

void DBManager::PrepareRestart(const bookOwn& props)
{
    QMutexLocker locker(&dataLock);
    // Only the automatic connection state is turned into stopped; any other state is kept as it
    // is.
    if (status == Enums::TS_Autoconnect)
        status = Enums::TS_Stopped;
    setProperties(props);
}

// The caller must hold dataLock, as both callers here do. The derived values are renewed together
// with the properties: a book numbered 7 gets the tag "#7", and 15 minutes of inactivity become
// 900 seconds.
void DBManager::setProperties(const bookOwn& props)
{
    inactivitySeconds = int(props.inactivityMinutes) * 60;
    bookProps = props;
    bookTag = QStringLiteral("#%1").arg(props.number);
    bookName = props.name;
}

// ---------------------------------------------------------------- loading

void DBManager::Load()
{
    log(QStringLiteral("Load"));
    const QString name = Name();
    // When the book has no name or its folder is missing, `folder` stays at the books path and the
    // activity log is placed there.
    QDir folder(booksPath);
    if (!name.isEmpty() && folder.exists(name))
        folder.cd(name);
    activityLog.LoadKestLog(name, folder.filePath(kLogFile));

    // Loading has two stages: loadDB only prepares the connection, and GetDB further down opens it
    // and claims the file. A failure of the first leaves the engine uncreated, which is why later
    // code tests `engine` before using it.
    dbLoaded = loadDB();
    if (!dbLoaded) {
        emit DbLoadFinished(name, false);
        post(QStringLiteral("Load project failed"));
        return;
    }
    engine = new Revo(static_cast<RevoServerOwner*>(this));
    dbLoaded = GetDB() != nullptr;
    if (dbLoaded) {
        post(QStringLiteral("Database loaded"));
        autoBackup();
        post(QStringLiteral("Auto backup"));
        emit DbLoadFinished(name, true);
    } else {
        emit DbLoadFinished(name, false);
        post(QStringLiteral("Project is locked"));
    }
}

bool DBManager::loadDB()
{
    const QString name = Name();
    QDir folder(booksPath);
    if (name.isEmpty() || !folder.cd(name))
        return false;
    // Opening the file for reading proves that it exists. SQLite by default creates a missing
    // file, so a wrong path would otherwise yield an empty book instead of a failure.
    QFile file(folder.filePath(kDbFile));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    file.close();
    if (!dbConnectionName.isEmpty()) {
        if (bookDb.isOpen())
            bookDb.close();
        // Qt wants no QSqlDatabase copy left when a connection is removed, so the member is
        // emptied before removeDatabase.
        bookDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(dbConnectionName);
    }
    // A fresh unique name keeps several served books in one process apart, as addDatabase replaces
    // a connection that has the same name. Qt ties a connection to the thread that made it, so
    // this has to run in the manager's thread.
    dbConnectionName = QUuid::createUuid().toString();
    bookDb = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), dbConnectionName);
    bookDb.setDatabaseName(file.fileName());
    return true;
}

// Opens the book on first use and returns the same connection afterwards. Null means that the book
// could not be opened or claimed.
QSqlDatabase* DBManager::GetDB()
{
    if (bookDb.isOpen())
        return &bookDb;
    if (!bookDb.isValid() || !bookDb.open())
        return nullptr;
    bool held = false;
    int code = 0;
    {
        // The inner block destroys the query before the connection is closed below; a live query
        // would still hold on to it.
        QSqlQuery query(bookDb);
        // In exclusive locking mode SQLite keeps its file lock after a transaction ends. The empty
        // transaction takes that lock now, so another program's hold on the book shows here and
        // not at the first write.
        query.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        held = query.exec(QStringLiteral("BEGIN EXCLUSIVE")) && query.exec(QStringLiteral("COMMIT"));
        // The && stops at the first failure, so the error read here belongs to the statement that
        // failed. It must be read while the query still exists.
        if (!held)
            code = query.lastError().nativeErrorCode().toInt();
    }
    if (!held) {
        // A damaged book is told apart from one that another program holds.
        post(BookOpener::outcomeOfCode(code) == BookOpener::Damaged
                ? QString::fromLatin1(BookOpener::DamagedText)
                : QStringLiteral("Database is used by another application. Connection is impossible."));
        // Closing leaves the connection valid, so a later call tries again from the start.
        bookDb.close();
        return nullptr;
    }
    return &bookDb;
}

void DBManager::TakeSnapshot(const QString& target)
{
    // A manager whose thread has ended takes no call: its stop tells the end.
    QMetaObject::invokeMethod(
        this, [this, target]() { snapshotInTurns(target); }, Qt::QueuedConnection);
}

// Copies the book in steps of a limited number of pages, so requests can run between them. The
// step returns true while pages remain; on success or failure it emits SnapshotEnded and returns
// false.
void DBManager::snapshotInTurns(const QString& target)
{
    auto snapshot = std::make_shared<BookSnapshot>(
        stopped || !bookDb.isOpen() ? nullptr : sqliteConnectionOf(bookDb), target);
    // The shared pointer is held by the step and by the function that abandons the copy, so the
    // snapshot lives as long as either of them does.
    auto step = [this, snapshot]() {
        QString error;
        const BookSnapshot::Progress progress = snapshot->Step(SnapshotLimits::Get().pagesPerStep, &error);
        if (progress == BookSnapshot::More)
            return true;
        if (progress == BookSnapshot::Failed)
            note(error);
        emit SnapshotEnded(snapshot->Target(), progress == BookSnapshot::Done);
        return false;
    };
    if (!pacer) {
        // No client is served yet: nothing waits for a turn.
        while (step()) { }
        return;
    }
    // A job given up before its end is abandoned and reported as failed, so whoever waits for
    // SnapshotEnded still hears of it.
    pacer->PushJob(step, [this, snapshot]() {
        snapshot->Abandon();
        emit SnapshotEnded(snapshot->Target(), false);
    });
}

void DBManager::autoBackup()
{
    log(QStringLiteral("autoBackup"));
    QDir folder(booksPath);
    if (!folder.cd(Name()))
        return;
    QSettings ini(folder.filePath(kIniFile), QSettings::IniFormat);
    if (!ini.value(QStringLiteral("Properties/AutoArchive"), false).toBool())
        return;
    QDir app(booksPath);
    if (app.cdUp())
        FolderSync::MakePath(app.filePath(QStringLiteral("Backup")));
}

// ------------------------------------------------------------- networking

void DBManager::work()
{
    // A second call, or one after the stop began, does nothing. A failed bind also leaves `server`
    // set, so calling again does not retry it.
    if (stopped || server)
        return;
    const NetTimings timings = NetTimings::Get();
    server = new Server(this);
    timerCleanIdle = new QTimer(this);
    timerClearCache = new QTimer(this);
    // The pacer exists from here on; elsewhere a null pacer means that serving has not begun. The
    // Request made for each due packet is owned and deleted by processRequest.
    pacer = new RequestPacer(timings.requestDelay, this);
    connect(pacer, &RequestPacer::Due, this,
        [this](const QString& key, const packet32& p) { processRequest(new Request(key, p)); });
    connectSignalsToSlots(true);
    quint16 lanPort = 0;
    // Port 0 lets the system choose a free port, so the real number is known only after listening.
    // If that fails, lanPort stays 0 and the relay is launched all the same.
    if (server->startListen(0)) {
        lanPort = server->serverPort();
        listenPort.store(lanPort);
        timerClearCache->start(timings.clearCache);
        // Idle clients of the local network are swept whether or not the
        // book docks at a relay.
        timerCleanIdle->start(timings.idleSweep);
    } else {
        post(QStringLiteral("Bind random port failed"));
    }
    relay->Open(lanPort);
    relay->Launch(true);
}

// The two branches must list the same connections, or one would outlive the stop.
void DBManager::connectSignalsToSlots(bool on)
{
    if (on) {
        connect(server, &Server::newClient, this, &DBManager::acceptClient);
        connect(timerClearCache, &QTimer::timeout, this, &DBManager::clearCacheTimeout);
        connect(timerCleanIdle, &QTimer::timeout, this, &DBManager::cleanIdleClientsTimeout);
    } else {
        disconnect(server, &Server::newClient, this, &DBManager::acceptClient);
        disconnect(timerClearCache, &QTimer::timeout, this, &DBManager::clearCacheTimeout);
        disconnect(timerCleanIdle, &QTimer::timeout, this, &DBManager::cleanIdleClientsTimeout);
    }
}

void DBManager::clearCacheTimeout()
{
    log(QStringLiteral("clearCacheTimeout"));
    queryCache.clear();
}

// Removes the clients idle for longer than the book's inactivity time.
void DBManager::cleanIdleClientsTimeout()
{
    if (stopped)
        return;
    // The addresses are collected without blocking; a change is announced
    // at the next heartbeat while docked.
    relay->RefreshAddresses();
    // One time for the whole sweep measures every client alike. With a limit of 900 seconds, a
    // client idle for 900 stays and one idle for 901 is removed.
    const QDateTime now = Clock::Now();
    QList<QPair<QString, QDateTime>> idle;
    QList<QPair<QString, QDateTime>> idleMid;
    {
        // Idle clients are only collected here. The removal takes the same lock and changes the
        // same tables, so it has to wait until the loops and the lock have ended.
        QMutexLocker locker(&dataLock);
        for (auto it = lanClients.cbegin(); it != lanClients.cend(); ++it) {
            if (it.value()->session.lastActivity.secsTo(now) > inactivitySeconds)
                idle.append({it.key(), it.value()->session.lastActivity});
        }
        for (auto it = relayedSessions.cbegin(); it != relayedSessions.cend(); ++it) {
            if (it.value()->lastActivity.secsTo(now) > inactivitySeconds)
                idleMid.append({it.key(), it.value()->lastActivity});
        }
    }
    for (const auto& client : qAsConst(idle)) {
        log(QStringLiteral("clean local client - lastActivityTime: %1")
                .arg(client.second.toString(QStringLiteral("HH:mm:ss"))));
        // The relay is not told of each removal; one update after both loops covers the whole
        // sweep.
        cleanLANClient(client.first, false, true);
    }
    for (const auto& client : qAsConst(idleMid)) {
        log(QStringLiteral("clean mid client - lastActivityTime: %1")
                .arg(client.second.toString(QStringLiteral("HH:mm:ss"))));
        cleanMidClient(client.first, false, true);
    }
    if (!idle.isEmpty() || !idleMid.isEmpty())
        sendUpdatedClientsToMiddler();
}

void DBManager::acceptClient(Client* client)
{
    ReadTurn::FitBuffer(client, 0);
    connect(client, &QTcpSocket::readyRead, this, &DBManager::clientSocketReadyRead);
    connect(client, &QTcpSocket::bytesWritten, this, &DBManager::clientBytesWritten);
    connect(client, &QTcpSocket::disconnected, this, &DBManager::clientDisconnected);
    // A connection that does not log in in time is aborted and released.
    client->loginTimer = new QTimer(client);
    // The timer is the client's child and the client is the context of its lambda, so a connection
    // released earlier takes the deadline with it.
    client->loginTimer->setSingleShot(true);
    connect(client->loginTimer, &QTimer::timeout, client, [this, client]() {
        // A client found in the table under its own key has logged in and stays. Comparing the
        // pointer and not just the key keeps another connection's entry from being mistaken for
        // this one.
        if (lanClients.value(client->Key()) == client)
            return;
        log(QStringLiteral("login deadline %1").arg(client->Key()));
        dropConnection(client, client->Key());
    });
    client->loginTimer->start(NetTimings::Get().loginDeadline);
}

// Aborts a connection past a limit or refused at login. A logged-in client
// leaves through its disconnection; any other is released at once.
void DBManager::dropConnection(Client* client, const QString& key)
{
    if (lanClients.value(key) == client) {
        cleanLANClient(key, true, true);
        return;
    }
    lanLogins->Forget(key);
    // Disconnected first, because abort() emits `disconnected` and would otherwise call
    // clientDisconnected for a connection being released. deleteLater is needed as this may run
    // inside one of the socket's own signals.
    disconnect(client, nullptr, this, nullptr);
    client->abort();
    client->deleteLater();
}

void DBManager::clientSocketReadyRead()
{
    if (auto* client = dynamic_cast<Client*>(sender()))
        readClient(client);
}

// Reads the client's frames a bounded turn at a time (the session's turn):
// the rest waits for the next turn of the event loop.
void DBManager::readClient(Client* client)
{
    // The hooks refer to the client and are used for this one turn. A spent turn is queued again
    // and not looped, so other clients and timers get their share of the thread.
    ClientSession::ReadHooks hooks;
    hooks.stopped = [this]() { return stopped; };
    hooks.held = [this, client]() { return lanLogins->Holds(client->Key()); };
    hooks.frame = [this, client](packet32& p) { sessionFrame(&client->session, client, p, p.code); };
    hooks.refuse = [this, client](const QString& what) {
        note(QStringLiteral("%1 refused from %2").arg(what, client->Key()));
        dropConnection(client, client->Key());
    };
    hooks.log = [this](const QString& text) { log(text); };
    if (client->session.readTurn(client, hooks) == ClientSession::TurnSpent)
        queueRead(client);
}

// The request waits for its client's turn; its answer goes to the key, so a
// client gone meanwhile gets none. Nothing runs before work() serves.
void DBManager::queueRequest(const QString& key, const packet32& p)
{
    if (pacer)
        pacer->Push(key, p);
}

// With a cap of 100, a client with 99 waiting requests passes and one with 100 is disconnected.
// After false the client is out of its table and a relayed session is already deleted, so the
// caller must not touch it.
bool DBManager::withinRequestCap(const QString& key)
{
    const int cap = NetTimings::Get().clientRequestCap;
    if (!pacer || pacer->Waiting(key) < cap)
        return true;
    note(QStringLiteral("waiting requests past %1, disconnected: %2").arg(cap).arg(key));
    if (lanClients.contains(key))
        cleanLANClient(key, true, true);
    else
        cleanMidClient(key, true, true);
    return false;
}

void DBManager::queueRead(Client* client)
{
    ReadTurn::Later(client, [this, client]() { readClient(client); });
}

void DBManager::clientBytesWritten()
{
    auto* client = dynamic_cast<Client*>(sender());
    // Reading pauses while the client is slow to take its answers, and bytes already buffered
    // bring no new readyRead. Once the unsent part is down to the backlog limit, this starts the
    // reading again.
    if (client && client->bytesAvailable() > 0 && client->bytesToWrite() <= ReadTurn::WriteBacklog)
        queueRead(client);
}

void DBManager::sendStructure(const QString& clientKey)
{
    int reaction = 0;
    {
        // The lock covers only the copy of the setting, not the writing to the socket.
        QMutexLocker locker(&dataLock);
        reaction = bookProps.changeReaction;
    }
    QJsonObject answer;
    // The number travels as text: a reaction of 2 gives "changeReact": "2".
    answer.insert(QStringLiteral("changeReact"), QString::number(reaction));
    const QByteArray payload = QJsonDocument(answer).toJson();
    if (Client* client = lanClients.value(clientKey)) {
        client->write(packet32(Enums::RC_Login, 0, payload).Frame());
        client->flush();
    } else if (ClientSession* session = relayedSessions.value(clientKey)) {
        session->reply(qint8(Enums::RC_Login), payload);
    }
}

void DBManager::send(const QString& clientKey, unsigned char clientPN, Enums::RCode code, QString textUtf8)
{
    send(clientKey, clientPN, code, textUtf8.toUtf8());
}

// The engine refuses to store what an answer within this limit cannot carry.
static_assert(Revo::StandardAnswerLimit <= FrameLimits::AfterLogin - FrameLimits::FixedPart);

// The client is looked up by key when the answer is ready, as it may have left since its request.
// The local table is asked first; a relayed client also needs a live relay socket.
void DBManager::send(const QString& clientKey, unsigned char clientPN, Enums::RCode code, QByteArray dataUtf8)
{
    Client* client = lanClients.value(clientKey);
    QTcpSocket* relaySocket = relay->ActiveSocket();
    const bool relayed = !client && relayedSessions.contains(clientKey) && relaySocket;
    if (!client && !relayed)
        return; // gone, or a relayed client without a relay connection
    // Through the relay the frame gets an outer code and the client's key, and the real code moves
    // inside, because one relay socket carries the answers of many clients.
    const QByteArray frame = relayed
        ? packet32(qint8(Enums::RC_MidToClient), qint8(code), clientPN, clientKey, dataUtf8).Frame()
        : packet32(qint8(code), clientPN, dataUtf8).Frame();
    // The limit is compared with the size less 4, so a frame of exactly AfterLogin + 4 bytes still
    // goes out. A larger one is noted and not sent, not even in part.
    if (frame.size() - 4 > FrameLimits::AfterLogin) {
        note(QStringLiteral("*** answer %1 too large: %2").arg(int(code)).arg(frame.size()));
        return;
    }
    QTcpSocket* socket = relayed ? relaySocket : client;
    const qint64 written = socket->write(frame);
    if (written < frame.size())
        log(QStringLiteral("*** send %1, written %2").arg(frame.size()).arg(written));
    // flush() also returns false when nothing was left to write, so only unsent bytes make it
    // worth a note.
    if (!socket->flush() && socket->bytesToWrite() > 0)
        note(QStringLiteral("*** !FLUSH"));
}

// Takes ownership of the request: packet and key are copied out before it is deleted.
void DBManager::processRequest(Request* request)
{
    const packet32 p = request->packet;
    const QString key = request->clientKey;
    delete request;
    // A relayed request carries the relay's code outside and the client's own code in code2.
    const int code = p.code == Enums::RC_MidToServer ? p.code2 : p.code;
    if (engine)
        engine->HandleRequest(Enums::RCode(code), p.data, key, p.packetNumber);
}

namespace {

// These two overloads let removeClient serve both tables: a local client contains its session,
// while a relayed client is the session itself.
ClientSession& sessionOf(Client* client)
{
    return client->session;
}

ClientSession& sessionOf(ClientSession* session)
{
    return *session;
}

} // namespace

// Takes a client out of its table and hands its ownership to the caller, who must release it. An
// unknown key gives null, with no signal and no log entry, so removing twice does nothing more.
template <class C>
C* DBManager::removeClient(QHash<QString, C*>& table, const QString& key, bool informMiddler, bool removed)
{
    C* client = nullptr;
    {
        // Taking the entry and ending its session under one lock means that no other thread sees
        // an ended client still listed. The signals follow outside the lock, since Name() takes it
        // again.
        QMutexLocker locker(&dataLock);
        client = table.take(key);
        if (client)
            sessionOf(client).end();
    }
    if (!client)
        return nullptr;
    if (pacer)
        pacer->Drop(key);
    const ClientSession& session = sessionOf(client);
    activityLog.ToKest(session.OSDevice(), session.LoginOrUser(), key,
        removed ? ActivityLog::ClientRemoved : ActivityLog::ClientLeft);
    emit ClientExit(Name());
    if (informMiddler)
        sendUpdatedClientsToMiddler();
    return client;
}

void DBManager::cleanLANClient(QString clientKey, bool informMiddler, bool removed)
{
    log(QStringLiteral("cleanLANClient %1").arg(clientKey));
    if (Client* client = removeClient(lanClients, clientKey, informMiddler, removed)) {
        // The client is already out of the table here. Left connected, abort() would bring
        // clientDisconnected to treat it as one that never logged in.
        disconnect(client, nullptr, this, nullptr);
        client->abort();
        client->deleteLater();
    }
}

void DBManager::cleanMidClient(const QString& clientKey, bool informMiddler, bool removed)
{
    log(QStringLiteral("cleanMidClient"));
    // A relayed client has no socket of its own to close, so its session is deleted at once;
    // deleting null is harmless when the key was unknown.
    delete removeClient(relayedSessions, clientKey, informMiddler, removed);
}

void DBManager::clientDisconnected()
{
    auto* client = dynamic_cast<Client*>(sender());
    if (!client)
        return;
    const QString key = client->Key();
    log(QStringLiteral("clientDisconnected %1").arg(key));
    // A logged-in client is recorded as having left, not as removed. Any other has no row to
    // remove, only a login that may still be waiting at the gate.
    if (lanClients.value(key) == client) {
        cleanLANClient(key, true, false);
    } else {
        lanLogins->Forget(key);
        disconnect(client, nullptr, this, nullptr);
        client->deleteLater();
    }
}

// ---------------------------------------------------------------- stopping

void DBManager::preparingToDie()
{
    if (finished)
        return;
    // Set before anything is taken down, so the read hooks, the idle sweep, new snapshots and
    // work() see it and do nothing more.
    stopped = true;
    relay->Halt();
    // The requests not yet started are dropped; their clients' connections
    // end below. A running request has ended: it runs inside this thread.
    if (pacer)
        pacer->Stop();
    // Both gates stop before the sessions still logging in are deleted, so a verdict does not meet
    // a deleted session.
    lanLogins->Stop();
    relayedLogins->Stop();
    qDeleteAll(relayedLoggingIn);
    relayedLoggingIn.clear();
    if (bookDb.isOpen())
        bookDb.close();
    // As in loadDB, the last copy of the connection goes before its name is removed. The pacer was
    // stopped earlier, so no request or snapshot step is using the book by now.
    bookDb = QSqlDatabase();
    if (!dbConnectionName.isEmpty())
        QSqlDatabase::removeDatabase(dbConnectionName);
    if (engine)
        engine->SetCurrentBook(Name(), nullptr);
    // Without work() there is no server and no timer to stop, so this part is skipped when the
    // book never got to serving.
    if (dbLoaded && server) {
        connectSignalsToSlots(false);
        for (QTimer* timer : {timerCleanIdle, timerClearCache})
            timer->stop();
        server->close();
        // The keys are copied because each removal changes the table being walked.
        const QStringList keys = lanClients.keys();
        for (const QString& key : keys)
            cleanLANClient(key, false, true);
        // Connections that never logged in.
        for (Client* pending : server->findChildren<Client*>()) {
            // These sockets are the server's children and are deleted with it, so they are only
            // silenced and aborted here.
            disconnect(pending, nullptr, this, nullptr);
            pending->abort();
        }
        server->deleteLater();
        server = nullptr;
        relay->Close();
        // Relayed clients end with the manager, without rows or signals.
        QList<ClientSession*> relayed;
        {
            QMutexLocker locker(&dataLock);
            // The table is emptied under the lock and the sessions are deleted after it, so a
            // thread listing the clients cannot reach a deleted one.
            relayed = relayedSessions.values();
            relayedSessions.clear();
        }
        qDeleteAll(relayed);
    }
    activityLog.ReleaseKestLog();
    // Set before the signal, so a repeated call returns at once. Finished comes last because it
    // quits the thread and schedules the manager's deletion.
    finished = true;
    emit Finished();
}
