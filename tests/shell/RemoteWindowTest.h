#pragma once

// The main window on a remote book: a served book of a second "instance" (a
// DBManager on loopback with its own Books folder) reached through the
// client thread, with the program folder, the periods and the window each
// test makes.
#include <QDir>
#include <QSettings>
#include <QtTest>

#include <memory>

#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/secrets/StoredPassword.h"
#include "network/wire/NetTimings.h"
#include "shell/remote/RemoteBookLink.h"
#include "shell/window/MainWindow.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/shell/RemoteLinkProbe.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/RelayStandIn.h"
#include "tests/support/TempBooks.h"
#include "tests/support/TestDb.h"

class RemoteWindowTest : public QObject
{
protected:
    // The one limit of a wait for a state: only a hang reaches it (a login's
    // password check under the sanitizers takes seconds on a busy machine).
    static constexpr int Hang = 60000;
    static QString name() { return QStringLiteral("Served"); }
    static QString loopbackL4() { return QStringLiteral("fwAAAQ=="); }

    // Short periods for the steps the tests wait through. The waits for a
    // served book's answers keep a margin for a slow build (the sanitizers,
    // a loaded machine): a request that outlasts them ends in a question no
    // test expects.
    static NetTimings shortTimings()
    {
        NetTimings t;
        t.requestDelay = 5;
        t.lookUp = 1500;
        t.lanConnect = 1000;
        t.lanAnswer = 10000;
        t.lanResend = 1000;
        t.relayConnect = 1000;
        t.relayLoginStep = 1000;
        t.ack = 20000;
        t.answer = 30000;
        return t;
    }

    // Leaves the window's book before a test's served books go: their
    // closing must never meet a question that nobody answers any more.
    struct LeaveAtEnd
    {
        MainWindow* window;
        ~LeaveAtEnd() { window->disconnectFromBook(false); }
    };

    ProcessServices services;
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<NetTimings::Scoped> timings;

    void startCase()
    {
        services.setUp();
        TestDb::registerDriver();
        timings.reset(new NetTimings::Scoped(shortTimings()));
    }
    void startTest()
    {
        app = std::make_unique<TempBooks>();
        services.setAppFolder(app->appPath());
        MainWindow::SetTrayAvailability(1);
    }
    void endTest()
    {
        window.reset();
        app.reset();
        services.setAppFolder(QString());
        MainWindow::SetTrayAvailability(-1);
    }
    void endCase() { timings.reset(); }

    MainWindow* makeWindow(bool relayOnly = false, const QString& login = QStringLiteral("alice"))
    {
        QSettings ini(app->globalIniPath(), QSettings::IniFormat);
        ini.setValue("Lg", "en");
        if (relayOnly)
            ini.setValue("inet", 1);
        ini.setValue("Builtin/Relays", RelayStandIn::relayListValue({RelayStandIn::host(0)}));
        ini.sync();
        QSettings book(QDir(app->bookFolder(name())).filePath("KestBook1_0.ini"), QSettings::IniFormat);
        book.setValue("Properties/Type", 3);
        book.setValue("Properties/Login", login);
        book.setValue("Properties/Dw", StoredPassword::Write(login.isEmpty() ? QString() : "secret"));
        book.sync();
        window = std::make_unique<MainWindow>();
        window->show();
        window->Init(QString());
        return window.get();
    }

    formBook* page() { return MainWindowProbe::book(*window)->page(); }

    // The remote book is open and its tree shows.
    bool connected(int timeoutMs = Hang)
    {
        return QTest::qWaitFor(
            [this]() {
                return RemoteBookLinkProbe::bookType(*MainWindowProbe::book(*window)->link()) != -1
                    && page()->tree()->topLevelItemCount() > 0;
            },
            timeoutMs);
    }
};
