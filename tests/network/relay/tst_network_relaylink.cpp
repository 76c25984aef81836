// A served book's link to the relay stand-in (three relays on the run's own
// loopback addresses): the choice of a relay, the dock with and without a "TP" port,
// heartbeats, loss and the new dock, refusal, goodbye, the announcement of
// changed addresses; and its relayed clients: login, requests, resends,
// several clients in one stream, a client gone mid-request, also end to end
// with the client thread.
#include <QElapsedTimer>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <zlib.h>

#include "core/app/Settings.h"
#include "network/login/LoginStore.h"
#include "network/server/Client.h"
#include "network/wire/NetTimings.h"
#include "tests/network/ClientProbe.h"
#include "tests/network/DBManagerProbe.h"
#include "tests/network/HandClient.h"
#include "tests/network/ServedBook.h"
#include "tests/support/AddressSpaceCap.h"
#include "tests/support/RelayStandIn.h"

namespace {

using Frame = RelayStandIn::Frame;

// The one limit of a wait for a state: only a hang reaches it. A login's
// password check under the sanitizers takes seconds on a busy machine.
constexpr int Hang = 60000;

NetTimings shortTimings()
{
    NetTimings t;
    t.requestDelay = 5;
    t.heartbeat = 300;
    t.relayAnswer = 1500;
    t.lookUp = 3000;
    t.relayConnect = 2000;
    t.relayLoginStep = 1000; // 14 steps: a login checked on a busy machine
    t.ack = 2000;
    t.answer = 4000;
    return t;
}

QJsonObject json(const QByteArray& data)
{
    return QJsonDocument::fromJson(data).object();
}

Frame envelope(const QString& key, int pn, int code2, const QByteArray& data, int code = 107)
{
    Frame f;
    f.pn = pn;
    f.code = code;
    f.code2 = code2;
    f.key = key;
    f.data = data;
    return f;
}

QByteArray loginPayload(const QString& login, const QString& password, const QString& device, int osKind)
{
    return QStringLiteral("%1:%2:%3:0:1.0.2:%4").arg(login, password, device).arg(osKind).toUtf8();
}

// Frames the book sent to the relay (logged as received by the stand-in).
auto fromBook(int code, int code2 = -1, const QString& key = QString())
{
    return [=](const Frame& f) {
        return f.in && f.port != QLatin1String("MP") && f.code == code && (code2 < 0 || f.code2 == code2)
            && (key.isNull() || f.key == key);
    };
}

// The computer's addresses as the served book's look-up finds them. The test
// changes them while the book runs; the look-up reads them in the book's
// thread and answers through its event loop, as a real look-up does.
class OwnAddresses
{
public:
    void set(const QStringList& addresses)
    {
        QMutexLocker locker(&lock);
        failing = false;
        current.clear();
        for (const QString& a : addresses)
            current << QHostAddress(a);
    }
    void fail()
    {
        QMutexLocker locker(&lock);
        failing = true;
    }
    int lookUps()
    {
        QMutexLocker locker(&lock);
        return count;
    }
    // Waits until the book has looked its addresses up n more times.
    bool waitLookUps(int n, int timeoutMs)
    {
        const int target = lookUps() + n;
        return QTest::qWaitFor([&]() { return lookUps() >= target; }, timeoutMs);
    }
    DBManager::AddressLookUp lookUp()
    {
        return [this](QObject* context, std::function<void(const QHostInfo&)> done) {
            QHostInfo info;
            {
                QMutexLocker locker(&lock);
                ++count;
                if (failing) {
                    info.setError(QHostInfo::HostNotFound);
                    info.setErrorString(QStringLiteral("Host not found"));
                } else {
                    info.setAddresses(current);
                }
            }
            QTimer::singleShot(0, context, [done, info]() { done(info); });
        };
    }

private:
    QMutex lock;
    QList<QHostAddress> current;
    bool failing = false;
    int count = 0;
};

QByteArray bigEndian32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

// A frame the book sends to the relay with packet number 0, no key and the
// code given, its payload packed as the frame layout fixes it: the byte count,
// then zlib's own level-9 stream of the payload.
QByteArray expectedRelayFrame(quint8 code, const QByteArray& payload)
{
    uLongf packedSize = compressBound(uLong(payload.size()));
    QByteArray packed(int(packedSize), '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
            reinterpret_cast<const Bytef*>(payload.constData()), uLong(payload.size()), 9)
        != Z_OK)
        return QByteArray();
    packed.resize(int(packedSize));
    const QByteArray block = bigEndian32(quint32(payload.size())) + packed;
    QByteArray body = QByteArray("KES") + char(0) + char(code) + char(0) + QByteArray(4, char(0xFF));
    body += bigEndian32(quint32(block.size())) + block;
    return bigEndian32(quint32(body.size())) + body;
}

} // namespace

Q_DECLARE_METATYPE(RelayStandIn::Frame)
Q_DECLARE_METATYPE(QList<Frame>)

class TestNetworkRelayLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void choiceOfRelay_data();
    void choiceOfRelay();
    void dockAtThreadPort();
    void threadPortUnreachable();
    void idleRelayedClientIsSwept();
    void lossAndNewDock_data();
    void lossAndNewDock();
    void goodbyeOnStop();
    void loginOnBothRoutes_data();
    void loginOnBothRoutes();
    void relayedLogins();
    void relayedRequestsInOneStream();
    void relayedClientsTakeTurns();
    void relayedFramesHeldToTheLoginLimit();
    void relayedLoginsAreThrottled();
    void addressChangeIsAnnounced();
    void relayedClientGoneMidRequest_data();
    void relayedClientGoneMidRequest();
    void clientThreadThroughTheRelay_data();
    void clientThreadThroughTheRelay();
    void clientThreadGoneMidRequest();

private:
    // Starts the stand-in with these per-relay options, then the book
    // "Served" with those relays.
    bool startBoth(RelayStandIn& relay, ServedBook& book, const QList<QJsonObject>& options);
    // Docks the book at one relay and logs the relayed clients "a" and "b"
    // in; false when a step did not happen in time.
    bool dockWithClients(RelayStandIn& relay, ServedBook& book);
    static Enums::ThreadState status(ServedBook& book) { return book.manager->Status(); }
    // Whether the relay link's heartbeat timer runs, read in the book's thread.
    static bool heartbeatActive(ServedBook& book)
    {
        DBManager* manager = book.manager;
        bool active = false;
        QMetaObject::invokeMethod(
            manager,
            [manager, &active]() {
                const auto* timer = manager->findChild<QTimer*>(QStringLiteral("heartbeat"));
                active = timer && timer->isActive();
            },
            Qt::BlockingQueuedConnection);
        return active;
    }
    std::unique_ptr<NetTimings::Scoped> timings;
    QTemporaryDir appFolder;
};

void TestNetworkRelayLink::initTestCase()
{
    timings.reset(new NetTimings::Scoped(shortTimings()));
    QVERIFY(appFolder.isValid());
    Settings::SetAppFolder(appFolder.path());
}

void TestNetworkRelayLink::cleanupTestCase()
{
    Settings::SetAppFolder(QString());
    timings.reset();
}

bool TestNetworkRelayLink::startBoth(RelayStandIn& relay, ServedBook& book, const QList<QJsonObject>& options)
{
    QJsonArray relays;
    for (int i = 0; i < options.size(); ++i)
        relays.append(RelayStandIn::relay(RelayStandIn::host(i), options.at(i)));
    QString why;
    if (!relay.start(relays, QJsonObject(), &why)) {
        qWarning("relay stand-in: %s", qPrintable(why));
        return false;
    }
    // The client thread reads the same list from the settings.
    QSettings ini(Settings::IniPath(), QSettings::IniFormat);
    const QStringList hosts = RelayStandIn::hosts(options.size());
    ini.setValue(QStringLiteral("Builtin/Relays"), RelayStandIn::relayListValue(hosts));
    ini.sync();
    book.relays = hosts;
    return book.start();
}

bool TestNetworkRelayLink::dockWithClients(RelayStandIn& relay, ServedBook& book)
{
    return startBoth(relay, book, {QJsonObject()})
        && QTest::qWaitFor([&]() { return status(book) == Enums::TS_Connected; }, Hang)
        && relay.inject(0, QStringLiteral("Served"),
            {envelope("a", 1, 2, loginPayload("alice", "secret", "a\\x", 2)),
                envelope("b", 1, 2, loginPayload("alice", "secret", "b\\y", 2))})
        && relay.waitFor(fromBook(106, 2, "a"), Hang) && relay.waitFor(fromBook(106, 2, "b"), Hang);
}

// The probe answers decide: docks at a relay that answered "1", walking on
// from the one named by "LMI"; a "2" means autoconnect; only "0"s refuse.
void TestNetworkRelayLink::choiceOfRelay_data()
{
    QTest::addColumn<QStringList>("probes");
    QTest::addColumn<int>("lmi"); // 0: absent
    QTest::addColumn<int>("dockedAt"); // -1: none
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("lines");

    const QStringList connected {"Connection attempt", "Connected to host server"};
    QTest::newRow("one relay answers 1") << QStringList {"1"} << 0 << 0 << 1 << connected;
    QTest::newRow("0, 1, 1 with LMI 2") << QStringList {"0", "1", "1"} << 2 << 2 << 1 << connected;
    QTest::newRow("no LMI prefers the second") << QStringList {"1", "1", "1"} << 0 << 1 << 1 << connected;
    QTest::newRow("LMI 3 walks from the first") << QStringList {"1", "1", "1"} << 3 << 0 << 1 << connected;
    QTest::newRow("LMI out of range") << QStringList {"1", "1", "1"} << 7 << 0 << 1 << connected;
    QTest::newRow("one silent, one 1") << QStringList {"silent", "1"} << 0 << 1 << 1 << connected;
    QTest::newRow("a 2 means later") << QStringList {"1", "2"} << 0 << -1 << 2
                                     << QStringList {"Connection attempt", "Connect to host server failed",
                                            "Start autoconnect"};
    QTest::newRow("every relay refuses")
        << QStringList {"0", "0"} << 0 << -1 << 0
        << QStringList {"Connection attempt", "Connect to host server failed: Access denied"};
}

void TestNetworkRelayLink::choiceOfRelay()
{
    QFETCH(QStringList, probes);
    QFETCH(int, lmi);
    QFETCH(int, dockedAt);
    QFETCH(int, state);
    QFETCH(QStringList, lines);

    QList<QJsonObject> options;
    for (const QString& p : probes)
        options << QJsonObject {{"probe", p}};
    ServedBook book;
    if (lmi) {
        QSettings ini(book.iniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Properties/LMI"), lmi);
    }
    RelayStandIn relay;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(startBoth(relay, book, options));

    QTRY_COMPARE_WITH_TIMEOUT(book.watch.lines.mid(2), lines, Hang); // after "Database loaded", "Auto backup"
    QCOMPARE(int(status(book)), state);
    const auto docks = relay.frames(fromBook(101));
    if (dockedAt < 0) {
        QVERIFY(docks.isEmpty());
    } else {
        QCOMPARE(docks.size(), 1);
        QCOMPARE(docks.first().relay, dockedAt);
        const QJsonObject dock = json(docks.first().data);
        QCOMPARE(dock.value("N").toString(), QStringLiteral("Served"));
        QCOMPARE(dock.value("LP").toString(), QString::number(book.port));
        QCOMPARE(dock.value("FP").toString(), QStringLiteral("0"));
        QCOMPARE(dock.value("V").toString(), QStringLiteral("1.0"));
        QCOMPARE(dock.value("VF").toString(), QStringLiteral("1.0.2"));
        QVERIFY(dock.contains("L4") && dock.contains("L6") && !dock.contains("YA"));
        QSettings ini(book.iniPath(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("Properties/LMI")).toInt(), dockedAt + 1);
        // A silent relay makes the choice wait for the whole answer wait.
        if (probes.contains("silent"))
            QVERIFY(clock.elapsed() >= shortTimings().relayAnswer);
    }
    if (state == 2) {
        // Autoconnect probes again at the next heartbeat ticks.
        QVERIFY(relay.waitFor(
            [&](const Frame& f) { return relay.frames(fromBook(100)).size() >= 2 * probes.size() && f.in; },
            Hang));
    }
    if (state == 0) {
        // Refused: no further attempt, also not at the next heartbeat tick,
        // which stops the heartbeat.
        const int probesSent = relay.frames(fromBook(100)).size();
        QTRY_VERIFY_WITH_TIMEOUT(!heartbeatActive(book), Hang);
        QCOMPARE(relay.frames(fromBook(100)).size(), probesSent);
    }
}

// A dock answer with "TP": the connection moves there, names the book and
// keeps its heartbeat answered (its signals are read after the move).
void TestNetworkRelayLink::dockAtThreadPort()
{
    ServedBook book;
    RelayStandIn relay;
    QVERIFY(startBoth(relay, book, {QJsonObject {{"tp", true}}}));
    QVERIFY(relay.waitFor(
        [](const Frame& f) { return f.in && f.port == "TP" && f.code == 100 && f.data == "Served"; }, Hang));
    QTRY_COMPARE_WITH_TIMEOUT(int(status(book)), 1, Hang);
    QVERIFY(relay.waitFor(
        [&](const Frame&) {
            return relay.frames([](const Frame& f) { return f.in && f.port == "TP" && f.code == 102; }).size()
                >= 6;
        },
        Hang));
    QCOMPARE(int(status(book)), 1);
    QVERIFY(relay.frames([](const Frame& f) { return f.in && f.port == "95" && f.code == 102; }).isEmpty());
    QCOMPARE(book.watch.lines.count(QStringLiteral("Connected to host server")), 1);
}

// A "TP" that does not connect: autoconnect, and a new dock at the next
// heartbeat ticks.
void TestNetworkRelayLink::threadPortUnreachable()
{
    ServedBook book;
    RelayStandIn relay;
    QVERIFY(startBoth(relay, book, {QJsonObject {{"tp", true}, {"tp_port", 1}}}));
    QTRY_COMPARE_WITH_TIMEOUT(
        book.watch.lines.mid(2), (QStringList {"Connection attempt", "Start autoconnect"}), Hang);
    QCOMPARE(int(status(book)), 2);
    QVERIFY(relay.waitFor([&](const Frame&) { return relay.frames(fromBook(101)).size() >= 2; }, Hang));
    QCOMPARE(int(status(book)), 2);
}

// The idle sweep removes a relayed client whose last request is older than
// the book's inactivity time and reports the new list once.
void TestNetworkRelayLink::idleRelayedClientIsSwept()
{
    NetTimings t = shortTimings();
    t.idleSweep = 300;
    NetTimings::Scoped sweep(t);
    ServedBook book;
    RelayStandIn relay;
    QVERIFY(startBoth(relay, book, {QJsonObject()}));
    QTRY_COMPARE_WITH_TIMEOUT(int(status(book)), 1, Hang);
    QVERIFY(relay.inject(
        0, QStringLiteral("Served"), {envelope("idle", 1, 2, loginPayload("alice", "secret", "a\\x", 1))}));
    QVERIFY(relay.waitFor(fromBook(106, 2, "idle"), Hang));
    QCOMPARE(book.watch.exits, 0);
    DBManagerProbe::setInactivitySeconds(*book.manager, 0);
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, 1, Hang);
    QVERIFY(relay.waitFor(
        [](const Frame& f) { return fromBook(108)(f) && json(f.data).value("CI").toString().isEmpty(); },
        Hang));
    QVERIFY(book.manager->ClientRows().isEmpty());
    book.stop();
    QVERIFY(book.activity().contains("1003|idle"));
}

// Heartbeats unanswered for three periods, or the relay closing the
// connection, end the docking; the next attempt docks again.
void TestNetworkRelayLink::lossAndNewDock_data()
{
    QTest::addColumn<bool>("kick");
    QTest::newRow("silent heartbeats") << false;
    QTest::newRow("connection closed") << true;
}

void TestNetworkRelayLink::lossAndNewDock()
{
    QFETCH(bool, kick);
    ServedBook book;
    RelayStandIn relay;
    QVERIFY(startBoth(relay, book, {QJsonObject()}));
    QTRY_COMPARE_WITH_TIMEOUT(int(status(book)), 1, Hang);

    QElapsedTimer clock;
    clock.start();
    if (kick) {
        QVERIFY(relay.kick(0, QStringLiteral("Served")));
    } else {
        QVERIFY(relay.set(0, QStringLiteral("heartbeat"), QStringLiteral("silent")));
        QVERIFY(relay.set(0, QStringLiteral("probe"), QStringLiteral("silent")));
    }
    // (After a closed connection the new dock can follow at once.)
    QTRY_VERIFY_WITH_TIMEOUT(
        book.watch.lines.contains(QStringLiteral("Connection with host lost. Start autoconnect")), Hang);
    if (!kick)
        QVERIFY(clock.elapsed() >= 2 * shortTimings().heartbeat);
    if (!kick) {
        QVERIFY(relay.set(0, QStringLiteral("heartbeat"), QStringLiteral("answer")));
        QVERIFY(relay.set(0, QStringLiteral("probe"), QStringLiteral("1")));
    }
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.lines.last(), QStringLiteral("Connection with host restored"), Hang);
    QCOMPARE(int(status(book)), 1);
    // Each loss is followed by one new dock. A loaded machine may let the
    // short heartbeats lapse once more, which is one more loss and dock.
    const int docks = relay.frames(fromBook(101)).size();
    const int losses = book.watch.lines.count(QStringLiteral("Connection with host lost. Start autoconnect"));
    const int restores = book.watch.lines.count(QStringLiteral("Connection with host restored"));
    QVERIFY2(docks >= 2 && losses == docks - 1 && restores == losses,
        qPrintable(QStringLiteral("%1 docks, %2 losses, %3 restores").arg(docks).arg(losses).arg(restores)));
}

void TestNetworkRelayLink::goodbyeOnStop()
{
    ServedBook book;
    RelayStandIn relay;
    QVERIFY(startBoth(relay, book, {QJsonObject()}));
    QTRY_COMPARE_WITH_TIMEOUT(int(status(book)), 1, Hang);
    QVERIFY(book.stop());
    QVERIFY(relay.waitFor(fromBook(103), Hang));
    const QJsonObject bye = json(relay.frames(fromBook(103)).first().data);
    QCOMPARE(bye, (QJsonObject {{"N", "Served"}, {"DC", "M"}}));
}

// One login flow on both routes: what a client sends in one write (its
// later frames reach the book while its login is checked), and what comes of
// it. Each route keeps its own rules: a local-network client is read no
// further during the check and its refused connection closes; a relayed
// login is never answered when refused, its goodbye ends the wait, and its
// resend waits at the gate. A later login of bob on the same route is
// checked after them: its answer tells that their verdicts were taken.
void TestNetworkRelayLink::loginOnBothRoutes_data()
{
    QTest::addColumn<bool>("relayed");
    QTest::addColumn<QList<Frame>>("frames"); // code2, packet number and payload
    QTest::addColumn<int>("answers"); // login answers to the client
    QTest::addColumn<bool>("entered");
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("closed"); // the book closed the local-network connection

    const auto f = [](int code, int pn, const QByteArray& data) { return envelope("k-row", pn, code, data); };
    const Frame good = f(2, 1, loginPayload("alice", "secret", "box\\ann", 1));
    const Frame wrong = f(2, 1, loginPayload("alice", "wrong", "box\\ann", 1));
    const Frame malformed = f(2, 1, "alice:secret:box");
    const Frame bye = f(105, 2, QByteArray());
    for (const bool relayed : {false, true}) {
        const auto row = [&](const char* name) -> QTestData& {
            const QString title = QStringLiteral("%1: %2").arg(relayed ? "relayed" : "lan", name);
            return QTest::newRow(qPrintable(title)) << relayed;
        };
        row("well-formed") << QList<Frame> {good} << 1 << true << false << false;
        row("malformed") << QList<Frame> {malformed} << 0 << false << false << !relayed;
        row("wrong password") << QList<Frame> {wrong} << 0 << false << false << !relayed;
        row("a resend during the check")
            << QList<Frame> {good, good} << (relayed ? 1 : 2) << true << false << false;
        row("a goodbye during the check")
            << QList<Frame> {good, bye} << (relayed ? 0 : 1) << !relayed << !relayed << !relayed;
    }
}

void TestNetworkRelayLink::loginOnBothRoutes()
{
    QFETCH(bool, relayed);
    QFETCH(QList<Frame>, frames);
    QFETCH(int, answers);
    QFETCH(bool, entered);
    QFETCH(bool, left);
    QFETCH(bool, closed);
    // The frames of one write are read in one turn, however slow the machine.
    NetTimings t = shortTimings();
    t.readTurnMs = -1;
    NetTimings::Scoped oneTurn(t);
    ServedBook book;
    QCOMPARE(LoginStore::Add(book.iniPath(), QStringLiteral("bob"), QStringLiteral("pw")), LoginStore::Done);
    RelayStandIn relay;
    HandClient client;
    HandClient probe;
    QString key = QStringLiteral("k-row");
    const QByteArray bob = loginPayload("bob", "pw", "p\\x", 1);
    if (relayed) {
        QVERIFY(startBoth(relay, book, {QJsonObject()}));
        QTRY_COMPARE_WITH_TIMEOUT(int(status(book)), int(Enums::TS_Connected), Hang);
        QVERIFY(relay.inject(0, QStringLiteral("Served"), frames));
        QVERIFY(relay.inject(0, QStringLiteral("Served"), {envelope("k-probe", 1, 2, bob)}));
        QVERIFY(relay.waitFor(fromBook(106, 2, "k-probe"), Hang));
    } else {
        QVERIFY(book.start());
        QVERIFY(client.connectTo(book.port));
        key = client.key();
        QByteArray bytes;
        for (const Frame& frame : frames)
            bytes += HandClient::frame(frame.pn, frame.code2, frame.data);
        client.write(bytes);
        QVERIFY(probe.connectTo(book.port));
        probe.send(1, 2, bob);
        QCOMPARE(probe.read(1, Hang).value(0).code, 2);
    }
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.enters, entered ? 2 : 1, Hang);
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, left ? 1 : 0, Hang);
    int answered = 0;
    if (relayed) {
        answered = relay.frames(fromBook(106, 2, "k-row")).size();
    } else {
        QList<HandFrame> got;
        if (closed)
            QVERIFY(client.closedWithin(Hang));
        else
            got = client.read(answers, Hang);
        got += client.arrived();
        for (const HandFrame& frame : got)
            answered += frame.code == 2 ? 1 : 0;
        QCOMPARE(client.stillOpen(), !closed);
    }
    QCOMPARE(answered, answers);
    QStringList keys;
    for (const ServedClientRow& r : book.manager->ClientRows())
        keys << r.key;
    QCOMPARE(keys.contains(key), entered && !left);
    QCOMPARE(keys.size(), entered && !left ? 2 : 1);
    QVERIFY(book.stop());
    const QStringList activity = book.activity();
    QCOMPARE(activity.contains(QStringLiteral("2|%1").arg(key)), entered);
}

// Logins arrive in one write with a partial frame: only the stored login
// with its password is accepted; the owner's empty login, a wrong password,
// a short payload and a request of an unknown key get nothing.
void TestNetworkRelayLink::relayedLogins()
{
    ServedBook book;
    RelayStandIn relay;
    QVERIFY(startBoth(relay, book, {QJsonObject()}));
    QTRY_COMPARE_WITH_TIMEOUT(int(status(book)), 1, Hang);

    const QList<Frame> frames {envelope("k-wrong", 1, 2, loginPayload("alice", "wrong", "box\\ann", 1)),
        envelope("k-owner", 1, 2, loginPayload("", "", "box\\ann", 1)),
        envelope("k-short", 1, 2, "alice:secret:box"), envelope("k-none", 1, 4, "true"),
        envelope("k-mac", 1, 2, loginPayload("alice", "secret", "host\\user", 4)),
        envelope("k-win", 1, 2, loginPayload("alice", "secret", "host\\user", 1))};
    QVERIFY(relay.inject(0, QStringLiteral("Served"), frames, 37));
    QVERIFY(relay.waitFor(fromBook(106, 2, "k-win"), Hang));
    QVERIFY(relay.waitFor(fromBook(106, 2, "k-mac"), Hang));
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.enters, 2, Hang);
    // The list after the second login names both keys.
    QVERIFY(relay.waitFor(
        [](const Frame& f) {
            const QStringList keys = json(f.data).value("CI").toString().split(',');
            return fromBook(108)(f) && keys.contains("k-mac") && keys.contains("k-win")
                && json(f.data).value("CL").toString() == "0";
        },
        Hang));
    // A request behind them all: once it is answered, whatever the refused
    // ones were owed (after the wrong password's penalty, too) has been sent.
    QVERIFY(relay.inject(0, QStringLiteral("Served"), {envelope("k-win", 9, 4, "true")}));
    QVERIFY(relay.waitFor(fromBook(106, 4, "k-win"), Hang));
    for (const char* key : {"k-wrong", "k-owner", "k-short", "k-none"})
        QVERIFY2(relay.frames(fromBook(106, -1, key)).isEmpty(), key);
    QCOMPARE(json(relay.frames(fromBook(106, 2, "k-win")).first().data).value("changeReact").toString(),
        QStringLiteral("1"));

    QHash<QString, ServedClientRow> rows;
    for (const ServedClientRow& row : book.manager->ClientRows())
        rows.insert(row.key, row);
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows.value("k-win").relayed);
    QCOMPARE(rows.value("k-win").device, QStringLiteral("host"));
    QCOMPARE(rows.value("k-win").name, QStringLiteral("alice"));
    QCOMPARE(rows.value("k-mac").osKind, 4);
    QCOMPARE(rows.value("k-mac").device, QStringLiteral("host\\user"));
    ClientInfo win;
    ClientInfo mac;
    QVERIFY(DBManagerProbe::midClient(*book.manager, "k-win", &win));
    QVERIFY(DBManagerProbe::midClient(*book.manager, "k-mac", &mac));
    QCOMPARE(win.osUser, QStringLiteral("user"));
    QVERIFY(mac.osUser.isEmpty());
    QVERIFY(win.password.isEmpty());

    // A second login on a known key removes the client without an answer.
    QVERIFY(relay.inject(0, QStringLiteral("Served"),
        {envelope("k-mac", 2, 2, loginPayload("alice", "secret", "host\\user", 4)),
            envelope("k-win", 2, 105, QByteArray())}));
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, 2, Hang);
    QCOMPARE(relay.frames(fromBook(106, 2, "k-mac")).size(), 1);
    QVERIFY(book.manager->ClientRows().isEmpty());
    book.stop();
    const QStringList activity = book.activity();
    QVERIFY2(activity.contains("2|k-win") && activity.contains("2|k-mac"), qPrintable(activity.join(' ')));
    QVERIFY2(
        activity.contains("1003|k-mac") && activity.contains("1000|k-win"), qPrintable(activity.join(' ')));
    QFile log(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Served.log")));
    if (log.open(QIODevice::ReadOnly)) {
        const QByteArray text = log.readAll();
        QVERIFY(!text.contains("secret") && !text.contains(QByteArray("secret").toBase64()));
    }
}

// Requests of two clients interleaved in one write: each acknowledged with
// "107" and answered once with its packet number; a resend is acknowledged
// again and not executed twice.
void TestNetworkRelayLink::relayedRequestsInOneStream()
{
    ServedBook book;
    const int before = book.recordCount();
    RelayStandIn relay;
    QVERIFY(dockWithClients(relay, book));

    const QByteArray add = R"({"parentId":0,"prevSeq":0,"template":""})";
    QVERIFY(relay.inject(0, QStringLiteral("Served"),
        {envelope("a", 7, 5, add), envelope("b", 3, 4, "true"), envelope("a", 7, 5, add),
            envelope("b", 4, 16, "16")},
        50));
    QVERIFY(relay.waitFor(fromBook(106, 16, "b"), Hang));
    QVERIFY(relay.waitFor(fromBook(106, 5, "a"), Hang));
    QVERIFY(relay.waitFor(fromBook(106, 4, "b"), Hang));
    // A request of a's behind the resend: a's requests run in their order,
    // so once it is answered a second run of the resend would be too.
    QVERIFY(relay.inject(0, QStringLiteral("Served"), {envelope("a", 8, 4, "true")}));
    QVERIFY(relay.waitFor(fromBook(106, 4, "a"), Hang));
    const auto acksA = relay.frames(fromBook(106, 110, "a"));
    const auto acksB = relay.frames(fromBook(106, 110, "b"));
    QCOMPARE(acksA.size(), 3);
    QCOMPARE(acksB.size(), 2);
    for (const Frame& f : acksA + acksB) {
        QCOMPARE(f.data, QByteArray("107"));
        QCOMPARE(f.pn, 0);
    }
    QCOMPARE(relay.frames(fromBook(106, 5, "a")).size(), 1);
    QCOMPARE(relay.frames(fromBook(106, 5, "a")).first().pn, 7);
    QCOMPARE(relay.frames(fromBook(106, 4, "b")).first().pn, 3);
    QCOMPARE(relay.frames(fromBook(106, 16, "b")).first().pn, 4);
    book.stop();
    QCOMPARE(book.recordCount(), before + 1);
}

// A batch of one relayed client does not shut the other out: b's request,
// sent after a's six in the same write, runs after at most two of a's.
void TestNetworkRelayLink::relayedClientsTakeTurns()
{
    NetTimings t = shortTimings();
    t.requestDelay = 200;
    NetTimings::Scoped slow(t);
    ServedBook book;
    RelayStandIn relay;
    QVERIFY(dockWithClients(relay, book));
    QList<Frame> batch;
    for (int pn = 1; pn <= 6; ++pn)
        batch << envelope("a", pn, 4, "true");
    batch << envelope("b", 9, 4, "true");
    QVERIFY(relay.inject(0, QStringLiteral("Served"), batch));
    QVERIFY(relay.waitFor(fromBook(106, 4, "b"), Hang));
    QVERIFY2(relay.frames(fromBook(106, 4, "a")).size() <= 2,
        qPrintable(QString::number(relay.frames(fromBook(106, 4, "a")).size())));
    // Every request was acknowledged at once, before any ran.
    QCOMPARE(relay.frames(fromBook(106, 110)).size(), 7);
    QTRY_COMPARE_WITH_TIMEOUT(relay.frames(fromBook(106, 4, "a")).size(), 6, Hang);
    QList<int> numbers;
    for (const Frame& f : relay.frames(fromBook(106, 4, "a")))
        numbers << f.pn;
    QCOMPARE(numbers, (QList<int> {1, 2, 3, 4, 5, 6}));
}

// Before its login was accepted, a relayed client's frame is held to the
// limit before login, as on the local network: a payload past 64 KiB is
// dropped and the link stays. A claim of 1 GiB reserves nothing, before
// login or after (the address space is capped below it meanwhile).
void TestNetworkRelayLink::relayedFramesHeldToTheLoginLimit()
{
    ServedBook book;
    RelayStandIn relay;
    QVERIFY(dockWithClients(relay, book));
    // A good login padded past 64 KiB (in its last part).
    const QByteArray padded = loginPayload("alice", "secret", "p\\x", 1) + QByteArray(70 * 1024, ' ');
    Frame claim = envelope("k-claim", 1, 2, QByteArray());
    claim.block = QByteArray::fromHex("40000000789c33000000310031"); // claims 1 GiB, holds "0"
    Frame after = envelope("a", 5, 4, QByteArray());
    after.block = claim.block;
    {
        std::unique_ptr<AddressSpaceCap> cap;
        if (AddressSpaceCap::Available())
            cap.reset(new AddressSpaceCap(512LL * 1024 * 1024));
        QVERIFY(relay.inject(0, QStringLiteral("Served"),
            {envelope("k-pad", 1, 2, padded), claim, after,
                envelope("k-late", 1, 2, loginPayload("alice", "secret", "l\\x", 1))}));
        QVERIFY(relay.waitFor(fromBook(106, 2, "k-late"), Hang));
        QVERIFY(relay.waitFor(fromBook(106, 4, "a"), Hang));
    }
    QVERIFY(relay.frames(fromBook(106, -1, "k-pad")).isEmpty());
    QVERIFY(relay.frames(fromBook(106, -1, "k-claim")).isEmpty());
    QCOMPARE(relay.frames(fromBook(106, 4, "a")).first().pn, 5);
    QCOMPARE(int(status(book)), int(Enums::TS_Connected));
    QCOMPARE(relay.frames(fromBook(101)).size(), 1); // docked once: the link held
    QTRY_COMPARE_WITH_TIMEOUT(book.manager->ClientRows().size(), 3, Hang);
}

// A refused relayed login holds the next login of the same login, on any
// key, until its penalty has passed; other logins go at once.
void TestNetworkRelayLink::relayedLoginsAreThrottled()
{
    NetTimings t = shortTimings();
    t.loginPenalty = 600;
    t.loginPenaltyCap = 2000;
    NetTimings::Scoped penalties(t);
    ServedBook book;
    QCOMPARE(LoginStore::Add(book.iniPath(), QStringLiteral("bob"), QStringLiteral("pw")), LoginStore::Done);
    RelayStandIn relay;
    QVERIFY(startBoth(relay, book, {QJsonObject()}));
    QTRY_COMPARE_WITH_TIMEOUT(int(status(book)), 1, Hang);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(relay.inject(0, QStringLiteral("Served"),
        {envelope("k-1", 1, 2, loginPayload("alice", "guess", "g\\x", 1)),
            envelope("k-1", 2, 2, loginPayload("alice", "secret", "g\\x", 1)),
            envelope("k-2", 1, 2, loginPayload("bob", "pw", "o\\x", 1))}));
    QVERIFY(relay.waitFor(fromBook(106, 2, "k-2"), Hang));
    const qint64 other = clock.elapsed();
    QVERIFY(relay.waitFor(fromBook(106, 2, "k-1"), Hang));
    const qint64 held = clock.elapsed();
    QVERIFY2(held >= 590, qPrintable(QString::number(held)));
    QVERIFY2(other < held, qPrintable(QStringLiteral("%1 %2").arg(other).arg(held)));
    QCOMPARE(relay.frames(fromBook(106, 2, "k-1")).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.enters, 2, Hang);
}

// The book's addresses change while it is docked: the next idle sweep finds
// the change and the heartbeats announce it (109) until the relay answers.
// Unchanged addresses and failed look-ups announce nothing.
void TestNetworkRelayLink::addressChangeIsAnnounced()
{
    NetTimings t = shortTimings();
    t.idleSweep = 150;
    t.heartbeat = 500; // the relay's answer is read well before the next tick
    NetTimings::Scoped sweep(t);
    OwnAddresses own;
    own.set({"192.168.7.20", "2001:db8::5"});
    ServedBook book;
    book.lookUp = own.lookUp();
    RelayStandIn relay;
    QVERIFY(startBoth(relay, book, {QJsonObject()}));
    QTRY_COMPARE_WITH_TIMEOUT(int(status(book)), 1, Hang);
    QVERIFY(relay.waitFor(fromBook(101), Hang));
    const auto docks = relay.frames(fromBook(101));
    QCOMPARE(docks.size(), 1);
    QCOMPARE(json(docks.first().data).value("L4").toString(), QStringLiteral("wKgHFA==")); // c0 a8 07 14
    QCOMPARE(json(docks.first().data).value("L6").toString(), QString());

    auto announcements = [&]() { return relay.frames(fromBook(109)); };
    auto heartbeats = [&]() { return relay.frames(fromBook(102)).size(); };
    auto waitHeartbeats = [&](int n) {
        const int target = heartbeats() + n;
        return QTest::qWaitFor([&]() { return heartbeats() >= target; }, Hang);
    };

    // The same addresses again and again: nothing is announced.
    QVERIFY(own.waitLookUps(4, Hang));
    QVERIFY(waitHeartbeats(2));
    QVERIFY(announcements().isEmpty());

    // A failed look-up is no change: no announcement of empty addresses.
    own.fail();
    QVERIFY(own.waitLookUps(4, Hang));
    QVERIFY(waitHeartbeats(2));
    QVERIFY2(announcements().isEmpty(), announcements().value(0).data.constData());

    // Changed: one announcement, since the relay answers it. 192.168.7.21 is
    // c0 a8 07 15; fe80::1 is protocol 1, its sixteen bytes and a null scope
    // (ff ff ff ff); the global address is not sent.
    own.set({"192.168.7.21", "fe80::1", "2001:db8::5"});
    QVERIFY(relay.waitFor(fromBook(109), Hang));
    const QByteArray changed = "{\"L4\":\"wKgHFQ==\",\"L6\":\"Af6AAAAAAAAAAAAAAAAAAAH/////\",\"LP\":\""
        + QByteArray::number(book.port) + "\",\"N\":\"Served\"}";
    const QByteArray expected = expectedRelayFrame(109, changed);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(announcements().first().raw, expected);
    QVERIFY(waitHeartbeats(3));
    QCOMPARE(announcements().size(), 1);

    // A relay that does not answer hears it again at every heartbeat, until
    // it answers.
    QVERIFY(relay.set(0, QStringLiteral("newips"), QStringLiteral("silent")));
    own.set({"10.1.2.3"});
    QVERIFY(relay.waitFor([&](const Frame&) { return announcements().size() >= 4; }, Hang));
    const QByteArray third = expectedRelayFrame(109,
        "{\"L4\":\"CgECAw==\",\"L6\":\"\",\"LP\":\"" + QByteArray::number(book.port)
            + "\",\"N\":\"Served\"}"); // 0a 01 02 03
    for (const Frame& f : announcements().mid(1))
        QCOMPARE(f.raw, third);
    QVERIFY(relay.set(0, QStringLiteral("newips"), QStringLiteral("answer")));
    QVERIFY(relay.waitFor([](const Frame& f) { return !f.in && f.code == 109; }, Hang));
    // (A tick may come before the book has read the answer.)
    QVERIFY(waitHeartbeats(2));
    const int settled = announcements().size();
    QVERIFY(waitHeartbeats(3));
    QCOMPARE(announcements().size(), settled);
    QCOMPARE(int(status(book)), 1);
}

// A relayed client vanishes while its request waits to run: the request is
// dropped (had it begun, its answer would go to its own key only); the
// client is forgotten, later frames of its key run nothing, and the other
// client is served throughout. When the relay closes the book's connection instead,
// the book docks again and keeps both clients; the resend of the request is
// acknowledged and not run again.
void TestNetworkRelayLink::relayedClientGoneMidRequest_data()
{
    QTest::addColumn<Frame>("gone"); // code 0: the relay closes the book's connection
    QTest::addColumn<QString>("row");
    QTest::newRow("goodbye") << envelope("a", 8, 105, QByteArray()) << "1000|a";
    QTest::newRow("relay's bare 105") << envelope("a", 0, 105, QByteArray(), 105) << "1000|a";
    QTest::newRow("second login on the key")
        << envelope("a", 8, 2, loginPayload("alice", "secret", "a\\x", 2)) << "1003|a";
    QTest::newRow("book's relay connection closed") << Frame() << QString();
}

void TestNetworkRelayLink::relayedClientGoneMidRequest()
{
    QFETCH(Frame, gone);
    QFETCH(QString, row);
    const bool kick = gone.code == 0;
    NetTimings t = shortTimings();
    t.requestDelay = 600;
    NetTimings::Scoped slow(t);
    ServedBook book;
    const int before = book.recordCount();
    RelayStandIn relay;
    QVERIFY(dockWithClients(relay, book));

    const QByteArray add = R"({"parentId":0,"prevSeq":0,"template":""})";
    QVERIFY(relay.inject(0, QStringLiteral("Served"), {envelope("a", 7, 5, add)}));
    // Acknowledged; the book now waits before running it. Meanwhile the
    // client (or the book's relay connection) goes and the other one asks.
    QVERIFY(relay.waitFor(fromBook(106, 110, "a"), Hang));
    if (kick) {
        QVERIFY(relay.kick(0, QStringLiteral("Served")));
        QTRY_VERIFY_WITH_TIMEOUT(
            book.watch.lines.contains(QStringLiteral("Connection with host restored")), Hang);
        QVERIFY(relay.waitFor([&](const Frame&) { return relay.frames(fromBook(101)).size() == 2; }, Hang));
    } else {
        QVERIFY(relay.inject(0, QStringLiteral("Served"), {gone}));
    }
    QVERIFY(relay.inject(0, QStringLiteral("Served"), {envelope("b", 3, 4, "true")}));
    QVERIFY(relay.waitFor(fromBook(106, 4, "b"), Hang));
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, kick ? 0 : 1, Hang);

    // The resend and a new request of a's key.
    QVERIFY(relay.inject(0, QStringLiteral("Served"),
        {envelope("a", 7, 5, add), envelope("a", 9, 4, "true"), envelope("b", 4, 16, "16")}));
    QVERIFY(relay.waitFor(fromBook(106, 16, "b"), Hang));
    // b's request behind a's: the clients take turns, so once it is
    // answered a's waiting ones have had theirs.
    QVERIFY(relay.inject(0, QStringLiteral("Served"), {envelope("b", 5, 4, "true")}));
    QVERIFY(
        relay.waitFor([&](const Frame&) { return relay.frames(fromBook(106, 4, "b")).size() == 2; }, Hang));

    // Kept, a's resend and new request are acknowledged and only the new
    // one runs; forgotten, neither is.
    QCOMPARE(relay.frames(fromBook(106, 110, "a")).size(), kick ? 3 : 1);
    const auto answersA = relay.frames(fromBook(106, 5, "a"));
    QVERIFY(answersA.size() <= 1);
    for (const Frame& f : answersA)
        QCOMPARE(f.pn, 7);
    QCOMPARE(relay.frames(fromBook(106, 4, "a")).size(), kick ? 1 : 0);
    QCOMPARE(relay.frames(fromBook(106, 2, "a")).size(), 1); // no answer to a second login
    // Nothing of a's reaches b.
    for (const Frame& f : relay.frames(fromBook(106, -1, "b")))
        QVERIFY2(QList<int>({2, 110, 4, 16}).contains(f.code2), qPrintable(QString::number(f.code2)));
    QCOMPARE(relay.frames(fromBook(106, 110, "b")).size(), 3);
    QCOMPARE(relay.frames(fromBook(106, 4, "b")).size(), 2);
    QCOMPARE(relay.frames(fromBook(106, 16, "b")).size(), 1);
    QCOMPARE(int(status(book)), 1);
    QStringList keys;
    for (const ServedClientRow& r : book.manager->ClientRows())
        keys << r.key;
    keys.sort();
    QCOMPARE(keys, kick ? QStringList({"a", "b"}) : QStringList({"b"}));
    if (!kick) {
        QVERIFY(relay.waitFor(
            [](const Frame& f) { return fromBook(108)(f) && json(f.data).value("CI").toString() == "b"; },
            Hang));
    }
    book.stop();
    QCOMPARE(book.recordCount(), before + (kick ? 1 : 0));
    if (!kick)
        QVERIFY2(book.activity().contains(row), qPrintable(book.activity().join(' ')));
}

// The client thread looks the book up and logs in through the relay to the
// served book's relay link (no bridge).
void TestNetworkRelayLink::clientThreadThroughTheRelay_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("stored login") << "alice"
                                  << "secret" << true;
    QTest::newRow("wrong password") << "alice"
                                    << "nope" << false;
    QTest::newRow("owner's empty login") << ""
                                         << "" << false;
}

void TestNetworkRelayLink::clientThreadThroughTheRelay()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    ServedBook book;
    const int before = book.recordCount();
    RelayStandIn relay;
    QVERIFY(startBoth(relay, book, {QJsonObject {{"tp", true}}}));
    QTRY_COMPARE_WITH_TIMEOUT(int(status(book)), 1, Hang);

    ClientProbe probe(QStringLiteral("Served"), true);
    probe.connectTo(login, password);
    if (!accepted) {
        QVERIFY(probe.waitTimeout(Hang));
        QVERIFY(!probe.codes().contains(2));
        QVERIFY(book.manager->ClientRows().isEmpty());
        QCOMPARE(book.watch.enters, 0);
        QVERIFY(probe.teardown(false));
        return;
    }
    QVERIFY(probe.waitCode(2, Hang));
    probe.request(Enums::RC_AddRecord, R"({"parentId":0,"prevSeq":0,"template":""})");
    probe.request(Enums::RC_LoadTree, "true");
    QVERIFY(probe.waitCode(5, Hang));
    QVERIFY(probe.waitCode(4, Hang));
    QVERIFY(probe.timeouts.isEmpty());
    QCOMPARE(book.manager->ClientRows().size(), 1);
    QVERIFY(book.manager->ClientRows().first().relayed);
    QVERIFY(probe.teardown(true));
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, 1, Hang);
    book.stop();
    QCOMPARE(book.recordCount(), before + 1);
}

// Two client threads through the relay; the relay closes the first one's
// connection while its request waits to run and tells the book. The request
// is dropped, no answer reaches a relayed connection, the book forgets the
// client, and the second client is served throughout.
void TestNetworkRelayLink::clientThreadGoneMidRequest()
{
    NetTimings t = shortTimings();
    // The request waits long enough for the stand-in's word that the
    // client is gone to arrive first, even on a busy machine.
    t.requestDelay = 5000;
    NetTimings::Scoped slow(t);
    ServedBook book;
    const int before = book.recordCount();
    RelayStandIn relay;
    QVERIFY(startBoth(relay, book, {QJsonObject {{"gone", "tell"}}}));
    QTRY_COMPARE_WITH_TIMEOUT(int(status(book)), 1, Hang);

    ClientProbe a(QStringLiteral("Served"), true);
    a.connectTo(QStringLiteral("alice"), QStringLiteral("secret"));
    QVERIFY(a.waitCode(2, Hang));
    QCOMPARE(book.manager->ClientRows().size(), 1);
    const QString keyA = book.manager->ClientRows().first().key;
    ClientProbe b(QStringLiteral("Served"), true);
    b.connectTo(QStringLiteral("alice"), QStringLiteral("secret"));
    QVERIFY(b.waitCode(2, Hang));

    a.request(Enums::RC_AddRecord, R"({"parentId":0,"prevSeq":0,"template":""})");
    QVERIFY(relay.waitFor(fromBook(106, 110, keyA), Hang));
    QVERIFY(relay.drop(0, keyA));
    b.request(Enums::RC_LoadTree, "true");
    QVERIFY(b.waitCode(4, Hang));
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, 1, Hang);
    const auto rows = book.manager->ClientRows();
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first().key != keyA);

    QVERIFY(relay.frames(fromBook(106, 5, keyA)).size() <= 1);
    QVERIFY(relay.frames([](const Frame& f) { return !f.in && f.port == "MP" && f.code2 == 5; }).isEmpty());
    QVERIFY(!b.codes().contains(5));
    QVERIFY(b.timeouts.isEmpty());
    QVERIFY(a.teardown(false));
    QVERIFY(b.teardown(true));
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, 2, Hang);
    book.stop();
    QCOMPARE(book.recordCount(), before);
    QVERIFY2(book.activity().contains("1000|" + keyA), qPrintable(book.activity().join(' ')));
}

QTEST_MAIN(TestNetworkRelayLink)
#include "tst_network_relaylink.moc"
