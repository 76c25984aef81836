// The reminder collector on its own, on a clock the test sets: the books
// that check events read at each collection, one reminder dropped from its
// own book only, and the minute's re-evaluation before its signal.
#include "management/reminders/ReminderCollector.h"
#include "tests/management/ControlJobTest.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace ManagementTestBooks;

class TestManagementReminders : public ControlJobTest
{
    Q_OBJECT
private slots:
    void init()
    {
        setUpJob();
        collector = std::make_unique<ReminderCollector>(host.get(), books, nullptr);
    }
    void cleanup()
    {
        collector.reset();
        for (const QString& name : QSqlDatabase::connectionNames())
            QSqlDatabase::removeDatabase(name);
        tearDownJob();
    }

    void booksReadAtEachCollection();
    void dropStaysInItsBook();
    void minuteCheckHandsOverBeforeItsSignal();

private:
    void addBook(const QString& name, bool checkEvents)
    {
        bookOwn own;
        own.checkEvents = checkEvents;
        QVERIFY(listBook(name, own));
    }
    // An untimed reminder, active through its whole day.
    void addEvent(const QString& book, int recId, int sequence, const QString& comment, const QString& date)
    {
        {
            QSqlDatabase db = TestDb::open(app->bookDbPath(book), "reminders_events");
            QSqlQuery q(db);
            q.prepare("INSERT INTO tEvent (recId, sequence, value, eventDate, eventTime, repeat, state, "
                      "actual, actualUnit) VALUES (?, ?, ?, ?, '', 0, 1, 1, 1)");
            for (const QVariant& v : QVariantList {recId, sequence, comment, date})
                q.addBindValue(v);
            QVERIFY(q.exec());
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("reminders_events");
    }

    std::unique_ptr<ReminderCollector> collector;
};

void TestManagementReminders::booksReadAtEachCollection()
{
    collector->GatherAll();
    QCOMPARE(host->activeSets.size(), 1);
    QVERIFY(host->activeEvents.isEmpty());
    // Books listed after the collector was made count at the next collection.
    addBook("Checked", true);
    addBook("Quiet", false);
    addEvent("Checked", 1, 1, "today", "15.06.2025");
    addEvent("Checked", 2, 1, "tomorrow", "16.06.2025");
    addEvent("Quiet", 1, 1, "never collected", "15.06.2025");
    collector->GatherAll();
    QCOMPARE(host->activeComments(), QStringList {"Checked:today"});
    QCOMPARE(collector->eventCache.count("Checked"), 2);
    QVERIFY(!collector->eventCache.contains("Quiet"));
    // A book switched off in the table leaves the next collection empty.
    books["Checked"].checkEvents = false;
    collector->GatherAll();
    QVERIFY(host->activeEvents.isEmpty());
    QVERIFY(collector->eventCache.isEmpty());
}

void TestManagementReminders::dropStaysInItsBook()
{
    // The same record and field numbers in two books.
    for (const QString& name : {QStringLiteral("One"), QStringLiteral("Two")}) {
        addBook(name, true);
        addEvent(name, 4, 2, "same ids", "15.06.2025");
        addEvent(name, 4, 3, "other field", "15.06.2025");
    }
    collector->GatherAll();
    QCOMPARE(host->activeComments().size(), 4);
    collector->DropEvent("One", 4, 2);
    collector->CheckMinute();
    QCOMPARE(host->activeComments(), (QStringList {"One:other field", "Two:other field", "Two:same ids"}));
    collector->DropBook("Two");
    collector->CheckMinute();
    QCOMPARE(host->activeComments(), QStringList {"One:other field"});
}

void TestManagementReminders::minuteCheckHandsOverBeforeItsSignal()
{
    addBook("Checked", true);
    addEvent("Checked", 1, 1, "today", "15.06.2025");
    collector->GatherAll();
    QCOMPARE(host->activeSets.size(), 1);
    int setsAtSignal = -1;
    connect(collector.get(), &ReminderCollector::MinuteChecked, this,
        [&]() { setsAtSignal = host->activeSets.size(); });
    // The next day the cached occurrence is no longer active; no database is read.
    clock->set(at("2025-06-16 10:00:00"));
    collector->CheckMinute();
    QCOMPARE(setsAtSignal, 2);
    QVERIFY(host->activeEvents.isEmpty());
    QCOMPARE(host->triedBooks.count("Checked"), 1);

    collector->Arm();
    auto* timer = collector->findChild<QTimer*>("timerCheckEvent");
    QVERIFY(timer && timer->isActive() && !timer->isSingleShot());
    QCOMPARE(timer->interval(), 60000);
}

QTEST_MAIN(TestManagementReminders)
#include "tst_management_reminders.moc"
