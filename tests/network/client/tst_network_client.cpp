// The client thread on loopback against a served book (a DBManager in its
// own thread) and against the relay stand-in: the look-up at one to three
// relays, the login over the local network and through the relay, requests
// and answers, resends, lost connections and the teardown.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

#include "core/app/Settings.h"
#include "network/client/netThread.h"
#include "network/relay/RelayMessages.h"
#include "network/wire/NetTimings.h"
#include "tests/network/ClientProbe.h"
#include "tests/network/HandClient.h"
#include "tests/network/ServedBook.h"
#include "tests/support/RelayStandIn.h"

namespace {

// The one limit of a wait for a state: only a hang reaches it (a login's
// password check under the sanitizers takes seconds on a busy machine).
constexpr int Hang = 60000;

const QString kLoopbackL4 = QStringLiteral("fwAAAQ=="); // 127.0.0.1

NetTimings shortTimings()
{
    NetTimings t;
    t.requestDelay = 5;
    t.lookUp = 3000;
    t.lanConnect = 1000;
    // A login's password check under the sanitizers takes seconds on a busy
    // machine: the login waits are what a login needs there.
    t.lanAnswer = 8000;
    t.lanResend = 2000;
    t.relayConnect = 1000;
    t.relayLoginStep = 1000;
    t.ack = 1500;
    t.answer = 3000;
    return t;
}

// One relay stand-in on the run's first relay address, the program's only
// relay, that knows the book "Served" by these values (without a dock of the
// book).
#define ONE_RELAY(relay, options, bookValues)                                                                \
    KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(0), options)},                  \
        QJsonObject({{"Served", bookValues}}));                                                              \
    setRelays({RelayStandIn::host(0)})

bool isFrame(const RelayStandIn::Frame& f, const QString& port, int code, int code2 = -1)
{
    return f.in && f.port == port && f.code == code && (code2 < 0 || f.code2 == code2);
}

// A local-network server that takes the login frames and answers nothing,
// or answers the login and acknowledges only a resent request.
class QuietServer : public QObject
{
public:
    enum Mode { Silent, LoginThenAckOnResend, WrongAnswer };
    explicit QuietServer(Mode mode_)
        : mode(mode_)
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                connections << s;
                connect(s, &QTcpSocket::readyRead, this, [this, s]() { read(s); });
            }
        });
    }
    void read(QTcpSocket* s)
    {
        buffer += s->readAll();
        while (buffer.size() >= 4) {
            const qint32 n = qFromBigEndian<qint32>(buffer.constData());
            if (buffer.size() < 4 + n)
                return;
            frames << buffer.left(4 + n);
            buffer.remove(0, 4 + n);
            const int code = qint8(frames.last().at(8));
            const int pn = quint8(frames.last().at(7));
            if (mode == WrongAnswer)
                s->write(HandClient::frame(0, 24, "{}"));
            if (mode != LoginThenAckOnResend)
                continue;
            if (code == 2) {
                s->write(HandClient::frame(0, 2, "{\n    \"changeReact\": \"0\"\n}\n"));
            } else if (frames.size() >= 2 && frames.at(frames.size() - 2) == frames.last()) {
                s->write(HandClient::frame(0, 110, QByteArray::number(code)));
                s->write(HandClient::frame(pn, code, "answer"));
            }
        }
    }
    quint16 port() const { return server.serverPort(); }

    Mode mode;
    QTcpServer server;
    QList<QTcpSocket*> connections;
    QByteArray buffer;
    QList<QByteArray> frames;
};

} // namespace

class TestNetworkClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void lanLoginAndRequests();
    void relayLoginAndRequests();
    void lookUps_data();
    void lookUps();
    void silentLanAddressGetsTheLoginTwice_data();
    void silentLanAddressGetsTheLoginTwice();
    void relayEndsTheLoginWithMinus100_data();
    void relayEndsTheLoginWithMinus100();
    void loginWithoutRelayPort();
    void resentRequestIsTheSameFrame();
    void packetNumbersWrapAfter251();
    void lostConnection_data();
    void lostConnection();
    void teardownDoesNotWaitForTheRequest();
    void requestWithoutWaitAndWhileStopped();

private:
    void setRelays(const QStringList& hosts);
    // Starts the book with this relay and waits until it has docked there.
    static bool dockedAt(ServedBook& book, RelayStandIn& relay, const QString& host);
    std::unique_ptr<NetTimings::Scoped> timings;
    QTemporaryDir appFolder;
};

void TestNetworkClient::initTestCase()
{
    timings.reset(new NetTimings::Scoped(shortTimings()));
    QVERIFY(appFolder.isValid());
    Settings::SetAppFolder(appFolder.path());
    setRelays({RelayStandIn::host(0)});
}

void TestNetworkClient::cleanupTestCase()
{
    Settings::SetAppFolder(QString());
    timings.reset();
}

void TestNetworkClient::setRelays(const QStringList& hosts)
{
    QSettings ini(Settings::IniPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Builtin/Relays"), RelayStandIn::relayListValue(hosts));
    ini.sync();
}

bool TestNetworkClient::dockedAt(ServedBook& book, RelayStandIn& relay, const QString& host)
{
    book.relays = QStringList {host};
    return book.start()
        && relay.waitFor([](const RelayStandIn::Frame& f) { return !f.in && f.code == 101; }, Hang)
        && QTest::qWaitFor([&]() { return book.manager->Status() == Enums::TS_Connected; }, Hang);
}

// Look-up, login over the local network, requests of the book page; the
// book is checked afterwards. The password reaches no log line.
void TestNetworkClient::lanLoginAndRequests()
{
    // One look-up: the period is long enough for a stand-in that answers
    // late on a busy machine.
    NetTimings t = shortTimings();
    t.lookUp = 30000;
    NetTimings::Scoped patient(t);
    ServedBook book;
    const int before = book.recordCount();
    QVERIFY(book.start());
    RelayStandIn relay;
    ONE_RELAY(relay, QJsonObject(), RelayStandIn::book(kLoopbackL4, QString(), book.port));

    ClientProbe probe(QStringLiteral("Served"), false);
    probe.connectTo(QStringLiteral("alice"), QStringLiteral("secret"));
    QVERIFY(probe.waitCode(2, Hang));
    QCOMPARE(probe.client->LanIP(), QStringLiteral("127.0.0.1"));
    QCOMPARE(probe.client->UserShown(), QStringLiteral("alice"));
    QCOMPARE(probe.packets.first().code, qint8(2));
    QVERIFY(probe.timeouts.isEmpty());

    // The look-up: code 104, the book's name, a packet number from 1.
    const auto lookUps = relay.frames([](const RelayStandIn::Frame& f) { return isFrame(f, "95", 104); });
    QCOMPARE(lookUps.size(), 1);
    QCOMPARE(lookUps.first().data, QByteArray("Served"));
    QCOMPARE(lookUps.first().pn, 1);
    QVERIFY(lookUps.first().key.isNull());

    const QList<QPair<Enums::RCode, QByteArray>> requests {{Enums::RC_LoadTree, "true"},
        {Enums::RC_AddRecord, R"({"parentId":0,"prevSeq":0,"template":""})"}, {Enums::RC_LoadDetail, "1"},
        {Enums::RC_EditRecord, R"({"recId":"1","s0_1":"renamed"})"}, {Enums::RC_GetTagsList, "16"},
        {Enums::RC_SetBookmark, R"({"recId":1,"set":true})"}, {Enums::RC_GetRecordFilesInfo, "1"}};
    for (const auto& r : requests)
        probe.request(r.first, r.second);
    for (const auto& r : requests)
        QVERIFY2(probe.waitCode(int(r.first), Hang), qPrintable(QString::number(int(r.first))));
    QVERIFY(probe.timeouts.isEmpty());
    // Answers are frames of their request's code; acknowledgements stay in
    // the thread.
    QVERIFY(!probe.codes().contains(110));

    QVERIFY(probe.teardown(true));
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, 1, Hang);
    book.stop();
    QCOMPARE(book.recordCount(), before + 1);

    QFile log(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Served.log")));
    if (log.open(QIODevice::ReadOnly))
        QVERIFY(!log.readAll().contains("secret"));
}

// Through the relay: envelopes 107 out, 106 back, carried by the stand-in to
// the served book's own relay link.
void TestNetworkClient::relayLoginAndRequests()
{
    ServedBook book;
    const int before = book.recordCount();
    RelayStandIn relay;
    KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(1))}, QJsonObject());
    setRelays({RelayStandIn::host(1)});
    QVERIFY(dockedAt(book, relay, RelayStandIn::host(1)));

    ClientProbe probe(QStringLiteral("Served"), true); // relay only
    probe.connectTo(QStringLiteral("alice"), QStringLiteral("secret"));
    QVERIFY(probe.waitCode(2, Hang));
    QVERIFY(probe.client->LanIP().isEmpty());
    QCOMPARE(int(probe.packets.first().code), 106);

    probe.request(Enums::RC_AddRecord, R"({"parentId":0,"prevSeq":0,"template":""})");
    probe.request(Enums::RC_LoadTree, "true");
    QVERIFY(probe.waitCode(5, Hang));
    QVERIFY(probe.waitCode(4, Hang));
    QVERIFY(probe.timeouts.isEmpty());
    // The book knows the client by the relay's key.
    const QList<ServedClientRow> rows = book.manager->ClientRows();
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first().relayed);
    QVERIFY(relay.waitFor(
        [&](const RelayStandIn::Frame& f) { return isFrame(f, "95", 106, 5) && f.key == rows.first().key; },
        Hang));

    const auto logins = relay.frames([](const RelayStandIn::Frame& f) { return isFrame(f, "MP", 107, 2); });
    QCOMPARE(logins.size(), 1);
    QVERIFY(logins.first().data.startsWith("alice:secret:"));
    QVERIFY(logins.first().data.endsWith(":0:1.0.2:4"));
    QVERIFY(logins.first().key.isNull());
    QCOMPARE(relay.frames([](const RelayStandIn::Frame& f) { return isFrame(f, "MP", 107, 5); }).size(), 1);
    // The look-up connection is closed once the login ended.
    QVERIFY(relay.frames([](const RelayStandIn::Frame& f) { return isFrame(f, "95", 107); }).isEmpty());

    QVERIFY(probe.teardown(true));
    QVERIFY(relay.waitFor([](const RelayStandIn::Frame& f) { return isFrame(f, "MP", 107, 105); }, Hang));
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, 1, Hang);
    book.stop();
    QCOMPARE(book.recordCount(), before + 1);
}

// The look-up with one, two and three relays, whose answers come early,
// late, never, malformed or in another version.
void TestNetworkClient::lookUps_data()
{
    QTest::addColumn<QStringList>("modes"); // per relay of the run, in order
    QTest::addColumn<QString>("outcome"); // "login", "timeout" or the message
    // Whether the look-up ends only when its period runs out.
    QTest::addColumn<bool>("wholePeriod");
    const QString version = QStringLiteral("Base \"Served\" works under the control of Kest v1.1.");
    QTest::newRow("one answers") << QStringList {"answer"} << "login" << false;
    QTest::newRow("one silent") << QStringList {"silent"} << "timeout" << true;
    QTest::newRow("one closes") << QStringList {"close"} << "timeout" << true;
    QTest::newRow("one other code") << QStringList {"othercode"} << "timeout" << true;
    QTest::newRow("one malformed") << QStringList {"malformed"} << "timeout" << false;
    QTest::newRow("one without LP") << QStringList {"nolp"} << "timeout" << false;
    QTest::newRow("one other version") << QStringList {"version"} << version << false;
    QTest::newRow("silent then answers") << QStringList {"silent", "answer"} << "login" << false;
    QTest::newRow("late, answers, silent") << QStringList {"late", "answer", "silent"} << "login" << false;
    QTest::newRow("only late, in time") << QStringList {"late"} << "login" << false;
    QTest::newRow("malformed then answers") << QStringList {"malformed", "answer"} << "login" << false;
    QTest::newRow("version then answers") << QStringList {"version", "late"} << "login" << false;
    QTest::newRow("three unusable") << QStringList {"malformed", "version", "nolp"} << version << false;
    QTest::newRow("one unreachable, one silent") << QStringList {"none", "silent"} << "timeout" << true;
}

void TestNetworkClient::lookUps()
{
    QFETCH(QStringList, modes);
    QFETCH(QString, outcome);
    QFETCH(bool, wholePeriod);
    // An outcome due before the period comes with a period no test
    // outlasts: had it waited for the period, it would not come at all.
    NetTimings t = shortTimings();
    if (!wholePeriod && outcome != QLatin1String("login"))
        t.lookUp = 20 * Hang;
    NetTimings::Scoped periods(t);
    ServedBook book;
    QVERIFY(book.start());
    // A relay "none" is an address of the run's with nothing on it.
    QJsonArray relays;
    for (int i = 0; i < modes.size(); ++i) {
        if (modes.at(i) != QLatin1String("none"))
            relays.append(
                RelayStandIn::relay(RelayStandIn::host(i), {{"lookup", modes.at(i)}, {"delay_ms", 1500}}));
    }
    RelayStandIn relay;
    KB_RELAY_START(
        relay, relays, QJsonObject({{"Served", RelayStandIn::book(kLoopbackL4, QString(), book.port)}}));
    setRelays(RelayStandIn::hosts(modes.size()));

    QElapsedTimer clock;
    clock.start();
    ClientProbe probe(QStringLiteral("Served"), false);
    probe.connectTo(QStringLiteral("alice"), QStringLiteral("secret"));
    QVERIFY(QTest::qWaitFor([&]() { return !probe.packets.isEmpty() || !probe.timeouts.isEmpty(); }, Hang));
    // The login itself takes its time (key derivation); the look-up is what
    // the limit measures for a login.
    if (outcome == QLatin1String("login")) {
        QCOMPARE(probe.codes().value(0), 2);
        QVERIFY(probe.timeouts.isEmpty());
    } else {
        QVERIFY(probe.packets.isEmpty());
        QCOMPARE(probe.timeouts.size(), 1);
        QCOMPARE(probe.timeouts.first(), outcome == QLatin1String("timeout") ? QString() : outcome);
        QVERIFY(probe.client->IsStopped());
        if (wholePeriod) // the look-up period ran out (a coarse timer)
            QVERIFY2(
                clock.elapsed() >= t.lookUp - t.lookUp / 10, qPrintable(QString::number(clock.elapsed())));
    }
    // Every relay of the list was asked.
    QTRY_COMPARE_WITH_TIMEOUT(
        relay.frames([](const RelayStandIn::Frame& f) { return isFrame(f, "95", 104); }).size(),
        relays.size(), Hang);
}

void TestNetworkClient::silentLanAddressGetsTheLoginTwice_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("silent") << int(QuietServer::Silent);
    QTest::newRow("answers with another code") << int(QuietServer::WrongAnswer);
}

// An address that takes the connection but never answers the login (code 2)
// gets the same login frame twice, then the relay is tried.
void TestNetworkClient::silentLanAddressGetsTheLoginTwice()
{
    QFETCH(int, mode);
    QuietServer quiet {QuietServer::Mode(mode)};
    ServedBook book;
    QVERIFY(book.start());
    RelayStandIn relay;
    ONE_RELAY(relay, QJsonObject(), RelayStandIn::book(kLoopbackL4, QString(), quiet.port(), book.port));

    ClientProbe probe(QStringLiteral("Served"), false);
    probe.connectTo(QStringLiteral("alice"), QStringLiteral("secret"));
    QVERIFY(probe.waitCode(2, Hang));
    QCOMPARE(quiet.frames.size(), 2);
    QCOMPARE(quiet.frames.at(0), quiet.frames.at(1));
    QCOMPARE(int(qint8(quiet.frames.at(0).at(8))), 2);
    QVERIFY(probe.client->LanIP().isEmpty()); // through the relay
    QCOMPARE(relay.frames([](const RelayStandIn::Frame& f) { return isFrame(f, "MP", 107, 2); }).size(), 1);
}

// -100 from the relay ends the login wait at once with a failure.
void TestNetworkClient::relayEndsTheLoginWithMinus100_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("in an envelope") << "minus100";
    QTest::newRow("bare frame") << "bare100";
}

void TestNetworkClient::relayEndsTheLoginWithMinus100()
{
    QFETCH(QString, mode);
    RelayStandIn relay;
    ONE_RELAY(relay, QJsonObject({{"relayed", mode}}), RelayStandIn::book(QString(), QString(), 1));
    NetTimings slow = shortTimings();
    slow.relayLoginStep = 1000;
    NetTimings::Scoped longWaits(slow);
    QElapsedTimer clock;
    clock.start();
    ClientProbe probe(QStringLiteral("Served"), false);
    probe.connectTo(QString(), QString());
    QVERIFY(probe.waitTimeout(Hang));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(probe.timeouts, QStringList {QString()});
    QCOMPARE(probe.codes(), QList<int> {-100});
}

void TestNetworkClient::loginWithoutRelayPort()
{
    RelayStandIn relay;
    ONE_RELAY(relay, QJsonObject({{"mp", false}}), RelayStandIn::book(QString(), QString(), 1));
    ClientProbe probe(QStringLiteral("Served"), false);
    probe.connectTo(QString(), QString());
    QVERIFY(probe.waitTimeout(Hang));
    QCOMPARE(probe.timeouts, QStringList {QString()});
    QVERIFY(probe.packets.isEmpty());
}

void TestNetworkClient::resentRequestIsTheSameFrame()
{
    QuietServer server(QuietServer::LoginThenAckOnResend);
    RelayStandIn relay;
    ONE_RELAY(relay, QJsonObject(), RelayStandIn::book(kLoopbackL4, QString(), server.port()));
    ClientProbe probe(QStringLiteral("Served"), false);
    probe.connectTo(QStringLiteral("bob"), QStringLiteral("pw"));
    QVERIFY(probe.waitCode(2, Hang));
    probe.request(Enums::RC_LoadDetail, "1");
    QVERIFY(probe.waitCode(11, Hang));
    QCOMPARE(server.frames.size(), 3);
    QCOMPARE(server.frames.at(1), server.frames.at(2));
    QVERIFY(probe.timeouts.isEmpty());
}

// 251 requests without wait, then one with: the numbers run 1..251, 1, 2.
void TestNetworkClient::packetNumbersWrapAfter251()
{
    QuietServer server(QuietServer::Silent);
    server.mode = QuietServer::LoginThenAckOnResend;
    RelayStandIn relay;
    ONE_RELAY(relay, QJsonObject(), RelayStandIn::book(kLoopbackL4, QString(), server.port()));
    ClientProbe probe(QStringLiteral("Served"), false);
    probe.connectTo(QStringLiteral("bob"), QStringLiteral("pw"));
    QVERIFY(probe.waitCode(2, Hang));
    // The look-up took 1 and the login 2.
    for (int i = 0; i < 252; ++i)
        probe.request(Enums::RC_LoadTree, QByteArray::number(i), false);
    QTRY_COMPARE_WITH_TIMEOUT(server.frames.size(), 253, Hang);
    QList<int> numbers;
    for (const QByteArray& f : qAsConst(server.frames))
        numbers << quint8(f.at(7));
    QCOMPARE(numbers.mid(0, 3), QList<int>({2, 3, 4}));
    QCOMPARE(numbers.mid(248, 5), QList<int>({250, 251, 1, 2, 3}));
    QVERIFY(!numbers.contains(0));
}

void TestNetworkClient::lostConnection_data()
{
    QTest::addColumn<bool>("viaRelay");
    QTest::newRow("server stopped") << false;
    QTest::newRow("relay silent") << true;
}

// A lost connection ends the next request with an empty RequestTimeout; the
// thread stops until the window resumes it, and then fails again.
void TestNetworkClient::lostConnection()
{
    QFETCH(bool, viaRelay);
    ServedBook book;
    RelayStandIn relay;
    if (viaRelay) {
        KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))}, QJsonObject());
        setRelays({RelayStandIn::host(0)});
        QVERIFY(dockedAt(book, relay, RelayStandIn::host(0)));
    } else {
        QVERIFY(book.start());
        ONE_RELAY(relay, QJsonObject(), RelayStandIn::book(kLoopbackL4, QString(), book.port));
    }
    ClientProbe probe(QStringLiteral("Served"), viaRelay);
    probe.connectTo(QStringLiteral("alice"), QStringLiteral("secret"));
    QVERIFY(probe.waitCode(2, Hang));
    probe.request(Enums::RC_LoadTree, "true");
    QVERIFY(probe.waitCode(4, Hang));

    if (viaRelay)
        QVERIFY(relay.set(0, "relayed", "silent"));
    else
        QVERIFY(book.stop());
    probe.request(Enums::RC_LoadDetail, "1");
    QVERIFY(probe.waitTimeout(Hang));
    QCOMPARE(probe.timeouts, QStringList {QString()});
    QVERIFY(probe.client->IsStopped());
    // Stopped: a request sends nothing and emits nothing.
    probe.request(Enums::RC_LoadDetail, "1");
    QTest::qWait(300);
    QCOMPARE(probe.timeouts.size(), 1);
    // Resumed (the window's "Cancel"): the next request fails again.
    QMetaObject::invokeMethod(probe.client, "setStopped", Q_ARG(bool, false));
    probe.request(Enums::RC_LoadDetail, "1");
    QVERIFY(QTest::qWaitFor([&]() { return probe.timeouts.size() == 2; }, Hang));
    QVERIFY(!probe.codes().contains(11));
}

// The window's teardown is not held up by a request that waits for a
// silent relay; the goodbye still goes out.
void TestNetworkClient::teardownDoesNotWaitForTheRequest()
{
    // Waits no test outlasts: a teardown that waited for them would not end
    // within the hang bound.
    NetTimings slow = shortTimings();
    slow.ack = 20 * Hang;
    slow.answer = 20 * Hang;
    NetTimings::Scoped longWaits(slow);
    ServedBook book;
    RelayStandIn relay;
    KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))}, QJsonObject());
    setRelays({RelayStandIn::host(0)});
    QVERIFY(dockedAt(book, relay, RelayStandIn::host(0)));
    ClientProbe probe(QStringLiteral("Served"), true);
    probe.connectTo(QStringLiteral("alice"), QStringLiteral("secret"));
    QVERIFY(probe.waitCode(2, Hang));
    QVERIFY(relay.set(0, "relayed", "silent"));
    probe.request(Enums::RC_LoadDetail, "1");
    QVERIFY(relay.waitFor([](const RelayStandIn::Frame& f) { return isFrame(f, "MP", 107, 11); }, Hang));
    QVERIFY(probe.teardown(true, Hang));
    QVERIFY(relay.waitFor([](const RelayStandIn::Frame& f) { return isFrame(f, "MP", 107, 105); }, Hang));
    QVERIFY(probe.timeouts.isEmpty());
}

void TestNetworkClient::requestWithoutWaitAndWhileStopped()
{
    // Short waits for the confirmation and the answer: a request with wait
    // would be sent again after one and time out after the other twice.
    NetTimings quick = shortTimings();
    quick.ack = 300;
    quick.answer = 300;
    NetTimings::Scoped quickWaits(quick);
    QuietServer server(QuietServer::LoginThenAckOnResend);
    RelayStandIn relay;
    ONE_RELAY(relay, QJsonObject(), RelayStandIn::book(kLoopbackL4, QString(), server.port()));
    ClientProbe probe(QStringLiteral("Served"), false);
    probe.connectTo(QStringLiteral("bob"), QStringLiteral("pw"));
    QVERIFY(probe.waitCode(2, Hang));
    // Without wait: written once, never timed out (waited past the resend
    // and the two answer periods, with a margin of one more).
    probe.request(Enums::RC_LoadTree, "true", false);
    QTRY_COMPARE_WITH_TIMEOUT(server.frames.size(), 2, Hang);
    QTest::qWait(quick.ack + 3 * quick.answer);
    QVERIFY(probe.timeouts.isEmpty());
    // While stopped: nothing is sent, also no goodbye.
    QMetaObject::invokeMethod(probe.client, "setStopped", Qt::DirectConnection, Q_ARG(bool, true));
    probe.request(Enums::RC_LoadTree, "true");
    QVERIFY(probe.teardown(true));
    QTest::qWait(200);
    QCOMPARE(server.frames.size(), 2);
    QVERIFY(probe.timeouts.isEmpty());
}

QTEST_GUILESS_MAIN(TestNetworkClient)
#include "tst_network_client.moc"
