// The turns and the pace of a served book's requests.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include "network/server/RequestPacer.h"
#include "network/wire/NetTimings.h"

namespace {

packet32 requestOf(int code, int number)
{
    return packet32(qint8(code), quint8(number), QByteArray::number(number));
}

} // namespace

class TestNetworkRequestPacer : public QObject
{
    Q_OBJECT
private slots:
    void clientsTakeTurnsAtThePace_data();
    void clientsTakeTurnsAtThePace();
    void requestPushedWhileOneRunsWaitsItsDelay();
    void stopDropsTheWaitingRequests();
    void droppedClientLosesItsRequestsAndTurns();
    void jobTakesOneTurnEachRound();
    void stopDropsAnUnfinishedJob();
};

void TestNetworkRequestPacer::clientsTakeTurnsAtThePace_data()
{
    QTest::addColumn<int>("delay");
    QTest::newRow("short") << 20;
    QTest::newRow("the program's") << NetTimings().requestDelay;
}

void TestNetworkRequestPacer::clientsTakeTurnsAtThePace()
{
    QFETCH(int, delay);
    RequestPacer pacer(delay);
    QStringList order;
    QList<qint64> at;
    QElapsedTimer clock;
    clock.start();
    connect(&pacer, &RequestPacer::Due, this, [&](const QString& key, const packet32& p) {
        order << QStringLiteral("%1%2/%3").arg(key).arg(int(p.packetNumber)).arg(int(p.code));
        at << clock.nsecsElapsed();
    });

    pacer.Push(QStringLiteral("A"), requestOf(12, 1));
    pacer.Push(QStringLiteral("A"), requestOf(13, 2));
    pacer.Push(QStringLiteral("A"), requestOf(14, 3));
    pacer.Push(QStringLiteral("B"), requestOf(12, 1));
    QVERIFY(pacer.Waiting());
    QVERIFY(order.isEmpty()); // nothing runs before its delay

    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 4, 6 * delay + 5000);
    QCOMPARE(order, QStringList({"A1/12", "B1/12", "A2/13", "A3/14"}));
    QVERIFY(!pacer.Waiting());
    // Each one waits its own delay, counted from the end of the one before.
    const qint64 slack = 1000000; // a millisecond of timer rounding
    QVERIFY2(at[0] >= delay * 1000000LL - slack, qPrintable(QString::number(at[0])));
    for (int i = 1; i < at.size(); ++i)
        QVERIFY2(
            at[i] - at[i - 1] >= delay * 1000000LL - slack, qPrintable(QString::number(at[i] - at[i - 1])));
}

void TestNetworkRequestPacer::requestPushedWhileOneRunsWaitsItsDelay()
{
    const int delay = 30;
    RequestPacer pacer(delay);
    QStringList order;
    QElapsedTimer sinceFirst;
    qint64 second = -1;
    connect(&pacer, &RequestPacer::Due, this, [&](const QString& key, const packet32&) {
        order << key;
        if (order.size() == 1) {
            // A request executed for one client may bring another's.
            pacer.Push(QStringLiteral("B"), requestOf(12, 1));
            sinceFirst.start();
        } else {
            second = sinceFirst.nsecsElapsed();
        }
    });
    pacer.Push(QStringLiteral("A"), requestOf(12, 1));
    QTRY_COMPARE(order.size(), 2);
    QCOMPARE(order, QStringList({"A", "B"}));
    QVERIFY2(second >= delay * 1000000LL - 1000000, qPrintable(QString::number(second)));
}

void TestNetworkRequestPacer::stopDropsTheWaitingRequests()
{
    const int delay = 20;
    RequestPacer pacer(delay);
    QSignalSpy due(&pacer, &RequestPacer::Due);
    pacer.Push(QStringLiteral("A"), requestOf(12, 1));
    pacer.Push(QStringLiteral("A"), requestOf(12, 2));
    pacer.Push(QStringLiteral("B"), requestOf(12, 1));
    QVERIFY(due.wait(5000));
    pacer.Stop();
    QVERIFY(!pacer.Waiting());
    pacer.Push(QStringLiteral("C"), requestOf(12, 1));
    QVERIFY(!pacer.Waiting());

    // A pacer started now runs its request after the stopped one's next turn
    // would have come: by then nothing more came from the stopped one.
    RequestPacer control(2 * delay);
    QSignalSpy controlDue(&control, &RequestPacer::Due);
    control.Push(QStringLiteral("D"), requestOf(12, 1));
    QVERIFY(controlDue.wait(5000));
    QCOMPARE(due.count(), 1);
}

// A client gone after its first request ran: its other requests never run
// and take no turn: the next client's request is due at the next shot of the
// pacer's wait, not one later; nothing is due once nothing waits.
void TestNetworkRequestPacer::droppedClientLosesItsRequestsAndTurns()
{
    const int delay = 30;
    RequestPacer pacer(delay);
    auto* wait = pacer.findChild<QTimer*>();
    QVERIFY(wait);
    QSignalSpy shots(wait, &QTimer::timeout);
    QStringList order;
    QList<int> shotsAt;
    connect(&pacer, &RequestPacer::Due, this, [&](const QString& key, const packet32& p) {
        order << QStringLiteral("%1%2").arg(key).arg(int(p.packetNumber));
        shotsAt << shots.count();
        if (order.size() == 1)
            pacer.Drop(QStringLiteral("A")); // A left while its first request ran
    });
    for (int n = 1; n <= 3; ++n)
        pacer.Push(QStringLiteral("A"), requestOf(12, n));
    pacer.Push(QStringLiteral("B"), requestOf(12, 1));
    pacer.Push(QStringLiteral("B"), requestOf(12, 2));
    QCOMPARE(pacer.Waiting(QStringLiteral("A")), 3);
    QCOMPARE(pacer.Waiting(QStringLiteral("B")), 2);
    QTRY_COMPARE(order.size(), 3);
    QVERIFY(!pacer.Waiting());
    QVERIFY(!wait->isActive());
    QCOMPARE(order, QStringList({"A1", "B1", "B2"}));
    // The spy counts a shot once the pacer has taken it: each request is due
    // at the shot after the one before.
    QCOMPARE(shotsAt, QList<int>({0, 1, 2}));
    QCOMPARE(shots.count(), 3);
    QCOMPARE(pacer.Waiting(QStringLiteral("A")), 0);

    // Dropping the last waiting client leaves nothing due.
    pacer.Push(QStringLiteral("C"), requestOf(12, 1));
    QVERIFY(wait->isActive());
    pacer.Drop(QStringLiteral("C"));
    QVERIFY(!pacer.Waiting());
    QVERIFY(!wait->isActive());
}

// A job of three steps among two clients' requests, and a third client's
// request sent while the job's first step runs: each step waits behind the
// turns waiting then, so no request waits more than one step longer, and the
// clients keep their order.
void TestNetworkRequestPacer::jobTakesOneTurnEachRound()
{
    RequestPacer pacer(5);
    QStringList order;
    connect(&pacer, &RequestPacer::Due, this, [&](const QString& key, const packet32& p) {
        order << QStringLiteral("%1%2").arg(key).arg(int(p.packetNumber));
    });
    for (int n = 1; n <= 3; ++n)
        pacer.Push(QStringLiteral("A"), requestOf(12, n));
    pacer.Push(QStringLiteral("B"), requestOf(12, 1));
    pacer.Push(QStringLiteral("B"), requestOf(12, 2));
    int steps = 0;
    bool dropped = false;
    pacer.PushJob(
        [&]() {
            order << QStringLiteral("J%1").arg(++steps);
            if (steps == 1)
                pacer.Push(QStringLiteral("C"), requestOf(12, 1));
            return steps < 3;
        },
        [&]() { dropped = true; });
    QTRY_COMPARE(order.size(), 9);
    QCOMPARE(order, QStringList({"A1", "B1", "J1", "A2", "B2", "C1", "J2", "A3", "J3"}));
    QVERIFY(!pacer.Waiting());
    // A finished job is not dropped at the stop.
    pacer.Stop();
    QVERIFY(!dropped);
}

// A stop (here while a request runs) drops the job waiting for its turn,
// once; a job pushed after the stop is dropped at once and never steps.
void TestNetworkRequestPacer::stopDropsAnUnfinishedJob()
{
    RequestPacer pacer(5);
    QStringList order;
    connect(&pacer, &RequestPacer::Due, this, [&](const QString& key, const packet32& p) {
        order << QStringLiteral("%1%2").arg(key).arg(int(p.packetNumber));
        if (order.size() == 3)
            pacer.Stop();
    });
    pacer.Push(QStringLiteral("A"), requestOf(12, 1));
    pacer.Push(QStringLiteral("A"), requestOf(12, 2));
    pacer.Push(QStringLiteral("A"), requestOf(12, 3));
    int dropped = 0;
    const auto step = [&]() {
        order << QStringLiteral("J");
        return true;
    };
    pacer.PushJob(step, [&]() { ++dropped; });
    QTRY_COMPARE(dropped, 1);
    QCOMPARE(order, QStringList({"A1", "J", "A2"}));
    QVERIFY(!pacer.Waiting());
    pacer.PushJob(step, [&]() { ++dropped; });
    QCOMPARE(dropped, 2);
    QCOMPARE(order.size(), 3);
    QVERIFY(!pacer.Waiting());
}

QTEST_GUILESS_MAIN(TestNetworkRequestPacer)
#include "tst_network_requestpacer.moc"
