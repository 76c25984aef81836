#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

#include "core/book/bookOwn.h"
#include "management/archive/kestZip.h"

class AppHost;
class QDir;
class QTimer;

// The automatic backups of own books into the folder "Backup" beside the
// Books folder: the run at start and at each new local date (the midnight
// timer, or a date change seen late after a suspend or a clock step), a
// served book's backup from a snapshot that its server takes, and failed
// backups tried again at most hourly.
class BackupScheduler : public QObject
{
    Q_OBJECT
public:
    // Where a book's database is.
    enum class Served {
        No, // with no server: the book's files are archived as they are
        Running, // with its server, which takes snapshots of it
        Stopping, // with its server, which is letting it go: BookStopped follows
    };
    // The served books: the state of a book, and the start of its server's
    // snapshot of a running book's database into a new file, whose end
    // SnapshotEnded tells.
    struct ServedBooks
    {
        std::function<Served(const QString& name)> state;
        std::function<void(const QString& name, const QString& target)> snapshot;
    };

    // books: the page's table of own books, read at each run.
    BackupScheduler(AppHost* host, const QHash<QString, bookOwn>& books, ServedBooks served, QObject* parent);

    // Backs up every own book whose period is due.
    void Run();
    // A served book's snapshot into `target` has ended, whole or not: the
    // archive is written from it, or the backup counts as failed.
    void SnapshotEnded(const QString& target, bool whole);
    // Runs again when the book's backup waited for its server or was cut by
    // its stop.
    void BookStopped(const QString& name);
    // Runs again when a backup failed or waits and the last run is an hour old.
    void RetryFailed();
    // Aims the midnight timer (a precise single shot) at the first moment of
    // the local day after the day of the last day's work, by the wall clock.
    void Arm();
    // The midnight shot: while the local date is still that of the last day's
    // work (a shot that came early) it only aims the timer again; otherwise
    // it runs the day's work.
    void NewDay();
    // Runs the day's work when the local date is no longer that of the last
    // day's work (a suspend or a clock step the timer missed); true when it
    // ran.
    bool CatchUp();

signals:
    // After the day's backups, for the rest of the day's work.
    void DayBegun();

private:
    // The day's work: the date taken, the books backed up, the timer aimed
    // at the next midnight, DayBegun.
    void beginDay();
    // Backs one book up when its period is due; false when a backup was due
    // and could not be written (retried later).
    bool backupBook(const QString& name, const QDir& backupFolder, const QDate& today);
    // Writes the archive of the book folder, its database read from
    // `database` when given (a served book's snapshot).
    bool writeArchive(const QString& name, const QString& folder, const QString& archive,
        const QString& database = QString());
    // A snapshot that will not make a backup: its file gone, the backup
    // failed (and reported, unless the book's stop runs it again).
    void dropSnapshot(const QString& target, bool report);
    // Tells the window and the program log, once a day for each book, that
    // its backup was not written, naming the files too large for it.
    void reportFailure(const QString& name, const QVector<kestZip::LeftOut>& tooLarge);

    // A served book's snapshot under way.
    struct Snapshot
    {
        QString name;
        QString folder;
        QString archive;
    };

    AppHost* mainWindow;
    const QHash<QString, bookOwn>& ownBooks;
    ServedBooks servedBooks;
    QTimer* timerMidnight = nullptr;
    // Books whose backup waits for their server to stop, and books whose
    // backup failed (retried hourly).
    QSet<QString> pendingBackups;
    QSet<QString> failedBackups;
    // The snapshots under way, by their file.
    QHash<QString, Snapshot> snapshots;
    QDateTime lastBackupRun;
    // The day each book's failed backup was last reported.
    QHash<QString, QDate> reportedFailures;
    // The local date of the last day's work: the first run, or the last
    // midnight run.
    QDate workDay;
};
