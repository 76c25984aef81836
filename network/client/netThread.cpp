/*
 * Runs one client connection with blocking waits inside slots of the thread's own event loop.
 * lookForServer asks the relays side by side; the first usable answer leads straight into
 * connectToServer, which tries the local addresses and then the relay. tcpReadyRead is the one
 * reader of tcpSocket: it sets the login flags, records codes in received and emits packets, and
 * the waiting methods check those results between slices. A failure sets stopped, which turns away
 * reads and requests until it is cleared; leaving cuts the waits short. An empty LanIP() means
 * that requests are wrapped for the relay.
 */
#include "network/client/netThread.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QMutexLocker>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTimer>

#include "core/text/Translator.h"
#include "network/login/LoginStore.h"
#include "network/relay/RelayMessages.h"
#include "network/wire/FrameLimits.h"
#include "network/wire/NetTimings.h"
#include "storage/book/Logger.h"

namespace {

// Slice of every blocking wait: the longest a leaving window waits for a
// wait to notice.
constexpr int kSliceMs = 250;
// Slice of readUntil, which reads and checks the received codes after each one. waitForData
// divides it again by kSliceMs, so leaving is still noticed at the shorter interval.
constexpr int kAckSliceMs = 500;

// Signals and slots that cross threads are queued, and Qt can copy their arguments only for
// registered types. The static initialiser runs once, however many client threads are created.
void registerMetaTypes()
{
    static const bool done = [] {
        qRegisterMetaType<Enums::RCode>("Enums::RCode");
        qRegisterMetaType<packet32>("packet32");
        qRegisterMetaType<QTcpSocket*>("QTcpSocket*");
        qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
        qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
        return true;
    }();
    (void)done;
}

} // namespace

netThread::netThread(QString name_, bool logEnabled_, bool skipLan_)
    : name(name_)
    , lookUpFrames([this](const QString& text) { log(text); })
    , logEnabled(logEnabled_)
    , skipLan(skipLan_)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString user = env.value(QStringLiteral("USERNAME"));
    if (user.isEmpty())
        user = env.value(QStringLiteral("USER"));
    // Gives for example PC1\ann; when both variables are empty the text ends with the backslash.
    hostUser = QStringLiteral("%1\\%2").arg(QHostInfo::localHostName(), user);
    middlers = RelayMessages::RelayEntries();
    registerMetaTypes();
    // The object lives in its thread before run() makes its children.
    moveToThread(this);
    start(QThread::InheritPriority);
}

netThread::~netThread()
{
    // Both flags are set before quit(), because quit() only ends exec() and cannot interrupt a
    // slot that is blocked in a wait. The second wait has no limit: the thread uses this object's
    // members, so they must not be destroyed before run() has returned.
    stopped.store(true);
    leaving.store(true);
    quit();
    if (!wait(5000)) {
        Logger::ProgramLog(Name(), QStringLiteral("client thread still waits; waiting on"));
        wait();
    }
    LoginStore::Wipe(pass);
}

void netThread::run()
{
    // Created here and not in the constructor, so that the socket belongs to the running thread.
    // Its readyRead then calls tcpReadyRead directly, also from inside a blocking wait.
    tcpSocket = new QTcpSocket(this);
    // Small frames, answered at once: no Nagle delay (set once connected).
    connect(tcpSocket, &QTcpSocket::connected, this,
        [this]() { tcpSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    midTimer = new QTimer(this);
    connect(tcpSocket, &QTcpSocket::readyRead, this, &netThread::tcpReadyRead);
    connect(midTimer, &QTimer::timeout, this, &netThread::midTimeout);
    exec();
    // The sockets and the timer belong to this thread: they go here.
    for (QTcpSocket* s : qAsConst(midSockets))
        delete s;
    midSockets.clear();
    delete tcpSocket;
    tcpSocket = nullptr;
    delete midTimer;
    midTimer = nullptr;
}

// ------------------------------------------------------------ shared texts

QString netThread::Name() const
{
    QMutexLocker locker(&textLock);
    return name;
}

QString netThread::Login() const
{
    QMutexLocker locker(&textLock);
    return login;
}

QString netThread::HostUser() const
{
    QMutexLocker locker(&textLock);
    return hostUser;
}

QString netThread::LanIP() const
{
    QMutexLocker locker(&textLock);
    return lanIP;
}

// Reads both texts under one lock. Calling Login() or HostUser() while holding textLock would
// deadlock, since the mutex is not recursive.
QString netThread::UserShown() const
{
    QMutexLocker locker(&textLock);
    return login.isEmpty() ? hostUser : login;
}

void netThread::setLanIP(const QString& address)
{
    QMutexLocker locker(&textLock);
    lanIP = address;
}

// Name() takes textLock, so log must not be called by code that already holds it.
void netThread::log(const QString& text) const
{
    if (logEnabled)
        Logger::ProgramLog(Name(), text);
}

// ------------------------------------------------------------------ slots

bool netThread::setConnectionParams(QString name_, QString login_, QString pass_)
{
    // One lock covers the whole change, so loginPayload cannot pair a new login with an old
    // password. The old password is wiped before it is overwritten.
    QMutexLocker locker(&textLock);
    name = name_;
    login = login_;
    LoginStore::Wipe(pass);
    pass = pass_;
    credKind = 0;
    return true;
}

void netThread::clearConnectionParams()
{
    QMutexLocker locker(&textLock);
    name.clear();
    login.clear();
    LoginStore::Wipe(pass);
}

void netThread::setStopped(bool stop)
{
    log(QStringLiteral("setStopped %1").arg(stop ? 1 : 0));
    stopped.store(stop);
}

void netThread::preparingToDie()
{
    // The order matters: reads are turned away and the handlers disconnected before the socket is
    // aborted, so nothing is processed during the teardown. The null checks cover a call made when
    // run() has not yet created the socket and the timer.
    stopped.store(true);
    if (tcpSocket)
        disconnect(tcpSocket, &QTcpSocket::readyRead, this, &netThread::tcpReadyRead);
    if (midTimer) {
        disconnect(midTimer, &QTimer::timeout, this, &netThread::midTimeout);
        midTimer->stop();
    }
    if (tcpSocket)
        tcpSocket->abort();
    closeLookUps();
    wipeSecrets();
    log(QStringLiteral("preptodie END"));
}

// ----------------------------------------------------------------- look-up

void netThread::lookForServer()
{
    log(QStringLiteral("T lookForServer"));
    // A new look-up starts afresh, also on a thread used for another book.
    stopped.store(false);
    // Clears the partly read relay frames too. The resets below drop everything the previous
    // look-up and login left, so that an old address, code or half-read frame length cannot be
    // taken for a new one.
    closeLookUps();
    ServerInfo = serverInformation();
    middlerIp.clear();
    middlerIdx = -1;
    setLanIP(QString());
    loggedIn = false;
    lookUpDone = false;
    badAnswers = 0;
    lookUpFailure.clear();
    received.clear();
    frameLength.reset();
    for (int i = 0; i < middlers.size(); ++i) {
        auto* socket = new QTcpSocket(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::connected, this, &netThread::tcpMidConnected);
        connect(socket, &QTcpSocket::readyRead, this, &netThread::tcpMidReadyRead);
        const QString host = RelayMessages::RelayHost(middlers, i);
        // The index keeps the keys distinct when a host is listed twice: "0/a" and "1/a" are two
        // entries. That matters because refuseLookUpAnswer compares its count with the size of
        // this table.
        midSockets.insert(QStringLiteral("%1/%2").arg(i).arg(host), socket);
        socket->connectToHost(
            host, RelayMessages::RelayPort, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    }
    midTimer->setSingleShot(true);
    // One timer covers all relays together. With an empty relay list no socket is made, and this
    // timer is what ends the look-up with a failure.
    midTimer->start(NetTimings::Get().lookUp);
}

void netThread::tcpMidConnected()
{
    log(QStringLiteral("T tcpMidConnected"));
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (socket)
        sendTcpSocket(socket, qint8(Enums::RC_MidLookUp), 0, Name().toUtf8());
}

void netThread::sendTcpSocket(QTcpSocket* socket, qint8 rcode, qint8 rcode2, QByteArray content)
{
    // Numbers run from 1 to 255 and 0 is not sent: after 254 comes 255, then 1.
    if (packetCounter >= 255)
        packetCounter = 0;
    ++packetCounter;
    const packet32 p(rcode, rcode2, packetCounter, QString(), content);
    socket->write(p.Frame());
    socket->flush();
}

void netThread::tcpMidReadyRead()
{
    // Once an answer is accepted, what the other relays still send is ignored.
    if (stopped.load() || lookUpDone)
        return;
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    const QString key
        = socket->peerAddress().toString() + QLatin1Char(':') + QString::number(socket->peerPort());
    packet32 answer;
    switch (lookUpFrames.next(socket, key, &answer)) {
    case LookUpFrames::NeedMore:
        return;
    case LookUpFrames::Refused:
        Logger::ProgramLog(Name(), QStringLiteral("relay frame length refused from %1").arg(key));
        // The signals are cut before the abort, so this socket calls no slot again. It stays in
        // midSockets but is not counted in badAnswers, so with three relays, one dropped here and
        // two unusable, the count stops at 2 of 3 and the timer ends the look-up.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        return;
    case LookUpFrames::ServerInfo:
        takeLookUpAnswer(socket, answer);
        return;
    }
}

void netThread::takeLookUpAnswer(QTcpSocket* socket, const packet32& answer)
{
    // The answer is read into a copy, so an unusable one leaves ServerInfo as it was.
    serverInformation info = ServerInfo;
    QString version;
    const RelayMessages::LookUpResult result = RelayMessages::ReadLookUpAnswer(answer.data, &info, &version);
    if (result != RelayMessages::Usable) {
        refuseLookUpAnswer(socket, result, version);
        return;
    }
    ServerInfo = info;
    const QHostAddress peer = socket->peerAddress();
    middlerIp = RelayMessages::PeerText(peer);
    if (peer.protocol() == QAbstractSocket::IPv6Protocol)
        log(QStringLiteral("hostToIpv4String %1").arg(peer.toIPv4Address()));
    middlerIdx = RelayMessages::RelayIndex(RelayMessages::RelayHosts(middlers), middlerIp);
    // Set before connectToServer, which blocks this slot through the whole login. The event loop
    // does not run meanwhile, so midTimer cannot fire in the middle of it.
    lookUpDone = true;
    connectToServer();
    midTimeout(); // the look-up connections are released
}

void netThread::refuseLookUpAnswer(
    QTcpSocket* socket, RelayMessages::LookUpResult result, const QString& version)
{
    switch (result) {
    case RelayMessages::NoVersion:
        log(QStringLiteral("no version"));
        break;
    case RelayMessages::OtherVersion:
        log(QStringLiteral("version %1, base version %2")
                .arg(QLatin1String(RelayMessages::ProtocolVersion), version));
        // This is the one refusal with a text for the user. It is kept when a later relay fails
        // for another reason, and is shown if the look-up ends without a usable answer.
        lookUpFailure = Translator::T(QStringLiteral("Base \"%1\" works under the control of Kest v%2."))
                            .arg(Name(), version);
        break;
    case RelayMessages::NoLanPort:
        log(QStringLiteral("no lan port"));
        break;
    case RelayMessages::NoFilePort:
        log(QStringLiteral("no file port"));
        break;
    default:
        log(QStringLiteral("no lan ips"));
        break;
    }
    // Another relay may still answer; when every relay answered unusably
    // the look-up ends at once.
    disconnect(socket, &QTcpSocket::readyRead, this, &netThread::tcpMidReadyRead);
    // The disconnect above lets each relay count once. With three relays the third unusable answer
    // ends the look-up without waiting for the timer.
    if (++badAnswers >= midSockets.size()) {
        midTimer->stop();
        closeLookUps();
        fail(lookUpFailure);
    }
}

void netThread::midTimeout()
{
    if (stopped.load())
        return;
    midTimer->stop();
    log(QStringLiteral("midTimeout %1").arg(middlerIp));
    closeLookUps();
    // An address here means that a relay's answer was accepted, so only the sockets had to be
    // released.
    if (middlerIp.isEmpty())
        fail(lookUpFailure);
}

void netThread::closeLookUps()
{
    for (QTcpSocket* s : qAsConst(midSockets)) {
        // Signals are blocked first, since abort() would otherwise emit into slots while the table
        // is being walked.
        s->blockSignals(true);
        s->abort();
        s->deleteLater(); // it may be the one whose readyRead is handled
    }
    midSockets.clear();
    lookUpFrames.clear();
}

void netThread::fail(const QString& msg)
{
    // Set before the signal, so that requests already queued are dropped when their turn comes.
    stopped.store(true);
    emit RequestTimeout(msg);
}

// ------------------------------------------------------------------ login

QByteArray netThread::loginPayload() const
{
    // The fields are joined by colons in a fixed order, for example ann:pw:PC1\ann:0:, then the
    // program version, then :4. The result holds the password in plain text, so callers wipe it
    // once the frame is built.
    QMutexLocker locker(&textLock);
    const QString text = QStringList {login, pass, hostUser, QString::number(credKind),
        QLatin1String(RelayMessages::ProgramVersion), QString::number(osKind)}
                             .join(QLatin1Char(':'));
    return text.toUtf8();
}

quint8 netThread::nextPacketNumber()
{
    // Numbers run from 1 to 251: 250 gives 251, and 251 gives 1. The counter is shared with
    // sendTcpSocket, so a value above 251 left by the look-up also continues at 1.
    if (packetCounter >= 251)
        packetCounter = 0;
    return ++packetCounter;
}

void netThread::writeFrame(const QByteArray& bytes)
{
    tcpSocket->write(bytes);
    // Pushes the bytes out now: the event loop, which would otherwise send them, stands still
    // while a slot blocks.
    tcpSocket->flush();
}

bool netThread::waitConnected(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!leaving.load()) {
        // The state is checked before the time, so a connection that is already made counts even
        // when nothing is left of ms.
        if (tcpSocket->state() == QAbstractSocket::ConnectedState)
            return true;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0 || tcpSocket->state() == QAbstractSocket::UnconnectedState)
            return false;
        if (tcpSocket->waitForConnected(int(qMin<qint64>(left, kSliceMs))))
            return true;
    }
    return false;
}

bool netThread::waitForData(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!leaving.load()) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0 || tcpSocket->state() != QAbstractSocket::ConnectedState)
            return false;
        // With ms = 600 the waits are 250, 250 and 100, and leaving is checked before each. Only
        // newly arriving data ends a wait with true; bytes already buffered do not, which is why
        // callers also call tcpReadyRead themselves.
        if (tcpSocket->waitForReadyRead(int(qMin<qint64>(left, kSliceMs))))
            return true;
    }
    return false;
}

bool netThread::waitLoginAnswer(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // Reads first, because the answer may already be in the buffer, where waitForData would not
    // report it. The flags tested below are set by tcpReadyRead. Each round waits only for what is
    // left, so ms bounds the whole wait.
    tcpReadyRead();
    while (!loginAnswered && !loginRefused) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0 || !waitForData(int(left)))
            break;
        tcpReadyRead();
    }
    // A refusal, a timeout and a closed connection all give false; a caller that must tell them
    // apart looks at loginRefused or the socket's state.
    return loginAnswered;
}

bool netThread::lanAttempt(const QString& address, const QByteArray& frame, bool resendLine)
{
    const NetTimings t = NetTimings::Get();
    tcpSocket->abort();
    // A length half read from the previous connection would misplace every frame of the new one.
    frameLength.reset();
    loginAnswered = false;
    loginRefused = false;
    // The window may handle the login answer before this attempt returns.
    setLanIP(address);
    tcpSocket->connectToHost(address, ServerInfo.lanPort);
    if (waitConnected(t.lanConnect)) {
        writeFrame(frame);
        if (waitLoginAnswer(t.lanAnswer))
            return true;
        if (tcpSocket->state() == QAbstractSocket::ConnectedState && !leaving.load()) {
            if (resendLine)
                log(QStringLiteral("REPEAT RC_Login"));
            // The very same bytes go out again, so the packet number is that of the first send.
            writeFrame(frame);
            if (waitLoginAnswer(t.lanResend))
                return true;
        }
        log(QStringLiteral("RC_LOGIN timeout"));
    }
    // Takes back the address set above. connectToServer reads an empty LanIP() as no local login,
    // so a failed attempt must not leave one behind.
    setLanIP(QString());
    tcpSocket->abort();
    return false;
}

void netThread::connectViaLAN()
{
    if (stopped.load())
        return;
    if (skipLan) {
        log(QStringLiteral("skip LAN connection"));
        return;
    }
    QByteArray payload = loginPayload();
    // One frame serves every address, so the login keeps its packet number across the attempts.
    QByteArray frame = packet32(qint8(Enums::RC_Login), 0, nextPacketNumber(), QString(), payload).Frame();
    LoginStore::Wipe(payload);
    bool done = false;
    for (const QString& address : qAsConst(ServerInfo.lanIPv4)) {
        if (stopped.load() || leaving.load())
            break;
        if (lanAttempt(address, frame, true)) {
            log(QStringLiteral("lanIP: %1/%2").arg(address).arg(ServerInfo.lanPort));
            done = true;
            break;
        }
    }
    // The IPv6 addresses are tried only when no IPv4 address answered.
    if (!done && !stopped.load()) {
        for (const QString& address : qAsConst(ServerInfo.lanIPv6)) {
            if (stopped.load() || leaving.load())
                break;
            if (lanAttempt(address, frame, false)) {
                log(QStringLiteral("lanIP: %1").arg(address));
                break;
            }
        }
    }
    // The frame carries the password. The loops above leave by break and not by return, so that
    // this line is reached on each path.
    LoginStore::Wipe(frame);
}

void netThread::connectToServer()
{
    if (stopped.load())
        return;
    log(QStringLiteral("connectToServer"));
    connectViaLAN();
    // The address is the result of connectViaLAN, which returns nothing itself; it is also empty
    // when the local network was skipped.
    if (!LanIP().isEmpty()) {
        midTimer->stop();
        // Set only now, so the login answer itself was read under the BeforeLogin limit.
        loggedIn = true;
        wipeSecrets();
        return;
    }
    // A leaving window gets no failure message; it is tearing this thread down.
    if (leaving.load())
        return;
    if (ServerInfo.midPort == 0) {
        log(QStringLiteral("ServerInfo.midPort == 0"));
        wipeSecrets();
        fail();
        return;
    }
    if (!connectRelay()) {
        wipeSecrets();
        if (!leaving.load())
            fail();
        return;
    }
    loginThroughRelay();
}

bool netThread::connectRelay()
{
    // The answering relay's address was not matched to an entry of the list, so the first entry is
    // used.
    if (middlerIdx == -1)
        middlerIdx = 0;
    const QString host = RelayMessages::RelayHost(middlers, middlerIdx);
    log(QStringLiteral("connect via tcp %1/%2").arg(host).arg(ServerInfo.midPort));
    const int period = NetTimings::Get().relayConnect;
    // Two tries of relayConnect each, both starting from an aborted socket and a cleared frame
    // length.
    for (int attempt = 0; attempt < 2 && !leaving.load(); ++attempt) {
        tcpSocket->abort();
        frameLength.reset();
        tcpSocket->connectToHost(host, ServerInfo.midPort);
        if (waitConnected(period))
            return true;
    }
    return false;
}

void netThread::loginThroughRelay()
{
    sendRelayLogin();
    waitRelayLoginAnswer();
    if (leaving.load())
        return;
    // Checked before loginAnswered, so a refusal is reported as such and not as a timeout.
    if (loginRefused) {
        // The relay ended the login: shown as a failure, never as silence.
        log(QStringLiteral("relay answered the login with -100"));
        fail();
        return;
    }
    if (!loginAnswered) {
        log(QStringLiteral("emit connect TIMEOUT"));
        fail();
        return;
    }
    loggedIn = true;
}

void netThread::sendRelayLogin()
{
    QByteArray payload = loginPayload();
    // For the relay the outer code is RC_MidToServer and the login code takes second place;
    // lanAttempt's frame has RC_Login as the first code.
    QByteArray frame = packet32(
        qint8(Enums::RC_MidToServer), qint8(Enums::RC_Login), nextPacketNumber(), QString(), payload)
                           .Frame();
    LoginStore::Wipe(payload);
    wipeSecrets();
    // Cleared before the write, so that only an answer to this login can set them.
    loginAnswered = false;
    loginRefused = false;
    received.forgetLast();
    writeFrame(frame);
    LoginStore::Wipe(frame);
}

void netThread::waitRelayLoginAnswer()
{
    const int step = NetTimings::Get().relayLoginStep;
    counter = 0;
    waitCode = qint8(Enums::RC_Login);
    // At most 14 rounds: a step of 1000 ms gives 14 seconds in all. On a closed connection
    // waitForData returns at once, so the remaining rounds pass quickly.
    while (counter < 14 && !leaving.load()) {
        ++counter;
        log(QStringLiteral("/counter: %1, wc %2 /rc %3")
                .arg(counter)
                .arg(int(waitCode))
                .arg(int(received.last())));
        if (!waitForData(step))
            log(QStringLiteral("/!waitForReadyRead, call tcpReadyRead manually"));
        // Called whether or not the wait succeeded, since bytes may be buffered without a new
        // arrival to report.
        tcpReadyRead();
        if (loginAnswered || loginRefused) {
            log(QStringLiteral("/waitCode == receiveCode %1, break counter %2")
                    .arg(int(waitCode))
                    .arg(counter));
            break;
        }
    }
    waitCode = 0;
}

void netThread::wipeSecrets()
{
    QMutexLocker locker(&textLock);
    LoginStore::Wipe(pass);
}

// --------------------------------------------------------------- frames

void netThread::tcpReadyRead()
{
    if (stopped.load() || !tcpSocket)
        return;
    // Takes every complete frame in the buffer, because one readyRead may stand for several. A
    // partial frame ends the loop, and frameLength keeps its place until more bytes come.
    for (;;) {
        const qint32 limit = loggedIn ? FrameLimits::AfterLogin : FrameLimits::BeforeLogin;
        QByteArray body;
        const FrameReader::Result read = frameLength.next(tcpSocket, limit, &body);
        if (read == FrameReader::NeedMore)
            return;
        if (read == FrameReader::Refused) {
            Logger::ProgramLog(Name(), QStringLiteral("frame length refused; connection dropped"));
            // After a refused length the start of the next frame is unknown, so the connection
            // cannot be read further.
            frameLength.reset();
            tcpSocket->abort();
            return;
        }
        packet32 p;
        const FrameCodec::Decoded decoded = FrameCodec::decode(body, limit, &p);
        if (decoded == FrameCodec::Oversized) {
            Logger::ProgramLog(Name(), QStringLiteral("payload size refused; connection dropped"));
            frameLength.reset();
            tcpSocket->abort();
            return;
        }
        if (decoded == FrameCodec::BadMarker) {
            log(QStringLiteral("READ NOT FROM KEST %1 %2 %3")
                    .arg(uchar(p.marker[0]))
                    .arg(uchar(p.marker[1]))
                    .arg(uchar(p.marker[2])));
            // The body was taken whole, so the stream still stands at a frame boundary and only
            // this frame is skipped.
            continue;
        }
        const qint8 code = RelayMessages::EffectiveCode(p);
        if (!loggedIn) {
            // These flags belong to the login alone; once loggedIn is set the same codes are
            // ordinary packets.
            if (code == qint8(Enums::RC_Login))
                loginAnswered = true;
            else if (code == -100)
                loginRefused = true;
        }
        log(QStringLiteral("T enqueue %1, sz %2").arg(int(code)).arg(p.data.size()));
        // Each code is recorded, acknowledgements included, since readUntil finds them here and
        // not through the signal. The window gets the packet itself, even while this thread is
        // blocked waiting for its code.
        received.add(code);
        if (code != qint8(Enums::RC_Confirm))
            emit AddToQueue(p);
    }
}

void netThread::request(Enums::RCode code, QByteArray data, bool wait)
{
    if (stopped.load() || leaving.load() || !tcpSocket)
        return;
    const QByteArray bytes = requestFrame(code, data);
    if (!wait) {
        writeFrame(bytes);
        return;
    }
    // The answer is expected under the same code as the request. Waiting blocks this thread, so
    // later requests queue up behind this one.
    waitCode = qint8(code);
    if (sendConfirmed(bytes))
        awaitAnswer();
}

QByteArray netThread::requestFrame(Enums::RCode code, const QByteArray& data)
{
    const quint8 pn = nextPacketNumber();
    // Over the local network the request's code comes first and the second is 0. Through the relay
    // RC_MidToServer comes first and the request's code second.
    if (!LanIP().isEmpty())
        return packet32(qint8(code), 0, pn, QString(), data).Frame();
    log(QStringLiteral("CTM request %1 #%2").arg(int(code)).arg(pn));
    return packet32(qint8(Enums::RC_MidToServer), qint8(code), pn, QString(), data).Frame();
}

netThread::Waited netThread::readUntil(qint8 code, int ms, const QString& slowRead, int* removed)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (leaving.load())
            return Waited::Leaving;
        // With ms = 1200 the slices are 500, 500 and 200. A false result does not end the loop,
        // since the frame may already be buffered or recorded.
        if (!waitForData(int(qMin<qint64>(kAckSliceMs, ms - clock.elapsed())))
            && tcpSocket->bytesAvailable() > 0)
            log(slowRead);
        tcpReadyRead();
        // Looked up before the socket's state, so a code that came just before the connection
        // closed still counts.
        if (received.takeUpTo(code, removed))
            return Waited::Found;
        // A closed connection brings nothing more.
        if (tcpSocket->state() != QAbstractSocket::ConnectedState)
            return Waited::Closed;
    }
    return Waited::TimedOut;
}

bool netThread::sendConfirmed(const QByteArray& bytes)
{
    // Two sends, each waited for.
    const int period = NetTimings::Get().ack;
    int removed = 0;
    // The second send repeats the same bytes with the same packet number. With an ack period of
    // 3000 ms an unconfirmed request fails after about 6 seconds.
    for (int send = 0; send < 2; ++send) {
        writeFrame(bytes);
        const Waited waited = readUntil(qint8(Enums::RC_Confirm), period,
            QStringLiteral("/::request, !waitForReadyRead, call tcpReadyRead manually"), &removed);
        if (waited == Waited::Leaving)
            return false;
        if (waited == Waited::Found) {
            log(QStringLiteral("confirmed, dequeue %1/%2 codes").arg(removed).arg(received.size()));
            return true;
        }
        // Nothing can be sent on a closed connection, so the second send is skipped.
        if (tcpSocket->state() != QAbstractSocket::ConnectedState)
            break;
    }
    if (received.contains(qint8(Enums::RC_Confirm))) {
        log(QStringLiteral("forced check, confirmed"));
        return true;
    }
    log(QStringLiteral("confirm not received - TIMEOUT (%1)").arg(received.size()));
    // Sets stopped as well, so the requests queued behind this one are dropped.
    fail();
    return false;
}

void netThread::awaitAnswer()
{
    // Two periods.
    const int period = NetTimings::Get().answer;
    int removed = 0;
    // The answer may have been read together with the acknowledgement, so the recorded codes are
    // checked before any waiting.
    if (received.takeUpTo(waitCode, &removed)) {
        log(QStringLiteral("waitCode == receiveCode, DONT start %1 sec timeout, dequeue %2/%3 codes")
                .arg(period)
                .arg(removed)
                .arg(received.size()));
        return;
    }
    log(QStringLiteral("start %1 sec wait, queue: %2").arg(period).arg(received.size()));
    // Unlike sendConfirmed, the second round only waits longer; the request is already
    // acknowledged and is not sent again.
    for (int round = 0; round < 2; ++round) {
        const Waited waited = readUntil(waitCode, period,
            QStringLiteral("::request, /!waitForReadyRead, call tcpReadyRead manually"), &removed);
        if (waited == Waited::Leaving || waited == Waited::Found)
            return;
        if (tcpSocket->state() != QAbstractSocket::ConnectedState)
            break;
    }
    if (received.takeUpTo(waitCode, &removed)) {
        log(QStringLiteral("(END) waitCode == receiveCode, dequeue %1/%2 codes")
                .arg(removed)
                .arg(received.size()));
        return;
    }
    log(QStringLiteral("response %1 not received after 2*%2 sec - emit TIMEOUT, queue %3, socket ba %4")
            .arg(int(waitCode))
            .arg(period)
            .arg(received.size())
            .arg(tcpSocket->bytesAvailable()));
    fail();
}

void netThread::disconnectFromServer()
{
    log(QStringLiteral("T disconnectFromServer"));
    if (!tcpSocket)
        return;
    // The goodbye goes out only on a live, logged-in connection; in other states the socket is
    // just aborted.
    if (!stopped.load() && loggedIn && tcpSocket->state() == QAbstractSocket::ConnectedState) {
        const quint8 pn = nextPacketNumber();
        const packet32 bye = LanIP().isEmpty()
            ? packet32(
                qint8(Enums::RC_MidToServer), qint8(Enums::RC_ClientGoodbye), pn, QString(), QByteArray())
            : packet32(qint8(Enums::RC_ClientGoodbye), 0, pn, QString(), QByteArray());
        writeFrame(bye.Frame());
        if (tcpSocket->bytesToWrite() > 0)
            tcpSocket->waitForBytesWritten(500);
    }
    tcpSocket->abort();
}
