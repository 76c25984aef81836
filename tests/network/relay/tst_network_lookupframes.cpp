// The reading of the relays' look-up answers, connection by connection,
// against frames worked out by hand.
#include <QtTest>

#include "core/book/Enums.h"
#include "network/relay/LookUpFrames.h"
#include "network/wire/packet32.h"
#include "tests/support/Arrivals.h"

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Length 18, "KES", packet number 7, code 1 (server information), code2 0,
// null key, empty payload (a 4-byte block of zero size).
const char* kInfoEmpty = "00 00 00 12 4B 45 53 07 01 00 FF FF FF FF 00 00 00 04 00 00 00 00";
// The same with code 5.
const char* kOtherCode = "00 00 00 12 4B 45 53 08 05 00 FF FF FF FF 00 00 00 04 00 00 00 00";
// Code 1 under the marker "XYZ".
const char* kNotOurs = "00 00 00 12 58 59 5A 09 01 00 FF FF FF FF 00 00 00 04 00 00 00 00";
// Length 32, packet number 10, code 1, payload "abc": size 3, then a zlib
// stream with one stored block (header 78 01, adler32 024d0127).
const char* kInfoAbc = "00 00 00 20 4B 45 53 0A 01 00 FF FF FF FF 00 00 00 12 00 00 00 03"
                       " 78 01 01 03 00 fc ff 61 62 63 02 4d 01 27";

} // namespace

class TestNetworkLookUpFrames : public QObject
{
    Q_OBJECT
private slots:
    void skipsOtherFramesUpToTheAnswer();
    void keepsEachConnectionsPartialFrame();
    void refusesLengths_data();
    void refusesLengths();
};

void TestNetworkLookUpFrames::skipsOtherFramesUpToTheAnswer()
{
    QStringList lines;
    LookUpFrames frames([&lines](const QString& line) { lines << line; });
    Arrivals relay;
    relay.feed(hex(kNotOurs) + hex(kOtherCode) + hex(kInfoAbc) + hex(kOtherCode));

    packet32 answer;
    QCOMPARE(frames.next(&relay, QStringLiteral("10.0.0.1:95"), &answer), LookUpFrames::ServerInfo);
    QCOMPARE(int(answer.code), int(Enums::RC_ServerInfo));
    QCOMPARE(int(answer.packetNumber), 10);
    QCOMPARE(answer.data, QByteArray("abc"));
    // The frame behind the answer stays for the connection's next reader.
    QCOMPARE(relay.bytesAvailable(), qint64(hex(kOtherCode).size()));
    QCOMPARE(lines,
        QStringList({QStringLiteral("READ NOT FROM KEST 102 80 / 88 89 90"),
            QStringLiteral("T tcpMidReadyRead 5 0"), QStringLiteral("T tcpMidReadyRead 1 0")}));

    // Nothing more than that frame: no answer yet.
    QCOMPARE(frames.next(&relay, QStringLiteral("10.0.0.1:95"), &answer), LookUpFrames::NeedMore);
    QCOMPARE(relay.bytesAvailable(), qint64(0));
}

void TestNetworkLookUpFrames::keepsEachConnectionsPartialFrame()
{
    LookUpFrames frames;
    Arrivals first;
    Arrivals second;
    const QByteArray abc = hex(kInfoAbc);
    const QByteArray empty = hex(kInfoEmpty);
    const QString firstPeer = QStringLiteral("10.0.0.1:95");
    const QString secondPeer = QStringLiteral("10.0.0.2:95");

    // The first relay's length arrives with part of its body; the second's
    // length alone.
    packet32 answer;
    first.feed(abc.left(9));
    QCOMPARE(frames.next(&first, firstPeer, &answer), LookUpFrames::NeedMore);
    second.feed(empty.left(4));
    QCOMPARE(frames.next(&second, secondPeer, &answer), LookUpFrames::NeedMore);

    // Each completes with its own pending length.
    second.feed(empty.mid(4));
    QCOMPARE(frames.next(&second, secondPeer, &answer), LookUpFrames::ServerInfo);
    QCOMPARE(int(answer.packetNumber), 7);
    QVERIFY(answer.data.isEmpty());

    first.feed(abc.mid(9, 10));
    QCOMPARE(frames.next(&first, firstPeer, &answer), LookUpFrames::NeedMore);
    first.feed(abc.mid(19));
    QCOMPARE(frames.next(&first, firstPeer, &answer), LookUpFrames::ServerInfo);
    QCOMPARE(int(answer.packetNumber), 10);
    QCOMPARE(answer.data, QByteArray("abc"));
}

void TestNetworkLookUpFrames::refusesLengths_data()
{
    QTest::addColumn<QByteArray>("length");
    QTest::newRow("below the fixed part") << hex("00 00 00 0D");
    QTest::newRow("negative") << hex("FF FF FF FF");
    QTest::newRow("above the look-up limit") << hex("00 01 00 01");
}

void TestNetworkLookUpFrames::refusesLengths()
{
    QFETCH(QByteArray, length);
    LookUpFrames frames;
    Arrivals relay;
    // A good frame first: it is skipped, the refusal still comes.
    relay.feed(hex(kOtherCode) + length + QByteArray(32, 'x'));
    packet32 answer;
    QCOMPARE(frames.next(&relay, QStringLiteral("10.0.0.1:95"), &answer), LookUpFrames::Refused);
}

QTEST_GUILESS_MAIN(TestNetworkLookUpFrames)
#include "tst_network_lookupframes.moc"
