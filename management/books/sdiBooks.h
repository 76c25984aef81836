#pragma once

#include <QDir>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/book/bookOwn.h"
#include "management/books/projectInfo.h"
#include "management/served/bookRemote.h"

class ArchiveCommands;
class BackupScheduler;
class ControlHost;
class DBManager;
class QAction;
class QListWidgetItem;
class QMenu;
class ReminderCollector;
class ServedBooksPanel;
class ToolbarFitter;
namespace Ui {
class sdiBooks;
}

// The Control page: the list of book folders and connections, the
// properties of the selected one and the commands that create, edit, delete,
// optimise and open books. The served books, the backups, the reminders and
// the archives are jobs of their own, reached through the page.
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
    // The list of books takes the keyboard when it holds any: its current
    // row is then where a screen reader says the focus is.
    void FocusBookList();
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

    ServedBooksPanel* servedBooks() const { return served; }
    ReminderCollector* reminders() const { return collector; }
    BackupScheduler* backups() const { return scheduler; }
    ArchiveCommands* archives() const { return archiveCommands; }

private:
    // Made before the table below refers to them.
    ServedBooksPanel* served = nullptr;
    ReminderCollector* collector = nullptr;
    BackupScheduler* scheduler = nullptr;
    ArchiveCommands* archiveCommands = nullptr;

public:
    // The managers that have loaded their book, by name (kept by the
    // served-books panel).
    QHash<QString, DBManager*>& runningBooks;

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
    void importBookReally(projectInfo info);
    void timerCheckEventTimeout();
    void timerMidnightTimeout();
    void btnStartClicked();
    // Not connected: the Stop button calls ServedBooksPanel::StopClicked.
    void btnStopClicked();
    // The details pane of the selected entry, served-book rows included.
    void updateDetail();

private:
    void fillBookDetail();

    void translateUi();
    void setupControls();
    // The construction, step by step.
    void wireJobs(ControlHost* window);
    void arrangeTabs();
    void connectButtons();
    void AdjustButtons();
    void clearDetail();
    QListWidgetItem* selectedItem() const;
    // Absolute path of the book folder of that name directly inside the
    // Books folder; empty for a name that cannot be one.
    QString bookPath(const QString& name) const;
    // True when that folder exists as a folder (not a link, not a file).
    bool isBookFolder(const QString& name) const;
    void reactToEvents(const bookOwn& base);

    Ui::sdiBooks* ui;
    QMenu* contextMenu = nullptr;
    // One per row of command buttons.
    QList<ToolbarFitter*> rowFitters;
    QAction* deleteAction = nullptr;
    QAction* exportAction = nullptr;
    ControlHost* mainWindow;
};
