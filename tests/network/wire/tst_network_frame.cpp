// The frame's bytes against vectors worked out by hand, and the reading of a
// connection frame by frame.
#include <QBuffer>
#include <QDataStream>
#include <QtTest>

#include <thread>

#include <zlib.h>

#include "network/wire/FrameLimits.h"
#include "network/wire/FrameReader.h"
#include "network/wire/packet32.h"
#include "tests/support/Arrivals.h"

namespace {

// The spaces just group the bytes for the eye and are removed first, so a vector can be split into
// fields or over several literals freely.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Code 11, packet number 255, key "ключ", payload "é€" packed as a zlib
// stream with one stored block (header 78 01, adler32 0ace037d).
const char* kStoredVector = "00 00 00 2A 4B 45 53 FF 0B 00 00 00 00 08 d0 ba d0 bb d1 8e d1 87"
                            " 00 00 00 14 00 00 00 05 78 01 01 05 00 fa ff c3 a9 e2 82 ac 0a ce 03 7d";

packet32 decodeFrame(const QByteArray& frame)
{
    packet32 p;
    // Skips the four length bytes, since the stream operator reads the body alone. This path goes
    // through that operator, whereas other tests call FrameCodec::decode() directly.
    QDataStream in(frame.mid(4));
    // The stream version is fixed so that the reading does not depend on the default of the Qt in
    // use.
    in.setVersion(12);
    in >> p;
    return p;
}

} // namespace

// The tests go from whole frames to the packed payload, then to the reader that cuts a connection
// into frames, and finally to copying and packing. Slots ending in "_data" supply the rows for the
// test they are named after.
class TestNetworkFrame : public QObject
{
    Q_OBJECT
private slots:
    void writesHandVectors_data();
    void writesHandVectors();
    void writesNonAsciiKeyAndPayload();
    void readsHandVector();
    void readsKeyUpToZeroByte();
    void badMarkerAndLeftoverAreReported();
    void unpackChecksClaimedSizeFirst_data();
    void unpackChecksClaimedSizeFirst();
    void unpackGrowsWithWhatInflates_data();
    void unpackGrowsWithWhatInflates();
    void readerKeepsPartialFramesAndTakesAllComplete();
    void readerRefusesLengths_data();
    void readerRefusesLengths();
    void copiesCarryEveryField();
    void packGivesQtsBlock_data();
    void packGivesQtsBlock();
};

// The leading length counts what follows it: 14 fixed bytes plus the key and the payload block. An
// empty payload still has a block of 4 bytes, so a frame without key bytes gives 14 + 0 + 4 = 18,
// or hex 12.
void TestNetworkFrame::writesHandVectors_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("pn");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("expected");
    // A null key is written with a length of FF FF FF FF and no bytes after it, while the empty
    // key in the next row has length 0. The reader has to keep the two apart.
    QTest::newRow("goodbye, null key")
        << 105 << 7 << QString() << hex("00 00 00 12 4B 45 53 07 69 00 FF FF FF FF 00 00 00 04 00 00 00 00");
    QTest::newRow("empty key, largest number")
        << 4 << 255 << QString(QLatin1String(""))
        << hex("00 00 00 12 4B 45 53 FF 04 00 00 00 00 00 00 00 00 04 00 00 00 00");
    // The code is one signed byte: -100 becomes 256 - 100 = 156, hex 9C. The two key bytes raise
    // the length to 14 + 2 + 4 = 20, hex 14.
    QTest::newRow("ascii key, negative code")
        << -100 << 0 << QStringLiteral("k1")
        << hex("00 00 00 14 4B 45 53 00 9C 00 00 00 00 02 6B 31 00 00 00 04 "
               "00 00 00 00");
}

void TestNetworkFrame::writesHandVectors()
{
    QFETCH(int, code);
    QFETCH(int, pn);
    QFETCH(QString, key);
    QFETCH(QByteArray, expected);
    const packet32 p(qint8(code), 0, quint8(pn), key, QByteArray());
    // Both sides are compared as spaced hex, so a failure shows the differing bytes in readable
    // form.
    QCOMPARE(p.Frame().toHex(' '), expected.toHex(' '));
}

// Checks the packed part by its structure and by unpacking it, not against fixed bytes, because
// different zlib builds may compress the same data differently.
void TestNetworkFrame::writesNonAsciiKeyAndPayload()
{
    const QByteArray payload = QStringLiteral("é€ запись").toUtf8();
    const QByteArray frame = packet32(11, 0, 255, QStringLiteral("ключ"), payload).Frame();
    // Fixed part by hand: marker, number, codes, key length and key bytes.
    QCOMPARE(
        frame.mid(4, 18).toHex(' '), hex("4B 45 53 FF 0B 00 00 00 00 08 d0 ba d0 bb d1 8e d1 87").toHex(' '));
    const quint32 n = qFromBigEndian<quint32>(frame.constData());
    // The length does not count its own four bytes.
    QCOMPARE(int(n), frame.size() - 4);
    // Offset 22 is the 4 length bytes plus the 18 bytes compared above; the block's own length
    // stands there.
    const quint32 b = qFromBigEndian<quint32>(frame.constData() + 22);
    // The 14 fixed bytes are 3 for the marker, 3 for the number and the two codes, and 4 each for
    // the key and block lengths. The 8 is the key, four Cyrillic letters of two bytes each in
    // UTF-8.
    QCOMPARE(int(n), 14 + 8 + int(b));
    const QByteArray block = frame.mid(26);
    QCOMPARE(block.size(), int(b));
    // The block begins with the unpacked size in big-endian order, as in Qt's own qCompress; the
    // zlib stream starts after it.
    QCOMPARE(qFromBigEndian<quint32>(block.constData()), quint32(payload.size()));
    QCOMPARE(block.mid(4, 2).toHex(), QByteArray("78da")); // zlib header of level 9
    QByteArray out(payload.size(), '\0');
    uLongf outLen = uLongf(out.size());
    // zlib is called directly, so the result does not rest on FrameCodec reading back what it
    // wrote itself. The + 4 steps over the size, which is no part of the zlib stream.
    QCOMPARE(uncompress(reinterpret_cast<Bytef*>(out.data()), &outLen,
                 reinterpret_cast<const Bytef*>(block.constData() + 4), uLong(block.size() - 4)),
        Z_OK);
    QCOMPARE(out, payload);
}

void TestNetworkFrame::readsHandVector()
{
    const QByteArray frame = hex(kStoredVector);
    packet32 p;
    // Starts at a value that success does not give, so the 0 checked below must have been written
    // by decode().
    int status = -1;
    QCOMPARE(FrameCodec::decode(frame.mid(4), FrameLimits::BeforeLogin, &p, &status), FrameCodec::Ok);
    QCOMPARE(status, 0);
    QCOMPARE(int(p.code), 11);
    QCOMPARE(int(p.code2), 0);
    QCOMPARE(int(p.packetNumber), 255);
    QCOMPARE(p.clientKey, QStringLiteral("ключ"));
    QCOMPARE(QString::fromUtf8(p.data), QStringLiteral("é€"));

    const packet32 goodbye
        = decodeFrame(hex("00 00 00 12 4B 45 53 07 69 00 FF FF FF FF 00 00 00 04 00 00 00 00"));
    // The key must come back as null here and as empty but not null further down, matching the two
    // forms in writesHandVectors_data().
    QVERIFY(goodbye.clientKey.isNull());
    QVERIFY(goodbye.data.isEmpty());
    QCOMPARE(int(goodbye.code), 105);
    const packet32 emptyKey
        = decodeFrame(hex("00 00 00 12 4B 45 53 FF 04 00 00 00 00 00 00 00 00 04 00 00 00 00"));
    QVERIFY(!emptyKey.clientKey.isNull());
    QVERIFY(emptyKey.clientKey.isEmpty());
}

// The key field holds five bytes, "ab", a zero and "cd", and the key ends at the zero. The total
// is 14 + 5 + 4 = 23, hex 17.
void TestNetworkFrame::readsKeyUpToZeroByte()
{
    const packet32 p = decodeFrame(hex("00 00 00 17 4B 45 53 01 04 00 00 00 00 05 61 62 00 63 64 00 00 00 04 "
                                       "00 00 00 00"));
    QCOMPARE(p.clientKey, QStringLiteral("ab"));
}

void TestNetworkFrame::badMarkerAndLeftoverAreReported()
{
    packet32 p;
    // These vectors are bodies without the leading length, which is the form decode() takes. The
    // third marker byte is changed here and the first one below, so a check of just part of the
    // marker would not pass.
    QByteArray bad = hex("4B 45 54 07 69 00 FF FF FF FF 00 00 00 04 00 00 00 00");
    QCOMPARE(FrameCodec::decode(bad, FrameLimits::BeforeLogin, &p), FrameCodec::BadMarker);
    bad = hex("4A 45 53 07 69 00 FF FF FF FF 00 00 00 04 00 00 00 00");
    QCOMPARE(FrameCodec::decode(bad, FrameLimits::BeforeLogin, &p), FrameCodec::BadMarker);
    // A complete body followed by one more byte. The fields can all be read, yet the result is
    // Leftover and not Ok.
    const QByteArray extra = hex("4B 45 53 07 69 00 FF FF FF FF 00 00 00 04 00 00 00 00 EE");
    QCOMPARE(FrameCodec::decode(extra, FrameLimits::BeforeLogin, &p), FrameCodec::Leftover);
    // Truncated body: fields keep their defaults, the payload is empty.
    packet32 q;
    // The key length says 9 but a single byte follows, so the stream runs out in the middle of the
    // key.
    const QByteArray cut = hex("4B 45 53 07 69 00 00 00 00 09 61");
    int status = 0;
    FrameCodec::decode(cut, FrameLimits::BeforeLogin, &q, &status);
    // The stream status is how a cut body shows itself; it starts at 0 above, so decode() must
    // have changed it.
    QVERIFY(status != 0);
    QVERIFY(q.data.isEmpty());
}

// The first four bytes of a block claim the unpacked size. The oversized flag stands for a claim
// above the limit and nothing else: damaged or short blocks also give empty data, but leave the
// flag false.
void TestNetworkFrame::unpackChecksClaimedSizeFirst_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("oversized");
    const QByteArray stored = hex("00 00 00 05 78 01 01 05 00 fa ff c3 a9 e2 82 ac 0a ce 03 7d");
    QTest::newRow("stored block") << stored << 64 << QString::fromUtf8("é€").toUtf8() << false;
    // A claim of zero with no zlib stream is the regular form of an empty payload, not an error.
    QTest::newRow("four zero bytes") << hex("00 00 00 00") << 64 << QByteArray() << false;
    // The claim is 2147483647 bytes with hardly any data behind it, so it has to be turned down
    // from the claim alone, before memory is set aside.
    QTest::newRow("claims past limit") << hex("7F FF FF FF 78 01") << 1024 << QByteArray() << true;
    // The block is valid and unpacks to 5 bytes, but the limit is 4; the boundary is exact.
    QTest::newRow("claims a little past limit") << stored << 4 << QByteArray() << true;
    QTest::newRow("not zlib") << hex("00 00 00 05 01 02 03 04 05") << 64 << QByteArray() << false;
    // Claims 2 bytes but inflates to 5: refused instead of grown.
    QTest::newRow("claims less than it holds")
        << hex("00 00 00 02 78 01 01 05 00 fa ff c3 a9 e2 82 ac 0a ce 03 7d") << 64 << QByteArray() << false;
    // Two bytes cannot even hold the claimed size, so the length must be checked before the size
    // is read.
    QTest::newRow("short block") << hex("00 00") << 64 << QByteArray() << false;
}

void TestNetworkFrame::unpackChecksClaimedSizeFirst()
{
    QFETCH(QByteArray, block);
    QFETCH(int, limit);
    QFETCH(QByteArray, expected);
    QFETCH(bool, oversized);
    bool over = false;
    // Empty data alone does not say why unpacking gave nothing; the flag separates a claim over
    // the limit from a damaged or an empty block.
    QCOMPARE(FrameCodec::unpack(block, limit, &over), expected);
    QCOMPARE(over, oversized);
}

// The buffer follows what really inflates, never the claim alone, over
// several growth steps, and still refuses more than the claim.
void TestNetworkFrame::unpackGrowsWithWhatInflates_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("expected");
    // Upper bound for the capacity of the returned array, which shows whether memory followed the
    // data or the claim.
    QTest::addColumn<int>("maxCapacity");
    // Packs the data properly and then overwrites the first four bytes, so the claim is false
    // while the zlib stream behind it stays intact.
    auto claiming = [](quint32 claim, const QByteArray& data) {
        QByteArray block = qCompress(data, 9);
        qToBigEndian<quint32>(claim, block.data());
        return block;
    };
    // zlib of "0", made with Python's zlib.
    QTest::newRow("claims 1 GiB, holds one byte")
        << hex("40 00 00 00 78 9c 33 00 00 00 31 00 31") << QByteArray("0") << 1024 * 1024;
    QByteArray varied(3 * 1024 * 1024, '\0');
    // The product passes 32 bits within the 3 MiB; unsigned arithmetic wraps in a defined way, so
    // the pattern is the same on every platform.
    for (int i = 0; i < varied.size(); ++i)
        varied[i] = char((quint32(i) * 7919u) >> 5);
    // Twice the data size leaves room for a buffer that doubles as it grows: 3 MiB of data may end
    // in at most 6 MiB.
    QTest::newRow("3 MiB, grown in steps") << qCompress(varied, 9) << varied << 2 * varied.size();
    const QByteArray zeros(5 * 1024 * 1024, '\0');
    QTest::newRow("5 MiB of zeros from a small block") << qCompress(zeros, 9) << zeros << 2 * zeros.size();
    // The claim is over three hundred times the real size, yet the bound stays at twice the data.
    // The claim must still pass the session limit, as the test expects no oversized flag.
    QTest::newRow("claims 1 GiB, holds 3 MiB")
        << claiming(1024u * 1024 * 1024, varied) << varied << 2 * varied.size();
    // The claim is 1 MiB but 5 MiB come out. The result is empty with a capacity of 0, so the
    // partly filled buffer must not be returned.
    QTest::newRow("holds more than its large claim") << claiming(1024 * 1024, zeros) << QByteArray() << 0;
}

void TestNetworkFrame::unpackGrowsWithWhatInflates()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, expected);
    QFETCH(int, maxCapacity);
    // Starts as true, so unpack() has to clear it. The test before this one starts from false, and
    // together they show that both values are really written.
    bool over = true;
    const QByteArray out = FrameCodec::unpack(block, FrameLimits::AfterLogin, &over);
    QVERIFY(!over);
    QCOMPARE(out.size(), expected.size());
    // Compared as a plain condition after the sizes, so a mismatch in megabytes of data does not
    // try to print them.
    QVERIFY(out == expected);
    QVERIFY2(out.capacity() <= maxCapacity, qPrintable(QString::number(out.capacity())));
}

void TestNetworkFrame::readerKeepsPartialFramesAndTakesAllComplete()
{
    const QByteArray one = hex(kStoredVector);
    const QByteArray two = packet32(105, 9, QByteArray()).Frame();
    Arrivals device;
    FrameReader reader;
    QByteArray body;

    // The length split over two notifications.
    device.feed(one.left(2));
    // Two of the four length bytes are there. They must not be lost or read as a length, as the
    // next piece continues from them.
    QCOMPARE(reader.next(&device, FrameLimits::BeforeLogin, &body), FrameReader::NeedMore);
    device.feed(one.mid(2, 10));
    QCOMPARE(reader.next(&device, FrameLimits::BeforeLogin, &body), FrameReader::NeedMore);
    // Twelve bytes have come in: the length and 8 bytes of the body. The pending length is that of
    // the whole body, 14 + 8 for the key + 20 for the block = 42, not what is still to come.
    QCOMPARE(reader.pendingLength(), 42);
    // The rest of the first frame together with the whole second one.
    device.feed(one.mid(12) + two);
    QCOMPARE(reader.next(&device, FrameLimits::BeforeLogin, &body), FrameReader::Complete);
    QCOMPARE(body, one.mid(4));
    // It is 0 again although the second frame already waits in the device: one call ends at one
    // frame and does not look at the next length.
    QCOMPARE(reader.pendingLength(), 0);
    // Nothing was fed in between. A caller has to go on calling until NeedMore, since no new
    // arrival will announce this frame.
    QCOMPARE(reader.next(&device, FrameLimits::BeforeLogin, &body), FrameReader::Complete);
    QCOMPARE(body, two.mid(4));
    QCOMPARE(reader.next(&device, FrameLimits::BeforeLogin, &body), FrameReader::NeedMore);
}

// The length is a signed 32-bit number. The smallest that can be right is above the 13 tested
// here, as the fixed part alone takes 14 bytes.
void TestNetworkFrame::readerRefusesLengths_data()
{
    QTest::addColumn<QByteArray>("length");
    QTest::addColumn<int>("limit");
    QTest::newRow("negative") << hex("FF FF FF FE") << FrameLimits::AfterLogin;
    QTest::newRow("below the fixed part") << hex("00 00 00 0D") << FrameLimits::AfterLogin;
    QTest::newRow("zero") << hex("00 00 00 00") << FrameLimits::AfterLogin;
    // This is 65537, one more than the 65536 that the test itself shows to be accepted.
    QTest::newRow("past the login limit") << hex("00 01 00 01") << FrameLimits::BeforeLogin;
    QTest::newRow("past the session limit") << hex("40 00 00 01") << FrameLimits::AfterLogin;
}

void TestNetworkFrame::readerRefusesLengths()
{
    QFETCH(QByteArray, length);
    QFETCH(int, limit);
    Arrivals device;
    // Just the four length bytes are fed. The refusal must come from them, without waiting for a
    // body.
    device.feed(length);
    FrameReader reader;
    QByteArray body;
    QCOMPARE(reader.next(&device, limit, &body), FrameReader::Refused);

    // The limits themselves are accepted.
    Arrivals fits;
    fits.feed(hex("00 01 00 00"));
    FrameReader other;
    // NeedMore means that the length was accepted and the body is awaited; a length over the limit
    // would give Refused at this point.
    QCOMPARE(other.next(&fits, FrameLimits::BeforeLogin, &body), FrameReader::NeedMore);
    QCOMPARE(other.pendingLength(), 65536);
}

void TestNetworkFrame::copiesCarryEveryField()
{
    // Declared before the packet it will own. Locals are destroyed in reverse order, so the packet
    // goes first and leaves its parent; the other way round the parent would delete an object on
    // the stack.
    QObject parent;
    packet32 original(107, 11, 42, QStringLiteral("key"), QByteArray("data"), &parent);
    original.marker[0] = 'K';
    packet32 copy(original);
    // The copy takes the fields but not the parent, so it belongs to whoever made it.
    QVERIFY(copy.parent() == nullptr);
    QCOMPARE(int(copy.code), 107);
    QCOMPARE(int(copy.code2), 11);
    QCOMPARE(int(copy.packetNumber), 42);
    QCOMPARE(copy.clientKey, QStringLiteral("key"));
    QCOMPARE(copy.data, QByteArray("data"));
    QCOMPARE(int(copy.marker[0]), int('K'));
    QObject other;
    packet32 assigned(&other);
    assigned = original;
    // Assignment likewise leaves ownership alone: the target keeps the parent it was made with and
    // does not move to that of the source.
    QVERIFY(assigned.parent() == &other);
    QCOMPARE(assigned.data, QByteArray("data"));
}

void TestNetworkFrame::packGivesQtsBlock_data()
{
    QTest::addColumn<QByteArray>("data");
    QByteArray noise(300000, '\0');
    // A fixed seed gives the same noise in every run. The top byte of the state is used because
    // the low bits of such a generator repeat after a short cycle.
    quint32 x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("a");
    QTest::newRow("answer text")
        << QStringLiteral("{\"tree\":[{\"id\":1,\"name\":\"Кест\"}]}").toUtf8().repeated(8);
    // Deflate looks back at most 32 KiB, so 300000 bytes of noise make it move its window several
    // times while finding hardly anything to shorten.
    QTest::newRow("noise, larger than the window") << noise;
    // 16 bytes taken 65536 times make 1 MiB that shrinks strongly, the opposite extreme to the
    // noise.
    QTest::newRow("repeated megabyte") << QByteArray("0123456789abcdef").repeated(65536);
}

// The block is Qt's own qCompress at level 9, byte for byte, however often
// and in whichever thread the kept state is reused.
void TestNetworkFrame::packGivesQtsBlock()
{
    QFETCH(QByteArray, data);
    const QByteArray expected = qCompress(data, 9);
    QCOMPARE(FrameCodec::pack(data), expected);
    // Other data is packed between two runs of the same input. Anything left over in the kept
    // state would change this block or the next one.
    QCOMPARE(FrameCodec::pack(QByteArray("other")), qCompress(QByteArray("other"), 9));
    QCOMPARE(FrameCodec::pack(data), expected);
    QByteArray inThread;
    // The thread just stores its result; the comparison is made after the join, so the test macros
    // stay in the test's own thread and inThread is complete when it is read.
    std::thread worker([&]() { inThread = FrameCodec::pack(data); });
    worker.join();
    QCOMPARE(inThread, expected);
    // Qt's own reader must accept the block too, including the empty one.
    QCOMPARE(qUncompress(FrameCodec::pack(data)), data);
}

// No GUI is needed here, so a QCoreApplication is enough. The moc include below belongs to the
// Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestNetworkFrame)
#include "tst_network_frame.moc"
