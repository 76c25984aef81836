#include "shell/book/OpenedBook.h"

#include <QApplication>
#include <QThread>
#include <QVBoxLayout>

#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/app/Settings.h"
#include "core/book/RequestCodes.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "engine/files/AttachedFiles.h"
#include "management/books/BookCatalogue.h"
#include "management/dialogs/modalPassword.h"
#include "management/reminders/ReminderCollector.h"
#include "shell/book/AutoCloseTimer.h"
#include "shell/book/BookSession.h"
#include "shell/book/BookUnlocker.h"
#include "shell/remote/RemoteBookLink.h"
#include "storage/book/Logger.h"

namespace {
// The password prompt of a book over the window.
BookUnlocker::Prompt passwordPrompt(QWidget* window, bool showNote)
{
    return [window, showNote](QString* password) {
        modalPassword prompt(window, showNote);
        if (prompt.exec() != QDialog::Accepted)
            return false;
        *password = prompt.GetValue();
        return true;
    };
}
} // namespace

OpenedBook::OpenedBook(BookFrame& frame, QVBoxLayout* pages, QObject* parent)
    : QObject(parent)
    , frame(frame)
    , pages(pages)
{
    bookSession = new BookSession(frame.BooksPath(), this);
    remoteLink = new RemoteBookLink(
        frame.BooksPath(), frame.GlobalSettings(), [this] { return bookSession->name(); }, this);
    connect(remoteLink, &RemoteBookLink::answer, this, &OpenedBook::route);
    connect(remoteLink, &RemoteBookLink::requestTimeout, this, &OpenedBook::requestTimeout);
    connect(remoteLink, &RemoteBookLink::connecting, this, [this](const QString& name) {
        this->frame.ShowProgress(false, true, false);
        this->frame.SetProgressTitle(Translator::T(QStringLiteral("Connecting to book %1...")).arg(name));
    });
}

void OpenedBook::start()
{
    const Settings& settings = frame.GlobalSettings();
    bookSession->start([this]() -> QObject* { return bookPage; },
        [&settings] { return settings.autoCloseMinutes; }, [&settings] { return settings.log; });
    connect(bookSession, &BookSession::answered, this, &OpenedBook::route);
    connect(bookSession, &BookSession::engineMessage, this,
        [this](const QString& text, Enums::MessageType type) { frame.msgBox(text, type, nullptr); });
    connect(bookSession->autoCloseTimer(), &AutoCloseTimer::expired, this, &OpenedBook::autoCloseExpired);
}

QString OpenedBook::name() const
{
    return bookSession->name();
}

// ------------------------------------------------- opening and closing

void OpenedBook::open(const QString& name, int recId, bool openEditor)
{
    if (name == this->name()) {
        if (recId != -1 && bookPage)
            bookPage->GotoRecord(recId);
        return;
    }
    if (!this->name().isEmpty())
        close();

    frame.showLeftMenu(true);
    frame.uncheckToolButtons(name);
    frame.releaseControl();
    frame.hideWidgets();

    const int type = bookSession->bookType(name);
    const bool remote = type == Enums::BT_Connection
        || (type == Enums::BT_Network && catalogue && catalogue->isServed(name));
    bool protectedBook = false;
    if (remote) {
        frame.ShowProgress(true, false, false);
        frame.SetProgressTitle(Translator::T(QStringLiteral("Connecting to book %1...")).arg(name));
        connectTo(name);
    } else if (!openLocal(name, &protectedBook)) {
        return;
    }

    showPage(name, protectedBook, recId, openEditor);
    if (!remote) {
        bookPage->Load();
        frame.HideProgress();
    }
}

// The book of this computer: its database, its reminders; false when it did
// not open (the user has been told).
bool OpenedBook::openLocal(const QString& name, bool* protectedBook)
{
    // A book opened directly never sends its requests to a remote book
    // opened before it.
    leave(true);
    if (!bookSession->hasFolder(name))
        return false;
    // Only a password can help: anything else is shown once.
    const BookUnlocker::Outcome unlocked
        = bookSession->openDatabase(name, passwordPrompt(frame.HostWindow(), false));
    *protectedBook = unlocked.asked;
    if (!unlocked.result.opened()) {
        const QString message = unlocked.cancelled ? QString() : unlocked.result.message;
        closeDatabase(name);
        if (!message.isEmpty())
            frame.msgBox(message, Enums::MT_Error, frame.HostWindow());
        frame.openPromo();
        return false;
    }
    // Files that stay where the book does not look for them yet are named.
    if (!bookSession->moveProblems().isEmpty())
        frame.msgBox(
            bookSession->moveProblems().join(QLatin1Char('\n')), Enums::MT_Warning, frame.HostWindow());
    // Books with event checking on are collected by the Control page
    // whether they are open or not.
    if (catalogue && !catalogue->ownBook(name).checkEvents)
        catalogue->reminders()->GatherBook(name);
    return true;
}

// A new page for the book in place of the old one.
void OpenedBook::showPage(const QString& name, bool protectedBook, int recId, bool openEditor)
{
    // The old page may still be on the stack (a request's answer handled
    // inside it).
    dropPage();
    bookSession->setName(name);
    bookPage = new formBook(&frame, name, protectedBook, recId, openEditor);
    connect(bookPage, &formBook::RequestData, this,
        [this](Enums::RCode rcode, QByteArray data) { send(rcode, data, true); });
    pages->addWidget(bookPage, 1);
    bookPage->show();
    // A new page starts on its tree, also while the tree is empty.
    bookPage->tree()->setFocus(Qt::OtherFocusReason);
    frame.showBookTitle(name);
}

void OpenedBook::dropPage()
{
    if (!bookPage)
        return;
    disconnect(bookPage, nullptr, this, nullptr);
    pages->removeWidget(bookPage);
    bookPage->hide();
    bookPage->deleteLater();
    bookPage = nullptr;
}

// When the click came straight from the main loop (no dialog, menu or drag
// running, so nothing of the page is on the stack), the open book's page
// goes before the next one is built; else it goes later, as any page left
// does, which would put it inside the next open.
void OpenedBook::openFromButton(const QString& name)
{
    if (bookPage && name != this->name() && QThread::currentThread()->loopLevel() <= 1
        && !QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
        if (!this->name().isEmpty())
            close();
        formBook* left = bookPage;
        dropPage();
        delete left;
    }
    open(name, -1, false);
}

void OpenedBook::deletePage()
{
    delete bookPage;
    bookPage = nullptr;
}

void OpenedBook::close()
{
    if (bookPage)
        bookPage->Close();
    closeDatabase(name());
}

void OpenedBook::closeDatabase(const QString& name)
{
    bookSession->closeDatabase(name);
    const QString closing = this->name();
    if (!closing.isEmpty())
        frame.RemoveBookEvents(closing);
    bookSession->setName(QString());
}

void OpenedBook::closeAtExit()
{
    if (bookPage)
        bookPage->Close();
    if (!name().isEmpty())
        closeDatabase(name());
}

// ------------------------------------------------------------ requests

bool OpenedBook::workLocal() const
{
    if (remoteLink->bookType() == Enums::BT_Local)
        return true;
    if (remoteLink->bookType() == Enums::BT_Connection)
        return false;
    return !(catalogue && catalogue->isServed(name()));
}

bool OpenedBook::viaRelay() const
{
    return !workLocal() && remoteLink->viaRelay();
}

QSqlDatabase OpenedBook::localDatabase() const
{
    return workLocal() && bookSession->database().isOpen() ? bookSession->database() : QSqlDatabase();
}

int OpenedBook::fileStorage() const
{
    return bookSession->fileStorage();
}

void OpenedBook::send(Enums::RCode rcode, const QByteArray& data, bool wait)
{
    // The in-process engine answers into route before this returns.
    if (workLocal())
        bookSession->request(rcode, data);
    else
        remoteLink->send(rcode, data, wait);
}

void OpenedBook::route(int code, const QByteArray& data)
{
    if (code == Enums::RC_Login) {
        connectedAnswer();
        return;
    }
    if (!bookPage)
        return;
    // The answers of the book's requests go to its page.
    if (RequestCodes::find(code))
        bookPage->HandleAnswer(Enums::RCode(code), data);
}

// ---------------------------------------------------- auto-close timer

void OpenedBook::startAutoClose(bool start)
{
    AutoCloseTimer* timer = bookSession->autoCloseTimer();
    if (!timer)
        return;
    if (start)
        timer->start();
    else
        timer->stop();
}

// The period ran out on the page shown, no modal loop running.
void OpenedBook::autoCloseExpired()
{
    if (!bookPage)
        return;
    close();
    dropPage();
    frame.openPromo();
}

// ------------------------------------------------------- the remote road

void OpenedBook::connectTo(const QString& name)
{
    remoteLink->connectTo(name);
}

void OpenedBook::leave(bool sendGoodbye)
{
    remoteLink->leave(sendGoodbye);
}

// The server accepted the login: the remote book is open.
void OpenedBook::connectedAnswer()
{
    if (!remoteLink->hasClient())
        return;
    bookSession->setName(remoteLink->bookName());
    Settings::WriteKey(Settings::IniPath(), QStringLiteral("DB"), name());
    remoteLink->bookConnected(bookSession->bookType(name()));
    frame.showWork(viaRelay() ? Enums::WT_Internet : Enums::WT_Lan);
    if (!bookPage)
        return;
    frame.hideWidgets();
    frame.uncheckToolButtons(name());
    bookPage->show();
    bookPage->Load();
}

void OpenedBook::showNewsPanel()
{
    frame.openPromo();
    bookSession->setName(QString());
}

void OpenedBook::clearAfterLeaving()
{
    const bool log = frame.GlobalSettings().log;
    if (log)
        Logger::ProgramLog(name(), QStringLiteral("clearUiAfterDisconnect"));
    frame.showWork(Enums::WT_None);
    // The book's button opens it again.
    showNewsPanel();
    if (log)
        Logger::ProgramLog(QString(), QStringLiteral("END clearUiAfterDisconnect"));
}

void OpenedBook::requestTimeout(const QString& msg)
{
    frame.HideProgress();
    if (msg.isEmpty()) {
        setNetStatus(Enums::NS_Disconnected, true);
        return;
    }
    setNetStatus(Enums::NS_Disconnected, false);
    leave(false);
    frame.msgBox(Translator::T(QStringLiteral("Connection impossible")), msg, Enums::MT_Alert, nullptr);
    showNewsPanel();
}

void OpenedBook::setNetStatus(Enums::NetState st, bool msgbox)
{
    const int type = remoteLink->bookType();
    if (type == Enums::BT_Local || st == Enums::NS_Connected)
        return;
    QWidget* window = frame.HostWindow();
    if (type == -1) {
        frame.showWork(Enums::WT_None);
        if (!msgbox || !remoteLink->hasClient())
            return;
        const QString name = remoteLink->bookName();
        leave(true);
        const int answer = frame.msgMulti(Translator::T(QStringLiteral("Error")),
            Translator::T(QStringLiteral("Cannot connect to book %1")).arg(name), QMessageBox::Critical,
            {Translator::T(QStringLiteral("Retry")), Translator::T(QStringLiteral("Close"))}, window);
        if (answer == 0)
            connectTo(name);
        else
            showNewsPanel();
        return;
    }
    if (!msgbox || !remoteLink->hasClient())
        return;
    const QString name = remoteLink->bookName();
    QApplication::alert(window, 0);
    const int answer = frame.msgMulti(Translator::T(QStringLiteral("Alert")),
        Translator::T(QStringLiteral("Connection with the book %1 interrupted.")).arg(name),
        QMessageBox::Information,
        {Translator::T(QStringLiteral("Cancel")), Translator::T(QStringLiteral("Restore")),
            Translator::T(QStringLiteral("Quit"))},
        window);
    if (answer == 0) {
        remoteLink->resume();
        return;
    }
    leave(true);
    clearAfterLeaving();
    if (answer == 1)
        connectTo(name);
}

// ------------------------------------------------ connections, password

QSqlDatabase OpenedBook::tryOpen(
    const QString& name, bool* ok, const QString& password, bool showErrors, bool closeAfter, bool force)
{
    std::function<void(const QString&)> failed;
    if (showErrors)
        failed
            = [this](const QString& message) { frame.msgBox(message, Enums::MT_Error, frame.HostWindow()); };
    return bookSession->openConnection(name, password, closeAfter, force, ok, failed);
}

bool OpenedBook::confirmPassword(const QString& name, QString* password)
{
    BookUnlocker::Outcome unlocked
        = BookUnlocker::unlock([&](const QString& typed) { return bookSession->attempt(name, typed, false); },
            passwordPrompt(frame.HostWindow(), true));
    *password = unlocked.password;
    const bool opened = unlocked.result.opened();
    const QString message = unlocked.cancelled ? QString() : unlocked.result.message;
    unlocked.result.database = QSqlDatabase();
    if (!opened) {
        BookSession::releaseConnection(name);
        if (!message.isEmpty())
            frame.msgBox(message, Enums::MT_Error, frame.HostWindow());
    }
    return opened;
}

bool OpenedBook::changePassword(
    const QString& name, const QString& currentPassword, const QString& newPassword, QStringList* errors)
{
    QThread::msleep(100);
    const QDir books(frame.BooksPath());
    if (name.isEmpty() || !books.exists(name))
        return false;
    if (this->name() == name) {
        if (bookPage)
            bookPage->Close();
        closeDatabase(name);
    }
    // The connection left open by the Password button makes way for one
    // with the key option.
    BookSession::releaseConnection(name);
    return AttachedFiles::ChangePassword(books.filePath(name), name, currentPassword, newPassword, errors);
}

// The work information pop-up under the network button.
void OpenedBook::showWorkInfo()
{
    if (!remoteLink->hasClient())
        return;
    const QList<QPair<QString, QString>> pairs {
        {Translator::T(QStringLiteral("User")), remoteLink->userShown()},
        {Translator::T(QStringLiteral("Connection")),
            Str2::UserWorkName(viaRelay() ? Enums::WT_Internet : Enums::WT_Lan)},
        {Translator::T(QStringLiteral("Storage")), Str2::FileStorage(Enums::FileStorage(fileStorage()))}};
    frame.showWorkInfo(pairs);
}
