// The relay messages and the address encodings against vectors worked out
// with Python (base64, struct), and spoken to the relay stand-in, which reads
// them with a parser of its own.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "core/book/Enums.h"
#include "network/login/LoginStore.h"
#include "network/relay/RelayMessages.h"
#include "network/wire/FrameLimits.h"
#include "network/wire/FrameReader.h"
#include "network/wire/NetTimings.h"
#include "network/wire/packet32.h"
#include "tests/network/HandClient.h"
#include "tests/network/ServedBook.h"
#include "tests/support/RelayStandIn.h"

using RelayMessages::ReadL4;
using RelayMessages::ReadL6;

namespace {

QList<QHostAddress> hosts(const QStringList& texts)
{
    QList<QHostAddress> list;
    for (const QString& t : texts)
        list << QHostAddress(t);
    return list;
}

// A raw connection to a relay that writes the program's messages and reads
// whole frames.
struct RelayLine
{
    QTcpSocket socket;
    FrameReader reader;

    bool open(const QString& host, quint16 port)
    {
        socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
        return socket.waitForConnected(5000);
    }
    void send(const packet32& p)
    {
        socket.write(p.Frame());
        socket.flush();
    }
    // The next frame, or a packet of code 0 when none came in time.
    packet32 next(int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            QByteArray body;
            if (reader.next(&socket, FrameLimits::BeforeLogin, &body) == FrameReader::Complete) {
                packet32 p;
                FrameCodec::decode(body, FrameLimits::BeforeLogin, &p);
                return p;
            }
            if (clock.elapsed() > timeoutMs
                || !socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
                return packet32();
        }
    }
};

QJsonObject jsonOf(const QByteArray& data)
{
    return QJsonDocument::fromJson(data).object();
}

// Short periods of the relay link; the login penalties are the tests' own.
NetTimings relayTimings()
{
    NetTimings t;
    t.requestDelay = 20;
    t.heartbeat = 300;
    t.relayAnswer = 1500;
    t.loginPenalty = 100;
    t.loginPenaltyCap = 800;
    return t;
}

// A relayed client's frame as the client writes it to the relay's "MP" port.
QByteArray relayedFrame(int pn, int code, const QByteArray& payload)
{
    return HandClient::frame(pn, int(Enums::RC_MidToServer), payload, code);
}

// Times the book's refusals of relayed logins of `login` in its log.
int relayedRefusals(const QString& bookName, const QString& login)
{
    QFile file(QDir(QCoreApplication::applicationDirPath()).filePath(bookName + QStringLiteral(".log")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().count(QStringLiteral("relayed login refused for \"%1\"").arg(login).toUtf8());
}

// Checks of one guessed login that its penalties let through in `elapsedMs`:
// the first at once, each next one a doubled penalty later, up to the cap.
int checksDue(qint64 elapsedMs, int penalty, int cap)
{
    int due = 1;
    for (qint64 at = 0, step = penalty;; step = qMin<qint64>(step * 2, cap)) {
        at += step;
        if (at > elapsedMs)
            return due;
        ++due;
    }
}

// Guessers of a relayed login, each in a thread of its own: every guess on a
// new connection to the relay's "MP" port, one every `everyMs`, until told
// to stop (at most `most` guesses each).
class Guessers
{
public:
    Guessers(
        int count, const QHostAddress& relay, quint16 mpPort, const QString& login, int everyMs, int most)
    {
        for (int g = 0; g < count; ++g) {
            threads.emplace_back([this, g, relay, mpPort, login, everyMs, most]() {
                for (int i = 0; i < most && !done; ++i) {
                    HandClient c;
                    if (c.connectTo(mpPort, relay)) {
                        c.write(relayedFrame(1, int(Enums::RC_Login),
                            HandClient::loginPayload(login, QStringLiteral("guess-%1-%2").arg(g).arg(i))));
                        ++sent;
                    }
                    QTest::qSleep(everyMs);
                    c.socket.abort();
                }
            });
        }
    }
    ~Guessers() { stop(); }
    void stop()
    {
        done = true;
        for (std::thread& t : threads) {
            if (t.joinable())
                t.join();
        }
    }
    std::atomic<bool> done {false};
    std::atomic<int> sent {0};

private:
    std::vector<std::thread> threads;
};

} // namespace

class TestNetworkRelay : public QObject
{
    Q_OBJECT
private slots:
    void addressEncodings_data();
    void addressEncodings();
    void readAddresses_data();
    void readAddresses();
    void messagePayloads_data();
    void messagePayloads();
    void lookUpAnswers_data();
    void lookUpAnswers();
    void relayIndex();

    void standInDockAndLookUp();
    void standInForwardsEnvelopes();
    void standInLeavesTakenAddresses_data();
    void standInLeavesTakenAddresses();

    void relayedGuessingIsThrottledPerLogin_data();
    void relayedGuessingIsThrottledPerLogin();
    void goneRelayedClientsRequestsAreDropped();

private:
    // Starts the book at the relay stand-in's one relay (the run's first), waits
    // for the dock and looks the book up, so that clients at "MP" reach it.
    bool dockBook(ServedBook& book);
};

void TestNetworkRelay::addressEncodings_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("l4");
    QTest::addColumn<QString>("l6");
    QTest::newRow("none") << QStringList() << QString() << QString();
    QTest::newRow("loopback and private v4") << QStringList {"127.0.0.1", "10.0.0.10"} << "fwAAAQoAAAo="
                                             << "";
    QTest::newRow("link-local v6 only") << QStringList {"fe80::1"} << ""
                                        << "Af6AAAAAAAAAAAAAAAAAAAH/////";
    QTest::newRow("link-local with scope") << QStringList {"fe80::abc%eth0"} << ""
                                           << "Af6AAAAAAAAAAAAAAAAACrwAAAAIAGUAdABoADA=";
    QTest::newRow("global and loopback v6 are not sent")
        << QStringList {"2001:db8::1", "::1", "fe80::1", "127.0.0.1"} << "fwAAAQ=="
        << "Af6AAAAAAAAAAAAAAAAAAAH/////";
}

void TestNetworkRelay::addressEncodings()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, l4);
    QFETCH(QString, l6);
    QCOMPARE(RelayMessages::L4Text(hosts(addresses)), l4);
    QCOMPARE(RelayMessages::L6Text(hosts(addresses)), l6);
}

void TestNetworkRelay::readAddresses_data()
{
    QTest::addColumn<QString>("l4");
    QTest::addColumn<QStringList>("v4");
    QTest::addColumn<QString>("l6");
    QTest::addColumn<QStringList>("v6");
    QTest::newRow("empty") << "" << QStringList() << "" << QStringList();
    // Bytes 10 0 0 9, 10 0 0 10, 192 168: the short last group is padded.
    QTest::newRow("v4 with a short group")
        << "CgAACQoAAArAqA==" << QStringList {"10.0.0.9", "10.0.0.10", "192.168.0.0"} << "" << QStringList();
    QTest::newRow("v6 records") << "" << QStringList()
                                << "Af6AAAAAAAAAAAAAAAAAAAH/////Af6AAAAAAAAAAAAAAAAACrwAAAAIAGUAdABoADA="
                                << QStringList {"fe80::1", "fe80::abc%eth0"};
    QTest::newRow("v6 record cut short")
        << "" << QStringList() << "Af6AAAAAAAAAAAAAAAAAAA==" << QStringList();
}

void TestNetworkRelay::readAddresses()
{
    QFETCH(QString, l4);
    QFETCH(QStringList, v4);
    QFETCH(QString, l6);
    QFETCH(QStringList, v6);
    QCOMPARE(ReadL4(l4), v4);
    QCOMPARE(ReadL6(l6), v6);
}

void TestNetworkRelay::messagePayloads_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("wantCode");
    QTest::addColumn<QByteArray>("want");
    const QString name = QStringLiteral("Книга");
    const QByteArray n = name.toUtf8();
    auto row = [](const char* tag, const packet32& p, int wantCode, const QByteArray& want) {
        QTest::newRow(tag) << int(p.code) << p.data << wantCode << want;
    };
    row("probe", RelayMessages::Probe(name), 100, "{\"N\":\"" + n + "\"}");
    row("probe at TP", RelayMessages::ProbeAtTp(name), 100, n);
    row("dock", RelayMessages::Dock(name, 4711, 0, "fwAAAQ==", "", false), 101,
        "{\"FP\":\"0\",\"L4\":\"fwAAAQ==\",\"L6\":\"\",\"LP\":\"4711\",\"N\":\"" + n
            + "\",\"V\":\"1.0\",\"VF\":\"1.0.2\"}");
    row("dock with cloud storage", RelayMessages::Dock(name, 1, 0, "", "", true), 101,
        "{\"FP\":\"0\",\"L4\":\"\",\"L6\":\"\",\"LP\":\"1\",\"N\":\"" + n
            + "\",\"V\":\"1.0\",\"VF\":\"1.0.2\",\"YA\":\":\"}");
    row("heartbeat", RelayMessages::Heartbeat(name), 102, n);
    row("goodbye", RelayMessages::Goodbye(name), 103, "{\"DC\":\"M\",\"N\":\"" + n + "\"}");
    row("clients, two relayed", RelayMessages::Clients(name, 3, {"k1", "k2"}), 108,
        "{\"CI\":\"k1,k2\",\"CL\":\"3\",\"N\":\"" + n + "\"}");
    row("clients, none relayed", RelayMessages::Clients(name, 0, {}), 108,
        "{\"CI\":\"\",\"CL\":\"0\",\"N\":\"" + n + "\"}");
    row("new addresses", RelayMessages::NewIps(name, 80, "fwAAAQ==", ""), 109,
        "{\"L4\":\"fwAAAQ==\",\"L6\":\"\",\"LP\":\"80\",\"N\":\"" + n + "\"}");
    row("look-up", RelayMessages::LookUp(name, 9), 104, n);
}

void TestNetworkRelay::messagePayloads()
{
    QFETCH(int, code);
    QFETCH(QByteArray, payload);
    QFETCH(int, wantCode);
    QFETCH(QByteArray, want);
    QCOMPARE(code, wantCode);
    QCOMPARE(payload, want);
}

void TestNetworkRelay::lookUpAnswers_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("v4");
    QTest::addColumn<int>("lanPort");
    QTest::addColumn<int>("midPort");
    const QByteArray l4 = "\"L4\":\"CgAACQoAAAo=\""; // 10.0.0.9, 10.0.0.10
    QTest::newRow("usable, sorted as text")
        << QByteArray("{\"FP\":\"0\"," + l4 + ",\"L6\":\"\",\"LP\":\"4711\",\"MP\":\"9000\",\"V\":\"1.0\"}")
        << int(RelayMessages::Usable) << QStringList {"10.0.0.10", "10.0.0.9"} << 4711 << 9000;
    QTest::newRow("no MP keeps the port")
        << QByteArray("{\"FP\":\"0\"," + l4 + ",\"LP\":\"1\",\"V\":\"1.0\"}") << int(RelayMessages::Usable)
        << QStringList {"10.0.0.10", "10.0.0.9"} << 1 << 77;
    QTest::newRow("L6 only") << QByteArray("{\"FP\":\"0\",\"L6\":\"\",\"LP\":\"1\",\"V\":\"1.0\"}")
                             << int(RelayMessages::Usable) << QStringList() << 1 << 77;
    QTest::newRow("no version") << QByteArray("{\"FP\":\"0\",\"LP\":\"1\"}") << int(RelayMessages::NoVersion)
                                << QStringList() << 0 << 77;
    QTest::newRow("other version") << QByteArray("{\"FP\":\"0\",\"LP\":\"1\",\"V\":\"1.1\"}")
                                   << int(RelayMessages::OtherVersion) << QStringList() << 0 << 77;
    QTest::newRow("no lan port") << QByteArray("{\"FP\":\"0\",\"V\":\"1.0\"}")
                                 << int(RelayMessages::NoLanPort) << QStringList() << 0 << 77;
    QTest::newRow("no file port") << QByteArray("{\"LP\":\"2\",\"V\":\"1.0\"}")
                                  << int(RelayMessages::NoFilePort) << QStringList() << 2 << 77;
    QTest::newRow("no addresses") << QByteArray("{\"FP\":\"0\",\"LP\":\"2\",\"V\":\"1.0\"}")
                                  << int(RelayMessages::NoLanIps) << QStringList() << 2 << 77;
    QTest::newRow("not JSON") << QByteArray("{V:1.0") << int(RelayMessages::NoVersion) << QStringList() << 0
                              << 77;
}

void TestNetworkRelay::lookUpAnswers()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, result);
    QFETCH(QStringList, v4);
    QFETCH(int, lanPort);
    QFETCH(int, midPort);
    serverInformation info;
    info.midPort = 77;
    QString version;
    QCOMPARE(int(RelayMessages::ReadLookUpAnswer(payload, &info, &version)), result);
    QCOMPARE(info.lanIPv4, v4);
    QCOMPARE(int(info.lanPort), lanPort);
    QCOMPARE(int(info.midPort), midPort);
}

void TestNetworkRelay::relayIndex()
{
    const QStringList relays {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
    QCOMPARE(RelayMessages::RelayIndex(relays, RelayMessages::PeerText(QHostAddress("::ffff:127.0.0.2"))), 1);
    QCOMPARE(RelayMessages::RelayIndex(relays, RelayMessages::PeerText(QHostAddress("127.0.0.3"))), 2);
    QCOMPARE(RelayMessages::RelayIndex(relays, RelayMessages::PeerText(QHostAddress("127.0.0.9"))), -1);
    QCOMPARE(RelayMessages::Ipv4Text(0x7F000001u), QStringLiteral("127.0.0.1"));
}

// A served book's conversation and a client's look-up, read by the
// stand-in's own parser.
void TestNetworkRelay::standInDockAndLookUp()
{
    RelayStandIn relay;
    KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))}, QJsonObject());
    const QString name = QStringLiteral("Книга");

    RelayLine book;
    QVERIFY(book.open(RelayStandIn::host(0), RelayMessages::RelayPort));
    book.send(RelayMessages::Probe(name));
    packet32 a = book.next();
    QCOMPARE(int(a.code), 100);
    QCOMPARE(a.data, QByteArray("1"));

    const QString l4 = RelayMessages::L4Text(hosts({"127.0.0.1"}));
    book.send(RelayMessages::Dock(name, 4711, 0, l4, QString(), false));
    a = book.next();
    QCOMPARE(int(a.code), 101);
    QVERIFY(!jsonOf(a.data).contains("TP"));
    book.send(RelayMessages::Heartbeat(name));
    QCOMPARE(int(book.next().code), 102);

    // The stand-in read our dock as JSON with the right members.
    auto isDock = [](const RelayStandIn::Frame& f) { return f.in && f.code == 101; };
    QVERIFY(relay.waitFor(isDock, 3000));
    const auto docks = relay.frames(isDock);
    QCOMPARE(docks.size(), 1);
    const QJsonObject dock = jsonOf(docks.first().data);
    QCOMPARE(dock.value("N").toString(), name);
    QCOMPARE(dock.value("LP").toString(), QStringLiteral("4711"));
    QCOMPARE(docks.first().pn, 0);
    QVERIFY(docks.first().key.isNull());

    RelayLine client;
    QVERIFY(client.open(RelayStandIn::host(0), RelayMessages::RelayPort));
    client.send(RelayMessages::LookUp(name, 1));
    a = client.next();
    QCOMPARE(int(a.code), 1);
    serverInformation info;
    QString version;
    QCOMPARE(RelayMessages::ReadLookUpAnswer(a.data, &info, &version), RelayMessages::Usable);
    QCOMPARE(info.lanIPv4, QStringList {"127.0.0.1"});
    QCOMPARE(int(info.lanPort), 4711);
    QCOMPARE(info.midPort, relay.mpPort(0));

    // New addresses replace the dock's.
    book.send(RelayMessages::NewIps(name, 4712, RelayMessages::L4Text(hosts({"127.0.0.2"})), QString()));
    QCOMPARE(int(book.next().code), 109);
    client.send(RelayMessages::LookUp(name, 2));
    QCOMPARE(RelayMessages::ReadLookUpAnswer(client.next().data, &info, &version), RelayMessages::Usable);
    QCOMPARE(info.lanIPv4, QStringList {"127.0.0.2"});
    QCOMPARE(int(info.lanPort), 4712);

    // A wrong marker is logged as such and the next frame is read.
    QByteArray bad = RelayMessages::Heartbeat(name).Frame();
    bad[5] = 'X';
    book.socket.write(bad);
    book.send(RelayMessages::Heartbeat(name));
    QCOMPARE(int(book.next().code), 102);
    QVERIFY(relay.waitFor([](const RelayStandIn::Frame& f) { return f.badMarker; }, 3000));

    book.send(RelayMessages::Clients(name, 1, {"0-1"}));
    book.send(RelayMessages::Goodbye(name));
    QVERIFY(relay.waitFor([](const RelayStandIn::Frame& f) { return f.in && f.code == 103; }, 3000));
    QVERIFY(relay.waitFor([](const RelayStandIn::Frame& f) { return f.in && f.code == 108; }, 3000));
    const auto clients = relay.frames([](const RelayStandIn::Frame& f) { return f.in && f.code == 108; });
    QCOMPARE(clients.size(), 1);
    QCOMPARE(jsonOf(clients.first().data).value("CI").toString(), QStringLiteral("0-1"));
}

// The dock moves to "TP"; envelopes travel between a relayed client and the
// book with the client's key.
void TestNetworkRelay::standInForwardsEnvelopes()
{
    RelayStandIn relay;
    KB_RELAY_START(
        relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(1), {{"tp", true}})}, QJsonObject());
    const QString name = QStringLiteral("Served");
    const QString at = RelayStandIn::host(1);

    RelayLine probe;
    QVERIFY(probe.open(at, RelayMessages::RelayPort));
    probe.send(RelayMessages::Dock(name, 1, 0, QString(), QString(), false));
    const QJsonObject answer = jsonOf(probe.next().data);
    QCOMPARE(answer.value("TP").toString().toInt(), int(relay.tpPort(0)));
    RelayLine book;
    QVERIFY(book.open(at, relay.tpPort(0)));
    book.send(RelayMessages::ProbeAtTp(name));
    QVERIFY(
        relay.waitFor([](const RelayStandIn::Frame& f) { return f.port == "TP" && f.code == 100; }, 3000));

    RelayLine looker;
    QVERIFY(looker.open(at, RelayMessages::RelayPort));
    looker.send(RelayMessages::LookUp(name, 1));
    QCOMPARE(int(looker.next().code), 1);

    RelayLine client;
    QVERIFY(client.open(at, relay.mpPort(0)));
    client.send(packet32(qint8(Enums::RC_MidToServer), qint8(Enums::RC_LoadTree), 7, QString(), "0"));
    const packet32 atBook = book.next();
    QCOMPARE(int(atBook.code), int(Enums::RC_MidToServer));
    QCOMPARE(int(atBook.code2), int(Enums::RC_LoadTree));
    QCOMPARE(int(atBook.packetNumber), 7);
    QVERIFY(!atBook.clientKey.isEmpty());
    QVERIFY(!atBook.clientKey.contains(','));

    book.send(packet32(qint8(Enums::RC_MidToClient), qint8(Enums::RC_LoadTree), 7, atBook.clientKey, "tree"));
    const packet32 atClient = client.next();
    QCOMPARE(int(atClient.code), int(Enums::RC_MidToClient));
    QCOMPARE(int(atClient.code2), int(Enums::RC_LoadTree));
    QCOMPARE(int(atClient.packetNumber), 7);
    QCOMPARE(atClient.data, QByteArray("tree"));
}

// Port 95 taken on an address of the run's block (another run, another
// program): the run moves to other addresses and the relays listen there; a
// taken address that is not the run's own is reported as "port busy".
void TestNetworkRelay::standInLeavesTakenAddresses_data()
{
    QTest::addColumn<bool>("ownAddress");
    QTest::newRow("the run's own address") << true;
    QTest::newRow("a fixed address") << false;
}

void TestNetworkRelay::standInLeavesTakenAddresses()
{
    QFETCH(bool, ownAddress);
    const QString taken = ownAddress ? RelayStandIn::host(1) : QStringLiteral("127.0.0.77");
    QTcpServer other;
    if (!other.listen(QHostAddress(taken), RelayMessages::RelayPort)) {
        const QString why = taken + QStringLiteral(":95 cannot be held here: ") + other.errorString();
        KB_SKIP_OUTSIDE_CI(qPrintable(why));
    }
    const QStringList before = RelayStandIn::hosts(3);
    QJsonArray relays {RelayStandIn::relay(RelayStandIn::host(0)), RelayStandIn::relay(taken)};
    if (ownAddress)
        relays.append(RelayStandIn::relay(RelayStandIn::host(2)));
    RelayStandIn relay;
    QString why;
    const bool started = relay.start(relays, QJsonObject(), &why);
    if (!ownAddress) {
        QVERIFY(!started);
        QVERIFY2(why.startsWith(QLatin1String("port busy: 127.0.0.77:95")), qPrintable(why));
        QCOMPARE(RelayStandIn::hosts(3), before);
        return;
    }
    QVERIFY2(started, qPrintable(why));
    const QStringList now = RelayStandIn::hosts(3);
    QVERIFY(!now.contains(taken));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!before.contains(now.at(i)));
        QVERIFY(QHostAddress(now.at(i)).isLoopback());
        RelayLine line;
        QVERIFY2(line.open(now.at(i), RelayMessages::RelayPort), qPrintable(now.at(i)));
        line.send(RelayMessages::Probe(QStringLiteral("Served")));
        QCOMPARE(int(line.next().code), 100);
    }
    QVERIFY(relay.waitFor(
        [](const RelayStandIn::Frame& f) { return f.in && f.relay == 2 && f.code == 100; }, 3000));
}

bool TestNetworkRelay::dockBook(ServedBook& book)
{
    book.relays = QStringList {RelayStandIn::host(0)};
    if (!book.start()
        || !QTest::qWaitFor([&]() { return book.manager->Status() == Enums::TS_Connected; }, 15000))
        return false;
    RelayLine looker;
    if (!looker.open(RelayStandIn::host(0), RelayMessages::RelayPort))
        return false;
    looker.send(RelayMessages::LookUp(book.name, 1));
    return looker.next().code == 1;
}

// Guessers that open a new relayed connection per guess are counted per
// login: alice's password is checked once per penalty, however many
// connections guess. Meanwhile a local-network client keeps its pace and
// logs in at once, and another login through the relay is not held.
void TestNetworkRelay::relayedGuessingIsThrottledPerLogin_data()
{
    QTest::addColumn<bool>("programPeriods");
    QTest::addColumn<int>("runMs");
    // Checks at 0, 0.1, 0.3, 0.7, 1.5, 2.3 s (penalties 100 to 800 ms).
    QTest::newRow("test periods") << false << 2500;
    // Checks at 0, 0.5, 1.5, 3.5 s (penalties from 500 ms).
    QTest::newRow("the program's periods") << true << 5000;
}

void TestNetworkRelay::relayedGuessingIsThrottledPerLogin()
{
    QFETCH(bool, programPeriods);
    QFETCH(int, runMs);
    NetTimings t = relayTimings();
    if (programPeriods) {
        const NetTimings program;
        t.requestDelay = program.requestDelay;
        t.loginPenalty = program.loginPenalty;
        t.loginPenaltyCap = program.loginPenaltyCap;
    }
    NetTimings::Scoped periods(t);
    RelayStandIn relay;
    KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))}, QJsonObject());
    const QHostAddress relayAt(RelayStandIn::host(0));
    // The refusals are logged next to the executable: a name of this run's
    // own keeps two runs of the suite apart.
    const QString bookName = QStringLiteral("Guessed%1").arg(QCoreApplication::applicationPid());
    const QString logPath
        = QDir(QCoreApplication::applicationDirPath()).filePath(bookName + QStringLiteral(".log"));
    const auto removeLog = qScopeGuard([&logPath] { QFile::remove(logPath); }); // after the book has stopped
    ServedBook book(true, true, bookName);
    QCOMPARE(LoginStore::Add(book.iniPath(), QStringLiteral("bob"), QStringLiteral("pw")), LoginStore::Done);
    QVERIFY(dockBook(book));
    HandClient local;
    QVERIFY(local.connectTo(book.port));
    QVERIFY(local.login(QStringLiteral("alice"), QStringLiteral("secret")));
    // The local client's overhead before the guessing.
    QList<qint64> quiet;
    for (int pn = 1; pn <= 3; ++pn) {
        QElapsedTimer clock;
        clock.start();
        local.send(pn, 4, "0");
        QCOMPARE(local.read(2, 10000).size(), 2);
        quiet << clock.elapsed() - t.requestDelay;
    }
    std::sort(quiet.begin(), quiet.end());

    // Reads `count` frames of the client while the stand-in's log is read
    // as it comes (a full pipe would stop the stand-in).
    auto readWhileLogging = [&relay](HandClient& c, int count, int timeoutMs) {
        QList<HandFrame> got;
        QElapsedTimer clock;
        clock.start();
        do {
            relay.frames();
            QCoreApplication::processEvents();
            got += c.read(count - got.size(), 10);
        } while (got.size() < count && clock.elapsed() < timeoutMs);
        return got;
    };
    QFile::remove(logPath);
    QElapsedTimer run;
    run.start();
    Guessers guessers(8, relayAt, relay.mpPort(0), QStringLiteral("alice"), 30, 1000);
    QList<qint64> overhead;
    qint64 relayedBob = -1;
    qint64 localLogin = -1;
    HandClient bob;
    QElapsedTimer bobClock;
    int pn = 10;
    while (run.elapsed() < runMs) {
        relay.frames(); // the stand-in's log is read as it comes
        QCoreApplication::processEvents();
        if (run.elapsed() > runMs / 3 && bobClock.isValid() == false) {
            // Bob logs in through the relay while alice is guessed.
            QVERIFY(bob.connectTo(relay.mpPort(0), relayAt));
            bob.write(relayedFrame(1, int(Enums::RC_Login),
                HandClient::loginPayload(QStringLiteral("bob"), QStringLiteral("pw"))));
            bobClock.start();
        }
        if (bobClock.isValid() && relayedBob < 0 && !readWhileLogging(bob, 1, 0).isEmpty())
            relayedBob = bobClock.elapsed();
        if (localLogin < 0 && run.elapsed() > runMs / 2) {
            HandClient other;
            QVERIFY(other.connectTo(book.port));
            QElapsedTimer clock;
            clock.start();
            QVERIFY(other.login(QStringLiteral("alice"), QStringLiteral("secret"), 10000));
            localLogin = clock.elapsed();
        }
        QElapsedTimer clock;
        clock.start();
        local.send(++pn % 250 + 1, 4, "0");
        const QList<HandFrame> got = readWhileLogging(local, 2, 10000);
        QCOMPARE(got.size(), 2);
        overhead << clock.elapsed() - t.requestDelay;
    }
    guessers.stop();
    if (relayedBob < 0 && !readWhileLogging(bob, 1, 60000).isEmpty())
        relayedBob = bobClock.elapsed();
    const int checks = relayedRefusals(book.name, QStringLiteral("alice"));
    // A guess the relay held on to may be checked after the guessers stop;
    // the bound is the penalties' schedule over the whole time so far (one
    // more for a check at the edge), however slow the machine ran.
    const int mostChecks = checksDue(run.elapsed(), t.loginPenalty, t.loginPenaltyCap) + 1;
    std::sort(overhead.begin(), overhead.end());
    const qint64 median = overhead[overhead.size() / 2];
    const QString figures = QStringLiteral("%1 guesses sent, %2 checks in %3 ms; local overhead %4 ms quiet, "
                                           "median %5 ms, worst %6 ms; local login %7 ms; relayed bob %8 ms")
                                .arg(int(guessers.sent))
                                .arg(checks)
                                .arg(run.elapsed())
                                .arg(quiet[1])
                                .arg(median)
                                .arg(overhead.last())
                                .arg(localLogin)
                                .arg(relayedBob);
    qInfo("%s", qPrintable(figures));
    // More guesses came than the penalties let through, and the local
    // client, a local login and another relayed login were served beside
    // them (their times beside guessing are figures of the benchmark of
    // served requests).
    QVERIFY2(int(guessers.sent) > mostChecks, qPrintable(figures));
    QVERIFY2(checks >= 1 && checks <= mostChecks, qPrintable(figures));
    QVERIFY2(overhead.size() >= 2 && localLogin >= 0, qPrintable(figures));
    QVERIFY2(relayedBob >= 0, qPrintable(figures));
}

// A relayed client leaves (goodbye) with requests waiting: they are dropped,
// and the other relayed client is served at the book's pace.
void TestNetworkRelay::goneRelayedClientsRequestsAreDropped()
{
    NetTimings t = relayTimings();
    t.requestDelay = 200;
    NetTimings::Scoped periods(t);
    RelayStandIn relay;
    KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))}, QJsonObject());
    ServedBook book;
    const int before = book.recordCount();
    QVERIFY(dockBook(book));
    HandClient gone, live;
    QVERIFY(gone.connectTo(relay.mpPort(0), QHostAddress(RelayStandIn::host(0))));
    QVERIFY(live.connectTo(relay.mpPort(0), QHostAddress(RelayStandIn::host(0))));
    const QByteArray login = HandClient::loginPayload(QStringLiteral("alice"), QStringLiteral("secret"));
    gone.write(relayedFrame(1, int(Enums::RC_Login), login));
    live.write(relayedFrame(1, int(Enums::RC_Login), login));
    QCOMPARE(gone.next(20000).code2, int(Enums::RC_Login));
    QCOMPARE(live.next(20000).code2, int(Enums::RC_Login));
    const QByteArray add = R"({"parentId":0,"prevSeq":0,"template":""})";
    QByteArray batch;
    for (int pn = 2; pn <= 21; ++pn)
        batch += relayedFrame(pn, 5, add);
    gone.write(batch);
    QCOMPARE(gone.read(20, 5000).size(), 20); // the acknowledgements
    gone.write(relayedFrame(22, int(Enums::RC_ClientGoodbye), QByteArray()));
    QTRY_COMPARE(book.watch.exits, 1);

    // The live client goes on being served; the gone one's requests never
    // run (the pacer's shots show a dropped client takes no turn).
    for (int pn = 2; pn <= 4; ++pn)
        live.write(relayedFrame(pn, 4, "true"));
    QCOMPARE(live.read(6, 20000).size(), 6);
    QVERIFY(book.stop());
    QVERIFY2(book.recordCount() <= before + 1, qPrintable(QString::number(book.recordCount() - before)));
}

QTEST_GUILESS_MAIN(TestNetworkRelay)
#include "tst_network_relay.moc"
