// The codes a client connection received, as its waits take them.
#include <QtTest>

#include "network/wire/ReceivedCodes.h"

// Feeds ReceivedCodes a row of codes through add() and checks what takeUpTo() reports and leaves
// queued. The data table drives the first test: each row gives the arrivals, the wanted code,
// whether it is found, how many codes go and how many stay. The other test checks that last() is
// kept apart from the queue.
class TestNetworkReceivedCodes : public QObject
{
    Q_OBJECT
private slots:
    void takeUpToDropsOnlyCodesAhead_data();
    void takeUpToDropsOnlyCodesAhead();
    void lastCodeFollowsTheLatestFrame();
};

void TestNetworkReceivedCodes::takeUpToDropsOnlyCodesAhead_data()
{
    QTest::addColumn<QList<int>>("arrived");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("left");

    QTest::newRow("empty") << QList<int> {} << 110 << false << -1 << 0;
    QTest::newRow("absent: nothing removed") << QList<int> {5, 6, 7} << 110 << false << -1 << 3;
    QTest::newRow("at the head") << QList<int> {110, 5} << 110 << true << 0 << 2;
    // 5 and 6 go, so removed is 2; 110 and 7 stay, so left is 2.
    QTest::newRow("behind others") << QList<int> {5, 6, 110, 7} << 110 << true << 2 << 2;
    // The search stops at the nearest match: only 5 goes, and 110, 6, 110 stay.
    QTest::newRow("first of two") << QList<int> {5, 110, 6, 110} << 110 << true << 1 << 3;
    QTest::newRow("negative code") << QList<int> {2, -100} << -100 << true << 1 << 1;
}

void TestNetworkReceivedCodes::takeUpToDropsOnlyCodesAhead()
{
    QFETCH(QList<int>, arrived);
    QFETCH(int, wanted);
    QFETCH(bool, found);
    QFETCH(int, removed);
    QFETCH(int, left);

    ReceivedCodes codes;
    for (int code : arrived)
        codes.add(qint8(code));
    // No count of removed codes can be -1, so a miss reads differently from a match at the head,
    // which gives 0.
    int taken = -1;
    QCOMPARE(codes.takeUpTo(qint8(wanted), &taken), found);
    QCOMPARE(taken, removed);
    QCOMPARE(codes.size(), left);
    // The matched code stays at the head: a second wait for it finds it at once.
    if (found) {
        int again = -1;
        QVERIFY(codes.takeUpTo(qint8(wanted), &again));
        QCOMPARE(again, 0);
        QCOMPARE(codes.size(), left);
    }
}

void TestNetworkReceivedCodes::lastCodeFollowsTheLatestFrame()
{
    ReceivedCodes codes;
    QCOMPARE(int(codes.last()), -1);
    codes.add(110);
    codes.add(12);
    QCOMPARE(int(codes.last()), 12);
    // Taking and clearing change the queue, not the latest code.
    int removed = 0;
    // 110 is dropped and 12 stays queued, so clear() still has a code to remove.
    QVERIFY(codes.takeUpTo(12, &removed));
    codes.clear();
    QCOMPARE(codes.size(), 0);
    QVERIFY(!codes.contains(12));
    QCOMPARE(int(codes.last()), 12);
    codes.forgetLast();
    QCOMPARE(int(codes.last()), -1);
}

QTEST_GUILESS_MAIN(TestNetworkReceivedCodes)
#include "tst_network_receivedcodes.moc"
