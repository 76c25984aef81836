// The menu of a detail row alone: what it offers for the row's value view,
// and what select all and copy do to each kind of view.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "bookview/detail/FieldRowMenu.h"

// Drives a FieldRowMenu over a row and a value view built by hand inside a shown pane, so no page
// or record is needed. Each opening goes through open(), which blocks in Exec while a zero timer
// looks for the popup, runs the test's callback on it and closes it again. The callbacks find the
// menu's actions by object name below the pane that was given to the menu, and the results are
// read from the menu's signals, its remembered row and the clipboard.
class TestBookviewRowMenu : public QObject
{
    Q_OBJECT

private slots:
    void offers_data();
    void offers();
    void selectAllAndCopy_data();
    void selectAllAndCopy();
    void noViewNoMenu();

private:
    // Opens the menu; `act` runs while it is open, then it closes.
    void open(FieldRowMenu& menu, QWidget* row, QWidget* view, bool deletable,
        const std::function<void(QMenu*)>& act)
    {
        // Queued before Exec, because Exec holds this function for as long as the menu is open and
        // the timer has to fire in that inner loop. `act` is copied, since with no menu opened the
        // timer is still pending when this call returns.
        QTimer::singleShot(0, this, [act]() {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!popup)
                return;
            act(popup);
            // QAction::trigger() called from code leaves the popup open, and Exec would then not
            // return.
            if (popup->isVisible())
                popup->close();
        });
        menu.Exec(row, view, deletable, row->mapToGlobal(QPoint(3, 3)));
    }
    static QAction* action(QWidget* pane, const char* name) { return pane->findChild<QAction*>(name); }
};

// Copy needs a selection in a line view; the key row's field is not deleted.
void TestBookviewRowMenu::offers_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("deletable");
    QTest::newRow("selection, deletable") << true << true;
    QTest::newRow("no selection, key row") << false << false;
}

void TestBookviewRowMenu::offers()
{
    QFETCH(bool, selected);
    QFETCH(bool, deletable);
    QWidget pane;
    auto* row = new QWidget(&pane);
    auto* view = new QLineEdit(QStringLiteral("value"), row);
    if (selected)
        view->setSelection(0, 2);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    FieldRowMenu menu(&pane);
    bool opened = false;
    open(menu, row, view, deletable, [&](QMenu* popup) {
        // A failed QCOMPARE in here leaves the lambda alone, not the test function; `opened`
        // proves that the callback ran at all.
        opened = popup->objectName() == QLatin1String("fieldMenu");
        QCOMPARE(action(&pane, "actionCopy")->isEnabled(), selected);
        QCOMPARE(action(&pane, "actionDeleteField")->isEnabled(), deletable);
        QCOMPARE(popup->defaultAction(), action(&pane, "actionProperties"));
    });
    QVERIFY(opened);
    QCOMPARE(menu.Row(), row);

    // Counted after both openings, so a signal sent twice or by the other action would show.
    QSignalSpy properties(&menu, &FieldRowMenu::PropertiesChosen);
    QSignalSpy deletion(&menu, &FieldRowMenu::DeleteChosen);
    open(menu, row, view, deletable, [&](QMenu*) { action(&pane, "actionProperties")->trigger(); });
    open(menu, row, view, deletable, [&](QMenu*) { action(&pane, "actionDeleteField")->trigger(); });
    QCOMPARE(properties.count(), 1);
    QCOMPARE(deletion.count(), 1);
}

void TestBookviewRowMenu::selectAllAndCopy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("line") << "line";
    QTest::newRow("plain text") << "plain";
    QTest::newRow("browser") << "browser";
}

void TestBookviewRowMenu::selectAllAndCopy()
{
    QFETCH(QString, kind);
    QWidget pane;
    auto* row = new QWidget(&pane);
    const QString text = QStringLiteral("all of it");
    QWidget* view = nullptr;
    if (kind == "line") {
        view = new QLineEdit(text, row);
    } else if (kind == "plain") {
        view = new QPlainTextEdit(text, row);
    } else {
        auto* browser = new QTextBrowser(row);
        browser->setPlainText(text);
        view = browser;
    }
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // The data rows copy the same text; without this reset a copy that did nothing could pass on
    // what the row before had left.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    FieldRowMenu menu(&pane);
    // Nothing else selects text in the view, so the copy in the second opening depends on the
    // selection outliving the closed menu.
    open(menu, row, view, true, [&](QMenu*) { action(&pane, "actionSelectAll")->trigger(); });
    open(menu, row, view, true, [&](QMenu*) { action(&pane, "actionCopy")->trigger(); });
    QCOMPARE(QApplication::clipboard()->text(), text);
}

// A row without a value view opens nothing; a forgotten row is not named.
void TestBookviewRowMenu::noViewNoMenu()
{
    QWidget pane;
    auto* row = new QWidget(&pane);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    FieldRowMenu menu(&pane);
    bool opened = false;
    open(menu, row, nullptr, true, [&](QMenu*) { opened = true; });
    QVERIFY(!opened);
    // The row is remembered even though no menu came up.
    QCOMPARE(menu.Row(), row);
    menu.Forget();
    QVERIFY(!menu.Row());
}

QTEST_MAIN(TestBookviewRowMenu)
#include "tst_bookview_rowmenu.moc"
