// The fields of a login payload as the served book reads them.
#include <QtTest>

#include "network/login/LoginPayload.h"
#include "network/server/Client.h"

// Feeds raw login payloads to LoginPayload and compares the fields that come out. A payload is one
// colon-separated line, and readsFields runs once for each row of readsFields_data. It checks
// WellFormed first and calls FillInfo only on a payload that passed, so a refused row is judged by
// that flag alone. The list handed to FillInfo decides for which osKind values the third field is
// split at its backslash into device and user. A separate slot checks the text that Shown makes of
// a payload.
class TestNetworkLoginPayload : public QObject
{
    Q_OBJECT
private slots:
    void readsFields_data();
    void readsFields();
    void shownLeavesThePasswordOut();
};

void TestNetworkLoginPayload::readsFields_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<int>>("kindsWithUser");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("osKind");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("osUser");

    // Kinds whose third field is split. The lists differ only in kind 4, so the same bytes in the
    // two kind 4 rows give mac and bob with the first list but the whole mac\bob with the second.
    const QList<int> lan {1, 4};
    const QList<int> relayed {1};
    QTest::newRow("six fields") << QByteArray("ann:secret:HOST\\ann:0:2.1.0:1") << lan << true << "ann"
                                << "secret"
                                << "2.1.0" << 1 << "HOST"
                                << "ann";
    QTest::newRow("five fields: kind 1") << QByteArray("ann:pw:PC\\u:0:2.0") << lan << true << "ann"
                                         << "pw"
                                         << "2.0" << 1 << "PC"
                                         << "u";
    // The sixth field holds 2 here, yet kind 1 is expected: that field counts as the kind only
    // when there are exactly six.
    QTest::newRow("seven fields: kind 1") << QByteArray("ann:pw:PC\\u:0:2.0:2:x") << lan << true << "ann"
                                          << "pw"
                                          << "2.0" << 1 << "PC"
                                          << "u";
    QTest::newRow("kind 4 split") << QByteArray("bob:pw:mac\\bob:0:2.1:4") << lan << true << "bob"
                                  << "pw"
                                  << "2.1" << 4 << "mac"
                                  << "bob";
    QTest::newRow("kind 4 whole") << QByteArray("bob:pw:mac\\bob:0:2.1:4") << relayed << true << "bob"
                                  << "pw"
                                  << "2.1" << 4 << "mac\\bob" << QString();
    QTest::newRow("kind 2 device") << QByteArray("x:y:phone:0:1.0:2") << lan << true << "x"
                                   << "y"
                                   << "1.0" << 2 << "phone" << QString();
    // Kind 1 asks for a split, and with no backslash to split at, PC ends up in neither device nor
    // osUser.
    QTest::newRow("no backslash") << QByteArray("x:y:PC:0:1.0:1") << lan << true << "x"
                                  << "y"
                                  << "1.0" << 1 << QString() << QString();
    QTest::newRow("empty login") << QByteArray(":pw:H\\u:0:2.1:1") << lan << true << QString() << "pw"
                                 << "2.1" << 1 << "H"
                                 << "u";
    // The explicit size 28 takes the zero byte and the nine bytes after it into the array; without
    // it the constructor would stop at the zero and the row would test a plain payload.
    QTest::newRow("ends at a zero byte")
        << QByteArray("ann:pw:H\\u:0:2.1:1\0tail:more", 28) << lan << true << "ann"
        << "pw"
        << "2.1" << 1 << "H"
        << "u";
    QTest::newRow("utf-8") << QByteArray("\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87:\xd0\xbf\xd1\x8c:"
                                         "\xd0\x9f\xd0\x9a\\\xd1\x8f:0:2.1:1")
                           << lan << true << QString::fromUtf8("ключ") << QString::fromUtf8("пь") << "2.1"
                           << 1 << QString::fromUtf8("ПК") << QString::fromUtf8("я");
    QTest::newRow("four fields") << QByteArray("ann:pw:H:0") << lan << false << QString() << QString()
                                 << QString() << 0 << QString() << QString();
    QTest::newRow("empty") << QByteArray() << lan << false << QString() << QString() << QString() << 0
                           << QString() << QString();
    // Only ann:pw stands before the zero byte, which makes two fields, so the payload is refused
    // although its 15 bytes hold five.
    QTest::newRow("cut by a zero byte") << QByteArray("ann:pw\0:H:0:2.1", 15) << lan << false << QString()
                                        << QString() << QString() << 0 << QString() << QString();
}

void TestNetworkLoginPayload::readsFields()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<int>, kindsWithUser);
    QFETCH(bool, wellFormed);

    const LoginPayload payload(data);
    QCOMPARE(payload.WellFormed(), wellFormed);
    if (!wellFormed)
        return;
    ClientInfo info;
    payload.FillInfo(&info, kindsWithUser);
    // QTEST fetches the expected value by column name, so these columns need no QFETCH above.
    QTEST(info.login, "login");
    QTEST(info.password, "password");
    QTEST(info.clientVersion, "version");
    QTEST(info.osKind, "osKind");
    QTEST(info.device, "device");
    QTEST(info.osUser, "osUser");
}

// The password's place is left empty but both colons around it remain, so the other fields keep
// their positions.
void TestNetworkLoginPayload::shownLeavesThePasswordOut()
{
    // Base64 of "ann::HOST\ann:0:2.1.0:1".
    QCOMPARE(LoginPayload("ann:secret:HOST\\ann:0:2.1.0:1").Shown(),
        QStringLiteral("YW5uOjpIT1NUXGFubjowOjIuMS4wOjE="));
}

QTEST_GUILESS_MAIN(TestNetworkLoginPayload)
#include "tst_network_loginpayload.moc"
