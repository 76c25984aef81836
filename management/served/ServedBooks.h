#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "core/book/bookOwn.h"
#include "network/server/monitorRecord.h"

class AppHost;
class DBManager;
class QTimer;

// The served books of this computer: one manager per started network book,
// with the state between Start and Stop (loading, running, stopping), the
// release of loaded books to their network work, the monitor lines and the
// properties of each book's last start. It shows nothing: the Control page's
// served-books panel shows it. Everything here runs in the window thread; a
// manager's guarded state is reached only through its public functions,
// which take its lock.
class ServedBooks : public QObject
{
    Q_OBJECT
public:
    // properties: a book's properties read afresh from its ini file.
    ServedBooks(AppHost* host, std::function<bookOwn(const QString&)> properties, QObject* parent);
    // Stops every manager: none outlives the list of books.
    ~ServedBooks() override;

    // A book that is stopping is still held by its manager.
    bool WorkAsServer(const QString& name) const;
    bool isStopping(const QString& name) const { return stoppingBooks.contains(name); }
    // Started: loading or loaded.
    bool isStarted(const QString& name) const
    {
        return runningBooks.contains(name) || loadingBooks.contains(name);
    }
    // Whether a manager has loaded the book.
    bool isLoaded(const QString& name) const { return runningBooks.contains(name); }
    // The manager that has loaded the book, or null.
    DBManager* manager(const QString& name) const { return runningBooks.value(name); }
    // The names of the books whose managers have loaded them.
    QStringList names() const { return runningBooks.keys(); }

    // Asks the manager of a running book for a snapshot of its database
    // into a new file at `target`; SnapshotEnded tells the end (false at
    // once for a book that is not running).
    void TakeSnapshot(const QString& name, const QString& target);
    void StartBook(const QString& name);
    void StopBook(const QString& name);
    // Stops every manager; each stop waits at most for the request its book
    // is running.
    void StopAll();

    // The book's monitor lines in arrival order; never removed.
    QList<monitorRecord> monitorLines(const QString& name) const { return monitor.value(name); }
    // The properties read at the book's last start, else fallback.
    bookOwn startedProperties(const QString& name, const bookOwn& fallback) const
    {
        return startedProps.value(name, fallback);
    }

signals:
    // The book's manager has loaded it (ok) or given up.
    void Loaded(const QString& name, bool ok);
    // The book's manager has been asked to stop and is finishing.
    void Stopping(const QString& name);
    // The book is no longer served; BookStopped follows.
    void Stopped(const QString& name);
    // The book's manager reported a status of its own.
    void StatusChanged(const QString& name);
    void MonitorChanged(const QString& name);
    void ClientsChanged(const QString& name);
    // The book's manager has let its database go (or it had none).
    void BookStopped(const QString& name);
    // A manager's snapshot into `target` has ended, whole or not.
    void SnapshotEnded(const QString& target, bool whole);

private slots:
    void addMonitorRecord(QString dbName, monitorRecord record);
    void threadStatusChanged();
    void threadDbLoaded(QString name, bool dbLoaded);
    void timerStartWorkTimeout();

private:
    friend struct ServedBooksProbe;

    void connectManager(DBManager* manager);
    void bookStopped(const QString& name, DBManager* manager);
    void addLine(const QString& name, const QString& message);

    AppHost* mainWindow;
    std::function<bookOwn(const QString&)> readProperties;
    QTimer* timerStartWork = nullptr;
    // The managers that have loaded their book, by name.
    QHash<QString, DBManager*> runningBooks;
    // Managers started and still loading (not yet in runningBooks), by name.
    QHash<QString, DBManager*> loadingBooks;
    // Managers asked to stop that have not finished yet, by name: the book
    // is still held until then.
    QHash<QString, DBManager*> stoppingBooks;
    // Loaded books waiting to be released to their network work.
    QStringList startQueue;
    QHash<QString, QList<monitorRecord>> monitor;
    QHash<QString, bookOwn> startedProps;
};
