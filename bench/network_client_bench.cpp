// The client thread on loopback: the overhead of a request by the local
// network and through the relay stand-in (its round trip minus the served
// book's wait), and the time from "open connection" to the tree of a
// 10,000-record remote book shown in the main window.
//
//   bench_network_client [--wait MS] [--requests N] [--records N]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/secrets/StoredPassword.h"
#include "core/text/Translator.h"
#include "network/client/netThread.h"
#include "network/wire/NetTimings.h"
#include "shell/window/MainWindow.h"
#include "tests/network/ClientProbe.h"
#include "tests/network/ServedBook.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/support/RelayStandIn.h"
#include "tests/support/TempBooks.h"
#include "tests/support/TestDb.h"

namespace {

// Takes the argument after the name. A missing name, or one that stands last, gives the fallback;
// a value that isn't a number becomes 0, as toInt gives.
int option(const QStringList& args, const char* name, int fallback)
{
    const int at = args.indexOf(QLatin1String(name));
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

// The relay list: the stand-in's one relay (read after its start).
void setRelays(const QString& iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setValue(QStringLiteral("Builtin/Relays"), RelayStandIn::relayListValue({RelayStandIn::host(0)}));
}

// Median and worst of the request overheads of one route; false on a fault.
bool route(bool viaRelay, quint16 port, int requests, int waitMs)
{
    RelayStandIn relay;
    QString why;
    QJsonObject books {{"Served", RelayStandIn::book("fwAAAQ==", QString(), port, port)}};
    if (!relay.start(QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))}, books, &why)) {
        std::fprintf(stderr, "relay stand-in: %s\n", qPrintable(why));
        return false;
    }
    setRelays(Settings::IniPath());
    ClientProbe probe(QStringLiteral("Served"), viaRelay);
    probe.connectTo(QStringLiteral("alice"), QStringLiteral("secret"));
    if (!probe.waitCode(2, 30000)) {
        std::fprintf(stderr, "login failed\n");
        return false;
    }
    // The answer ends a local event loop at once (no polling in the
    // measurement).
    QEventLoop loop;
    // An answer can come wrapped: a packet with code 106 has the inner code in code2. So both a
    // plain 11 and a 106 with code2 11 end the wait, and other packets leave the loop running.
    // With loop as the context the lambda runs in this thread, whichever thread emits the signal.
    QObject::connect(probe.client, &netThread::AddToQueue, &loop, [&loop](packet32 p) {
        if ((p.code == 106 ? p.code2 : p.code) == 11)
            loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    // quit() ends exec with 0 and this exit with 1, which is how the request loop tells an answer
    // from 30 seconds of silence.
    QObject::connect(&limit, &QTimer::timeout, &loop, [&loop]() { loop.exit(1); });
    std::vector<double> ms;
    for (int i = 0; i < requests; ++i) {
        QElapsedTimer clock;
        clock.start();
        probe.request(Enums::RC_LoadDetail, "1");
        limit.start(30000);
        if (loop.exec() != 0) {
            std::fprintf(stderr, "request %d not answered\n", i);
            return false;
        }
        // Only the time beyond the served book's own wait counts: a round trip of 26.5 ms with a
        // wait of 20 gives 6.5 ms. main sets the same number as requestDelay, and the two must
        // agree.
        ms.push_back(clock.nsecsElapsed() / 1e6 - waitMs);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s: %d requests, overhead (round trip minus the %d ms wait): median %.2f ms, worst %.2f ms "
                "(target under %d ms)\n",
        viaRelay ? "relay route " : "local network", requests, waitMs, ms[ms.size() / 2], ms.back(),
        viaRelay ? 40 : 20);
    probe.teardown(true);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int waitMs = option(args, "--wait", 20);
    const int requests = option(args, "--requests", 100);
    const int records = option(args, "--records", 10000);

    NetTimings t;
    t.requestDelay = waitMs;
    NetTimings::Scoped timings(t);
    TempBooks window;
    Settings::SetAppFolder(window.appPath());

    {
        ServedBook served;
        if (!served.start()) {
            std::fprintf(stderr, "the served book did not start\n");
            return 1;
        }
        if (!route(false, served.port, requests, waitMs) || !route(true, served.port, requests, waitMs))
            return 1;
    }

    // A remote book of `records` records, opened in the main window.
    Translator translator(QStringLiteral("en"));
    translator.LoadLanguages();
    usefulFunctions useful;
    ServedBook big;
    {
        // removeDatabase needs the connection out of use, so db and q live in the inner scope and
        // are gone before it is called.
        const QString connection = QStringLiteral("fill");
        {
            QSqlDatabase db = TestDb::open(big.dbPath(), connection);
            QSqlQuery q(db);
            // One transaction covers the inserts. Without it the database would commit row by row,
            // and 10,000 commits would take far longer.
            db.transaction();
            q.prepare(
                "INSERT INTO tMain (parId, sequence, createTime, value) VALUES (0, ?, 1700000000000, ?)");
            for (int i = 0; i < records; ++i) {
                // Values bind in the order of the question marks: sequence, then value. parId is 0
                // in each inserted row, so the records lie at the top level, which is what the
                // wait below counts.
                q.addBindValue(100 + i);
                q.addBindValue(QStringLiteral("Record %1").arg(i));
                q.exec();
            }
            db.commit();
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }
    if (!big.start()) {
        std::fprintf(stderr, "the big book did not start\n");
        return 1;
    }
    RelayStandIn relay;
    QString why;
    if (!relay.start(QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))},
            QJsonObject {{"Served", RelayStandIn::book("fwAAAQ==", QString(), big.port)}}, &why)) {
        std::fprintf(stderr, "relay stand-in: %s\n", qPrintable(why));
        return 1;
    }
    setRelays(window.globalIniPath());
    {
        QSettings book(QDir(window.bookFolder("Served")).filePath("KestBook1_0.ini"), QSettings::IniFormat);
        book.setValue("Properties/Type", 3);
        book.setValue("Properties/Login", "alice");
        book.setValue("Properties/Dw", StoredPassword::Write("secret"));
    }
    MainWindow::SetTrayAvailability(1);
    auto w = std::make_unique<MainWindow>();
    w->show();
    w->Init(QString());
    // The window is already built and shown by now, so the time covers only the opening.
    QElapsedTimer clock;
    clock.start();
    w->OpenBook(QStringLiteral("Served"), -1, false);
    // qWaitFor runs the event loop between checks, which lets the answers arrive and the tree
    // fill. page() can be null at first and is tested before use. The test is >= so that records
    // the served book may already hold don't upset it.
    const bool shown = QTest::qWaitFor(
        [&]() {
            return MainWindowProbe::book(*w)->page()
                && MainWindowProbe::book(*w)->page()->tree()->topLevelItemCount() >= records;
        },
        120000);
    const qint64 elapsed = clock.elapsed();
    if (!shown) {
        std::fprintf(stderr, "the tree was not shown\n");
        return 1;
    }
    QApplication::processEvents();
    std::printf("open connection to the tree of a %d-record remote book shown: %lld ms "
                "(look-up, login, %d ms wait, tree answer, tree filled)\n",
        MainWindowProbe::book(*w)->page()->tree()->topLevelItemCount(), elapsed, waitMs);
    // The window is destroyed before the app folder is reset, so its closing still finds the
    // folder it was opened with.
    w.reset();
    Settings::SetAppFolder(QString());
    return 0;
}
