// The auto-close period on its own: it tells when it has run out on the page
// it was started for, not on another, and a modal loop holds it.
#include "shell/book/AutoCloseTimer.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

class TestShellAutoClose : public QObject
{
    Q_OBJECT

    QObject pageA;
    QObject pageB;
    QObject* shown = nullptr;
    int minutes = 1;
    std::unique_ptr<AutoCloseTimer> timer;

    QTimer* period() const { return timer->findChild<QTimer*>(QStringLiteral("autoCloseTimer")); }

private slots:
    void init()
    {
        AutoCloseTimer::SetMinuteMs(30);
        shown = &pageA;
        minutes = 1;
        timer
            = std::make_unique<AutoCloseTimer>([this] { return shown; }, [this] { return minutes; }, nullptr);
        QVERIFY(period());
    }

    void cleanup()
    {
        timer.reset();
        AutoCloseTimer::SetMinuteMs(60000);
    }

    // The period is the minutes in force at its start (one at least), in
    // real minutes unless shortened.
    void periodOfTheMinutesAtStart()
    {
        minutes = 3;
        timer->start();
        QCOMPARE(timer->interval(), 3 * 30);
        minutes = 0;
        QCOMPARE(timer->interval(), 3 * 30);
        timer->start();
        QCOMPARE(timer->interval(), 30);

        AutoCloseTimer::SetMinuteMs(0);
        minutes = 2;
        timer->start();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 2 * 60000);
        timer->stop();
        QVERIFY(!timer->isActive());
    }

    void expiresOnItsPage()
    {
        QSignalSpy expired(timer.get(), &AutoCloseTimer::expired);
        timer->start();
        QVERIFY(expired.wait(5000));
        QCOMPARE(expired.count(), 1);
        QVERIFY(!timer->isActive());
        QVERIFY(!timer->isHeld());
    }

    // Another page shown, or none, when the period ends: nothing happens.
    void otherPageIsLeftAlone_data()
    {
        QTest::addColumn<bool>("nonePage");
        QTest::newRow("another page") << false;
        QTest::newRow("no page") << true;
    }

    void otherPageIsLeftAlone()
    {
        QFETCH(bool, nonePage);
        QSignalSpy expired(timer.get(), &AutoCloseTimer::expired);
        QSignalSpy ended(period(), &QTimer::timeout);
        timer->start();
        shown = nonePage ? nullptr : &pageB;
        QVERIFY(ended.wait(5000));
        QCOMPARE(expired.count(), 0);
        QVERIFY(!timer->isActive());
        QVERIFY(!timer->isHeld());
    }

    // A modal loop running when the period ends holds it; once the loop
    // has ended a full period starts again, and then it expires.
    void heldWhileALoopRuns_data()
    {
        QTest::addColumn<QString>("loop");
        QTest::newRow("dialog") << "dialog";
        QTest::newRow("menu") << "menu";
        QTest::newRow("nested event loop") << "loop";
    }

    void heldWhileALoopRuns()
    {
        QFETCH(QString, loop);
        QSignalSpy expired(timer.get(), &AutoCloseTimer::expired);
        bool heldInLoop = false;
        bool activeAfterLoop = false;
        timer->start();

        // Ends the loop of `owner` once the period is held, or after a while
        // when it never is.
        auto endWhenHeld = [&](QObject* owner, const std::function<void()>& end) {
            auto* poll = new QTimer(owner);
            QObject::connect(poll, &QTimer::timeout, [&, poll, end] {
                if (!timer->isHeld())
                    return;
                heldInLoop = expired.isEmpty();
                poll->stop();
                end();
            });
            poll->start(5);
            QTimer::singleShot(5000, poll, end);
        };
        if (loop == "dialog") {
            QDialog dialog;
            endWhenHeld(&dialog, [&] { dialog.reject(); });
            dialog.exec();
        } else if (loop == "menu") {
            QMenu menu;
            menu.addAction(QStringLiteral("item"));
            endWhenHeld(&menu, [&] { menu.close(); });
            menu.exec(QPoint(10, 10));
        } else {
            // A loop inside the running one, as a request waiting for its
            // answer runs.
            QEventLoop outer;
            QTimer::singleShot(0, &outer, [&] {
                QEventLoop nested;
                endWhenHeld(&nested, [&] { nested.quit(); });
                nested.exec();
                outer.quit();
            });
            outer.exec();
        }
        QVERIFY(heldInLoop);
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isHeld(), 5000);
        activeAfterLoop = timer->isActive() || !expired.isEmpty();
        QVERIFY(activeAfterLoop);
        QTRY_COMPARE_WITH_TIMEOUT(expired.count(), 1, 5000);
    }

    // The page that started the period goes while it is held: the hold
    // ends without expiring.
    void holdEndsWhenThePageGoes()
    {
        QSignalSpy expired(timer.get(), &AutoCloseTimer::expired);
        bool held = false;
        timer->start();
        QDialog dialog;
        auto* poll = new QTimer(&dialog);
        connect(poll, &QTimer::timeout, [&] {
            if (!held) {
                held = timer->isHeld();
                if (held)
                    shown = &pageB;
            } else if (!timer->isHeld()) {
                dialog.reject();
            }
        });
        poll->start(5);
        QTimer::singleShot(5000, &dialog, &QDialog::reject); // a failing hold ends the test
        dialog.exec();
        QVERIFY(held);
        QVERIFY(!timer->isHeld());
        QVERIFY(!timer->isActive());
        QCOMPARE(expired.count(), 0);
    }

    void stopEndsAHold()
    {
        timer->start();
        QDialog dialog;
        bool stopped = false;
        auto* poll = new QTimer(&dialog);
        connect(poll, &QTimer::timeout, [&] {
            if (!timer->isHeld())
                return;
            timer->stop();
            stopped = !timer->isHeld() && !timer->isActive();
            dialog.reject();
        });
        poll->start(5);
        QTimer::singleShot(5000, &dialog, &QDialog::reject);
        dialog.exec();
        QVERIFY(stopped);
    }
};

QTEST_MAIN(TestShellAutoClose)
#include "tst_shell_autoclose.moc"
