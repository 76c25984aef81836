// A remote book in the main window: a served book of a second "instance" (a
// DBManager on loopback with its own Books folder) reached through the client
// thread, over the local network and through the relay stand-in; the
// connected answer, the network button, the work information pop-up, the
// answer queue, connection loss with Retry, Close, Cancel, Restore and Quit.
#include <QApplication>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/secrets/StoredPassword.h"
#include "core/text/Translator.h"
#include "network/client/netThread.h"
#include "network/wire/NetTimings.h"
#include "shell/news/sdiPromo.h"
#include "shell/remote/RemoteBookLink.h"
#include "shell/window/Const.h"
#include "shell/window/MainWindow.h"
#include "shell/window/ctrlPopupWorkInfo.h"
#include "tests/network/ServedBook.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/shell/RemoteLinkProbe.h"
#include "tests/shell/RemoteWindowTest.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/RelayStandIn.h"
#include "tests/support/TempBooks.h"
#include "tests/support/TestDb.h"
#include "widgets/dialogs/panelProgress.h"

namespace {

// Reads one cell of the pop-up's form. A missing form, a row out of range or a cell that holds no
// QLabel gives an empty string, so a wrong layout fails the caller's comparison instead of
// crashing the test. The popup pointer itself must not be null.
QString labelOf(QWidget* popup, int row, QFormLayout::ItemRole role)
{
    auto* form = popup->findChild<QFormLayout*>(QStringLiteral("formLayout"));
    QLayoutItem* item = form ? form->itemAt(row, role) : nullptr;
    auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    return label ? label->text() : QString();
}

// Clicks the box button with this text once the box is up.
void answerWith(ModalAnswerer& answerer, QString* seenTitle, QString* seenText, const QString& button,
    QStringList* buttons = nullptr)
{
    // The lambda copies the pointers, not the strings behind them, and runs later, when a box
    // shows up. The caller's strings must therefore outlive the answerer, which is why the tests
    // declare them before it. The title and text are stored before the click, so a test can take a
    // non-empty text as the sign that the box was seen.
    answerer.setHandler([=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return;
        *seenTitle = box->windowTitle();
        *seenText = box->text();
        // Cleared first, so a second box replaces the list of the first one instead of adding to
        // it.
        if (buttons) {
            buttons->clear();
            for (QAbstractButton* b : box->buttons())
                buttons->append(b->text());
        }
        // The label must match exactly; if no button carries it, nothing is clicked here and the
        // box stays open. The return right after the click matters because the click can close the
        // box whose buttons are being walked.
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button) {
                b->click();
                return;
            }
        }
    });
}

} // namespace

class TestShellRemote : public RemoteWindowTest
{
    Q_OBJECT

    QToolButton* btnWork() { return window->findChild<QToolButton*>(QStringLiteral("btn_Work")); }

private slots:
    void initTestCase() { startCase(); }
    // Qt Test runs init() and cleanup() around each test function and also around each data row,
    // so the three rows of connectionLost() do not share a window or a client thread.
    void init() { startTest(); }
    void cleanup() { endTest(); }
    void cleanupTestCase() { endCase(); }

    // Over the local network: the overlay while connecting, then the book
    // page with its tree, the LAN button and the pop-up; a request of the
    // page changes the served book.
    void openOverTheLocalNetwork()
    {
        ServedBook served;
        // Counted before the book is served and again after it has stopped, so the difference
        // shows what the page's request stored.
        const int before = served.recordCount();
        QVERIFY(served.start());
        RelayStandIn relay;
        KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))},
            QJsonObject({{name(), RelayStandIn::book(loopbackL4(), QString(), served.port)}}));
        MainWindow* w = makeWindow(false, QString()); // an owner's empty login from this computer
        // Locals are destroyed in reverse order, also when a failed QVERIFY returns early. Being
        // declared last, this guard runs while the relay and the served book still exist.
        const LeaveAtEnd leave {w};

        w->OpenBook(name(), -1, false);
        // No event loop turns between OpenBook() and these checks, so they show the state it
        // leaves on return: a client thread exists, the overlay is up and the network button is
        // still off.
        QVERIFY(RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link()));
        QVERIFY(w->IsProgressVisible());
        QCOMPARE(MainWindowProbe::progress(*w).panel()->findChild<QLabel*>("labelTitle")->text(),
            QStringLiteral("Connecting to book Served..."));
        QVERIFY(!btnWork()->isEnabled());

        QVERIFY(connected());
        // The page asks for the selected record's detail next; its answer
        // takes the overlay away.
        QTRY_VERIFY_WITH_TIMEOUT(!w->IsProgressVisible(), Hang);
        QCOMPARE(
            RemoteBookLinkProbe::bookType(*MainWindowProbe::book(*w)->link()), int(Enums::BT_Connection));
        QVERIFY(!w->WorkLocal());
        QVERIFY(!w->WorkViaMidder());
        QVERIFY(btnWork()->isEnabled());
        QCOMPARE(btnWork()->property("iconSource").toString(), QStringLiteral(":/ctrl/img/ctrl/lan.png"));
        // A path starting with ":/" names a resource built into the program. Comparing the string
        // alone would pass even if the picture were not among the resources.
        QVERIFY(QFile::exists(btnWork()->property("iconSource").toString()));
        QVERIFY(MainWindowProbe::book(*w)->page()->isVisible());
        QCOMPARE(QSettings(app->globalIniPath(), QSettings::IniFormat).value("DB").toString(), name());

        // The pop-up under the network button.
        QTest::mouseClick(btnWork(), Qt::LeftButton);
        ctrlPopupWorkInfo* popup = nullptr;
        // Looks for a visible top-level widget by object name, polling for up to three seconds. On
        // a time-out popup stays null and QVERIFY leaves the test before the pointer is used. The
        // static_cast relies on that object name belonging to this class alone.
        QVERIFY(QTest::qWaitFor(
            [&]() {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (top->objectName() == QLatin1String("ctrlPopupWorkInfo") && top->isVisible())
                        popup = static_cast<ctrlPopupWorkInfo*>(top);
                }
                return popup != nullptr;
            },
            3000));
        QCOMPARE(labelOf(popup, 0, QFormLayout::LabelRole), QStringLiteral("User"));
        QCOMPARE(labelOf(popup, 0, QFormLayout::FieldRole),
            RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link())->HostUser());
        // Keeps the comparison above from passing on two empty strings: the name has to contain a
        // backslash.
        QVERIFY(RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link())->HostUser().contains('\\'));
        QCOMPARE(labelOf(popup, 1, QFormLayout::FieldRole), QStringLiteral("work in LAN"));
        QCOMPARE(labelOf(popup, 2, QFormLayout::FieldRole), QStringLiteral("local drive"));
        // The corner is the button's last pixel, hence the minus ones. For a button 40 wide and 30
        // high at global (100, 50) it is (139, 79); the pop-up's right edge must then be 138 and
        // its top 79.
        const QPoint buttonCorner
            = btnWork()->mapToGlobal(QPoint(btnWork()->width() - 1, btnWork()->height() - 1));
        QCOMPARE(popup->geometry().right(), buttonCorner.x() - 1);
        QCOMPARE(popup->geometry().top(), buttonCorner.y());
        popup->close();

        // A record added through the page's request reaches the served book.
        QMetaObject::invokeMethod(w, "sendRequest", Q_ARG(Enums::RCode, Enums::RC_AddRecord),
            Q_ARG(QByteArray, R"({"parentId":0,"prevSeq":0,"template":""})"));
        // The window lives in this thread, so invokeMethod() runs the slot at once, and
        // RC_AddRecord (5) is listed before the event loop can deliver an answer. The wait below
        // ends when that answer has removed the entry.
        QCOMPARE(RemoteBookLinkProbe::outstandingCodes(*MainWindowProbe::book(*w)->link()), QList<int> {5});
        QTRY_VERIFY_WITH_TIMEOUT(
            RemoteBookLinkProbe::outstandingCodes(*MainWindowProbe::book(*w)->link()).isEmpty(), Hang);

        w->disconnectFromBook(true);
        QVERIFY(!RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link()));
        // The client pointer is cleared by the time disconnectFromBook() returns, but the served
        // book notices the exit in its own time, so this one is polled.
        QTRY_COMPARE_WITH_TIMEOUT(served.watch.exits, 1, Hang);
        served.stop();
        QCOMPARE(served.recordCount(), before + 1);
    }

    // Through the relay ("inet" set): the Internet button and texts.
    void openThroughTheRelay()
    {
        ServedBook served;
        QVERIFY(served.start());
        RelayStandIn relay;
        // Unlike the LAN test, the entry gets served.port a second time and the window is made
        // with true; together they lead to the route that WorkViaMidder() reports.
        KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))},
            QJsonObject({{name(), RelayStandIn::book(loopbackL4(), QString(), served.port, served.port)}}));
        MainWindow* w = makeWindow(true);
        const LeaveAtEnd leave {w};
        w->OpenBook(name(), -1, false);
        QVERIFY(connected());
        QVERIFY(w->WorkViaMidder());
        QCOMPARE(btnWork()->property("iconSource").toString(), QStringLiteral(":/ctrl/img/ctrl/net.png"));
        QVERIFY(QFile::exists(btnWork()->property("iconSource").toString()));
        // Calls the slot directly instead of clicking. It runs synchronously, so the pop-up must
        // exist as soon as the call returns and no polling is needed.
        QMetaObject::invokeMethod(w, "openWorkInfo");
        auto* popup = w->findChild<ctrlPopupWorkInfo*>();
        QVERIFY(popup);
        QCOMPARE(labelOf(popup, 0, QFormLayout::FieldRole), QStringLiteral("alice"));
        QCOMPARE(labelOf(popup, 1, QFormLayout::FieldRole), QStringLiteral("work in Internet"));
        popup->close();
        QVERIFY(
            relay.frames([](const RelayStandIn::Frame& f) { return f.in && f.port == "MP" && f.code == 107; })
                .size()
            >= 2);
    }

    // No relay answers: Retry (the relay answers now) connects; Close
    // leaves no client thread and the news panel.
    void lookUpFailsRetryThenClose()
    {
        ServedBook served;
        QVERIFY(served.start());
        RelayStandIn relay;
        // The book itself is running; only the look-up gets no answer, so the failure can come
        // from nothing else.
        KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(0), {{"lookup", "silent"}})},
            QJsonObject({{name(), RelayStandIn::book(loopbackL4(), QString(), served.port)}}));
        MainWindow* w = makeWindow();
        const LeaveAtEnd leave {w};
        QString title, text;
        QStringList buttons;
        {
            // The inner scope ends this answerer before the next one is created, so the two
            // handlers, which click different buttons, never compete for one box.
            ModalAnswerer answerer;
            answerWith(answerer, &title, &text, QStringLiteral("Retry"), &buttons);
            w->OpenBook(name(), -1, false);
            QVERIFY(QTest::qWaitFor([&]() { return !text.isEmpty(); }, Hang));
            // The handler fills text and clicks Retry in the same call, so the relay is switched
            // after the click and the repeated attempt is the one that gets an answer.
            QVERIFY(relay.set(0, "lookup", "answer"));
            QVERIFY(connected());
        }
        QCOMPARE(title, QStringLiteral("Error"));
        QCOMPARE(text, QStringLiteral("Cannot connect to book Served"));
        QCOMPARE(buttons, QStringList({"Retry", "Close"}));

        // Connected; now the look-up of a second attempt fails and the user
        // closes.
        w->disconnectFromBook(true);
        w->clearUiAfterDisconnect();
        QVERIFY(relay.set(0, "lookup", "silent"));
        // The wait below takes a non-empty text as the sign of a new box; the text left from the
        // first box would end it at once.
        text.clear();
        {
            ModalAnswerer answerer;
            answerWith(answerer, &title, &text, QStringLiteral("Close"));
            w->OpenBook(name(), -1, false);
            QVERIFY(QTest::qWaitFor([&]() { return !text.isEmpty(); }, Hang));
            QTRY_VERIFY_WITH_TIMEOUT(!RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link()), Hang);
        }
        QVERIFY(!w->IsProgressVisible());
        QVERIFY(!btnWork()->isEnabled());
        QCOMPARE(w->windowTitle(), Const::AppName());
        QVERIFY(w->findChild<sdiPromo*>()->isVisible());
        QVERIFY(!MainWindowProbe::book(*w)->page()->isVisible());
    }

    // A relay in another version: one alert, no client thread.
    void lookUpMessageEndsTheConnection()
    {
        RelayStandIn relay;
        KB_RELAY_START(relay,
            QJsonArray {RelayStandIn::relay(RelayStandIn::host(0), {{"lookup", "version"}})},
            QJsonObject({{name(), RelayStandIn::book(loopbackL4(), QString(), 1)}}));
        MainWindow* w = makeWindow();
        ModalAnswerer answerer(QDialogButtonBox::Ok);
        w->OpenBook(name(), -1, false);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, Hang);
        QCOMPARE(answerer.titles().first(), QStringLiteral("Connection impossible"));
        QCOMPARE(answerer.texts().first(),
            QStringLiteral("Base \"Served\" works under the control of Kest v1.1."));
        QVERIFY(!RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link()));
        QVERIFY(w->findChild<sdiPromo*>()->isVisible());
        // A repeated alert would come a little later, so the count is checked again after 200 ms.
        QTest::qWait(200);
        QCOMPARE(answerer.count(), 1);
    }

    // The served book stops: the next request asks Cancel / Restore / Quit.
    void connectionLost_data()
    {
        // The value is the exact button label. It is both what the handler clicks and what selects
        // the branch of checks at the end, where Quit is the last else.
        QTest::addColumn<QString>("choice");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("Restore") << "Restore";
        QTest::newRow("Quit") << "Quit";
    }

    void connectionLost()
    {
        QFETCH(QString, choice);
        auto served = std::make_unique<ServedBook>();
        QVERIFY(served->start());
        RelayStandIn relay;
        KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))},
            QJsonObject({{name(), RelayStandIn::book(loopbackL4(), QString(), served->port)}}));
        ServedBook again; // the book back, on another port
        MainWindow* w = makeWindow();
        const LeaveAtEnd leave {w};
        w->OpenBook(name(), -1, false);
        QVERIFY(connected());
        netThread* first = RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link());

        // Must be done before the first book stops: the handler clicks Restore as soon as the
        // question appears, and the new look-up has to find the port of the second book.
        if (choice == QLatin1String("Restore")) {
            QVERIFY(again.start());
            QVERIFY(relay.addBook(name(), RelayStandIn::book(loopbackL4(), QString(), again.port)));
        }
        // The window may see the closed connection while the book stops, or
        // only at its next request: the question is answered either way.
        QString title, text;
        QStringList buttons;
        // Installed before stop(), because the question may already come up while the book is
        // stopping.
        ModalAnswerer answerer;
        answerWith(answerer, &title, &text, choice, &buttons);
        QVERIFY(served->stop());
        if (text.isEmpty())
            QMetaObject::invokeMethod(w, "sendRequest", Q_ARG(Enums::RCode, Enums::RC_LoadDetail),
                Q_ARG(QByteArray, QByteArray("1")));
        QVERIFY(QTest::qWaitFor([&]() { return !text.isEmpty(); }, Hang));
        QCOMPARE(title, QStringLiteral("Alert"));
        QCOMPARE(text, QStringLiteral("Connection with the book Served interrupted."));
        QCOMPARE(buttons, QStringList({"Cancel", "Restore", "Quit"}));

        if (choice == QLatin1String("Cancel")) {
            // Cancel keeps the same client thread object rather than making a new one; the thread
            // only has to leave its stopped state, which may take a moment.
            QCOMPARE(RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link()), first);
            QTRY_VERIFY_WITH_TIMEOUT(!first->IsStopped(), Hang);
            QVERIFY(MainWindowProbe::book(*w)->page()->isVisible());
            QVERIFY(btnWork()->isEnabled());
        } else if (choice == QLatin1String("Restore")) {
            QVERIFY(connected());
            QVERIFY(RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link()));
            QCOMPARE(again.watch.enters, 1); // a new login
            QVERIFY(MainWindowProbe::book(*w)->page()->isVisible());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link()), Hang);
            QVERIFY(!btnWork()->isEnabled());
            QVERIFY(w->findChild<sdiPromo*>()->isVisible());
            // -1 is the book type of a link that has no book open.
            QCOMPARE(RemoteBookLinkProbe::bookType(*MainWindowProbe::book(*w)->link()), -1);
        }
    }

    // Two requests in flight: each answer reaches the page, one entry each;
    // an answer nobody waits for is dropped; system codes never reach it.
    void answerQueue()
    {
        MainWindow* w = makeWindow();
        RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link()) = new netThread(name(), false, false);
        RemoteBookLinkProbe::bookType(*MainWindowProbe::book(*w)->link()) = Enums::BT_Connection;
        // The direct call sets the flag in this thread before the next line runs. With the thread
        // stopped, the requests below are entered in the link's lists but not sent, so the test
        // alone decides which answers arrive.
        QMetaObject::invokeMethod(RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link()),
            "setStopped", Qt::DirectConnection, Q_ARG(bool, true));
        QMetaObject::invokeMethod(
            w, "sendRequest", Q_ARG(Enums::RCode, Enums::RC_LoadDetail), Q_ARG(QByteArray, QByteArray("1")));
        QMetaObject::invokeMethod(
            w, "sendRequest", Q_ARG(Enums::RCode, Enums::RC_LoadTree), Q_ARG(QByteArray, QByteArray("true")));
        // Entries stand in sending order: 11 for RC_LoadDetail, then 4 for RC_LoadTree. The
        // awaited code is that of the latest request, 4.
        QCOMPARE(
            RemoteBookLinkProbe::outstandingCodes(*MainWindowProbe::book(*w)->link()), QList<int>({11, 4}));
        QVERIFY(RemoteBookLinkProbe::waitingAnswer(*MainWindowProbe::book(*w)->link()));
        QCOMPARE(int(RemoteBookLinkProbe::awaitedCode(*MainWindowProbe::book(*w)->link())), 4);

        // Answers arrive in the opposite order of the requests. Code 4 removes its own entry and
        // leaves 11; the next packet has 106 outside and 11 as its second code, and it is the
        // second code that is matched. A further 11 then finds no entry.
        w->addToQueue(packet32(4, 1, "4"));
        QCOMPARE(RemoteBookLinkProbe::outstandingCodes(*MainWindowProbe::book(*w)->link()), QList<int>({11}));
        w->addToQueue(packet32(qint8(106), qint8(11), 2, QString(), "11")); // through the relay
        QVERIFY(RemoteBookLinkProbe::outstandingCodes(*MainWindowProbe::book(*w)->link()).isEmpty());
        w->addToQueue(packet32(11, 3, "late"));
        QVERIFY(RemoteBookLinkProbe::answerQueue(*MainWindowProbe::book(*w)->link()).isEmpty());
        QVERIFY(RemoteBookLinkProbe::outstandingCodes(*MainWindowProbe::book(*w)->link()).isEmpty());

        // Not waiting: one packet per arrival, code 24 removed.
        RemoteBookLinkProbe::waitingAnswer(*MainWindowProbe::book(*w)->link()) = false;
        w->addToQueue(packet32(24, 0, QByteArray()));
        QVERIFY(RemoteBookLinkProbe::answerQueue(*MainWindowProbe::book(*w)->link()).isEmpty());
        // Two packets with code 24 are put in the queue by hand. The arrival of code 9 must clear
        // both and hand on the 9 in the same pass, which leaves the queue empty.
        RemoteBookLinkProbe::answerQueue(*MainWindowProbe::book(*w)->link())
            << packet32(24, 0, QByteArray()) << packet32(24, 0, QByteArray());
        w->addToQueue(packet32(9, 0, QByteArray("{}")));
        QVERIFY(RemoteBookLinkProbe::answerQueue(*MainWindowProbe::book(*w)->link()).isEmpty());
        w->disconnectFromBook(false);
        QVERIFY(!RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link()));
        // Without a client thread a packet is dropped and the button is off.
        w->addToQueue(packet32(4, 0, QByteArray()));
        QVERIFY(RemoteBookLinkProbe::answerQueue(*MainWindowProbe::book(*w)->link()).isEmpty());
        QMetaObject::invokeMethod(w, "openWorkInfo");
        QVERIFY(!w->findChild<ctrlPopupWorkInfo*>());
    }

    // Closing the remote book does not wait for a request that waits for a
    // silent relay.
    void closeDoesNotWaitForTheClientThread()
    {
        // Waits no test outlasts: a close that waited for them would not end
        // within the hang bound.
        NetTimings slow = shortTimings();
        // Only these two waits are stretched, the others stay short. The scoped object must exist
        // before the window starts its client thread, and it is destroyed after everything
        // declared below it.
        slow.ack = 20 * Hang;
        slow.answer = 20 * Hang;
        NetTimings::Scoped longWaits(slow);
        ServedBook served;
        QVERIFY(served.start());
        RelayStandIn relay;
        KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))},
            QJsonObject({{name(), RelayStandIn::book(loopbackL4(), QString(), served.port, served.port)}}));
        MainWindow* w = makeWindow(true);
        const LeaveAtEnd leave {w};
        w->OpenBook(name(), -1, false);
        QVERIFY(connected());
        // Silenced only after the connection is up, because connecting uses the relay as well.
        QVERIFY(relay.set(0, "relayed", "silent"));
        QMetaObject::invokeMethod(
            w, "sendRequest", Q_ARG(Enums::RCode, Enums::RC_LoadDetail), Q_ARG(QByteArray, QByteArray("1")));
        // Code 11 is RC_LoadDetail. Once the relay has received it, the client thread is waiting
        // for the answer; closing earlier could miss that state and prove nothing.
        QVERIFY(relay.waitFor([](const RelayStandIn::Frame& f) { return f.in && f.code2 == 11; }, Hang));
        QElapsedTimer clock;
        clock.start();
        w->disconnectFromBook(true);
        // A close that waited for the answer would take about 20 times Hang, so the limit of one
        // Hang tells the two cases clearly apart.
        QVERIFY2(clock.elapsed() < Hang, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link()));
        QVERIFY(RemoteBookLinkProbe::retiredClients(*MainWindowProbe::book(*w)->link()).isEmpty());
        // Leaving quickly must not swallow the last message: a relayed frame with second code 105
        // still has to reach the relay.
        QVERIFY(relay.waitFor([](const RelayStandIn::Frame& f) { return f.in && f.code2 == 105; }, Hang));
    }
};

// Creates the application object and runs the private slots. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestShellRemote)
#include "tst_shell_remote.moc"
