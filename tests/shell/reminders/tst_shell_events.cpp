// The main window's active reminders: the Events button with its badge,
// the tray icon, the notice of new timed reminders (escaped), and the
// reminders list with its order, size, Open and Disable.
#include "bookview/page/formBook.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "management/books/sdiBooks.h"
#include "shell/reminders/ctrlEventItem.h"
#include "shell/reminders/modalEventsList.h"
#include "shell/window/MainWindow.h"
#include "shell/window/PopUp.h"
#include "shell/window/WindowToolbar.h"
#include "shell/window/WindowTray.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TempBooks.h"
#include "tests/support/TestDb.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
const QString Book = QStringLiteral("Plain");

// With noon as the event time, the reminder falls at 11:50 and the end at 13:00. An untimed event
// keeps the full date and time in eventTime; just the hasTime flag differs.
bookEvent reminder(
    const QString& book, int recId, const QString& comment, const QDateTime& when, bool timed = true)
{
    bookEvent e;
    e.bookName = book;
    e.recId = recId;
    e.fieldNumber = 1;
    e.comment = comment;
    e.hasTime = timed;
    e.eventTime = when;
    e.remindTime = when.addSecs(-600);
    e.endTime = when.addSecs(3600);
    return e;
}

// QIcon has no equality operator, so icons are compared as pixels, rendered at one fixed size to
// keep the images comparable.
QImage image(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32)).toImage();
}
} // namespace

// Drives a real main window against a fresh books folder and a fake clock for each test. Reminders
// get in either directly, through SetActiveEvents and SetActiveBookEvents, or from tEvent rows
// read when a book is opened or gathered. The effects are then read back through MainWindowProbe
// from the button, tray, popup and list.
class TestShellEvents : public QObject
{
    Q_OBJECT

    ProcessServices services;
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<MainWindow> window;
    // The same moment the fake clock is given in init(); the two have to agree for these reminders
    // to belong to the clock's today.
    const QDateTime noon {QDate(2025, 3, 14), QTime(12, 0)};

    // The returned pointer is borrowed: the fixture's window member owns the object until
    // cleanup().
    MainWindow* makeWindow()
    {
        QSettings ini(app->globalIniPath(), QSettings::IniFormat);
        for (const auto& kv : QList<QPair<QString, QVariant>> {{"Lg", "en"}, {"EOC", true}, {"RUI", true}})
            ini.setValue(kv.first, kv.second);
        // Flushes the values to disk before the window is built, so that a separate QSettings on
        // the same file sees them.
        ini.sync();
        window = std::make_unique<MainWindow>();
        window->show();
        window->Init(QString());
        return window.get();
    }
    // Finds the rows whether or not the dialog is visible. Pointers from an earlier call may
    // dangle once the list has been rebuilt, because this call carries out the pending deletions;
    // fetch the rows again after a change.
    QList<ctrlEventItem*> rows(MainWindow* w) const
    {
        // The rows of earlier builds go with the next deferred delete.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<ctrlEventItem*> out = MainWindowProbe::eventsDialog(*w)->findChildren<ctrlEventItem*>();
        // findChildren follows the object tree, not the screen, so sorting by y gives the order
        // from top to bottom.
        std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return out;
    }
    static QString rowText(ctrlEventItem* row, const char* label)
    {
        return row->findChild<QLabel*>(label)->text();
    }

private slots:
    void initTestCase()
    {
        services.setUp();
        // Fixes the format that the expected texts rely on, such as "14.03.2025".
        services.useful().dateFormat = QStringLiteral("dd.MM.yyyy");
        TestDb::registerDriver();
    }
    void init()
    {
        app = std::make_unique<TempBooks>();
        clock = std::make_unique<FakeClock>(QDateTime(QDate(2025, 3, 14), QTime(12, 0)));
        services.setAppFolder(app->appPath());
        // A static setting that outlives the window, so it is made before a window exists and
        // cleanup() sets it back to -1.
        MainWindow::SetTrayAvailability(1);
        QVERIFY(FixtureBooks::make(app->bookDbPath(Book), "bookview/book.sql"));
    }
    void cleanup()
    {
        // The window goes first, while the clock and the books folder it was working with still
        // exist.
        window.reset();
        clock.reset();
        app.reset();
        services.setAppFolder(QString());
        MainWindow::SetTrayAvailability(-1);
    }

    // Zero against one covers the switch from disabled to enabled; nine against ten covers the
    // step to a badge with two digits.
    void indicatorsFollowTheCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("nine") << 9;
        QTest::newRow("ten") << 10;
    }
    void indicatorsFollowTheCount()
    {
        QFETCH(int, count);
        MainWindow* w = makeWindow();
        QMultiHash<QString, bookEvent> set;
        // Distinct record ids under one key: the multi-hash keeps them all, so ten reminders stay
        // ten. They are untimed, which keeps the notice out of this test.
        for (int i = 0; i < count; ++i)
            set.insert("B", reminder("B", i + 1, "c", noon.addSecs(i * 60), false));
        w->SetActiveEvents(set);
        QCOMPARE(MainWindowProbe::toolbar(*w)->events()->isEnabled(), count > 0);
        QCOMPARE(image(MainWindowProbe::toolbar(*w)->events()->icon()),
            image(QIcon(services.useful().MakeNumberIcon(":/field/img/field/field_bell.png", count, true))));
        // Without this check the comparison above would also pass if MakeNumberIcon returned the
        // plain bell.
        if (count > 0)
            QVERIFY(image(MainWindowProbe::toolbar(*w)->events()->icon())
                != image(QIcon(":/field/img/field/field_bell.png")));
        QCOMPARE(image(MainWindowProbe::tray(*w)->icon()->icon()),
            image(QIcon(count > 0 ? ":/img/img/kbook_tray_red.png" : ":/img/img/kbook_tray.png")));
        QCOMPARE(rows(w).size(), count);
    }

    void noticeForNewTimedRemindersOnly()
    {
        MainWindow* w = makeWindow();
        QMultiHash<QString, bookEvent> set;
        set.insert("B", reminder("B", 1, "<b>tea</b> & cake", noon));
        set.insert("B", reminder("B", 2, "untimed", noon, false));
        w->SetActiveEvents(set);
        QVERIFY(MainWindowProbe::popUp(*w)->isDisplayTimerActive());
        QCOMPARE(MainWindowProbe::popUp(*w)->displayTimerInterval(), 15000);
        // The exact match proves three things: the untimed reminder is left out, the comment's
        // markup is escaped, and the time shown is the event's 12:00, not the 11:50 of the
        // reminder.
        QCOMPARE(MainWindowProbe::popUp(*w)->text(),
            QString("14.03.2025 12:00 B <br/><b>&lt;b&gt;tea&lt;/b&gt; &amp; cake</b>"));

        // The minute's re-evaluation with the same set announces nothing.
        MainWindowProbe::popUp(*w)->setPopupText("marker");
        w->SetActiveEvents(set);
        QCOMPARE(MainWindowProbe::popUp(*w)->text(), QString("marker"));

        // An edited comment counts as new; two new ones share one notice.
        QMultiHash<QString, bookEvent> edited;
        // This set replaces the previous one completely, so the untimed record 2 is gone and two
        // reminders remain.
        edited.insert("B", reminder("B", 1, "edited", noon));
        edited.insert("C", reminder("C", 7, "other", noon.addSecs(60)));
        w->SetActiveEvents(edited);
        QVERIFY(MainWindowProbe::popUp(*w)->isDisplayTimerActive());
        // Two entries have one separator between them. The single break inside an entry does not
        // match the doubled one.
        QCOMPARE(MainWindowProbe::popUp(*w)->text().count("<br/><br/>"), 1);
        QVERIFY(MainWindowProbe::popUp(*w)->text().contains("edited"));
        QVERIFY(MainWindowProbe::popUp(*w)->text().contains("other"));

        // One book's part never gives a notice.
        MainWindowProbe::popUp(*w)->setPopupText("marker");
        // Replaces just the part of book "D", giving 2 + 1 = 3. The reminder is new and timed, yet
        // the popup text must stay as it was.
        w->SetActiveBookEvents("D", {reminder("D", 3, "quiet", noon)});
        QCOMPARE(MainWindowProbe::popUp(*w)->text(), QString("marker"));
        QCOMPARE(MainWindowProbe::activeEvents(*w).size(), 3);
        // An empty list takes the book's key out altogether, bringing the count back to 2.
        w->SetActiveBookEvents("D", {});
        QCOMPARE(MainWindowProbe::activeEvents(*w).size(), 2);
        QVERIFY(!MainWindowProbe::activeEvents(*w).contains("D"));
    }

    void removeBookEventsHonoursEventChecking()
    {
        // The flag sits in the book's own ini, inside its folder, and not in the global settings.
        QSettings ini(app->bookFolder(Book) + "/KestBook1_0.ini", QSettings::IniFormat);
        ini.setValue("Properties/CheckEvents", true);
        ini.sync();
        MainWindow* w = makeWindow();
        w->SetActiveBookEvents(Book, {reminder(Book, 1, "kept", noon)});
        w->SetActiveBookEvents("Other", {reminder("Other", 1, "dropped", noon)});
        // Has no effect for a book with event checking on, so both reminders remain. "Other" has
        // no such setting here and loses its reminder below.
        w->RemoveBookEvents(Book);
        QCOMPARE(MainWindowProbe::activeEvents(*w).size(), 2);
        w->RemoveBookEvents("Other");
        QCOMPARE(MainWindowProbe::activeEvents(*w).size(), 1);
        QVERIFY(MainWindowProbe::toolbar(*w)->events()->isEnabled());
    }

    void closedBookKeepsItsRemindersAway()
    {
        {
            // The inner block destroys the query and the database handle before removeDatabase; Qt
            // warns about a connection still in use otherwise.
            QSqlDatabase db = TestDb::open(app->bookDbPath(Book), "events_setup");
            QSqlQuery q(db);
            QVERIFY(q.exec("INSERT INTO tEvent (recId, sequence, value, eventDate, eventTime, state, actual, "
                           "actualUnit) VALUES (1, 1, 'today', '14.03.2025', '', 1, 0, 0)"));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("events_setup");
        MainWindow* w = makeWindow();
        // A book without event checking shows its reminders while it is open.
        w->OpenBook(Book, -1, false);
        QCOMPARE(MainWindowProbe::activeEvents(*w).size(), 1);
        w->CloseDB(Book);
        QVERIFY(MainWindowProbe::activeEvents(*w).isEmpty());
        // Calls the timer's slot by name instead of waiting for the timer. invokeMethod returns
        // false if the slot can't be found, so a renamed slot fails here.
        QVERIFY(QMetaObject::invokeMethod(MainWindowProbe::controlPage(*w), "timerCheckEventTimeout"));
        QVERIFY(MainWindowProbe::activeEvents(*w).isEmpty());
        QVERIFY(!MainWindowProbe::toolbar(*w)->events()->isEnabled());
    }

    void listOrderSizeAndVisibility()
    {
        MainWindow* w = makeWindow();
        QMultiHash<QString, bookEvent> set;
        // Added out of order on purpose: by time the rows are 09:30, 12:01 and the untimed one,
        // whose stored time is 12:02. Sorting by book name would put "Alpha" first.
        set.insert("Zeta", reminder("Zeta", 1, "second", noon.addSecs(60)));
        set.insert("Alpha", reminder("Alpha", 1, "third", noon.addSecs(120), false));
        set.insert("Zeta", reminder("Zeta", 2, "first", QDateTime(QDate(2025, 3, 14), QTime(9, 30))));
        w->SetActiveEvents(set);
        // Hidden while the button is off, rebuilt all the same.
        QVERIFY(!MainWindowProbe::eventsDialog(*w)->isVisible());
        QList<ctrlEventItem*> list = rows(w);
        QCOMPARE(list.size(), 3);
        QCOMPARE(rowText(list.at(0), "labelDateTime"), QString("14.03.2025 in 09:30"));
        QCOMPARE(rowText(list.at(0), "labelBookName"), QString("Zeta"));
        QCOMPARE(rowText(list.at(1), "labelDateTime"), QString("14.03.2025 in 12:01"));
        QCOMPARE(rowText(list.at(2), "labelDateTime"), QString("14.03.2025"));
        QCOMPARE(rowText(list.at(2), "labelBookName"), QString("Alpha"));

        MainWindowProbe::toolbar(*w)->events()->click();
        QVERIFY(MainWindowProbe::toolbar(*w)->events()->isChecked());
        QVERIFY(MainWindowProbe::eventsDialog(*w)->isVisible());
        // Kept as a number because the rows themselves are replaced by the next SetActiveEvents.
        const int rowHeight = list.first()->height();
        QCOMPARE(MainWindowProbe::eventsDialog(*w)->height(), 3 * rowHeight);

        QMultiHash<QString, bookEvent> many;
        for (int i = 0; i < 12; ++i)
            many.insert("B", reminder("B", i + 1, "x", noon.addSecs(i * 60)));
        w->SetActiveEvents(many);
        QCOMPARE(rows(w).size(), 12);
        // The open dialog grows with its rows only up to nine: twelve rows exist, but the height
        // stays at 9 * rowHeight.
        QCOMPARE(MainWindowProbe::eventsDialog(*w)->height(), 9 * rowHeight);

        // An empty set closes the list and switches the button off.
        w->SetActiveEvents({});
        QVERIFY(!MainWindowProbe::eventsDialog(*w)->isVisible());
        QVERIFY(!MainWindowProbe::toolbar(*w)->events()->isChecked());
        QVERIFY(!MainWindowProbe::toolbar(*w)->events()->isEnabled());
    }

    void openAndDisableFromTheList()
    {
        // Two reminders of one book; the list opens one and switches the other off.
        {
            QSqlDatabase db = TestDb::open(app->bookDbPath(Book), "events_setup");
            QSqlQuery q(db);
            QVERIFY(q.exec("INSERT INTO tEvent (recId, sequence, value, eventDate, eventTime, state, actual, "
                           "actualUnit) VALUES (1, 1, 'keep', '14.03.2025', '', 1, 0, 0)"));
            QVERIFY(q.exec("INSERT INTO tEvent (recId, sequence, value, eventDate, eventTime, state, actual, "
                           "actualUnit) VALUES (2, 1, 'switch off', '14.03.2025', '1130', 1, 2, 1)"));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("events_setup");
        MainWindow* w = makeWindow();
        // Reads the reminders from the book's database without OpenBook having been called, so the
        // list can later be tested for opening the book itself.
        MainWindowProbe::controlPage(*w)->GatherBookEvents(Book);
        QList<ctrlEventItem*> list = rows(w);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0)->findChild<QPlainTextEdit*>("editComment")->toPlainText(), QString("keep"));

        list.at(1)->findChild<QToolButton*>("tool_Disable")->click();
        // Disabling rebuilds the list, so the old row pointers must not be used again.
        list = rows(w);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0)->findChild<QPlainTextEdit*>("editComment")->toPlainText(), QString("keep"));
        QCOMPARE(MainWindowProbe::activeEvents(*w).size(), 1);
        {
            // Uses the application's own connection, named after the book; false means it is not
            // opened if closed. State 0 shows that the switch-off reached the table, not just the
            // list.
            QSqlQuery q(QSqlDatabase::database(Book, false));
            QVERIFY(q.exec("SELECT state FROM tEvent WHERE recId = 2") && q.next());
            QCOMPARE(q.value(0).toInt(), 0);
        }
        // The minute's re-evaluation keeps it off.
        QVERIFY(QMetaObject::invokeMethod(MainWindowProbe::controlPage(*w), "timerCheckEventTimeout"));
        QCOMPARE(MainWindowProbe::activeEvents(*w).size(), 1);

        // Open must both make the book current and select the reminder's record, here record 1.
        list.at(0)->findChild<QToolButton*>("tool_Open")->click();
        QCOMPARE(w->CurrentBook(), Book);
        QVERIFY(MainWindowProbe::book(*w)->page());
        QCOMPARE(MainWindowProbe::book(*w)->page()->currentRecordId(), 1);
    }
};

// Supplies the application object that the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestShellEvents)
#include "tst_shell_events.moc"
