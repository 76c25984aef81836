// One served client's session alone: what each frame is before and after the
// login, on the local network and through the relay (resends, the login sent
// again, goodbye), its activity, its acknowledgement's bytes, and the reading
// of a connection's frames in bounded turns within the limit of its login.
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include <zlib.h>

#include "core/book/Enums.h"
#include "network/server/Client.h"
#include "network/server/ClientSession.h"
#include "network/server/ReadTurn.h"
#include "network/wire/FrameLimits.h"
#include "network/wire/NetTimings.h"
#include "network/wire/packet32.h"

namespace {

// One frame given to a session: its code (the inner code of a relayed
// frame), packet number and payload.
struct Given
{
    int code;
    int pn;
    QByteArray payload;
};

const QByteArray kLogin = "alice:secret:pc\\alice:2:1.0.2";
const QByteArray kOtherLogin = "alice:other:pc\\alice:2:1.0.2";

QByteArray bigEndian32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

// A frame as the layout fixes it: the length, "KES", packet number, both
// codes, no key, then the block: the payload's byte count and zlib's own
// level-9 stream of it (or `block` as given).
QByteArray handFrame(quint8 code, const QByteArray& payload, const QByteArray& marker = "KES",
    const QByteArray& block = QByteArray())
{
    QByteArray packed = block;
    if (packed.isNull()) {
        uLongf size = compressBound(uLong(payload.size()));
        QByteArray z(int(size), '\0');
        compress2(reinterpret_cast<Bytef*>(z.data()), &size,
            reinterpret_cast<const Bytef*>(payload.constData()), uLong(payload.size()), 9);
        z.resize(int(size));
        packed = bigEndian32(quint32(payload.size())) + z;
    }
    QByteArray body = marker + char(0) + char(code) + char(0) + QByteArray(4, char(0xFF));
    body += bigEndian32(quint32(packed.size())) + packed;
    return bigEndian32(quint32(body.size())) + body;
}

// A connected pair of sockets on loopback (port chosen by the system).
struct SocketPair
{
    QTcpServer server;
    QTcpSocket writer;
    QTcpSocket* reader = nullptr;

    bool open()
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        writer.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!writer.waitForConnected(10000) || !server.waitForNewConnection(10000))
            return false;
        reader = server.nextPendingConnection();
        return reader != nullptr;
    }
    // Writes the bytes and waits until the reader has them all.
    bool send(const QByteArray& bytes)
    {
        const qint64 target = reader->bytesAvailable() + bytes.size();
        writer.write(bytes);
        writer.flush();
        return QTest::qWaitFor(
            [&]() {
                reader->waitForReadyRead(10);
                return reader->bytesAvailable() >= target;
            },
            60000);
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<Given>)

class TestNetworkClientSession : public QObject
{
    Q_OBJECT
private slots:
    void framesOfASession_data();
    void framesOfASession();
    void beforeLoginOfAClientWithoutSession();
    void acknowledgementBytes();
    void readTurn_data();
    void readTurn();
    void longWriteTakesSeveralTurns_data();
    void longWriteTakesSeveralTurns();
};

// What every frame is, in order. A goodbye ends the session as the manager
// ends it, so what follows it is ignored.
void TestNetworkClientSession::framesOfASession_data()
{
    QTest::addColumn<int>("route");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QList<Given>>("frames");
    QTest::addColumn<QList<int>>("expected");
    // Whether the frame counted as activity.
    QTest::addColumn<QList<bool>>("active");
    const int lan = ClientSession::Lan;
    const int relayed = ClientSession::Relayed;
    const int login = Enums::RC_Login;
    const int bye = Enums::RC_ClientGoodbye;
    const int tree = Enums::RC_LoadTree;
    const int detail = Enums::RC_LoadDetail;
    using S = ClientSession;

    QTest::newRow("before login") << lan << false
                                  << QList<Given> {{tree, 1, "true"}, {bye, 0, ""}, {login, 0, kLogin}}
                                  << QList<int> {S::Ignored, S::Goodbye, S::Login}
                                  << QList<bool> {false, false, false};
    QTest::newRow("resent") << lan << true
                            << QList<Given> {{tree, 1, "true"}, {tree, 1, "true"}, {tree, 1, "other bytes"}}
                            << QList<int> {S::Request, S::Resent, S::Resent}
                            << QList<bool> {true, true, true};
    QTest::newRow("same number, other code")
        << lan << true << QList<Given> {{tree, 1, "true"}, {detail, 1, "1"}}
        << QList<int> {S::Request, S::Request} << QList<bool> {true, true};
    QTest::newRow("an older request again is new")
        << lan << true << QList<Given> {{tree, 1, "true"}, {detail, 2, "1"}, {tree, 1, "true"}}
        << QList<int> {S::Request, S::Request, S::Request} << QList<bool> {true, true, true};
    QTest::newRow("packet numbers wrap")
        << lan << true << QList<Given> {{tree, 255, "true"}, {tree, 0, "true"}, {tree, 0, "true"}}
        << QList<int> {S::Request, S::Request, S::Resent} << QList<bool> {true, true, true};
    QTest::newRow("the login frame again")
        << lan << true << QList<Given> {{login, 0, kLogin}, {login, 0, kLogin}}
        << QList<int> {S::LoginAgain, S::LoginAgain} << QList<bool> {false, false};
    QTest::newRow("another login") << lan << true << QList<Given> {{login, 0, kOtherLogin}}
                                   << QList<int> {S::OtherLogin} << QList<bool> {false};
    QTest::newRow("after goodbye") << lan << true
                                   << QList<Given> {{tree, 1, "true"}, {bye, 2, ""}, {detail, 3, "1"},
                                          {login, 0, kLogin}}
                                   << QList<int> {S::Request, S::Goodbye, S::Ignored, S::Ignored}
                                   << QList<bool> {true, false, false, false};
    QTest::newRow("relayed: resent") << relayed << true << QList<Given> {{detail, 7, "1"}, {detail, 7, "1"}}
                                     << QList<int> {S::Request, S::Resent} << QList<bool> {true, true};
    QTest::newRow("relayed: the login frame again ends it")
        << relayed << true << QList<Given> {{login, 0, kLogin}} << QList<int> {S::OtherLogin}
        << QList<bool> {false};
    QTest::newRow("relayed: after goodbye")
        << relayed << true << QList<Given> {{bye, 1, ""}, {tree, 2, "true"}}
        << QList<int> {S::Goodbye, S::Ignored} << QList<bool> {false, false};
}

void TestNetworkClientSession::framesOfASession()
{
    QFETCH(int, route);
    QFETCH(bool, loggedIn);
    QFETCH(QList<Given>, frames);
    QFETCH(QList<int>, expected);
    QFETCH(QList<bool>, active);
    ClientSession session(ClientSession::Route(route), QStringLiteral("k"));
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000);
    if (loggedIn) {
        session.acceptLogin(kLogin, start);
        QVERIFY(session.loggedIn());
        QCOMPARE(session.lastActivity, start);
        QCOMPARE(session.frameLimit(), FrameLimits::AfterLogin);
    } else {
        QCOMPARE(session.frameLimit(), FrameLimits::BeforeLogin);
    }
    QDateTime lastActive = loggedIn ? start : QDateTime();
    for (int i = 0; i < frames.size(); ++i) {
        const QDateTime now = start.addSecs(i + 1);
        const Given& f = frames.at(i);
        const int got = session.take(f.code, quint8(f.pn), f.payload, now);
        QCOMPARE(got, expected.at(i));
        if (active.at(i))
            lastActive = now;
        QCOMPARE(session.lastActivity, lastActive);
        if (got == ClientSession::Goodbye && loggedIn) {
            session.end();
            QVERIFY(session.ended());
        }
    }
}

// A relayed client without a session (not logged in, or gone): its login
// goes to the check, its goodbye to the gate, everything else is dropped.
void TestNetworkClientSession::beforeLoginOfAClientWithoutSession()
{
    QCOMPARE(ClientSession::BeforeLogin(Enums::RC_Login), ClientSession::Login);
    QCOMPARE(ClientSession::BeforeLogin(Enums::RC_ClientGoodbye), ClientSession::Goodbye);
    for (const int code :
        {int(Enums::RC_LoadTree), int(Enums::RC_Confirm), int(Enums::RC_MidToServer), 0, -100})
        QCOMPARE(ClientSession::BeforeLogin(code), ClientSession::Ignored);
}

// The acknowledgement is code 110 carrying the request's code as text; on
// the local network it is written to the connection as one frame.
void TestNetworkClientSession::acknowledgementBytes()
{
    QList<QPair<int, QByteArray>> replies;
    ClientSession relayed(
        ClientSession::Relayed, QStringLiteral("0-1"), [&](qint8 code, const QByteArray& payload) {
            replies.append({code, payload});
        });
    relayed.acknowledge(Enums::RC_MidToServer);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.first().first, int(Enums::RC_Confirm));
    QCOMPARE(replies.first().second, QByteArray("107"));

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Client client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(client.waitForConnected(10000) && server.waitForNewConnection(10000));
    QTcpSocket* peer = server.nextPendingConnection();
    QVERIFY(peer);
    client.session.acknowledge(Enums::RC_LoadDetail);
    client.flush();
    const QByteArray expected = handFrame(110, "11");
    QVERIFY(QTest::qWaitFor(
        [&]() {
            peer->waitForReadyRead(10);
            return peer->bytesAvailable() >= expected.size();
        },
        60000));
    QCOMPARE(peer->readAll(), expected);
}

// One read turn of a connection: the frames it takes, what ends it, and the
// limits of a connection before and after its login.
void TestNetworkClientSession::readTurn_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QList<QByteArray>>("writes"); // each read by a turn of its own
    QTest::addColumn<QList<int>>("codes"); // of the frames taken
    QTest::addColumn<QString>("refused");

    const QByteArray tree = handFrame(Enums::RC_LoadTree, "true");
    const QByteArray detail = handFrame(Enums::RC_LoadDetail, "1");
    QByteArray noise(70000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char(QRandomGenerator::global()->bounded(256));
    const QByteArray large = handFrame(Enums::RC_AddFilesToEncryptedDb, noise);
    QVERIFY(large.size() - 4 > FrameLimits::BeforeLogin);
    // A block that claims more than the limit before login, in a small frame.
    const QByteArray claims = handFrame(Enums::RC_Login, QByteArray(), "KES",
        bigEndian32(quint32(FrameLimits::BeforeLogin) + 1) + QByteArray(16, 'x'));

    QTest::newRow("two frames in one write")
        << true << false << QList<QByteArray> {tree + detail}
        << QList<int> {Enums::RC_LoadTree, Enums::RC_LoadDetail} << QString();
    QTest::newRow("a frame cut in two writes")
        << true << false << QList<QByteArray> {tree.left(9), tree.mid(9)} << QList<int> {Enums::RC_LoadTree}
        << QString();
    QTest::newRow("a wrong marker is passed over")
        << true << false << QList<QByteArray> {handFrame(Enums::RC_LoadTree, "true", "KEZ") + detail}
        << QList<int> {Enums::RC_LoadDetail} << QString();
    QTest::newRow("oversized before login") << false << false << QList<QByteArray> {large + tree}
                                            << QList<int>() << QStringLiteral("frame length");
    QTest::newRow("the same frame after login")
        << true << false << QList<QByteArray> {large + tree}
        << QList<int> {Enums::RC_AddFilesToEncryptedDb, Enums::RC_LoadTree} << QString();
    QTest::newRow("a payload past the limit") << false << false << QList<QByteArray> {claims + tree}
                                              << QList<int>() << QStringLiteral("payload size");
    QTest::newRow("held while the login is checked")
        << false << true << QList<QByteArray> {tree} << QList<int>() << QString();
}

void TestNetworkClientSession::readTurn()
{
    QFETCH(bool, loggedIn);
    QFETCH(bool, held);
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QList<int>, codes);
    QFETCH(QString, refused);
    SocketPair pair;
    QVERIFY(pair.open());
    ClientSession session(ClientSession::Lan, QStringLiteral("127.0.0.1:1"));
    if (loggedIn)
        session.acceptLogin(kLogin, QDateTime::currentDateTime());
    QList<int> taken;
    QString refusal;
    ClientSession::ReadHooks hooks;
    hooks.stopped = [&]() { return !refusal.isEmpty(); };
    hooks.held = [&]() { return held; };
    hooks.frame = [&](packet32& p) { taken << p.code; };
    hooks.refuse = [&](const QString& what) { refusal = what; };
    hooks.log = [](const QString&) {};
    for (const QByteArray& bytes : writes) {
        QVERIFY(pair.send(bytes));
        // A turn may end by its time on a busy machine: the next takes the rest.
        while (session.readTurn(pair.reader, hooks) == ClientSession::TurnSpent) { }
    }
    QCOMPARE(taken, codes);
    QCOMPARE(refusal, refused);
    if (held)
        QCOMPARE(pair.reader->bytesAvailable(), qint64(writes.first().size()));
}

// A write of many frames is read in turns, each ended by its budget of
// frames or of time, whichever is spent first; the turns take every frame,
// in order. The time is a fake steady clock that each frame moves on, so the
// turns do not depend on how fast the machine reads.
void TestNetworkClientSession::longWriteTakesSeveralTurns_data()
{
    QTest::addColumn<int>("maxFrames"); // negative: unbounded
    QTest::addColumn<int>("maxMs"); // negative: unbounded
    QTest::addColumn<int>("msPerFrame"); // -1: the real clock
    QTest::addColumn<int>("perTurn"); // frames each spent turn takes

    QTest::newRow("frames alone, time unbounded") << 200 << -1 << -1 << 200;
    QTest::newRow("time alone, frames unbounded") << -1 << 5 << 1 << 5;
    QTest::newRow("the frames before the time") << 3 << 5 << 1 << 3;
    QTest::newRow("the time before the frames") << 200 << 5 << 2 << 3;
    QTest::newRow("a spent budget still takes a frame") << -1 << 0 << 0 << 1;
}

void TestNetworkClientSession::longWriteTakesSeveralTurns()
{
    QFETCH(int, maxFrames);
    QFETCH(int, maxMs);
    QFETCH(int, msPerFrame);
    QFETCH(int, perTurn);
    NetTimings timings;
    timings.readTurnFrames = maxFrames;
    timings.readTurnMs = maxMs;
    const NetTimings::Scoped scoped(timings);
    qint64 fakeMs = 1000;
    if (msPerFrame >= 0)
        ReadTurn::SetClock([&]() { return fakeMs; });
    const auto realClock = qScopeGuard([]() { ReadTurn::SetClock(ReadTurn::MonotonicClock()); });

    SocketPair pair;
    QVERIFY(pair.open());
    ClientSession session(ClientSession::Lan, QStringLiteral("127.0.0.1:1"));
    session.acceptLogin(kLogin, QDateTime::currentDateTime());
    const int count = 450;
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += packet32(qint8(Enums::RC_LoadDetail), quint8(i % 252), QByteArray::number(i)).Frame();
    QVERIFY(pair.send(bytes));
    QList<QByteArray> taken;
    ClientSession::ReadHooks hooks;
    hooks.stopped = []() { return false; };
    hooks.held = []() { return false; };
    hooks.frame = [&](packet32& p) {
        taken << p.data;
        fakeMs += qMax(0, msPerFrame);
    };
    hooks.refuse = [](const QString&) {};
    hooks.log = [](const QString&) {};
    // The frames of each turn; the last turn waits for more bytes.
    QList<int> turns;
    QList<int> expected;
    for (int left = count; left >= perTurn; left -= perTurn)
        expected << perTurn;
    expected << count % perTurn;
    ClientSession::ReadEnd end = ClientSession::TurnSpent;
    while (end == ClientSession::TurnSpent && turns.size() <= count) {
        const int before = taken.size();
        end = session.readTurn(pair.reader, hooks);
        turns << taken.size() - before;
    }
    QCOMPARE(turns, expected);
    QCOMPARE(taken.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(taken.at(i), QByteArray::number(i));
}

QTEST_GUILESS_MAIN(TestNetworkClientSession)
#include "tst_network_clientsession.moc"
