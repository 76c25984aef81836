// The Control page's automatic backups into the folder "Backup" beside the
// Books folder.
#include "core/Clock.h"
#include "management/BackupRules.h"
#include "management/BookArchive.h"
#include "management/BookDescriptor.h"
#include "management/ControlHost.h"
#include "management/sdiBooks.h"
#include "storage/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Failed backups are tried again at most this often (minutes).
constexpr int RetryMinutes = 60;
const QString LogName = QStringLiteral("KestBook");
} // namespace

// Run by the midnight timer and by retryFailedBackups. It goes through all own books each time and
// leaves it to backupBook to pass over those not due.
void sdiBooks::autoBackupBooks()
{
    // Set before the early returns, so a run that cannot reach the Backup folder also counts for
    // the retry interval.
    lastBackupRun = Clock::Now();
    const QString books = mainWindow->BooksPath();
    if (books.isEmpty())
        return;
    // From D:/Data/Books this leads to D:/Data/Backup, which is created when absent.
    QDir backup(books);
    if (!backup.cdUp())
        return;
    if (!backup.exists(QStringLiteral("Backup")) && !backup.mkdir(QStringLiteral("Backup")))
        return;
    if (!backup.cd(QStringLiteral("Backup")))
        return;
    const QDate today = Clock::Today();
    for (auto it = ownBooks.cbegin(); it != ownBooks.cend(); ++it) {
        if (it.value().autoArchive == 0)
            continue;
        // True also covers books not due, gone or still served, so only real failures enter
        // failedBackups.
        if (backupBook(it.key(), backup, today))
            failedBackups.remove(it.key());
        else
            failedBackups.insert(it.key());
    }
}

bool sdiBooks::backupBook(const QString& name, const QDir& backupFolder, const QDate& today)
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
    if (WorkAsServer(name)) {
        // Logged only when the wait begins; later attempts find the name already in the set.
        if (!pendingBackups.contains(name))
            Logger::ProgramLog(LogName, QStringLiteral("Backup of %1 waits until the book stops").arg(name));
        pendingBackups.insert(name);
        // Not a failure: the entry in pendingBackups is enough to keep the retries going.
        return true;
    }
    pendingBackups.remove(name);

    const QString descriptor = QDir(folder).filePath(BookDescriptor::FileName);
    // An existing descriptor is archived as it is. A missing one is written with name and version
    // only, and stays in the book folder.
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
            // A partial file left behind would pass the existence check next time and be archived
            // as the descriptor.
            file.remove();
            return false;
        }
    }
    const QString archive = backupFolder.filePath(BackupRules::FileName(name, today));
    return BookArchive::WriteFolder(name, folder, archive, name);
}

// Called every minute, but starts a run only when something failed or waits and 60 minutes have
// passed since the last run. After a run at 10:00, the call at 10:59 sees 3540 seconds and
// returns; at 11:00 it sees 3600 and goes ahead.
void sdiBooks::retryFailedBackups()
{
    if (failedBackups.isEmpty() && pendingBackups.isEmpty())
        return;
    if (lastBackupRun.isValid() && lastBackupRun.secsTo(Clock::Now()) < RetryMinutes * 60)
        return;
    autoBackupBooks();
}
