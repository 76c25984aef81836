#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "shell/window/ProgressOverlay.h"
#include "tests/support/ProcessServices.h"
#include "widgets/dialogs/panelProgress.h"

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

private:
    ProcessServices services;
};

QTEST_MAIN(TestShellProgress)
#include "tst_shell_progress.moc"
