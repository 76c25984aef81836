#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

#include "core/bookOwn.h"

class AppHost;
class QDate;
class QDir;
class QTimer;

// The automatic backups of own books into the folder "Backup" beside the
// Books folder: the run at start and just after each midnight, the books
// whose backup waits for their server to stop, and failed backups tried again
// at most hourly.
class BackupScheduler : public QObject
{
    Q_OBJECT
public:
    // books: the page's table of own books, read at each run; served: true
    // while a book's database belongs to its server.
    BackupScheduler(AppHost* host, const QHash<QString, bookOwn>& books,
        std::function<bool(const QString&)> served, QObject* parent);

    // Backs up every own book whose period is due.
    void Run();
    // Runs again when the book's backup waited for its server.
    void BookStopped(const QString& name);
    // Runs again when a backup failed or waits and the last run is an hour old.
    void RetryFailed();
    // Starts the midnight timer: the first shot just after the next midnight.
    void Arm();
    // The midnight run: the timer turns daily, then the books are backed up.
    void NewDay();

signals:
    // After the midnight run's backups.
    void DayBegun();

private:
    // Backs one book up when its period is due; false when a backup was due
    // and could not be written (retried later).
    bool backupBook(const QString& name, const QDir& backupFolder, const QDate& today);

    AppHost* mainWindow;
    const QHash<QString, bookOwn>& ownBooks;
    std::function<bool(const QString&)> workAsServer;
    QTimer* timerMidnight = nullptr;
    // Books whose backup waits for their server to stop, and books whose
    // backup failed (retried hourly).
    QSet<QString> pendingBackups;
    QSet<QString> failedBackups;
    QDateTime lastBackupRun;
};
