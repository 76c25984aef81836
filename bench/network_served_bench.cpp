// Served book on loopback: the overhead of a request (its write to its
// answer, minus the book's wait) and a load of many clients at once.
//
//   bench_network_served [--wait MS] [--requests N] [--clients N] [--each N] [--rounds N]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "network/NetTimings.h"
#include "tests/network/HandClient.h"
#include "tests/network/ServedBook.h"

namespace {

long rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

int option(const QStringList& args, const char* name, int fallback)
{
    const int at = args.indexOf(QLatin1String(name));
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

const QByteArray kAdd = QByteArray("{\"parentId\":0,\"prevSeq\":0}");

// One client of the load: logs in and sends its requests one after the
// other; counts answers out of order or missing.
struct LoadClient
{
    int answered = 0;
    int faults = 0;

    void run(quint16 port, int each)
    {
        HandClient c;
        if (!c.connectTo(port) || !c.login(QStringLiteral("alice"), QStringLiteral("secret"), 60000)) {
            faults = each;
            return;
        }
        for (int i = 1; i <= each; ++i) {
            c.send(i, 5, kAdd);
            const QList<HandFrame> got = c.read(2, 60000);
            if (got.size() == 2 && got[0].code == 110 && got[1].code == 5 && got[1].pn == i)
                ++answered;
            else
                ++faults;
        }
        if (!c.silentFor(50))
            ++faults; // an answer twice
        c.send(each + 1, 105, QByteArray());
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int wait = option(args, "--wait", 50);
    const int requests = option(args, "--requests", 100);
    const int clients = option(args, "--clients", 20);
    const int each = option(args, "--each", 10);
    const int rounds = option(args, "--rounds", 5);

    NetTimings timings;
    timings.requestDelay = wait;
    NetTimings::Scoped scoped(timings);

    ServedBook book;
    const int recordsBefore = book.recordCount();
    if (!book.start()) {
        std::fprintf(stderr, "the served book did not start\n");
        return 1;
    }

    // Overhead of one request.
    {
        HandClient c;
        if (!c.connectTo(book.port) || !c.login(QStringLiteral("alice"), QStringLiteral("secret"))) {
            std::fprintf(stderr, "login failed\n");
            return 1;
        }
        std::vector<double> overhead;
        for (int i = 0; i < requests; ++i) {
            QElapsedTimer clock;
            clock.start();
            c.send(1 + i % 251, 4, "0");
            const QList<HandFrame> got = c.read(2, 30000);
            const double ms = clock.nsecsElapsed() / 1e6 - wait;
            if (got.size() != 2 || got[1].code != 4) {
                std::fprintf(stderr, "request %d not answered\n", i);
                return 1;
            }
            overhead.push_back(ms);
        }
        std::sort(overhead.begin(), overhead.end());
        std::printf("request overhead over %d requests (answer time minus the %d ms wait): median %.2f ms, "
                    "worst %.2f ms\n",
            requests, wait, overhead[overhead.size() / 2], overhead.back());
    }

    // Many clients at once.
    const long rssStart = rssKiB();
    long rssFirst = 0;
    int totalFaults = 0;
    int totalAnswered = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<LoadClient> load(static_cast<size_t>(clients));
        std::vector<std::thread> threads;
        QElapsedTimer clock;
        clock.start();
        for (LoadClient& client : load)
            threads.emplace_back([&client, &book, each]() { client.run(book.port, each); });
        for (std::thread& t : threads)
            t.join();
        int answered = 0, faults = 0;
        for (const LoadClient& client : load) {
            answered += client.answered;
            faults += client.faults;
        }
        totalAnswered += answered;
        totalFaults += faults;
        const long rss = rssKiB();
        if (round == 0)
            rssFirst = rss;
        std::printf("load round %d: %d clients x %d requests, %d answered once and in order, %d faults, "
                    "%.0f ms, RSS %ld KiB\n",
            round + 1, clients, each, answered, faults, double(clock.elapsed()), rss);
    }
    std::printf("RSS before the load %ld KiB, after round 1 %ld KiB, after round %d %ld KiB\n", rssStart,
        rssFirst, rounds, rssKiB());
    book.stop();
    std::printf("records added %d (expected %d)\n", book.recordCount() - recordsBefore, totalAnswered);
    return totalFaults == 0 ? 0 : 1;
}
