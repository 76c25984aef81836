// The frames of a served book's sessions on both routes, its relayed
// clients and its side of the relay link.
#include <QMutexLocker>

#include "core/time/Clock.h"
#include "network/login/LoginGate.h"
#include "network/login/LoginStore.h"
#include "network/server/Client.h"
#include "network/server/ClientSession.h"
#include "network/server/DBManager.h"
#include "network/server/RequestPacer.h"
#include "network/wire/packet32.h"

void DBManager::launch(bool firstTime)
{
    relay->Launch(firstTime);
}

void DBManager::launch()
{
    relay->Launch(false);
}

QString DBManager::RelayBookTag()
{
    QMutexLocker locker(&dataLock);
    return bookTag;
}

void DBManager::StoreRelayState(Enums::ThreadState state)
{
    QMutexLocker locker(&dataLock);
    status = state;
}

// Counts only accepted logins; a key still waiting in relayedLoggingIn gives false.
bool DBManager::RelayedClientKnown(const QString& key)
{
    QMutexLocker locker(&dataLock);
    return relayedSessions.contains(key);
}

// ------------------------------------------------------------ sessions

void DBManager::sessionFrame(ClientSession* session, Client* connection, packet32& p, int code)
{
    // A copy, because the removals below end the session and still need its key.
    const QString key = session->key();
    const bool lan = session->route() == ClientSession::Lan;
    ClientSession::Frame frame = ClientSession::Ignored;
    {
        // The lock ends with this block: the removals below take dataLock themselves, so holding
        // it longer would deadlock.
        QMutexLocker locker(&dataLock);
        frame = session->take(code, p.packetNumber, p.data, Clock::Now());
    }
    // Any frame but a login or goodbye is dropped here. The session must not be used after either
    // call, since dropRelayedLogin deletes a relayed one whose key the gate does not hold. The
    // data is wiped last because startLogin still reads it.
    if (!session->loggedIn()) {
        if (frame == ClientSession::Login)
            login(session, connection, p);
        else if (frame == ClientSession::Goodbye)
            forgetLogin(session);
        LoginStore::Wipe(p.data);
        return; // nothing runs before the login was accepted
    }
    switch (frame) {
    case ClientSession::Login:
    case ClientSession::Ignored:
        LoginStore::Wipe(p.data);
        return;
    case ClientSession::LoginAgain:
        log(QStringLiteral("repeated login %1").arg(key));
        sendStructure(key);
        LoginStore::Wipe(p.data);
        return;
    case ClientSession::OtherLogin:
        LoginStore::Wipe(p.data);
        if (lan) {
            log(QStringLiteral("code == RC_Login, clean"));
            cleanLANClient(key, false, true);
        } else {
            cleanMidClient(key, true, true);
        }
        return;
    case ClientSession::Goodbye:
        if (lan) {
            log(QStringLiteral("code == RC_ClientGoodbye, clean"));
            cleanLANClient(key, true, false);
        } else {
            cleanMidClient(key, true, false);
        }
        return;
    // On false the client is already removed, so its session must not be acknowledged. A resent
    // frame skips the cap because it queues nothing.
    case ClientSession::Request:
        if (!withinRequestCap(key))
            return;
        break;
    case ClientSession::Resent:
        break;
    }
    // On the local network the acknowledgements of a turn leave together,
    // when the turn ends.
    session->acknowledge(p.code);
    if (frame == ClientSession::Resent) {
        log(QStringLiteral("resent request %1/%2 %3 acknowledged again")
                .arg(code)
                .arg(p.packetNumber)
                .arg(key));
        return;
    }
    // A relayed request is queued with its own code in code2. A bare frame with code 105 copies
    // 105 there before code is overwritten; in the other order it would be lost. The
    // acknowledgement above also needs the old p.code.
    if (!lan) {
        if (p.code == Enums::RC_ClientGoodbye)
            p.code2 = p.code; // a bare 105 frame runs as code 105
        p.code = qint8(Enums::RC_MidToServer);
    }
    queueRequest(key, p);
}

// ------------------------------------------------------- relayed clients

void DBManager::RelayedFrame(packet32& p)
{
    const QString key = p.clientKey;
    const int inner = p.code2;
    ClientSession* session = relayedSessionOf(key);
    if (!session) {
        // An unknown key gets a session only through a login frame; other frames leave no entry
        // behind.
        if (key.isEmpty() || ClientSession::BeforeLogin(inner) != ClientSession::Login) {
            LoginStore::Wipe(p.data);
            return;
        }
        session = newRelayedSession(key);
    }
    sessionFrame(session, nullptr, p, inner);
}

// Called only when relayedSessionOf found nothing, so the insert overwrites no session pointer.
// The table owns the session until an accepted login moves it to relayedSessions or it is deleted
// as dropped. The sweep must precede the insert, as the gate does not hold the new key yet: with A
// held and B not, B is deleted, A stays, then C is added.
ClientSession* DBManager::newRelayedSession(const QString& key)
{
    // The sessions whose logins the gate dropped unanswered (past their
    // deadline) go first: what waits stays within the gate's bound.
    for (auto it = relayedLoggingIn.begin(); it != relayedLoggingIn.end();) {
        if (relayedLogins->Holds(it.key())) {
            ++it;
        } else {
            delete it.value();
            it = relayedLoggingIn.erase(it);
        }
    }
    auto* session = new ClientSession(ClientSession::Relayed, key,
        [this, key](qint8 code, const QByteArray& data) { relay->SendToClient(key, code, data); });
    relayedLoggingIn.insert(key, session);
    return session;
}

void DBManager::sendUpdatedClientsToMiddler()
{
    log(QStringLiteral("sendUpdClientsToMiddler"));
    if (!relay->ActiveSocket())
        return;
    // Copied under the lock, sent after its release: two local clients and relayed A and B give
    // SendClients(2, [A, B]), the keys in no fixed order.
    int lan = 0;
    QStringList keys;
    {
        QMutexLocker locker(&dataLock);
        lan = lanClients.size();
        keys = relayedSessions.keys();
    }
    relay->SendClients(lan, keys);
}
