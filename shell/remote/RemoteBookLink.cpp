/*
 * Runs the connection to one remote book through a netThread and matches arriving answers to the
 * requests sent. connectTo reads the login and starts the client, send records an awaited code and
 * posts the request, and addToQueue passes the answer on as a signal. leave resets this state and
 * lets the client go. A thread that does not end in time moves to the retired list and is deleted
 * after it finishes, or by endRetired.
 */
#include "shell/remote/RemoteBookLink.h"

#include "core/app/Settings.h"
#include "core/secrets/StoredPassword.h"
#include "network/client/netThread.h"
#include "network/relay/RelayMessages.h"
#include "network/wire/NetTimings.h"
#include "storage/book/Logger.h"

#include <QDir>
#include <QSettings>

RemoteBookLink::RemoteBookLink(
    const QString& booksPath, const Settings& settings, std::function<QString()> logBook, QObject* parent)
    : QObject(parent)
    , booksPath(booksPath)
    , settings(settings)
    , logBook(std::move(logBook))
{
}

bool RemoteBookLink::connectTo(const QString& name)
{
    QDir folder(booksPath);
    const QString iniFile = QStringLiteral("KestBook1_0.ini");
    if (name.isEmpty() || !folder.cd(name) || !folder.exists(iniFile))
        return false;
    QString login;
    QString password;
    {
        QSettings ini(folder.filePath(iniFile), QSettings::IniFormat);
        login = ini.value(QStringLiteral("Properties/Login")).toString();
        password = StoredPassword::Read(ini.value(QStringLiteral("Properties/Dw")));
    }
    // An existing client is pointed at the new book and keeps its signal connections; connecting
    // them again would deliver each answer twice.
    if (!netClient) {
        netClient = new netThread(name, settings.log, settings.inetOnly);
        connectClientSignals(true);
    }
    waitingAnswer = false;
    outstandingCodes.clear();
    emit connecting(name);
    // A direct call returns only when it has run, so the parameters are set before lookForServer
    // is invoked.
    QMetaObject::invokeMethod(netClient, "setConnectionParams", Qt::DirectConnection, Q_ARG(QString, name),
        Q_ARG(QString, login), Q_ARG(QString, password));
    password.fill(QLatin1Char(' '));
    QMetaObject::invokeMethod(netClient, "lookForServer");
    return true;
}

void RemoteBookLink::connectClientSignals(bool on)
{
    if (!netClient)
        return;
    if (on) {
        connect(netClient, &netThread::AddToQueue, this, &RemoteBookLink::addToQueue);
        connect(netClient, &netThread::RequestTimeout, this, &RemoteBookLink::requestTimeout);
    } else {
        disconnect(netClient, &netThread::AddToQueue, this, &RemoteBookLink::addToQueue);
        disconnect(netClient, &netThread::RequestTimeout, this, &RemoteBookLink::requestTimeout);
    }
}

void RemoteBookLink::send(Enums::RCode rcode, const QByteArray& data, bool wait)
{
    if (!netClient)
        return;
    if (wait) {
        // Recorded before the request is posted, so that its answer finds the entry. From here on
        // addToQueue passes on only answers with an entry, even after the last one is used up,
        // until connectTo or leave resets the flag.
        waitingAnswer = true;
        awaitedCode = static_cast<unsigned char>(rcode);
        // The code is stored as a signed byte, so 200 is entered as -56; addToQueue compares this
        // number with the answer's effective code.
        outstandingCodes.append(qint8(rcode));
    }
    QMetaObject::invokeMethod(netClient, "request", Qt::QueuedConnection, Q_ARG(Enums::RCode, rcode),
        Q_ARG(QByteArray, data), Q_ARG(bool, wait));
}

// Every outstanding request keeps its entry until its answer came, so two
// requests in flight never lose an answer; only answers nobody waits for are
// dropped.
void RemoteBookLink::addToQueue(packet32 p)
{
    // leave clears netClient first, so an answer still delivered afterwards is ignored.
    if (!netClient)
        return;
    answerQueue.append(p);
    if (!waitingAnswer) {
        processQueue();
        return;
    }
    while (!answerQueue.isEmpty()) {
        const packet32 next = answerQueue.takeFirst();
        const int code = RelayMessages::EffectiveCode(next);
        // With 5, 7, 5 outstanding, an answer 7 leaves 5, 5 and an answer 9 is dropped. Equal
        // codes use up the oldest entry first.
        const int at = outstandingCodes.indexOf(code);
        if (at < 0) {
            if (settings.log)
                log(QStringLiteral("   MW dropped rcode %1").arg(code));
            continue;
        }
        // Removed before the signal, because a slot called directly may itself call send or leave,
        // which change this list.
        outstandingCodes.removeAt(at);
        emit answer(code, next.data);
    }
}

// Passes on at most one answer a call: system codes ahead of it are discarded, and whatever
// follows it stays queued for the next call.
void RemoteBookLink::processQueue()
{
    if (!netClient || answerQueue.isEmpty())
        return;
    if (settings.log)
        log(QStringLiteral("   MW processQueue (%1)").arg(answerQueue.size()));
    QStringList removed;
    while (!answerQueue.isEmpty()) {
        const packet32 next = answerQueue.takeFirst();
        const int code = RelayMessages::EffectiveCode(next);
        if (code == Enums::RC_System) {
            removed << QString::number(code);
            continue;
        }
        if (code != Enums::RC_Login && code != -100 && settings.log)
            log(QStringLiteral("   MW other rcode %1").arg(code));
        emit answer(code, next.data);
        return;
    }
    if (!removed.isEmpty() && settings.log)
        log(QStringLiteral("   removed system codes: %1").arg(removed.join(QStringLiteral(", "))));
}

bool RemoteBookLink::viaRelay() const
{
    // An empty LAN address stands for the relay; without a client the result is false.
    return netClient && netClient->LanIP().isEmpty();
}

bool RemoteBookLink::hasClient() const
{
    return netClient != nullptr;
}

QString RemoteBookLink::bookName() const
{
    return netClient ? netClient->Name() : QString();
}

QString RemoteBookLink::userShown() const
{
    return netClient ? netClient->UserShown() : QString();
}

void RemoteBookLink::bookConnected(int type)
{
    remoteBookType = type;
}

int RemoteBookLink::bookType() const
{
    return remoteBookType;
}

void RemoteBookLink::resume()
{
    if (netClient)
        QMetaObject::invokeMethod(netClient, "setStopped", Q_ARG(bool, false));
}

void RemoteBookLink::retireClient(netThread* client)
{
    // The list entry is the right to delete the client. Both the finished handler and the check at
    // the end must remove it first, so only one of them deletes.
    retiredClients.append(client);
    connect(client, &QThread::finished, this, [this, client]() {
        // Compared, not dereferenced: the thread may have gone at Exit.
        if (!retiredClients.removeOne(client))
            return;
        // finished is emitted from the thread while it is still winding down, so its real end is
        // awaited before the delete.
        client->wait();
        delete client;
    });
    // The thread may have ended between the wait that timed out and the connect above; the handler
    // would then never be called.
    if (client->isFinished() && retiredClients.removeOne(client))
        delete client;
}

void RemoteBookLink::leave(bool sendGoodbye)
{
    remoteBookType = -1;
    waitingAnswer = false;
    answerQueue.clear();
    outstandingCodes.clear();
    if (!netClient)
        return;
    connectClientSignals(false);
    netThread* client = netClient;
    // Cleared before the wait, so the link already counts as having no client while the thread
    // ends.
    netClient = nullptr;
    if (client->isRunning()) {
        // Queued, never blocking: the thread may be inside a wait. Leave()
        // ends its waits at their next slice; a thread that has ended is
        // not invoked.
        client->Leave();
        if (sendGoodbye)
            QMetaObject::invokeMethod(client, "disconnectFromServer", Qt::QueuedConnection);
        // Queued calls to one object run in the order posted, so a goodbye and the preparation
        // come before quit.
        QMetaObject::invokeMethod(client, "preparingToDie", Qt::QueuedConnection);
        QMetaObject::invokeMethod(client, "quit", Qt::QueuedConnection);
        if (!client->wait(ulong(NetTimings::Get().leaveLimit))) {
            log(QStringLiteral("client thread did not end in time"));
            // Destroying a QThread that still runs aborts the program, so a late one is handed
            // over instead of deleted.
            retireClient(client);
            return;
        }
    }
    delete client;
}

void RemoteBookLink::endRetired()
{
    for (netThread* client : qAsConst(retiredClients)) {
        // The limit holds for each thread in turn: at 2000 ms, three stuck threads take up to six
        // seconds. One that still runs is left undeleted.
        if (client->wait(ulong(NetTimings::Get().leaveLimit)))
            delete client;
    }
    // With the entries gone, a finished handler that runs later returns without deleting again.
    retiredClients.clear();
}

void RemoteBookLink::log(const QString& text) const
{
    Logger::ProgramLog(logBook ? logBook() : QString(), text);
}
