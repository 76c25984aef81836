#include "management/backup/BackupScheduler.h"

#include "core/app/AppHost.h"
#include "core/book/Enums.h"
#include "core/files/FolderRemoval.h"
#include "core/files/FolderSync.h"
#include "core/text/Translator.h"
#include "core/time/Clock.h"
#include "management/archive/ArchiveParts.h"
#include "management/archive/BookArchive.h"
#include "management/backup/BackupRules.h"
#include "management/books/BookDescriptor.h"
#include "management/reminders/LocalMoments.h"
#include "storage/book/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <limits>

namespace {
// Failed backups are tried again at most this often (minutes).
constexpr int RetryMinutes = 60;
const QString LogName = QStringLiteral("KestBook");
} // namespace

BackupScheduler::BackupScheduler(
    AppHost* host, const QHash<QString, bookOwn>& books, ServedBooks served, QObject* parent)
    : QObject(parent)
    , mainWindow(host)
    , ownBooks(books)
    , servedBooks(std::move(served))
{
    timerMidnight = new QTimer(this);
    timerMidnight->setObjectName(QStringLiteral("timerMidnight"));
    // A coarse timer of this length fires up to half a second early.
    timerMidnight->setTimerType(Qt::PreciseTimer);
    timerMidnight->setSingleShot(true);
    connect(timerMidnight, &QTimer::timeout, this, &BackupScheduler::NewDay);
}

void BackupScheduler::Arm()
{
    if (!workDay.isValid())
        workDay = Clock::Today();
    // A day or, for the odd zone that skips a whole date, the next.
    QDateTime next = LocalMoments::DayStart(workDay.addDays(1));
    if (!next.isValid())
        next = LocalMoments::DayStart(workDay.addDays(2));
    const qint64 wait = Clock::Now().msecsTo(next);
    // Past already while the date is still the work day: the clock came back
    // through a repeated hour around midnight; look again in a minute.
    const qint64 interval = wait > 0 ? wait : (Clock::Today() == workDay ? 60000 : 0);
    timerMidnight->start(int(qMin<qint64>(interval, std::numeric_limits<int>::max())));
}

void BackupScheduler::NewDay()
{
    if (!CatchUp())
        Arm();
}

bool BackupScheduler::CatchUp()
{
    if (workDay.isValid() && Clock::Today() == workDay)
        return false;
    beginDay();
    return true;
}

void BackupScheduler::beginDay()
{
    workDay = Clock::Today();
    Run();
    Arm();
    emit DayBegun();
}

void BackupScheduler::BookStopped(const QString& name)
{
    // A snapshot that its server did not finish before the stop ends here.
    const QList<QString> targets = snapshots.keys();
    for (const QString& target : targets) {
        if (snapshots.value(target).name == name)
            dropSnapshot(target, false);
    }
    // A served book's backup waited for its server to let the database go,
    // or its snapshot was cut by the stop.
    if (pendingBackups.contains(name) || failedBackups.contains(name))
        Run();
}

void BackupScheduler::SnapshotEnded(const QString& target, bool whole)
{
    if (!snapshots.contains(target)) {
        // Dropped at the book's stop: nothing is made of it.
        FolderRemoval::RemoveOwnFile(target);
        return;
    }
    if (!whole) {
        dropSnapshot(target, true);
        return;
    }
    const Snapshot snapshot = snapshots.take(target);
    const bool written = writeArchive(snapshot.name, snapshot.folder, snapshot.archive, target);
    FolderRemoval::RemoveOwnFile(target);
    ArchiveParts::End(target);
    if (written)
        failedBackups.remove(snapshot.name);
    else
        failedBackups.insert(snapshot.name);
}

void BackupScheduler::dropSnapshot(const QString& target, bool report)
{
    const Snapshot snapshot = snapshots.take(target);
    FolderRemoval::RemoveOwnFile(target);
    ArchiveParts::End(target);
    failedBackups.insert(snapshot.name);
    if (report)
        reportFailure(snapshot.name, {});
}

void BackupScheduler::Run()
{
    lastBackupRun = Clock::Now();
    if (!workDay.isValid())
        workDay = lastBackupRun.date();
    const QString books = mainWindow->BooksPath();
    if (books.isEmpty())
        return;
    QDir backup(books);
    if (!backup.cdUp())
        return;
    if (!backup.exists(QStringLiteral("Backup"))
        && !FolderSync::MakeFolder(backup.filePath(QStringLiteral("Backup"))))
        return;
    if (!backup.cd(QStringLiteral("Backup")))
        return;
    const QDate today = Clock::Today();
    for (auto it = ownBooks.cbegin(); it != ownBooks.cend(); ++it) {
        if (it.value().autoArchive == Enums::AA_None)
            continue;
        if (backupBook(it.key(), backup, today))
            failedBackups.remove(it.key());
        else
            failedBackups.insert(it.key());
    }
}

bool BackupScheduler::backupBook(const QString& name, const QDir& backupFolder, const QDate& today)
{
    const bookOwn own = ownBooks.value(name);
    if (!BackupRules::IsDue(own.autoArchive, BackupRules::ReferenceDate(backupFolder, name), today)) {
        pendingBackups.remove(name);
        return true;
    }
    const QString folder = BookArchive::FolderInBooks(mainWindow, name);
    const QFileInfo info(folder);
    // A book deleted since the list was read has nothing to back up.
    if (folder.isEmpty() || !info.isDir() || info.isSymLink())
        return true;
    for (const Snapshot& running : qAsConst(snapshots)) {
        if (running.name == name)
            return true;
    }

    // One that a power loss left empty or cut is written again: an archive
    // without a readable descriptor is refused on import.
    const QString descriptor = QDir(folder).filePath(BookDescriptor::FileName);
    if (!BookDescriptor::Read(descriptor).readable) {
        const QJsonObject object {
            {QStringLiteral("name"), name}, {QStringLiteral("version"), BookDescriptor::FormatVersion}};
        if (!FolderSync::WriteWhole(descriptor, QJsonDocument(object).toJson(QJsonDocument::Compact))) {
            reportFailure(name, {});
            return false;
        }
    }
    const QString archive = backupFolder.filePath(BackupRules::FileName(name, today));
    switch (servedBooks.state ? servedBooks.state(name) : Served::No) {
    case Served::Running: {
        // A served book's database belongs to its server thread: the server
        // copies it beside the archive, in turns with its clients' requests.
        pendingBackups.remove(name);
        const QString target = archive + QStringLiteral(".kdb.part");
        ArchiveParts::Begin(target);
        snapshots.insert(target, {name, folder, archive});
        servedBooks.snapshot(name, target);
        return true;
    }
    case Served::Stopping:
        if (!pendingBackups.contains(name))
            Logger::ProgramLog(LogName, QStringLiteral("Backup of %1 waits until the book stops").arg(name));
        pendingBackups.insert(name);
        return true;
    case Served::No:
        break;
    }
    pendingBackups.remove(name);
    return writeArchive(name, folder, archive);
}

bool BackupScheduler::writeArchive(
    const QString& name, const QString& folder, const QString& archive, const QString& database)
{
    // Nothing is left out of a backup: one that cannot carry a file is not
    // written, so that it never counts as the day's backup.
    QVector<kestZip::LeftOut> tooLarge;
    if (!BookArchive::WriteFolder(name, folder, archive, name, {}, &tooLarge, database)) {
        reportFailure(name, tooLarge);
        return false;
    }
    reportedFailures.remove(name);
    return true;
}

void BackupScheduler::reportFailure(const QString& name, const QVector<kestZip::LeftOut>& tooLarge)
{
    const QDate today = Clock::Today();
    if (reportedFailures.value(name) == today)
        return;
    reportedFailures.insert(name, today);
    QStringList files;
    for (const kestZip::LeftOut& file : tooLarge)
        files << QStringLiteral("%1 (%2 bytes)").arg(file.path).arg(file.size);
    Logger::ProgramLog(LogName,
        files.isEmpty() ? QStringLiteral("Backup of %1 not written").arg(name)
                        : QStringLiteral("Backup of %1 not written: too large for an archive: %2")
                              .arg(name, files.join(QStringLiteral(", "))));
    const QString text
        = (tooLarge.isEmpty() ? QString() : BookArchive::TooLargeText(tooLarge) + QStringLiteral("\n\n"))
        + Translator::T(QStringLiteral("The backup of %1 was not written; the earlier backups are kept."))
              .arg(name);
    // Shown after the run, which may be part of building the page.
    QTimer::singleShot(0, this, [this, text]() { mainWindow->msgBox(text, Enums::MT_Error); });
}

void BackupScheduler::RetryFailed()
{
    if (failedBackups.isEmpty() && pendingBackups.isEmpty())
        return;
    if (lastBackupRun.isValid() && lastBackupRun.secsTo(Clock::Now()) < RetryMinutes * 60)
        return;
    Run();
}
