/*
 * Checks that the toolbar turns clicks and menu choices into its own signals, and that build() can
 * be called again to take on changed settings. Each test makes a main window and a toolbar on it,
 * calls build() before touching any button, and shows the window so that the layout is real. The
 * settings object is shared between the tests and the toolbar, and init() puts it back before each
 * test.
 */
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "shell/window/TitleLabel.h"
#include "shell/window/WindowToolbar.h"
#include "tests/support/ProcessServices.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

// The main window's toolbar on a plain main window.
class TestShellToolbar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { services.setUp(); }

    void init()
    {
        // rebuildFollowsSettings() leaves icon-only buttons of 40 px behind; setting both values
        // here keeps the tests independent of their order.
        settings.toolButtonStyle = Qt::ToolButtonTextUnderIcon;
        settings.iconSize = QSize(22, 22);
    }

    // Each button and Tools entry reaches the window through its own signal.
    void buttonsSignal()
    {
        QMainWindow window;
        WindowToolbar toolbar(&window, settings);
        toolbar.build();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(toolbar.bar()->parentWidget(), &window);
        QCOMPARE(window.toolBarArea(toolbar.bar()), Qt::TopToolBarArea);

        QSignalSpy control(&toolbar, &WindowToolbar::controlClicked);
        QSignalSpy events(&toolbar, &WindowToolbar::eventsClicked);
        QSignalSpy work(&toolbar, &WindowToolbar::workClicked);
        toolbar.control()->click();
        QCOMPARE(control.count(), 1);
        QCOMPARE(control.first().at(0).toBool(), true);
        // click() does nothing on a disabled button, so this one and the work button are enabled
        // first.
        toolbar.events()->setEnabled(true);
        toolbar.events()->click();
        QCOMPARE(events.count(), 1);
        toolbar.work()->setEnabled(true);
        toolbar.work()->click();
        QCOMPARE(work.count(), 1);

        // Listed in the order of the menu's entries, since the loop below pairs them by index.
        QList<QSignalSpy*> chosen {new QSignalSpy(&toolbar, &WindowToolbar::settingsChosen),
            new QSignalSpy(&toolbar, &WindowToolbar::helpChosen),
            new QSignalSpy(&toolbar, &WindowToolbar::aboutChosen),
            new QSignalSpy(&toolbar, &WindowToolbar::exitChosen)};
        QList<QAction*> entries;
        for (QAction* a : toolbar.tools()->menu()->actions())
            if (!a->isSeparator())
                entries << a;
        QCOMPARE(entries.size(), chosen.size());
        for (int i = 0; i < entries.size(); ++i) {
            entries.at(i)->trigger();
            // After entry i, spies 0 to i have fired once and the later ones not at all: after the
            // second entry the counts are 1, 1, 0, 0. This catches an entry wired to a wrong
            // signal or to two.
            for (int j = 0; j < chosen.size(); ++j)
                QCOMPARE(chosen.at(j)->count(), j <= i ? 1 : 0);
        }
        qDeleteAll(chosen);
    }

    // A rebuild replaces the bar and its buttons in the look of the settings
    // as they are now; fitted, the bar is as high as its buttons.
    void rebuildFollowsSettings()
    {
        QMainWindow window;
        WindowToolbar toolbar(&window, settings);
        toolbar.build();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<QToolBar> old = toolbar.bar();
        QPointer<QToolButton> oldControl = toolbar.control();

        settings.toolButtonStyle = Qt::ToolButtonIconOnly;
        settings.iconSize = QSize(40, 40);
        toolbar.build();
        // No event loop runs between build() and this check, so the old bar must be deleted at
        // once; one left to deleteLater() would still be there and be found beside the new one.
        QVERIFY(!old && !oldControl);
        QCOMPARE(window.findChildren<QToolBar*>().size(), 1);
        QCOMPARE(toolbar.bar()->iconSize(), QSize(40, 40));
        QCOMPARE(toolbar.control()->toolButtonStyle(), Qt::ToolButtonIconOnly);
        toolbar.fit();
        QCOMPARE(toolbar.bar()->maximumHeight(), toolbar.control()->height() + 6);
        QCOMPARE(toolbar.title()->height(), toolbar.control()->height());

        // A long title leaves every button in the bar.
        window.resize(500, window.height());
        QTRY_COMPARE(window.width(), 500);
        // 200 characters need far more than 500 px, so the title has to give way, not the buttons
        // or the window's width.
        toolbar.title()->setText(QString(200, QLatin1Char('x')));
        QTRY_COMPARE(toolbar.bar()->width(), 500);
        for (QToolButton* b : {toolbar.control(), toolbar.events(), toolbar.work(), toolbar.tools()})
            QVERIFY2(b->geometry().right() < toolbar.bar()->width(), qPrintable(b->objectName()));
    }

private:
    ProcessServices services;
    // The toolbar sees changes made here after its construction, so a test edits this object and
    // calls build() again. It has to outlive the toolbars that use it.
    Settings settings;
};

QTEST_MAIN(TestShellToolbar)
#include "tst_shell_toolbar.moc"
