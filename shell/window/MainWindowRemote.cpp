// The main window's side of a remote book: the connected answer, the
// network button, connection loss and the work information pop-up; the
// client thread and its answers are the remote link's.
#include <QApplication>
#include <QToolButton>

#include "bookview/page/formBook.h"
#include "core/app/Settings.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "shell/book/BookSession.h"
#include "shell/remote/RemoteBookLink.h"
#include "shell/window/Const.h"
#include "shell/window/MainWindow.h"
#include "shell/window/WindowToolbar.h"
#include "shell/window/ctrlPopupWorkInfo.h"
#include "storage/book/Logger.h"

void MainWindow::connectToBook(QString name)
{
    remoteLink->connectTo(name);
}

void MainWindow::connectThreadSignals(bool on)
{
    remoteLink->connectClientSignals(on);
}

void MainWindow::addToQueue(packet32 p)
{
    remoteLink->addToQueue(p);
}

// The server accepted the login: the remote book is open.
void MainWindow::connectedAnswer()
{
    // Without a client there is no book to name, so the answer is dropped before any state
    // changes.
    if (!remoteLink->hasClient())
        return;
    // Set before the lines below, which take the book from CurrentBook() for the stored "DB" key,
    // the type lookup and the toolbar buttons.
    session->setName(remoteLink->bookName());
    Settings::WriteKey(GetGlobalIniPath(), QStringLiteral("DB"), CurrentBook());
    remoteLink->bookConnected(getBookType(CurrentBook()));
    displayWorkInfo(WorkViaMidder() ? Enums::WT_Internet : Enums::WT_Lan);
    // With no page, the name, the stored key and the connection icon are still updated; only the
    // display is skipped.
    if (!bookPage)
        return;
    hideWidgets();
    uncheckToolButtons(CurrentBook());
    bookPage->show();
    bookPage->Load();
}

bool MainWindow::WorkViaMidder()
{
    // A local book settles this at once; the link is asked only when the book is remote.
    return !WorkLocal() && remoteLink->viaRelay();
}

// Falls into two groups: None and Local return early with the button disabled, while the other
// values set an icon and share the enabling at the end. None leaves the icon and visibility as
// they were, Local clears and hides both, and an unlisted value gives an enabled button without an
// icon.
void MainWindow::displayWorkInfo(Enums::WorkType work)
{
    QToolButton* btnWork = toolbar->work();
    if (!btnWork)
        return;
    // QIcon does not report the file it came from, so the path is also kept as a property. An
    // empty path clears both.
    auto setIcon = [btnWork](const QString& path) {
        btnWork->setIcon(path.isEmpty() ? QIcon() : QIcon(path));
        btnWork->setProperty("iconSource", path);
    };
    switch (work) {
    case Enums::WT_None:
        btnWork->setEnabled(false);
        return;
    case Enums::WT_Local:
        setIcon(QString());
        btnWork->setEnabled(false);
        btnWork->setVisible(false);
        return;
    case Enums::WT_Lan:
        setIcon(QStringLiteral(":/ctrl/img/ctrl/lan.png"));
        break;
    case Enums::WT_Internet:
        setIcon(QStringLiteral(":/ctrl/img/ctrl/net.png"));
        break;
    default:
        setIcon(QString());
        break;
    }
    btnWork->setEnabled(true);
    btnWork->setVisible(true);
}

void MainWindow::disconnectFromBook(bool sendGoodbye)
{
    remoteLink->leave(sendGoodbye);
}

// The name is cleared last, so that the first log entry still carries it; the closing entry is
// written with an empty name. The network button is only disabled here, not hidden.
void MainWindow::clearUiAfterDisconnect()
{
    if (globalSettings.log)
        Logger::ProgramLog(CurrentBook(), QStringLiteral("clearUiAfterDisconnect"));
    setWindowTitle(Const::AppName());
    if (QToolButton* btnWork = toolbar->work())
        btnWork->setEnabled(false);
    openPromo();
    // The book's button opens it again.
    session->setName(QString());
    if (globalSettings.log)
        Logger::ProgramLog(QString(), QStringLiteral("END clearUiAfterDisconnect"));
}

// An empty message leaves the whole dialogue with the user to setNetStatus. With a text,
// setNetStatus is kept silent, and the link is left without a goodbye before the text is shown, so
// only one box appears.
void MainWindow::requestTimeout(QString msg)
{
    HideProgress();
    if (msg.isEmpty()) {
        setNetStatus(Enums::NS_Disconnected, true);
        return;
    }
    setNetStatus(Enums::NS_Disconnected, false);
    disconnectFromBook(false);
    msgBox(Translator::T(QStringLiteral("Connection impossible")), msg, Enums::MT_Alert, nullptr);
    openPromo();
    session->setName(QString());
}

void MainWindow::setNetStatus(Enums::NetState st, bool msgbox)
{
    const int type = remoteLink->bookType();
    if (type == Enums::BT_Local || st == Enums::NS_Connected)
        return;
    // -1 is handled as a connection that never came up, with Retry or Close; other remote types
    // count as an open book whose connection broke.
    if (type == -1) {
        setWindowTitle(Const::AppName());
        if (QToolButton* btnWork = toolbar->work())
            btnWork->setEnabled(false);
        if (!msgbox || !remoteLink->hasClient())
            return;
        // Copied before leaving, because the message and a retry need the name afterwards.
        const QString name = remoteLink->bookName();
        disconnectFromBook(true);
        const int answer = msgMulti(Translator::T(QStringLiteral("Error")),
            Translator::T(QStringLiteral("Cannot connect to book %1")).arg(name), QMessageBox::Critical,
            {Translator::T(QStringLiteral("Retry")), Translator::T(QStringLiteral("Close"))}, this);
        // The answer is the index of the label: 0 is Retry, and anything else ends on the promo
        // page.
        if (answer == 0) {
            connectToBook(name);
        } else {
            openPromo();
            session->setName(QString());
        }
        return;
    }
    if (!msgbox || !remoteLink->hasClient())
        return;
    const QString name = remoteLink->bookName();
    // A duration of 0 keeps the taskbar alert going until the window becomes active.
    QApplication::alert(this, 0);
    const int answer = msgMulti(Translator::T(QStringLiteral("Alert")),
        Translator::T(QStringLiteral("Connection with the book %1 interrupted.")).arg(name),
        QMessageBox::Information,
        {Translator::T(QStringLiteral("Cancel")), Translator::T(QStringLiteral("Restore")),
            Translator::T(QStringLiteral("Quit"))},
        this);
    // Cancel keeps the present connection and lets the link resume; nothing is torn down.
    if (answer == 0) {
        remoteLink->resume();
        return;
    }
    disconnectFromBook(true);
    clearUiAfterDisconnect();
    // Restore goes through the same teardown as Quit and then connects afresh. It uses the local
    // copy, since clearUiAfterDisconnect has blanked the session's name.
    if (answer == 1)
        connectToBook(name);
}

void MainWindow::openWorkInfo()
{
    QToolButton* btnWork = toolbar->work();
    if (!remoteLink->hasClient() || !btnWork)
        return;
    const QList<QPair<QString, QString>> pairs {
        {Translator::T(QStringLiteral("User")), remoteLink->userShown()},
        {Translator::T(QStringLiteral("Connection")),
            Str2::UserWorkName(WorkViaMidder() ? Enums::WT_Internet : Enums::WT_Lan)},
        {Translator::T(QStringLiteral("Storage")), Str2::FileStorage(Enums::FileStorage(FileStorage()))}};
    auto* popup = new ctrlPopupWorkInfo(this, pairs);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->show(); // polished: its width is final
    // Right-aligned under the button: its right edge one pixel left of the
    // button's, its top on the button's bottom row.
    const QRect button = btnWork->geometry();
    // The button's geometry is relative to its parent, hence the mapping from there to the window
    // and then to the screen. With a button at x 700, 40 wide, right() is 739; a popup 200 wide
    // starts at 539 and ends at 738.
    const QPoint local
        = btnWork->parentWidget()->mapTo(this, QPoint(button.right() - popup->width(), button.bottom()));
    popup->move(mapToGlobal(local));
}
