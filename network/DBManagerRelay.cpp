// The relayed clients of a served book and its side of the relay link.
#include <QDir>
#include <QMutexLocker>

#include "core/Clock.h"
#include "network/Client.h"
#include "network/DBManager.h"
#include "network/LoginGate.h"
#include "network/LoginPayload.h"
#include "network/LoginStore.h"
#include "network/RequestPacer.h"
#include "network/packet32.h"

namespace {

// Looked up in the book's folder when a relayed login is checked.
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
    // The tag is copied under the lock, so the caller can use it without holding dataLock.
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
    return midClients.contains(key);
}

// ------------------------------------------------------- relayed clients

void DBManager::RelayedFrame(packet32& p)
{
    const QString key = p.clientKey;
    const int inner = p.code2;
    MidClient* client = nullptr;
    {
        QMutexLocker locker(&dataLock);
        client = midClients.value(key);
    }
    // A key that is not yet a client can only log in or, with a goodbye, withdraw its waiting
    // login. Other frames are dropped, and the data is wiped in each case because it may hold a
    // password.
    if (!client) {
        if (inner == Enums::RC_Login && !key.isEmpty())
            relayedLoginInTurn(key, p);
        else if (inner == Enums::RC_ClientGoodbye)
            relayedLogins->Forget(key);
        LoginStore::Wipe(p.data);
        return;
    }
    // A login from a key that is already a client never reaches the gate; its data is wiped and
    // the key goes to cleanMidClient.
    if (inner == Enums::RC_Login) {
        LoginStore::Wipe(p.data);
        cleanMidClient(key, true, true);
        return;
    }
    if (inner == Enums::RC_ClientGoodbye) {
        cleanMidClient(key, true, false);
        return;
    }
    bool repeated = false;
    {
        QMutexLocker locker(&dataLock);
        client->lastActivity = Clock::Now();
        // Packet number and inner code must both equal the last request's. If number 7 arrives
        // twice with one code, the second is confirmed but not queued, while number 8 runs.
        // hasLast is needed because both fields start at 0, which a first request could match.
        repeated = client->hasLast && client->lastPN == p.packetNumber && client->lastCode == inner;
        client->hasLast = true;
        client->lastPN = p.packetNumber;
        client->lastCode = qint8(inner);
    }
    if (!repeated && !withinRequestCap(key))
        return;
    // Sent before code is replaced below, so the confirmation carries the code as it was received.
    relay->SendToClient(key, qint8(Enums::RC_Confirm), QByteArray::number(int(p.code)));
    if (repeated) {
        log(QStringLiteral("resent request %1/%2 %3 acknowledged again")
                .arg(inner)
                .arg(p.packetNumber)
                .arg(key));
        return;
    }
    // This has to precede the next assignment, which overwrites code.
    if (p.code == Enums::RC_ClientGoodbye)
        p.code2 = p.code; // a bare 105 frame runs as code 105
    p.code = qint8(Enums::RC_MidToServer);
    queueRequest(key, p);
}

// A relayed login waits for its turn at the relay's gate. Its refusals are
// counted by login, across relayed connections: the relay hides the
// client's address, and every connection gets a new key. A refused relayed
// login is never answered; the key may try again (one login of a key waits
// at a time).
void DBManager::relayedLoginInTurn(const QString& key, packet32& p)
{
    // Shared, because the answer callback reads the frame after this function has returned.
    auto frame = std::make_shared<LoginStore::Wiped<QByteArray>>();
    frame->value = p.data;
    LoginStore::Wipe(p.data);
    const LoginPayload payload(frame->value);
    const QString login = payload.Login();
    // The owner's empty login is never accepted through the relay: a relayed
    // client's key is not an address.
    LoginGate::Check check = []() { return false; };
    // A malformed or empty login keeps the check that fails, yet is still submitted, so it takes
    // its turn like a wrong password.
    if (payload.WellFormed() && !login.isEmpty()) {
        if (logFlag)
            log(QStringLiteral("tcpMidRR RC_Login %1").arg(payload.Shown()));
        auto password = std::make_shared<LoginStore::Wiped<QString>>();
        password->value = payload.Password();
        const QString ini = QDir(bookFolder()).filePath(kIniFile);
        // The check captures its own values and not the manager, so it needs nothing from this
        // object when it runs.
        check = [ini, login, password]() { return LoginStore::Check(ini, login, password->value); };
    }
    if (!relayedLogins->Submit(key, login, login, std::move(check), this,
            [this, key, frame](bool accepted, int) { relayedLoginChecked(key, frame->value, accepted); }))
        log(QStringLiteral("too many relayed logins waiting, dropped: %1").arg(key));
}

void DBManager::relayedLoginChecked(const QString& key, const QByteArray& frameData, bool accepted)
{
    // The answer may come after the manager has stopped; no client is added then.
    if (stopped)
        return;
    const LoginPayload payload(frameData);
    if (!payload.WellFormed()) {
        log(QStringLiteral("relayed login refused (malformed) %1").arg(key));
        return;
    }
    auto* client = new MidClient;
    client->clientKey = key;
    client->connectTime = Clock::Now();
    client->lastActivity = client->connectTime;
    payload.FillInfo(client, {1});
    // The password was checked before this call, so the client object need not keep it.
    LoginStore::Wipe(client->password);
    bool known = false;
    {
        QMutexLocker locker(&dataLock);
        // The key may have become a client while this login waited. Testing and inserting under
        // one lock keeps a key from being entered twice.
        known = midClients.contains(key);
        if (accepted && !known)
            midClients.insert(key, client);
    }
    // An object that was not inserted is still owned here and must be deleted; an inserted one
    // belongs to midClients.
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
        // Count and keys are taken under one lock, so they describe the same moment, and the lock
        // is released before anything is sent to the relay.
        QMutexLocker locker(&dataLock);
        lan = lanClients.size();
        keys = midClients.keys();
    }
    relay->SendClients(lan, keys);
}
