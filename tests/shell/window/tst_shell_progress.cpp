#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "shell/window/ProgressOverlay.h"
#include "tests/support/ProcessServices.h"
#include "widgets/dialogs/ProgressTimings.h"
#include "widgets/dialogs/panelProgress.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QWidget>
#include <QtTest>

#include <memory>

// The progress overlay on a plain window.
class TestShellProgress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { services.setUp(); }

    // Without its panel the overlay never shows, and hiding still releases
    // the window's size.
    void noPanelNoOverlay()
    {
        QWidget window;
        window.resize(300, 200);
        ProgressOverlay overlay(&window);
        overlay.show(true, false, false);
        overlay.setTitle(QStringLiteral("Working"));
        QVERIFY(!overlay.isVisible());
        QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        window.setFixedSize(300, 200);
        overlay.hide();
        QCOMPARE(window.minimumSize(), QSize(0, 0));
        QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }

    // The panel covers the window, which keeps its size until the overlay
    // hides; each show starts with an empty title.
    void coversAndFreezesWindow()
    {
        QWidget window;
        window.resize(420, 310);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ProgressOverlay overlay(&window);
        overlay.createPanel();
        QVERIFY(overlay.panel() && overlay.panel()->parentWidget() == &window);
        QVERIFY(!overlay.panel()->isVisible());

        overlay.show(false, true, true);
        QVERIFY(overlay.isVisible());
        QCOMPARE(overlay.panel()->geometry(), QRect(0, 0, 420, 310));
        QCOMPARE(window.minimumSize(), QSize(420, 310));
        QCOMPARE(window.maximumSize(), QSize(420, 310));
        QCOMPARE(window.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QVERIFY(overlay.panel()->findChild<QFrame*>(QStringLiteral("frameCancel"))->isVisible());
        auto* title = overlay.panel()->findChild<QLabel*>(QStringLiteral("labelTitle"));
        overlay.setTitle(QStringLiteral("Copying"));
        QCOMPARE(title->text(), QStringLiteral("Copying"));

        overlay.hide();
        QVERIFY(!overlay.isVisible());
        QCOMPARE(window.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
        window.resize(500, 400);
        QTRY_COMPARE(window.size(), QSize(500, 400));

        overlay.show(true, false, false);
        QVERIFY(title->text().isEmpty());
        QCOMPARE(overlay.panel()->geometry(), QRect(0, 0, 500, 400));
        QVERIFY(!overlay.panel()->findChild<QFrame*>(QStringLiteral("frameCancel"))->isVisible());
        overlay.hide();
    }

    // At the program's glance the overlay covers the window at once, taking
    // its clicks, but draws nothing and runs no fade until the glance has
    // passed; work ended sooner never paints it.
    void drawnOnlyAfterAGlance()
    {
        QCOMPARE(ProgressTimings::Get().glance, 300);
        QWidget window;
        window.resize(320, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ProgressOverlay overlay(&window);
        overlay.createPanel();
        panelProgress* panel = overlay.panel();
        QTimer* fade = panel->findChild<QTimer*>();
        int paints = 0;
        PaintCount counter(&paints);
        panel->installEventFilter(&counter);

        QElapsedTimer clock;
        clock.start();
        overlay.show(true, false, false);
        QVERIFY(overlay.isVisible());
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->geometry(), QRect(0, 0, 320, 240));
        QWidget* under = QApplication::widgetAt(window.mapToGlobal(QPoint(160, 120)));
        QVERIFY(under == panel || panel->isAncestorOf(under));
        QCOMPARE(panel->opacity(), 0.0);
        QVERIFY(!fade->isActive());
        // The window repaints under it; the panel itself is not drawn.
        window.repaint();
        QCOMPARE(paints, 0);

        QTRY_VERIFY_WITH_TIMEOUT(fade->isActive(), 5000);
        QVERIFY(clock.elapsed() >= 300);
        QVERIFY(panel->opacity() >= panelProgress::StartOpacity);
        QTRY_VERIFY(paints > 0);

        // Hidden within the glance: the next show starts from nothing again.
        overlay.hide();
        overlay.show(false, false, false);
        QCOMPARE(panel->opacity(), 0.0);
        overlay.hide();
        QVERIFY(!panel->isVisible());
        QVERIFY(!fade->isActive());
    }

    // With no glance the panel fades in from the show on.
    void noGlanceFadesAtOnce()
    {
        ProgressTimings periods;
        periods.glance = 0;
        ProgressTimings::Scoped shortened(periods);
        QWidget window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ProgressOverlay overlay(&window);
        overlay.createPanel();
        overlay.show(true, false, false);
        QVERIFY(qFuzzyCompare(overlay.panel()->opacity(), panelProgress::StartOpacity));
        QVERIFY(overlay.panel()->findChild<QTimer*>()->isActive());
        overlay.hide();
    }

private:
    // Counts the paint events of the widget it watches.
    class PaintCount : public QObject
    {
    public:
        explicit PaintCount(int* count)
            : count(count)
        {
        }
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*count;
            return false;
        }

    private:
        int* count;
    };

    ProcessServices services;
};

QTEST_MAIN(TestShellProgress)
#include "tst_shell_progress.moc"
