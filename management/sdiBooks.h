#pragma once

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QMap>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/bookEvent.h"
#include "core/bookOwn.h"
#include "management/bookRemote.h"
#include "management/projectInfo.h"
#include "network/monitorRecord.h"

class ControlHost;
class DBManager;
class QAction;
class QListWidgetItem;
class QMenu;
class QTimer;
class ToolbarFitter;
namespace Ui {
class sdiBooks;
}

// The Control page: the list of book folders and connections, the
// properties of the selected one and the commands that create, edit, delete,
// optimise and open books.
class sdiBooks : public QWidget
{
    Q_OBJECT
public:
    explicit sdiBooks(ControlHost* window);
    ~sdiBooks() override;

    // Rescans the Books folder into the list and the tables and selects the
    // named entry (the first one for an empty name).
    void LoadBooks(QString name);
    // The properties of one book read afresh from its ini file.
    bookOwn readBookProperties(const QString& name) const;
    void SelectBook(const QString& name);
    bool WorkAsServer(QString name);
    void GatherAllEvents();
    void GatherBookEvents(const QString& bookName);
    // Forgets the cached reminders of a book, or one reminder of it, so that
    // the minute's re-evaluation does not bring them back.
    void DropBookEvents(const QString& bookName);
    void DropEvent(const QString& bookName, int recId, int sequence);
    void stopBook(QString name);
    // Backs up every own book whose period is due (Backup folder beside the
    // Books folder).
    void autoBackupBooks();
    // Unpacks the archive into "_import" and asks for the name to import under.
    void importBook(QString archivePath);
    // Names of every subfolder of the Books folder that is not hidden.
    QStringList getExistNames() const;

    // Book tables, keyed by folder name.
    QHash<QString, bookOwn> ownBooks;
    QHash<QString, bookRemote> remoteBooks;
    QMap<QString, bool> autostartBooks;
    // Text of the selected list entry; empty when none.
    QString selectedBook;
    // Served books (network books started here)
    // The managers that have loaded their book, by name.
    QHash<QString, DBManager*> runningBooks;
    // Every occurrence of the last collection, active or not, by book.
    QMultiHash<QString, bookEvent> eventCache;
    QTimer* timerCheckEvent = nullptr;
    QTimer* timerMidnight = nullptr;
    // Each book's monitor lines in arrival order; never removed.
    QHash<QString, QList<monitorRecord>> monitorLines;
    // The properties read at each book's last start.
    QHash<QString, bookOwn> startedProps;

signals:
    // The Password button: the window sets, changes or removes the password
    // of the selected book.
    void PasswordRequested();

private slots:
    void selectedBaseChanged();
    void baseDoubleClicked(QListWidgetItem* item);
    void btnCreateClicked();
    void createBook();
    void createConnection();
    void dbContextMenu(QPoint pos);
    void editBase();
    void editConnection();
    void optimizeBase();
    void deleteBase();
    void saveBook(bool edit, QString oldName, bookOwn base);
    void saveConnection(bool edit, QString oldName, bookRemote conn);
    void openBase();
    void exportBookClicked();
    void exportBook(projectInfo info);
    void importClicked();
    void importBookReally(projectInfo info);
    void importBookCancel();
    void timerCheckEventTimeout();
    void timerMidnightTimeout();
    void btnStartClicked();
    void btnStopClicked();
    void addMonitorRecord(QString dbName, monitorRecord record);
    void threadStatusChanged();
    void threadDbLoaded(QString name, bool dbLoaded);
    void clientEntered(QString dbName);
    void updateClients(QString dbName);
    void timerStartWorkTimeout();

private:
    // Served books
    void setupServedBooks();
    void startServerBooks();
    void startBook(const QString& name);
    void connectDBManagerSignals(DBManager* manager);
    void refreshMonitor();
    void updateDetail();
    // Start and Stop for the selected network book.
    void updateStartStop(bool network);
    void showNetworkingTab(bool network);
    void stopServedBooks();
    void fillBookDetail();

    void translateUi();
    void setupControls();
    void AdjustButtons();
    void clearDetail();
    QListWidgetItem* selectedItem() const;
    // Absolute path of the book folder of that name directly inside the
    // Books folder; empty for a name that cannot be one.
    QString bookPath(const QString& name) const;
    // True when that folder exists as a folder (not a link, not a file).
    bool isBookFolder(const QString& name) const;
    void reactToEvents(const bookOwn& base);
    static QList<bookEvent> getEventsFromJson(QString bookName, const QString& rows);
    // Backs one book up when its period is due; false when a backup was due
    // and could not be written (retried later).
    bool backupBook(const QString& name, const QDir& backupFolder, const QDate& today);
    void armTimers();
    void retryFailedBackups();

    // Books whose backup waits for their server to stop, and books whose
    // backup failed (retried hourly).
    QSet<QString> pendingBackups;
    QSet<QString> failedBackups;
    QDateTime lastBackupRun;

    Ui::sdiBooks* ui;
    QMenu* contextMenu = nullptr;
    // One per row of command buttons.
    QList<ToolbarFitter*> rowFitters;
    QAction* deleteAction = nullptr;
    QAction* exportAction = nullptr;
    ControlHost* mainWindow;
    QTimer* timerStartWork = nullptr;
    // Loaded books waiting to be released to their network work.
    QStringList startQueue;
    // Managers started and still loading (not yet in runningBooks), by name.
    QHash<QString, DBManager*> loadingBooks;
    // Managers asked to stop that have not finished yet, by name: the book
    // is still held until then.
    QHash<QString, DBManager*> stoppingBooks;
    void bookStopped(const QString& name, DBManager* manager);
};
