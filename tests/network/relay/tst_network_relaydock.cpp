// The relay link alone, with a stand-in for its served book, docking at the
// relay stand-in (relays on the run's own loopback addresses): the choice and the
// state it leaves with the monitor's lines, the dock's values, the relayed
// clients' frames handed over and the limit before login, the envelopes it
// sends for the book, and the goodbye that ends it.
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "core/book/Enums.h"
#include "network/relay/RelayLink.h"
#include "network/wire/FrameLimits.h"
#include "network/wire/NetTimings.h"
#include "network/wire/packet32.h"
#include "tests/support/RelayStandIn.h"

namespace {

using Frame = RelayStandIn::Frame;

const QString kBook = QStringLiteral("Docked");
const quint16 kLanPort = 4711;
const quint16 kFilePort = 4712;

NetTimings shortTimings()
{
    NetTimings t;
    t.heartbeat = 300;
    t.relayAnswer = 1500;
    return t;
}

QJsonObject json(const QByteArray& data)
{
    return QJsonDocument::fromJson(data).object();
}

// Frames the link sent to the relay (logged as received by the stand-in).
auto fromLink(int code)
{
    return [=](const Frame& f) { return f.in && f.port != QLatin1String("MP") && f.code == code; };
}

// The served book as the link sees it.
class BookStandIn : public RelayLinkHost
{
public:
    QString RelayBookName() override { return kBook; }
    QString RelayBookTag() override { return QStringLiteral("#1"); }
    QString RelayBookFolder() override { return folder.path(); }
    Enums::ThreadState RelayState() override { return state; }
    void StoreRelayState(Enums::ThreadState s) override { state = s; }
    bool RelayedClientKnown(const QString& key) override { return known.contains(key); }
    void RelayedClientRefused(const QString& key) override { refused << key; }
    void RelayedFrame(packet32& p) override { handed << p; }

    QString iniPath() const { return folder.filePath(QStringLiteral("KestBook1_0.ini")); }

    QTemporaryDir folder;
    Enums::ThreadState state = Enums::TS_Stopped;
    QStringList known;
    QStringList refused;
    QList<packet32> handed;
};

// The computer's addresses, answered through the event loop as a real
// look-up does.
void twoAddresses(QObject* context, std::function<void(const QHostInfo&)> done)
{
    QHostInfo info;
    info.setAddresses({QHostAddress(QStringLiteral("10.0.0.9")), QHostAddress(QStringLiteral("10.0.0.10"))});
    QTimer::singleShot(0, context, [done, info]() { done(info); });
}

} // namespace

class TestNetworkRelayDock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void choiceAndState_data();
    void choiceAndState();
    void dockValues_data();
    void dockValues();
    void relayedFramesGoToTheBook();
    void envelopesForTheBook();
    void closeSaysGoodbye();

private:
    // Starts the stand-in with these per-relay options and a link to it.
    bool startBoth(const QList<QJsonObject>& options, bool filesOnServer = false);
    bool docked()
    {
        return QTest::qWaitFor([&]() { return book->state == Enums::TS_Connected; }, 10000);
    }

    std::unique_ptr<NetTimings::Scoped> timings;
    std::unique_ptr<RelayStandIn> relay;
    std::unique_ptr<BookStandIn> book;
    std::unique_ptr<RelayLink> link;
    std::unique_ptr<QSignalSpy> connecting;
    std::unique_ptr<QSignalSpy> monitor;
    std::unique_ptr<QSignalSpy> changes;
};

void TestNetworkRelayDock::initTestCase()
{
    timings.reset(new NetTimings::Scoped(shortTimings()));
}

void TestNetworkRelayDock::cleanupTestCase()
{
    timings.reset();
}

bool TestNetworkRelayDock::startBoth(const QList<QJsonObject>& options, bool filesOnServer)
{
    link.reset();
    relay.reset(new RelayStandIn);
    book.reset(new BookStandIn);
    QJsonArray relays;
    for (int i = 0; i < options.size(); ++i)
        relays.append(RelayStandIn::relay(RelayStandIn::host(i), options.at(i)));
    QString why;
    if (!relay->start(relays, QJsonObject(), &why)) {
        qWarning("relay stand-in: %s", qPrintable(why));
        return false;
    }
    link.reset(new RelayLink(book.get(), RelayStandIn::relayListValue(RelayStandIn::hosts(options.size())),
        shortTimings().relayAnswer, kFilePort, filesOnServer, false));
    link->SetAddressLookUp(&twoAddresses);
    connecting.reset(new QSignalSpy(link.get(), &RelayLink::HostConnecting));
    monitor.reset(new QSignalSpy(link.get(), &RelayLink::Monitor));
    changes.reset(new QSignalSpy(link.get(), &RelayLink::StatusChanged));
    link->Open(kLanPort);
    link->Launch(true);
    return true;
}

// What the probe answers leave: the state stored with the book, the
// connection signals, the monitor's lines with their details (relay number
// and its answer: + able, # later, - refused) and the relay remembered.
void TestNetworkRelayDock::choiceAndState_data()
{
    QTest::addColumn<QStringList>("probes");
    QTest::addColumn<int>("state");
    QTest::addColumn<QList<int>>("connections");
    QTest::addColumn<QStringList>("lines"); // message|detail
    QTest::addColumn<int>("lmi"); // the relay remembered, 0: none

    QTest::newRow("one able") << QStringList {"1"} << 1 << QList<int> {1}
                              << QStringList {"Connection attempt|", "Connected to host server|1."} << 1;
    QTest::newRow("three able, the second first")
        << QStringList {"1", "1", "1"} << 1 << QList<int> {1}
        << QStringList {"Connection attempt|", "Connected to host server|2. 1+ 3+"} << 2;
    QTest::newRow("one refuses, one able")
        << QStringList {"0", "1"} << 1 << QList<int> {1}
        << QStringList {"Connection attempt|", "Connected to host server|2. 1-"} << 2;
    QTest::newRow("one says later") << QStringList {"1", "2"} << 2 << QList<int> {1, 2}
                                    << QStringList {"Connection attempt|",
                                           "Connect to host server failed|1+ 2#", "Start autoconnect|"}
                                    << 0;
    QTest::newRow("all refuse") << QStringList {"0", "0"} << 0 << QList<int> {1, 0}
                                << QStringList {"Connection attempt|",
                                       "Connect to host server failed: Access denied|1- 2-"}
                                << 0;
}

void TestNetworkRelayDock::choiceAndState()
{
    QFETCH(QStringList, probes);
    QFETCH(int, state);
    QFETCH(QList<int>, connections);
    QFETCH(QStringList, lines);
    QFETCH(int, lmi);

    QList<QJsonObject> options;
    for (const QString& p : probes)
        options << QJsonObject {{"probe", p}};
    QVERIFY(startBoth(options));
    auto shown = [&]() {
        QStringList all;
        for (const QList<QVariant>& args : qAsConst(*monitor))
            all << args.at(0).toString() + QLatin1Char('|') + args.at(1).toString();
        return all;
    };
    QTRY_COMPARE_WITH_TIMEOUT(shown(), lines, 10000);
    QCOMPARE(int(book->state), state);
    QList<int> told;
    for (const QList<QVariant>& args : qAsConst(*connecting))
        told << args.at(0).toInt();
    QCOMPARE(told.mid(0, connections.size()), connections);
    QCOMPARE(changes->count(), state == 0 ? 0 : 1);
    QSettings ini(book->iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Properties/LMI"), 0).toInt(), lmi);
    QCOMPARE(relay->frames(fromLink(101)).size(), lmi ? 1 : 0);
    if (lmi)
        QCOMPARE(relay->frames(fromLink(101)).first().relay, lmi - 1);
}

// The dock names the book, its ports and the addresses the look-up found
// (10.0.0.9 and 10.0.0.10 as 0A000009 0A00000A in Base64), and "YA" only
// when its files are stored on the server.
void TestNetworkRelayDock::dockValues_data()
{
    QTest::addColumn<bool>("filesOnServer");
    QTest::newRow("files on the local drive") << false;
    QTest::newRow("files on the server") << true;
}

void TestNetworkRelayDock::dockValues()
{
    QFETCH(bool, filesOnServer);
    QVERIFY(startBoth({QJsonObject()}, filesOnServer));
    QVERIFY(relay->waitFor(fromLink(101), 10000));
    const QJsonObject dock = json(relay->frames(fromLink(101)).first().data);
    QJsonObject expected {{"N", kBook}, {"LP", "4711"}, {"FP", "4712"}, {"V", "1.0"}, {"VF", "1.0.2"},
        {"L4", "CgAACQoAAAo="}, {"L6", ""}};
    if (filesOnServer)
        expected.insert("YA", ":");
    QCOMPARE(dock, expected);
}

// Frames with a key go to the book as they came; a client not logged in is
// held to the limit before login, one logged in is not.
void TestNetworkRelayDock::relayedFramesGoToTheBook()
{
    QVERIFY(startBoth({QJsonObject()}));
    QVERIFY(docked());
    book->known << QStringLiteral("in");
    const QByteArray big(FrameLimits::BeforeLogin + 10, 'x');
    auto envelope = [](const QString& key, int pn, int code, int code2, const QByteArray& data) {
        Frame f;
        f.pn = pn;
        f.code = code;
        f.code2 = code2;
        f.key = key;
        f.data = data;
        return f;
    };
    QVERIFY(relay->inject(0, kBook,
        {envelope("new", 1, 107, 2, "alice:secret:a\\x:0:1.0.2:1"), envelope("new", 2, 107, 7, big),
            envelope("in", 3, 107, 7, big), envelope("in", 4, 105, 105, QByteArray())}));
    QTRY_COMPARE_WITH_TIMEOUT(book->handed.size(), 3, 10000);
    QCOMPARE(book->handed.at(0).clientKey, QStringLiteral("new"));
    QCOMPARE(int(book->handed.at(0).code), 107);
    QCOMPARE(int(book->handed.at(0).code2), 2);
    QCOMPARE(int(book->handed.at(0).packetNumber), 1);
    QCOMPARE(book->handed.at(0).data, QByteArray("alice:secret:a\\x:0:1.0.2:1"));
    QCOMPARE(book->handed.at(1).clientKey, QStringLiteral("in"));
    QCOMPARE(book->handed.at(1).data, big);
    QCOMPARE(int(book->handed.at(2).code), 105);
    QVERIFY(book->refused.isEmpty());
    // The link goes on.
    QCOMPARE(int(book->state), int(Enums::TS_Connected));
}

// An answer to a relayed client and the clients' list, as the stand-in's
// own parser reads them.
void TestNetworkRelayDock::envelopesForTheBook()
{
    QVERIFY(startBoth({QJsonObject()}));
    QVERIFY(docked());
    link->SendToClient(QStringLiteral("k1"), 9, "answer");
    link->SendClients(2, {QStringLiteral("k1"), QStringLiteral("k2")});
    QVERIFY(relay->waitFor(fromLink(108), 5000));
    const QList<Frame> answers = relay->frames(fromLink(106));
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().code2, 9);
    QCOMPARE(answers.first().pn, 0);
    QCOMPARE(answers.first().key, QStringLiteral("k1"));
    QCOMPARE(answers.first().data, QByteArray("answer"));
    QCOMPARE(json(relay->frames(fromLink(108)).first().data),
        (QJsonObject {{"N", kBook}, {"CL", "2"}, {"CI", "k1,k2"}}));
}

// Close says goodbye once; after it nothing is attempted.
void TestNetworkRelayDock::closeSaysGoodbye()
{
    QVERIFY(startBoth({QJsonObject()}));
    QVERIFY(docked());
    link->Close();
    QVERIFY(relay->waitFor(fromLink(103), 5000));
    QCOMPARE(json(relay->frames(fromLink(103)).first().data), (QJsonObject {{"N", kBook}, {"DC", "M"}}));
    QVERIFY(link->ActiveSocket() == nullptr);
    const int before = connecting->count();
    link->Launch(false);
    QCOMPARE(connecting->count(), before);
    link->Close();
    QCOMPARE(relay->frames(fromLink(103)).size(), 1);
}

QTEST_MAIN(TestNetworkRelayDock)
#include "tst_network_relaydock.moc"
