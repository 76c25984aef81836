// The relay link of a served book and its relayed clients.
#include <QDir>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QPointer>
#include <QSettings>
#include <QTcpSocket>
#include <QTimer>

#include "core/Clock.h"
#include "core/Str2.h"
#include "core/Translator.h"
#include "network/Client.h"
#include "network/DBManager.h"
#include "network/FrameLimits.h"
#include "network/LoginStore.h"
#include "network/NetTimings.h"
#include "network/RelayMessages.h"
#include "network/Request.h"

namespace {

const QString kIniFile = QStringLiteral("KestBook1_0.ini");
const QString kLmiKey = QStringLiteral("Properties/LMI");

QString payloadText(const QByteArray& data)
{
    const int zero = data.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? data : data.left(zero));
}

} // namespace

// The index of the relay at `host`; the first one for an unknown host.
int DBManager::relayIndexOf(const QString& host) const
{
    return qMax(0, RelayMessages::RelayIndex(RelayMessages::RelayHosts(middlers), host));
}

void DBManager::postDetail(const QString& message, const QString& detail)
{
    emit AddMonitorRecord(Name(), monitorRecord(message, detail));
}

void DBManager::createMidSockets()
{
    // Only the indexes 0 to 2 are known to the choice of a relay.
    middlers = middlers.mid(0, 3);
    for (int i = 0; i < middlers.size(); ++i) {
        auto* socket = new QTcpSocket(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::connected, this, &DBManager::tcpMidConnected);
        connect(socket, &QTcpSocket::readyRead, this, &DBManager::tcpMidReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &DBManager::tcpMidDisconnected);
        midSockets.append(socket);
    }
    connect(timerMid, &QTimer::timeout, this, &DBManager::midTimeout);
    connect(timerHb, &QTimer::timeout, this, &DBManager::heartbitTimeout);
    timerMid->setSingleShot(true);
}

void DBManager::writeMid(QTcpSocket* socket, const packet32& p)
{
    if (!socket)
        return;
    socket->write(p.Frame());
    socket->flush();
}

void DBManager::sendTcpSocket(QTcpSocket* socket, qint8 code, qint8 code2, const QString& key,
    const QByteArray& data, quint8 packetNumber)
{
    writeMid(socket, packet32(code, code2, packetNumber, key, data));
}

// The signals stay connected: blocking them only keeps the abort's
// disconnection from ending the link.
void DBManager::abortMidSocket(QTcpSocket* socket)
{
    midReaders.remove(socket);
    const bool blocked = socket->blockSignals(true);
    socket->abort();
    socket->blockSignals(blocked);
}

void DBManager::abortMidSockets(bool exceptActive)
{
    for (QTcpSocket* socket : qAsConst(midSockets)) {
        if (!exceptActive || socket != activeMidSocket)
            abortMidSocket(socket);
    }
}

// ---------------------------------------------------------------- attempt

void DBManager::launch(bool firstTime)
{
    if (stopped || !timerMid)
        return;
    if (lanPort == 0) {
        log(QStringLiteral("TcpLanPort not set"));
        return;
    }
    if (middlers.isEmpty())
        return;
    log(QStringLiteral("launch"));
    timerMid->stop();
    abortMidSockets(false);
    activeMidSocket = nullptr;
    midAnswers.clear();
    curMIP.clear();
    ++attempt;
    emit HostConnecting(Name(), 1);
    if (firstTime)
        post(QStringLiteral("Connection attempt"));
    QString tag;
    {
        QMutexLocker locker(&dataLock);
        tag = bookTag;
    }
    for (int i = 0; i < midSockets.size(); ++i) {
        log(QStringLiteral("#%1 connect to host %2").arg(tag).arg(i));
        midSockets[i]->connectToHost(RelayMessages::RelayHost(middlers, i), RelayMessages::RelayPort,
            QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    }
    timerMid->start(midWait);
}

void DBManager::launch()
{
    launch(false);
}

void DBManager::tcpMidConnected()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (stopped || !socket || socket->peerPort() != RelayMessages::RelayPort || activeMidSocket)
        return;
    writeMid(socket, RelayMessages::Probe(Name()));
}

void DBManager::probeAnswer(QTcpSocket* socket, const QByteArray& text)
{
    bool ok = false;
    int answer = payloadText(text).trimmed().toInt(&ok);
    if (!ok)
        answer = Enums::AC_Refused;
    midAnswers.insert(relayIndexOf(RelayMessages::PeerText(socket->peerAddress())), answer);
    if (midAnswers.size() >= middlers.size())
        midTimeout();
}

void DBManager::midTimeout()
{
    if (stopped)
        return;
    log(QStringLiteral("midTimeout %1/%2").arg(midAnswers.size()).arg(middlers.size()));
    timerMid->stop();
    QList<int> able;
    bool later = false;
    for (auto it = midAnswers.cbegin(); it != midAnswers.cend(); ++it) {
        if (it.value() == Enums::AC_Later)
            later = true;
        else if (it.value() == Enums::AC_Able)
            able << it.key();
    }
    if (midAnswers.isEmpty() || later) {
        if (later)
            log(QStringLiteral("Conn_F"));
        const Enums::ThreadState now = Status();
        if (now == Enums::TS_Stopped) {
            log(QStringLiteral("needAC, status Stopped"));
            postDetail(Translator::T(QStringLiteral("Connect to host server failed")), getAnswersInfo(-1));
        }
        if (now != Enums::TS_Autoconnect) {
            setStatus(Enums::TS_Autoconnect);
            startTimerHb();
        }
        emit HostConnecting(Name(), 2);
        return;
    }
    if (!able.isEmpty()) {
        const int next = getNextMidIndex(readLastMiddler1() - 1, able);
        activeMidSocket = midSockets.value(next);
        abortMidSockets(true);
        dockToMiddler();
        return;
    }
    log(QStringLiteral("Conn_P empty"));
    {
        QMutexLocker locker(&dataLock);
        status = Enums::TS_Stopped;
    }
    timerHb->stop();
    emit HostConnecting(Name(), 0);
    abortMidSockets(false);
    activeMidSocket = nullptr;
    postDetail(Translator::T(QStringLiteral("Connect to host server failed")) + QStringLiteral(": ")
            + Translator::T(QStringLiteral("Access denied")),
        getAnswersInfo(-1));
}

int DBManager::getNextMidIndex(int current, const QList<int>& candidates) const
{
    if (current < 0 || current > 2)
        current = 2;
    for (int step = 1; step <= 3; ++step) {
        const int index = (current + step) % 3;
        if (candidates.contains(index))
            return index;
    }
    return candidates.isEmpty() ? 0 : candidates.first();
}

int DBManager::readLastMiddler1()
{
    QSettings ini(QDir(bookFolder()).filePath(kIniFile), QSettings::IniFormat);
    bool ok = false;
    int value = ini.value(kLmiKey, 1).toInt(&ok);
    if (!ok || value < 0 || value > 3)
        value = 0;
    log(QStringLiteral("read LMI: %1").arg(value));
    return value;
}

void DBManager::writeLastMiddler1()
{
    QSettings ini(QDir(bookFolder()).filePath(kIniFile), QSettings::IniFormat);
    ini.setValue(kLmiKey, relayIndexOf(curMIP) + 1);
}

QString DBManager::getAnswersInfo(int index) const
{
    QString text;
    if (index != -1)
        text = QStringLiteral("%1. ").arg(index + 1);
    for (auto it = midAnswers.cbegin(); it != midAnswers.cend(); ++it) {
        if (it.key() == index)
            continue;
        const QChar sign = it.value() == Enums::AC_Later ? QLatin1Char('#')
            : it.value() == Enums::AC_Able               ? QLatin1Char('+')
                                                         : QLatin1Char('-');
        text += QStringLiteral("%1%2 ").arg(it.key() + 1).arg(sign);
    }
    return text.trimmed();
}

// ---------------------------------------------------------------- docking

void DBManager::LookUpOwnHost(QObject* context, std::function<void(const QHostInfo&)> done)
{
    QHostInfo::lookupHost(QHostInfo::localHostName(), context, std::move(done));
}

// The addresses are looked up without blocking the thread; the dock goes out
// when the look-up of this attempt ends. A failed look-up keeps the addresses
// known before, so it announces no change; a dock then carries those.
void DBManager::refreshLanIps(bool dockAfter)
{
    const int forAttempt = attempt;
    addressLookUp(this, [this, dockAfter, forAttempt](const QHostInfo& info) {
        if (stopped)
            return;
        if (info.error() == QHostInfo::NoError) {
            const QByteArray v4 = RelayMessages::L4Bytes(info.addresses());
            const QByteArray v6 = RelayMessages::L6Bytes(info.addresses());
            if (haveLanIps && (v4 != lanIps4 || v6 != lanIps6))
                newIpsPending = true;
            haveLanIps = true;
            lanIps4 = v4;
            lanIps6 = v6;
        } else {
            log(QStringLiteral("address look-up failed: %1").arg(info.errorString()));
        }
        if (dockAfter && forAttempt == attempt) {
            // The relay now holds these addresses; a later change is news.
            haveLanIps = true;
            sendDock();
        }
    });
}

void DBManager::dockToMiddler()
{
    if (activeMidSocket)
        refreshLanIps(true);
}

void DBManager::sendDock()
{
    if (!activeMidSocket)
        return;
    writeMid(activeMidSocket,
        RelayMessages::Dock(Name(), lanPort, filePort, QString::fromLatin1(lanIps4.toBase64()),
            QString::fromLatin1(lanIps6.toBase64()), storage == Enums::FileStorage(2)));
}

void DBManager::dockAnswer(QTcpSocket* socket, const QByteArray& payload)
{
    curMIP = RelayMessages::PeerText(socket->peerAddress());
    writeLastMiddler1();
    const QJsonObject answer = QJsonDocument::fromJson(payloadText(payload).toUtf8()).object();
    if (!answer.contains(QStringLiteral("TP"))) {
        startTimerHb();
        setStatus(Enums::TS_Connected);
        return;
    }
    log(QStringLiteral("read MID_THREAD_TCP"));
    midThreadPort = quint16(answer.value(QStringLiteral("TP")).toString().toUInt());
    log(QStringLiteral("MID_THREAD_TCP %1").arg(midThreadPort));
    connectToMiddlerTcp();
}

void DBManager::connectToMiddlerTcp()
{
    if (!activeMidSocket)
        return;
    log(QStringLiteral("connectToMiddlerTcp"));
    QTcpSocket* socket = activeMidSocket;
    abortMidSocket(socket);
    socket->connectToHost(curMIP, midThreadPort, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    if (!socket->waitForConnected(midWait)) {
        log(QStringLiteral("!waitForConnected"));
        setStatus(Enums::TS_Autoconnect);
        startTimerHb();
        return;
    }
    log(QStringLiteral("waitForConnected"));
    writeMid(socket, RelayMessages::ProbeAtTp(Name()));
    startTimerHb();
    setStatus(Enums::TS_Connected);
}

void DBManager::setStatus(Enums::ThreadState newStatus)
{
    log(QStringLiteral("setStatus %1, curMIP: %2").arg(int(newStatus)).arg(curMIP));
    Enums::ThreadState old;
    {
        QMutexLocker locker(&dataLock);
        old = status;
    }
    const int chosen = relayIndexOf(curMIP);
    QString message;
    QString detail;
    if (old == Enums::TS_Stopped && newStatus == Enums::TS_Connected) {
        message = Translator::T(QStringLiteral("Connected to host server"));
        detail = getAnswersInfo(chosen);
    } else if (old == Enums::TS_Connected && newStatus == Enums::TS_Stopped) {
        message = Translator::T(QStringLiteral("Stop"));
    } else if (old == Enums::TS_Autoconnect && newStatus == Enums::TS_Connected) {
        message = Translator::T(QStringLiteral("Connection with host restored"));
        detail = getAnswersInfo(chosen);
    } else if (old == Enums::TS_Connected && newStatus == Enums::TS_Autoconnect) {
        message = Translator::T(QStringLiteral("Connection with host lost.")) + QLatin1Char(' ')
            + Translator::T(QStringLiteral("Start autoconnect"));
    } else if (old == Enums::TS_Stopped && newStatus == Enums::TS_Autoconnect) {
        message = Translator::T(QStringLiteral("Start autoconnect"));
    }
    if (!detail.isEmpty())
        log(QStringLiteral("sysInfo %1").arg(detail));
    if (!message.isEmpty())
        postDetail(message, detail);
    {
        QMutexLocker locker(&dataLock);
        status = newStatus;
    }
    if (old != newStatus)
        emit StatusChanged();
    log(QStringLiteral("END setStatus"));
}

// -------------------------------------------------------------- heartbeat

void DBManager::startTimerHb()
{
    log(QStringLiteral("start timerHb"));
    timerHb->start(NetTimings::Get().heartbeat);
    hbAnswered = true;
    lastHbAnswer = Clock::Now();
}

void DBManager::heartbitTimeout()
{
    if (stopped)
        return;
    switch (Status()) {
    case Enums::TS_Autoconnect:
        if (!timerMid->isActive())
            launch(false);
        return;
    case Enums::TS_Connected: {
        // Three heartbeat periods without an answer end the docking.
        const qint64 silent = lastHbAnswer.msecsTo(Clock::Now());
        if (!hbAnswered && silent > 3LL * NetTimings::Get().heartbeat) {
            log(QStringLiteral("last HB answer > 30, setStatus AutoConn"));
            setStatus(Enums::TS_Autoconnect);
            return;
        }
        hbAnswered = false;
        writeMid(activeMidSocket, RelayMessages::Heartbeat(Name()));
        if (newIpsPending)
            sendNewIpsPortToMiddler();
        return;
    }
    case Enums::TS_Stopped:
        timerHb->stop();
        return;
    }
}

void DBManager::sendNewIpsPortToMiddler()
{
    log(QStringLiteral("LAN ips/port changed, send to middler"));
    if (!activeMidSocket)
        return;
    writeMid(activeMidSocket,
        RelayMessages::NewIps(Name(), lanPort, QString::fromLatin1(lanIps4.toBase64()),
            QString::fromLatin1(lanIps6.toBase64())));
}

void DBManager::tcpMidDisconnected()
{
    if (stopped)
        return;
    log(QStringLiteral("tcpMidDisconnected"));
    if (sender() && sender() == activeMidSocket) {
        setStatus(Enums::TS_Autoconnect);
        launch(false);
    }
}

void DBManager::sendGoodbye()
{
    writeMid(activeMidSocket, RelayMessages::Goodbye(Name()));
}

// ---------------------------------------------------------------- reading

// Every complete frame of a notification is handled; a partial one waits for
// the next notification.
void DBManager::tcpMidReadyRead()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    QPointer<QTcpSocket> alive(socket);
    while (!stopped && alive && socket->state() == QAbstractSocket::ConnectedState) {
        QByteArray body;
        const FrameReader::Result read = midReaders[socket].next(socket, FrameLimits::AfterLogin, &body);
        if (read == FrameReader::NeedMore)
            return;
        packet32 p;
        FrameCodec::Decoded decoded = read == FrameReader::Refused
            ? FrameCodec::Oversized
            : FrameCodec::decode(body, FrameLimits::BeforeLogin, &p);
        if (read == FrameReader::Complete && !p.clientKey.isEmpty()) {
            // A relayed client's frame: held to the limit before login until
            // its login was accepted, as on the local network. A frame past
            // its limit is dropped; the link goes on.
            bool loggedIn = false;
            {
                QMutexLocker locker(&dataLock);
                loggedIn = midClients.contains(p.clientKey);
            }
            if (loggedIn && decoded == FrameCodec::Oversized)
                decoded = FrameCodec::decode(body, FrameLimits::AfterLogin, &p);
            const bool tooLong
                = !loggedIn && body.size() > FrameLimits::BeforeLogin + p.clientKey.toUtf8().size();
            LoginStore::Wipe(body);
            if (decoded == FrameCodec::Oversized || tooLong) {
                Logger::ProgramLog(Name(), QStringLiteral("relayed frame refused from %1").arg(p.clientKey));
                LoginStore::Wipe(p.data);
                if (loggedIn)
                    cleanMidClient(p.clientKey, true, true);
                continue;
            }
        } else if (read == FrameReader::Complete && decoded == FrameCodec::Oversized) {
            decoded = FrameCodec::decode(body, FrameLimits::AfterLogin, &p);
        }
        if (decoded == FrameCodec::Oversized) {
            Logger::ProgramLog(Name(), QStringLiteral("relay frame refused"));
            const bool active = socket == activeMidSocket;
            abortMidSocket(socket);
            if (active) {
                setStatus(Enums::TS_Autoconnect);
                launch(false);
            }
            return;
        }
        if (p.code != Enums::RC_MidHeartbeat)
            log(QStringLiteral("tcpMidReadyRead %1/%2").arg(int(p.code)).arg(int(p.code2)));
        if (decoded == FrameCodec::BadMarker) {
            log(QStringLiteral("READ NOT FROM KEST %1 %2 %3")
                    .arg(int(p.marker[0]))
                    .arg(int(p.marker[1]))
                    .arg(int(p.marker[2])));
            continue;
        }
        handleMidFrame(socket, p);
    }
}

void DBManager::handleMidFrame(QTcpSocket* socket, packet32& p)
{
    switch (int(p.code)) {
    case Enums::RC_MidProbe:
        probeAnswer(socket, p.data);
        break;
    case Enums::RC_MidDock:
        dockAnswer(socket, p.data);
        break;
    case Enums::RC_MidHeartbeat:
        hbAnswered = true;
        lastHbAnswer = Clock::Now();
        break;
    case Enums::RC_ManagerNewIps:
        log(QStringLiteral("middler response for ManagerNewIps"));
        newIpsPending = false;
        break;
    case Enums::RC_ClientGoodbye:
    case Enums::RC_MidToServer:
        relayedFrame(p);
        break;
    default:
        break;
    }
}

// ------------------------------------------------------- relayed clients

void DBManager::relayedFrame(packet32& p)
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
    sendTcpSocket(activeMidSocket, qint8(Enums::RC_MidToClient), qint8(Enums::RC_Confirm), key,
        QByteArray::number(int(p.code)));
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
    QString text = payloadText(p.data);
    QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    LoginStore::Wipe(text);
    auto wipeParts = [&parts]() {
        for (QString& part : parts)
            LoginStore::Wipe(part);
    };
    const QString origin = relayedOrigin(key, p.data);
    if (parts.size() < 5) {
        log(QStringLiteral("relayed login refused (malformed) %1").arg(key));
        wipeParts();
        throttle.refused(origin, steadyNow());
        return;
    }
    if (logFlag) {
        QStringList shown = parts;
        shown[1].clear();
        log(QStringLiteral("tcpMidRR RC_Login %1").arg(Str2::ToBase64(shown.join(QLatin1Char(':')))));
    }
    auto* client = new MidClient;
    client->clientKey = key;
    client->connectTime = Clock::Now();
    client->lastActivity = client->connectTime;
    client->login = parts[0];
    client->password = parts[1];
    client->clientVersion = parts[4];
    client->osKind = parts.size() == 6 ? parts[5].toInt() : 1;
    if (client->osKind == 1) {
        const int slash = parts[2].indexOf(QLatin1Char('\\'));
        client->device = slash < 0 ? QString() : parts[2].left(slash);
        client->osUser = slash < 0 ? QString() : parts[2].mid(slash + 1);
    } else {
        client->device = parts[2];
    }
    wipeParts();
    // The owner's empty login is never accepted through the relay: a relayed
    // client's key is not an address.
    const bool accepted = !client->login.isEmpty()
        && LoginStore::Check(QDir(bookFolder()).filePath(kIniFile), client->login, client->password);
    LoginStore::Wipe(client->password);
    if (!accepted) {
        Logger::ProgramLog(
            Name(), QStringLiteral("relayed login refused for \"%1\" (%2)").arg(client->login, key));
        delete client;
        throttle.refused(origin, steadyNow());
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
    if (!activeMidSocket)
        return;
    int lan = 0;
    QStringList keys;
    {
        QMutexLocker locker(&dataLock);
        lan = lanClients.size();
        keys = midClients.keys();
    }
    writeMid(activeMidSocket, RelayMessages::Clients(Name(), lan, keys));
}
