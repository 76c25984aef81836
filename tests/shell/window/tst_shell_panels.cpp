// The pop-up notice and the progress overlay on their own.
#include "core/text/Translator.h"
#include "shell/window/PopUp.h"
#include "tests/support/ProcessServices.h"
#include "widgets/dialogs/panelProgress.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <QtTest>

// Drives the notice and the overlay directly and reads back their geometry, opacity, timers and
// style sheets. The notice is tested in real time: its fades run on the event loop, so its tests
// wait with the QTRY macros up to a limit. For the overlay's step counts the timer is stopped and
// updateTimeout() called by hand, which makes them independent of the machine's speed. Data
// functions supply the rows that the test of the same name fetches. The translation service is set
// up once before the tests and reset after them, while each test builds its own widgets.
class TestShellPanels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void popUpPlacement_data();
    void popUpPlacement();
    void popUpStaysThenFadesOut();
    void popUpClicks_data();
    void popUpClicks();
    void popUpShowDuringFadeOutStaysVisible();
    void popUpNeverTakesFocus();
    void popUpHideWhenHidden();

    void overlayStartsHidden();
    void overlayFadeInSteps_data();
    void overlayFadeInSteps();
    void overlayAppearTwiceKeepsOpacity();
    void overlayFadeRestartsAtStart();
    void overlayCancelLine();
    void overlayLooks_data();
    void overlayLooks();

private:
    ProcessServices services;
};

void TestShellPanels::initTestCase()
{
    services.setUp(ProcessServices::Translation);
}

void TestShellPanels::cleanupTestCase()
{
    services.reset();
}

// ------------------------------------------------------------ PopUp

void TestShellPanels::popUpPlacement_data()
{
    QTest::addColumn<bool>("alignRight");
    QTest::newRow("left aligned") << false;
    QTest::newRow("right aligned") << true;
}

void TestShellPanels::popUpPlacement()
{
    QFETCH(bool, alignRight);
    QWidget owner;
    PopUp popUp(&owner);
    popUp.Show(QStringLiteral("A notice"), 400, 120, 5000, alignRight);
    QVERIFY(popUp.isVisible());
    QCOMPARE(popUp.geometry().top(), 120);
    // The x passed to Show() is the left edge, or with alignRight the edge just past the last
    // pixel. QRect::right() is left + width - 1, so a notice that ends at 400 reports 399.
    if (alignRight)
        QCOMPARE(popUp.geometry().right(), 400 - 1);
    else
        QCOMPARE(popUp.geometry().left(), 400);
    QVERIFY(popUp.width() > 0);
    // The display timer runs from Show() on, so the fade-in counts as part of the display time
    // instead of being added to it.
    QVERIFY(popUp.isDisplayTimerActive());
    QCOMPARE(popUp.displayTimerInterval(), 5000);
    // Fades in over 150 ms to full opacity.
    QTRY_COMPARE_WITH_TIMEOUT(popUp.getPopupOpacity(), 1.0f, 1000);
    QVERIFY(popUp.isVisible());
}

void TestShellPanels::popUpStaysThenFadesOut()
{
    PopUp popUp;
    QElapsedTimer clock;
    clock.start();
    popUp.Show(QStringLiteral("<b>Reminder</b><br/>Call"), 10, 10, 600, false);
    // Faded in, it stays for its display time.
    QTRY_COMPARE_WITH_TIMEOUT(popUp.getPopupOpacity(), 1.0f, 1000);
    QVERIFY(popUp.isVisible());
    QVERIFY(popUp.isDisplayTimerActive());
    // Display time over: fades out over one second, visible meanwhile, then hides.
    QTRY_VERIFY_WITH_TIMEOUT(!popUp.isDisplayTimerActive(), 2000);
    // By the time the timer reads inactive the slow fade must already be set up, so there is no
    // moment in which the notice is neither timed nor fading.
    QCOMPARE(popUp.fade().duration(), 1000);
    QCOMPARE(popUp.fade().endValue().toFloat(), 0.0f);
    QVERIFY(popUp.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(popUp.getPopupOpacity() < 1.0f, 2000);
    QVERIFY(popUp.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!popUp.isVisible(), 3000);
    // 600 ms of display and 1000 ms of fade make about 1600 ms; the bound of 1500 leaves room for
    // a coarse timer that fires a little early.
    QVERIFY(clock.elapsed() >= 1500);
    QCOMPARE(popUp.getPopupOpacity(), 0.0f);
}

void TestShellPanels::popUpClicks_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("fadesOut");
    QTest::newRow("left click") << int(Qt::LeftButton) << true;
    QTest::newRow("right click") << int(Qt::RightButton) << false;
}

void TestShellPanels::popUpClicks()
{
    QFETCH(int, button);
    QFETCH(bool, fadesOut);
    PopUp popUp;
    // A display time of a minute keeps the timer from ending within the test, so a notice that
    // disappears can only have done so because of the click.
    popUp.Show(QStringLiteral("Click me"), 10, 10, 60000, false);
    QTRY_COMPARE_WITH_TIMEOUT(popUp.getPopupOpacity(), 1.0f, 1000);
    QTest::mouseClick(&popUp, Qt::MouseButton(button), {}, popUp.rect().center());
    if (fadesOut) {
        // A left click ends the display time early and takes the same 1000 ms fade as a timeout,
        // not the 200 ms one of Hide().
        QVERIFY(!popUp.isDisplayTimerActive());
        QCOMPARE(popUp.fade().duration(), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(!popUp.isVisible(), 2500);
    } else {
        // Nothing starts: no fade, the display time goes on.
        QCOMPARE(popUp.fade().state(), QAbstractAnimation::Stopped);
        QVERIFY(popUp.isDisplayTimerActive());
        // Delivers whatever the click may have queued, so that a delayed hide would show up in the
        // checks below.
        QCoreApplication::processEvents();
        QVERIFY(popUp.isVisible());
        QCOMPARE(popUp.getPopupOpacity(), 1.0f);
    }
}

void TestShellPanels::popUpShowDuringFadeOutStaysVisible()
{
    PopUp popUp;
    popUp.Show(QStringLiteral("first"), 10, 10, 60000, false);
    QTRY_COMPARE_WITH_TIMEOUT(popUp.getPopupOpacity(), 1.0f, 1000);
    popUp.Hide();
    QCOMPARE(popUp.fade().duration(), 200);
    // Caught in the middle of its fade-out.
    QTRY_VERIFY_WITH_TIMEOUT(popUp.getPopupOpacity() < 1.0f, 1000);
    QVERIFY(popUp.isVisible());
    // The new Show() has to turn the running fade round. If the hide due at the end of the
    // fade-out still took effect, the second notice would vanish as soon as the fade stopped,
    // which is why the checks wait for that moment.
    popUp.Show(QStringLiteral("second"), 10, 10, 60000, false);
    QTRY_COMPARE_WITH_TIMEOUT(popUp.fade().state(), QAbstractAnimation::Stopped, 1000);
    QVERIFY(popUp.isVisible());
    QCOMPARE(popUp.getPopupOpacity(), 1.0f);
    QCOMPARE(popUp.text(), QStringLiteral("second"));
}

void TestShellPanels::popUpNeverTakesFocus()
{
    QWidget owner;
    auto* field = new QLineEdit(&owner);
    owner.show();
    QApplication::setActiveWindow(&owner);
    QVERIFY(QTest::qWaitForWindowActive(&owner));
    // The field holds the focus before the notice appears; without that, the comparisons at the
    // end would have nothing to lose.
    field->setFocus();
    PopUp popUp(&owner);
    popUp.Show(QStringLiteral("quiet"), 10, 10, 5000, false);
    QTRY_COMPARE_WITH_TIMEOUT(popUp.getPopupOpacity(), 1.0f, 1000);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::activeWindow(), &owner);
    QCOMPARE(QApplication::focusWidget(), field);
    QVERIFY(!popUp.hasFocus());
    // Stacked with its owner, not above every other program.
    QCOMPARE(popUp.windowHandle()->transientParent(), owner.windowHandle());
    QVERIFY(!(popUp.windowFlags() & Qt::WindowStaysOnTopHint));
}

void TestShellPanels::popUpHideWhenHidden()
{
    PopUp popUp;
    popUp.Hide();
    // Holds whether Hide() starts no fade at all or one that runs out; either way the notice must
    // end up hidden.
    QTRY_COMPARE_WITH_TIMEOUT(popUp.fade().state(), QAbstractAnimation::Stopped, 1000);
    QVERIFY(!popUp.isVisible());
}

// ------------------------------------------------------ panelProgress

namespace {
// Reaches the fade timer as a child object of the panel. findChild() returns the first match, so
// this relies on the panel holding no other QTimer.
QTimer* tickTimer(panelProgress& panel)
{
    return panel.findChild<QTimer*>();
}

// Runs the fade-in by hand, one tick at a time, until the opacity reaches
// `limit`; returns the number of ticks.
int ticksUntil(panelProgress& panel, double limit)
{
    int ticks = 0;
    // The tolerance absorbs the rounding of many added steps, which could otherwise cost one extra
    // tick. The cap of 1000 ends the loop if the opacity stops rising below the limit.
    while (panel.opacity() < limit - 1e-9 && ticks < 1000) {
        panel.updateTimeout();
        ++ticks;
    }
    return ticks;
}
} // namespace

void TestShellPanels::overlayStartsHidden()
{
    QWidget window;
    // Declared after the window so that it is destroyed first; a parent destroyed earlier would
    // delete a child that lives on the stack.
    panelProgress panel(&window);
    QVERIFY(!panel.isWindow());
    QVERIFY(!panel.isAppearing());
    // Neither widget is on screen, so isVisible() would be false for any child. isVisibleTo() asks
    // whether the line would show if the panel did.
    QVERIFY(!panel.findChild<QFrame*>(QStringLiteral("frameCancel"))->isVisibleTo(&panel));
    QCOMPARE(panel.findChild<QPushButton*>(QStringLiteral("btnCancel"))->text(), QStringLiteral("Cancel"));
    for (const char* name : {"top", "frameButton", "frameProgress", "frameCancel", "bottom"})
        QVERIFY2(panel.findChild<QFrame*>(QLatin1String(name)), name);
}

void TestShellPanels::overlayFadeInSteps_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("ticksTo06");
    // Both counts start at 0.05. 28 ticks fit a step of 0.02: 27 reach 0.59 and the 28th 0.61.
    // With a label, 7 ticks fit a step of 0.08: 6 reach 0.53 and the 7th 0.61.
    QTest::newRow("no label, slow") << QString() << 28;
    QTest::newRow("label, fast") << QStringLiteral("Optimising") << 7;
}

void TestShellPanels::overlayFadeInSteps()
{
    QFETCH(QString, label);
    QFETCH(int, ticksTo06);
    QWidget window;
    window.resize(300, 200);
    window.show();
    panelProgress panel(&window);
    panel.hide();
    panel.SetLabelText(label);
    panel.Appear();
    // Stopped before the event loop gets a turn, so no tick of the timer's own slips into the
    // count.
    tickTimer(panel)->stop(); // ticks are driven by hand below
    QVERIFY(panel.isVisible());
    QVERIFY(qFuzzyCompare(panel.opacity(), 0.05));
    QCOMPARE(ticksUntil(panel, 0.6), ticksTo06);
    // From 0.6 on the steps are 0.005 and the opacity stops at 1.
    const int slowTicks = ticksUntil(panel, 1.0);
    // From 0.61 it takes 78 steps of 0.005 to reach 1, from 0.6 exactly it takes 80; the range
    // allows for both and for a tick of rounding.
    QVERIFY2(slowTicks >= 78 && slowTicks <= 81, QByteArray::number(slowTicks));
    // Two ticks past the end: without a stop at 1 the opacity would go on to 1.01.
    panel.updateTimeout();
    panel.updateTimeout();
    QCOMPARE(panel.opacity(), 1.0);
}

void TestShellPanels::overlayAppearTwiceKeepsOpacity()
{
    QWidget window;
    panelProgress panel(&window);
    panel.Appear();
    tickTimer(panel)->stop();
    // Ten ticks at the step without a label, 0.02, take the opacity from 0.05 to about 0.25.
    for (int i = 0; i < 10; ++i)
        panel.updateTimeout();
    const double reached = panel.opacity();
    QVERIFY(reached > 0.2);
    // A second Appear() while the panel is appearing must change nothing: restarting the fade
    // would make the overlay flicker, and the timer stopped above would be running again.
    panel.Appear();
    QCOMPARE(panel.opacity(), reached);
    QVERIFY(!tickTimer(panel)->isActive());
}

void TestShellPanels::overlayFadeRestartsAtStart()
{
    QWidget window;
    window.show();
    panelProgress panel(&window);
    panel.Appear();
    QVERIFY(tickTimer(panel)->isActive());
    QCOMPARE(tickTimer(panel)->interval(), 7);
    QTRY_VERIFY_WITH_TIMEOUT(panel.opacity() > 0.05, 1000);
    // Unlike the notice, the overlay goes at once: it is hidden and its timer stopped by the time
    // Fade() returns.
    panel.Fade();
    QVERIFY(!panel.isVisible());
    QVERIFY(!panel.isAppearing());
    QVERIFY(!tickTimer(panel)->isActive());
    panel.Appear();
    // Read before the event loop runs again, so this is the starting value itself and not one a
    // tick later.
    QVERIFY(qFuzzyCompare(panel.opacity(), 0.05));
    QVERIFY(panel.isVisible());
}

void TestShellPanels::overlayCancelLine()
{
    QWidget window;
    window.show();
    panelProgress panel(&window);
    QSignalSpy cancelled(&panel, &panelProgress::Cancel);
    panel.ShowCancel(true);
    panel.Appear();
    auto* line = panel.findChild<QFrame*>(QStringLiteral("frameCancel"));
    auto* button = panel.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    QVERIFY(line->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(cancelled.count(), 1);
    // Cancelling only reports the wish and takes the line away, so it can't be clicked twice. The
    // overlay stays up until its user calls Fade().
    QVERIFY(!line->isVisible());
    QVERIFY(panel.isVisible());
    QVERIFY(panel.isAppearing());
}

void TestShellPanels::overlayLooks_data()
{
    QTest::addColumn<bool>("white");
    QTest::addColumn<QString>("band");
    QTest::addColumn<QString>("gradientEnd");
    QTest::newRow("white") << true << QStringLiteral("#ffffff") << QStringLiteral("rgba(255, 255, 255, 255)");
    QTest::newRow("grey") << false << QStringLiteral("#dcdcdc") << QStringLiteral("rgba(220, 220, 220, 255)");
}

void TestShellPanels::overlayLooks()
{
    QFETCH(bool, white);
    QFETCH(QString, band);
    QFETCH(QString, gradientEnd);
    QWidget window;
    panelProgress panel(&window);
    panel.SetStyle(white, true);
    for (const char* name : {"frameButton", "frameProgress", "frameCancel"})
        QCOMPARE(panel.findChild<QFrame*>(QLatin1String(name))->styleSheet(),
            QStringLiteral("QFrame {background-color: %1}").arg(band));
    // The top strip's gradient ends in the opaque band colour and the bottom strip's begins with
    // it, so both join the middle frames without a seam. For grey, #dcdcdc is the same colour as
    // 220, 220, 220.
    const QString top = panel.findChild<QFrame*>(QStringLiteral("top"))->styleSheet();
    const QString bottom = panel.findChild<QFrame*>(QStringLiteral("bottom"))->styleSheet();
    QVERIFY(top.startsWith(QStringLiteral("QFrame#top")));
    QVERIFY(top.contains(QStringLiteral("stop:1 ") + gradientEnd));
    QVERIFY(bottom.contains(QStringLiteral("stop:0 ") + gradientEnd));
    QVERIFY(bottom.contains(QStringLiteral("stop:1 rgba(254, 254, 254, 0)")));
}

QTEST_MAIN(TestShellPanels)
#include "tst_shell_panels.moc"
