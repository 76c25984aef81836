// A served book on loopback, driven by a client that writes its frames by
// hand; the book is checked with the driver afterwards.
#include <QElapsedTimer>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

#include "network/login/LoginStore.h"
#include "network/server/Client.h"
#include "network/wire/FrameLimits.h"
#include "network/wire/NetTimings.h"
#include "tests/network/DBManagerProbe.h"
#include "tests/network/HandClient.h"
#include "tests/network/ServedBook.h"
#include "tests/support/AddressSpaceCap.h"
#include "tests/support/CiGuard.h"
#include "tests/support/DamagedFile.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LargestAllocation.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TestDb.h"

namespace {

const QByteArray kAdd = QByteArray("{\"parentId\":0,\"prevSeq\":0}");

// A wait for a state that only a hang reaches: a login's key derivation
// takes seconds under the sanitizers on a busy machine.
constexpr int Hang = 60000;

// Connects to the book and logs in as alice.
bool aliceOn(const ServedBook& book, HandClient& c)
{
    return c.connectTo(book.port) && c.login(QStringLiteral("alice"), QStringLiteral("secret"), Hang);
}

// Connects and logs in as the book's owner from this computer: a check
// without key derivation, for the cases whose login must come back quickly.
bool ownerOn(const ServedBook& book, HandClient& c)
{
    return c.connectTo(book.port) && c.login(QString(), QString(), Hang);
}

// Short periods. The login deadline is one that only a hang reaches: the
// logins' checks run one at a time, and the ones before a login's count
// against its deadline; the cases of the deadline set their own.
NetTimings shortTimings()
{
    NetTimings t;
    t.requestDelay = 20;
    t.loginDeadline = Hang;
    t.loginPenalty = 100;
    t.loginPenaltyCap = 800;
    return t;
}

// The soonest a coarse timer of `ms` fires: up to 5 % early.
qint64 earliest(int ms)
{
    return ms - ms / 20;
}

// The record an answer to an add names.
int recordOf(const HandFrame& f)
{
    return QJsonDocument::fromJson(f.payload).object().value(QStringLiteral("recId")).toInt(-1);
}

// The answers (not acknowledgements) among the frames.
int answers(const QList<HandFrame>& frames)
{
    return int(
        std::count_if(frames.cbegin(), frames.cend(), [](const HandFrame& f) { return f.code != 110; }));
}

// A login of alice with a wrong password.
const QByteArray kGuess = HandClient::loginPayload(QStringLiteral("alice"), QStringLiteral("guess"));
// A login payload of four parts: refused without a password check.
const QByteArray kMalformed = QByteArray("alice:secret:box\\ann:0");

// Connects from `from` and sends the login; the milliseconds until the book
// closed the connection unanswered (-1 when it did not).
qint64 refusedAfter(const ServedBook& book, const QHostAddress& from, const QByteArray& login = kGuess)
{
    HandClient c;
    if (!c.connectTo(book.port, QHostAddress(QHostAddress::LocalHost), from))
        return -1;
    QElapsedTimer clock;
    clock.start();
    c.send(1, 2, login);
    if (!c.closedWithin(Hang) || !c.read(1, 0).isEmpty())
        return -1;
    return clock.elapsed();
}

// The milliseconds of the slowest of `count` logins of alice one after the
// other, from `from`; -1 when one failed. A login checks a right password
// with the same key derivation as a wrong one.
qint64 slowestLogin(const ServedBook& book, int count, const QHostAddress& from = QHostAddress())
{
    qint64 slowest = 0;
    for (int i = 0; i < count; ++i) {
        HandClient c;
        if (!c.connectTo(book.port, QHostAddress(QHostAddress::LocalHost), from))
            return -1;
        QElapsedTimer clock;
        clock.start();
        if (!c.login(QStringLiteral("alice"), QStringLiteral("secret"), Hang))
            return -1;
        slowest = qMax(slowest, clock.elapsed());
    }
    return slowest;
}

// The book's program log (beside the test), empty when there is none.
QByteArray programLog(const QString& bookName)
{
    QFile file(QDir(QCoreApplication::applicationDirPath()).filePath(bookName + QStringLiteral(".log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestNetworkServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void loginAndRequests();
    void loginRefused_data();
    void loginRefused();
    void ownerLoginFromThisComputer();
    void clientRowsForTheControlPage();
    void loginPayloadParts_data();
    void loginPayloadParts();
    void requestBeforeLoginIsNotExecuted();
    void framesTogetherAndSplit();
    void resentRequestRunsOnce();
    void repeatedAndSecondLogin();
    void limitsAbortTheConnection_data();
    void limitsAbortTheConnection();
    void goodbyeAndDisconnection();
    void disconnectMidRequest();
    void idleConnectionsAreDropped();
    void idleClientsAreSwept();
    void waitsBeforeEachRequestAtDefaults();
    void batchOfOneClientLeavesOthersTheirTurn_data();
    void batchOfOneClientLeavesOthersTheirTurn();
    void deadlinesFireWhileRequestsWait();
    void stopDropsTheWaitingRequests();
    void refusedLoginsAreThrottledPerAddress();
    void refusedLoginWaitsAtDefaults();
    void payloadClaimReservesNothing();
    void stopEndsClientsAndReleasesTheBook();
    void loadFailures_data();
    void loadFailures();
    void lockedBookIsNotServed();
    void damagedBookIsNotServed();
    void goneClientsRequestsAreDropped_data();
    void goneClientsRequestsAreDropped();
    void loginAnsweredBesideALargeWrite();
    void floodPastTheCapDisconnects();
    void anotherLoginsSuccessKeepsThePenalty();
    void addUnderARecordAnotherClientDeleted();

private:
    std::unique_ptr<NetTimings::Scoped> timings;
};

void TestNetworkServer::initTestCase()
{
    timings.reset(new NetTimings::Scoped(shortTimings()));
}

void TestNetworkServer::cleanupTestCase()
{
    QVERIFY(DBManager::StopAll(10000));
    timings.reset();
}

void TestNetworkServer::loginAndRequests()
{
    ServedBook book;
    const int before = book.recordCount();
    QVERIFY(book.start());
    QVERIFY(book.watch.lines.contains(QStringLiteral("Database loaded")));

    HandClient c;
    QVERIFY(c.connectTo(book.port));
    c.send(1, 2, HandClient::loginPayload(QStringLiteral("alice"), QStringLiteral("secret")));
    const HandFrame answer = c.next();
    QCOMPARE(answer.code, 2);
    QCOMPARE(answer.pn, 0);
    QCOMPARE(answer.marker, QByteArray("KES"));
    QVERIFY(answer.key.isNull());
    const QJsonObject json = QJsonDocument::fromJson(answer.payload).object();
    QCOMPARE(json.value(QStringLiteral("changeReact")).toString(), QStringLiteral("1"));
    QVERIFY(answer.payload.contains('\n')); // indented form
    QTRY_COMPARE(book.watch.enters, 1);
    // The key of an IPv4 client is its plain IPv4 address and port.
    QCOMPARE(book.lanKeys(), QStringList {c.key()});

    c.send(5, 11, "1");
    const QList<HandFrame> detail = c.read(2);
    QCOMPARE(detail.size(), 2);
    QCOMPARE(detail[0].code, 110);
    QCOMPARE(detail[0].pn, 0);
    QCOMPARE(detail[0].payload, QByteArray("11"));
    QCOMPARE(detail[1].code, 11);
    QCOMPARE(detail[1].pn, 5);
    QVERIFY(!detail[1].payload.isEmpty());

    c.send(251, 5, kAdd);
    const QList<HandFrame> added = c.read(2);
    QCOMPARE(added.size(), 2);
    QCOMPARE(added[0].payload, QByteArray("5"));
    QCOMPARE(added[1].code, 5);
    QCOMPARE(added[1].pn, 251);
    const QJsonObject addAnswer = QJsonDocument::fromJson(added[1].payload).object();
    QCOMPARE(addAnswer.value(QStringLiteral("type")).toInt(), 5);
    QVERIFY(!addAnswer.contains(QStringLiteral("error")));

    QVERIFY(book.stop());
    QCOMPARE(book.recordCount(), before + 1);
    const QStringList rows = book.activity();
    QCOMPARE(rows.value(0), QStringLiteral("2|%1").arg(c.key()));
    QCOMPARE(rows.value(1), QStringLiteral("1003|%1").arg(c.key()));
}

void TestNetworkServer::loginRefused_data()
{
    QTest::addColumn<bool>("store");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("wrong password") << true
                                    << HandClient::loginPayload(
                                           QStringLiteral("alice"), QStringLiteral("Secret"));
    QTest::newRow("unknown login") << true
                                   << HandClient::loginPayload(
                                          QStringLiteral("bob"), QStringLiteral("secret"));
    QTest::newRow("no store") << false
                              << HandClient::loginPayload(QStringLiteral("alice"), QStringLiteral("secret"));
    QTest::newRow("four parts") << true << QByteArray("alice:secret:box\\ann:0");
    QTest::newRow("colon in password")
        << true << HandClient::loginPayload(QStringLiteral("alice"), QStringLiteral("sec:ret"));
}

void TestNetworkServer::loginRefused()
{
    QFETCH(bool, store);
    QFETCH(QByteArray, payload);
    ServedBook book(true, store);
    const int before = book.recordCount();
    QVERIFY(book.start());
    HandClient c;
    QVERIFY(c.connectTo(book.port));
    c.send(1, 2, payload);
    QVERIFY(c.closedWithin(30000));
    QVERIFY(c.read(1, 100).isEmpty());
    QCOMPARE(book.watch.enters, 0);
    QVERIFY(book.stop());
    QCOMPARE(book.recordCount(), before);
    QVERIFY(book.activity().isEmpty());
}

void TestNetworkServer::ownerLoginFromThisComputer()
{
    ServedBook book(true, false);
    QVERIFY(book.start());
    for (const QHostAddress& host :
        {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        HandClient c;
        if (!c.connectTo(book.port, host)) {
            // CI has both loopbacks: there the guard must run.
            KB_SKIP_OUTSIDE_CI("no loopback for this address family");
        }
        QVERIFY(c.login(QString(), QString()));
        c.send(2, 4, "0");
        QCOMPARE(c.read(2).size(), 2);
    }
    QTRY_COMPARE(book.watch.enters, 2);
}

void TestNetworkServer::clientRowsForTheControlPage()
{
    FakeClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    ServedBook book;
    QVERIFY(book.start());
    HandClient alice, owner;
    QVERIFY(aliceOn(book, alice));
    QVERIFY(owner.connectTo(book.port));
    QVERIFY(owner.login(QString(), QString()));
    QTRY_COMPARE(book.manager->ClientRows().size(), 2);
    QMap<QString, ServedClientRow> rows;
    for (const ServedClientRow& row : book.manager->ClientRows())
        rows.insert(row.key, row);
    const ServedClientRow a = rows.value(alice.key());
    QCOMPARE(a.address, QString::number(alice.socket.localPort()));
    QCOMPARE(a.name, QStringLiteral("alice"));
    QCOMPARE(a.device, QStringLiteral("box"));
    QCOMPARE(a.osKind, 4);
    QCOMPARE(a.version, QStringLiteral("1.0.2"));
    QCOMPARE(a.connectTime, clock.now());
    QVERIFY(!a.relayed);
    QCOMPARE(rows.value(owner.key()).name, QStringLiteral("(ann)"));
    QCOMPARE(book.manager->Status(), Enums::TS_Stopped);
    QCOMPARE(book.manager->Name(), QStringLiteral("Served"));
    owner.socket.disconnectFromHost();
    QTRY_COMPARE(book.manager->ClientRows().size(), 1);
}

void TestNetworkServer::loginPayloadParts_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("version");
    QTest::newRow("five parts: Windows, split") << QByteArray("alice:secret:pc\\ann:0:1.0.2") << "[W] pc"
                                                << "alice"
                                                << "1.0.2";
    QTest::newRow("Android keeps part 3") << QByteArray("alice:secret:phone\\x:0:0.9:3") << "[A] phone\\x"
                                          << "alice"
                                          << "0.9";
    QTest::newRow("kind not a number") << QByteArray("alice:secret:pc\\ann:0:1.0.2:mac") << "[W] pc\\ann"
                                       << "alice"
                                       << "1.0.2";
    QTest::newRow("macOS without backslash") << QByteArray("alice:secret:pc:0:1.0.2:4") << "[M] "
                                             << "alice"
                                             << "1.0.2";
}

void TestNetworkServer::loginPayloadParts()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, device);
    QFETCH(QString, user);
    QFETCH(QString, version);
    ServedBook book;
    QVERIFY(book.start());
    HandClient c;
    QVERIFY(c.connectTo(book.port));
    c.send(1, 2, payload);
    QCOMPARE(c.next().code, 2);
    QTRY_COMPARE(book.watch.enters, 1);
    ClientInfo client;
    QVERIFY(DBManagerProbe::lanClient(*book.manager, c.key(), &client));
    QCOMPARE(client.OSDevice(), device);
    QCOMPARE(client.LoginOrUser(), user);
    QCOMPARE(client.clientVersion, version);
    QVERIFY(client.password.isEmpty());
    QVERIFY(book.stop());
    const QStringList rows
        = SqliteCli::query(book.logPath(), QStringLiteral("SELECT device, user FROM log;"));
    QCOMPARE(rows.value(0), device + QLatin1Char('|') + user);
}

void TestNetworkServer::requestBeforeLoginIsNotExecuted()
{
    ServedBook book;
    const int before = book.recordCount();
    QVERIFY(book.start());
    HandClient c;
    QVERIFY(c.connectTo(book.port));
    c.send(3, 5, kAdd);
    // Had the request been taken, its acknowledgement would come before the
    // login's answer; had it run, the book would hold two more records.
    QVERIFY(c.login(QStringLiteral("alice"), QStringLiteral("secret")));
    c.send(4, 5, kAdd);
    const QList<HandFrame> got = c.read(2);
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].code, 110);
    QCOMPARE(got[1].pn, 4);
    QVERIFY(book.stop());
    QCOMPARE(book.recordCount(), before + 1);
}

void TestNetworkServer::framesTogetherAndSplit()
{
    ServedBook book;
    const int before = book.recordCount();
    QVERIFY(book.start());
    HandClient c;
    QVERIFY(c.connectTo(book.port));
    // Login and a request in one write.
    c.write(
        HandClient::frame(1, 2, HandClient::loginPayload(QStringLiteral("alice"), QStringLiteral("secret")))
        + HandClient::frame(2, 5, kAdd));
    QList<HandFrame> got = c.read(3);
    QCOMPARE(got.size(), 3);
    QCOMPARE(got[0].code, 2);
    QCOMPARE(got[1].code, 110);
    QCOMPARE(got[2].pn, 2);

    // One frame in three writes, the length itself split.
    const QByteArray frame = HandClient::frame(3, 5, kAdd);
    c.write(frame.left(2));
    QVERIFY(c.silentFor(150));
    c.write(frame.mid(2, 7));
    QVERIFY(c.silentFor(150));
    c.write(frame.mid(9));
    got = c.read(2);
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[1].pn, 3);

    // A frame with a wrong marker is dropped, the next one is read.
    QByteArray bad = HandClient::frame(4, 5, kAdd);
    bad[6] = 'X';
    c.write(bad + HandClient::frame(5, 5, kAdd));
    // Had the wrong one been taken, its acknowledgement would come first.
    got = c.read(2);
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].code, 110);
    QCOMPARE(got[1].pn, 5);

    QVERIFY(book.stop());
    QCOMPARE(book.recordCount(), before + 3);
}

void TestNetworkServer::resentRequestRunsOnce()
{
    ServedBook book;
    const int before = book.recordCount();
    QVERIFY(book.start());
    HandClient c;
    QVERIFY(aliceOn(book, c));
    c.send(7, 5, kAdd);
    c.send(7, 5, kAdd);
    const QList<HandFrame> got = c.read(3);
    QCOMPARE(got.size(), 3);
    int acks = 0, answers = 0;
    for (const HandFrame& f : got) {
        acks += f.code == 110;
        answers += f.code == 5;
    }
    QCOMPARE(acks, 2);
    QCOMPARE(answers, 1);
    // The same code with the next number runs. A second run of the resend
    // would answer before it, and add a record.
    c.send(8, 5, kAdd);
    const QList<HandFrame> next = c.read(2);
    QCOMPARE(next.size(), 2);
    QCOMPARE(next[0].code, 110);
    QCOMPARE(next[1].pn, 8);
    QVERIFY(book.stop());
    QCOMPARE(book.recordCount(), before + 2);
}

void TestNetworkServer::repeatedAndSecondLogin()
{
    ServedBook book;
    QVERIFY(book.start());
    HandClient c;
    QVERIFY(aliceOn(book, c));
    // The identical login again: answered again, the client stays.
    QVERIFY(c.login(QStringLiteral("alice"), QStringLiteral("secret")));
    QTRY_COMPARE(book.watch.enters, 1);
    QCOMPARE(book.lanKeys().size(), 1);
    const QString key = c.key();
    // Another login on the same connection removes the client.
    c.send(2, 2, HandClient::loginPayload(QStringLiteral("alice"), QStringLiteral("secret"), 2));
    QVERIFY(c.closedWithin(30000));
    QVERIFY(c.read(1, 100).isEmpty());
    QTRY_COMPARE(book.watch.exits, 1);
    QVERIFY(book.stop());
    QCOMPARE(book.activity(), (QStringList {QStringLiteral("2|") + key, QStringLiteral("1003|") + key}));
}

void TestNetworkServer::limitsAbortTheConnection_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QByteArray>("bytes");
    QByteArray length(4, '\0');
    qToBigEndian<qint32>(FrameLimits::BeforeLogin + 1, length.data());
    QTest::newRow("before login, past 64 KiB") << false << length;
    QTest::newRow("negative length") << true << QByteArray::fromHex("FFFFFFFF");
    QTest::newRow("below the fixed part") << true << QByteArray::fromHex("0000000a4b4553010500ffffffff");
    qToBigEndian<qint32>(FrameLimits::AfterLogin + 1, length.data());
    QTest::newRow("after login, past 1 GiB") << true << length;
    // A small frame whose payload claims 2 GiB - 1 bytes.
    QByteArray body = QByteArray::fromHex("4b45530905"
                                          "00"
                                          "ffffffff"
                                          "00000006"
                                          "7fffffff7801");
    QByteArray bomb(4, '\0');
    qToBigEndian<qint32>(body.size(), bomb.data());
    QTest::newRow("payload claims too much") << true << bomb + body;
    // Before login the payload's claim is held to 64 KiB as well.
    body = QByteArray::fromHex("4b45530102"
                               "00"
                               "ffffffff"
                               "00000006"
                               "000100017801");
    qToBigEndian<qint32>(body.size(), bomb.data());
    QTest::newRow("login payload claims past 64 KiB") << false << bomb + body;
}

void TestNetworkServer::limitsAbortTheConnection()
{
    QFETCH(bool, loggedIn);
    QFETCH(QByteArray, bytes);
    ServedBook book;
    QVERIFY(book.start());
    HandClient c;
    QVERIFY(c.connectTo(book.port));
    if (loggedIn)
        QVERIFY(c.login(QStringLiteral("alice"), QStringLiteral("secret")));
    c.write(bytes);
    QVERIFY(c.closedWithin(Hang));
    if (loggedIn)
        QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, 1, Hang);
    // The book goes on serving.
    HandClient other;
    QVERIFY(aliceOn(book, other));
}

void TestNetworkServer::goodbyeAndDisconnection()
{
    ServedBook book;
    QVERIFY(book.start());
    HandClient a, b;
    QVERIFY(a.connectTo(book.port));
    QVERIFY(b.connectTo(book.port));
    QVERIFY(a.login(QStringLiteral("alice"), QStringLiteral("secret"), Hang));
    QVERIFY(b.login(QStringLiteral("alice"), QStringLiteral("secret"), Hang));
    const QString keyA = a.key(), keyB = b.key();
    a.send(9, 105, QByteArray());
    QVERIFY(a.closedWithin(Hang));
    QVERIFY(a.read(1, 100).isEmpty());
    b.socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, 2, Hang);
    QTRY_VERIFY(book.lanKeys().isEmpty());
    QVERIFY(book.stop());
    QCOMPARE(book.activity(), (QStringList {"2|" + keyA, "2|" + keyB, "1000|" + keyA, "1000|" + keyB}));
    QCOMPARE(book.watch.exits, 2);
}

void TestNetworkServer::disconnectMidRequest()
{
    NetTimings slow = shortTimings();
    slow.requestDelay = 400;
    NetTimings::Scoped longer(slow);
    ServedBook book;
    const int before = book.recordCount();
    QVERIFY(book.start());
    {
        // Half a frame, then gone: nothing runs.
        HandClient c;
        QVERIFY(aliceOn(book, c));
        c.write(HandClient::frame(2, 5, kAdd).left(12));
        c.socket.abort();
    }
    {
        // Gone after the acknowledgement, the request waiting for its turn:
        // it is dropped.
        HandClient c;
        QVERIFY(aliceOn(book, c));
        c.send(3, 5, kAdd);
        QCOMPARE(c.next().code, 110);
        c.socket.abort();
        QTRY_COMPARE(book.watch.exits, 2);
    }
    HandClient d;
    QVERIFY(aliceOn(book, d));
    d.send(4, 4, "0");
    QCOMPARE(d.read(2).size(), 2);
    QVERIFY(book.stop());
    QCOMPARE(book.recordCount(), before);
}

void TestNetworkServer::idleConnectionsAreDropped()
{
    NetTimings t = shortTimings();
    t.loginDeadline = 1500;
    NetTimings::Scoped deadline(t);
    ServedBook book;
    QVERIFY(book.start());
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<HandClient>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.emplace_back(new HandClient);
        QVERIFY(idle.back()->connectTo(book.port));
    }
    // Half of them leave at once; the rest are aborted at the deadline.
    for (int i = 0; i < 100; ++i)
        idle[size_t(i)]->socket.abort();
    HandClient c;
    QVERIFY(ownerOn(book, c));
    for (int i = 100; i < 200; ++i)
        QVERIFY2(idle[size_t(i)]->closedWithin(Hang), qPrintable(QString::number(i)));
    QVERIFY(clock.elapsed() >= earliest(t.loginDeadline));
    // The logged-in client stays past the deadline.
    c.send(2, 4, "0");
    QCOMPARE(c.read(2).size(), 2);
    QTRY_COMPARE(book.watch.enters, 1);
    QCOMPARE(book.watch.exits, 0);
    QVERIFY(book.stop());
    QCOMPARE(book.activity().size(), 2);
}

// The sweep removes the clients whose last request is longer ago than the
// book's inactivity time (60 minutes here), as the server removes a client.
void TestNetworkServer::idleClientsAreSwept()
{
    NetTimings t = NetTimings::Get();
    t.idleSweep = 100;
    NetTimings::Scoped sweep(t);
    FakeClock clock(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    // Each sweep looks the computer's addresses up first: the look-ups count
    // the sweeps.
    std::atomic<int> sweeps {0};
    ServedBook book;
    book.lookUp = [&sweeps](QObject* context, std::function<void(const QHostInfo&)> done) {
        ++sweeps;
        QTimer::singleShot(0, context, [done]() { done(QHostInfo()); });
    };
    // Two sweeps more: the first of them ran whole at the time set now.
    const auto sweptTwice = [&sweeps]() {
        const int target = sweeps + 2;
        return QTest::qWaitFor([&]() { return sweeps >= target; }, Hang);
    };
    QVERIFY(book.start());
    HandClient active, idle;
    QVERIFY(aliceOn(book, active));
    QVERIFY(aliceOn(book, idle));
    QTRY_COMPARE(book.watch.enters, 2);

    clock.advanceSecs(3590);
    active.send(1, 4, "0");
    QCOMPARE(active.read(2).size(), 2);
    clock.advanceSecs(10); // the idle one is at exactly 60 minutes: kept
    QVERIFY(sweptTwice());
    QCOMPARE(book.lanKeys().size(), 2);

    clock.advanceSecs(1);
    QVERIFY(idle.closedWithin(Hang));
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, 1, Hang);
    QCOMPARE(book.lanKeys(), QStringList {active.key()});
    active.send(2, 4, "0");
    QCOMPARE(active.read(2).size(), 2);
    QVERIFY(book.stop());
    QVERIFY(book.activity().contains(QStringLiteral("1003|%1").arg(idle.key())));
    QCOMPARE(book.activity().count(QStringLiteral("1003|%1").arg(idle.key())), 1);
}

void TestNetworkServer::waitsBeforeEachRequestAtDefaults()
{
    NetTimings::Scoped defaults {NetTimings()};
    ServedBook book;
    QVERIFY(book.start());
    HandClient c;
    QVERIFY(aliceOn(book, c));
    c.send(1, 4, "0");
    QCOMPARE(c.next().code, 110);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(c.next(Hang).code, 4);
    QVERIFY2(clock.elapsed() >= 990, qPrintable(QString::number(clock.elapsed())));
}

// One client sends a batch of requests in one write: a second client logs in
// and its requests run before the batch is through, the clients taking
// turns. The records the requests add tell the order they ran in.
void TestNetworkServer::batchOfOneClientLeavesOthersTheirTurn_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("batchA");
    QTest::addColumn<int>("batchB");
    QTest::newRow("short") << 200 << 16 << 3;
    QTest::newRow("the program's") << NetTimings().requestDelay << 6 << 2;
}

void TestNetworkServer::batchOfOneClientLeavesOthersTheirTurn()
{
    QFETCH(int, delay);
    QFETCH(int, batchA);
    QFETCH(int, batchB);
    NetTimings t = shortTimings();
    t.requestDelay = delay;
    NetTimings::Scoped paced(t);
    ServedBook book;
    const int before = book.recordCount();
    QVERIFY(book.start());
    HandClient a, b;
    QVERIFY(aliceOn(book, a));
    QVERIFY(b.connectTo(book.port));
    QByteArray batch;
    for (int pn = 1; pn <= batchA; ++pn)
        batch += HandClient::frame(pn, 5, kAdd);
    a.write(batch);
    // Every request of the batch is acknowledged before any runs.
    QList<HandFrame> gotA = a.read(batchA, Hang);
    QCOMPARE(gotA.size(), batchA);
    QCOMPARE(answers(gotA), 0);

    // b's login does not wait behind a's batch, nor do its requests.
    QVERIFY(b.login(QString(), QString(), Hang));
    batch.clear();
    for (int pn = 1; pn <= batchB; ++pn)
        batch += HandClient::frame(pn, 5, kAdd);
    b.write(batch);
    const QList<HandFrame> gotB = b.read(2 * batchB, Hang);
    QCOMPARE(answers(gotB), batchB);
    gotA += a.read(batchA, Hang);
    QCOMPARE(answers(gotA), batchA);

    // The order the requests ran in; a's batch in its own order.
    QMap<int, QString> ran;
    QList<int> numbers;
    for (const HandFrame& f : gotA) {
        if (f.code == 5) {
            ran.insert(recordOf(f), QStringLiteral("a%1").arg(f.pn));
            numbers << f.pn;
        }
    }
    for (const HandFrame& f : gotB) {
        if (f.code == 5)
            ran.insert(recordOf(f), QStringLiteral("b%1").arg(f.pn));
    }
    QCOMPARE(numbers, [batchA]() {
        QList<int> all;
        for (int pn = 1; pn <= batchA; ++pn)
            all << pn;
        return all;
    }());
    QCOMPARE(ran.size(), batchA + batchB);
    const QStringList order = ran.values();
    const QString shown = order.join(QLatin1Char(' '));
    int firstB = -1, lastA = -1, lastB = -1;
    for (int i = 0; i < order.size(); ++i) {
        if (order[i].startsWith(QLatin1Char('b'))) {
            lastB = i;
            if (firstB < 0)
                firstB = i;
        } else {
            lastA = i;
        }
    }
    // b's first request ran before a's batch was through, and from then on
    // the two took turns while both had requests waiting.
    QVERIFY2(firstB < lastA, qPrintable(shown));
    for (int i = firstB + 1; i <= qMin(lastA, lastB); ++i)
        QVERIFY2(order[i].at(0) != order[i - 1].at(0), qPrintable(shown));
    QVERIFY(book.stop());
    QCOMPARE(book.recordCount(), before + batchA + batchB);
}

// Timers fire on time while requests wait: a connection that does not log in
// is closed at its deadline, while the requests before it still wait.
void TestNetworkServer::deadlinesFireWhileRequestsWait()
{
    NetTimings t = shortTimings();
    t.requestDelay = 300;
    t.loginDeadline = 1000;
    NetTimings::Scoped slow(t);
    const int count = 20; // a batch that outlasts the deadline many times
    ServedBook book;
    QVERIFY(book.start());
    HandClient a, pending;
    QVERIFY(ownerOn(book, a));
    QByteArray batch;
    for (int pn = 1; pn <= count; ++pn)
        batch += HandClient::frame(pn, 4, "0");
    a.write(batch);
    QCOMPARE(a.read(count, Hang).size(), count); // the acknowledgements
    QElapsedTimer clock;
    clock.start();
    QVERIFY(pending.connectTo(book.port));
    QVERIFY(pending.closedWithin(Hang));
    QVERIFY2(clock.elapsed() >= earliest(t.loginDeadline), qPrintable(QString::number(clock.elapsed())));
    // The book answers a's requests as they run: had the deadline waited for
    // them, every answer would be here by now.
    const int answered = answers(a.arrived());
    QVERIFY2(answered < count, qPrintable(QString::number(answered)));
}

// Stop with requests waiting: the stop ends after at most the running
// request; the waiting ones are dropped, their client's connection closed
// and the port closed.
void TestNetworkServer::stopDropsTheWaitingRequests()
{
    NetTimings t = shortTimings();
    t.requestDelay = 300;
    NetTimings::Scoped slow(t);
    ServedBook book;
    const int before = book.recordCount();
    QVERIFY(book.start());
    HandClient a;
    QVERIFY(aliceOn(book, a));
    QByteArray batch;
    for (int pn = 1; pn <= 12; ++pn)
        batch += HandClient::frame(pn, 5, kAdd);
    a.write(batch);
    QList<HandFrame> got = a.read(13, Hang); // the acknowledgements and the first answer
    QCOMPARE(answers(got), 1);
    const quint16 port = book.port;
    QVERIFY(book.stop(Hang));
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.finishes, 1, Hang);
    QVERIFY(a.closedWithin(Hang));
    got += a.read(99, 0);
    QVERIFY(answers(got) <= 2);
    HandClient late;
    QVERIFY(!late.connectTo(port) || late.closedWithin(Hang));
    QVERIFY(book.recordCount() <= before + 2);
}

// A refused login is answered (its connection closed) once the penalty of
// its address has passed; the penalty doubles with each refusal up to its
// cap and a success resets it. Another address logs in meanwhile.
void TestNetworkServer::refusedLoginsAreThrottledPerAddress()
{
    ServedBook book;
    QVERIFY(book.start());
    // The time a password check takes on this machine now: the slack of an
    // answer's upper bound.
    const qint64 check = slowestLogin(book, 2);
    QVERIFY(check >= 0);
    const qint64 slack = 3 * check + 1000;
    const QHostAddress guesser(QStringLiteral("127.0.0.2"));
    QList<qint64> after;
    for (int i = 0; i < 5; ++i)
        after << refusedAfter(book, guesser);
    const QList<qint64> penalties {100, 200, 400, 800, 800};
    for (int i = 0; i < penalties.size(); ++i) {
        QVERIFY2(after[i] >= penalties[i] && after[i] < penalties[i] + slack,
            qPrintable(
                QStringLiteral("refusal %1 after %2 ms, a check %3 ms").arg(i).arg(after[i]).arg(check)));
    }

    // While the guesser's logins wait for their refusals, another address
    // logs in; the guesser's second connection waits its turn.
    HandClient held, next, good;
    QVERIFY(held.connectTo(book.port, QHostAddress(QHostAddress::LocalHost), guesser));
    QVERIFY(next.connectTo(book.port, QHostAddress(QHostAddress::LocalHost), guesser));
    QElapsedTimer clock;
    clock.start();
    held.send(1, 2, kGuess);
    next.send(1, 2, kMalformed);
    QVERIFY(ownerOn(book, good));
    QVERIFY(next.stillOpen());
    QVERIFY(held.closedWithin(Hang));
    QVERIFY(next.closedWithin(Hang));
    // The second was checked after the first's penalty, then refused with
    // its own.
    QVERIFY2(clock.elapsed() >= 2 * 800, qPrintable(QString::number(clock.elapsed())));

    // A success of the guesser's address resets its penalty: the next
    // refusal comes after the first penalty, not after the cap.
    HandClient right;
    QVERIFY(right.connectTo(book.port, QHostAddress(QHostAddress::LocalHost), guesser));
    QVERIFY(right.login(QStringLiteral("alice"), QStringLiteral("secret"), Hang));
    const qint64 reset = refusedAfter(book, guesser, kMalformed);
    QVERIFY2(reset >= 100 && reset < 800, qPrintable(QString::number(reset)));
    QTRY_COMPARE(book.watch.enters, 4);
}

void TestNetworkServer::refusedLoginWaitsAtDefaults()
{
    NetTimings::Scoped defaults {NetTimings()};
    ServedBook book;
    QVERIFY(book.start());
    // A refusal without a password check: the time is the penalty's, which
    // the seconds of a key derivation on a busy machine would hide.
    const qint64 first = refusedAfter(book, QHostAddress(QStringLiteral("127.0.0.3")), kMalformed);
    QVERIFY2(first >= NetTimings().loginPenalty && first < 2 * NetTimings().loginPenalty,
        qPrintable(QString::number(first)));
}

// A payload that claims 1 GiB reserves nothing on a logged-in connection:
// with the address space capped below that, the book goes on serving.
void TestNetworkServer::payloadClaimReservesNothing()
{
    ServedBook book;
    QVERIFY(book.start());
    HandClient c;
    QVERIFY(aliceOn(book, c));
    // A block that claims 1 GiB and inflates to "0" (zlib of "0" by hand).
    const QByteArray block = QByteArray::fromHex("40000000789c33000000310031");
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.writeRawData("KES", 3);
        out << quint8(3) << qint8(4) << qint8(0) << quint32(0xFFFFFFFF) << block;
    }
    QByteArray length(4, '\0');
    qToBigEndian<qint32>(body.size(), length.data());
    {
        // The address space is capped below the claim; under the address
        // sanitizer, which cannot run capped, the largest allocation is
        // watched instead.
        constexpr qint64 Headroom = 512LL * 1024 * 1024;
        AddressSpaceCap cap(Headroom);
        LargestAllocation largest;
        QVERIFY(cap.isSet() || largest.isSet());
        c.write(length + body);
        const QList<HandFrame> got = c.read(2, 10000);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[1].code, 4);
        QCOMPARE(got[1].pn, 3);
        QVERIFY2(largest.bytes() < Headroom, qPrintable(QString::number(largest.bytes())));
    }
    HandClient other;
    QVERIFY(aliceOn(book, other));
}

void TestNetworkServer::stopEndsClientsAndReleasesTheBook()
{
    ServedBook book;
    QVERIFY(book.start());
    HandClient c, pending;
    QVERIFY(c.connectTo(book.port));
    QVERIFY(pending.connectTo(book.port));
    QVERIFY(c.login(QStringLiteral("alice"), QStringLiteral("secret")));
    const quint16 port = book.port;
    const QString key = c.key();
    QVERIFY(book.stop(5000));
    QCOMPARE(book.watch.finishes, 1);
    QVERIFY(c.closedWithin(3000));
    QVERIFY(pending.closedWithin(3000));
    HandClient late;
    QVERIFY(!late.connectTo(port) || late.closedWithin(1000));
    // The book is free again: the driver writes to it.
    const QString connection = QStringLiteral("after_stop");
    {
        QSqlDatabase db = TestDb::open(book.dbPath(), connection);
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("UPDATE tMain SET value='x' WHERE id=1")));
    }
    QSqlDatabase::removeDatabase(connection);
    QCOMPARE(book.activity().value(1), "1003|" + key);
}

void TestNetworkServer::loadFailures_data()
{
    QTest::addColumn<bool>("withDb");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("logInBookFolder");
    QTest::newRow("no database") << false << "Served" << true;
    QTest::newRow("no folder") << false << "" << false;
}

void TestNetworkServer::loadFailures()
{
    QFETCH(bool, withDb);
    QFETCH(QString, name);
    QFETCH(bool, logInBookFolder);
    ServedBook book(withDb, true);
    if (name.isEmpty()) {
        QDir(book.folder()).removeRecursively();
        book.name = QStringLiteral("Missing");
        QDir(book.books.booksPath()).rmdir(book.name);
    }
    QVERIFY(book.start(false));
    QCOMPARE(book.watch.loads, QList<bool> {false});
    QTRY_COMPARE(book.watch.lines, QStringList {QStringLiteral("Load project failed")});
    QVERIFY(book.stop(5000));
    QCOMPARE(book.watch.finishes, 1);
    const QString logFile = logInBookFolder
        ? book.logPath()
        : QDir(book.books.booksPath()).filePath(QStringLiteral("KestBook1_0.log"));
    QVERIFY(QFile::exists(logFile));
}

void TestNetworkServer::lockedBookIsNotServed()
{
    ServedBook book;
    const QString connection = QStringLiteral("holder");
    QSqlDatabase holder = TestDb::open(book.dbPath(), connection);
    QSqlQuery lock(holder);
    QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    // Each open waits out the driver's busy time-out.
    QVERIFY(book.start(false, 30000));
    QCOMPARE(book.watch.loads, QList<bool> {false});
    const QString busy = QStringLiteral("Database is used by another application. Connection is impossible.");
    QTRY_COMPARE(book.watch.lines, (QStringList {busy, busy, QStringLiteral("Project is locked")}));
    // Exit ends a manager whose load failed.
    QVERIFY(DBManager::StopAll(5000));
    QCOMPARE(book.watch.finishes, 0); // the queued signal has not been delivered yet
    QTRY_COMPARE(book.watch.finishes, 1);
    book.manager = nullptr;
    lock.exec(QStringLiteral("ROLLBACK"));
    lock = QSqlQuery();
    holder.close();
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection);
}

// A book whose file is damaged is not served, and is not told as locked.
void TestNetworkServer::damagedBookIsNotServed()
{
    ServedBook book;
    QVERIFY(DamagedFile::truncateToHalf(book.dbPath()));
    QVERIFY(book.start(false));
    QCOMPARE(book.watch.loads, QList<bool> {false});
    const QString damaged = QStringLiteral("The book's file is damaged and cannot be opened.");
    QTRY_COMPARE(book.watch.lines, (QStringList {damaged, damaged, QStringLiteral("Project is locked")}));
    QVERIFY(book.stop(5000));
}

// A client that leaves with requests waiting: they are dropped (the one
// running when it left may end), and the live client is served at the
// book's pace, not every second turn.
void TestNetworkServer::goneClientsRequestsAreDropped_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("connection closed") << "close";
    QTest::newRow("goodbye") << "goodbye";
    QTest::newRow("removed by a second login") << "login";
    QTest::newRow("removed for inactivity") << "idle";
}

void TestNetworkServer::goneClientsRequestsAreDropped()
{
    QFETCH(QString, how);
    NetTimings t = shortTimings();
    t.requestDelay = 200;
    t.idleSweep = 100;
    NetTimings::Scoped slow(t);
    FakeClock clock(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    ServedBook book;
    const int before = book.recordCount();
    QVERIFY(book.start());
    HandClient gone, live;
    QVERIFY(aliceOn(book, gone));
    QVERIFY(aliceOn(book, live));
    QByteArray batch;
    for (int pn = 1; pn <= 20; ++pn)
        batch += HandClient::frame(pn, 5, kAdd);
    gone.write(batch);
    QCOMPARE(gone.read(20, Hang).size(), 20); // the acknowledgements
    if (how == QLatin1String("close"))
        gone.socket.abort();
    else if (how == QLatin1String("goodbye"))
        gone.send(21, 105, QByteArray());
    else if (how == QLatin1String("login"))
        gone.send(21, 2, HandClient::loginPayload(QStringLiteral("alice"), QStringLiteral("secret"), 2));
    int ranMeanwhile = 0;
    if (how == QLatin1String("idle")) {
        // The live client asks within the inactivity time (60 minutes), the
        // gone one does not (one of its requests runs before the live one's).
        clock.advanceSecs(3590);
        live.send(90, 4, "0");
        QCOMPARE(live.read(2, Hang).size(), 2);
        ranMeanwhile = 1;
        clock.advanceSecs(11);
    }
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, 1, Hang);

    // The live client goes on being served; the waiting requests of the gone
    // one never run. (That a dropped client takes no turn is counted in
    // the pacer's shots; the benchmark of served requests gives the pace.)
    for (int pn = 1; pn <= 3; ++pn)
        live.send(100 + pn, 4, "0");
    QCOMPARE(live.read(6, Hang).size(), 6);
    QVERIFY(book.stop());
    QVERIFY2(book.recordCount() <= before + 1 + ranMeanwhile,
        qPrintable(QString::number(book.recordCount() - before)));
}

// A login is answered, and another client's request, while the book holds
// a logged-in client's 100,000 requests sent in one write (the same request
// over and over: acknowledged each time, queued once) that does not read its
// acknowledgements; the book's log on. The times beside such a write are
// figures of the benchmark of served requests.
void TestNetworkServer::loginAnsweredBesideALargeWrite()
{
    ServedBook book(true, true, QStringLiteral("LargeWrite"));
    QVERIFY(book.start());
    HandClient other;
    QVERIFY(aliceOn(book, other));
    RepeatWriter flood(book.port, HandClient::frame(9, 4, "0"), 100000);
    QVERIFY(flood.started(Hang));
    for (int pn = 1; pn <= 3; ++pn) {
        other.send(pn, 4, "0");
        QCOMPARE(other.read(2, Hang).size(), 2);
        HandClient c;
        QVERIFY(aliceOn(book, c));
    }
    HandClient late;
    QVERIFY(late.connectTo(book.port));
    QVERIFY(late.login(QStringLiteral("alice"), QStringLiteral("secret"), Hang));
    late.send(1, 4, "0");
    QCOMPARE(late.read(2, Hang).size(), 2);
}

// A client past the cap of waiting requests is disconnected with a line in
// the book's log; its waiting requests are dropped and the others go on.
void TestNetworkServer::floodPastTheCapDisconnects()
{
    ServedBook book(true, true, QStringLiteral("Flooded"));
    const int before = book.recordCount();
    QVERIFY(book.start());
    HandClient flood, other;
    QVERIFY(aliceOn(book, flood));
    QVERIFY(aliceOn(book, other));
    const int cap = NetTimings::Get().clientRequestCap;
    QVERIFY(cap >= 100);
    // Two request numbers in turn, so that none is the one before resent;
    // two frames made once (compressing each frame anew takes seconds under
    // the sanitizers on a busy machine).
    const QByteArray pair = HandClient::frame(1, 5, kAdd) + HandClient::frame(2, 5, kAdd);
    flood.write(HandClient::repeated(pair, (cap + 200) / 2));
    QVERIFY(flood.closedWithin(Hang));
    QTRY_COMPARE_WITH_TIMEOUT(book.watch.exits, 1, Hang);
    other.send(1, 4, "0");
    QCOMPARE(other.read(2, Hang).size(), 2);
    QVERIFY(book.stop());
    // The book held `cap` of them waiting when it disconnected the client:
    // only those that ran before are stored (a few, while the book read
    // the write), none of the waiting ones.
    const int stored = book.recordCount() - before;
    QVERIFY2(stored < cap, qPrintable(QString::number(stored)));
    const QByteArray line
        = QStringLiteral("waiting requests past %1, disconnected: %2").arg(cap).arg(flood.key()).toUtf8();
    QVERIFY2(programLog(book.name).contains(line), line.constData());
}

// From one address, wrong logins of alice between good logins of bob: bob's
// success leaves alice's refusals their penalty, which grows as before. The
// cap is far off, so that a slow check of bob's never makes the address a
// quiet one that starts afresh.
void TestNetworkServer::anotherLoginsSuccessKeepsThePenalty()
{
    NetTimings t = shortTimings();
    t.loginPenaltyCap = Hang;
    NetTimings::Scoped farCap(t);
    ServedBook book;
    QCOMPARE(LoginStore::Add(book.iniPath(), QStringLiteral("bob"), QStringLiteral("pw")), LoginStore::Done);
    QVERIFY(book.start());
    const QHostAddress shared(QStringLiteral("127.0.0.4"));
    const QList<qint64> penalties {100, 200, 400, 800};
    for (int i = 0; i < penalties.size(); ++i) {
        const qint64 after = refusedAfter(book, shared);
        QVERIFY2(
            after >= penalties[i], qPrintable(QStringLiteral("refusal %1 after %2 ms").arg(i).arg(after)));
        HandClient bob;
        QVERIFY(bob.connectTo(book.port, QHostAddress(QHostAddress::LocalHost), shared));
        QVERIFY(bob.login(QStringLiteral("bob"), QStringLiteral("pw"), Hang));
    }
}

// One client deletes a record; another, whose tree still shows it, adds a
// record under it: the add is refused, and no record is left without a
// parent.
void TestNetworkServer::addUnderARecordAnotherClientDeleted()
{
    ServedBook book;
    const int before = book.recordCount();
    QVERIFY(book.start());
    HandClient deleting;
    HandClient adding;
    QVERIFY(ownerOn(book, deleting));
    QVERIFY(aliceOn(book, adding));

    deleting.send(3, 7, "8");
    const HandFrame deleted = deleting.read(2).value(1);
    QCOMPARE(deleted.code, 7);
    QCOMPARE(QJsonDocument::fromJson(deleted.payload).object().value(QStringLiteral("recIds")).toArray(),
        QJsonArray {QStringLiteral("8")});

    adding.send(4, 5, R"({"parentId":8,"prevSeq":0})");
    const HandFrame added = adding.read(2).value(1);
    QCOMPARE(added.code, 5);
    QCOMPARE(added.pn, 4);
    const QJsonObject answer = QJsonDocument::fromJson(added.payload).object();
    QCOMPARE(answer.value(QStringLiteral("status")).toInt(-1), 1);
    QCOMPARE(
        answer.value(QStringLiteral("error")).toString(), QStringLiteral("Parent record 8 does not exist"));
    QVERIFY(!answer.contains(QStringLiteral("recId")));

    QVERIFY(book.stop());
    QCOMPARE(book.recordCount(), before - 1);
}

QTEST_GUILESS_MAIN(TestNetworkServer)
#include "tst_network_server.moc"
