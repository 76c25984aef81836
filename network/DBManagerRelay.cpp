// The relayed clients of a served book and its side of the relay link.
#include <QDir>
#include <QMutexLocker>
#include <QTimer>

#include "core/Clock.h"
#include "network/Client.h"
#include "network/DBManager.h"
#include "network/LoginPayload.h"
#include "network/LoginStore.h"
#include "network/packet32.h"

namespace {

const QString kIniFile = QStringLiteral("KestBook1_0.ini");

QString payloadText(const QByteArray& data)
{
    const int zero = data.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? data : data.left(zero));
}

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
    if (!client) {
        if (inner == Enums::RC_Login && !key.isEmpty())
            relayedLoginInTurn(key, p);
        LoginStore::Wipe(p.data);
        return;
    }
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
        repeated = client->hasLast && client->lastPN == p.packetNumber && client->lastCode == inner;
        client->hasLast = true;
        client->lastPN = p.packetNumber;
        client->lastCode = qint8(inner);
    }
    relay->SendToClient(key, qint8(Enums::RC_Confirm), QByteArray::number(int(p.code)));
    if (repeated) {
        log(QStringLiteral("resent request %1/%2 %3 acknowledged again")
                .arg(inner)
                .arg(p.packetNumber)
                .arg(key));
        return;
    }
    if (p.code == Enums::RC_ClientGoodbye)
        p.code2 = p.code; // a bare 105 frame runs as code 105
    p.code = qint8(Enums::RC_MidToServer);
    queueRequest(key, p);
}

namespace {

// A relayed login is counted by its key and login.
QString relayedOrigin(const QString& key, const QByteArray& payload)
{
    QString login = payloadText(payload).section(QLatin1Char(':'), 0, 0);
    QString origin = key + QLatin1Char('\n') + login;
    LoginStore::Wipe(login);
    return origin;
}

} // namespace

// A relayed login refused lately for the same key and login is held until
// its penalty has passed (one held per key; a refused one is never answered).
void DBManager::relayedLoginInTurn(const QString& key, packet32& p)
{
    if (heldRelayedLogins.contains(key))
        return;
    const qint64 wait = throttle.wait(relayedOrigin(key, p.data), steadyNow());
    if (wait <= 0) {
        relayedLogin(key, p);
        return;
    }
    heldRelayedLogins.insert(key, p);
    QTimer::singleShot(int(wait), Qt::PreciseTimer, this, [this, key]() {
        if (stopped || !heldRelayedLogins.contains(key))
            return;
        packet32 held = heldRelayedLogins.take(key);
        bool known = false;
        {
            QMutexLocker locker(&dataLock);
            known = midClients.contains(key);
        }
        if (!known)
            relayedLoginInTurn(key, held);
        LoginStore::Wipe(held.data);
    });
}

void DBManager::relayedLogin(const QString& key, packet32& p)
{
    const qint64 triedAt = steadyNow();
    const LoginPayload payload(p.data);
    const QString origin = relayedOrigin(key, p.data);
    if (!payload.WellFormed()) {
        log(QStringLiteral("relayed login refused (malformed) %1").arg(key));
        throttle.refused(origin, steadyNow(), triedAt);
        return;
    }
    if (logFlag)
        log(QStringLiteral("tcpMidRR RC_Login %1").arg(payload.Shown()));
    auto* client = new MidClient;
    client->clientKey = key;
    client->connectTime = Clock::Now();
    client->lastActivity = client->connectTime;
    payload.FillInfo(client, {1});
    // The owner's empty login is never accepted through the relay: a relayed
    // client's key is not an address.
    const bool accepted = !client->login.isEmpty()
        && LoginStore::Check(QDir(bookFolder()).filePath(kIniFile), client->login, client->password);
    LoginStore::Wipe(client->password);
    if (!accepted) {
        Logger::ProgramLog(
            Name(), QStringLiteral("relayed login refused for \"%1\" (%2)").arg(client->login, key));
        delete client;
        throttle.refused(origin, steadyNow(), triedAt);
        return;
    }
    throttle.accepted(origin);
    {
        QMutexLocker locker(&dataLock);
        midClients.insert(key, client);
    }
    activityLog.ToKest(client->OSDevice(), client->LoginOrUser(), key, Enums::RC_Login);
    sendStructure(key);
    emit ClientEnter(Name());
    sendUpdatedClientsToMiddler();
}

void DBManager::cleanMidClient(const QString& clientKey, bool informMiddler, bool removed)
{
    log(QStringLiteral("cleanMidClient"));
    MidClient* client = nullptr;
    {
        QMutexLocker locker(&dataLock);
        client = midClients.take(clientKey);
    }
    if (!client)
        return;
    activityLog.ToKest(
        client->OSDevice(), client->LoginOrUser(), clientKey, Enums::RCode(removed ? 1003 : 1000));
    emit ClientExit(Name());
    if (informMiddler)
        sendUpdatedClientsToMiddler();
    delete client;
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
        keys = midClients.keys();
    }
    relay->SendClients(lan, keys);
}
