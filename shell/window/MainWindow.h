#pragma once

#include <QDir>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSqlDatabase>
#include <QStringList>
#include <QSystemTrayIcon>

#include "bookview/page/BookPageHost.h"
#include "core/app/AppHost.h"
#include "core/app/Settings.h"
#include "core/book/Enums.h"
#include "management/books/ControlHost.h"
#include "management/dialogs/PasswordHost.h"
#include "network/wire/packet32.h"
#include "shell/book/RecordTemplateCatalogue.h"
#include "shell/window/ProgressOverlay.h"

class QLabel;
class ActiveReminders;
class BookColumn;
class BookSession;
class RemoteBookLink;
class WindowToolbar;
class QMenu;
class QTimer;
class PopUp;
class formBook;
class sdiBooks;
class sdiPromo;
class WindowTray;
namespace Ui {
class MainWindow;
}

// The one main window and the service object of every page and dialog:
// toolbar, book buttons, page area, tray icon, message boxes, progress
// overlay, hints and book folders. The open book is the session's, the road
// to a remote book the remote link's, the active reminders the reminders
// object's; the window shows what they tell. Its state is its own: the
// other layers reach it through their host interfaces, the tests through
// MainWindowProbe.
class MainWindow : public QMainWindow,
                   public virtual AppHost,
                   public ControlHost,
                   public PasswordHost,
                   public virtual BookPageHost
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void Init(const QString& startArgument);

    static QString GetGlobalIniPath();
    // Tray availability: -1 asks the desktop, 0 or 1 forces the answer
    // (desktops without a tray, and tests).
    static void SetTrayAvailability(int available);
    static bool TrayAvailable();

    QDir Dir(QString name, bool create) override;
    void ShowHint(const QString& text, int x, int y, int duration, bool alignRight) override;
    void HideHint() override;

    // Window services of the pages (AppHost)
    QWidget* HostWindow() override { return this; }
    QString BooksPath() const override { return booksPath; }
    QString LastPath() const override { return lastPath; }
    void SetLastPath(const QString& folder) override { lastPath = folder; }
    Settings& GlobalSettings() override { return globalSettings; }
    QString CurrentBook() const override;
    int BookCount() const override { return bookCount; }
    QSqlDatabase TryOpenDb(
        QString name, bool* ok, QString password, bool showErrors, bool closeAfter, bool force) override;
    int GetLeftMenuWidth() const override;
    QWidget* PageParent() override;

    // Toolbar, book buttons and pages
    void createToolbar();
    void UpdateButtons();
    void CreateMenuBooks() override;
    void showLeftMenu(bool show);
    void uncheckToolButtons(const QString& bookName);
    void hideWidgets();
    void openPromo();

    // Opening and closing books
    void OpenBook(QString name, int recId, bool openEditor) override;
    void CloseDB(const QString& name) override;

    // The book password (PasswordHost): re-keys the book and moves its
    // attached files into the database or back into the record folders.
    bool Encrypt(const QString& bookName, const QString& currentPassword, const QString& newPassword,
        QStringList* errors) override;

    // Control page services (ControlHost)
    QString GlobalIniPath() const override { return GetGlobalIniPath(); }
    void RemoveBookEvents(const QString& name) override;
    void SetActiveEvents(QMultiHash<QString, bookEvent> active) override;
    void SetActiveBookEvents(const QString& name, QList<bookEvent> active) override;
    // Switches the Event field off in its book and collects the book again.
    void DisableEvent(QString bookName, int recId, int fieldNumber);
    int getBookType(QString name);
    bool loadDb(QString name);
    // The remote road: the client thread of a remote book.
    void connectToBook(QString name);
    // Not called: RemoteBookLink wires the client thread's signals as it connects and disconnects.
    void connectThreadSignals(bool on);
    // Ends the connection; the window never waits on the client thread
    // longer than NetTimings::leaveLimit.
    void disconnectFromBook(bool sendGoodbye = true);
    void clearUiAfterDisconnect();
    bool WorkViaMidder();
    void displayWorkInfo(Enums::WorkType work);
    void StartAutoCloseTimer(bool start) override;
    // Milliseconds per "ACM" minute of the auto-close timer (tests shorten it).
    static void SetAutoCloseMinuteMs(int ms);

    // Request routing (book page)
    bool WorkLocal() override;
    int FileStorage() const override;
    QSqlDatabase LocalBookDatabase() override;
    void GatherEvents(const QString& bookName) override;
    QStringList& RecordTemplates() override { return templates.texts; }
    QStringList& RecordTemplateTips() override { return templates.descriptions; }
    QList<QIcon>& RecordTemplateIcons() override { return templates.icons; }
    QIcon PlainRecordIcon() const override { return templates.plainIcon; }

    // Message boxes and questions
    void msgBox(const QString& text, Enums::MessageType type, QWidget* parent = nullptr) override;
    void msgBox(const QString& title, const QString& text, Enums::MessageType type,
        QWidget* parent = nullptr) override;
    int Question(const QString& title, const QString& text, bool defaultYes) override;
    int Question(const QString& title, const QString& text, const QString& yesText, const QString& noText,
        bool defaultYes, QWidget* parent = nullptr) override;
    int msgMulti(const QString& title, const QString& text, QMessageBox::Icon icon, QStringList labels,
        QWidget* parent);

    // Progress overlay
    void ShowProgress(bool white, bool styleFlag, bool showCancel) override;
    void SetProgressTitle(QString text) override;
    void HideProgress() override;
    // Not called: what it would do (letting the overlay repaint) is ProgressOverlay::update.
    void UpdateProgress();
    bool IsProgressVisible() const;

    // Record template catalogue
    void readRecordTemplates();
    void createTrayMenu();

public slots:
    void Response(int code, QString text);
    void Response(int code, QByteArray data);
    void addToQueue(packet32 p);
    void requestTimeout(QString msg);

private slots:
    void btnControlClicked(bool checked);
    void btnPasswordClicked();
    void openSettings();
    void openOnlineHelp();
    void openAbout();
    void btnEventsClicked(bool checked);
    void dlgEventsFinished(int result);
    void btnExitClicked();
    // Not connected: the tray icon's activation goes to WindowTray::activated.
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void trayShowHide();
    // Not connected: the tray menu's "Open" calls WindowTray::showWindow.
    void showApplication();
    void appQuit();
    void sendRequest(Enums::RCode rcode, QByteArray data, bool wait);
    void sendRequest(Enums::RCode rcode, QByteArray data);
    void openWorkInfo();
    void setNetStatus(Enums::NetState st, bool msgbox);
    void timerAutocloseTimeout();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The book of this computer: its database, its reminders; false when
    // it did not open (the user has been told).
    bool openLocalBook(const QString& name, bool* protectedBook);
    // A new page for the book in place of the old one.
    void showBookPage(const QString& name, bool protectedBook, int recId, bool openEditor);
    // The page goes once control returns to the event loop.
    void dropBookPage();
    void openFromBookButton(const QString& name);
    void closeOpenBook();
    void connectedAnswer();
    void stopBackgroundWork();
    void createParts();
    void createBookRoads();
    void showFirstBookHint();

    RecordTemplateCatalogue templates;
    QString booksPath;
    QString lastPath;
    Settings globalSettings;
    int bookCount = 0;
    Ui::MainWindow* mainUi = nullptr;
    sdiBooks* controlPage = nullptr;
    sdiPromo* newsPanel = nullptr;
    PopUp* popUp = nullptr;
    // The active reminders of all books and the list that shows them.
    ActiveReminders* reminders = nullptr;
    WindowTray* tray = nullptr;
    ProgressOverlay progress {this};
    BookColumn* bookColumn = nullptr;
    formBook* bookPage = nullptr;
    WindowToolbar* toolbar = nullptr;
    // The open book (local database, engine, auto-close) and the road to a
    // remote one.
    BookSession* session = nullptr;
    RemoteBookLink* remoteLink = nullptr;
    bool firstBookHintPending = false;

    friend struct MainWindowProbe;
};
