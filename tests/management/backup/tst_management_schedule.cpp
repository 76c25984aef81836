// The Control page as scheduler, on a clock the test sets: automatic
// backups (due rules, names, descriptor, failures retried, served books)
// and the reminder collection (occurrences, the active test, the minute's
// re-evaluation, one book collected again, reminders dropped), in several
// time zones, and the day's work after a suspend or a clock step.
#include "management/archive/kestZip.h"
#include "management/backup/BackupRules.h"
#include "management/books/sdiBooks.h"
#include "management/reminders/EventOccurrences.h"
#include "management/reminders/ReminderCollector.h"
#include "tests/management/BookCatalogueProbe.h"
#include "tests/management/ManagementTestBooks.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeControlHost.h"
#include "tests/support/LocalZone.h"
#include "tests/support/ProcessServices.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace ManagementTestBooks;

namespace {
// The text is read as local time, so the same string names a different instant under another
// process time zone. A string that doesn't fit the pattern gives an invalid QDateTime instead of
// an error.
QDateTime at(const char* text)
{
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A missing or unreadable file gives the same empty result as an empty one, so comparing with
// non-empty bytes also proves that the file is there.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders first and truncates a file that already exists, so it serves both to
// create a file and to replace its contents. A failed open isn't reported.
void touch(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// One row of DB::GetActiveEvents; every value a text.
QString row(const QString& repeat, const QString& date, const QString& time, int remindIn = 0,
    int remindUnit = 0, int actual = 0, int actualUnit = 0)
{
    // The form of the date follows the repeat code: a full date for 0, nothing for 1, a day for 2,
    // day.month for 3. The units are read off the expected times below: 0 minutes, 1 hours, 2
    // days, 7 seconds. Record 5, field 2 and the text "note" are fixed because occurrences()
    // checks for them.
    return QStringLiteral(
        "{\"recId\":\"5\",\"sequence\":\"2\",\"value\":\"note\",\"repeat\":\"%1\","
        "\"eventDate\":\"%2\",\"eventTime\":\"%3\",\"remindIn\":\"%4\",\"remindInUnit\":\"%5\","
        "\"actual\":\"%6\",\"actualUnit\":\"%7\"}")
        .arg(repeat, date, time)
        .arg(remindIn)
        .arg(remindUnit)
        .arg(actual)
        .arg(actualUnit);
}

// FromJson ends an untimed event at 00:00 of its last day. Widened stretches that to 23:59:59, so
// it has to run before the active test, or an untimed event would have no length at all.
bool activeAt(const bookEvent& e, const char* when)
{
    return EventOccurrences::IsActive(EventOccurrences::Widened(e), at(when));
}
} // namespace

// Books, their settings and the clock are set up first and the page made last, because the page
// does its backups and its first reminder collection while it is being made. After that the tests
// move the clock and call the timer slots by name, so no real time has to pass.
class TestManagementSchedule : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestDb::registerDriver();
        services.setUp(ProcessServices::Utilities);
    }
    void init()
    {
        // The order matters: the host is given paths taken from the temporary books. Tests that
        // need another start time set the clock again before they make the page.
        app = std::make_unique<TempBooks>();
        host = std::make_unique<FakeControlHost>(app->booksPath(), app->globalIniPath());
        clock = std::make_unique<FakeClock>(at("2025-06-15 10:00:00"));
    }
    void cleanup()
    {
        // The page was given a plain pointer to the host, so it goes first, and the folders go
        // last. Clearing the pointer keeps the next makePage() from deleting the same page twice.
        delete page;
        page = nullptr;
        host.reset();
        clock.reset();
        app.reset();
    }

    // QtTest pairs a slot with the one named the same plus _data and runs the test once for each
    // row. Renaming one of the two breaks the pair.
    void dueRules_data();
    void dueRules();
    void referenceDateFromNames();
    void dailyBackupOncePerDay();
    void backupWritesDescriptorOnce();
    void backupFolderMadeAndPeriodsSkipped();
    void failedBackupIsRetried();
    void servedBookWaitsForItsServer();
    void midnightTimer();

    void occurrences_data();
    void occurrences();
    void occurrencesInZones_data();
    void occurrencesInZones();
    void malformedRowsSkipped();
    void collectionAtStartAndMinuteCheck();
    void gatherOneBookAfterSwitchOff();
    void droppedRemindersStayAway();
    void openProtectedBookKeepsItsConnection();
    void dateChangeSeenByTheMinuteRunsTheDayOnce_data();
    void dateChangeSeenByTheMinuteRunsTheDayOnce();

private:
    // A second call acts as a restart of the program on the same folders: the old page is gone
    // before the new one starts, and what carries over is what lies on disk.
    sdiBooks* makePage()
    {
        delete page;
        page = new sdiBooks(host.get());
        return page;
    }
    QDir backupDir() const { return QDir(QDir(app->appPath()).filePath("Backup")); }
    // Folders are left out, which failedBackupIsRetried() relies on, while a work file left behind
    // would show up and fail a comparison. The order by name lets tests compare whole lists. A
    // missing folder gives an empty list.
    QStringList backups() const { return backupDir().entryList(QDir::Files, QDir::Name); }
    // The periods for autoArchive are 0 off, 1 daily, 2 weekly and 3 monthly. A failed QVERIFY in
    // here marks the test as failed but returns from this helper alone, so the calling test runs
    // on.
    void makeBook(const QString& name, int autoArchive, bool checkEvents = false)
    {
        QVERIFY(makeDb(*app, name));
        writeIni(*app, name, {{"Type", 0}, {"AutoArchive", autoArchive}, {"CheckEvents", checkEvents}});
    }
    // Writes straight into the book's database, so events have to be added before the page or a
    // gather call reads the book. No remind-in is set, and the defaults give a length of one hour.
    void addEvent(const QString& book, int recId, int sequence, const QString& comment, const QString& date,
        const QString& time, int repeat = 0, int actual = 1, int actualUnit = 1)
    {
        QSqlDatabase db = TestDb::open(app->bookDbPath(book), "schedule_events");
        QSqlQuery q(db);
        q.prepare("INSERT INTO tEvent (recId, sequence, value, eventDate, eventTime, repeat, state, actual, "
                  "actualUnit) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)");
        // Values are bound by position, so this list must keep the order of the columns. It has
        // eight entries for nine columns because state is written as a literal 1.
        for (const QVariant& v :
            QVariantList {recId, sequence, comment, date, time, repeat, actual, actualUnit})
            q.addBindValue(v);
        QVERIFY(q.exec());
        q.finish();
        db.close();
        // Qt wants no handle on a connection when it is removed, and complains of one still in use
        // otherwise. The local handle is therefore replaced by an empty one first, which also
        // frees the name for the next call.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("schedule_events");
    }

    ProcessServices services;
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<FakeControlHost> host;
    std::unique_ptr<FakeClock> clock;
    // Owned by the fixture and deleted by hand in makePage() and cleanup(), so that it goes before
    // the host it points to.
    sdiBooks* page = nullptr;
};

// Each period in use is tried on the last day that is too early and on the first day that is due,
// so a limit moved by one day fails a row. A period outside 1 to 3 is not due even after 5000
// days.
void TestManagementSchedule::dueRules_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<bool>("due");
    QTest::newRow("daily same day") << 1 << 0 << false;
    QTest::newRow("daily next day") << 1 << 1 << true;
    QTest::newRow("weekly 6") << 2 << 6 << false;
    QTest::newRow("weekly 7") << 2 << 7 << true;
    QTest::newRow("monthly 29") << 3 << 29 << false;
    QTest::newRow("monthly 30") << 3 << 30 << true;
    QTest::newRow("future backup") << 1 << -3 << false;
    QTest::newRow("unknown period") << 4 << 5000 << false;
    QTest::newRow("off") << 0 << 5000 << false;
}

void TestManagementSchedule::dueRules()
{
    QFETCH(int, period);
    QFETCH(int, daysAgo);
    QFETCH(bool, due);
    const QDate today(2025, 6, 15);
    // With "weekly 7" the last backup is dated 8 June and is due on the 15th. The row with -3 puts
    // it on 18 June, after today, and a backup from the future must not count as overdue.
    QCOMPARE(BackupRules::IsDue(period, today.addDays(-daysAgo), today), due);
}

void TestManagementSchedule::referenceDateFromNames()
{
    QTemporaryDir dir;
    for (const char* name : {"Work_2025-06-01.kbook", "Work_2025-06-10.kbook", "Work_old_2025-06-14.kbook",
             "Work_2025-13-01.kbook", "Work_2025-06-12.kbook.part", "Work2_2025-06-13.kbook"})
        touch(dir.filePath(name));
    // The newest valid date wins, and the name must be the book, an underscore, a date and the
    // ending, nothing else. Work_old and Work2 are other books, month 13 is no date, and the .part
    // file of 12 June is not a finished backup, which leaves 10 June.
    QCOMPARE(BackupRules::ReferenceDate(QDir(dir.path()), "Work"), QDate(2025, 6, 10));
    QCOMPARE(BackupRules::ReferenceDate(QDir(dir.path()), "Work_old"), QDate(2025, 6, 14));
    // A book without a backup gets a date so far back that it is due at once under periods 1, 2
    // and 3.
    QCOMPARE(BackupRules::ReferenceDate(QDir(dir.path()), "Other"), QDate(2000, 1, 1));
    // Wildcard characters in a book name match only themselves.
    touch(dir.filePath("W[x]_2025-06-11.kbook"));
    // Read as a pattern, W[x] would match a file of the book Wx and miss this one, and the result
    // would fall back to 2000-01-01.
    QCOMPARE(BackupRules::ReferenceDate(QDir(dir.path()), "W[x]"), QDate(2025, 6, 11));
    QCOMPARE(BackupRules::FileName("Diary", QDate(2025, 6, 15)), QString("Diary_2025-06-15.kbook"));
}

void TestManagementSchedule::dailyBackupOncePerDay()
{
    makeBook("Diary", 1);
    touch(app->bookFolder("Diary") + "/_files/1/a.txt", "attached");
    // Taken before the page is made, so that the copy in the archive is compared with the database
    // as it was before the backup ran.
    const QByteArray db = fileBytes(app->bookDbPath("Diary"));
    makePage();
    QCOMPARE(backups(), QStringList {"Diary_2025-06-15.kbook"});
    QTemporaryDir out;
    QVERIFY(kestZip::UnzipFolder(backupDir().filePath("Diary_2025-06-15.kbook"), out.path()));
    // The database lies at the root of the archive and attachments keep their path below the book
    // folder. The settings file is left out.
    QCOMPARE(fileBytes(out.filePath("KestBook1_0.kdb")), db);
    QCOMPARE(fileBytes(out.filePath("_files/1/a.txt")), QByteArray("attached"));
    QVERIFY(!QFileInfo::exists(out.filePath("KestBook1_0.ini")));

    // The archive dated today is the record that the day's backup is done: a new page reads zero
    // days from its name and makes none.
    makePage();
    QCOMPARE(backups().size(), 1);

    // One second into the next day the last backup is one day old, so the daily rule is met. The
    // earlier archive is kept.
    clock->set(at("2025-06-16 00:00:01"));
    QVERIFY(QMetaObject::invokeMethod(page, "timerMidnightTimeout"));
    QCOMPARE(backups(), (QStringList {"Diary_2025-06-15.kbook", "Diary_2025-06-16.kbook"}));
}

void TestManagementSchedule::backupWritesDescriptorOnce()
{
    makeBook("Diary", 3);
    makePage();
    const QString descriptor = app->bookFolder("Diary") + "/bookinfo.json";
    QCOMPARE(fileBytes(descriptor), QByteArray("{\"name\":\"Diary\",\"version\":\"1.0\"}"));
    // An existing descriptor is never rewritten.
    touch(descriptor, "{\"comment\":\"c\",\"name\":\"N\",\"version\":\"1.0\"}");
    // 35 days after the first backup, so the monthly rule is met again. The count of two below
    // shows that a second backup ran and had its chance to rewrite the descriptor.
    clock->set(at("2025-07-20 10:00:00"));
    makePage();
    QCOMPARE(backups().size(), 2);
    QCOMPARE(fileBytes(descriptor), QByteArray("{\"comment\":\"c\",\"name\":\"N\",\"version\":\"1.0\"}"));
}

void TestManagementSchedule::backupFolderMadeAndPeriodsSkipped()
{
    // Off and Odd have periods that are never due, so Gone is the one book expected to leave an
    // archive.
    makeBook("Off", 0);
    makeBook("Odd", 4);
    makeBook("Gone", 1);
    makePage();
    QVERIFY(backupDir().exists());
    QStringList expected {"Gone_2025-06-15.kbook"};
    QCOMPARE(backups(), expected);
    // A book deleted behind the page's back is skipped.
    clock->set(at("2025-06-16 00:00:01"));
    QVERIFY(QDir(app->bookFolder("Gone")).removeRecursively());
    // Gone would be due again on the 16th, but its folder no longer exists. The run must neither
    // make an archive for it nor remove the one from the day before.
    QVERIFY(QMetaObject::invokeMethod(page, "timerMidnightTimeout"));
    QCOMPARE(backups(), expected);
}

void TestManagementSchedule::failedBackupIsRetried()
{
    makeBook("Diary", 1);
    // The work file cannot be made: a folder with something in it stands there.
    const QString blocker = backupDir().filePath("Diary_2025-06-15.kbook.part");
    // touch() makes the folder on its way to the file x. Being a folder, the path can't be opened
    // for writing, and with x inside it can't be removed as an empty folder either.
    touch(blocker + "/x");
    makePage();
    QCOMPARE(backups(), QStringList());
    QVERIFY(!QFileInfo::exists(backupDir().filePath("Diary_2025-06-15.kbook")));

    QVERIFY(QDir(blocker).removeRecursively());
    // Not before an hour has passed...
    clock->advanceSecs(30 * 60);
    // The failure was at 10:00 and the clock now says 10:30, so the obstacle is gone but the wait
    // is not over.
    QVERIFY(QMetaObject::invokeMethod(page, "timerCheckEventTimeout"));
    QCOMPARE(backups(), QStringList());
    // ...then at the next minute's check.
    clock->advanceSecs(31 * 60);
    // 61 minutes after the failure, at 11:01, the retry is allowed. The archive still bears the
    // 15th, since midnight has not passed.
    QVERIFY(QMetaObject::invokeMethod(page, "timerCheckEventTimeout"));
    QCOMPARE(backups(), QStringList {"Diary_2025-06-15.kbook"});
}

void TestManagementSchedule::servedBookWaitsForItsServer()
{
    makeBook("Served", 1);
    makePage();
    QCOMPARE(backups().size(), 1);
    // The page made this backup while the book was not served. Removing it leaves the folder
    // empty, so whatever appears later comes from the held-back run.
    QVERIFY(backupDir().remove("Served_2025-06-15.kbook"));
    // An entry under the book's name is enough to make it count as served; there is no server
    // behind it. The backup due at midnight is then put off instead of being made from a database
    // in use.
    ServedBooksProbe::runningBooks(page).insert("Served", nullptr);
    clock->set(at("2025-06-16 00:00:01"));
    QVERIFY(QMetaObject::invokeMethod(page, "timerMidnightTimeout"));
    QCOMPARE(backups(), QStringList());
    // Stopping the book makes the backup that was held back, without waiting for another timer,
    // and it is dated by the clock's day.
    page->stopBook("Served");
    QCOMPARE(backups(), QStringList {"Served_2025-06-16.kbook"});
}

void TestManagementSchedule::midnightTimer()
{
    clock->set(at("2025-06-15 23:00:00"));
    makePage();
    // The timers are found by object name, so those names are something the page has to keep.
    auto* midnight = page->findChild<QTimer*>("timerMidnight");
    auto* minute = page->findChild<QTimer*>("timerCheckEvent");
    QVERIFY(midnight && minute);
    QVERIFY(midnight->isActive());
    // At 23:00 this comes to 3,600,000 ms, one hour, which lands exactly on midnight.
    QCOMPARE(midnight->interval(), 3540 * 1000 + 60000);
    QVERIFY(minute->isActive());
    QCOMPARE(minute->interval(), 60000);
    QVERIFY(!minute->isSingleShot());
    clock->set(at("2025-06-16 00:00:00"));
    QVERIFY(QMetaObject::invokeMethod(page, "timerMidnightTimeout"));
    // Called at exactly 00:00:00, the slot must aim a full day ahead. An interval of zero would
    // make it fire again at once.
    QCOMPARE(midnight->interval(), 86400000);
    QVERIFY(midnight->isActive());
}

void TestManagementSchedule::occurrences_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("today");
    QTest::addColumn<QString>("remind");
    // The remind and end columns hold what FromJson returns, before widening, while the active and
    // inactive times are tried on the widened event. Both ends are exclusive, which is why rows
    // list the exact bound as inactive and the second next to it as active.
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("activeTimes");
    QTest::addColumn<QStringList>("inactiveTimes");
    // Remind and end are both 00:00. Widening moves the end to 23:59:59, which leaves 00:00:01 to
    // 23:59:58 as active seconds.
    QTest::newRow("untimed day") << row("0", "15.06.2025", "") << "2025-06-15"
                                 << "2025-06-15 00:00:00"
                                 << "2025-06-15 00:00:00"
                                 << QStringList {"2025-06-15 00:00:01", "2025-06-15 23:59:58"}
                                 << QStringList {"2025-06-15 00:00:00", "2025-06-15 23:59:59"};
    // A length of one day moves the end to 00:00 on the 16th, and widening then carries it to the
    // last second of that day.
    QTest::newRow("untimed through next day") << row("0", "15.06.2025", "", 0, 0, 1, 2) << "2025-06-15"
                                              << "2025-06-15 00:00:00"
                                              << "2025-06-16 00:00:00" << QStringList {"2025-06-16 23:59:58"}
                                              << QStringList {"2025-06-16 23:59:59"};
    // 14:30 less 15 minutes gives 14:15, and 14:30 plus one hour gives 15:30. The length counts
    // from the event's time, not from the reminder.
    QTest::newRow("timed") << row("0", "15.06.2025", "1430", 15, 0, 1, 1) << "2025-06-15"
                           << "2025-06-15 14:15:00"
                           << "2025-06-15 15:30:00"
                           << QStringList {"2025-06-15 14:15:01", "2025-06-15 15:29:59"}
                           << QStringList {"2025-06-15 14:15:00", "2025-06-15 15:30:00"};
    QTest::newRow("seconds unit") << row("0", "15.06.2025", "1430", 90, 7, 1, 1) << "2025-06-15"
                                  << "2025-06-15 14:28:30"
                                  << "2025-06-15 15:30:00" << QStringList {"2025-06-15 14:28:31"}
                                  << QStringList {"2025-06-15 14:28:30"};
    // A month without the day has no occurrence: it is moved neither back to 30 April nor on to 1
    // May. The event stays in the list with invalid times, which print as empty text and are never
    // active.
    QTest::newRow("monthly day 31 in April")
        << row("2", "31", "") << "2025-04-10"
        << ""
        << "" << QStringList() << QStringList {"2025-04-30 12:00:00", "2025-05-01 12:00:00"};
    QTest::newRow("monthly") << row("2", "15", "0900", 1, 1, 1, 1) << "2025-04-10"
                             << "2025-04-15 08:00:00"
                             << "2025-04-15 10:00:00" << QStringList {"2025-04-15 09:00:00"} << QStringList();
    // The year is taken from today, so on 30 December 2025 the date 1.1 means 1 January 2025. Two
    // days of remind-in lead back to 30 December 2024, and the event is over.
    QTest::newRow("yearly passed") << row("3", "1.1", "", 2, 2) << "2025-12-30"
                                   << "2024-12-30 00:00:00"
                                   << "2025-01-01 00:00:00" << QStringList()
                                   << QStringList {"2025-12-30 12:00:00", "2025-12-31 12:00:00"};
    QTest::newRow("yearly") << row("3", "15.6", "") << "2025-01-01"
                            << "2025-06-15 00:00:00"
                            << "2025-06-15 00:00:00" << QStringList {"2025-06-15 12:00:00"} << QStringList();
    // A daily event stands for the given day alone and is not active on the 16th, so the reminders
    // have to be collected anew when the date changes.
    QTest::newRow("daily untimed") << row("1", "", "") << "2025-06-15"
                                   << "2025-06-15 00:00:00"
                                   << "2025-06-15 00:00:00" << QStringList {"2025-06-15 08:00:00"}
                                   << QStringList {"2025-06-16 08:00:00"};
    // A repeat code other than 1, 2 or 3 is taken as a single event with a full date.
    QTest::newRow("repeat 5 is one date")
        << row("5", "01.02.2026", "") << "2025-06-15"
        << "2026-02-01 00:00:00"
        << "2026-02-01 00:00:00" << QStringList {"2026-02-01 10:00:00"} << QStringList();
    // An impossible full date is treated like the missing day in April: the row is kept, without
    // times, and does not slide to 28 February.
    QTest::newRow("29 February of a common year")
        << row("0", "29.02.2025", "") << "2025-06-15"
        << ""
        << "" << QStringList() << QStringList {"2025-02-28 12:00:00"};
}

void TestManagementSchedule::occurrences()
{
    QFETCH(QString, json);
    QFETCH(QString, today);
    QFETCH(QString, remind);
    QFETCH(QString, end);
    QFETCH(QStringList, activeTimes);
    QFETCH(QStringList, inactiveTimes);
    // The day is passed in, so the result doesn't depend on the clock. The row gets brackets
    // because FromJson expects an array.
    const QList<bookEvent> events
        = EventOccurrences::FromJson("B", "[" + json + "]", QDate::fromString(today, Qt::ISODate));
    // Holds for rows without an occurrence too; they come back with invalid times instead of being
    // dropped.
    QCOMPARE(events.size(), 1);
    const bookEvent& e = events.first();
    QCOMPARE(e.bookName, QString("B"));
    QCOMPARE(e.recId, 5);
    QCOMPARE(e.fieldNumber, 2);
    QCOMPARE(e.comment, QString("note"));
    const QString format = "yyyy-MM-dd HH:mm:ss";
    QCOMPARE(e.remindTime.toString(format), remind);
    QCOMPARE(e.endTime.toString(format), end);
    for (const QString& t : activeTimes)
        QVERIFY2(activeAt(e, qPrintable(t)), qPrintable(t));
    for (const QString& t : inactiveTimes)
        QVERIFY2(!activeAt(e, qPrintable(t)), qPrintable(t));
}

void TestManagementSchedule::malformedRowsSkipped()
{
    // In turn: a monthly event with day.month, a yearly one with a day alone, a single and a
    // monthly one without a date, and a daily one with a bad time. The first four have no usable
    // date and are dropped.
    const QString rows = "[" + row("2", "15.3", "") + "," + row("3", "15", "") + "," + row("0", "", "") + ","
        + row("2", "", "") + "," + row("1", "", "99xx") + "]";
    const QList<bookEvent> events = EventOccurrences::FromJson("B", rows, QDate(2025, 6, 15));
    // Only the daily row stays; its unreadable time leaves 00:00 with the flag set.
    QCOMPARE(events.size(), 1);
    QVERIFY(events.first().hasTime);
    QCOMPARE(events.first().eventTime, at("2025-06-15 00:00:00"));
    // An object in place of the array, or text that is not JSON, gives an empty list.
    QVERIFY(EventOccurrences::FromJson("B", "{}", QDate(2025, 6, 15)).isEmpty());
    QVERIFY(EventOccurrences::FromJson("B", "not json", QDate(2025, 6, 15)).isEmpty());
}

void TestManagementSchedule::collectionAtStartAndMinuteCheck()
{
    makeBook("Checked", 0, true);
    makeBook("Quiet", 0, false);
    makeBook("Empty", 0, true);
    addEvent("Checked", 1, 1, "meeting", "15.06.2025", "1030", 0, 1, 1);
    addEvent("Checked", 2, 1, "all day", "15.06.2025", "", 0, 0, 0);
    // Collected along with the others although it isn't active today, which is why the cache below
    // holds three entries for this book.
    addEvent("Checked", 3, 1, "tomorrow", "16.06.2025", "");
    addEvent("Quiet", 1, 1, "never collected", "15.06.2025", "");
    clock->set(at("2025-06-15 10:00:00"));
    makePage();
    // The whole start makes one handover to the host, not one for each book.
    QCOMPARE(host->activeSets.size(), 1);
    QCOMPARE(host->activeComments(), (QStringList {"Checked:all day"}));
    QCOMPARE(page->reminders()->eventCache.count("Checked"), 3);
    QVERIFY(!page->reminders()->eventCache.contains("Quiet"));
    // Books that are not open are closed and unregistered again.
    QVERIFY(!QSqlDatabase::contains("Checked"));

    // The start is exclusive, so the meeting becomes active one second after 10:30. Each check
    // hands over the complete set again, with the all-day event still in it.
    clock->set(at("2025-06-15 10:30:01"));
    QVERIFY(QMetaObject::invokeMethod(page, "timerCheckEventTimeout"));
    QCOMPARE(host->activeSets.size(), 2);
    QCOMPARE(host->activeComments(), (QStringList {"Checked:all day", "Checked:meeting"}));
    // The end, one hour after 10:30, is exclusive as well, so the meeting is gone at exactly
    // 11:30:00.
    clock->set(at("2025-06-15 11:30:00"));
    QVERIFY(QMetaObject::invokeMethod(page, "timerCheckEventTimeout"));
    QCOMPARE(host->activeComments(), (QStringList {"Checked:all day"}));
    // No database is read by the minute's check.
    QCOMPARE(host->triedBooks.count("Checked"), 1);
}

void TestManagementSchedule::gatherOneBookAfterSwitchOff()
{
    makeBook("Quiet", 0, false);
    addEvent("Quiet", 4, 2, "only one", "15.06.2025", "");
    makePage();
    QVERIFY(host->activeEvents.isEmpty());
    // Asking for one book collects it even though its CheckEvents setting is off and the start
    // passed it over.
    page->GatherBookEvents("Quiet");
    QCOMPARE(host->activeComments(), QStringList {"Quiet:only one"});
    QCOMPARE(host->bookSets.size(), 1);
    {
        // Unlike the collection at the start, gathering one book leaves its connection open under
        // the book's name. The false asks for that connection as it stands, without opening it.
        QSqlDatabase db = QSqlDatabase::database("Quiet", false);
        QVERIFY(db.isOpen());
        QVERIFY(DB::DisableEvent(&db, 4, 2));
    }
    page->GatherBookEvents("Quiet");
    // The empty set must be handed over too, or the host would go on showing the reminder it got
    // before.
    QCOMPARE(host->bookSets.size(), 2);
    QVERIFY(host->bookSets.last().second.isEmpty());
    QVERIFY(!page->reminders()->eventCache.contains("Quiet"));
    QVERIFY(host->activeEvents.isEmpty());
    // The minute's check works from the cache, so an entry left there would bring the reminder
    // back here.
    QVERIFY(QMetaObject::invokeMethod(page, "timerCheckEventTimeout"));
    QVERIFY(host->activeEvents.isEmpty());
    // The connection is global to the process and would otherwise live on into the next test,
    // which uses the same book name.
    QSqlDatabase::removeDatabase("Quiet");
}

void TestManagementSchedule::droppedRemindersStayAway()
{
    makeBook("Quiet", 0, false);
    addEvent("Quiet", 4, 2, "first", "15.06.2025", "");
    addEvent("Quiet", 5, 1, "second", "15.06.2025", "");
    makePage();
    page->GatherBookEvents("Quiet");
    QCOMPARE(host->activeComments().size(), 2);
    // Book, record and sequence together name the reminder. The check that follows builds the
    // active set again, which proves that the reminder left the cache and not just the host's
    // list.
    page->DropEvent("Quiet", 4, 2);
    QVERIFY(QMetaObject::invokeMethod(page, "timerCheckEventTimeout"));
    QCOMPARE(host->activeComments(), QStringList {"Quiet:second"});
    page->DropBookEvents("Quiet");
    QVERIFY(QMetaObject::invokeMethod(page, "timerCheckEventTimeout"));
    QVERIFY(host->activeEvents.isEmpty());
    QSqlDatabase::removeDatabase("Quiet");
}

void TestManagementSchedule::openProtectedBookKeepsItsConnection()
{
    makeBook("Secret", 0, true);
    addEvent("Secret", 1, 1, "hidden", "15.06.2025", "");
    makeBook("Locked", 0, true);
    addEvent("Locked", 1, 1, "locked away", "15.06.2025", "");
    {
        // Both books start out unprotected. Opening them again with the create-key option and a
        // password is what protects them, and the connection is closed first because Qt takes
        // connection options when it opens.
        QSqlDatabase db = TestDb::open(app->bookDbPath("Secret"), "protect");
        db.close();
        db.setConnectOptions("QSQLITE_CREATE_KEY");
        db.setPassword("pw");
        QVERIFY(db.open());
        db.close();
        QSqlDatabase other = TestDb::open(app->bookDbPath("Locked"), "protect2");
        other.close();
        other.setConnectOptions("QSQLITE_CREATE_KEY");
        other.setPassword("pw");
        QVERIFY(other.open());
        other.close();
    }
    // Done outside the block, where the handles on these connections no longer exist.
    QSqlDatabase::removeDatabase("protect");
    QSqlDatabase::removeDatabase("protect2");
    makePage();
    // Protected books that are not open are skipped without a message.
    QVERIFY(host->activeEvents.isEmpty());
    QVERIFY(host->messages.isEmpty());

    bool ok = false;
    // Leaves a connection open under the book's name, as when a user has the book open.
    host->TryOpenDb("Secret", &ok, "pw", false, false, false);
    QVERIFY(ok);
    host->currentBook = "Secret";
    // Secret can now be read through its open connection, while Locked is still passed over in the
    // same run.
    page->GatherAllEvents();
    QCOMPARE(host->activeComments(), QStringList {"Secret:hidden"});
    // The collection closes books it opened itself. One that was open before has to stay open,
    // because with the password gone it couldn't be opened again unasked.
    QVERIFY(QSqlDatabase::database("Secret", false).isOpen());
}

// Occurrences where the local day has a gap or a repeated hour; times in
// UTC, worked out by hand from the zones' rules.
void TestManagementSchedule::occurrencesInZones_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("today");
    // Remind and end are compared after widening here, unlike in occurrences_data(), so untimed
    // rows show the last second of the local day.
    QTest::addColumn<QString>("remind");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("activeTimes");
    QTest::addColumn<QStringList>("inactiveTimes");
    const QByteArray berlin("Europe/Berlin");
    const QByteArray havana("America/Havana");
    // Berlin, 29 March 2026: 02:00 CET (+1) becomes 03:00 CEST (+2) at 01:00 UTC.
    // A time in the gap is read as the same time after the shift.
    QTest::newRow("Berlin once in the gap")
        << berlin << row("0", "29.03.2026", "0230", 0, 0, 1, 1) << "2026-03-29"
        << "2026-03-29T01:30:00Z"
        << "2026-03-29T02:30:00Z" << QStringList {"2026-03-29T01:30:01Z", "2026-03-29T02:29:59Z"}
        << QStringList {"2026-03-29T01:30:00Z", "2026-03-29T02:30:00Z"};
    // The date comes from today: 02:30 becomes 03:30 CEST, which is 01:30 UTC, and one hour more
    // gives 02:30 UTC.
    QTest::newRow("Berlin daily in the gap") << berlin << row("1", "", "0230", 0, 0, 1, 1) << "2026-03-29"
                                             << "2026-03-29T01:30:00Z"
                                             << "2026-03-29T02:30:00Z" << QStringList {"2026-03-29T01:30:01Z"}
                                             << QStringList {"2026-03-29T01:30:00Z"};
    // Today is still before the change, yet the event must use the offset of its own day: 02:15
    // becomes 03:15 CEST, or 01:15 UTC.
    QTest::newRow("Berlin monthly on the 29th in the gap")
        << berlin << row("2", "29", "0215", 0, 0, 1, 1) << "2026-03-10"
        << "2026-03-29T01:15:00Z"
        << "2026-03-29T02:15:00Z" << QStringList {"2026-03-29T01:15:01Z"}
        << QStringList {"2026-03-29T01:15:00Z"};
    // A remind-in counts real time back from the shifted event time.
    QTest::newRow("Berlin remind-in across the gap")
        << berlin << row("0", "29.03.2026", "0400", 2, 1, 1, 1) << "2026-03-29"
        << "2026-03-29T00:00:00Z"
        << "2026-03-29T03:00:00Z" << QStringList {"2026-03-29T00:00:01Z"}
        << QStringList {"2026-03-29T00:00:00Z"};
    // Berlin, 25 October 2026: 03:00 CEST becomes 02:00 CET at 01:00 UTC; the
    // repeated 02:30 takes its first pass (CEST).
    QTest::newRow("Berlin autumn repeated hour")
        << berlin << row("0", "25.10.2026", "0230", 0, 0, 30, 0) << "2026-10-25"
        << "2026-10-25T00:30:00Z"
        << "2026-10-25T01:00:00Z" << QStringList {"2026-10-25T00:30:01Z"}
        << QStringList {"2026-10-25T00:30:00Z", "2026-10-25T01:30:01Z"};
    // A day without a change, for comparison: 14:30 CEST is 12:30 UTC, less 15 minutes for the
    // reminder and plus one hour for the end.
    QTest::newRow("Berlin summer day")
        << berlin << row("0", "15.06.2025", "1430", 15, 0, 1, 1) << "2025-06-15"
        << "2025-06-15T12:15:00Z"
        << "2025-06-15T13:30:00Z" << QStringList {"2025-06-15T12:15:01Z"}
        << QStringList {"2025-06-15T12:15:00Z"};
    // The day begins at 00:00 CET and ends at 23:59:59 CEST, so it is 23 hours long. Adding 24
    // hours to its start would run into the next day.
    QTest::newRow("Berlin untimed on the day of the gap")
        << berlin << row("0", "29.03.2026", "") << "2026-03-29"
        << "2026-03-28T23:00:00Z"
        << "2026-03-29T21:59:59Z" << QStringList {"2026-03-28T23:00:01Z", "2026-03-29T21:59:58Z"}
        << QStringList {"2026-03-28T23:00:00Z", "2026-03-29T21:59:59Z"};
    // Havana, 8 March 2026: 00:00 CST (-5) becomes 01:00 CDT (-4) at 05:00 UTC;
    // the day starts at 01:00.
    QTest::newRow("Havana untimed once on the day without 00:00")
        << havana << row("0", "08.03.2026", "") << "2026-03-08"
        << "2026-03-08T05:00:00Z"
        << "2026-03-09T03:59:59Z" << QStringList {"2026-03-08T05:00:01Z", "2026-03-09T03:59:58Z"}
        << QStringList {"2026-03-08T05:00:00Z", "2026-03-09T03:59:59Z"};
    // 01:00 CDT is the first moment of this day. One second earlier, 04:59:59 UTC, is still 7
    // March at 23:59:59 CST.
    QTest::newRow("Havana untimed daily on the day without 00:00")
        << havana << row("1", "", "") << "2026-03-08"
        << "2026-03-08T05:00:00Z"
        << "2026-03-09T03:59:59Z" << QStringList {"2026-03-08T12:00:00Z"}
        << QStringList {"2026-03-08T04:59:59Z"};
    // Worked out from 1 January, so the missing midnight has to be handled for the day of the
    // event and not for today.
    QTest::newRow("Havana untimed yearly on the day without 00:00")
        << havana << row("3", "8.3", "") << "2026-01-01"
        << "2026-03-08T05:00:00Z"
        << "2026-03-09T03:59:59Z" << QStringList {"2026-03-08T12:00:00Z"} << QStringList();
    // 00:30 does not exist on this day and is read as 01:30 CDT, which is 05:30 UTC.
    QTest::newRow("Havana timed in the gap")
        << havana << row("0", "08.03.2026", "0030", 0, 0, 1, 1) << "2026-03-08"
        << "2026-03-08T05:30:00Z"
        << "2026-03-08T06:30:00Z" << QStringList {"2026-03-08T05:30:01Z"}
        << QStringList {"2026-03-08T05:30:00Z"};
    // Midnight exists again and is 04:00 UTC under the summer offset, so the late start must not
    // carry over to the next day.
    QTest::newRow("Havana untimed the day after")
        << havana << row("0", "09.03.2026", "") << "2026-03-09"
        << "2026-03-09T04:00:00Z"
        << "2026-03-10T03:59:59Z" << QStringList {"2026-03-09T04:00:01Z"}
        << QStringList {"2026-03-09T04:00:00Z"};
    // 00:30 in Tokyo is 15:30 UTC on the day before. With no remind-in and no length both bounds
    // fall together, and as both are exclusive the event is never active.
    QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo") << row("0", "15.06.2025", "0030") << "2025-06-15"
                           << "2025-06-14T15:30:00Z"
                           << "2025-06-14T15:30:00Z" << QStringList() << QStringList {"2025-06-14T15:30:00Z"};
}

void TestManagementSchedule::occurrencesInZones()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, json);
    QFETCH(QString, today);
    QFETCH(QString, remind);
    QFETCH(QString, end);
    QFETCH(QStringList, activeTimes);
    QFETCH(QStringList, inactiveTimes);
    QVERIFY2(QFile::exists("/usr/share/zoneinfo/" + zone), "the time zone data (tzdata) is missing");
    // The zone has to be set before FromJson builds local times and must last through the
    // comparisons, so the object is held until the test ends.
    LocalZone local(zone);
    const QList<bookEvent> events
        = EventOccurrences::FromJson("B", "[" + json + "]", QDate::fromString(today, Qt::ISODate));
    QCOMPARE(events.size(), 1);
    const bookEvent widened = EventOccurrences::Widened(events.first());
    QCOMPARE(widened.remindTime.toUTC().toString(Qt::ISODate), remind);
    QCOMPARE(widened.endTime.toUTC().toString(Qt::ISODate), end);
    for (const QString& t : activeTimes)
        QVERIFY2(EventOccurrences::IsActive(widened, QDateTime::fromString(t, Qt::ISODate).toLocalTime()),
            qPrintable(t));
    for (const QString& t : inactiveTimes)
        QVERIFY2(!EventOccurrences::IsActive(widened, QDateTime::fromString(t, Qt::ISODate).toLocalTime()),
            qPrintable(t));
}

// The timers stop while the computer sleeps and miss a clock step: the
// minute's re-evaluation sees that the local date is no longer the one of the
// last day's work and runs that work once (backups by their rules, all
// reminders collected) and aims the midnight timer at the next midnight.
void TestManagementSchedule::dateChangeSeenByTheMinuteRunsTheDayOnce_data()
{
    QTest::addColumn<QString>("start");
    // The test moves the date by days and months first and then sets the time of day. toMidnight
    // is the interval in milliseconds expected of the midnight timer afterwards.
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("months");
    QTest::addColumn<QTime>("then");
    QTest::addColumn<QStringList>("newBackups");
    QTest::addColumn<QStringList>("active");
    QTest::addColumn<int>("toMidnight");
    const int minute = 60000;
    // From 07:30 it is 16 hours 30 minutes to midnight, 59,400,000 ms. Monthly is one day old and
    // not due, and the event of the 15th is over.
    QTest::newRow("suspended over midnight")
        << "2025-06-15 23:50:00" << 1 << 0 << QTime(7, 30) << QStringList {"Daily_2025-06-16.kbook"}
        << QStringList {"Daily:every day"} << (16 * 60 + 30) * minute;
    // 10:00 plus 25 hours is 11:00 on the next day, which leaves 13 hours to midnight.
    QTest::newRow("clock stepped 25 hours on")
        << "2025-06-15 10:00:00" << 1 << 0 << QTime(11, 0) << QStringList {"Daily_2025-06-16.kbook"}
        << QStringList {"Daily:every day"} << 13 * 60 * minute;
    // 15 June to 15 July is 30 days, the first day on which the monthly rule is met, so both books
    // are backed up. The event on the 15th has a full date in June and does not return.
    QTest::newRow("clock stepped a month on")
        << "2025-06-15 10:00:00" << 0 << 1 << QTime(10, 0)
        << QStringList {"Daily_2025-07-15.kbook", "Monthly_2025-07-15.kbook"}
        << QStringList {"Daily:every day"} << 14 * 60 * minute;
    // Back to the old day: nothing is due again, that day's reminders return.
    QTest::newRow("clock stepped back across midnight")
        << "2025-06-16 00:30:00" << -1 << 0 << QTime(22, 30) << QStringList()
        << QStringList {"Daily:every day", "Daily:on the 15th"} << 90 * minute;
}

void TestManagementSchedule::dateChangeSeenByTheMinuteRunsTheDayOnce()
{
    QFETCH(QString, start);
    QFETCH(int, days);
    QFETCH(int, months);
    QFETCH(QTime, then);
    QFETCH(QStringList, newBackups);
    QFETCH(QStringList, active);
    QFETCH(int, toMidnight);
    QVERIFY(QFile::exists("/usr/share/zoneinfo/Europe/Berlin"));
    LocalZone local("Europe/Berlin");
    makeBook("Daily", 1, true);
    makeBook("Monthly", 3);
    addEvent("Daily", 1, 1, "every day", "", "", 1, 0, 0);
    addEvent("Daily", 2, 1, "on the 15th", "15.06.2025", "", 0, 0, 0);
    clock->set(at(qPrintable(start)));
    makePage();
    // Neither book had a backup, so the start made one of each, dated with the start day. In the
    // row that steps back, these dates lie in the future and make nothing due.
    const QStringList before = backups();
    QCOMPARE(before.size(), 2);
    // One opening at the start; the minute's run is expected to add exactly one more.
    QCOMPARE(host->triedBooks.count("Daily"), 1);

    clock->advanceDays(days);
    clock->advanceMonths(months);
    clock->setTo(clock->now().date(), then);
    // Read just before the slot runs, so that the difference counts what this one check hands
    // over.
    const int sets = host->activeSets.size();
    QVERIFY(QMetaObject::invokeMethod(page, "timerCheckEventTimeout"));
    // One set handed over: the new day's collection, no stale one before it.
    QCOMPARE(host->activeSets.size(), sets + 1);
    QStringList expected = before + newBackups;
    // The new Daily archive belongs between the two old ones, and backups() returns its list
    // sorted by name.
    expected.sort();
    QCOMPARE(backups(), expected);
    QCOMPARE(host->activeComments(), active);
    QCOMPARE(host->triedBooks.count("Daily"), 2);
    auto* midnight = page->findChild<QTimer*>("timerMidnight");
    QVERIFY(midnight->isActive());
    // The slot of the minute timer has to aim the midnight timer again, since its old interval was
    // worked out from the date before the jump.
    QCOMPARE(midnight->interval(), toMidnight);

    // Later minutes of the same day, and the midnight timer's late shot, run
    // nothing more.
    for (int i = 0; i < 2; ++i) {
        clock->advanceSecs(60);
        QVERIFY(QMetaObject::invokeMethod(page, "timerCheckEventTimeout"));
    }
    // The shot finds the day's work already done, so it does no more than aim again. The two
    // minutes passed since then make the interval 120,000 ms shorter, for example 59,280,000 after
    // the suspend.
    QVERIFY(QMetaObject::invokeMethod(page, "timerMidnightTimeout"));
    QCOMPARE(midnight->interval(), toMidnight - 2 * 60000);
    QCOMPARE(backups(), expected);
    QCOMPARE(host->triedBooks.count("Daily"), 2);
    QCOMPARE(host->activeComments(), active);
}

// Supplies main() with an application object, without which the page's timers could not be
// started.
QTEST_MAIN(TestManagementSchedule)
#include "tst_management_schedule.moc"
