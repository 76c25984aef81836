#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/book/bookOwn.h"
#include "management/books/projectInfo.h"
#include "management/served/bookRemote.h"

class ArchiveCommands;
class BackupScheduler;
class BookCatalogue;
class ControlHost;
class QAction;
class QListWidgetItem;
class QMenu;
class ReminderCollector;
class ServedBooksPanel;
class ToolbarFitter;
namespace Ui {
class sdiBooks;
}

// The Control page: shows the list of books (BookCatalogue) with the
// properties of the selected one, and holds the commands that create, edit,
// delete, optimise and open books. The served books, the backups, the
// reminders and the archives are jobs of their own.
class sdiBooks : public QWidget
{
    Q_OBJECT
public:
    // books: the list of books the page shows (the window's); without one
    // the page makes its own.
    explicit sdiBooks(ControlHost* window, BookCatalogue* books = nullptr);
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

    BookCatalogue* catalogue() const;
    ServedBooksPanel* servedBooks() const { return served; }
    ReminderCollector* reminders() const;
    BackupScheduler* backups() const;
    ArchiveCommands* archives() const { return archiveCommands; }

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

    // The window's, or the page's own (a child of the page).
    QPointer<BookCatalogue> books;
    ServedBooksPanel* served = nullptr;
    ArchiveCommands* archiveCommands = nullptr;
    Ui::sdiBooks* ui;
    QMenu* contextMenu = nullptr;
    // One per row of command buttons.
    QList<ToolbarFitter*> rowFitters;
    QAction* deleteAction = nullptr;
    QAction* exportAction = nullptr;
    ControlHost* mainWindow;
};
