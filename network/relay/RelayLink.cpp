/*
 * Links a book's server to one of at most three relays and keeps the link up. Each attempt
 * connects to all relays and probes them; when all have answered or the wait is over, one able
 * relay is chosen, the others are dropped, and the dock goes out after a look-up of the own
 * addresses. The dock's answer starts the heartbeat, whose timer also drives new attempts while
 * the link is down. The host stores the link's state, and activeMidSocket is null until a relay is
 * chosen. Open() has to run before Launch().
 */
#include "network/relay/RelayLink.h"

#include <QDir>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QTcpSocket>
#include <QTimer>

#include "core/files/IniFile.h"
#include "core/text/Translator.h"
#include "core/time/Clock.h"
#include "network/login/LoginStore.h"
#include "network/relay/RelayMessages.h"
#include "network/server/ReadTurn.h"
#include "network/wire/FrameLimits.h"
#include "network/wire/NetTimings.h"
#include "network/wire/packet32.h"
#include "storage/book/Logger.h"

namespace {

const QString kIniFile = QStringLiteral("KestBook1_0.ini");
const QString kLmiKey = QStringLiteral("Properties/LMI");

QString payloadText(const QByteArray& data)
{
    const int zero = data.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? data : data.left(zero));
}

} // namespace

// `host` is held as a plain pointer and called from the slots, so it has to outlive the link.
RelayLink::RelayLink(RelayLinkHost* host_, const QStringList& relays, int answerWaitMs, quint16 filePort_,
    bool filesOnServer_, bool logFlag_, QObject* parent)
    : QObject(parent)
    , host(host_)
    , middlers(relays)
    , midWait(answerWaitMs)
    , filePort(filePort_)
    , filesOnServer(filesOnServer_)
    , logFlag(logFlag_)
{
}

void RelayLink::LookUpOwnHost(QObject* context, std::function<void(const QHostInfo&)> done)
{
    // lookupHost() returns at once; `done` is called later through the event loop.
    QHostInfo::lookupHost(QHostInfo::localHostName(), context, std::move(done));
}

// The index of the relay at `host`; the first one for an unknown host.
int RelayLink::relayIndexOf(const QString& relayHost) const
{
    return qMax(0, RelayMessages::RelayIndex(RelayMessages::RelayHosts(middlers), relayHost));
}

void RelayLink::post(const QString& text)
{
    emit Monitor(Translator::T(text), QString());
}

void RelayLink::log(const QString& text)
{
    if (logFlag)
        programLog.Write(host->RelayBookName(), text);
}

void RelayLink::note(const QString& text)
{
    // Written whatever logFlag says, unlike log(): refused frames are reported this way.
    programLog.Write(host->RelayBookName(), text);
}

void RelayLink::Open(quint16 lanPort_)
{
    // timerMid doubles as the sign that Open() has run: a second call would add another set of
    // sockets, and Launch() and Close() do nothing without it.
    if (timerMid)
        return;
    lanPort = lanPort_;
    timerMid = new QTimer(this);
    timerHb = new QTimer(this);
    timerHb->setObjectName(QStringLiteral("heartbeat"));
    // Only the indexes 0 to 2 are known to the choice of a relay.
    middlers = middlers.mid(0, 3);
    // One socket per relay, in the order of `middlers`, so that a relay's index also finds its
    // socket in midTimeout().
    for (int i = 0; i < middlers.size(); ++i) {
        auto* socket = new QTcpSocket(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::connected, this, &RelayLink::tcpMidConnected);
        connect(socket, &QTcpSocket::readyRead, this, &RelayLink::tcpMidReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &RelayLink::tcpMidDisconnected);
        midSockets.append(socket);
    }
    connect(timerMid, &QTimer::timeout, this, &RelayLink::midTimeout);
    connect(timerHb, &QTimer::timeout, this, &RelayLink::heartbitTimeout);
    timerMid->setSingleShot(true);
}

void RelayLink::Halt()
{
    // Only the flag is set: the handlers of timers and sockets then return early, while the
    // connections stay open until Close().
    stopped = true;
}

void RelayLink::Close()
{
    stopped = true;
    if (!timerMid)
        return;
    timerMid->stop();
    timerHb->stop();
    if (activeMidSocket && activeMidSocket->state() == QAbstractSocket::ConnectedState)
        writeMid(activeMidSocket, RelayMessages::Goodbye(host->RelayBookName()));
    abortMidSockets(false);
    activeMidSocket = nullptr;
}

void RelayLink::writeMid(QTcpSocket* socket, const packet32& p)
{
    if (!socket)
        return;
    socket->write(p.Frame());
    // Hands the frame to the system at once. Close() relies on this for its goodbye, as the abort
    // that follows throws away what is still in the socket's buffer.
    socket->flush();
}

void RelayLink::SendToClient(const QString& key, qint8 code2, const QByteArray& data)
{
    writeMid(activeMidSocket, packet32(qint8(Enums::RC_MidToClient), code2, 0, key, data));
}

void RelayLink::SendClients(int lanClients, const QStringList& relayedKeys)
{
    if (!activeMidSocket)
        return;
    writeMid(activeMidSocket, RelayMessages::Clients(host->RelayBookName(), lanClients, relayedKeys));
}

// The signals stay connected: blocking them only keeps the abort's
// disconnection from ending the link.
void RelayLink::abortMidSocket(QTcpSocket* socket)
{
    // A partial frame belongs to the connection now ending; kept, it would be joined to the first
    // bytes of the next connection on this socket.
    midReaders.remove(socket);
    const bool blocked = socket->blockSignals(true);
    socket->abort();
    socket->blockSignals(blocked);
}

void RelayLink::abortMidSockets(bool exceptActive)
{
    for (QTcpSocket* socket : qAsConst(midSockets)) {
        if (!exceptActive || socket != activeMidSocket)
            abortMidSocket(socket);
    }
}

// ---------------------------------------------------------------- attempt

void RelayLink::Launch(bool firstTime)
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
    // What is left of the last attempt goes first: old answers would count towards the new one,
    // and connectToHost() needs a socket that is not connected.
    timerMid->stop();
    abortMidSockets(false);
    activeMidSocket = nullptr;
    midAnswers.clear();
    curMIP.clear();
    // Lets an address look-up begun in an earlier attempt see that its dock is out of date.
    ++attempt;
    emit HostConnecting(1);
    if (firstTime)
        post(QStringLiteral("Connection attempt"));
    const QString tag = host->RelayBookTag();
    for (int i = 0; i < midSockets.size(); ++i) {
        log(QStringLiteral("#%1 connect to host %2").arg(tag).arg(i));
        midSockets[i]->connectToHost(RelayMessages::RelayHost(middlers, i), RelayMessages::RelayPort,
            QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    }
    // One wait covers all relays together; probeAnswer() cuts it short once every relay has
    // answered.
    timerMid->start(midWait);
}

void RelayLink::tcpMidConnected()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    // Once a relay is chosen, no further one is probed. This also leaves out the second connection
    // made in connectToMiddlerTcp(), which sends a probe of its own.
    if (stopped || !socket || socket->peerPort() != RelayMessages::RelayPort || activeMidSocket)
        return;
    writeMid(socket, RelayMessages::Probe(host->RelayBookName()));
}

void RelayLink::probeAnswer(QTcpSocket* socket, const QByteArray& text)
{
    bool ok = false;
    int answer = payloadText(text).trimmed().toInt(&ok);
    if (!ok)
        answer = Enums::AC_Refused;
    // Keyed by the relay's index, so a second answer from the same relay replaces its first
    // instead of raising the count.
    midAnswers.insert(relayIndexOf(RelayMessages::PeerText(socket->peerAddress())), answer);
    if (midAnswers.size() >= middlers.size())
        midTimeout();
}

// Ends an attempt in one of three ways. No answer, or a request to come back later, leaves the
// next try to the heartbeat timer; an able relay is docked to; refusals alone stop the link and
// its timer.
void RelayLink::midTimeout()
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
    // One AC_Later outweighs an able relay: with relay 0 able and relay 1 answering later, nothing
    // is docked and the attempt is repeated.
    if (midAnswers.isEmpty() || later) {
        if (later)
            log(QStringLiteral("Conn_F"));
        const Enums::ThreadState now = host->RelayState();
        // Only an attempt made from the stopped state reports its failure here; the repeated ones
        // stay quiet.
        if (now == Enums::TS_Stopped) {
            log(QStringLiteral("needAC, status Stopped"));
            emit Monitor(Translator::T(QStringLiteral("Connect to host server failed")), getAnswersInfo(-1));
        }
        // When already in TS_Autoconnect, the state and the repeating heartbeat timer are left as
        // they are.
        if (now != Enums::TS_Autoconnect) {
            SetStatus(Enums::TS_Autoconnect);
            startTimerHb();
        }
        emit HostConnecting(2);
        return;
    }
    if (!able.isEmpty()) {
        // The ini file holds the last relay's index plus one. With 1 stored and relays 0 and 2
        // able, the search starts after relay 0, finds relay 1 not able and takes relay 2.
        const int next = getNextMidIndex(readLastMiddler1() - 1, able);
        activeMidSocket = midSockets.value(next);
        // The sockets not chosen are closed with their signals blocked, so their end starts no new
        // attempt.
        abortMidSockets(true);
        if (activeMidSocket)
            refreshLanIps(true);
        return;
    }
    log(QStringLiteral("Conn_P empty"));
    // Stored without SetStatus(), so neither StatusChanged nor one of its messages goes out;
    // HostConnecting(0) and the message below tell of the refusal.
    host->StoreRelayState(Enums::TS_Stopped);
    timerHb->stop();
    emit HostConnecting(0);
    abortMidSockets(false);
    activeMidSocket = nullptr;
    emit Monitor(Translator::T(QStringLiteral("Connect to host server failed")) + QStringLiteral(": ")
            + Translator::T(QStringLiteral("Access denied")),
        getAnswersInfo(-1));
}

int RelayLink::getNextMidIndex(int current, const QList<int>& candidates) const
{
    if (current < 0 || current > 2)
        current = 2;
    // The third step comes back to `current` itself, so the relay used last is chosen again when
    // it is the only able one.
    for (int step = 1; step <= 3; ++step) {
        const int index = (current + step) % 3;
        if (candidates.contains(index))
            return index;
    }
    return candidates.isEmpty() ? 0 : candidates.first();
}

int RelayLink::readLastMiddler1()
{
    QSettings ini(QDir(host->RelayBookFolder()).filePath(kIniFile), QSettings::IniFormat);
    bool ok = false;
    // Without the key the value is 1, and the search begins at relay 1; a value that is no number
    // or lies outside 0 to 3 becomes 0, and the search begins at relay 0.
    int value = ini.value(kLmiKey, 1).toInt(&ok);
    if (!ok || value < 0 || value > 3)
        value = 0;
    log(QStringLiteral("read LMI: %1").arg(value));
    return value;
}

void RelayLink::writeLastMiddler1()
{
    // A hint for the next start: a file that cannot take it stays as it is.
    const int index = relayIndexOf(curMIP) + 1;
    IniFile::Change(QDir(host->RelayBookFolder()).filePath(kIniFile),
        [index](QSettings& ini) { ini.setValue(kLmiKey, index); });
}

// A short text of the relays' answers, numbered from 1: '+' able, '#' later, '-' anything else.
// The chosen relay leads without a sign: with index 0 chosen and relay 1 answering later, the text
// is "1. 2#". An index of -1 means that none was chosen.
QString RelayLink::getAnswersInfo(int index) const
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

// The addresses are looked up without blocking the thread; the dock goes out
// when the look-up of this attempt ends. A failed look-up keeps the addresses
// known before, so it announces no change; a dock then carries those.
void RelayLink::refreshLanIps(bool dockAfter)
{
    const int forAttempt = attempt;
    addressLookUp(this, [this, dockAfter, forAttempt](const QHostInfo& info) {
        if (stopped)
            return;
        if (info.error() == QHostInfo::NoError) {
            const QByteArray v4 = RelayMessages::L4Bytes(info.addresses());
            const QByteArray v6 = RelayMessages::L6Bytes(info.addresses());
            // Only a difference from addresses already held counts as a change; the first
            // successful look-up just sets them.
            if (haveLanIps && (v4 != lanIps4 || v6 != lanIps6))
                newIpsPending = true;
            haveLanIps = true;
            lanIps4 = v4;
            lanIps6 = v6;
        } else {
            log(QStringLiteral("address look-up failed: %1").arg(info.errorString()));
        }
        // A newer Launch() has raised `attempt` in the meantime; that attempt docks through a
        // look-up of its own.
        if (dockAfter && forAttempt == attempt) {
            // The relay now holds these addresses; a later change is news.
            haveLanIps = true;
            sendDock();
        }
    });
}

void RelayLink::sendDock()
{
    if (!activeMidSocket)
        return;
    writeMid(activeMidSocket,
        RelayMessages::Dock(host->RelayBookName(), lanPort, filePort, QString::fromLatin1(lanIps4.toBase64()),
            QString::fromLatin1(lanIps6.toBase64()), filesOnServer));
}

void RelayLink::dockAnswer(QTcpSocket* socket, const QByteArray& payload)
{
    // Set before the calls below, as both writeLastMiddler1() and SetStatus() work out the relay's
    // index from it.
    curMIP = RelayMessages::PeerText(socket->peerAddress());
    writeLastMiddler1();
    const QJsonObject answer = QJsonDocument::fromJson(payloadText(payload).toUtf8()).object();
    // Without "TP" the link stays on this connection; with it, the relay names the port on which
    // the link goes on.
    if (!answer.contains(QStringLiteral("TP"))) {
        startTimerHb();
        SetStatus(Enums::TS_Connected);
        return;
    }
    log(QStringLiteral("read MID_THREAD_TCP"));
    midThreadPort = quint16(answer.value(QStringLiteral("TP")).toString().toUInt());
    log(QStringLiteral("MID_THREAD_TCP %1").arg(midThreadPort));
    connectToMiddlerTcp();
}

void RelayLink::connectToMiddlerTcp()
{
    if (!activeMidSocket)
        return;
    log(QStringLiteral("connectToMiddlerTcp"));
    QTcpSocket* socket = activeMidSocket;
    // The same socket object is used again for the new port, so activeMidSocket stays valid.
    abortMidSocket(socket);
    socket->connectToHost(curMIP, midThreadPort, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    // Blocks the thread for up to midWait milliseconds. On failure the state becomes
    // TS_Autoconnect, and the next tick of the heartbeat timer starts a new attempt.
    if (!socket->waitForConnected(midWait)) {
        log(QStringLiteral("!waitForConnected"));
        SetStatus(Enums::TS_Autoconnect);
        startTimerHb();
        return;
    }
    log(QStringLiteral("waitForConnected"));
    writeMid(socket, RelayMessages::ProbeAtTp(host->RelayBookName()));
    startTimerHb();
    SetStatus(Enums::TS_Connected);
}

// The pair of old and new state picks the message; a pair not listed is stored without one.
// Monitor goes out before the new state is stored and StatusChanged after it, so a slot called
// directly by Monitor still finds the old state.
void RelayLink::SetStatus(Enums::ThreadState newStatus)
{
    log(QStringLiteral("setStatus %1, curMIP: %2").arg(int(newStatus)).arg(curMIP));
    const Enums::ThreadState old = host->RelayState();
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
        emit Monitor(message, detail);
    host->StoreRelayState(newStatus);
    if (old != newStatus)
        emit StatusChanged();
    log(QStringLiteral("END setStatus"));
}

// -------------------------------------------------------------- heartbeat

void RelayLink::startTimerHb()
{
    log(QStringLiteral("start timerHb"));
    timerHb->start(NetTimings::Get().heartbeat);
    // Starts out as answered, so the silence is judged only after a heartbeat has been sent, and
    // is measured from this moment until a first answer comes.
    hbAnswered = true;
    lastHbAnswer = Clock::Now();
}

void RelayLink::heartbitTimeout()
{
    if (stopped)
        return;
    switch (host->RelayState()) {
    case Enums::TS_Autoconnect:
        // While timerMid runs, an attempt still waits for its answers, and a new Launch() would
        // abort it.
        if (!timerMid->isActive())
            Launch(false);
        return;
    case Enums::TS_Connected: {
        // Three heartbeat periods without an answer end the docking.
        const qint64 silent = lastHbAnswer.msecsTo(Clock::Now());
        // With a heartbeat of 10000 ms the silence must exceed 30000 ms. Both tests are needed: a
        // heartbeat just answered clears the first one.
        if (!hbAnswered && silent > 3LL * NetTimings::Get().heartbeat) {
            log(QStringLiteral("last HB answer > 30, setStatus AutoConn"));
            // The silent socket is not closed here; Launch() aborts it at the next tick.
            SetStatus(Enums::TS_Autoconnect);
            return;
        }
        hbAnswered = false;
        writeMid(activeMidSocket, RelayMessages::Heartbeat(host->RelayBookName()));
        // Repeated with each heartbeat until the relay's answer clears the flag in
        // handleMidFrame(), so a message that got lost is sent again.
        if (newIpsPending)
            sendNewIpsPortToMiddler();
        return;
    }
    case Enums::TS_Stopped:
        timerHb->stop();
        return;
    }
}

void RelayLink::sendNewIpsPortToMiddler()
{
    log(QStringLiteral("LAN ips/port changed, send to middler"));
    if (!activeMidSocket)
        return;
    writeMid(activeMidSocket,
        RelayMessages::NewIps(host->RelayBookName(), lanPort, QString::fromLatin1(lanIps4.toBase64()),
            QString::fromLatin1(lanIps6.toBase64())));
}

void RelayLink::tcpMidDisconnected()
{
    if (stopped)
        return;
    log(QStringLiteral("tcpMidDisconnected"));
    // Only the loss of the chosen relay ends the link; a relay that closes its connection while
    // being probed changes nothing. The new attempt starts at once instead of at the next
    // heartbeat.
    if (sender() && sender() == activeMidSocket) {
        SetStatus(Enums::TS_Autoconnect);
        Launch(false);
    }
}

// ---------------------------------------------------------------- reading

void RelayLink::tcpMidReadyRead()
{
    if (auto* socket = qobject_cast<QTcpSocket*>(sender()))
        readMid(socket);
}

// The complete frames are handled a bounded turn at a time, the rest at the
// next turn of the event loop; a partial frame waits for the next
// notification.
void RelayLink::readMid(QTcpSocket* socket)
{
    QPointer<QTcpSocket> alive(socket);
    ReadTurn turn;
    // Tested again for each frame, because handling one can halt the link, abort the socket or
    // destroy it.
    while (!stopped && alive && socket->state() == QAbstractSocket::ConnectedState) {
        if (turn.Spent()) {
            // The rest has to be scheduled: readyRead is not emitted again for bytes that have
            // already arrived.
            ReadTurn::Later(socket, [this, socket]() { readMid(socket); });
            return;
        }
        turn.Took();
        QByteArray body;
        // The reader is looked up anew for each frame, as handling the one before may have aborted
        // the socket and removed its reader.
        const FrameReader::Result read = midReaders[socket].next(socket, FrameLimits::AfterLogin, &body);
        if (read == FrameReader::NeedMore) {
            ReadTurn::FitBuffer(socket, midReaders[socket].pendingLength());
            return;
        }
        packet32 p;
        // The limit depends on the client's key, which is known only after decoding, so each
        // complete frame is first decoded with the limit before login.
        FrameCodec::Decoded decoded = read == FrameReader::Refused
            ? FrameCodec::Oversized
            : FrameCodec::decode(body, FrameLimits::BeforeLogin, &p);
        if (read == FrameReader::Complete && !p.clientKey.isEmpty()) {
            // A relayed client's frame: held to the limit before login until
            // its login was accepted, as on the local network. A frame past
            // its limit is dropped; the link goes on.
            const bool loggedIn = host->RelayedClientKnown(p.clientKey);
            if (loggedIn && decoded == FrameCodec::Oversized)
                decoded = FrameCodec::decode(body, FrameLimits::AfterLogin, &p);
            // The bytes of the key are allowed on top of the limit: with a key of 20 bytes, a body
            // of up to BeforeLogin + 20 bytes passes.
            const bool tooLong
                = !loggedIn && body.size() > FrameLimits::BeforeLogin + p.clientKey.toUtf8().size();
            // The body may hold a login's password; from here on only the decoded packet is
            // needed.
            LoginStore::Wipe(body);
            if (decoded == FrameCodec::Oversized || tooLong) {
                note(QStringLiteral("relayed frame refused from %1").arg(p.clientKey));
                LoginStore::Wipe(p.data);
                // The host is told only about clients it knows as logged in; for others the
                // dropped frame is just noted.
                if (loggedIn)
                    host->RelayedClientRefused(p.clientKey);
                continue;
            }
        } else if (read == FrameReader::Complete && decoded == FrameCodec::Oversized) {
            // A frame without a client key is the relay's own and may use the larger limit.
            decoded = FrameCodec::decode(body, FrameLimits::AfterLogin, &p);
        }
        // Reached with a length the reader refused or with a relay's own frame past its limit;
        // both end the connection, whereas a client's frame was only dropped.
        if (decoded == FrameCodec::Oversized) {
            note(QStringLiteral("relay frame refused"));
            const bool active = socket == activeMidSocket;
            abortMidSocket(socket);
            // The abort emits no signal, so tcpMidDisconnected() does not run and the new attempt
            // has to be started here.
            if (active) {
                SetStatus(Enums::TS_Autoconnect);
                Launch(false);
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

void RelayLink::handleMidFrame(QTcpSocket* socket, packet32& p)
{
    switch (int(p.code)) {
    case Enums::RC_MidProbe:
        probeAnswer(socket, p.data);
        break;
    case Enums::RC_MidDock:
        dockAnswer(socket, p.data);
        break;
    case Enums::RC_MidHeartbeat:
        // Only this answer counts as a sign of life; other frames from the relay do not shorten
        // the silence measured in heartbitTimeout().
        hbAnswered = true;
        lastHbAnswer = Clock::Now();
        break;
    case Enums::RC_ManagerNewIps:
        log(QStringLiteral("middler response for ManagerNewIps"));
        newIpsPending = false;
        break;
    case Enums::RC_ClientGoodbye:
    case Enums::RC_MidToServer:
        // A client's frames and its goodbye go to the host unread; frames with a code not listed
        // are ignored.
        host->RelayedFrame(p);
        break;
    default:
        break;
    }
}
