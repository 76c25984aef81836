#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

#include <QHostAddress>

#include "network/login/LoginStore.h"
#include "network/wire/FrameReader.h"

class QTcpSocket;
class packet32;

// What a network client told about itself at login; shared by the
// local-network and the relayed clients.
struct ClientInfo
{
    QString login;
    QString password; // emptied and wiped right after the check
    QDateTime connectTime;
    QDateTime lastActivity;
    QString clientVersion;
    int osKind = 1;
    QString device;
    QString osUser;

    // The login when set; else "(user)" with the OS user; else empty.
    QString LoginOrUser() const;
    // The OS marker and the device name.
    QString OSDevice() const;
    static QString OSMarker(int osKind);
};

// One served client's connection, on the local network or through the
// relay: its key, its frames (read a bounded turn at a time on the local
// network), its login, the resend of its last request, its last activity and
// its acknowledgements. The served book's manager gives every frame of a
// connection to its session, which says what the frame is; the manager acts
// on that. A relayed client has a session from its first login frame on
// (before it, `BeforeLogin` tells its frames apart: a frame dropped before
// the login makes no session).
//
// Its login runs in two steps on either route: `startLogin` says what the
// route's gate checks and under which key it counts the refusals, and
// `endLogin` takes the gate's verdict.
//
// The session takes no lock: the manager holds its own lock around `take`,
// `endLogin`, `acceptLogin` and `end`, which change what other threads read.
class ClientSession : public ClientInfo
{
public:
    enum Route { Lan, Relayed };
    // What a frame is for the session.
    enum Frame {
        Login, // a login before the session's own was accepted: to check
        Ignored, // anything else before the login, or after the end: dropped
        LoginAgain, // the accepted login frame once more: answered again
        OtherLogin, // another login of a logged-in session: the session ends
        Goodbye, // the client leaves
        Request, // a new request: acknowledged, then queued
        Resent // the last request again: acknowledged again, not run again
    };
    // Writes a frame of this code with the payload to the client on its route.
    using Reply = std::function<void(qint8 code, const QByteArray& payload)>;

    explicit ClientSession(Route route, const QString& key = QString(), Reply reply = Reply());

    Route route() const { return m_route; }
    const QString& key() const { return m_key; }
    // The local-network key, once the connection's peer is known.
    void setKey(const QString& key) { m_key = key; }
    void setReply(Reply reply) { m_reply = std::move(reply); }

    bool loggedIn() const { return m_loggedIn; }
    bool ended() const { return m_ended; }
    // A refused login on the local network waits to be answered: its
    // connection takes no other login.
    bool refused() const { return m_refused; }
    // The local-network peer, for the check of the owner's empty login.
    void setPeer(const QHostAddress& peer) { m_peer = peer; }
    // "address:port", with an IPv4-mapped address written as plain IPv4.
    static QString AddressKey(const QHostAddress& address, quint16 port);

    // One login frame on its way to the gate and back.
    struct LoginAttempt
    {
        // Runs off the book's thread on its own copies; refuses a malformed
        // frame, and the owner's empty login through the relay (a relayed
        // key is not an address) or from another computer.
        std::function<bool()> check;
        // The gate's key for the refusals: the peer's address on the local
        // network; the login through the relay, which hides the address and
        // gives every connection a new key.
        QString origin;
        QString login;
        bool wellFormed = false;
        QString shown; // the fields without the password, for the program log
        std::shared_ptr<LoginStore::Wiped<QByteArray>> frame;
    };
    // Starts the login of a frame's payload (wiped here), checked against
    // the login store at `iniPath`.
    LoginAttempt startLogin(QByteArray& payload, const QString& iniPath) const;
    // The gate's verdict on an attempt at `now`. Accepted, the session takes
    // what the frame told and is logged in: true. Refused, a local-network
    // session is refused. False also for a verdict on a session that is
    // logged in or ended already.
    bool endLogin(const LoginAttempt& attempt, bool accepted, const QDateTime& now);

    // What a frame of a client without a session is: Login, Goodbye or
    // Ignored (`code` is the inner code of a relayed frame).
    static Frame BeforeLogin(int code);
    // What the frame is for this session (`code` is the inner code of a
    // relayed frame). A request or a resend counts as activity at `now`; a
    // request becomes the last request.
    Frame take(int code, quint8 packetNumber, const QByteArray& payload, const QDateTime& now);
    // The login was accepted with this frame at `now`: the session is
    // logged in. On the local network the frame is kept as a salted digest,
    // so an identical resend of it can be told from another login.
    void acceptLogin(const QByteArray& loginFrame, const QDateTime& now);
    // The client left or was removed: every frame is ignored from now on.
    void end();

    // The acknowledgement of a request of this code, at once.
    void acknowledge(int code) const;
    // Any other frame to the client.
    void reply(qint8 code, const QByteArray& payload) const;

    // Local network: the largest frame the connection may send now.
    qint32 frameLimit() const;

    // What the manager does with the frames of a read turn.
    struct ReadHooks
    {
        std::function<bool()> stopped; // the manager stops: nothing more is read
        std::function<bool()> held; // the login is being checked: the rest waits
        std::function<void(packet32&)> frame; // one whole frame, decoded
        std::function<void(const QString& what)> refuse; // the connection ends for `what`
        std::function<void(const QString& text)> log; // the program log, with the log on
    };
    enum ReadEnd {
        Waiting, // for more bytes, for the client to take its answers, or for the login
        TurnSpent // read again at the next turn of the event loop
    };
    // Reads the connection's frames for one bounded turn (see ReadTurn): a
    // large write holds neither the other clients nor the timers. Whatever
    // was written to the socket is flushed at the end of the turn, so the
    // acknowledgements of a turn leave together.
    ReadEnd readTurn(QTcpSocket* socket, const ReadHooks& hooks);

private:
    Route m_route;
    QString m_key;
    Reply m_reply;
    FrameReader m_reader;
    bool m_loggedIn = false;
    bool m_ended = false;
    bool m_refused = false;
    QHostAddress m_peer;
    QByteArray m_loginDigest;
    QByteArray m_loginSalt;
    // The last request taken (a resend of it is not run again).
    bool m_hasLast = false;
    quint8 m_lastPN = 0;
    qint8 m_lastCode = 0;
};
