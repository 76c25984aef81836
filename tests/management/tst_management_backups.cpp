// The backup scheduler on its own, on a clock the test sets: the table of
// books read at each run, a served book's backup held until that book stops,
// failed backups tried again after an hour, and the midnight run.
#include "management/BackupScheduler.h"
#include "tests/management/ControlJobTest.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace ManagementTestBooks;

class TestManagementBackups : public ControlJobTest
{
    Q_OBJECT
private slots:
    void init()
    {
        setUpJob();
        served.clear();
        scheduler = std::make_unique<BackupScheduler>(
            host.get(), books, [this](const QString& name) { return served.contains(name); }, nullptr);
    }
    void cleanup()
    {
        scheduler.reset();
        tearDownJob();
    }

    void booksReadAtEachRun();
    void servedBookWaitsUntilItStops();
    void failedBackupRetriedAfterAnHour_data();
    void failedBackupRetriedAfterAnHour();
    void midnightRunsBeforeItsSignal();

private:
    void addBook(const QString& name, int autoArchive)
    {
        bookOwn own;
        own.autoArchive = autoArchive;
        QVERIFY(listBook(name, own));
    }
    QDir backupDir() const { return QDir(QDir(app->appPath()).filePath("Backup")); }
    QStringList backups() const { return backupDir().entryList(QDir::Files, QDir::Name); }

    QSet<QString> served;
    std::unique_ptr<BackupScheduler> scheduler;
};

void TestManagementBackups::booksReadAtEachRun()
{
    scheduler->Run();
    QVERIFY(backupDir().exists());
    QCOMPARE(backups(), QStringList());
    // A book listed after the scheduler was made is backed up at the next run.
    addBook("Diary", 1);
    addBook("Off", 0);
    scheduler->Run();
    QCOMPARE(backups(), QStringList {"Diary_2025-06-15.kbook"});
    // Its period changed in the table: monthly, so not due the next day.
    books["Diary"].autoArchive = 3;
    clock->set(at("2025-06-16 10:00:00"));
    scheduler->Run();
    QCOMPARE(backups(), QStringList {"Diary_2025-06-15.kbook"});
}

void TestManagementBackups::servedBookWaitsUntilItStops()
{
    addBook("Served", 1);
    addBook("Other", 1);
    served << "Served";
    scheduler->Run();
    QCOMPARE(backups(), QStringList {"Other_2025-06-15.kbook"});
    served.clear();
    // Another book stopping does not release it...
    scheduler->BookStopped("Other");
    QCOMPARE(backups(), QStringList {"Other_2025-06-15.kbook"});
    // ...its own stop does.
    scheduler->BookStopped("Served");
    QCOMPARE(backups(), (QStringList {"Other_2025-06-15.kbook", "Served_2025-06-15.kbook"}));
    // Once written, nothing waits any more: a stop runs nothing.
    QVERIFY(backupDir().remove("Served_2025-06-15.kbook"));
    scheduler->BookStopped("Served");
    QCOMPARE(backups(), QStringList {"Other_2025-06-15.kbook"});
}

void TestManagementBackups::failedBackupRetriedAfterAnHour_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("retried");
    QTest::newRow("59 minutes") << 59 << false;
    QTest::newRow("60 minutes") << 60 << true;
}

void TestManagementBackups::failedBackupRetriedAfterAnHour()
{
    QFETCH(int, minutes);
    QFETCH(bool, retried);
    addBook("Diary", 1);
    // The work file cannot be made: a folder with something in it stands there.
    const QString blocker = backupDir().filePath("Diary_2025-06-15.kbook.part");
    QVERIFY(QDir().mkpath(blocker + "/x"));
    scheduler->Run();
    QCOMPARE(backups(), QStringList());
    QVERIFY(QDir(blocker).removeRecursively());
    clock->advanceSecs(minutes * 60);
    scheduler->RetryFailed();
    QCOMPARE(backups().size(), retried ? 1 : 0);
    // Nothing failed or waits: no run, whatever the time.
    QVERIFY(backupDir().removeRecursively());
    QVERIFY(QDir().mkpath(backupDir().path()));
    if (retried) {
        clock->advanceSecs(2 * 3600);
        scheduler->RetryFailed();
        QCOMPARE(backups(), QStringList());
    }
}

void TestManagementBackups::midnightRunsBeforeItsSignal()
{
    addBook("Diary", 1);
    clock->set(at("2025-06-15 23:59:59"));
    scheduler->Arm();
    auto* timer = scheduler->findChild<QTimer*>("timerMidnight");
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    QStringList seenAtSignal;
    connect(scheduler.get(), &BackupScheduler::DayBegun, this, [&]() { seenAtSignal = backups(); });
    clock->set(at("2025-06-16 00:00:00"));
    // The real timer fires: the first shot is a second away.
    QSignalSpy day(scheduler.get(), &BackupScheduler::DayBegun);
    QVERIFY(day.wait(10000));
    QCOMPARE(seenAtSignal, QStringList {"Diary_2025-06-16.kbook"});
    QCOMPARE(timer->interval(), 86400000);
    QVERIFY(timer->isActive());
}

QTEST_MAIN(TestManagementBackups)
#include "tst_management_backups.moc"
