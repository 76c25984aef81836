/*
 * Runs the session of one client, local or relayed: reading frames, logging in and answering.
 * readTurn cuts a socket's bytes into frames and passes each decoded one to its hooks; take sorts
 * a frame by its code and the login state. A login has two halves: startLogin packs the check into
 * a callable, and endLogin applies its result. Being logged in changes both the frame limit and
 * what take accepts, and an ended session accepts neither frames nor login results.
 */
#include "network/server/ClientSession.h"

#include <QCryptographicHash>
#include <QNetworkInterface>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>

#include "core/book/Enums.h"
#include "network/login/LoginPayload.h"
#include "network/login/LoginStore.h"
#include "network/server/ReadTurn.h"
#include "network/wire/FrameLimits.h"
#include "network/wire/packet32.h"

namespace {

// Lets a repeated login be recognised without keeping the login frame, which holds the password.
QByteArray loginDigest(const QByteArray& salt, const QByteArray& payload)
{
    return QCryptographicHash::hash(salt + payload, QCryptographicHash::Sha256);
}

bool isOwnAddress(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    const QHostAddress peer = mapped ? QHostAddress(v4) : address;
    if (peer.isLoopback())
        return true;
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const QHostAddress& a : own) {
        if (a.isEqual(peer, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}

// The OS kinds whose device field also names the OS user, per route.
QList<int> kindsWithUser(ClientSession::Route route)
{
    return route == ClientSession::Lan ? QList<int> {1, 4} : QList<int> {1};
}

} // namespace

QString ClientInfo::LoginOrUser() const
{
    // The login name wins; an OS user is put in brackets, as in "(guest)", to tell it from a
    // login.
    if (!login.isEmpty())
        return login;
    if (!osUser.isEmpty())
        return QStringLiteral("(%1)").arg(osUser);
    return QString();
}

QString ClientInfo::OSMarker(int kind)
{
    switch (kind) {
    case 4:
        return QStringLiteral("[M]");
    case 3:
        return QStringLiteral("[A]");
    case 2:
        return QStringLiteral("[L]");
    // Kind 1 and every value without a case of its own end here.
    default:
        return QStringLiteral("[W]");
    }
}

QString ClientInfo::OSDevice() const
{
    return QStringLiteral("%1 %2").arg(OSMarker(osKind), device);
}

ClientSession::ClientSession(Route route, const QString& key, Reply reply)
    : m_route(route)
    , m_key(key)
    , m_reply(std::move(reply))
{
}

ClientSession::Frame ClientSession::BeforeLogin(int code)
{
    if (code == Enums::RC_Login)
        return Login;
    return code == Enums::RC_ClientGoodbye ? Goodbye : Ignored;
}

ClientSession::Frame ClientSession::take(
    int code, quint8 packetNumber, const QByteArray& payload, const QDateTime& now)
{
    // Frames still arriving after end() are dropped, a goodbye included.
    if (m_ended)
        return Ignored;
    if (!m_loggedIn)
        return BeforeLogin(code);
    if (code == Enums::RC_Login) {
        // A relayed session keeps no digest: every login of it is another.
        const bool same = !m_loginDigest.isEmpty() && loginDigest(m_loginSalt, payload) == m_loginDigest;
        return same ? LoginAgain : OtherLogin;
    }
    if (code == Enums::RC_ClientGoodbye)
        return Goodbye;
    // Reached by requests only: a repeated login or a goodbye does not count as activity.
    lastActivity = now;
    // Only the last request is remembered. Code 20 with packet number 7 sent twice in a row gives
    // Request, then Resent; numbers 7, 8, 7 give three Requests.
    const bool repeated = m_hasLast && m_lastPN == packetNumber && m_lastCode == qint8(code);
    m_hasLast = true;
    m_lastPN = packetNumber;
    m_lastCode = qint8(code);
    return repeated ? Resent : Request;
}

void ClientSession::acceptLogin(const QByteArray& loginFrame, const QDateTime& now)
{
    if (m_route == Lan) {
        // The 16 bytes must exist before the fill, which writes them as four 32-bit numbers.
        m_loginSalt.resize(16);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_loginSalt.data()), 4);
        m_loginDigest = loginDigest(m_loginSalt, loginFrame);
    }
    lastActivity = now;
    m_loggedIn = true;
}

QString ClientSession::AddressKey(const QHostAddress& address, quint16 port)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    const QString host = mapped ? QHostAddress(v4).toString() : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

ClientSession::LoginAttempt ClientSession::startLogin(QByteArray& payload, const QString& iniPath) const
{
    LoginAttempt attempt;
    // The caller's payload is wiped here, so whatever needs the login bytes later, endLogin
    // included, takes them from attempt.frame.
    attempt.frame = std::make_shared<LoginStore::Wiped<QByteArray>>();
    attempt.frame->value = payload;
    LoginStore::Wipe(payload);
    const LoginPayload fields(attempt.frame->value);
    attempt.login = fields.Login();
    attempt.wellFormed = fields.WellFormed();
    attempt.origin = m_route == Lan ? AddressKey(m_peer, 0) : attempt.login;
    // The default refuses; it stays for a malformed login and for a relayed one without a name.
    attempt.check = []() { return false; };
    if (!attempt.wellFormed)
        return attempt;
    attempt.shown = fields.Shown();
    if (attempt.login.isEmpty()) {
        // A login without a name can pass only on the local route, and only from this computer.
        // The check captures a copy of the address, not the session, so it does not need the
        // session alive.
        if (m_route == Lan) {
            const QHostAddress peer = m_peer;
            attempt.check = [peer]() { return isOwnAddress(peer); };
        }
        return attempt;
    }
    // Copies of the check share this one holder instead of each having its own password text.
    auto password = std::make_shared<LoginStore::Wiped<QString>>();
    password->value = fields.Password();
    const QString login = attempt.login;
    attempt.check
        = [iniPath, login, password]() { return LoginStore::Check(iniPath, login, password->value); };
    return attempt;
}

bool ClientSession::endLogin(const LoginAttempt& attempt, bool accepted, const QDateTime& now)
{
    // The result may come after the session has ended or another login was accepted; it then
    // changes nothing.
    if (m_ended || m_loggedIn)
        return false;
    if (!accepted) {
        if (m_route == Lan)
            m_refused = true;
        return false;
    }
    const LoginPayload fields(attempt.frame->value);
    // The wipe follows FillInfo, so a password it stored in the session does not stay there.
    fields.FillInfo(this, kindsWithUser(m_route));
    LoginStore::Wipe(password);
    // A relayed client has no connection of its own: it is there from its
    // accepted login on.
    if (m_route == Relayed)
        connectTime = now;
    acceptLogin(attempt.frame->value, now);
    return true;
}

void ClientSession::end()
{
    m_ended = true;
}

void ClientSession::acknowledge(int code) const
{
    // The payload is the confirmed code as decimal text: code 20 is confirmed with "20".
    reply(qint8(Enums::RC_Confirm), QByteArray::number(code));
}

void ClientSession::reply(qint8 code, const QByteArray& payload) const
{
    // A session without a reply callback drops its answers silently.
    if (m_reply)
        m_reply(code, payload);
}

qint32 ClientSession::frameLimit() const
{
    return m_loggedIn ? FrameLimits::AfterLogin : FrameLimits::BeforeLogin;
}

ClientSession::ReadEnd ClientSession::readTurn(QTcpSocket* socket, const ReadHooks& hooks)
{
    // Tested before the socket is touched at all.
    if (hooks.stopped())
        return Waiting;
    QPointer<QTcpSocket> alive(socket);
    const qint64 atStart = socket->bytesAvailable();
    struct FlushAtEnd
    {
        // Runs on every way out of the function, so answers written by the hooks are pushed out
        // together. The guarded pointer is null if a hook has deleted the socket.
        QPointer<QTcpSocket> socket;
        ~FlushAtEnd()
        {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                socket->flush();
        }
    } flushAtEnd {alive};
    ReadTurn turn;
    // The session lives as long as its connection: `this` is used only
    // while the socket is alive.
    while (!hooks.stopped() && alive && socket->state() == QAbstractSocket::ConnectedState) {
        // Unlike Waiting, this tells the caller that whole frames may still be buffered; readyRead
        // comes only with new data, so the caller has to start another turn itself.
        if (turn.Spent())
            return TurnSpent;
        // A client that does not take its answers is read again once it has.
        if (socket->bytesToWrite() > ReadTurn::WriteBacklog)
            return Waiting;
        if (hooks.held())
            return Waiting; // what follows the login is read once it is accepted
        turn.Took();
        // Asked again for each frame, because a login accepted within this turn changes the limit
        // for the next one.
        const qint32 limit = frameLimit();
        QByteArray body;
        const FrameReader::Result read = m_reader.next(socket, limit, &body);
        // m_reader outlives the turn, so the next call goes on with the frame begun here.
        if (read == FrameReader::NeedMore) {
            ReadTurn::FitBuffer(socket, m_reader.pendingLength());
            return Waiting;
        }
        if (read == FrameReader::Refused) {
            hooks.refuse(QStringLiteral("frame length"));
            return Waiting;
        }
        packet32 p;
        int streamStatus = 0;
        const FrameCodec::Decoded decoded = FrameCodec::decode(body, limit, &p, &streamStatus);
        // The body may be a login frame; from here on only the decoded packet is used.
        LoginStore::Wipe(body);
        if (streamStatus != 0)
            hooks.log(QStringLiteral("datastream status: %1").arg(streamStatus));
        // An oversized payload ends the turn with a refusal. A bad marker or leftover bytes cost
        // only this frame: its length has already set it apart from the next, so reading goes on.
        switch (decoded) {
        case FrameCodec::Oversized:
            hooks.refuse(QStringLiteral("payload size"));
            return Waiting;
        case FrameCodec::BadMarker:
            hooks.log(QStringLiteral("READ NOT FROM KEST %1 %2 / %3 %4 %5")
                          .arg(atStart)
                          .arg(socket->bytesAvailable())
                          .arg(int(p.marker[0]))
                          .arg(int(p.marker[1]))
                          .arg(int(p.marker[2])));
            continue;
        case FrameCodec::Leftover:
            hooks.log(QStringLiteral("conn->bytesAvailable: %1, !dsr.atEnd()").arg(socket->bytesAvailable()));
            continue;
        case FrameCodec::Ok:
            break;
        }
        // Logged before the frame is handed over, since the hook may delete the socket and the
        // session with it, and m_key is a member.
        hooks.log(
            QStringLiteral("clientSocketReadyRead %1/%2 %3").arg(int(p.code)).arg(int(p.code2)).arg(m_key));
        // After this call the loop condition tests `alive` before it uses the socket again; that
        // order must stay.
        hooks.frame(p);
    }
    return Waiting;
}
