// The backup scheduler on its own, on a clock the test sets: the table of
// books read at each run, a served book's backup written from its server's
// snapshot (or held while the book is stopping), failed backups tried again after an hour, and the midnight
// run by the wall clock's local date in several time zones.
#include "management/backup/BackupRules.h"
#include "management/backup/BackupScheduler.h"
#include "tests/management/ControlJobTest.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/LocalZone.h"
#include "tests/support/SmallDisk.h"

#include <QDirIterator>
#include <QRandomGenerator>

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace ManagementTestBooks;

namespace {
using Tree = QMap<QString, QByteArray>;

// Every file below root with its bytes, by path relative to root.
Tree readTree(const QString& root)
{
    Tree tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(root).relativeFilePath(path), ArchiveBytes::fileBytes(path));
    }
    return tree;
}
} // namespace

class TestManagementBackups : public ControlJobTest
{
    Q_OBJECT
private slots:
    void init()
    {
        setUpJob();
        served.clear();
        snapshotsAsked.clear();
        BackupScheduler::ServedBooks fake;
        fake.state = [this](const QString& name) { return served.value(name, BackupScheduler::Served::No); };
        fake.snapshot = [this](const QString& name, const QString& target) {
            snapshotsAsked << qMakePair(name, target);
        };
        scheduler = std::make_unique<BackupScheduler>(host.get(), books, fake, nullptr);
    }
    void cleanup()
    {
        scheduler.reset();
        tearDownJob();
    }

    void booksReadAtEachRun();
    void servedBookBackedUpFromItsSnapshot();
    void snapshotNotWholeMakesNoBackup_data();
    void snapshotNotWholeMakesNoBackup();
    void stoppingBookWaitsUntilItStops();
    void failedBackupRetriedAfterAnHour_data();
    void failedBackupRetriedAfterAnHour();
    void midnightRunsBeforeItsSignal();
    void earlyMidnightShotWaitsForTheNewDay();
    void midnightAimedAtTheNextLocalDay_data();
    void midnightAimedAtTheNextLocalDay();
    void backupOntoFullDiskRetriedOnceThereIsRoom();
    void backupThatCannotCarryAFileIsNotWritten_data();
    void backupThatCannotCarryAFileIsNotWritten();

private:
    void addBook(const QString& name, int autoArchive)
    {
        bookOwn own;
        own.autoArchive = autoArchive;
        QVERIFY(listBook(name, own));
    }
    QDir backupDir() const { return QDir(QDir(app->appPath()).filePath("Backup")); }
    QStringList backups() const { return backupDir().entryList(QDir::Files, QDir::Name); }

    // Unpacks an archive into a folder of its own; its files by path.
    Tree unpacked(const QString& archive)
    {
        const QString into = QDir(app->appPath()).filePath("unpacked");
        QDir(into).removeRecursively();
        if (!QDir().mkpath(into) || !kestZip::UnzipFolder(archive, into))
            return {{"failed", {}}};
        return readTree(into);
    }

    QHash<QString, BackupScheduler::Served> served;
    // The snapshots the scheduler asked for: book and file.
    QList<QPair<QString, QString>> snapshotsAsked;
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

// A served book's archive takes its database from the snapshot its server
// made, not from the file the server holds, in the entry's place; the rest of
// the folder is packed as for any book, and the snapshot goes once packed.
void TestManagementBackups::servedBookBackedUpFromItsSnapshot()
{
    addBook("Served", 1);
    addBook("Other", 1);
    served.insert("Served", BackupScheduler::Served::Running);
    QVERIFY(ArchiveBytes::writeFile(app->bookDbPath("Served"), "the file the server holds"));
    QVERIFY(ArchiveBytes::writeFile(app->bookFolder("Served") + "/_files/3/a.txt", "attached"));
    scheduler->Run();
    QCOMPARE(backups(), QStringList {"Other_2025-06-15.kbook"});
    QCOMPARE(snapshotsAsked.size(), 1);
    const QString target = snapshotsAsked.first().second;
    QCOMPARE(snapshotsAsked.first().first, QString("Served"));
    QCOMPARE(QFileInfo(target).absolutePath(), backupDir().absolutePath());
    QVERIFY(!target.endsWith(".kbook"));
    // Asked again while it runs: no second snapshot.
    clock->advanceSecs(2 * 3600);
    scheduler->RetryFailed();
    scheduler->Run();
    QCOMPARE(snapshotsAsked.size(), 1);

    QVERIFY(ArchiveBytes::writeFile(target, "the snapshot"));
    scheduler->SnapshotEnded(target, true);
    QCOMPARE(backups(), (QStringList {"Other_2025-06-15.kbook", "Served_2025-06-15.kbook"}));
    QVERIFY(!QFile::exists(target));
    const Tree archived = unpacked(backupDir().filePath("Served_2025-06-15.kbook"));
    QCOMPARE(archived.value("KestBook1_0.kdb"), QByteArray("the snapshot"));
    QCOMPARE(archived.value("_files/3/a.txt"), QByteArray("attached"));
    QVERIFY(archived.contains("bookinfo.json"));
    QCOMPARE(archived.size(), 3);
    QCOMPARE(ArchiveBytes::fileBytes(app->bookDbPath("Served")), QByteArray("the file the server holds"));
    // Done for the day.
    scheduler->Run();
    QCOMPARE(snapshotsAsked.size(), 1);
    QCOMPARE(host->messages.size(), 0);
}

void TestManagementBackups::snapshotNotWholeMakesNoBackup_data()
{
    QTest::addColumn<bool>("stopped"); // the book stopped before its server ended the snapshot
    QTest::newRow("snapshot failed") << false;
    QTest::newRow("book stopped") << true;
}

// A snapshot its server could not finish makes no backup and is reported; a
// stop runs the backup again at once from the book's own files, and a late
// word of the dropped snapshot makes nothing of it.
void TestManagementBackups::snapshotNotWholeMakesNoBackup()
{
    QFETCH(bool, stopped);
    addBook("Served", 1);
    served.insert("Served", BackupScheduler::Served::Running);
    scheduler->Run();
    QCOMPARE(snapshotsAsked.size(), 1);
    const QString target = snapshotsAsked.first().second;
    QVERIFY(ArchiveBytes::writeFile(target, "a cut snapshot"));
    if (stopped) {
        served.clear();
        scheduler->BookStopped("Served");
        QCOMPARE(backups(), QStringList {"Served_2025-06-15.kbook"});
        QVERIFY(!QFile::exists(target));
        QCoreApplication::processEvents();
        QCOMPARE(host->messages.size(), 0);
        QVERIFY(ArchiveBytes::writeFile(target, "late"));
        scheduler->SnapshotEnded(target, true);
        QCOMPARE(backups(), QStringList {"Served_2025-06-15.kbook"});
        QVERIFY(!QFile::exists(target));
        return;
    }
    scheduler->SnapshotEnded(target, false);
    QCOMPARE(backups(), QStringList());
    QVERIFY(!QFile::exists(target));
    QTRY_COMPARE(host->messages.size(), 1);
    QVERIFY2(host->messages.first().contains("Served"), qPrintable(host->messages.first()));
    // Tried again after an hour, by a new snapshot.
    clock->advanceSecs(3600);
    scheduler->RetryFailed();
    QCOMPARE(snapshotsAsked.size(), 2);
}

void TestManagementBackups::stoppingBookWaitsUntilItStops()
{
    addBook("Served", 1);
    addBook("Other", 1);
    served.insert("Served", BackupScheduler::Served::Stopping);
    scheduler->Run();
    QCOMPARE(backups(), QStringList {"Other_2025-06-15.kbook"});
    QVERIFY(snapshotsAsked.isEmpty());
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

// The toolkit may fire a long timer a little early: a shot that finds the
// wall clock still on the old day runs nothing and waits for the rest, and
// the work runs once the date has changed.
void TestManagementBackups::earlyMidnightShotWaitsForTheNewDay()
{
    addBook("Diary", 1);
    clock->setTo(QDate(2025, 6, 15), QTime(23, 59, 59, 930));
    scheduler->Arm();
    auto* timer = scheduler->findChild<QTimer*>("timerMidnight");
    QVERIFY(timer && timer->isActive());
    QSignalSpy shots(timer, &QTimer::timeout);
    QSignalSpy day(scheduler.get(), &BackupScheduler::DayBegun);
    // The real timer fires while the clock stands before midnight.
    QTRY_VERIFY(shots.count() >= 2);
    QCOMPARE(day.count(), 0);
    QCOMPARE(backups(), QStringList());
    QVERIFY(timer->isActive());
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    QCOMPARE(timer->interval(), 70);

    clock->setTo(QDate(2025, 6, 16), QTime(0, 0, 0, 10));
    QVERIFY(day.wait(10000));
    QCOMPARE(backups(), QStringList {"Diary_2025-06-16.kbook"});
    // The next shot aims at the next midnight, not 24 hours on.
    QCOMPARE(timer->interval(), 86400000 - 10);
    QVERIFY(timer->isActive());
    QCOMPARE(day.count(), 1);
}

void TestManagementBackups::midnightAimedAtTheNextLocalDay_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("day");
    // From 23:00 on the eve to the day's first moment, and the day's length.
    QTest::addColumn<int>("fromEve");
    QTest::addColumn<int>("dayLength");
    const int hour = 3600000;
    QTest::newRow("UTC") << QByteArray("UTC") << QDate(2026, 3, 29) << hour << 24 * hour;
    QTest::newRow("Berlin spring forward")
        << QByteArray("Europe/Berlin") << QDate(2026, 3, 29) << hour << 23 * hour;
    QTest::newRow("Berlin autumn back")
        << QByteArray("Europe/Berlin") << QDate(2026, 10, 25) << hour << 25 * hour;
    // 00:00 does not exist on 8 March: the day starts at 01:00.
    QTest::newRow("Havana day without midnight")
        << QByteArray("America/Havana") << QDate(2026, 3, 8) << hour << 23 * hour;
    // 00:00 comes twice on 1 November: the day starts at the first.
    QTest::newRow("Havana midnight twice")
        << QByteArray("America/Havana") << QDate(2026, 11, 1) << hour << 25 * hour;
    QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo") << QDate(2026, 3, 29) << hour << 24 * hour;
}

void TestManagementBackups::midnightAimedAtTheNextLocalDay()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, day);
    QFETCH(int, fromEve);
    QFETCH(int, dayLength);
    QVERIFY2(QFile::exists("/usr/share/zoneinfo/" + zone), "the time zone data (tzdata) is missing");
    LocalZone local(zone);
    addBook("Diary", 1);
    clock->setTo(day.addDays(-1), QTime(23, 0));
    scheduler->Arm();
    auto* timer = scheduler->findChild<QTimer*>("timerMidnight");
    QCOMPARE(timer->interval(), fromEve);
    // The shot comes on time.
    clock->advanceSecs(timer->interval() / 1000);
    QCOMPARE(clock->now().date(), day);
    scheduler->NewDay();
    QCOMPARE(backups(), QStringList {BackupRules::FileName("Diary", day)});
    QCOMPARE(timer->interval(), dayLength);
    QCOMPARE(clock->now().addMSecs(dayLength).date(), day.addDays(1));
    QCOMPARE(clock->now().addMSecs(dayLength - 1).date(), day);
}

// The folder "Backup" on a real file system that is full: no backup and no
// unfinished archive is left, the book stays as it was, and the backup is
// written at the retry once there is room.
void TestManagementBackups::backupOntoFullDiskRetriedOnceThereIsRoom()
{
    SmallDisk disk(2 * 1024 * 1024);
    REQUIRE_SMALL_DISK(disk);
    QVERIFY(QFile::link(disk.path(), backupDir().path()));
    addBook("Diary", 1);
    QByteArray bytes(512 * 1024, Qt::Uninitialized);
    QRandomGenerator(4).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    QVERIFY(ArchiveBytes::writeFile(app->bookFolder("Diary") + "/_files/1/big.bin", bytes));
    // A descriptor of its own: the backup adds none.
    QVERIFY(ArchiveBytes::writeFile(
        app->bookFolder("Diary") + "/bookinfo.json", "{\"name\":\"Diary\",\"version\":\"1.0\"}"));
    const Tree book = readTree(app->bookFolder("Diary"));
    QVERIFY(disk.fillLeaving(100 * 1024));
    scheduler->Run();
    QCOMPARE(backups(), QStringList {"filler"});
    QCOMPARE(readTree(app->bookFolder("Diary")), book);

    QVERIFY(QFile::remove(disk.filePath("filler")));
    clock->advanceSecs(3600);
    scheduler->RetryFailed();
    QCOMPARE(backups(), QStringList {"Diary_2025-06-15.kbook"});
}

// A file too large for an archive (sparse, at the real size): the backup is
// not written, so that it never passes for the day's backup, the earlier
// backups stay, and the window and the program log name the file once a day.
void TestManagementBackups::backupThatCannotCarryAFileIsNotWritten_data()
{
    QTest::addColumn<QString>("large");
    QTest::newRow("database") << "KestBook1_0.kdb";
    QTest::newRow("attached file") << "_files/1/film.bin";
}

void TestManagementBackups::backupThatCannotCarryAFileIsNotWritten()
{
    QFETCH(QString, large);
    addBook("Diary", 1);
    const QString path = app->bookFolder("Diary") + "/" + large;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(qint64(2200) * 1000 * 1000));
    }
    QVERIFY(QDir().mkpath(backupDir().path()));
    QVERIFY(ArchiveBytes::writeFile(backupDir().filePath("Diary_2025-06-10.kbook"), "an earlier backup"));
    QFile log(QCoreApplication::applicationDirPath() + "/KestBook.log");
    const qint64 logged = log.size();

    scheduler->Run();
    QCOMPARE(backups(), QStringList {"Diary_2025-06-10.kbook"});
    QCOMPARE(ArchiveBytes::fileBytes(backupDir().filePath("Diary_2025-06-10.kbook")),
        QByteArray("an earlier backup"));
    QTRY_COMPARE(host->messages.size(), 1);
    QVERIFY2(host->messages.first().contains("Diary") && host->messages.first().contains(large),
        qPrintable(host->messages.first()));
    QVERIFY(log.open(QIODevice::ReadOnly) && log.seek(std::min(logged, log.size())));
    const QString lines = QString::fromUtf8(log.readAll());
    log.close();
    QVERIFY2(lines.contains("Diary") && lines.contains(large), qPrintable(lines));

    // Tried again after an hour: still not written, and not said again today.
    clock->advanceSecs(3600);
    scheduler->RetryFailed();
    QCoreApplication::processEvents();
    QCOMPARE(backups(), QStringList {"Diary_2025-06-10.kbook"});
    QCOMPARE(host->messages.size(), 1);
    // The next day says it again.
    clock->set(at("2025-06-16 10:00:00"));
    scheduler->Run();
    QTRY_COMPARE(host->messages.size(), 2);
    QCOMPARE(backups(), QStringList {"Diary_2025-06-10.kbook"});
    QVERIFY(QFile::remove(path));
}

QTEST_MAIN(TestManagementBackups)
#include "tst_management_backups.moc"
