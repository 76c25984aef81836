/*
 * Checks the tray icon, its menu and the hiding and showing of its window. Apart from the
 * availability test, each test builds a plain window with a tray on it; the icon and menu exist
 * only once create() has been called. Clicks on the icon are imitated by emitting the icon's own
 * activated() signal, so no desktop tray has to deliver them. Whether a tray counts as available
 * is a static setting that the tests share.
 */
#include "core/text/Translator.h"
#include "shell/window/WindowTray.h"
#include "tests/support/ProcessServices.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <memory>

// The tray on a plain window: the window it hides and shows again, its menu
// and its reminder icon.
class TestShellTray : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { services.setUp(ProcessServices::Translation); }

    void availabilityForced_data()
    {
        QTest::addColumn<int>("forced");
        QTest::addColumn<bool>("available");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("one") << 1 << true;
    }

    void availabilityForced()
    {
        QFETCH(int, forced);
        QFETCH(bool, available);
        WindowTray::SetAvailability(forced);
        QCOMPARE(WindowTray::Available(), available);
        // A value of -1 hands the answer back to the system. The setting is static, so a forced
        // value left in place would carry over into the following tests.
        WindowTray::SetAvailability(-1);
        QCOMPARE(WindowTray::Available(), QSystemTrayIcon::isSystemTrayAvailable());
    }

    void nothingShownBeforeCreate()
    {
        QWidget window;
        WindowTray tray(&window);
        QVERIFY(!tray.icon());
        QVERIFY(!tray.menu());
        // Without an icon both calls must simply return; the test passes if neither of them
        // crashes.
        tray.setAlert(true);
        tray.showMessage(QStringLiteral("ignored"));
    }

    void menuOpensAndQuits()
    {
        QWidget window;
        WindowTray tray(&window);
        tray.create();
        QVERIFY(tray.icon()->isVisible());
        QCOMPARE(tray.icon()->contextMenu(), tray.menu());
        // The menu and its actions are found by object name from the window, so they must be its
        // descendants and keep these names.
        QCOMPARE(window.findChild<QMenu*>(QStringLiteral("trayMenu")), tray.menu());
        QAction* open = window.findChild<QAction*>(QStringLiteral("action_Open"));
        QAction* exit = window.findChild<QAction*>(QStringLiteral("action_Exit"));
        QVERIFY(open && exit);
        QStringList texts;
        for (QAction* a : tray.menu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts, (QStringList {"Open", "-", "Exit"}));
        QCOMPARE(tray.menu()->actions().first(), open);
        QCOMPARE(tray.menu()->actions().last(), exit);

        QSignalSpy quit(&tray, &WindowTray::quitRequested);
        // The window has not been shown until now, so Open alone makes it visible, and it must not
        // ask to quit as well.
        open->trigger();
        QVERIFY(window.isVisible());
        QCOMPARE(quit.count(), 0);
        exit->trigger();
        QCOMPARE(quit.count(), 1);
    }

    // Only a double click toggles; a hidden or minimised window comes back
    // in the state it went to the tray with.
    void doubleClickToggles_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("normal") << false;
        QTest::newRow("maximised") << true;
    }

    void doubleClickToggles()
    {
        QFETCH(bool, maximised);
        QWidget window;
        WindowTray tray(&window);
        tray.create();
        window.resize(400, 300);
        if (maximised)
            window.showMaximized();
        else
            window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        tray.hideWindow();
        QVERIFY(!window.isVisible());
        // Trigger is a single click. It comes before the double click to show that the window
        // stays hidden until the right kind of activation arrives.
        emit tray.icon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!window.isVisible());
        emit tray.icon()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(window.isVisible());
        QCOMPARE(window.isMaximized(), maximised);
        QVERIFY(!window.isMinimized());
        emit tray.icon()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!window.isVisible());

        window.show();
        window.showMinimized();
        // The window system may apply the minimised state with a delay, so the test waits for it
        // before toggling.
        QTRY_VERIFY(window.isMinimized());
        // A minimised window still counts as visible to Qt. A toggle that looked at isVisible()
        // alone would hide it here instead of bringing it back.
        tray.toggleWindow();
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
    }

    void alertIcon()
    {
        QWidget window;
        WindowTray tray(&window);
        tray.create();
        // QIcon has no comparison of its own, so icons are compared by the pixels they draw at one
        // common size.
        auto image = [](const QIcon& icon) { return icon.pixmap(24).toImage(); };
        const QImage plain = image(QIcon(QStringLiteral(":/img/img/kbook_tray.png")));
        const QImage red = image(QIcon(QStringLiteral(":/img/img/kbook_tray_red.png")));
        // Guards the comparisons below: two images that failed to load would be equal, and the
        // test would pass without having seen an icon change.
        QVERIFY(!plain.isNull() && !red.isNull() && plain != red);
        QCOMPARE(image(tray.icon()->icon()), plain);
        tray.setAlert(true);
        QCOMPARE(image(tray.icon()->icon()), red);
        tray.setAlert(false);
        QCOMPARE(image(tray.icon()->icon()), plain);
    }

private:
    ProcessServices services;
};

QTEST_MAIN(TestShellTray)
#include "tst_shell_tray.moc"
