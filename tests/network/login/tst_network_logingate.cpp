// The gate that takes a served book's logins to their password check: one
// check at a time, off the gate's thread, each once its origin's penalty has
// passed, the origins taking turns, with caps on what may wait.
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

#include "network/login/LoginGate.h"

namespace {

// A wait that only a hang reaches.
constexpr int Hang = 30000;

// A check held on its worker until released.
struct Held
{
    QSemaphore entered;
    QSemaphore release;
};

// What the checks and answers of one gate did, in the order they did it.
class Record : public QObject
{
public:
    explicit Record(QObject* parent = nullptr)
        : QObject(parent)
    {
        clock.start();
    }

    struct Answer
    {
        QString id;
        bool accepted = false;
        int penalty = 0;
        qint64 at = 0;
        bool inGateThread = false;
    };

    // A check that notes its start (and its thread) and gives `result`;
    // held until released when `held` is set.
    LoginGate::Check check(const QString& id, bool result, std::shared_ptr<Held> held = nullptr)
    {
        return [this, id, result, held]() {
            const int now = ++running;
            maxRunning = qMax(maxRunning.load(), now);
            {
                QMutexLocker locker(&lock);
                checked << id;
                startedAt.insert(id, clock.elapsed());
                if (QThread::currentThread() == thread())
                    checkedInGateThread = true;
            }
            if (held) {
                held->entered.release();
                held->release.acquire();
            }
            --running;
            return result;
        };
    }

    LoginGate::Done done(const QString& id)
    {
        return [this, id](bool accepted, int penalty) {
            answers << Answer {id, accepted, penalty, clock.elapsed(), QThread::currentThread() == thread()};
        };
    }

    bool submit(LoginGate& gate, const QString& id, const QString& origin, const QString& login, bool result,
        std::shared_ptr<Held> held = nullptr)
    {
        return gate.Submit(id, origin, login, check(id, result, std::move(held)), this, done(id));
    }

    // Submits a check held on its worker and waits until it runs; null when
    // it was not queued or did not start.
    std::shared_ptr<Held> hold(LoginGate& gate, const QString& id, const QString& origin, bool result)
    {
        auto held = std::make_shared<Held>();
        if (!submit(gate, id, origin, QStringLiteral("a"), result, held)
            || !held->entered.tryAcquire(1, Hang))
            return nullptr;
        return held;
    }

    QStringList checkedIds()
    {
        QMutexLocker locker(&lock);
        return checked;
    }
    qint64 started(const QString& id)
    {
        QMutexLocker locker(&lock);
        return startedAt.value(id, -1);
    }
    QStringList answeredIds() const
    {
        QStringList ids;
        for (const Answer& a : answers)
            ids << a.id;
        return ids;
    }

    QElapsedTimer clock;
    QList<Answer> answers;
    std::atomic<int> running {0};
    std::atomic<int> maxRunning {0};
    bool checkedInGateThread = false;

private:
    QMutex lock;
    QStringList checked;
    QHash<QString, qint64> startedAt;
};

// Milliseconds of timer rounding between the gate's clock and the test's.
constexpr qint64 Rounding = 2;

} // namespace

class TestNetworkLoginGate : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void penaltiesByOriginAndLogin_data();
    void penaltiesByOriginAndLogin();
    void originsTakeTurnsOneCheckAtATime();
    void refusedOriginWaitsWhileOthersAreChecked();
    void waitingCaps_data();
    void waitingCaps();
    void loginPastItsDeadlineIsNotChecked();
    void forgottenAndGoneLoginsAreNotAnswered();
    void stopDropsEverything();
    void gateGoneWhileACheckRuns();
};

void TestNetworkLoginGate::cleanup()
{
    // No check of one case runs into the next.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(Hang));
}

// Logins one after the other, each submitted by the answer of the one
// before: "origin/login+" is accepted, "origin/login-" refused. The penalty
// each refusal reports, and the check of an origin's next login starts no
// sooner than the penalty of its last refusal.
void TestNetworkLoginGate::penaltiesByOriginAndLogin_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("cap");
    QTest::addColumn<QStringList>("logins");
    QTest::addColumn<QList<int>>("penalties"); // of the refusals, in order

    QTest::newRow("doubles up to the cap")
        << 50 << 200 << QStringList {"x/a-", "x/a-", "x/a-", "x/a-", "x/a-"}
        << QList<int> {50, 100, 200, 200, 200};
    QTest::newRow("a cap below the first penalty is the first")
        << 100 << 10 << QStringList {"x/a-", "x/a-"} << QList<int> {100, 100};
    QTest::newRow("each origin its own")
        << 20 << 1000 << QStringList {"x/a-", "y/a-", "x/a-", "y/a-", "z/a-", "x/a-"}
        << QList<int> {20, 20, 40, 40, 20, 80};
    QTest::newRow("refusals of two logins add up")
        << 20 << 1000 << QStringList {"x/a-", "x/b-", "x/a-"} << QList<int> {20, 40, 80};
    QTest::newRow("a success resets its login's refusals")
        << 20 << 1000 << QStringList {"x/a-", "x/a-", "x/a+", "x/a-"} << QList<int> {20, 40, 20};
    QTest::newRow("another login's success keeps the penalty")
        << 20 << 1000 << QStringList {"x/a-", "x/b+", "x/a-", "x/b+", "x/a-"} << QList<int> {20, 40, 80};
    QTest::newRow("a success leaves the other login's refusals")
        << 20 << 1000 << QStringList {"x/a-", "x/b-", "x/a+", "x/a-"} << QList<int> {20, 40, 40};
    QTest::newRow("a success of another origin changes nothing")
        << 20 << 1000 << QStringList {"x/a-", "y/a+", "x/a-"} << QList<int> {20, 40};
}

void TestNetworkLoginGate::penaltiesByOriginAndLogin()
{
    QFETCH(int, first);
    QFETCH(int, cap);
    QFETCH(QStringList, logins);
    QFETCH(QList<int>, penalties);
    LoginGate gate(first, cap, Hang, 100, 10);
    Record record;
    const auto originOf = [&logins](int i) { return logins[i].section(QLatin1Char('/'), 0, 0); };
    const auto acceptedOf = [&logins](int i) { return logins[i].endsWith(QLatin1Char('+')); };
    // Each answer submits the next login at once: no time of the test's
    // own passes between them.
    std::function<bool(int)> submit = [&](int i) {
        const QString id = QString::number(i);
        const LoginGate::Done done = record.done(id);
        return gate.Submit(id, originOf(i), logins[i].section(QLatin1Char('/'), 1).chopped(1),
            record.check(id, acceptedOf(i)), &record, [&, done, i](bool accepted, int penalty) {
                done(accepted, penalty);
                if (i + 1 < logins.size())
                    QVERIFY(submit(i + 1));
            });
    };
    QVERIFY(submit(0));
    QVERIFY(gate.Holds(QStringLiteral("0")));
    QTRY_COMPARE_WITH_TIMEOUT(record.answers.size(), logins.size(), Hang);

    QHash<QString, qint64> penaltyEnds; // by origin, on the test's clock
    QList<int> got;
    for (int i = 0; i < logins.size(); ++i) {
        const Record::Answer& answer = record.answers[i];
        const QString origin = originOf(i);
        QCOMPARE(answer.id, QString::number(i));
        QCOMPARE(answer.accepted, acceptedOf(i));
        QVERIFY(answer.inGateThread);
        const qint64 started = record.started(answer.id);
        QVERIFY2(started >= penaltyEnds.value(origin) - Rounding,
            qPrintable(QStringLiteral("login %1 checked at %2 ms, its origin's penalty ends at %3 ms")
                           .arg(i)
                           .arg(started)
                           .arg(penaltyEnds.value(origin))));
        if (answer.accepted) {
            QCOMPARE(answer.penalty, 0);
            continue;
        }
        got << answer.penalty;
        penaltyEnds.insert(origin, answer.at + answer.penalty);
    }
    QCOMPARE(got, penalties);
    QVERIFY(!record.checkedInGateThread);
    QVERIFY(!gate.Holds(QString::number(logins.size() - 1)));
}

// Logins of two origins submitted while a check runs, none refused: one
// check runs at a time, and the waiting origins take turns in the order
// they came.
void TestNetworkLoginGate::originsTakeTurnsOneCheckAtATime()
{
    LoginGate gate(20, 80, Hang, 100, 10);
    Record record;
    const auto first = record.hold(gate, QStringLiteral("x1"), QStringLiteral("x"), true);
    QVERIFY(first);
    // While x1 is checked, the others wait their turns.
    for (const QString id : {"x2", "x3", "y1", "y2"})
        QVERIFY(record.submit(gate, id, id.left(1), QStringLiteral("a"), true));
    QVERIFY(gate.Holds(QStringLiteral("x1")));
    QVERIFY(gate.Holds(QStringLiteral("y2")));
    QCOMPARE(record.checkedIds(), QStringList {"x1"});
    first->release.release();
    QTRY_COMPARE_WITH_TIMEOUT(record.answers.size(), 5, Hang);
    QCOMPARE(record.checkedIds(), (QStringList {"x1", "x2", "y1", "x3", "y2"}));
    QCOMPARE(record.answeredIds(), record.checkedIds());
    QCOMPARE(record.maxRunning.load(), 1);
}

// While one origin waits out its penalty, another's logins are checked; the
// refused origin's next login comes after them, no sooner than its penalty.
void TestNetworkLoginGate::refusedOriginWaitsWhileOthersAreChecked()
{
    const int penalty = 1000;
    LoginGate gate(penalty, penalty, Hang, 100, 10);
    Record record;
    QVERIFY(record.submit(gate, QStringLiteral("x1"), QStringLiteral("x"), QStringLiteral("a"), false));
    QTRY_COMPARE_WITH_TIMEOUT(record.answers.size(), 1, Hang);
    QCOMPARE(record.answers[0].penalty, penalty);
    QVERIFY(record.submit(gate, QStringLiteral("x2"), QStringLiteral("x"), QStringLiteral("a"), true));
    QVERIFY(record.submit(gate, QStringLiteral("y1"), QStringLiteral("y"), QStringLiteral("a"), true));
    QVERIFY(record.submit(gate, QStringLiteral("y2"), QStringLiteral("y"), QStringLiteral("a"), true));
    QTRY_COMPARE_WITH_TIMEOUT(record.answers.size(), 4, Hang);
    QCOMPARE(record.checkedIds(), (QStringList {"x1", "y1", "y2", "x2"}));
    QVERIFY2(record.started(QStringLiteral("x2")) >= record.answers[0].at + penalty - Rounding,
        qPrintable(QString::number(record.started(QStringLiteral("x2")) - record.answers[0].at)));
}

// Logins submitted while a held check runs: "id@origin" is a submission
// (true when queued), "-id" forgets one. At most `maxWaiting` wait at once,
// `maxPerOrigin` of one origin, one of each id.
void TestNetworkLoginGate::waitingCaps_data()
{
    QTest::addColumn<int>("maxWaiting");
    QTest::addColumn<int>("maxPerOrigin");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<bool>>("queued"); // of the submissions
    QTest::addColumn<QStringList>("checked"); // after the held check, in order

    QTest::newRow("per origin") << 10 << 2 << QStringList {"1@x", "2@x", "3@x", "4@y"}
                                << QList<bool> {true, true, false, true} << QStringList {"1", "4", "2"};
    QTest::newRow("in all") << 3 << 10 << QStringList {"1@x", "2@y", "3@z", "4@w"}
                            << QList<bool> {true, true, true, false} << QStringList {"1", "2", "3"};
    QTest::newRow("one login of an id waits") << 10 << 10 << QStringList {"1@x", "1@y", "2@y"}
                                              << QList<bool> {true, false, true} << QStringList {"1", "2"};
    QTest::newRow("the running check's id may wait once more")
        << 10 << 10 << QStringList {"held@z", "held@z"} << QList<bool> {true, false} << QStringList {"held"};
    QTest::newRow("a forgotten login leaves its place")
        << 2 << 2 << QStringList {"1@x", "2@x", "-1", "3@x", "4@y"} << QList<bool> {true, true, true, false}
        << QStringList {"2", "3"};
    QTest::newRow("forgetting an unknown id frees nothing")
        << 2 << 10 << QStringList {"1@x", "2@y", "-9", "3@z"} << QList<bool> {true, true, false}
        << QStringList {"1", "2"};
}

void TestNetworkLoginGate::waitingCaps()
{
    QFETCH(int, maxWaiting);
    QFETCH(int, maxPerOrigin);
    QFETCH(QStringList, events);
    QFETCH(QList<bool>, queued);
    QFETCH(QStringList, checked);
    LoginGate gate(20, 80, Hang, maxWaiting, maxPerOrigin);
    Record record;
    const auto held = record.hold(gate, QStringLiteral("held"), QStringLiteral("z"), true);
    QVERIFY(held);
    QList<bool> got;
    for (const QString& event : events) {
        if (event.startsWith(QLatin1Char('-'))) {
            gate.Forget(event.mid(1));
            continue;
        }
        got << record.submit(gate, event.section(QLatin1Char('@'), 0, 0), event.section(QLatin1Char('@'), 1),
            QStringLiteral("a"), true);
    }
    QCOMPARE(got, queued);
    held->release.release();
    QTRY_COMPARE_WITH_TIMEOUT(record.answers.size(), 1 + checked.size(), Hang);
    QCOMPARE(record.checkedIds(), QStringList {"held"} + checked);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(Hang));
    QCoreApplication::processEvents();
    QCOMPARE(record.answers.size(), 1 + checked.size());
}

// A login that waited longer than the deadline for its turn leaves
// unchecked and unanswered; its id may try again.
void TestNetworkLoginGate::loginPastItsDeadlineIsNotChecked()
{
    const int deadline = 50;
    LoginGate gate(20, 80, deadline, 100, 10);
    Record record;
    const auto held = record.hold(gate, QStringLiteral("held"), QStringLiteral("z"), true);
    QVERIFY(held);
    QVERIFY(record.submit(gate, QStringLiteral("late"), QStringLiteral("x"), QStringLiteral("a"), true));
    QElapsedTimer waited;
    waited.start();
    // Past the deadline (how far past does not change the outcome).
    QTRY_VERIFY_WITH_TIMEOUT(waited.elapsed() > deadline, Hang);
    held->release.release();
    QTRY_COMPARE_WITH_TIMEOUT(record.answers.size(), 1, Hang);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(Hang));
    QCoreApplication::processEvents();
    QCOMPARE(record.checkedIds(), QStringList {"held"});
    QCOMPARE(record.answeredIds(), QStringList {"held"});
    QVERIFY(!gate.Holds(QStringLiteral("late")));

    QVERIFY(record.submit(gate, QStringLiteral("late"), QStringLiteral("x"), QStringLiteral("a"), true));
    QTRY_COMPARE_WITH_TIMEOUT(record.answers.size(), 2, Hang);
    QCOMPARE(record.checkedIds(), (QStringList {"held", "late"}));
}

// A waiting login forgotten, or whose context is gone, is not checked; the
// running one, forgotten, is checked and its refusal counted, but not
// answered.
void TestNetworkLoginGate::forgottenAndGoneLoginsAreNotAnswered()
{
    const int penalty = 100;
    LoginGate gate(penalty, 1000, Hang, 100, 10);
    Record record;
    const auto held = record.hold(gate, QStringLiteral("running"), QStringLiteral("x"), false);
    QVERIFY(held);
    QVERIFY(record.submit(gate, QStringLiteral("forgotten"), QStringLiteral("y"), QStringLiteral("a"), true));
    auto* context = new QObject;
    QVERIFY(gate.Submit(QStringLiteral("orphan"), QStringLiteral("w"), QStringLiteral("a"),
        record.check(QStringLiteral("orphan"), true), context, record.done(QStringLiteral("orphan"))));
    QVERIFY(record.submit(gate, QStringLiteral("kept"), QStringLiteral("v"), QStringLiteral("a"), true));
    gate.Forget(QStringLiteral("forgotten"));
    gate.Forget(QStringLiteral("running"));
    delete context;
    QVERIFY(!gate.Holds(QStringLiteral("forgotten")));
    QVERIFY(gate.Holds(QStringLiteral("running"))); // its check goes on
    held->release.release();
    QTRY_COMPARE_WITH_TIMEOUT(record.answers.size(), 1, Hang);
    QCOMPARE(record.answeredIds(), QStringList {"kept"});
    QCOMPARE(record.checkedIds(), (QStringList {"running", "kept"}));

    // The unanswered refusal still counts for its origin.
    QVERIFY(record.submit(gate, QStringLiteral("next"), QStringLiteral("x"), QStringLiteral("a"), false));
    QTRY_COMPARE_WITH_TIMEOUT(record.answers.size(), 2, Hang);
    QCOMPARE(record.answers[1].penalty, 2 * penalty);
}

// Stop drops the waiting logins, leaves the running check unanswered and
// takes no more.
void TestNetworkLoginGate::stopDropsEverything()
{
    LoginGate gate(20, 80, Hang, 100, 10);
    Record record;
    const auto held = record.hold(gate, QStringLiteral("running"), QStringLiteral("x"), true);
    QVERIFY(held);
    QVERIFY(record.submit(gate, QStringLiteral("waiting"), QStringLiteral("y"), QStringLiteral("a"), true));
    gate.Stop();
    QVERIFY(!gate.Holds(QStringLiteral("running")));
    QVERIFY(!gate.Holds(QStringLiteral("waiting")));
    QVERIFY(!record.submit(gate, QStringLiteral("after"), QStringLiteral("z"), QStringLiteral("a"), true));
    held->release.release();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(Hang));
    QCoreApplication::processEvents();
    QCOMPARE(record.checkedIds(), QStringList {"running"});
    QVERIFY(record.answers.isEmpty());
}

// The gate destroyed while its check runs: the check ends without it.
void TestNetworkLoginGate::gateGoneWhileACheckRuns()
{
    Record record;
    auto* gate = new LoginGate(20, 80, Hang, 100, 10);
    const auto held = record.hold(*gate, QStringLiteral("running"), QStringLiteral("x"), false);
    QVERIFY(held);
    delete gate;
    held->release.release();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(Hang));
    QCoreApplication::processEvents();
    QVERIFY(record.answers.isEmpty());
}

QTEST_GUILESS_MAIN(TestNetworkLoginGate)
#include "tst_network_logingate.moc"
