#include "management/BackupScheduler.h"

#include "core/AppHost.h"
#include "core/Clock.h"
#include "core/FolderSync.h"
#include "management/BackupRules.h"
#include "management/BookArchive.h"
#include "management/BookDescriptor.h"
#include "storage/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {
// Failed backups are tried again at most this often (minutes).
constexpr int RetryMinutes = 60;
const QString LogName = QStringLiteral("KestBook");
} // namespace

BackupScheduler::BackupScheduler(AppHost* host, const QHash<QString, bookOwn>& books,
    std::function<bool(const QString&)> served, QObject* parent)
    : QObject(parent)
    , mainWindow(host)
    , ownBooks(books)
    , workAsServer(std::move(served))
{
    timerMidnight = new QTimer(this);
    timerMidnight->setObjectName(QStringLiteral("timerMidnight"));
    connect(timerMidnight, &QTimer::timeout, this, &BackupScheduler::NewDay);
}

void BackupScheduler::Arm()
{
    // To 23:59:00 and one minute more: the first shot just after midnight.
    const int toLastMinute = Clock::Now().time().secsTo(QTime(23, 59, 0));
    timerMidnight->start(toLastMinute * 1000 + 60000);
}

void BackupScheduler::NewDay()
{
    timerMidnight->setInterval(86400000);
    Run();
    emit DayBegun();
}

void BackupScheduler::BookStopped(const QString& name)
{
    // A served book's backup waited for its server to let the database go.
    if (pendingBackups.contains(name))
        Run();
}

void BackupScheduler::Run()
{
    lastBackupRun = Clock::Now();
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
        if (it.value().autoArchive == 0)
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
    // A served book's database belongs to its server thread until it stops.
    if (workAsServer(name)) {
        if (!pendingBackups.contains(name))
            Logger::ProgramLog(LogName, QStringLiteral("Backup of %1 waits until the book stops").arg(name));
        pendingBackups.insert(name);
        return true;
    }
    pendingBackups.remove(name);

    // One that a power loss left empty or cut is written again: an archive
    // without a readable descriptor is refused on import.
    const QString descriptor = QDir(folder).filePath(BookDescriptor::FileName);
    if (!BookDescriptor::Read(descriptor).readable) {
        const QJsonObject object {
            {QStringLiteral("name"), name}, {QStringLiteral("version"), BookDescriptor::FormatVersion}};
        if (!FolderSync::WriteWhole(descriptor, QJsonDocument(object).toJson(QJsonDocument::Compact)))
            return false;
    }
    const QString archive = backupFolder.filePath(BackupRules::FileName(name, today));
    return BookArchive::WriteFolder(name, folder, archive, name);
}

void BackupScheduler::RetryFailed()
{
    if (failedBackups.isEmpty() && pendingBackups.isEmpty())
        return;
    if (lastBackupRun.isValid() && lastBackupRun.secsTo(Clock::Now()) < RetryMinutes * 60)
        return;
    Run();
}
