// The road to a remote book without a window: the requests awaiting their
// answers, the queue of arrived answers, the client thread's signals and
// leaving the book, on a client thread that never reaches a server.
#include "core/app/Settings.h"
#include "network/client/netThread.h"
#include "shell/remote/RemoteBookLink.h"
#include "tests/shell/RemoteLinkProbe.h"
#include "tests/support/TempBooks.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
const QString Name = QStringLiteral("Served");

QList<int> codesOf(const QSignalSpy& spy)
{
    QList<int> codes;
    for (const QList<QVariant>& args : spy)
        codes << args.at(0).toInt();
    return codes;
}
} // namespace

class TestShellRemoteLink : public QObject
{
    Q_OBJECT

    Settings settings;
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<RemoteBookLink> link;

    // A client thread of its own that sends nothing.
    netThread* idleClient()
    {
        auto* client = new netThread(Name, false, false);
        QMetaObject::invokeMethod(client, "setStopped", Qt::DirectConnection, Q_ARG(bool, true));
        RemoteBookLinkProbe::client(*link) = client;
        return client;
    }

    void request(Enums::RCode code, bool wait = true) { link->send(code, QByteArray("1"), wait); }

private slots:
    void init()
    {
        app = std::make_unique<TempBooks>();
        link = std::make_unique<RemoteBookLink>(
            app->booksPath(), settings, [] { return Name; }, nullptr);
    }

    void cleanup()
    {
        link->leave(false);
        link.reset();
        app.reset();
    }

    // Two requests in flight answered in the other order, one through the
    // relay: each answer goes out once; a late or unasked answer is
    // dropped; a request that awaits nothing keeps no entry.
    void answersMeetTheirRequests()
    {
        idleClient();
        QSignalSpy answers(link.get(), &RemoteBookLink::answer);
        request(Enums::RC_LoadDetail);
        request(Enums::RC_LoadTree);
        request(Enums::RC_SetBookmark, false);
        QCOMPARE(RemoteBookLinkProbe::outstandingCodes(*link), QList<int>({11, 4}));
        QVERIFY(RemoteBookLinkProbe::waitingAnswer(*link));
        QCOMPARE(int(RemoteBookLinkProbe::awaitedCode(*link)), 4);

        link->addToQueue(packet32(4, 1, "tree"));
        QCOMPARE(RemoteBookLinkProbe::outstandingCodes(*link), QList<int>({11}));
        link->addToQueue(packet32(qint8(106), qint8(11), 2, QString(), "detail"));
        QVERIFY(RemoteBookLinkProbe::outstandingCodes(*link).isEmpty());
        link->addToQueue(packet32(11, 3, "late"));
        link->addToQueue(packet32(7, 4, "unasked"));
        QCOMPARE(codesOf(answers), QList<int>({4, 11}));
        QCOMPARE(answers.at(0).at(1).toByteArray(), QByteArray("tree"));
        QCOMPARE(answers.at(1).at(1).toByteArray(), QByteArray("detail"));
        QVERIFY(RemoteBookLinkProbe::answerQueue(*link).isEmpty());
    }

    // Awaiting nothing: one answer per arrival, system codes removed on the
    // way; what arrived behind it waits for the next arrival.
    void unawaitedAnswersOnePerArrival()
    {
        idleClient();
        QSignalSpy answers(link.get(), &RemoteBookLink::answer);
        link->addToQueue(packet32(24, 0, QByteArray()));
        QVERIFY(answers.isEmpty());
        QVERIFY(RemoteBookLinkProbe::answerQueue(*link).isEmpty());

        RemoteBookLinkProbe::answerQueue(*link) << packet32(24, 0, QByteArray()) << packet32(9, 1, "first");
        link->addToQueue(packet32(10, 2, "second"));
        QCOMPARE(codesOf(answers), QList<int>({9}));
        QCOMPARE(RemoteBookLinkProbe::answerQueue(*link).size(), 1);
        link->addToQueue(packet32(24, 3, QByteArray()));
        QCOMPARE(codesOf(answers), QList<int>({9, 10}));
    }

    // The client thread's answers and time-outs reach the link while its
    // signals are connected.
    void clientSignals()
    {
        netThread* client = idleClient();
        link->connectClientSignals(true);
        QSignalSpy answers(link.get(), &RemoteBookLink::answer);
        QSignalSpy timeouts(link.get(), &RemoteBookLink::requestTimeout);
        emit client->AddToQueue(packet32(9, 0, "{}"));
        emit client->RequestTimeout(QStringLiteral("gone"));
        QTRY_COMPARE(codesOf(answers), QList<int>({9}));
        QTRY_COMPARE(timeouts.size(), 1);
        QCOMPARE(timeouts.first().first().toString(), QStringLiteral("gone"));

        link->connectClientSignals(false);
        emit client->AddToQueue(packet32(9, 1, "{}"));
        emit client->RequestTimeout(QString());
        QCoreApplication::processEvents();
        QCOMPARE(answers.size(), 1);
        QCOMPARE(timeouts.size(), 1);
    }

    // Leaving ends and deletes the client thread and forgets the book's
    // state; answers and requests after it go nowhere.
    void leaveEndsTheClient()
    {
        QPointer<netThread> client(idleClient());
        QVERIFY(client->isRunning());
        RemoteBookLinkProbe::bookType(*link) = Enums::BT_Connection;
        request(Enums::RC_LoadTree);
        RemoteBookLinkProbe::answerQueue(*link) << packet32(9, 0, "{}");

        link->leave(true);
        QVERIFY(!client);
        QVERIFY(!RemoteBookLinkProbe::client(*link));
        QVERIFY(RemoteBookLinkProbe::retiredClients(*link).isEmpty());
        QCOMPARE(RemoteBookLinkProbe::bookType(*link), -1);
        QVERIFY(!RemoteBookLinkProbe::waitingAnswer(*link));
        QVERIFY(RemoteBookLinkProbe::outstandingCodes(*link).isEmpty());
        QVERIFY(RemoteBookLinkProbe::answerQueue(*link).isEmpty());
        QVERIFY(!link->viaRelay());

        QSignalSpy answers(link.get(), &RemoteBookLink::answer);
        request(Enums::RC_LoadDetail);
        QVERIFY(RemoteBookLinkProbe::outstandingCodes(*link).isEmpty());
        link->addToQueue(packet32(11, 1, "late"));
        QVERIFY(answers.isEmpty());
        QVERIFY(RemoteBookLinkProbe::answerQueue(*link).isEmpty());
    }

    // Without the book's ini file nothing starts.
    void connectNeedsTheIniFile_data()
    {
        QTest::addColumn<QString>("book");
        QTest::newRow("no folder") << "Nowhere";
        QTest::newRow("folder without ini") << Name;
        QTest::newRow("empty name") << "";
    }

    void connectNeedsTheIniFile()
    {
        QFETCH(QString, book);
        if (book == Name)
            app->bookFolder(book);
        QSignalSpy connecting(link.get(), &RemoteBookLink::connecting);
        QVERIFY(!link->connectTo(book));
        QVERIFY(!RemoteBookLinkProbe::client(*link));
        QVERIFY(connecting.isEmpty());
    }
};

QTEST_MAIN(TestShellRemoteLink)
#include "tst_shell_remotelink.moc"
