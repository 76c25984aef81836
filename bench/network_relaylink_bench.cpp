// A served book docked at the relay stand-in: the time from the book's start
// to its dock, and the relay route's overhead per request beyond the served
// book's wait with 10 relayed clients at once (client threads logging in
// through the relay). Needs port 95 (root) on the run's own loopback address.
//
//   bench_network_relaylink [--wait MS] [--rounds N] [--clients N]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/app/Settings.h"
#include "network/wire/NetTimings.h"
#include "tests/network/ClientProbe.h"
#include "tests/network/ServedBook.h"
#include "tests/support/RelayStandIn.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int wait = 50;
    int rounds = 5;
    int clients = 10;
    const QStringList args = app.arguments();
    // A name in the last place has no value after it and is skipped, so the default stays. When a
    // name is given twice, the later value wins.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--wait")
            wait = args[i + 1].toInt();
        else if (args[i] == "--rounds")
            rounds = args[i + 1].toInt();
        else if (args[i] == "--clients")
            clients = args[i + 1].toInt();
    }
    NetTimings t;
    t.requestDelay = wait;
    t.answer = 60000;
    NetTimings::Scoped timings(t);
    QTemporaryDir folder;
    Settings::SetAppFolder(folder.path());
    RelayStandIn relay;
    QString why;
    if (!relay.start(QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))}, QJsonObject(), &why)) {
        std::printf("relay stand-in not available: %s\n", qPrintable(why));
        return 1;
    }
    {
        QSettings ini(Settings::IniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Builtin/Relays"), RelayStandIn::relayListValue({RelayStandIn::host(0)}));
    }
    ServedBook book;
    book.relays = QStringList {RelayStandIn::host(0)};
    QElapsedTimer clock;
    clock.start();
    if (!book.start()) {
        std::printf("the book did not start\n");
        return 1;
    }
    const qint64 listening = clock.elapsed();
    // The time to listening was taken when start() returned; docking may still be under way, and
    // qWaitFor keeps events running meanwhile. With 12 ms to listening and 90 ms to the dock, the
    // last figure printed is 78 ms.
    if (!QTest::qWaitFor([&]() { return book.manager->Status() == Enums::TS_Connected; }, 30000)) {
        std::printf("the book did not dock\n");
        return 1;
    }
    const qint64 docked = clock.elapsed();
    std::printf("start to dock: %lld ms (start to listening %lld ms, listening to dock %lld ms)\n",
        static_cast<long long>(docked), static_cast<long long>(listening),
        static_cast<long long>(docked - listening));

    std::vector<std::unique_ptr<ClientProbe>> probes;
    for (int i = 0; i < clients; ++i) {
        // The logins are all started here and awaited in the next loop, so they overlap at the
        // relay.
        probes.emplace_back(new ClientProbe(QStringLiteral("Served"), true));
        probes.back()->connectTo(QStringLiteral("alice"), QStringLiteral("secret"));
    }
    for (auto& p : probes) {
        if (!p->waitCode(2, 120000)) {
            std::printf("a relayed login was not answered\n");
            return 1;
        }
    }
    QElapsedTimer all;
    all.start();
    for (int r = 0; r < rounds; ++r) {
        // The round's requests go out before any answer is awaited, which keeps the clients busy
        // at once. Waiting inside this loop would send the requests one by one.
        for (auto& p : probes)
            p->request(Enums::RC_LoadTree, "true");
        for (auto& p : probes) {
            // The third argument is the number of code 4 answers the probe must have had in total,
            // so in round 3 (r = 2) it is 3. An answer from an earlier round can't pass for the
            // new one.
            if (!p->waitCode(4, 120000, r + 1)) {
                std::printf("a relayed request was not answered\n");
                return 1;
            }
        }
    }
    const qint64 elapsed = all.elapsed();
    // A second answer to a request would come late, so it gets half a second to show up before the
    // count.
    QTest::qWait(500);
    bool once = true;
    for (auto& p : probes)
        once = once && p->codes().count(4) == rounds && p->timeouts.isEmpty();
    const int requests = rounds * clients;
    // The waits are taken as served one after another: 5 rounds of 10 clients at 50 ms make 2500
    // ms, so 3000 ms elapsed leaves 500 / 50 = 10 ms per request.
    std::printf("%d relayed clients x %d requests: %lld ms, served book's waits %d ms, overhead %.1f ms per "
                "request; every request answered exactly once: %s\n",
        clients, rounds, static_cast<long long>(elapsed), requests * wait,
        double(elapsed - qint64(requests) * wait) / requests, once ? "yes" : "no");
    for (auto& p : probes)
        p->teardown(true);
    book.stop();
    return once ? 0 : 1;
}
