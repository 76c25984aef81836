// The frames of a served book's logged-in sessions on both routes, its
// relayed clients and its side of the relay link.
#include <QDir>
#include <QMutexLocker>

#include "core/time/Clock.h"
#include "network/login/LoginGate.h"
#include "network/login/LoginPayload.h"
#include "network/login/LoginStore.h"
#include "network/server/Client.h"
#include "network/server/ClientSession.h"
#include "network/server/DBManager.h"
#include "network/server/RequestPacer.h"
#include "network/wire/packet32.h"

namespace {

const QString kIniFile = QStringLiteral("KestBook1_0.ini");

} // namespace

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

bool DBManager::RelayedClientKnown(const QString& key)
{
    QMutexLocker locker(&dataLock);
    return relayedSessions.contains(key);
}

// ------------------------------------------------------------ sessions

void DBManager::sessionFrame(ClientSession* session, packet32& p, int code)
{
    const QString key = session->key();
    const bool lan = session->route() == ClientSession::Lan;
    ClientSession::Frame frame = ClientSession::Ignored;
    {
        QMutexLocker locker(&dataLock);
        frame = session->take(code, p.packetNumber, p.data, Clock::Now());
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
    ClientSession* session = nullptr;
    {
        QMutexLocker locker(&dataLock);
        session = relayedSessions.value(key);
    }
    if (session) {
        sessionFrame(session, p, inner);
        return;
    }
    const ClientSession::Frame frame = ClientSession::BeforeLogin(inner);
    if (frame == ClientSession::Login && !key.isEmpty())
        relayedLoginInTurn(key, p);
    else if (frame == ClientSession::Goodbye)
        relayedLogins->Forget(key);
    LoginStore::Wipe(p.data);
}

// A relayed login waits for its turn at the relay's gate. Its refusals are
// counted by login, across relayed connections: the relay hides the
// client's address, and every connection gets a new key. A refused relayed
// login is never answered; the key may try again (one login of a key waits
// at a time).
void DBManager::relayedLoginInTurn(const QString& key, packet32& p)
{
    auto frame = std::make_shared<LoginStore::Wiped<QByteArray>>();
    frame->value = p.data;
    LoginStore::Wipe(p.data);
    const LoginPayload payload(frame->value);
    const QString login = payload.Login();
    // The owner's empty login is never accepted through the relay: a relayed
    // client's key is not an address.
    LoginGate::Check check = []() { return false; };
    if (payload.WellFormed() && !login.isEmpty()) {
        if (logFlag)
            log(QStringLiteral("tcpMidRR RC_Login %1").arg(payload.Shown()));
        auto password = std::make_shared<LoginStore::Wiped<QString>>();
        password->value = payload.Password();
        const QString ini = QDir(bookFolder()).filePath(kIniFile);
        check = [ini, login, password]() { return LoginStore::Check(ini, login, password->value); };
    }
    if (!relayedLogins->Submit(key, login, login, std::move(check), this,
            [this, key, frame](bool accepted, int) { relayedLoginChecked(key, frame->value, accepted); }))
        log(QStringLiteral("too many relayed logins waiting, dropped: %1").arg(key));
}

void DBManager::relayedLoginChecked(const QString& key, const QByteArray& frameData, bool accepted)
{
    if (stopped)
        return;
    const LoginPayload payload(frameData);
    if (!payload.WellFormed()) {
        log(QStringLiteral("relayed login refused (malformed) %1").arg(key));
        return;
    }
    auto* client = new ClientSession(ClientSession::Relayed, key,
        [this, key](qint8 code, const QByteArray& data) { relay->SendToClient(key, code, data); });
    client->connectTime = Clock::Now();
    payload.FillInfo(client, {1});
    LoginStore::Wipe(client->password);
    client->acceptLogin(frameData, client->connectTime);
    bool known = false;
    {
        QMutexLocker locker(&dataLock);
        known = relayedSessions.contains(key);
        if (accepted && !known)
            relayedSessions.insert(key, client);
    }
    if (!accepted || known) {
        if (!accepted)
            note(QStringLiteral("relayed login refused for \"%1\" (%2)").arg(client->login, key));
        delete client;
        return;
    }
    activityLog.ToKest(client->OSDevice(), client->LoginOrUser(), key, ActivityLog::ClientLogin);
    sendStructure(key);
    emit ClientEnter(Name());
    sendUpdatedClientsToMiddler();
}

void DBManager::sendUpdatedClientsToMiddler()
{
    log(QStringLiteral("sendUpdClientsToMiddler"));
    if (!relay->ActiveSocket())
        return;
    int lan = 0;
    QStringList keys;
    {
        QMutexLocker locker(&dataLock);
        lan = lanClients.size();
        keys = relayedSessions.keys();
    }
    relay->SendClients(lan, keys);
}
