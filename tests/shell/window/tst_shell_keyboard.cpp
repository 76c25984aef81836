// The main window from the keyboard: where the focus goes when dialogs
// close, what Tab stops on, and what a screen reader hears of each control.
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/text/Translator.h"
#include "fieldeditors/fields/ctrlColorPicker.h"
#include "management/books/sdiBooks.h"
#include "shell/window/MainWindow.h"
#include "tests/shell/BookWindowFixture.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/support/AccessibleNames.h"
#include "tests/support/ModalAnswerer.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

// Fails the test, saying at which step and why, when the keyboard has no
// place: no window active, or no shown widget of it with the focus.
#define KEYBOARD_AT(step)                                                                                    \
    do {                                                                                                     \
        QString fault_;                                                                                      \
        QVERIFY2(keyboardHasPlace(QStringLiteral(step), &fault_), qPrintable(fault_));                       \
    } while (false)

class TestShellKeyboard : public QObject, public BookWindowFixture
{
    Q_OBJECT

    MainWindow* makeWindow(const QString& language = QStringLiteral("en"))
    {
        MainWindow* w = startWindow({{"Lg", language}, {"EOC", true}, {"RUI", true}});
        if (!QTest::qWaitForWindowActive(w))
            return nullptr;
        return w;
    }

    QToolButton* tool(const char* name) { return window->findChild<QToolButton*>(QLatin1String(name)); }

    // The widgets Tab stops on, from the focused one round to it again.
    static QList<QWidget*> tabRound(QWidget* start)
    {
        QList<QWidget*> stops;
        QWidget* now = start;
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(now, Qt::Key_Tab);
            now = QApplication::focusWidget();
            if (!now || now == start || stops.contains(now))
                break;
            stops << now;
        }
        return stops;
    }

    // What is wrong with the keyboard's place, empty when a window is active
    // and a shown widget of it (or an open menu) has the focus.
    static QString keyboardFault()
    {
        if (QApplication::activePopupWidget())
            return QString();
        QWidget* active = QApplication::activeWindow();
        QWidget* focus = QApplication::focusWidget();
        if (!active)
            return QStringLiteral("no window is active");
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != active)
            return QStringLiteral("the box %1 is up but %2 is active")
                .arg(modal->objectName(), active->objectName());
        if (!focus)
            return QStringLiteral("nothing has the focus in ") + active->objectName();
        const QString what = QStringLiteral("%1 (%2)").arg(
            focus->objectName(), QLatin1String(focus->metaObject()->className()));
        if (!focus->isVisible())
            return QStringLiteral("the focus is on the hidden ") + what;
        if (focus->window() != active)
            return QStringLiteral("the focus is on %1 outside the active %2").arg(what, active->objectName());
        return QString();
    }

    // Waits for the keyboard to have a place; fills `fault` with the step
    // and what is wrong when it has none.
    static bool keyboardHasPlace(const QString& step, QString* fault)
    {
        QString why = keyboardFault();
        for (int i = 0; !why.isEmpty() && i < 100; ++i) {
            QTest::qWait(50);
            why = keyboardFault();
        }
        *fault = step + QStringLiteral(": ") + why;
        return why.isEmpty();
    }

    // A key pressed where the keyboard is: an open menu, the focused
    // widget, or else the active window.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* to = QApplication::activePopupWidget();
        if (!to)
            to = QApplication::focusWidget();
        if (!to)
            to = QApplication::activeWindow();
        if (to)
            QTest::keyClick(to, Qt::Key(key), modifiers);
    }

    // The Menu key as the platform turns it into a request for the focus
    // widget's menu at its cursor (X11 does so itself; offscreen has none).
    static void menuKey()
    {
        QWidget* to = QApplication::focusWidget();
        if (!to)
            return;
        const QPoint at = to->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, to->mapToGlobal(at), Qt::NoModifier);
        QCoreApplication::sendEvent(to, &event);
    }

    static void type(const QString& text)
    {
        if (QWidget* to = QApplication::focusWidget())
            QTest::keyClicks(to, text);
    }

    // Tab (or Shift+Tab) until the focus is on a widget `is` takes, the
    // keyboard keeping its place at every stop; false at a round without it.
    static bool tabTo(const std::function<bool(QWidget*)>& is, QString* fault,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QList<QWidget*> seen;
        for (int i = 0; i < 120; ++i) {
            if (!keyboardHasPlace(QStringLiteral("tabbing"), fault))
                return false;
            QWidget* now = QApplication::focusWidget();
            if (is(now))
                return true;
            // Tab goes through the links of a text view before it leaves.
            int inside = 0;
            while (!seen.isEmpty() && now == seen.last() && inside < 10) {
                press(Qt::Key_Tab, modifiers);
                now = QApplication::focusWidget();
                ++inside;
            }
            if (!now || is(now))
                continue;
            if (seen.contains(now)) {
                QStringList names;
                for (QWidget* stop : seen)
                    names << stop->objectName();
                *fault = QStringLiteral("Tab went round without reaching it: %1, then %2")
                             .arg(names.join(QStringLiteral(", ")), now->objectName());
                return false;
            }
            seen << now;
            press(Qt::Key_Tab, modifiers);
        }
        *fault = QStringLiteral("Tab never went round");
        return false;
    }

    static QString windowName(QWidget* window)
    {
        return window ? QStringLiteral("%1 (%2) \"%3\"")
                            .arg(window->objectName(), QLatin1String(window->metaObject()->className()),
                                window->windowTitle())
                      : QStringLiteral("none");
    }

    static std::function<bool(QWidget*)> named(const QString& name)
    {
        return [name](QWidget* w) { return w && w->objectName() == name; };
    }

    // Types a value into a record editor's input as its field type takes
    // it; buttons are passed by.
    static void typeInto(QWidget* input)
    {
        const QString name = input->objectName();
        if (qobject_cast<QPlainTextEdit*>(input)) {
            press(Qt::Key_End, Qt::ControlModifier);
            type(QStringLiteral(" more"));
            press(Qt::Key_Return);
            type(QStringLiteral("and a line"));
        } else if (auto* edit = qobject_cast<QLineEdit*>(input)) {
            if (edit->isReadOnly())
                return;
            QString value = QStringLiteral("typed");
            if (name == QLatin1String("editDate") || name == QLatin1String("editTime"))
                value = edit->text();
            else if (name == QLatin1String("editNumber"))
                value = QStringLiteral("42");
            else if (name.startsWith(QLatin1String("QLineEdit__5__")))
                value = QStringLiteral("Gamma");
            else if (name.startsWith(QLatin1String("QLineEdit__6__")))
                value = QStringLiteral("red, green");
            else if (name.endsWith(QLatin1String("__0")))
                value = QStringLiteral("Every type typed");
            press(Qt::Key_A, Qt::ControlModifier);
            type(value);
        } else if (qobject_cast<QAbstractSpinBox*>(input)) {
            press(Qt::Key_Up);
        } else if (qobject_cast<QComboBox*>(input)) {
            press(Qt::Key_Down);
        }
    }

    // Chooses the entry of the open menu by its text with the arrow keys
    // and Return, once the menu shows.
    static void chooseInMenu(const QString& menuName, const QString& entry, bool* chosen)
    {
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [poll, menuName, entry, chosen] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || menu->objectName() != menuName)
                return;
            poll->stop();
            poll->deleteLater();
            for (int i = 0; i < 10 && (!menu->activeAction() || menu->activeAction()->text() != entry); ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            *chosen = menu->activeAction() && menu->activeAction()->text() == entry;
            QTest::keyClick(menu, *chosen ? Qt::Key_Return : Qt::Key_Escape);
        });
        poll->start();
    }

    static QStringList hiddenStops(const QList<QWidget*>& stops)
    {
        QStringList hidden;
        for (QWidget* w : stops) {
            const QRect seen = w->visibleRegion().boundingRect();
            if (!w->isVisible() || seen.width() <= 1 || seen.height() <= 1)
                hidden << QStringLiteral("%1 (%2, %3x%4)")
                              .arg(w->objectName(), QLatin1String(w->metaObject()->className()))
                              .arg(seen.width())
                              .arg(seen.height());
        }
        return hidden;
    }

private slots:
    void initTestCase() { initCase(); }
    void init() { QVERIFY(initBooks()); }
    void cleanup() { cleanupBooks(); }

    // Control, Create, New book, a name, Return: the new book is open, the
    // main window active and its tree has the keyboard.
    void newBookLeavesTheKeyboardOnItsTree()
    {
        MainWindow* w = makeWindow();
        QVERIFY(w);
        QTest::mouseClick(tool("btn_Control"), Qt::LeftButton);
        // One answerer for each of the two nested dialogs: the chooser's
        // stays in its turn while the properties dialog runs.
        QStringList seen;
        ModalAnswerer chooser;
        chooser.setReady([](QWidget* d) { return d->objectName() == QLatin1String("modalNewBookConn"); });
        chooser.setHandler([&seen](QWidget* dialog) {
            seen << dialog->objectName();
            QTest::keyClick(dialog->findChild<QPushButton*>("btnProject"), Qt::Key_Space);
        });
        ModalAnswerer properties;
        properties.setReady([](QWidget* d) { return d->objectName() == QLatin1String("modalOwnBook"); });
        properties.setHandler([&seen](QWidget* dialog) {
            seen << dialog->objectName();
            auto* name = dialog->findChild<QLineEdit*>("editName");
            QTest::keyClicks(name, "Fresh");
            QTest::keyClick(name, Qt::Key_Return);
        });
        auto* create = w->findChild<QToolButton*>("btn_Create");
        QVERIFY(create);
        QTest::mouseClick(create, Qt::LeftButton);
        QTRY_COMPARE(seen, QStringList({"modalNewBookConn", "modalOwnBook"}));
        QTRY_VERIFY(MainWindowProbe::book(*w)->page());
        QCOMPARE(w->CurrentBook(), QStringLiteral("Fresh"));
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w));
        QTRY_COMPARE(QApplication::focusWidget()->objectName(),
            MainWindowProbe::book(*w)->page()->tree()->objectName());
    }

    // Space on the Control button shows the page with the keyboard on its
    // list of books, at the row the page selects: where a screen reader
    // finds the focus is where the keys go.
    void controlPageFromTheKeyboardHasTheFocusItShows_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ru") << QStringLiteral("ru");
    }
    void controlPageFromTheKeyboardHasTheFocusItShows()
    {
        QFETCH(QString, language);
        services.translator().currentLanguage = language;
        MainWindow* w = makeWindow(language);
        services.translator().currentLanguage = QStringLiteral("en");
        QVERIFY(w);
        QToolButton* control = tool("btn_Control");
        control->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(control));
        press(Qt::Key_Space);
        QTRY_VERIFY(MainWindowProbe::controlPage(*w) && MainWindowProbe::controlPage(*w)->isVisible());
        const auto focused = [w] {
            QAccessibleInterface* at = QAccessible::queryAccessibleInterface(w);
            for (int depth = 0; at && depth < 30; ++depth) {
                QAccessibleInterface* inner = at->focusChild();
                // A list tells its focused row by the row's state.
                for (int i = 0; !inner && i < at->childCount(); ++i)
                    if (at->child(i) && at->child(i)->state().focused)
                        inner = at->child(i);
                if (!inner || inner == at)
                    break;
                at = inner;
            }
            return at ? QStringLiteral("%1 %2").arg(int(at->role())).arg(at->text(QAccessible::Name))
                      : QString();
        };
        const auto row = [](const QString& name) {
            return QStringLiteral("%1 %2").arg(int(QAccessible::ListItem)).arg(name);
        };
        QTRY_COMPARE(focused(), row(Plain));
        press(Qt::Key_Down);
        QTRY_COMPARE(focused(), row(Secret));
    }

    // A dialog closed with Escape gives the keyboard back to the window, to
    // the control it was on.
    void escapeFromADialogGivesTheKeyboardBack()
    {
        MainWindow* w = makeWindow();
        QVERIFY(w);
        QToolButton* control = tool("btn_Control");
        control->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(control));
        ModalAnswerer answerer;
        answerer.setHandler([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
        QTimer::singleShot(0, w, [w] { QMetaObject::invokeMethod(w, "openSettings"); });
        QTRY_COMPARE(answerer.count(), 1);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(control));
    }

    // A whole round from the keyboard alone: a new book, another book
    // opened, the tree's menu on the Menu key, every kind of field of a
    // record edited and saved, a search, a
    // bookmark, the options and the exit. After every step a window is
    // active and one of its shown widgets has the keyboard; Tab and
    // Shift+Tab pass through every input of the editor and out of it.
    void aWholeRoundFromTheKeyboard()
    {
        QFile rows(TestPaths::data(QStringLiteral("bookview/detail.sql")));
        QVERIFY(rows.open(QIODevice::ReadOnly));
        QVERIFY(FixtureBooks::make(app->bookDbPath(QStringLiteral("Every")), "bookview/book.sql",
            QString::fromUtf8(rows.readAll())));
        MainWindow* w = makeWindow();
        QVERIFY(w);
        KEYBOARD_AT("start");
        QString fault;

        // The Control page, Create: the chooser's Project, a name, Return.
        QVERIFY2(tabTo(named("btn_Control"), &fault), qPrintable(fault));
        press(Qt::Key_Space);
        KEYBOARD_AT("the Control page");
        QTRY_VERIFY(MainWindowProbe::controlPage(*w) && MainWindowProbe::controlPage(*w)->isVisible());
        QStringList dialogs;
        ModalAnswerer chooser;
        chooser.setReady([](QWidget* d) { return d->objectName() == QLatin1String("modalNewBookConn"); });
        chooser.setHandler([&dialogs](QWidget* dialog) {
            dialogs << dialog->objectName();
            KEYBOARD_AT("the new book's chooser");
            QString fault;
            QVERIFY2(tabTo(named("btnProject"), &fault), qPrintable(fault));
            press(Qt::Key_Space);
        });
        ModalAnswerer properties;
        properties.setReady([](QWidget* d) { return d->objectName() == QLatin1String("modalOwnBook"); });
        properties.setHandler([&dialogs](QWidget* dialog) {
            dialogs << dialog->objectName();
            KEYBOARD_AT("the new book's properties");
            QString fault;
            QVERIFY2(tabTo(named("editName"), &fault), qPrintable(fault));
            type(QStringLiteral("Fresh"));
            press(Qt::Key_Return);
            QTRY_VERIFY(!dialog->isVisible());
        });
        QVERIFY2(tabTo(named("btn_Create"), &fault), qPrintable(fault));
        press(Qt::Key_Space);
        QTRY_COMPARE(dialogs, QStringList({"modalNewBookConn", "modalOwnBook"}));
        QTRY_COMPARE(w->CurrentBook(), QStringLiteral("Fresh"));
        KEYBOARD_AT("the new book");
        QTRY_COMPARE(
            QApplication::focusWidget(), static_cast<QWidget*>(MainWindowProbe::book(*w)->page()->tree()));

        // Another book, from its button in the book column.
        QVERIFY2(tabTo(
                     [](QWidget* b) {
                         return qobject_cast<QToolButton*>(b)
                             && static_cast<QToolButton*>(b)->text() == QLatin1String("Every");
                     },
                     &fault),
            qPrintable(fault));
        press(Qt::Key_Space);
        QTRY_COMPARE(w->CurrentBook(), QStringLiteral("Every"));
        KEYBOARD_AT("the book opened");
        formBook* page = MainWindowProbe::book(*w)->page();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page->tree()));

        // Down the tree to the record with a field of every kind.
        for (int i = 0; i < 20; ++i) {
            QTreeWidgetItem* item = page->tree()->currentItem();
            if (item && item->text(0) == QLatin1String("Every type"))
                break;
            press(Qt::Key_Down);
            KEYBOARD_AT("down the tree");
        }
        QVERIFY(page->tree()->currentItem());
        QCOMPARE(page->tree()->currentItem()->text(0), QStringLiteral("Every type"));
        QTRY_COMPARE(page->LoadedDetailRecord(), 10);

        // The editor: Tab through every input typing into each, out to
        // Save; Shift+Tab back the same way; Ctrl+S.
        QStringList forth;
        QStringList back;
        ModalAnswerer editor;
        editor.setReady([](QWidget* d) { return d->objectName() == QLatin1String("editRecordDlg"); });
        editor.setHandler([&forth, &back](QWidget* dialog) {
            QTRY_VERIFY(QApplication::focusWidget()
                && QApplication::focusWidget()->objectName() == QLatin1String("QLineEdit__1__0"));
            KEYBOARD_AT("the editor");
            auto* save = dialog->findChild<QPushButton*>(QStringLiteral("ctrl_Save"));
            QVERIFY(save);
            QList<QWidget*> stops;
            for (int i = 0; i < 80 && QApplication::focusWidget() != save; ++i) {
                QWidget* input = QApplication::focusWidget();
                QVERIFY2(!stops.contains(input),
                    qPrintable(QStringLiteral("Tab came back to ") + forth.join(", ")));
                stops << input;
                forth << input->objectName();
                typeInto(input);
                // A date input takes Tab through its sections first.
                for (int inside = 0; inside < 10 && QApplication::focusWidget() == input; ++inside) {
                    press(Qt::Key_Tab);
                    KEYBOARD_AT("Tab in the editor");
                }
                QVERIFY2(QApplication::focusWidget() != input,
                    qPrintable(QStringLiteral("Tab is trapped in ") + input->objectName()));
            }
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(save));
            for (int i = 0; i < 80 && QApplication::focusWidget() != stops.first(); ++i) {
                press(Qt::Key_Tab, Qt::ShiftModifier);
                KEYBOARD_AT("Shift+Tab in the editor");
                const QString name = QApplication::focusWidget()->objectName();
                if (back.isEmpty() || back.first() != name)
                    back.prepend(name);
            }
            press(Qt::Key_S, Qt::ControlModifier);
            QTRY_VERIFY(!dialog->isVisible());
        });
        // The tree's menu on the Menu key, its first entry Edit.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page->tree()));
        auto menuFault = std::make_shared<QString>(QStringLiteral("no menu opened"));
        QTimer::singleShot(0, [menuFault] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!QTest::qWaitFor(
                    [&menu] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }))
                return;
            menuFault->clear();
            press(Qt::Key_Down);
            if (!menu->activeAction() || menu->activeAction()->text() != QLatin1String("Edit"))
                *menuFault = QStringLiteral("the first entry is not Edit");
            press(menuFault->isEmpty() ? Qt::Key_Return : Qt::Key_Escape);
        });
        menuKey();
        QVERIFY2(menuFault->isEmpty(), qPrintable(*menuFault));
        QTRY_COMPARE(editor.count(), 1);
        QTRY_VERIFY2(QApplication::activeWindow() == w, qPrintable(windowName(QApplication::activeWindow())));
        KEYBOARD_AT("the record saved");
        for (const char* kind : {"__1__0", "QPlainTextEdit__2__", "editNumber", "dateEdit", "QLineEdit__5__",
                 "QLineEdit__6__", "boxDay", "editComment"})
            QVERIFY2(forth.filter(QLatin1String(kind)).size() > 0,
                qPrintable(QString(kind) + ": " + forth.join(", ")));
        QCOMPARE(back, forth);
        QTRY_COMPARE(page->tree()->currentItem()->text(0), QStringLiteral("Every type typed"));

        // Search: the search tab, its text, Return.
        auto* treeTabs = page->findChild<QTabWidget*>(QStringLiteral("tabs_TreeFilter"));
        QVERIFY(treeTabs);
        QVERIFY2(
            tabTo([treeTabs](QWidget* b) { return b == treeTabs->tabBar(); }, &fault), qPrintable(fault));
        press(Qt::Key_Right);
        QCOMPARE(treeTabs->currentIndex(), 1);
        KEYBOARD_AT("the search tab");
        QVERIFY2(tabTo(named("editString"), &fault), qPrintable(fault));
        type(QStringLiteral("a"));
        press(Qt::Key_Return);
        auto* results = page->findChild<QTableWidget*>(QStringLiteral("tableFilterRes"));
        QVERIFY(results);
        QTRY_VERIFY(results->rowCount() > 2);
        KEYBOARD_AT("the search done");

        // A bookmark on the record of the tree, then the bookmarks tab.
        QVERIFY2(
            tabTo([treeTabs](QWidget* b) { return b == treeTabs->tabBar(); }, &fault), qPrintable(fault));
        press(Qt::Key_Left);
        QCOMPARE(treeTabs->currentIndex(), 0);
        KEYBOARD_AT("the tree tab");
        auto* bookmark = page->findChild<QToolButton*>(QStringLiteral("btn_Bookmark"));
        auto* bookmarks = page->findChild<QTableWidget*>(QStringLiteral("tblBookmarks"));
        QVERIFY(bookmark && bookmarks);
        QVERIFY(!bookmark->isChecked());
        const int marked = bookmarks->rowCount();
        QVERIFY2(tabTo(named("btn_Bookmark"), &fault), qPrintable(fault));
        press(Qt::Key_Space);
        QVERIFY(bookmark->isChecked());
        KEYBOARD_AT("the bookmark");
        QVERIFY2(
            tabTo([treeTabs](QWidget* b) { return b == treeTabs->tabBar(); }, &fault), qPrintable(fault));
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        QCOMPARE(treeTabs->currentIndex(), 2);
        QTRY_COMPARE(bookmarks->rowCount(), marked + 1);
        KEYBOARD_AT("the bookmarks tab");

        // Tools, Settings; Escape.
        ModalAnswerer options;
        options.setHandler([](QWidget* dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("modalOptions"));
            KEYBOARD_AT("the options");
            press(Qt::Key_Escape);
            QVERIFY(!dialog->isVisible());
        });
        bool chosen = false;
        chooseInMenu(QStringLiteral("menu_Tools"), QStringLiteral("Settings"), &chosen);
        QVERIFY2(tabTo(named("btn_Settings"), &fault), qPrintable(fault));
        press(Qt::Key_Space);
        QTRY_COMPARE(options.count(), 1);
        QVERIFY(chosen);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w));
        KEYBOARD_AT("the options closed");

        // Tools, Exit: the program's loop ends, and the window keeps its
        // place for the next start.
        QVERIFY(!QSettings(app->globalIniPath(), QSettings::IniFormat).contains(QStringLiteral("Si")));
        chosen = false;
        chooseInMenu(QStringLiteral("menu_Tools"), QStringLiteral("Exit"), &chosen);
        QTimer::singleShot(0, w, [] {
            QString fault;
            if (!tabTo(named("btn_Settings"), &fault)) {
                qWarning("%s", qPrintable(fault));
                QCoreApplication::exit(2);
                return;
            }
            press(Qt::Key_Space);
        });
        QTimer stuck;
        stuck.setSingleShot(true);
        connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        stuck.start(30000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(chosen);
        QVERIFY(QSettings(app->globalIniPath(), QSettings::IniFormat).contains(QStringLiteral("Si")));
    }

    // Tab never stops on a widget nobody sees: on the Control page and in
    // the options.
    void tabStopsOnlyOnWhatShows()
    {
        MainWindow* w = makeWindow();
        QVERIFY(w);
        QToolButton* control = tool("btn_Control");
        QTest::mouseClick(control, Qt::LeftButton);
        control->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(control));
        const QList<QWidget*> stops = tabRound(control);
        QVERIFY(stops.size() > 3);
        QCOMPARE(hiddenStops(stops).join(", "), QString());

        QStringList optionStops;
        ModalAnswerer answerer;
        answerer.setHandler([&optionStops](QWidget*) {
            QWidget* start = QApplication::focusWidget();
            if (!start)
                return;
            optionStops = hiddenStops(tabRound(start));
            optionStops.prepend(QStringLiteral("hidden:"));
        });
        QTimer::singleShot(0, w, [w] { QMetaObject::invokeMethod(w, "openSettings"); });
        QTRY_COMPARE(answerer.count(), 1);
        QCOMPARE(optionStops, QStringList({"hidden:"}));
    }

    // Every control of the window, its Control page and its dialogs speaks
    // by a name, in either language.
    void everyControlHasAName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ru") << "ru";
    }
    void everyControlHasAName()
    {
        QFETCH(QString, language);
        MainWindow* w = makeWindow(language);
        QVERIFY(w);
        QCOMPARE(AccessibleNames::unnamed(w).join(", "), QString());
        QTest::mouseClick(tool("btn_Control"), Qt::LeftButton);
        QCOMPARE(AccessibleNames::unnamed(w).join(", "), QString());
        w->OpenBook(Plain, -1, false);
        QTRY_VERIFY(MainWindowProbe::book(*w)->page());
        QCOMPARE(AccessibleNames::unnamed(w).join(", "), QString());
        // Every tab of the book page: search, bookmarks, files.
        formBook* page = MainWindowProbe::book(*w)->page();
        for (const char* name : {"tabs_TreeFilter", "tabs_Detail"}) {
            auto* tabs = page->findChild<QTabWidget*>(QLatin1String(name));
            QVERIFY(tabs);
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                QCOMPARE(tabs->widget(i)->objectName() + QStringLiteral(": ")
                        + AccessibleNames::unnamed(w).join(", "),
                    tabs->widget(i)->objectName() + QStringLiteral(": "));
            }
            tabs->setCurrentIndex(0);
        }

        QStringList dialogs;
        ModalAnswerer answerer;
        answerer.setHandler([&dialogs](QWidget* dialog) {
            dialogs << dialog->objectName() + QStringLiteral(": ")
                    + AccessibleNames::unnamed(dialog).join(QStringLiteral(", "));
        });
        int opened = 0;
        for (const char* slot : {"openSettings", "openAbout"}) {
            QTimer::singleShot(0, w, [w, slot] { QMetaObject::invokeMethod(w, slot); });
            ++opened;
            QTRY_COMPARE(answerer.count(), opened);
        }
        QTimer::singleShot(0, page, [page] { page->openRecordProperties(); });
        QTRY_COMPARE(answerer.count(), opened + 1);
        QCOMPARE(dialogs, QStringList({"modalOptions: ", "modalAbout: ", "modalRecordProp: "}));
    }

    // Tab leaves every list and table of the window (a table's own Tab
    // moves from cell to cell and wraps round); the arrows move inside.
    void tabLeavesEveryList()
    {
        MainWindow* w = makeWindow(QStringLiteral("en"));
        QVERIFY(w);
        QTest::mouseClick(tool("btn_Control"), Qt::LeftButton);
        w->OpenBook(Plain, -1, false);
        QTRY_VERIFY(MainWindowProbe::book(*w)->page());
        ctrlColorPicker picker(nullptr);
        QStringList trapping;
        for (QWidget* top : {static_cast<QWidget*>(w), static_cast<QWidget*>(&picker)})
            for (QAbstractItemView* view : top->findChildren<QAbstractItemView*>())
                if ((view->focusPolicy() & Qt::TabFocus) && view->tabKeyNavigation())
                    trapping << view->objectName();
        trapping.sort();
        QCOMPARE(trapping.join(", "), QString());
    }

    // The Russian interface: the toolkit's dialogs and About's copyright line.
    void russianToolkitTextsAndCopyright()
    {
        MainWindow* w = makeWindow(QStringLiteral("ru"));
        QVERIFY(w);
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("Перейти к:"));
        QString copyright;
        ModalAnswerer answerer;
        answerer.setHandler([&copyright](QWidget* dialog) {
            if (auto* label = dialog->findChild<QLabel*>("labelCopyright"))
                copyright = label->text();
        });
        QTimer::singleShot(0, w, [w] { QMetaObject::invokeMethod(w, "openAbout"); });
        QTRY_COMPARE(answerer.count(), 1);
        QCOMPARE(copyright, QString::fromUtf8("© 2018 Авторы Книги Кест"));
    }
};

QTEST_MAIN(TestShellKeyboard)
#include "tst_shell_keyboard.moc"
