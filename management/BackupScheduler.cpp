#include "management/BackupScheduler.h"

#include "core/AppHost.h"
#include "core/Clock.h"
#include "core/Enums.h"
#include "management/BackupRules.h"
#include "management/BookArchive.h"
#include "management/BookDescriptor.h"
#include "management/LocalMoments.h"
#include "storage/Logger.h"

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

BackupScheduler::BackupScheduler(AppHost* host, const QHash<QString, bookOwn>& books,
    std::function<bool(const QString&)> served, QObject* parent)
    : QObject(parent)
    , mainWindow(host)
    , ownBooks(books)
    , workAsServer(std::move(served))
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
    // A served book's backup waited for its server to let the database go.
    if (pendingBackups.contains(name))
        Run();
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
    if (!backup.exists(QStringLiteral("Backup")) && !backup.mkdir(QStringLiteral("Backup")))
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
    // A served book's database belongs to its server thread until it stops.
    if (workAsServer(name)) {
        if (!pendingBackups.contains(name))
            Logger::ProgramLog(LogName, QStringLiteral("Backup of %1 waits until the book stops").arg(name));
        pendingBackups.insert(name);
        return true;
    }
    pendingBackups.remove(name);

    const QString descriptor = QDir(folder).filePath(BookDescriptor::FileName);
    if (!QFileInfo::exists(descriptor)) {
        QFile file(descriptor);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QJsonObject object {
            {QStringLiteral("name"), name}, {QStringLiteral("version"), BookDescriptor::FormatVersion}};
        const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
        const bool written = file.write(text) == text.size() && file.flush();
        file.close();
        if (!written) {
            file.remove();
            return false;
        }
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
