#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "core/book/bookOwn.h"
#include "network/server/monitorRecord.h"

class ControlHost;
class DBManager;
class QTimer;
namespace Ui {
class sdiBooks;
}

// The served books of the Control page: one manager per network book of this
// computer, Start and Stop with the state between them (loading, running,
// stopping), the release of loaded books to their network work, and the
// Networking rows of the details pane (monitor, clients, state). Everything
// here runs in the window thread; a manager's guarded state is reached only
// through its public functions, which take its lock.
class ServedBooksPanel : public QObject
{
    Q_OBJECT
public:
    // selected: the page's selected entry, read at each use; properties:
    // a book's properties read afresh from its ini file.
    ServedBooksPanel(ControlHost* host, const QString& selected,
        std::function<bookOwn(const QString&)> properties, QObject* parent);
    // Stops every manager: none outlives the page.
    ~ServedBooksPanel() override;

    // Takes over the Networking widgets of the page's form.
    void Setup(Ui::sdiBooks* form);

    // A book that is stopping is still held by its manager.
    bool WorkAsServer(const QString& name) const;
    // Asks the manager of a running book for a snapshot of its database
    // into a new file at `target`; SnapshotEnded tells the end (false at
    // once for a book that is not running).
    void TakeSnapshot(const QString& name, const QString& target);
    void StartBook(const QString& name);
    void StopBook(const QString& name);
    // Warns once when books start with the page and the computer has no
    // usable network configuration.
    void CheckNetwork(bool booksToStart);
    // Start and Stop for the selected entry (both off unless it is a network
    // book), and the Networking tab shown for a network book only.
    void UpdateStartStop(bool network);
    void ShowNetworkingTab(bool network);
    // The served-book rows of the details pane for the selected book; the
    // listed properties stand in until the book has been started.
    void FillDetail(const bookOwn& listed);
    void RefreshMonitor();

    // The managers that have loaded their book, by name.
    QHash<QString, DBManager*> runningBooks;
    // Each book's monitor lines in arrival order; never removed.
    QHash<QString, QList<monitorRecord>> monitorLines;
    // The properties read at each book's last start.
    QHash<QString, bookOwn> startedProps;

signals:
    // The details pane of the selected book needs drawing again.
    void DetailChanged();
    // The book's manager has let its database go (or it had none).
    void BookStopped(const QString& name);
    // A manager's snapshot into `target` has ended, whole or not.
    void SnapshotEnded(const QString& target, bool whole);

public slots:
    void StartClicked();
    void StopClicked();

private slots:
    void addMonitorRecord(QString dbName, monitorRecord record);
    void threadStatusChanged();
    void threadDbLoaded(QString name, bool dbLoaded);
    void updateClients(QString dbName);
    void timerStartWorkTimeout();

private:
    void connectManager(DBManager* manager);
    void bookStopped(const QString& name, DBManager* manager);
    void stopAll();

    ControlHost* mainWindow;
    Ui::sdiBooks* ui = nullptr;
    const QString& selectedBook;
    std::function<bookOwn(const QString&)> readProperties;
    QTimer* timerStartWork = nullptr;
    // Loaded books waiting to be released to their network work.
    QStringList startQueue;
    // Managers started and still loading (not yet in runningBooks), by name.
    QHash<QString, DBManager*> loadingBooks;
    // Managers asked to stop that have not finished yet, by name: the book
    // is still held until then.
    QHash<QString, DBManager*> stoppingBooks;
};
