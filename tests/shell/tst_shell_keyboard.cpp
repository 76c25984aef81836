// The main window from the keyboard: where the focus goes when dialogs
// close, what Tab stops on, and what a screen reader hears of each control.
#include "bookview/formBook.h"
#include "bookview/smartTree.h"
#include "core/Translator.h"
#include "shell/MainWindow.h"
#include "tests/shell/BookWindowFixture.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/support/AccessibleNames.h"
#include "tests/support/ModalAnswerer.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// Runs the real main window through key presses and mouse clicks and checks what Qt reports back:
// the focus widget, the stops of a Tab tour, and the controls left without an accessible name.
// Each test builds its own window through makeWindow, and the fixture sets up and clears the books
// around it. Dialogs are opened from the event loop and handled by a ModalAnswerer, which has to
// be in place before the dialog appears; its handler collects findings into locals that the test
// compares afterwards.
class TestShellKeyboard : public QObject, public BookWindowFixture
{
    Q_OBJECT

    MainWindow* makeWindow(const QString& language = QStringLiteral("en"))
    {
        MainWindow* w = startWindow({{"Lg", language}, {"EOC", true}, {"RUI", true}});
        // Focus checks depend on an active window, so one that never becomes active yields null
        // and stops the caller at its QVERIFY.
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
        // The 200 steps only bound the tour; it normally ends sooner. With A, B and C in the tab
        // order and A as the start, the result is B, C: the start itself is not listed.
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(now, Qt::Key_Tab);
            now = QApplication::focusWidget();
            // Three ways to end: focus lost, back at the start, or a stop met twice. The last
            // catches a loop that no longer passes through the start, which would otherwise run to
            // the limit.
            if (!now || now == start || stops.contains(now))
                break;
            stops << now;
        }
        return stops;
    }

    // Returns a readable entry for each stop that can't be seen, giving object name, class and
    // visible size, so a failed comparison shows which widget is at fault.
    static QStringList hiddenStops(const QList<QWidget*>& stops)
    {
        QStringList hidden;
        for (QWidget* w : stops) {
            // isVisible() stays true for a widget clipped away by its parent, so the part really
            // showing is measured too. An 80x24 button scrolled out of view gives 0x0 and is
            // listed, and so is one squeezed to a single pixel.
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
            // Noted before the key press, because the press brings up the nested dialog; noted
            // after it, the two names would arrive in reverse order.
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
        QTRY_VERIFY(MainWindowProbe::bookPage(*w));
        QCOMPARE(w->CurrentBook(), QStringLiteral("Fresh"));
        // Activation is awaited first: focusWidget() is null while none of the application's
        // windows is active, and the next check reads the widget's name.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w));
        QTRY_COMPARE(
            QApplication::focusWidget()->objectName(), MainWindowProbe::bookPage(*w)->tree()->objectName());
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
        // Queued so that the dialog opens inside the event processing of the wait below. The slot
        // is looked up by name at run time: renaming it still compiles, but the count then stays
        // at 0 and the wait fails.
        QTimer::singleShot(0, w, [w] { QMetaObject::invokeMethod(w, "openSettings"); });
        QTRY_COMPARE(answerer.count(), 1);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(control));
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
        // A tour that broke off at once would leave nothing to check and the next comparison would
        // pass emptily, so at least four stops are required.
        QVERIFY(stops.size() > 3);
        QCOMPARE(hiddenStops(stops).join(", "), QString());

        QStringList optionStops;
        ModalAnswerer answerer;
        answerer.setHandler([&optionStops](QWidget*) {
            QWidget* start = QApplication::focusWidget();
            if (!start)
                return;
            optionStops = hiddenStops(tabRound(start));
            // The marker proves that the tour took place. Without a focused widget the handler
            // returns early, the list stays empty and the comparison with "hidden:" fails.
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
        QTRY_VERIFY(MainWindowProbe::bookPage(*w));
        QCOMPARE(AccessibleNames::unnamed(w).join(", "), QString());
        // Every tab of the book page: search, bookmarks, files.
        formBook* page = MainWindowProbe::bookPage(*w);
        for (const char* name : {"tabs_TreeFilter", "tabs_Detail"}) {
            auto* tabs = page->findChild<QTabWidget*>(QLatin1String(name));
            QVERIFY(tabs);
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                // The tab's object name stands on both sides, so it never decides the result but
                // tells in a failure message which tab holds the unnamed control.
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
            // The count adds up over all dialogs, so waiting for 1, then 2, lets each be answered
            // before the next is opened and keeps the order of the entries fixed.
            QTRY_COMPARE(answerer.count(), opened);
        }
        QTimer::singleShot(0, page, [page] { page->openRecordProperties(); });
        QTRY_COMPARE(answerer.count(), opened + 1);
        // Nothing after the colon means that no unnamed control was found in that dialog.
        QCOMPARE(dialogs, QStringList({"modalOptions: ", "modalAbout: ", "modalRecordProp: "}));
    }

    // The Russian interface: the toolkit's dialogs and About's copyright line.
    void russianToolkitTextsAndCopyright()
    {
        MainWindow* w = makeWindow(QStringLiteral("ru"));
        QVERIFY(w);
        // translate() returns the source text when no translation is installed, so "Look in:"
        // would come back in English here.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("Перейти к:"));
        QString copyright;
        ModalAnswerer answerer;
        answerer.setHandler([&copyright](QWidget* dialog) {
            // If the label is not found, the text stays empty and the comparison below fails.
            if (auto* label = dialog->findChild<QLabel*>("labelCopyright"))
                copyright = label->text();
        });
        QTimer::singleShot(0, w, [w] { QMetaObject::invokeMethod(w, "openAbout"); });
        QTRY_COMPARE(answerer.count(), 1);
        QCOMPARE(copyright, QString::fromUtf8("© 2018 Авторы Книги Кест"));
    }
};

// Widgets need the full QApplication that this macro creates. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestShellKeyboard)
#include "tst_shell_keyboard.moc"
