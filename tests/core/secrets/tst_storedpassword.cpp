// The stored form of a connection password ("Dw"): the enciphered text form
// written now and the older qCompress form, read from vectors made outside
// the program (Python's zlib and a separate implementation of the cipher).
#include "core/secrets/StoredPassword.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// A slot with a _data partner runs once for each row of that partner. The rows hand over a stored
// value in the type that marks its form: QByteArray for the older one, QString for the enciphered
// one.
class TestStoredPassword : public QObject
{
    Q_OBJECT
private slots:
    void readsVectors_data();
    void readsVectors();
    void writtenFormRoundTrips_data();
    void writtenFormRoundTrips();
    void throughAnIniFile();
};

void TestStoredPassword::readsVectors_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("password");
    // The first four bytes are qCompress's big-endian length: 0x0b is 11, the UTF-8 size of these
    // ten characters, since ä takes two bytes. The zlib stream follows.
    QTest::newRow("older form") << QVariant(
        QByteArray::fromHex("0000000b789c2b38bca4b8b83cbfa844c11000218404db"))
                                << QString::fromUtf8("pässwort 1");
    // The header declares 8 bytes, but the password is only the three before the first zero byte.
    QTest::newRow("older form ends at a zero byte")
        << QVariant(QByteArray::fromHex("00000008789c4b4c4a662849cccc01000c4102d1")) << QStringLiteral("abc");
    QTest::newRow("older form that does not decompress")
        << QVariant(QByteArray("not compressed")) << QString();
    QTest::newRow("enciphered form") << QVariant(QStringLiteral("kbc1:AwLZ19tOPM6Vt1mTZw=="))
                                     << QStringLiteral("Geheim:1");
    // V became W in the Base64 text, which alters the ninth of its 13 bytes. The result has to be
    // an empty string, not garbled text.
    QTest::newRow("enciphered form, damaged checksum")
        << QVariant(QStringLiteral("kbc1:AwLZ19tOPM6Wt1mTZw==")) << QString();
    QTest::newRow("empty") << QVariant(QString()) << QString();
    QTest::newRow("absent") << QVariant() << QString();
}

void TestStoredPassword::readsVectors()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, password);
    QCOMPARE(StoredPassword::Read(stored), password);
}

void TestStoredPassword::writtenFormRoundTrips_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QStringLiteral("secret");
    QTest::newRow("blanks kept") << QStringLiteral("  two words ");
    QTest::newRow("cyrillic") << QString::fromUtf8("пароль");
    // A password that starts with the prefix is enciphered like the others, so reading takes off
    // one prefix and keeps the second.
    QTest::newRow("looks like the prefix") << QStringLiteral("kbc1:x");
}

void TestStoredPassword::writtenFormRoundTrips()
{
    QFETCH(QString, password);
    const QString stored = StoredPassword::Write(password);
    QVERIFY(stored.startsWith(QLatin1String("kbc1:")));
    QVERIFY(!stored.mid(5).contains(password));
    const QByteArray cipher = QByteArray::fromBase64(stored.mid(5).toLatin1());
    QCOMPARE(int(cipher.at(0)), 3); // cipher version
    QCOMPARE(int(cipher.at(1)), 2); // checksum flag
    QCOMPARE(StoredPassword::Read(stored), password);
    // An empty password is stored as an empty string without the prefix, which the "empty" row
    // above reads back.
    QCOMPARE(StoredPassword::Write(QString()), QString());
}

void TestStoredPassword::throughAnIniFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("KestBook1_0.ini");
    {
        // The inner block destroys this object before the file is opened again, as the QSettings
        // destructor writes pending values out.
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue("Properties/Dw", StoredPassword::Write("a=b;c,d\"e"));
        // qCompress gives a QByteArray, and QSettings keeps that type in the ini file, so the
        // older form is still recognised after reading.
        ini.setValue("Properties/Old", qCompress(QByteArray("old one")));
    }
    QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(StoredPassword::Read(ini.value("Properties/Dw")), QStringLiteral("a=b;c,d\"e"));
    QCOMPARE(StoredPassword::Read(ini.value("Properties/Old")), QStringLiteral("old one"));
}

QTEST_MAIN(TestStoredPassword)
#include "tst_storedpassword.moc"
