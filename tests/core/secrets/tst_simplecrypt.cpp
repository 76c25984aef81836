#include <QtTest>

#include "core/secrets/SimpleCrypt.h"

// Vectors were enciphered outside the program (python3, written from the
// cipher's byte layout) with this key.
static constexpr quint64 kKey = 0x4b3e9a17d2c5f083ULL;

namespace {
int g_warnings = 0;
QtMessageHandler g_previous = nullptr;
void countWarnings(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (type == QtWarningMsg)
        ++g_warnings;
    g_previous(type, ctx, msg);
}
} // namespace

class TestSimpleCrypt : public QObject
{
    Q_OBJECT
private slots:
    void vectors_data()
    {
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("randomByte");
        QTest::newRow("checksum") << "AwLZHWXfrVsJLQ==" << QByteArray("hello") << 2 << 0x5a;
        QTest::newRow("checksum cyrillic") << "AwKDFSoooOtVzvXVoqACSfU=" << QByteArray("Привет") << 2 << 0;
        QTest::newRow("zero inside") << "AwKErSGShX0=" << QByteArray("a\0b", 3) << 2 << 7;
        QTest::newRow("digest") << "AwSC24drSpevZYzGPcqsTiCpRio/Nb9EGDA=" << QByteArray("abc") << 4 << 1;
        QTest::newRow("no check") << "AwB89Ejg" << QByteArray("xyz") << 0 << 0xff;
        QTest::newRow("no check, two key rounds")
            << "AwDHB/MTN5mS71uTb9ypUAokwQ==" << QByteArray("0123456789abcdef") << 0 << 0x44;
        // Checksum and digest bits together: the checksum alone counts.
        QTest::newRow("checksum and digest") << "AwaKEfhIMN6I" << QByteArray("both") << 6 << 9;
        // Bits above bit 2 change nothing.
        QTest::newRow("high bits") << "A/qAKvpAPg==" << QByteArray("hi") << 0xfa << 3;
    }
    void vectors()
    {
        QFETCH(QString, cipher);
        QFETCH(QByteArray, plain);
        QFETCH(int, flags);
        QFETCH(int, randomByte);
        const SimpleCrypt crypt(kKey);
        QCOMPARE(crypt.decryptToByteArray(QByteArray::fromBase64(cipher.toLatin1())), plain);
        const QString text = QString::fromUtf8(plain.constData(), plain.size());
        QCOMPARE(crypt.decryptToString(cipher), text);
        // The enciphering side writes the same bytes for the same random byte.
        QCOMPARE(crypt.encryptToString(text, flags, randomByte), cipher);
    }

    void compressedPayload()
    {
        // zlib stream made by python's zlib, behind a big-endian length.
        const SimpleCrypt crypt(kKey);
        QCOMPARE(crypt.decryptToString(QStringLiteral("AwOB94lbTNb/zJWuIzzisdi79ygnvPqo1i2vNhTOAA==")),
            QStringLiteral("hello world hello world"));
        const QString text = QString(500, QLatin1Char('k'));
        const QByteArray own = crypt.encryptToByteArray(
            text.toUtf8(), SimpleCrypt::CryptoFlagCompression | SimpleCrypt::CryptoFlagChecksum);
        QVERIFY(own.size() < 100);
        QCOMPARE(crypt.decryptToByteArray(own), text.toUtf8());
    }

    void keyByteOrder()
    {
        // Worked by hand: key bytes K0 = 0x01, K1 = 0x02 (least significant
        // first); P = {random 0x00, 'A' 0x41}; E0 = 0x00^0x01 = 0x01,
        // E1 = 0x41^0x02^E0 = 0x42. Bytes 03 00 01 42. In the other order
        // (K0 = 0x08, K1 = 0x07) the same bytes read 0x42^0x07^0x01 = 'D'.
        QCOMPARE(SimpleCrypt(0x0807060504030201ULL).decryptToString(QStringLiteral("AwABQg==")),
            QStringLiteral("A"));
        QCOMPARE(SimpleCrypt(0x0102030405060708ULL).decryptToString(QStringLiteral("AwABQg==")),
            QStringLiteral("D"));
    }

    void wrongKeyGivesEmpty()
    {
        // Key byte 0 only meets the random byte (and every eighth byte after
        // it), so change byte 1.
        QCOMPARE(SimpleCrypt(kKey ^ 0x100).decryptToString(QStringLiteral("AwLZHWXfrVsJLQ==")), QString());
        QCOMPARE(SimpleCrypt(0).decryptToString(QStringLiteral("AwSC24drSpevZYzGPcqsTiCpRio/Nb9EGDA=")),
            QString());
    }

    void damagedInputsAreSilent_data()
    {
        QTest::addColumn<QString>("cipher");
        QTest::newRow("empty") << "";
        QTest::newRow("two bytes") << "AwI=";
        QTest::newRow("not base64") << "!!!";
        QTest::newRow("random byte only") << "AwCw";
        QTest::newRow("checksum cut") << "AwKSQA==";
        QTest::newRow("digest cut at 19") << "AwSSYqd1YvjGjQ7+O+n+ZFoRkmKndQ==";
        QTest::newRow("checksum mismatch") << "AwLZHWXfrVsJLA==";
        QTest::newRow("digest mismatch") << "AwSC24drSpevZYzGPcqsTiCpRio/Nb9EGDE=";
    }
    void damagedInputsAreSilent()
    {
        QFETCH(QString, cipher);
        g_warnings = 0;
        g_previous = qInstallMessageHandler(countWarnings);
        const QString plain = SimpleCrypt(kKey).decryptToString(cipher);
        qInstallMessageHandler(g_previous);
        QCOMPARE(plain, QString());
        QCOMPARE(g_warnings, 0);
    }

    void wrongVersionWarnsEachCall()
    {
        const SimpleCrypt crypt(kKey);
        for (const char* cipher : {"AgIAAA==", "BAAAAA==", "AgIAAA=="}) {
            QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
            QCOMPARE(crypt.decryptToString(QString::fromLatin1(cipher)), QString());
        }
    }

    void badCompressedPayloadGivesEmpty()
    {
        // Flags 3 over data that is no qCompress output.
        const SimpleCrypt crypt(kKey);
        const QByteArray bytes
            = crypt.encryptToByteArray(QByteArray("\0\0\0\x05garbage", 11), SimpleCrypt::CryptoFlagChecksum);
        QByteArray relabelled = bytes;
        relabelled[1] = char(3);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("qUncompress"));
        QCOMPARE(crypt.decryptToByteArray(relabelled), QByteArray());
    }

    void base64WithBreaksStillDeciphers()
    {
        const SimpleCrypt crypt(kKey);
        QCOMPARE(crypt.decryptToString(QStringLiteral("AwKDFSoo\r\noOtV zvXV\toqAC\nSfU=")),
            QString::fromUtf8("Привет"));
        QCOMPARE(
            crypt.decryptToString(QStringLiteral("AwKDFSoooOtVzvXVoqACSfU")), QString::fromUtf8("Привет"));
    }

    void randomByteVariesEveryByte()
    {
        const SimpleCrypt crypt(kKey);
        const QByteArray a = crypt.encryptToByteArray("same text", SimpleCrypt::CryptoFlagChecksum, 1);
        const QByteArray b = crypt.encryptToByteArray("same text", SimpleCrypt::CryptoFlagChecksum, 2);
        QCOMPARE(a.size(), b.size());
        for (int i = 2; i < a.size(); ++i)
            QVERIFY(a.at(i) != b.at(i));
        QCOMPARE(crypt.decryptToByteArray(a), QByteArray("same text"));
        QCOMPARE(crypt.decryptToByteArray(b), QByteArray("same text"));
        // Without a fixed byte one is drawn; the result still deciphers.
        QCOMPARE(
            crypt.decryptToString(crypt.encryptToString(QStringLiteral("drawn"))), QStringLiteral("drawn"));
    }
};

QTEST_GUILESS_MAIN(TestSimpleCrypt)
#include "tst_simplecrypt.moc"
