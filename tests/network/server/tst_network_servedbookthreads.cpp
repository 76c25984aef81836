// The list of the served books' threads: stops asked in each manager's own
// thread, waited for within a limit.
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

#include "network/server/ServedBookThreads.h"

namespace {

// Stands for a served book's manager: its stop ends its thread unless told
// to hang on.
class FakeManager : public QObject
{
    Q_OBJECT
public:
    std::atomic<int> asked {0};
    std::atomic<QThread*> askedIn {nullptr};
    std::atomic<bool> ends {true};

public slots:
    void preparingToDie()
    {
        askedIn = QThread::currentThread();
        ++asked;
        if (ends)
            thread()->quit();
    }
};

// A manager living in a started thread of its own, listed or not.
struct Started
{
    explicit Started(bool listed = true, bool ends = true)
    {
        manager.ends = ends;
        manager.moveToThread(&thread);
        thread.start();
        if (listed)
            ServedBookThreads::Add(&manager, &thread);
    }
    ~Started()
    {
        ServedBookThreads::Remove(&manager);
        thread.quit();
        thread.wait();
    }
    FakeManager manager;
    QThread thread;
};

} // namespace

class TestNetworkServedBookThreads : public QObject
{
    Q_OBJECT
private slots:
    void stopIsAskedInTheManagersThread();
    void stopGivesUpAtTheLimit();
    void requestStopDoesNotWait();
    void unlistedOrEndedManagersAreNotAsked();
    void stopAllEndsEveryRunningOne();
};

void TestNetworkServedBookThreads::stopIsAskedInTheManagersThread()
{
    Started book;
    QVERIFY(ServedBookThreads::Stop(&book.manager, 5000));
    QVERIFY(book.thread.isFinished());
    QCOMPARE(book.manager.asked.load(), 1);
    QCOMPARE(book.manager.askedIn.load(), &book.thread);
    // Its thread ended: a second stop asks nothing.
    QVERIFY(ServedBookThreads::Stop(&book.manager, 5000));
    QCOMPARE(book.manager.asked.load(), 1);
}

void TestNetworkServedBookThreads::stopGivesUpAtTheLimit()
{
    Started book(true, false);
    QVERIFY(!ServedBookThreads::Stop(&book.manager, 50));
    QTRY_COMPARE(book.manager.asked.load(), 1);
    QVERIFY(book.thread.isRunning());
}

void TestNetworkServedBookThreads::requestStopDoesNotWait()
{
    Started book(true, false);
    QVERIFY(ServedBookThreads::RequestStop(&book.manager));
    QTRY_COMPARE(book.manager.asked.load(), 1);
    QVERIFY(book.thread.isRunning());
    book.thread.quit();
    QVERIFY(book.thread.wait(5000));
    QVERIFY(!ServedBookThreads::RequestStop(&book.manager));
}

void TestNetworkServedBookThreads::unlistedOrEndedManagersAreNotAsked()
{
    Started unlisted(false);
    QVERIFY(ServedBookThreads::Stop(&unlisted.manager, 5000));
    QVERIFY(!ServedBookThreads::RequestStop(&unlisted.manager));

    Started removed;
    ServedBookThreads::Remove(&removed.manager);
    QVERIFY(!ServedBookThreads::RequestStop(&removed.manager));
    QVERIFY(ServedBookThreads::StopAll(5000));

    // Neither thread was asked; both still run.
    QVERIFY(unlisted.thread.isRunning());
    QVERIFY(removed.thread.isRunning());
    QCOMPARE(unlisted.manager.asked.load(), 0);
    QCOMPARE(removed.manager.asked.load(), 0);
}

void TestNetworkServedBookThreads::stopAllEndsEveryRunningOne()
{
    {
        Started first;
        Started second;
        Started unlisted(false);
        QVERIFY(ServedBookThreads::StopAll(5000));
        QVERIFY(first.thread.isFinished());
        QVERIFY(second.thread.isFinished());
        QCOMPARE(first.manager.asked.load(), 1);
        QCOMPARE(second.manager.asked.load(), 1);
        QCOMPARE(unlisted.manager.asked.load(), 0);
    }
    // One that does not end makes the whole stop fail within the limit; the
    // others are still asked.
    Started ending;
    Started hanging(true, false);
    QVERIFY(!ServedBookThreads::StopAll(100));
    QVERIFY(ending.thread.wait(5000));
    QCOMPARE(ending.manager.asked.load(), 1);
    QTRY_COMPARE(hanging.manager.asked.load(), 1);
}

QTEST_GUILESS_MAIN(TestNetworkServedBookThreads)
#include "tst_network_servedbookthreads.moc"
