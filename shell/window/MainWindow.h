#pragma once

#include <QMainWindow>
#include <QSystemTrayIcon>

#include "core/app/AppHost.h"
#include "core/app/Settings.h"
#include "core/book/Enums.h"
#include "management/books/ControlHost.h"
#include "management/dialogs/PasswordHost.h"
#include "network/wire/packet32.h"
#include "shell/book/AutoCloseTimer.h"
#include "shell/book/BookSession.h"
#include "shell/book/OpenedBook.h"
#include "shell/book/RecordTemplateCatalogue.h"
#include "shell/reminders/ActiveReminders.h"
#include "shell/remote/RemoteBookLink.h"
#include "shell/window/ProgressOverlay.h"
#include "shell/window/WindowHints.h"
#include "shell/window/WindowToolbar.h"
#include "shell/window/WindowTray.h"
#include "widgets/dialogs/MessageBoxes.h"

class BookColumn;
class BookCatalogue;
class sdiBooks;
class sdiPromo;
namespace Ui {
class MainWindow;
}

// The one main window and the service object of every page and dialog. It
// frames the open book (OpenedBook: the session, the remote road, the page)
// with the toolbar, the book buttons, the page area, the tray icon, the
// progress overlay, the hints and the message boxes (MessageBoxes). The
// active reminders are ActiveReminders'. Its state is its own: the other
// layers reach it through their host interfaces, the tests through
// MainWindowProbe.
class MainWindow : public QMainWindow,
                   public virtual AppHost,
                   public ControlHost,
                   public PasswordHost,
                   public BookFrame
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void Init(const QString& startArgument);

    static QString GetGlobalIniPath();

    // Window services of the pages (AppHost)
    QWidget* HostWindow() override { return this; }
    QDir Dir(QString name, bool create) override;
    QString BooksPath() const override { return booksPath; }
    QString LastPath() const override { return lastPath; }
    void SetLastPath(const QString& folder) override { lastPath = folder; }
    Settings& GlobalSettings() override { return globalSettings; }
    int BookCount() const override { return bookCount; }
    // msgBox and Question are AppHost's, passed on to these.
    AppMessages& Messages() override { return boxes; }
    int GetLeftMenuWidth() const override;
    QWidget* PageParent() override;

    // The frame: toolbar, book buttons and page area
    void UpdateButtons();
    void CreateMenuBooks() override;
    void showLeftMenu(bool show) override;
    void uncheckToolButtons(const QString& bookName) override;
    void releaseControl() override;
    void showBookTitle(const QString& name) override;
    void showWork(Enums::WorkType work) override;
    void showWorkInfo(const QList<QPair<QString, QString>>& rows) override;
    void hideWidgets() override;
    void openPromo() override;

    // ------------------------------------------------------ forwarders
    // The window's named functions whose work is its parts': the open book
    // (`book`), the message boxes, the reminders, the progress overlay, the
    // tray and the record template catalogue.

    // Tray availability: -1 asks the desktop, 0 or 1 forces the answer
    // (desktops without a tray, and tests).
    static void SetTrayAvailability(int available) { WindowTray::SetAvailability(available); }
    static bool TrayAvailable() { return WindowTray::Available(); }
    // Milliseconds per "ACM" minute of the auto-close timer (tests shorten it).
    static void SetAutoCloseMinuteMs(int ms) { AutoCloseTimer::SetMinuteMs(ms); }

    void OpenBook(QString name, int recId, bool openEditor) override { book->open(name, recId, openEditor); }
    void CloseDB(const QString& name) override { book->closeDatabase(name); }
    QString CurrentBook() const override { return book->name(); }
    int FileStorage() const override { return book->fileStorage(); }
    bool WorkLocal() override { return book->workLocal(); }
    QSqlDatabase LocalBookDatabase() override { return book->localDatabase(); }
    void StartAutoCloseTimer(bool start) override { book->startAutoClose(start); }
    QSqlDatabase TryOpenDb(
        QString name, bool* ok, QString password, bool showErrors, bool closeAfter, bool force) override
    {
        return book->tryOpen(name, ok, password, showErrors, closeAfter, force);
    }
    int getBookType(QString name) { return book->session()->bookType(name); }
    bool loadDb(QString name) { return book->session()->hasFolder(name); }
    void connectToBook(QString name) { book->connectTo(name); }
    // Not called: RemoteBookLink wires the client thread's signals as it connects and disconnects.
    void connectThreadSignals(bool on) { book->link()->connectClientSignals(on); }
    // Ends the connection; the window never waits on the client thread
    // longer than NetTimings::leaveLimit.
    void disconnectFromBook(bool sendGoodbye = true) { book->leave(sendGoodbye); }
    void clearUiAfterDisconnect() { book->clearAfterLeaving(); }
    bool WorkViaMidder() { return book->viaRelay(); }
    // The book password (PasswordHost): re-keys the book and moves its
    // attached files into the database or back into the record folders.
    bool Encrypt(const QString& bookName, const QString& currentPassword, const QString& newPassword,
        QStringList* errors) override
    {
        return book->changePassword(bookName, currentPassword, newPassword, errors);
    }

    int msgMulti(const QString& title, const QString& text, QMessageBox::Icon icon, QStringList labels,
        QWidget* parent) override
    {
        return boxes.msgMulti(title, text, icon, labels, parent);
    }

    void ShowHint(const QString& text, int x, int y, int duration, bool alignRight) override
    {
        hints->show(text, x, y, duration, alignRight);
    }
    void HideHint() override { hints->hide(); }
    void displayWorkInfo(Enums::WorkType work) { toolbar->showWork(work); }

    QString GlobalIniPath() const override { return GetGlobalIniPath(); }
    void GatherEvents(const QString& bookName) override { reminders->gather(bookName); }
    void RemoveBookEvents(const QString& name) override { reminders->RemoveBookEvents(name); }
    void SetActiveEvents(QMultiHash<QString, bookEvent> active) override
    {
        reminders->SetActiveEvents(std::move(active));
    }
    void SetActiveBookEvents(const QString& name, QList<bookEvent> active) override
    {
        reminders->SetActiveBookEvents(name, std::move(active));
    }
    // Switches the Event field off in its book and collects the book again.
    void DisableEvent(QString bookName, int recId, int fieldNumber)
    {
        reminders->DisableEvent(bookName, recId, fieldNumber);
    }

    void ShowProgress(bool white, bool styleFlag, bool showCancel) override
    {
        progress.show(white, styleFlag, showCancel);
    }
    void SetProgressTitle(QString text) override { progress.setTitle(text); }
    void HideProgress() override { progress.hide(); }
    // Not called: what it would do (letting the overlay repaint) is ProgressOverlay::update.
    void UpdateProgress() { progress.update(); }
    bool IsProgressVisible() const { return progress.isVisible(); }

    void createToolbar() { toolbar->build(); }
    void createTrayMenu() { tray->create(); }
    void readRecordTemplates() { templates.read(GetGlobalIniPath()); }
    QStringList& RecordTemplates() override { return templates.texts; }
    QStringList& RecordTemplateTips() override { return templates.descriptions; }
    QList<QIcon>& RecordTemplateIcons() override { return templates.icons; }
    QIcon PlainRecordIcon() const override { return templates.plainIcon; }

public slots:
    void Response(int code, QString text) { book->route(code, text.toUtf8()); }
    void Response(int code, QByteArray data) { book->route(code, data); }
    void addToQueue(packet32 p) { book->link()->addToQueue(p); }
    void requestTimeout(QString msg) { book->requestTimeout(msg); }

private slots:
    void btnEventsClicked(bool checked) { reminders->showList(checked); }
    void dlgEventsFinished(int /*result*/) { reminders->listFinished(); }
    void btnExitClicked() { appQuit(); }
    // Not connected: the tray icon's activation goes to WindowTray::activated.
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason)
    {
        if (reason == QSystemTrayIcon::DoubleClick)
            trayShowHide();
    }
    void trayShowHide() { tray->toggleWindow(); }
    // Not connected: the tray menu's "Open" calls WindowTray::showWindow.
    void showApplication() { tray->showWindow(); }
    void sendRequest(Enums::RCode rcode, QByteArray data, bool wait) { book->send(rcode, data, wait); }
    void sendRequest(Enums::RCode rcode, QByteArray data) { book->send(rcode, data, true); }
    void setNetStatus(Enums::NetState st, bool msgbox) { book->setNetStatus(st, msgbox); }
    void timerAutocloseTimeout() { book->autoCloseExpired(); }
    void openWorkInfo() { book->showWorkInfo(); }
    // ------------------------------------------------- end of forwarders

    void btnControlClicked(bool checked);
    void btnPasswordClicked();
    void openSettings();
    void openOnlineHelp();
    void openAbout();
    void appQuit();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void stopBackgroundWork();
    void createParts();

    RecordTemplateCatalogue templates;
    QString booksPath;
    QString lastPath;
    Settings globalSettings;
    int bookCount = 0;
    Ui::MainWindow* mainUi = nullptr;
    MessageBoxes boxes;
    sdiBooks* controlPage = nullptr;
    BookCatalogue* catalogue = nullptr;
    sdiPromo* newsPanel = nullptr;
    WindowHints* hints = nullptr;
    // The active reminders of all books and the list that shows them.
    ActiveReminders* reminders = nullptr;
    WindowTray* tray = nullptr;
    ProgressOverlay progress {this};
    BookColumn* bookColumn = nullptr;
    WindowToolbar* toolbar = nullptr;
    OpenedBook* book = nullptr;

    friend struct MainWindowProbe;
};
