// Served book on loopback: the overhead of a request (its write to its
// answer, minus the book's wait) and a load of many clients at once; then
// the hostile cases: a client gone with requests queued, logins beside one
// client's 100,000-request write, one client's flood of distinct requests,
// and (with the relay stand-in, port 95) eight guessers of a relayed login.
//
//   bench_network_served [--wait MS] [--requests N] [--clients N] [--each N] [--rounds N]
//                        [--guess-seconds N] [--no-relay]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include "BenchMemory.h"
#include "core/book/Enums.h"
#include "network/relay/RelayMessages.h"
#include "network/wire/NetTimings.h"
#include "network/wire/packet32.h"
#include "tests/network/HandClient.h"
#include "tests/network/ServedBook.h"
#include "tests/support/RelayStandIn.h"

namespace {

// Reads the resident memory of this process, which holds both the clients and the served book. A
// line such as "VmRSS:   5120 kB" loses its 6-character label, and the first field, 5120, is
// returned. Gives -1 where /proc has no such file or line.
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
    // run() changes these from the client's own thread and main reads them after the join, so they
    // need no lock.
    int answered = 0;
    int faults = 0;

    void run(quint16 port, int each)
    {
        HandClient c;
        if (!c.connectTo(port) || !c.login(QStringLiteral("alice"), QStringLiteral("secret"), 60000)) {
            // A client that can't log in counts its whole share of requests as faults, so it can't
            // go unnoticed in the round's totals.
            faults = each;
            return;
        }
        for (int i = 1; i <= each; ++i) {
            c.send(i, 5, kAdd);
            // Two frames belong to a request: first code 110, then the answer with the request's
            // own code 5 and number. The next request waits for both or for the timeout, so a
            // frame out of place shows up as a fault.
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

// Works on its own copy, so the caller's order stays. An even count gives the upper of the two
// middle values: of 10, the sixth. No values give -1.
double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The milliseconds of a login on a new connection; -1 when it failed.
double loginMs(quint16 port)
{
    HandClient c;
    if (!c.connectTo(port))
        return -1;
    // The clock starts once the connection stands, so only the login itself is timed.
    QElapsedTimer clock;
    clock.start();
    if (!c.login(QStringLiteral("alice"), QStringLiteral("secret"), 30000))
        return -1;
    return clock.nsecsElapsed() / 1e6;
}

double medianLoginMs(quint16 port, int count)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
        times.push_back(loginMs(port));
    return median(times);
}

// The milliseconds of one request of a logged-in client, answer included.
double requestMs(HandClient& c, int pn)
{
    // c must have no unread frames, or the two read here would belong to an earlier request. Their
    // codes aren't compared; fewer than two frames in 30 seconds give -1.
    QElapsedTimer clock;
    clock.start();
    c.send(pn, 4, "0");
    const QList<HandFrame> got = c.read(2, 30000);
    return got.size() == 2 ? clock.nsecsElapsed() / 1e6 : -1;
}

// One client sends 20 adds and closes; the live client's requests after it.
void goneClient(quint16 port, int wait)
{
    HandClient gone, live;
    if (!gone.connectTo(port) || !gone.login(QStringLiteral("alice"), QStringLiteral("secret"))
        || !live.connectTo(port) || !live.login(QStringLiteral("alice"), QStringLiteral("secret"))) {
        std::printf("gone client: login failed\n");
        return;
    }
    QByteArray batch;
    for (int pn = 1; pn <= 20; ++pn)
        batch += HandClient::frame(pn, 5, kAdd);
    gone.write(batch);
    // Twenty requests bring 40 frames when fully served. By the 20th the book has taken in at
    // least part of the batch, and closing then leaves answers outstanding.
    gone.read(20, 10000);
    // abort() drops the connection at once, without waiting for an orderly close; the pause after
    // it gives the book time to notice.
    gone.socket.abort();
    QTest::qWait(50);
    std::vector<double> times;
    for (int pn = 1; pn <= 10; ++pn)
        times.push_back(requestMs(live, pn));
    std::printf("after a client gone with 20 requests queued: the live client's requests answered %.1f ms "
                "apart (median of 10; the wait is %d ms)\n",
        median(times), wait);
}

// Logins beside one client's 100,000 requests in one write (the same request
// resent: acknowledged each time, queued once).
void loginsBesideALargeWrite(quint16 port, int wait)
{
    HandClient other;
    if (!other.connectTo(port) || !other.login(QStringLiteral("alice"), QStringLiteral("secret")))
        return;
    std::vector<double> quiet;
    for (int pn = 1; pn <= 5; ++pn)
        quiet.push_back(requestMs(other, pn) - wait);
    const double alone = medianLoginMs(port, 5);
    // The 100,000 copies share one number, 9. flood lives to the end of the function, so it
    // outlasts the measurements below.
    RepeatWriter flood(port, HandClient::frame(9, 4, "0"), 100000);
    if (!flood.started(60000))
        return;
    const double beside = medianLoginMs(port, 5);
    std::vector<double> busy;
    // The numbers go on from 5, since one used before could be taken for the same request sent
    // again.
    for (int pn = 6; pn <= 10; ++pn)
        busy.push_back(requestMs(other, pn) - wait);
    std::printf("login answer: alone %.1f ms, beside a client's 100,000-request write %.1f ms; another "
                "client's request overhead %.1f ms before, %.1f ms beside (medians of 5)\n",
        alone, beside, median(quiet), median(busy));
}

// One client writes 100,000 distinct requests at once, four times: past the cap
// it is disconnected; the resident memory before and after.
void floods(quint16 port)
{
    // Read before the batch is built, so the later figures include the batch's own megabytes, as
    // client and book share this process. The peak is reset so that VmHWM covers only the floods.
    const long before = BenchMemory::statusKiB("VmRSS");
    BenchMemory::resetPeakRss();
    QByteArray batch;
    batch.reserve(100000 * 40);
    // Numbers run from 1 to 250 and start over: i = 249 gives 250, i = 250 gives 1 again.
    // Neighbouring requests differ, so they aren't taken for one request resent.
    for (int i = 0; i < 100000; ++i)
        batch += HandClient::frame(1 + i % 250, 5, kAdd);
    for (int round = 1; round <= 4; ++round) {
        HandClient flood;
        if (!flood.connectTo(port) || !flood.login(QStringLiteral("alice"), QStringLiteral("secret"))) {
            std::printf("flood: login failed\n");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        flood.socket.write(batch);
        const bool closed = flood.closedWithin(60000);
        std::printf("flood %d: 100,000 requests in one write (%d bytes), %s after %lld ms; RSS %ld KiB "
                    "(before the floods %ld KiB, peak %ld KiB)\n",
            round, int(batch.size()), closed ? "disconnected" : "NOT disconnected", clock.elapsed(),
            BenchMemory::statusKiB("VmRSS"), before, BenchMemory::statusKiB("VmHWM"));
    }
    HandClient after;
    const bool served = after.connectTo(port)
        && after.login(QStringLiteral("alice"), QStringLiteral("secret")) && requestMs(after, 1) >= 0;
    std::printf("after the floods another client is %s\n", served ? "served" : "NOT served");
}

// Eight guessers of alice's password through the relay, every guess on a new
// relayed connection, for `seconds`, at the program's periods; meanwhile a
// local-network client's request overhead.
void relayedGuessers(int seconds)
{
    const NetTimings program;
    // This set of periods has its own requestDelay, so the overheads below subtract t.requestDelay
    // and not the --wait value that main uses.
    NetTimings t = program;
    t.heartbeat = 300;
    t.relayAnswer = 1500;
    NetTimings::Scoped scoped(t);
    RelayStandIn relay;
    QString why;
    if (!relay.start(QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))}, QJsonObject(), &why)) {
        std::printf("relayed guessers: relay stand-in not available (%s)\n", qPrintable(why));
        return;
    }
    ServedBook book(true, true, QStringLiteral("Guessed"));
    book.relays = QStringList {RelayStandIn::host(0)};
    if (!book.start()
        || !QTest::qWaitFor([&]() { return book.manager->Status() == Enums::TS_Connected; }, 15000)) {
        std::printf("relayed guessers: the book did not dock\n");
        return;
    }
    {
        QTcpSocket looker;
        looker.connectToHost(RelayStandIn::host(0), RelayMessages::RelayPort);
        looker.waitForConnected(5000);
        looker.write(RelayMessages::LookUp(book.name, 1).Frame());
        looker.waitForBytesWritten(1000);
        looker.waitForReadyRead(5000);
    }
    // The log is named after the book and lies beside the program. Removing it keeps lines of an
    // earlier run out of the count of password checks.
    const QString logPath = QDir(QCoreApplication::applicationDirPath()).filePath(book.name + ".log");
    QFile::remove(logPath);
    HandClient local;
    if (!local.connectTo(book.port) || !local.login(QStringLiteral("alice"), QStringLiteral("secret"))) {
        std::printf("relayed guessers: local login failed\n");
        return;
    }
    std::vector<double> quiet;
    for (int pn = 1; pn <= 3; ++pn)
        quiet.push_back(requestMs(local, pn) - t.requestDelay);

    std::atomic<bool> done {false};
    std::atomic<int> sent {0};
    std::vector<std::thread> guessers;
    // Port and address are copied before the threads start, so the guessers don't touch relay,
    // which this thread keeps using.
    const quint16 mp = relay.mpPort(0);
    const QHostAddress relayAt(RelayStandIn::host(0));
    for (int g = 0; g < 8; ++g) {
        // g is captured by value because the loop changes it. The rest is captured by reference,
        // so the threads must be joined before this function's variables go.
        guessers.emplace_back([&, g]() {
            for (int i = 0; i < 100000 && !done; ++i) {
                // A Qt socket belongs to the thread that made it, so the client is built here,
                // anew for each guess.
                HandClient c;
                if (c.connectTo(mp, relayAt)) {
                    // The login travels as the inner code of an RC_MidToServer frame. Thread and
                    // pass number make each password different, as in guess-3-17.
                    c.write(HandClient::frame(1, int(Enums::RC_MidToServer),
                        HandClient::loginPayload(
                            QStringLiteral("alice"), QStringLiteral("guess-%1-%2").arg(g).arg(i)),
                        int(Enums::RC_Login)));
                    ++sent;
                }
                // The pause holds the connection open for a moment and sets the pace: at most 50
                // guesses a second per thread, so at most about 4000 from eight threads in 10
                // seconds.
                QTest::qSleep(20);
                c.socket.abort();
            }
        });
    }
    QElapsedTimer run;
    run.start();
    std::vector<double> overhead;
    int pn = 10;
    while (run.elapsed() < seconds * 1000) {
        // The stand-in's log is read as it comes (a full pipe would stop it).
        relay.frames();
        QCoreApplication::processEvents();
        // ++pn is done before the % and the + 1, so the first number sent is 12, and after 250
        // comes 1. The numbers stay within 1 to 250.
        local.send(++pn % 250 + 1, 4, "0");
        QElapsedTimer clock;
        clock.start();
        QList<HandFrame> got;
        // Reading in 5 ms slices lets the relay's output be emptied while the answer is awaited.
        // Asking for 2 - got.size() frames keeps the count right when the two come in separate
        // slices.
        while (got.size() < 2 && clock.elapsed() < 30000) {
            relay.frames();
            QCoreApplication::processEvents();
            got += local.read(2 - got.size(), 5);
        }
        overhead.push_back(clock.nsecsElapsed() / 1e6 - t.requestDelay);
    }
    // Must be set before the joins; otherwise they would wait until the threads had made their
    // 100,000 passes.
    done = true;
    for (std::thread& g : guessers)
        g.join();
    QFile log(logPath);
    // Guesses and password checks are counted apart: sent by the threads, checks from the lines in
    // the book's log. A log that can't be opened leaves 0.
    int checks = 0;
    if (log.open(QIODevice::ReadOnly))
        checks = log.readAll().count("relayed login refused for \"alice\"");
    std::printf("eight relayed guessers, %d s: %d guesses on new connections, %d password checks; local "
                "client's overhead %.1f ms before, meanwhile median %.1f ms, worst %.1f ms (%d requests)\n",
        seconds, int(sent), checks, median(quiet), median(overhead),
        *std::max_element(overhead.begin(), overhead.end()), int(overhead.size()));
}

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
    const int guessSeconds = option(args, "--guess-seconds", 10);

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
        // Sized before the threads start and not changed while they run, because each thread holds
        // a reference to its own element.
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
        // Round 1 includes memory that is taken once and kept, so growth is better judged from its
        // end to the last round's.
        if (round == 0)
            rssFirst = rss;
        std::printf("load round %d: %d clients x %d requests, %d answered once and in order, %d faults, "
                    "%.0f ms, RSS %ld KiB\n",
            round + 1, clients, each, answered, faults, double(clock.elapsed()), rss);
    }
    std::printf("RSS before the load %ld KiB, after round 1 %ld KiB, after round %d %ld KiB\n", rssStart,
        rssFirst, rounds, rssKiB());
    goneClient(book.port, wait);
    loginsBesideALargeWrite(book.port, wait);
    floods(book.port);
    book.stop();
    if (!args.contains(QStringLiteral("--no-relay")))
        relayedGuessers(guessSeconds);
    std::printf("records added %d (expected %d)\n", book.recordCount() - recordsBefore, totalAnswered);
    // Only the faults of the load decide the exit status here; the cases after it just print their
    // figures. A failed start or an unanswered request in the overhead part has already returned
    // 1.
    return totalFaults == 0 ? 0 : 1;
}
