// Served books on the Control page: Start and Stop of network books served on
// loopback, the monitor and users tables, the release of loaded books one at
// a time and the served-book rows of the details pane, also following a real
// relay link to the relay stand-in.
#include <algorithm>

#include "core/app/Settings.h"
#include "core/text/Translator.h"
#include "core/time/Clock.h"
#include "management/archive/kestZip.h"
#include "management/backup/BackupRules.h"
#include "management/backup/BackupScheduler.h"
#include "management/books/sdiBooks.h"
#include "management/served/ServedBooksPanel.h"
#include "network/server/DBManager.h"
#include "network/wire/NetTimings.h"
#include "tests/management/BookCatalogueProbe.h"
#include "tests/management/ControlPageFixture.h"
#include "tests/management/ManagementTestBooks.h"
#include "tests/network/DBManagerProbe.h"
#include "tests/network/HandClient.h"
#include "tests/network/ServedBook.h"
#include "tests/support/FakeControlHost.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/RelayStandIn.h"
#include "tests/support/TestPaths.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace ManagementTestBooks;

class TestManagementServed : public QObject, private ControlPageFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void serveLogInAndStop();
    void startTwiceKeepsOneManager();
    void startOnALocalBook();
    void failedLoadIsNotServed();
    void monitorShowsTheSelectedBook();
    void usersTableOnlyForTheSelectedBook();
    void loadedBooksReleasedOneAtATime();
    void stopWhileLoadingNeverServes();
    void stopWithRequestsWaitingKeepsTheWindowResponsive();
    void closingWithRequestsWaitingEndsAfterTheRunningOne();
    void relayStateOnThePage();
    void relayStatesFollowTheLink();
    void servedBookBackedUpWhileServed();

private:
    // A network book with the engine's fixture database and the login
    // "alice"/"secret" (without database when `withDb` is false).
    void addNetworkBook(const QString& name, bool withDb = true, int inactivity = 30);
    sdiBooks* makePage() { return ControlPageFixture::makePage(QSize(900, 650)); }
    // Selected afresh, so the selection handler runs.
    void select(const QString& name)
    {
        list()->clearSelection();
        ControlPageFixture::select(name);
    }
    template <class W> W* child(const char* name) const { return page->findChild<W*>(QLatin1String(name)); }
    QToolButton* button(const char* name) const { return child<QToolButton>(name); }
    QTableWidget* monitor() const { return child<QTableWidget>("tbl_Monitor"); }
    QTableWidget* users() const { return child<QTableWidget>("tbl_Users"); }
    QStringList monitorEvents() const; // column "Event", top row first
    QStringList monitorRows() const; // every row as "Event|Info", top row first
    // Waits until the named book is served and listening; its port.
    quint16 servedPort(const QString& name);
    // True when the book's database opens and reads with the driver (it is
    // not held by a served book).
    bool bookReadable(const QString& name) const;
    // The records of the book, read with the driver (-1 when it is held).
    int recordCount(const QString& name) const;
    // Logs a client in to the served book and sends it `count` requests that
    // add a record, in one write; waits for their acknowledgements and the
    // first answer.
    bool batchOfAdds(HandClient& client, quint16 port, int count);
    // Serves the network book "Served" from the page, and has `client` send it
    // 12 adds in one write; the book's records before them in `before`. The
    // book's port, or 0.
    quint16 serveWithWaitingAdds(HandClient& client, int* before);

    ProcessServices services;
    std::unique_ptr<NetTimings::Scoped> timings;
};

void TestManagementServed::initTestCase()
{
    setUpProcess();
    NetTimings t;
    t.requestDelay = 20;
    t.startWork = 300;
    timings.reset(new NetTimings::Scoped(t));
}

void TestManagementServed::cleanupTestCase()
{
    QVERIFY(DBManager::StopAll(10000));
    timings.reset();
    tearDownProcess();
}

void TestManagementServed::init()
{
    makeFolder();
}

void TestManagementServed::cleanup()
{
    dropPage(); // stops what it serves
    QVERIFY(DBManager::StopAll(10000));
    dropFolder();
}

void TestManagementServed::addNetworkBook(const QString& name, bool withDb, int inactivity)
{
    if (withDb) {
        QVERIFY(FixtureBooks::make(app->bookDbPath(name), QStringLiteral("engine/fixture.sql"), QString(),
            FixtureBooks::FileTables::With));
    }
    writeIni(*app, name,
        {{QStringLiteral("Type"), 2}, {QStringLiteral("OnChange"), 1},
            {QStringLiteral("Inactivity"), inactivity}});
    QSettings ini(
        QDir(app->bookFolder(name)).filePath(QStringLiteral("KestBook1_0.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Logins/alice"), ServedBook::AliceValue);
}

// The relay link's own lines (the book probes the built-in relay list) come
// at times of their own; the page's tests leave them out.
static bool isRelayLinkLine(const QString& text)
{
    static const QStringList lines {QStringLiteral("Connection attempt"), QStringLiteral("Start autoconnect"),
        QStringLiteral("Connected to host server"), QStringLiteral("Connection with host restored"),
        QStringLiteral("Stop")};
    return lines.contains(text) || text.startsWith(QLatin1String("Connect to host server failed"))
        || text.startsWith(QLatin1String("Connection with host lost."));
}

QStringList TestManagementServed::monitorEvents() const
{
    QStringList events;
    for (int row = 0; row < monitor()->rowCount(); ++row) {
        const QString text = monitor()->item(row, 2) ? monitor()->item(row, 2)->text() : QString();
        if (!isRelayLinkLine(text))
            events << text;
    }
    return events;
}

QStringList TestManagementServed::monitorRows() const
{
    QStringList rows;
    for (int row = 0; row < monitor()->rowCount(); ++row) {
        auto text = [&](int column) {
            return monitor()->item(row, column) ? monitor()->item(row, column)->text() : QString();
        };
        rows << text(2) + QLatin1Char('|') + text(1);
    }
    return rows;
}

quint16 TestManagementServed::servedPort(const QString& name)
{
    quint16 port = 0;
    (void)QTest::qWaitFor(
        [&]() {
            DBManager* manager = ServedBooksProbe::runningBooks(page).value(name);
            port = manager ? manager->ListenPort() : 0;
            return port != 0;
        },
        15000);
    return port;
}

bool TestManagementServed::bookReadable(const QString& name) const
{
    const QString connection = QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = TestDb::open(app->bookDbPath(name), connection);
        QSqlQuery q(db);
        ok = q.exec(QStringLiteral("SELECT count(*) FROM tMain")) && q.next();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

int TestManagementServed::recordCount(const QString& name) const
{
    const QString connection = QUuid::createUuid().toString();
    int count = -1;
    {
        QSqlDatabase db = TestDb::open(app->bookDbPath(name), connection);
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT count(*) FROM tMain")) && q.next())
            count = q.value(0).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return count;
}

bool TestManagementServed::batchOfAdds(HandClient& client, quint16 port, int count)
{
    if (!client.connectTo(port) || !client.login(QStringLiteral("alice"), QStringLiteral("secret")))
        return false;
    QByteArray batch;
    for (int pn = 1; pn <= count; ++pn)
        batch += HandClient::frame(pn, 5, QByteArray("{\"parentId\":0,\"prevSeq\":0}"));
    client.write(batch);
    return client.read(count + 1, 10000).size() == count + 1;
}

quint16 TestManagementServed::serveWithWaitingAdds(HandClient& client, int* before)
{
    addNetworkBook(QStringLiteral("Served"));
    *before = recordCount(QStringLiteral("Served"));
    makePage();
    select(QStringLiteral("Served"));
    QTest::mouseClick(button("btn_Start"), Qt::LeftButton);
    const quint16 port = servedPort(QStringLiteral("Served"));
    return port != 0 && batchOfAdds(client, port, 12) ? port : 0;
}

void TestManagementServed::serveLogInAndStop()
{
    addNetworkBook(QStringLiteral("Served"), true, 45);
    makePage();
    select(QStringLiteral("Served"));
    QVERIFY(button("btn_Start")->isEnabled());
    QVERIFY(!button("btn_Stop")->isEnabled());
    QVERIFY(!page->WorkAsServer(QStringLiteral("Served")));
    QTabWidget* props = child<QTabWidget>("tabWidget_BookProp");
    QVERIFY(props->indexOf(child<QWidget>("tabNetworking")) >= 0);
    // Before the first start the rows come from the book's ini file.
    QCOMPARE(child<QLineEdit>("lineHost")->text(), QStringLiteral("disconnected"));
    QCOMPARE(child<QLineEdit>("lineIdleTime")->text(), QStringLiteral("45"));
    QCOMPARE(child<QLineEdit>("lineType")->text(), Translator::T(QStringLiteral("server")));

    QTest::mouseClick(button("btn_Start"), Qt::LeftButton);
    QVERIFY(!button("btn_Start")->isEnabled());
    QVERIFY(button("btn_Stop")->isEnabled());
    QCOMPARE(monitorEvents(), QStringList {QStringLiteral("Book started")});
    // The manager's own lines arrive; the newest is on top.
    QTRY_COMPARE_WITH_TIMEOUT(monitorEvents().value(0), QStringLiteral("Auto backup"), 15000);
    QCOMPARE(monitorEvents(),
        (QStringList {QStringLiteral("Auto backup"), QStringLiteral("Database loaded"),
            QStringLiteral("Book started")}));
    QVERIFY(monitor()->item(0, 0)->text().contains(QLatin1Char(':')));
    QVERIFY(page->WorkAsServer(QStringLiteral("Served")));
    // Served: the window cannot read the book meanwhile.
    QVERIFY(!bookReadable(QStringLiteral("Served")));
    const quint16 port = servedPort(QStringLiteral("Served"));
    QVERIFY(port != 0);
    // Served: a second manager cannot be started; it can be stopped.
    QVERIFY(!button("btn_Start")->isEnabled());
    QVERIFY(button("btn_Stop")->isEnabled());
    QCOMPARE(users()->rowCount(), 0);
    QVERIFY(!button("btn_MessageToAll")->isEnabled());

    HandClient client;
    QVERIFY(client.connectTo(port));
    client.send(1, 2,
        HandClient::loginPayload(
            QStringLiteral("alice"), QStringLiteral("secret"), 2, QStringLiteral("penguin")));
    QCOMPARE(client.next().code, 2);
    QTRY_COMPARE(users()->rowCount(), 1);
    QVERIFY(button("btn_MessageToAll")->isEnabled());
    QVERIFY(button("btn_DisconnectAll")->isEnabled());
    QCOMPARE(users()->item(0, 0)->text(), QString());
    QVERIFY(users()->item(0, 0)->icon().isNull()); // not relayed
    QCOMPARE(users()->item(0, 1)->text(), QStringLiteral("penguin"));
    QVERIFY(!users()->item(0, 1)->icon().isNull()); // Linux
    QCOMPARE(users()->item(0, 2)->text(), QStringLiteral("alice"));
    // A client of this computer shows only its port.
    QCOMPARE(users()->item(0, 3)->text(), QString::number(client.socket.localPort()));
    QVERIFY(users()->item(0, 4)->text().contains(QLatin1Char(':')));
    QCOMPARE(users()->item(0, 5)->text(), QStringLiteral("1.0.2"));
    QCOMPARE(users()->item(0, 5)->textAlignment(), int(Qt::AlignCenter));
    for (int column = 0; column < 6; ++column)
        QCOMPARE(users()->item(0, column)->data(Qt::UserRole).toString(), client.key());
    QCOMPARE(users()->columnWidth(0), 23);

    // A request is answered through the served book's engine.
    client.send(7, 4, "0");
    const QList<HandFrame> frames = client.read(2);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[1].code, 4);
    QCOMPARE(frames[1].pn, 7);

    client.socket.disconnectFromHost();
    QTRY_COMPARE(users()->rowCount(), 0);
    QVERIFY(!button("btn_MessageToAll")->isEnabled());
    QVERIFY(!button("btn_DisconnectAll")->isEnabled());

    // Reselecting a served book that is not docked still lets it be stopped,
    // not started again.
    select(QStringLiteral("Served"));
    QVERIFY(!button("btn_Start")->isEnabled());
    QVERIFY(button("btn_Stop")->isEnabled());
    QTest::mouseClick(button("btn_Stop"), Qt::LeftButton);
    QTRY_COMPARE(monitorEvents().value(0), QStringLiteral("Book stopped"));
    QVERIFY(button("btn_Start")->isEnabled());
    QVERIFY(!button("btn_Stop")->isEnabled());
    QVERIFY(!page->WorkAsServer(QStringLiteral("Served")));
    // The stop is complete when "Book stopped" shows: the book reads again.
    QVERIFY(bookReadable(QStringLiteral("Served")));

    // The served-book rows, from the properties read at the start.
    QCOMPARE(child<QLineEdit>("lineName")->text(), QStringLiteral("Served"));
    QCOMPARE(child<QLineEdit>("lineType")->text(), Translator::T(QStringLiteral("server")));
    QCOMPARE(child<QLineEdit>("lineHost")->text(), QStringLiteral("disconnected"));
    QCOMPARE(child<QLineEdit>("lineIdleTime")->text(), QStringLiteral("45"));
    QCOMPARE(child<QLineEdit>("lineChangeReact")->text(), QStringLiteral("automatic update"));
    QCOMPARE(child<QLineEdit>("lineFileStorage")->text(), QStringLiteral("local drive"));
    QVERIFY(button("btn_Edit")->isEnabled());
    QVERIFY(button("btn_Edit2")->isEnabled());
}

void TestManagementServed::startTwiceKeepsOneManager()
{
    // Nothing answers the built-in relay here: the relaunch's relay state
    // stays 0 until its answer wait has passed, far beyond this test.
    NetTimings t = NetTimings::Get();
    t.relayAnswer = 600000;
    NetTimings::Scoped longWait(t);
    addNetworkBook(QStringLiteral("Served"));
    makePage();
    select(QStringLiteral("Served"));
    QTest::mouseClick(button("btn_Start"), Qt::LeftButton);
    // A second Start while loading makes no second manager.
    QVERIFY(QMetaObject::invokeMethod(page, "btnStartClicked"));
    QVERIFY(servedPort(QStringLiteral("Served")) != 0);
    DBManager* first = ServedBooksProbe::runningBooks(page).value(QStringLiteral("Served"));
    DBManagerProbe::setStatus(*first, Enums::TS_Autoconnect);
    writeIni(*app, QStringLiteral("Served"), {{QStringLiteral("Inactivity"), 12}});
    select(QStringLiteral("Served"));
    QVERIFY(!button("btn_Start")->isEnabled()); // served: no second start from the button
    QVERIFY(QMetaObject::invokeMethod(page, "btnStartClicked"));
    QCOMPARE(ServedBooksProbe::runningBooks(page).size(), 1);
    QCOMPARE(ServedBooksProbe::runningBooks(page).value(QStringLiteral("Served")), first);
    QCOMPARE(int(first->Status()), int(Enums::TS_Stopped));
    QCOMPARE(DBManagerProbe::inactivitySeconds(*first), 12 * 60);
    QCOMPARE(monitorEvents().count(QStringLiteral("Book started")), 3);
    QCOMPARE(
        ServedBooksProbe::startedProps(page).value(QStringLiteral("Served")).inactivityMinutes, quint16(12));
    // Every manager was one: stopping it leaves none.
    QTest::mouseClick(button("btn_Stop"), Qt::LeftButton);
    QTRY_COMPARE(monitorEvents().value(0), QStringLiteral("Book stopped"));
    QVERIFY(ServedBooksProbe::runningBooks(page).isEmpty());
    QVERIFY(DBManager::StopAll(5000));
    QVERIFY(bookReadable(QStringLiteral("Served")));
}

void TestManagementServed::startOnALocalBook()
{
    QVERIFY(makeDb(*app, QStringLiteral("Local")));
    writeIni(*app, QStringLiteral("Local"), {{QStringLiteral("Type"), 1}});
    makePage();
    select(QStringLiteral("Local"));
    QVERIFY(!button("btn_Start")->isEnabled());
    QVERIFY(!button("btn_Stop")->isEnabled());
    QTabWidget* props = child<QTabWidget>("tabWidget_BookProp");
    QCOMPARE(props->indexOf(child<QWidget>("tabNetworking")), -1);
    QVERIFY(QMetaObject::invokeMethod(page, "btnStartClicked"));
    QCOMPARE(ServedBooksProbe::monitorLines(page).value(QStringLiteral("Local")).size(), 1);
    QCOMPARE(ServedBooksProbe::monitorLines(page).value(QStringLiteral("Local")).first().message,
        QStringLiteral("Book started"));
    QCOMPARE(ServedBooksProbe::startedProps(page).value(QStringLiteral("Local")).type, 1);
    QVERIFY(ServedBooksProbe::runningBooks(page).isEmpty());
    QVERIFY(DBManager::StopAll(0)); // no manager was started
}

void TestManagementServed::failedLoadIsNotServed()
{
    addNetworkBook(QStringLiteral("Empty"), false);
    makePage();
    select(QStringLiteral("Empty"));
    QTest::mouseClick(button("btn_Start"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(monitorEvents().contains(QStringLiteral("Load project failed")), 15000);
    QVERIFY(!page->WorkAsServer(QStringLiteral("Empty")));
    QVERIFY(ServedBooksProbe::runningBooks(page).isEmpty());
    // The failed manager was ended: its thread and activity log are free,
    // and Start can be pressed again.
    QTRY_VERIFY(DBManager::StopAll(0));
    QVERIFY(button("btn_Start")->isEnabled());
    QVERIFY(!button("btn_Stop")->isEnabled());
}

void TestManagementServed::monitorShowsTheSelectedBook()
{
    addNetworkBook(QStringLiteral("Alpha"));
    addNetworkBook(QStringLiteral("Beta"));
    makePage();
    select(QStringLiteral("Alpha"));
    QTest::mouseClick(button("btn_Start"), Qt::LeftButton);
    // Selecting another book does not refill the table by itself.
    select(QStringLiteral("Beta"));
    QCOMPARE(monitorEvents(), QStringList {QStringLiteral("Book started")});
    // Alpha's next lines refill it with Beta's lines, which there are none.
    QTRY_VERIFY_WITH_TIMEOUT(page->WorkAsServer(QStringLiteral("Alpha")), 15000);
    QTRY_VERIFY(std::count_if(ServedBooksProbe::monitorLines(page).value(QStringLiteral("Alpha")).cbegin(),
                    ServedBooksProbe::monitorLines(page).value(QStringLiteral("Alpha")).cend(),
                    [](const monitorRecord& r) { return !isRelayLinkLine(r.message); })
        == 3);
    QCOMPARE(monitorEvents().size(), 0);
    QTest::mouseClick(button("btn_Start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(monitorEvents().value(0), QStringLiteral("Auto backup"), 15000);
    QCOMPARE(monitorEvents().size(), 3);
    // Stopping Alpha while Beta is selected shows Beta's lines still.
    page->stopBook(QStringLiteral("Alpha"));
    QTRY_COMPARE(ServedBooksProbe::monitorLines(page).value(QStringLiteral("Alpha")).last().message,
        QStringLiteral("Book stopped"));
    QCOMPARE(monitorEvents().size(), 3);
    QVERIFY(page->WorkAsServer(QStringLiteral("Beta")));
    QVERIFY(!page->WorkAsServer(QStringLiteral("Alpha")));
}

void TestManagementServed::usersTableOnlyForTheSelectedBook()
{
    addNetworkBook(QStringLiteral("Alpha"));
    addNetworkBook(QStringLiteral("Beta"));
    makePage();
    for (const QString& name : {QStringLiteral("Alpha"), QStringLiteral("Beta")}) {
        select(name);
        QTest::mouseClick(button("btn_Start"), Qt::LeftButton);
    }
    const quint16 alpha = servedPort(QStringLiteral("Alpha"));
    const quint16 beta = servedPort(QStringLiteral("Beta"));
    QVERIFY(alpha && beta);
    HandClient a, b;
    QVERIFY(a.connectTo(alpha) && a.login(QStringLiteral("alice"), QStringLiteral("secret")));
    // Beta is selected: Alpha's client changes nothing visible.
    QTest::qWait(200);
    QCOMPARE(users()->rowCount(), 0);
    QVERIFY(b.connectTo(beta) && b.login(QStringLiteral("alice"), QStringLiteral("secret")));
    QTRY_COMPARE(users()->rowCount(), 1);
    QCOMPARE(users()->item(0, 3)->text(), QString::number(b.socket.localPort()));
    // The osKind 4 client's device and OS user come from part 3.
    QCOMPARE(users()->item(0, 1)->text(), QStringLiteral("box"));
    // Stopping the selected book empties the table through its clients'
    // removal and disables both buttons.
    QTest::mouseClick(button("btn_Stop"), Qt::LeftButton);
    QVERIFY(b.closedWithin(5000));
    QTRY_COMPARE(users()->rowCount(), 0);
    QVERIFY(!button("btn_MessageToAll")->isEnabled());
    QVERIFY(!button("btn_DisconnectAll")->isEnabled());
    QVERIFY(page->WorkAsServer(QStringLiteral("Alpha")));
}

void TestManagementServed::loadedBooksReleasedOneAtATime()
{
    const QStringList names {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")};
    for (const QString& name : names)
        addNetworkBook(name);
    makePage();
    QTimer* timer = page->findChild<QTimer*>(QStringLiteral("timerStartWork"));
    QVERIFY(timer);
    QVERIFY(!timer->isActive());
    for (const QString& name : names) {
        select(name);
        QTest::mouseClick(button("btn_Start"), Qt::LeftButton);
    }
    // The moment each book starts listening, polled from the start.
    QHash<QString, qint64> listening;
    QElapsedTimer clock;
    clock.start();
    while (listening.size() < 3 && clock.elapsed() < 15000) {
        for (const QString& name : names) {
            DBManager* manager = ServedBooksProbe::runningBooks(page).value(name);
            if (!listening.contains(name) && manager && manager->ListenPort() != 0)
                listening.insert(name, clock.elapsed());
        }
        QTest::qWait(5);
    }
    QCOMPARE(listening.size(), 3);
    QList<qint64> times = listening.values();
    std::sort(times.begin(), times.end());
    // 300 ms apart here (999 ms by default); a loaded machine may add delay.
    QVERIFY2(times[1] - times[0] >= 250, qPrintable(QString::number(times[1] - times[0])));
    QVERIFY2(times[2] - times[1] >= 250, qPrintable(QString::number(times[2] - times[1])));
    // The timer stops at the first tick that finds the queue empty.
    QTRY_VERIFY(!timer->isActive());
}

void TestManagementServed::stopWhileLoadingNeverServes()
{
    addNetworkBook(QStringLiteral("Served"));
    makePage();
    select(QStringLiteral("Served"));
    QTest::mouseClick(button("btn_Start"), Qt::LeftButton);
    QTest::mouseClick(button("btn_Stop"), Qt::LeftButton);
    QTRY_COMPARE(monitorEvents().value(0), QStringLiteral("Book stopped"));
    QVERIFY(DBManager::StopAll(5000)); // the manager has ended
    // What it posted before it ended has arrived, and the start timer has
    // had the tick that finds its queue empty.
    QCoreApplication::sendPostedEvents();
    QTimer* timer = page->findChild<QTimer*>(QStringLiteral("timerStartWork"));
    QVERIFY(timer);
    QTRY_VERIFY(!timer->isActive());
    QVERIFY(!page->WorkAsServer(QStringLiteral("Served")));
    QVERIFY(bookReadable(QStringLiteral("Served")));
}

// Stop while a client's requests wait: the window goes on answering, the
// page shows the book stopping with both buttons off, and "Book stopped"
// comes once the running request has ended, the waiting ones were dropped,
// the client's connection and the port were closed and the book let go.
void TestManagementServed::stopWithRequestsWaitingKeepsTheWindowResponsive()
{
    NetTimings t = NetTimings::Get();
    t.requestDelay = 300;
    NetTimings::Scoped slow(t);
    HandClient client;
    int before = 0;
    const quint16 port = serveWithWaitingAdds(client, &before);
    QVERIFY(port != 0);

    // The window's event loop, sampled every 20 ms.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, [&]() {
        longestGap = qMax(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    clock.start();
    ticker.start();
    QTest::mouseClick(button("btn_Stop"), Qt::LeftButton);
    QVERIFY2(clock.elapsed() < 150, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(child<QLineEdit>("lineHost")->text(), QStringLiteral("stopping"));
    QVERIFY(!button("btn_Start")->isEnabled());
    QVERIFY(!button("btn_Stop")->isEnabled());
    QVERIFY(page->WorkAsServer(QStringLiteral("Served")));
    QVERIFY(monitorEvents().value(0) != QStringLiteral("Book stopped"));

    QTRY_COMPARE_WITH_TIMEOUT(monitorEvents().value(0), QStringLiteral("Book stopped"), 10000);
    const qint64 stopped = clock.elapsed();
    ticker.stop();
    QVERIFY2(longestGap < 250, qPrintable(QString::number(longestGap)));
    QVERIFY2(stopped < 1500, qPrintable(QString::number(stopped)));
    QVERIFY(client.closedWithin(3000));
    HandClient late;
    QVERIFY(!late.connectTo(port) || late.closedWithin(1000));
    QVERIFY(!page->WorkAsServer(QStringLiteral("Served")));
    QCOMPARE(child<QLineEdit>("lineHost")->text(), QStringLiteral("disconnected"));
    QVERIFY(button("btn_Start")->isEnabled());
    QVERIFY(!button("btn_Stop")->isEnabled());
    const int after = recordCount(QStringLiteral("Served"));
    QVERIFY2(after >= before + 1 && after <= before + 2, qPrintable(QString::number(after - before)));
}

// Closing the page (as the program's exit does) with requests waiting ends
// the served book after at most its running request.
void TestManagementServed::closingWithRequestsWaitingEndsAfterTheRunningOne()
{
    NetTimings t = NetTimings::Get();
    t.requestDelay = 300;
    NetTimings::Scoped slow(t);
    HandClient client;
    int before = 0;
    const quint16 port = serveWithWaitingAdds(client, &before);
    QVERIFY(port != 0);
    QElapsedTimer clock;
    clock.start();
    delete page;
    page = nullptr;
    QVERIFY2(clock.elapsed() < 1200, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(client.closedWithin(3000));
    QVERIFY(recordCount(QStringLiteral("Served")) <= before + 2);
}

// The relay link sets the state; docked shows "connected" and locks the
// Edit buttons, and the state stopped stops the book.
void TestManagementServed::relayStateOnThePage()
{
    addNetworkBook(QStringLiteral("Served"));
    makePage();
    select(QStringLiteral("Served"));
    QTest::mouseClick(button("btn_Start"), Qt::LeftButton);
    QVERIFY(servedPort(QStringLiteral("Served")) != 0);
    DBManager* manager = ServedBooksProbe::runningBooks(page).value(QStringLiteral("Served"));
    QVERIFY(QMetaObject::invokeMethod(manager, "setStatus", Q_ARG(Enums::ThreadState, Enums::TS_Connected)));
    QTRY_COMPARE(child<QLineEdit>("lineHost")->text(), QStringLiteral("connected"));
    QVERIFY(!button("btn_Edit")->isEnabled());
    QVERIFY(!button("btn_Edit2")->isEnabled());
    select(QStringLiteral("Served"));
    QVERIFY(!button("btn_Start")->isEnabled());
    QVERIFY(button("btn_Stop")->isEnabled());

    QVERIFY(QMetaObject::invokeMethod(manager, "setStatus", Q_ARG(Enums::ThreadState, Enums::TS_Stopped)));
    QTRY_VERIFY(!page->WorkAsServer(QStringLiteral("Served")));
    QCOMPARE(monitorEvents().value(0), QStringLiteral("Book stopped"));
    QCOMPARE(child<QLineEdit>("lineHost")->text(), QStringLiteral("disconnected"));
    QVERIFY(button("btn_Edit")->isEnabled());
    QVERIFY(DBManager::StopAll(5000));
}

// The page follows the real relay link of a served book (the relay stand-in
// on the run's first relay address, the only relay): docking, docked after the move to the
// relay's "TP" port, lost, docked again, stopped; each step with its monitor
// lines, newest first, and the host state of the details pane.
void TestManagementServed::relayStatesFollowTheLink()
{
    NetTimings t = NetTimings::Get();
    t.heartbeat = 300;
    t.relayAnswer = 3000;
    NetTimings::Scoped shortLink(t);
    struct AppFolder
    {
        explicit AppFolder(const QString& path) { Settings::SetAppFolder(path); }
        ~AppFolder() { Settings::SetAppFolder(QString()); }
    } appFolder(app->appPath());
    RelayStandIn relay;
    // The probe answer comes late, so the page can be seen while docking.
    KB_RELAY_START(relay,
        QJsonArray {
            RelayStandIn::relay(RelayStandIn::host(0), QJsonObject {{"tp", true}, {"probe_delay_ms", 800}})},
        QJsonObject());
    {
        QSettings ini(Settings::IniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Builtin/Relays"), RelayStandIn::relayListValue({RelayStandIn::host(0)}));
    }
    auto fromBook = [](int code, const QString& port) {
        return [=](const RelayStandIn::Frame& f) { return f.in && f.port == port && f.code == code; };
    };
    auto host = [this]() { return child<QLineEdit>("lineHost")->text(); };
    auto editable = [this]() { return button("btn_Edit")->isEnabled() && button("btn_Edit2")->isEnabled(); };
    auto locked = [this]() { return !button("btn_Edit")->isEnabled() && !button("btn_Edit2")->isEnabled(); };

    addNetworkBook(QStringLiteral("Served"));
    makePage();
    select(QStringLiteral("Served"));
    QCOMPARE(host(), QStringLiteral("disconnected"));
    QVERIFY(monitorRows().isEmpty());

    // Docking: probed, no answer yet.
    QTest::mouseClick(button("btn_Start"), Qt::LeftButton);
    QStringList rows {"Connection attempt|", "Auto backup|", "Database loaded|", "Book started|"};
    QTRY_COMPARE_WITH_TIMEOUT(monitorRows(), rows, 10000);
    QCOMPARE(host(), QStringLiteral("disconnected"));
    QVERIFY(editable());

    // Docked, on the relay's "TP" port.
    rows.prepend("Connected to host server|1.");
    QTRY_COMPARE_WITH_TIMEOUT(monitorRows(), rows, 10000);
    QCOMPARE(host(), QStringLiteral("connected"));
    QVERIFY(locked());
    QVERIFY(relay.waitFor(
        [&](const RelayStandIn::Frame& f) { return fromBook(100, "TP")(f) && f.data == "Served"; }, 5000));
    QVERIFY(relay.waitFor(fromBook(102, "TP"), 5000));

    // Lost: the relay closes the connection and answers no probe for now.
    QVERIFY(relay.set(0, QStringLiteral("probe"), QStringLiteral("silent")));
    QVERIFY(relay.kick(0, QStringLiteral("Served")));
    rows.prepend("Connection with host lost. Start autoconnect|");
    QTRY_COMPARE_WITH_TIMEOUT(monitorRows(), rows, 10000);
    QCOMPARE(host(), QStringLiteral("disconnected"));
    QVERIFY(editable());
    QVERIFY(page->WorkAsServer(QStringLiteral("Served")));

    // Docked again at a later attempt.
    QVERIFY(relay.set(0, QStringLiteral("probe"), QStringLiteral("1")));
    rows.prepend("Connection with host restored|1.");
    QTRY_COMPARE_WITH_TIMEOUT(monitorRows(), rows, 20000);
    QCOMPARE(host(), QStringLiteral("connected"));
    QVERIFY(locked());
    QCOMPARE(relay.frames(fromBook(101, "95")).size(), 2);

    // Stopped: the relay hears the goodbye.
    QTest::mouseClick(button("btn_Stop"), Qt::LeftButton);
    rows.prepend("Book stopped|");
    QTRY_COMPARE(monitorRows(), rows);
    QCOMPARE(host(), QStringLiteral("disconnected"));
    QVERIFY(editable());
    QVERIFY(!page->WorkAsServer(QStringLiteral("Served")));
    QVERIFY(relay.waitFor(fromBook(103, "TP"), 5000));
}

// The page's daily backup of a book it serves: the backup is taken from its
// server's copy while the book goes on being served, and is whole.
void TestManagementServed::servedBookBackedUpWhileServed()
{
    addNetworkBook(QStringLiteral("Served"));
    writeIni(*app, QStringLiteral("Served"),
        {{QStringLiteral("Type"), 2}, {QStringLiteral("OnChange"), 1}, {QStringLiteral("AutoArchive"), 1}});
    const int records = recordCount(QStringLiteral("Served"));
    makePage();
    // The page's start backed the book up before it was served.
    const QDir backup(QDir(app->appPath()).filePath(QStringLiteral("Backup")));
    const QString archive = backup.filePath(BackupRules::FileName(QStringLiteral("Served"), Clock::Today()));
    QVERIFY(QFile::remove(archive));
    select(QStringLiteral("Served"));
    QTest::mouseClick(button("btn_Start"), Qt::LeftButton);
    const quint16 port = servedPort(QStringLiteral("Served"));
    QVERIFY(port != 0);

    page->backups()->Run();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(archive), 15000);
    QCOMPARE(backup.entryList(QDir::Files | QDir::Hidden), QStringList {QFileInfo(archive).fileName()});
    QVERIFY(page->WorkAsServer(QStringLiteral("Served")));
    QVERIFY(!bookReadable(QStringLiteral("Served")));
    const QString unpacked = QDir(app->appPath()).filePath(QStringLiteral("unpacked"));
    QVERIFY(QDir().mkpath(unpacked));
    QVERIFY(kestZip::UnzipFolder(archive, unpacked));
    const QString copy = QDir(unpacked).filePath(QStringLiteral("KestBook1_0.kdb"));
    QCOMPARE(TestDb::rows(copy, QString(), QStringLiteral("PRAGMA integrity_check")), QStringList {"ok"});
    QCOMPARE(TestDb::rows(copy, QString(), QStringLiteral("SELECT count(*) FROM tMain")),
        QStringList {QString::number(records)});
    QVERIFY(host->messages.isEmpty());
}

QTEST_MAIN(TestManagementServed)
#include "tst_management_served.moc"
