// The login of a served book's session, one flow for both routes: the
// session starts it, the route's gate checks it in turn, the session takes
// the verdict and the manager acts on it.
#include <QDir>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "core/time/Clock.h"
#include "network/login/LoginGate.h"
#include "network/login/LoginStore.h"
#include "network/server/Client.h"
#include "network/server/ClientSession.h"
#include "network/server/DBManager.h"
#include "network/wire/packet32.h"

namespace {

const QString kIniFile = QStringLiteral("KestBook1_0.ini");

} // namespace

LoginGate* DBManager::gateOf(const ClientSession* session) const
{
    return session->route() == ClientSession::Lan ? lanLogins : relayedLogins;
}

// A login waits for its turn at its route's gate: it is checked off the
// book's thread once its origin's penalty has passed. A refused login on the
// local network is answered (its connection aborted) once the new penalty
// has passed; a refused relayed login is never answered, and its key may
// try again (one login of a key waits at a time).
void DBManager::login(ClientSession* session, Client* connection, packet32& p)
{
    if (session->refused()) {
        LoginStore::Wipe(p.data);
        return;
    }
    const bool lan = session->route() == ClientSession::Lan;
    const QString key = session->key();
    auto attempt = std::make_shared<ClientSession::LoginAttempt>(
        session->startLogin(p.data, QDir(bookFolder()).filePath(kIniFile)));
    if (logFlag && attempt->wellFormed && (lan || !attempt->login.isEmpty()))
        log(QStringLiteral("%1 RC_Login %2").arg(lan ? "clientSockRR" : "tcpMidRR", attempt->shown));
    // A local-network verdict goes to its connection while it lives; a
    // relayed one to the key's session, looked up then.
    QObject* context = lan ? static_cast<QObject*>(connection) : this;
    QPointer<Client> alive(connection);
    LoginGate::Check check = std::move(attempt->check);
    const bool queued = gateOf(session)->Submit(key, attempt->origin, attempt->login, std::move(check),
        context, [this, lan, key, alive, attempt](bool accepted, int penalty) {
            if (stopped)
                return;
            ClientSession* checked = lan ? (alive ? &alive->session : nullptr) : relayedSessionOf(key);
            if (checked)
                loginChecked(checked, alive, *attempt, accepted, penalty);
        });
    if (queued)
        return;
    if (lan) {
        note(QStringLiteral("too many logins waiting, dropped: %1").arg(key));
        dropConnection(connection, key);
    } else {
        log(QStringLiteral("too many relayed logins waiting, dropped: %1").arg(key));
        dropRelayedLogin(key);
    }
}

void DBManager::loginChecked(ClientSession* session, Client* connection,
    const ClientSession::LoginAttempt& attempt, bool accepted, int penalty)
{
    const bool lan = session->route() == ClientSession::Lan;
    const QString key = session->key();
    if (lan && accepted && connection->loginTimer)
        connection->loginTimer->stop();
    bool entered = false;
    {
        QMutexLocker locker(&dataLock);
        entered = session->endLogin(attempt, accepted, Clock::Now());
        if (entered && lan)
            lanClients.insert(key, connection);
        else if (entered)
            relayedSessions.insert(key, relayedLoggingIn.take(key));
    }
    if (entered) {
        activityLog.ToKest(session->OSDevice(), session->LoginOrUser(), key, ActivityLog::ClientLogin);
        sendStructure(key);
        emit ClientEnter(Name());
        sendUpdatedClientsToMiddler();
        if (lan)
            queueRead(connection); // what came during the check
        return;
    }
    if (!accepted && attempt.wellFormed)
        note((lan ? QStringLiteral("login refused for \"%1\" from %2")
                  : QStringLiteral("relayed login refused for \"%1\" (%2)"))
                 .arg(attempt.login, key));
    else if (!accepted)
        log((lan ? QStringLiteral("login refused (malformed) %1")
                 : QStringLiteral("relayed login refused (malformed) %1"))
                .arg(key));
    if (lan && !accepted)
        QTimer::singleShot(penalty, Qt::PreciseTimer, connection,
            [this, connection, key]() { dropConnection(connection, key); });
    else if (!lan)
        dropRelayedLogin(key); // unless another login of the key waits
}

// The client left before its login was accepted: its gate forgets it, and
// a relayed client's session goes.
void DBManager::forgetLogin(ClientSession* session)
{
    gateOf(session)->Forget(session->key());
    if (session->route() == ClientSession::Relayed)
        dropRelayedLogin(session->key());
}

void DBManager::dropRelayedLogin(const QString& key)
{
    if (!relayedLogins->Holds(key))
        delete relayedLoggingIn.take(key);
}

ClientSession* DBManager::relayedSessionOf(const QString& key)
{
    if (ClientSession* session = relayedSessions.value(key))
        return session;
    return relayedLoggingIn.value(key);
}
