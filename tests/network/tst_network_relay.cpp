// The relay messages and the address encodings against vectors worked out
// with Python (base64, struct), and spoken to the relay stand-in, which reads
// them with a parser of its own.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

#include "core/Enums.h"
#include "network/FrameLimits.h"
#include "network/FrameReader.h"
#include "network/RelayMessages.h"
#include "network/packet32.h"
#include "tests/support/RelayStandIn.h"

using RelayMessages::ReadL4;
using RelayMessages::ReadL6;

namespace {

// Each text goes through QHostAddress, which also keeps an IPv6 scope such as "%eth0", so the
// tables can list addresses as plain strings in the order they are to be encoded.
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
    // One reader belongs to one socket, because it keeps the start of a frame between calls.
    // Sharing it between connections would mix their bytes.
    FrameReader reader;

    bool open(const QString& host, quint16 port)
    {
        socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
        return socket.waitForConnected(5000);
    }
    void send(const packet32& p)
    {
        socket.write(p.Frame());
        // write() only queues the bytes. flush() pushes them out at once, so the relay can get
        // them even while the test is busy with another connection.
        socket.flush();
    }
    // The next frame, or a packet of code 0 when none came in time.
    packet32 next(int timeoutMs = 5000)
    {
        // The clock covers the whole call, so a frame that trickles in cannot start a fresh
        // timeout with every piece.
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            QByteArray body;
            // The reader is asked before any waiting. Two frames may arrive together, and the
            // second then lies in the buffer with no further readyRead to announce it; waiting
            // first would run into the timeout. Any result other than Complete leads on to the
            // wait below.
            if (reader.next(&socket, FrameLimits::BeforeLogin, &body) == FrameReader::Complete) {
                packet32 p;
                FrameCodec::decode(body, FrameLimits::BeforeLogin, &p);
                return p;
            }
            // The wait gets the time left: with 5000 ms allowed and 1200 gone, it is 3800. The
            // clock is read again for that sum and may have passed the limit meanwhile, and
            // waitForReadyRead takes -1 as no limit at all, so the value is held at 1 or more.
            if (clock.elapsed() > timeoutMs
                || !socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
                return packet32();
        }
    }
};

// Data that is not a JSON object gives an empty object. A test then fails on a missing member in
// its own comparison, with no separate parse check needed.
QJsonObject jsonOf(const QByteArray& data)
{
    return QJsonDocument::fromJson(data).object();
}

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
};

// Each row gives one address list and the two texts it must turn into. An empty text means that no
// address of that family qualified.
void TestNetworkRelay::addressEncodings_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("l4");
    QTest::addColumn<QString>("l6");
    QTest::newRow("none") << QStringList() << QString() << QString();
    // Loopback is kept for IPv4, while the last row shows that it is dropped for IPv6.
    QTest::newRow("loopback and private v4") << QStringList {"127.0.0.1", "10.0.0.10"} << "fwAAAQoAAAo="
                                             << "";
    QTest::newRow("link-local v6 only") << QStringList {"fe80::1"} << ""
                                        << "Af6AAAAAAAAAAAAAAAAAAAH/////";
    // The scope is part of the encoded record, so this text is longer than the one for an address
    // without a scope.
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
    // Both encoders get the same mixed list, so each has to skip the other family by itself.
    QCOMPARE(RelayMessages::L4Text(hosts(addresses)), l4);
    QCOMPARE(RelayMessages::L6Text(hosts(addresses)), l6);
}

// The opposite direction of addressEncodings_data(), with input that is cut short as well.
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
    // The text is the two link-local texts of addressEncodings_data() put one after the other.
    // That works because the first ends without base64 padding, and it shows that the reader finds
    // where a record with no scope stops.
    QTest::newRow("v6 records") << "" << QStringList()
                                << "Af6AAAAAAAAAAAAAAAAAAAH/////Af6AAAAAAAAAAAAAAAAACrwAAAAIAGUAdABoADA="
                                << QStringList {"fe80::1", "fe80::abc%eth0"};
    // A cut IPv6 record is dropped whole, unlike the short IPv4 group above, which is filled up
    // with zeros.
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

// The wanted payloads are compared byte for byte, so the member order counts: QJsonObject writes
// its keys sorted. Numbers travel as JSON strings, for example port 4711 as "4711".
void TestNetworkRelay::messagePayloads_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("wantCode");
    QTest::addColumn<QByteArray>("want");
    // A name outside ASCII makes a wrong text encoding visible; the payload must hold its UTF-8
    // bytes unescaped.
    const QString name = QStringLiteral("Книга");
    const QByteArray n = name.toUtf8();
    // Takes the code and payload out of a finished packet, so a row can be written as one message
    // call and its expected bytes. The packet number and client key are not part of the
    // comparison.
    auto row = [](const char* tag, const packet32& p, int wantCode, const QByteArray& want) {
        QTest::newRow(tag) << int(p.code) << p.data << wantCode << want;
    };
    row("probe", RelayMessages::Probe(name), 100, "{\"N\":\"" + n + "\"}");
    // The same code 100 as the probe above, but with the bare name as payload where that one wraps
    // it in JSON.
    row("probe at TP", RelayMessages::ProbeAtTp(name), 100, n);
    row("dock", RelayMessages::Dock(name, 4711, 0, "fwAAAQ==", "", false), 101,
        "{\"FP\":\"0\",\"L4\":\"fwAAAQ==\",\"L6\":\"\",\"LP\":\"4711\",\"N\":\"" + n
            + "\",\"V\":\"1.0\",\"VF\":\"1.0.2\"}");
    // The last argument alone decides whether "YA" is present; the row above passes false and has
    // no such member.
    row("dock with cloud storage", RelayMessages::Dock(name, 1, 0, "", "", true), 101,
        "{\"FP\":\"0\",\"L4\":\"\",\"L6\":\"\",\"LP\":\"1\",\"N\":\"" + n
            + "\",\"V\":\"1.0\",\"VF\":\"1.0.2\",\"YA\":\":\"}");
    row("heartbeat", RelayMessages::Heartbeat(name), 102, n);
    row("goodbye", RelayMessages::Goodbye(name), 103, "{\"DC\":\"M\",\"N\":\"" + n + "\"}");
    // The count and the key list are independent: 3 clients in total, of which two have keys. The
    // keys are joined with commas, so a key must not contain one.
    row("clients, two relayed", RelayMessages::Clients(name, 3, {"k1", "k2"}), 108,
        "{\"CI\":\"k1,k2\",\"CL\":\"3\",\"N\":\"" + n + "\"}");
    // With no keys the "CI" member is still sent, as an empty string.
    row("clients, none relayed", RelayMessages::Clients(name, 0, {}), 108,
        "{\"CI\":\"\",\"CL\":\"0\",\"N\":\"" + n + "\"}");
    row("new addresses", RelayMessages::NewIps(name, 80, "fwAAAQ==", ""), 109,
        "{\"L4\":\"fwAAAQ==\",\"L6\":\"\",\"LP\":\"80\",\"N\":\"" + n + "\"}");
    // The 9 shows up in neither the code nor the payload, and these two are all that the table
    // looks at.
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

// The rows fix the order of the checks: version, LAN port, file port, addresses. An answer lacking
// several members is reported by the first one missing. The "no lan port" row, for instance, has
// no addresses either, yet yields NoLanPort.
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
    // An "L6" member that is present but empty is enough for Usable. The "no addresses" row
    // differs in having neither member, so presence is what counts.
    QTest::newRow("L6 only") << QByteArray("{\"FP\":\"0\",\"L6\":\"\",\"LP\":\"1\",\"V\":\"1.0\"}")
                             << int(RelayMessages::Usable) << QStringList() << 1 << 77;
    QTest::newRow("no version") << QByteArray("{\"FP\":\"0\",\"LP\":\"1\"}") << int(RelayMessages::NoVersion)
                                << QStringList() << 0 << 77;
    // "LP" is 1 in the payload but the expected port is 0, since a version mismatch ends the
    // reading before the port is taken over.
    QTest::newRow("other version") << QByteArray("{\"FP\":\"0\",\"LP\":\"1\",\"V\":\"1.1\"}")
                                   << int(RelayMessages::OtherVersion) << QStringList() << 0 << 77;
    QTest::newRow("no lan port") << QByteArray("{\"FP\":\"0\",\"V\":\"1.0\"}")
                                 << int(RelayMessages::NoLanPort) << QStringList() << 0 << 77;
    // Here the port is already 2 although the answer is turned down: the LAN port is stored before
    // the file port is checked. Callers must go by the result, not by filled fields.
    QTest::newRow("no file port") << QByteArray("{\"LP\":\"2\",\"V\":\"1.0\"}")
                                  << int(RelayMessages::NoFilePort) << QStringList() << 2 << 77;
    QTest::newRow("no addresses") << QByteArray("{\"FP\":\"0\",\"LP\":\"2\",\"V\":\"1.0\"}")
                                  << int(RelayMessages::NoLanIps) << QStringList() << 2 << 77;
    // Text that cannot be parsed is reported just like an answer without a version.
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
    // A preset value tells "left alone" from "set". Rows without a usable "MP" expect 77 again,
    // and the first row expects 9000.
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
    // A socket that serves both families reports an IPv4 peer in the mapped form ::ffff:a.b.c.d.
    // PeerText has to bring that back to dotted form, or it would not match the list. The index
    // counts from 0.
    QCOMPARE(RelayMessages::RelayIndex(relays, RelayMessages::PeerText(QHostAddress("::ffff:127.0.0.2"))), 1);
    QCOMPARE(RelayMessages::RelayIndex(relays, RelayMessages::PeerText(QHostAddress("127.0.0.3"))), 2);
    // An address outside the list gives -1, so the result must be checked before it is used as an
    // index.
    QCOMPARE(RelayMessages::RelayIndex(relays, RelayMessages::PeerText(QHostAddress("127.0.0.9"))), -1);
    // The highest byte is the first part of the address: 7F, 00, 00, 01 becomes 127.0.0.1.
    QCOMPARE(RelayMessages::Ipv4Text(0x7F000001u), QStringLiteral("127.0.0.1"));
}

// A served book's conversation and a client's look-up, read by the
// stand-in's own parser.
void TestNetworkRelay::standInDockAndLookUp()
{
    RelayStandIn relay;
    KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay("127.0.0.1")}, QJsonObject());
    const QString name = QStringLiteral("Книга");

    RelayLine book;
    QVERIFY(book.open("127.0.0.1", RelayMessages::RelayPort));
    book.send(RelayMessages::Probe(name));
    packet32 a = book.next();
    QCOMPARE(int(a.code), 100);
    QCOMPARE(a.data, QByteArray("1"));

    const QString l4 = RelayMessages::L4Text(hosts({"127.0.0.1"}));
    book.send(RelayMessages::Dock(name, 4711, 0, l4, QString(), false));
    a = book.next();
    QCOMPARE(int(a.code), 101);
    // Without "TP" in the answer the book stays on this connection, which the heartbeat below
    // relies on. standInForwardsEnvelopes() covers the other case.
    QVERIFY(!jsonOf(a.data).contains("TP"));
    book.send(RelayMessages::Heartbeat(name));
    QCOMPARE(int(book.next().code), 102);

    // The stand-in read our dock as JSON with the right members.
    auto isDock = [](const RelayStandIn::Frame& f) { return f.in && f.code == 101; };
    QVERIFY(relay.waitFor(isDock, 3000));
    const auto docks = relay.frames(isDock);
    // Exactly one dock is expected, so a message sent or logged twice fails here.
    QCOMPARE(docks.size(), 1);
    const QJsonObject dock = jsonOf(docks.first().data);
    QCOMPARE(dock.value("N").toString(), name);
    QCOMPARE(dock.value("LP").toString(), QStringLiteral("4711"));
    QCOMPARE(docks.first().pn, 0);
    // Null is tested, not merely empty, because the frame writes the two differently.
    QVERIFY(docks.first().key.isNull());

    // A second connection plays the client, while the book's stays open beside it.
    RelayLine client;
    QVERIFY(client.open("127.0.0.1", RelayMessages::RelayPort));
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
    // The answer is awaited before the next look-up. The two messages use different connections,
    // so nothing else would keep the look-up from being handled first and returning the old
    // address.
    QCOMPARE(int(book.next().code), 109);
    client.send(RelayMessages::LookUp(name, 2));
    // The same info is filled a second time, which also shows that the address list is replaced
    // and not added to.
    QCOMPARE(RelayMessages::ReadLookUpAnswer(client.next().data, &info, &version), RelayMessages::Usable);
    QCOMPARE(info.lanIPv4, QStringList {"127.0.0.2"});
    QCOMPARE(int(info.lanPort), 4712);

    // A wrong marker is logged as such and the next frame is read.
    QByteArray bad = RelayMessages::Heartbeat(name).Frame();
    bad[5] = 'X';
    // Written to the socket directly, as send() builds its bytes from a packet and would produce a
    // correct marker.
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
    // The "tp" option makes this relay answer a dock with a second port for the book to move to.
    KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay("127.0.0.2", {{"tp", true}})}, QJsonObject());
    const QString name = QStringLiteral("Served");

    RelayLine probe;
    QVERIFY(probe.open("127.0.0.2", RelayMessages::RelayPort));
    probe.send(RelayMessages::Dock(name, 1, 0, QString(), QString(), false));
    const QJsonObject answer = jsonOf(probe.next().data);
    // The port is sent as a string. A JSON number would turn into an empty text and then 0, and
    // fail.
    QCOMPARE(answer.value("TP").toString().toInt(), int(relay.tpPort(0)));
    RelayLine book;
    QVERIFY(book.open("127.0.0.2", relay.tpPort(0)));
    book.send(RelayMessages::ProbeAtTp(name));
    // The log is the sign that the book has arrived at the second port. Waiting here keeps the
    // client's envelope below from being sent before that.
    QVERIFY(
        relay.waitFor([](const RelayStandIn::Frame& f) { return f.port == "TP" && f.code == 100; }, 3000));

    RelayLine looker;
    QVERIFY(looker.open("127.0.0.2", RelayMessages::RelayPort));
    looker.send(RelayMessages::LookUp(name, 1));
    QCOMPARE(int(looker.next().code), 1);

    RelayLine client;
    QVERIFY(client.open("127.0.0.2", relay.mpPort(0)));
    // The client sends no key of its own; the key found at the book must therefore come from the
    // relay.
    client.send(packet32(qint8(Enums::RC_MidToServer), qint8(Enums::RC_LoadTree), 7, QString(), "0"));
    const packet32 atBook = book.next();
    QCOMPARE(int(atBook.code), int(Enums::RC_MidToServer));
    QCOMPARE(int(atBook.code2), int(Enums::RC_LoadTree));
    QCOMPARE(int(atBook.packetNumber), 7);
    QVERIFY(!atBook.clientKey.isEmpty());
    // Keys are sent to the relay as a comma-separated list by Clients(), so a comma inside one
    // would split it in two.
    QVERIFY(!atBook.clientKey.contains(','));

    // The key goes back unchanged, as it tells the relay which client the answer is for. Number 7
    // is repeated so the client can match the answer to its request.
    book.send(packet32(qint8(Enums::RC_MidToClient), qint8(Enums::RC_LoadTree), 7, atBook.clientKey, "tree"));
    const packet32 atClient = client.next();
    QCOMPARE(int(atClient.code), int(Enums::RC_MidToClient));
    QCOMPARE(int(atClient.code2), int(Enums::RC_LoadTree));
    QCOMPARE(int(atClient.packetNumber), 7);
    QCOMPARE(atClient.data, QByteArray("tree"));
}

// Gives the test a QCoreApplication without any GUI. The moc file must be included below because
// the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestNetworkRelay)
#include "tst_network_relay.moc"
