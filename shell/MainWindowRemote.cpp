// The main window's side of a remote book: the client thread, the answer
// queue, the connected answer, the network button, connection loss and the
// work information pop-up.
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QToolButton>

#include "bookview/formBook.h"
#include "core/Settings.h"
#include "core/StoredPassword.h"
#include "core/Str2.h"
#include "core/Translator.h"
#include "network/NetTimings.h"
#include "network/RelayMessages.h"
#include "network/netThread.h"
#include "shell/Const.h"
#include "shell/MainWindow.h"
#include "shell/ctrlPopupWorkInfo.h"
#include "storage/Logger.h"

// Login and password come from the book's ini file; without that file the call returns with
// nothing changed. An existing client thread is pointed at the new book instead of being replaced.
void MainWindow::connectToBook(QString name)
{
    QDir folder(booksPath);
    const QString iniFile = QStringLiteral("KestBook1_0.ini");
    if (name.isEmpty() || !folder.cd(name) || !folder.exists(iniFile))
        return;
    QString login;
    QString password;
    {
        QSettings ini(folder.filePath(iniFile), QSettings::IniFormat);
        login = ini.value(QStringLiteral("Properties/Login")).toString();
        password = StoredPassword::Read(ini.value(QStringLiteral("Properties/Dw")));
    }
    if (!netClient) {
        netClient = new netThread(name, globalSettings.log, globalSettings.inetOnly);
        connectThreadSignals(true);
    }
    waitingAnswer = false;
    outstandingCodes.clear();
    ShowProgress(false, true, false);
    SetProgressTitle(Translator::T(QStringLiteral("Connecting to book %1...")).arg(name));
    // Direct, so the parameters are in place when the call returns, before the local password is
    // blanked and the search starts.
    QMetaObject::invokeMethod(netClient, "setConnectionParams", Qt::DirectConnection, Q_ARG(QString, name),
        Q_ARG(QString, login), Q_ARG(QString, password));
    password.fill(QLatin1Char(' '));
    QMetaObject::invokeMethod(netClient, "lookForServer");
}

// Call with true once per client: connecting the same pair again would deliver each answer twice.
void MainWindow::connectThreadSignals(bool on)
{
    if (!netClient)
        return;
    if (on) {
        connect(netClient, &netThread::AddToQueue, this, &MainWindow::addToQueue);
        connect(netClient, &netThread::RequestTimeout, this, &MainWindow::requestTimeout);
    } else {
        disconnect(netClient, &netThread::AddToQueue, this, &MainWindow::addToQueue);
        disconnect(netClient, &netThread::RequestTimeout, this, &MainWindow::requestTimeout);
    }
}

// Every outstanding request keeps its entry until its answer came, so two
// requests in flight never lose an answer; only answers nobody waits for are
// dropped.
void MainWindow::addToQueue(packet32 p)
{
    // An answer already posted to this thread's event loop is still delivered after a disconnect,
    // when netClient may be null.
    if (!netClient)
        return;
    answerQueue.append(p);
    if (!waitingAnswer) {
        processQueue();
        return;
    }
    // An awaited answer uses up the oldest entry with its code: with 5, 7, 5 outstanding, an
    // answer 5 leaves 7, 5. Packet and entry are removed before Response runs, so if Response
    // leaves the book, the cleared queue simply ends the loop.
    while (!answerQueue.isEmpty()) {
        const packet32 next = answerQueue.takeFirst();
        const int code = RelayMessages::EffectiveCode(next);
        const int at = outstandingCodes.indexOf(code);
        if (at < 0) {
            if (globalSettings.log)
                Logger::ProgramLog(currentBook, QStringLiteral("   MW dropped rcode %1").arg(code));
            continue;
        }
        outstandingCodes.removeAt(at);
        Response(code, next.data);
    }
}

// Used while waitingAnswer is down. It skips system packets and hands over just the first other
// one: with System, A, B queued, A goes to Response and B stays for the next arrival.
void MainWindow::processQueue()
{
    if (!netClient || answerQueue.isEmpty())
        return;
    if (globalSettings.log)
        Logger::ProgramLog(currentBook, QStringLiteral("   MW processQueue (%1)").arg(answerQueue.size()));
    QStringList removed;
    while (!answerQueue.isEmpty()) {
        const packet32 next = answerQueue.takeFirst();
        const int code = RelayMessages::EffectiveCode(next);
        if (code == Enums::RC_System) {
            removed << QString::number(code);
            continue;
        }
        if (code != Enums::RC_Login && code != -100 && globalSettings.log)
            Logger::ProgramLog(currentBook, QStringLiteral("   MW other rcode %1").arg(code));
        Response(code, next.data);
        return;
    }
    if (!removed.isEmpty() && globalSettings.log)
        Logger::ProgramLog(currentBook,
            QStringLiteral("   removed system codes: %1").arg(removed.join(QStringLiteral(", "))));
}

// The server accepted the login: the remote book is open.
void MainWindow::connectedAnswer()
{
    if (!netClient)
        return;
    currentBook = netClient->Name();
    Settings::WriteKey(GetGlobalIniPath(), QStringLiteral("DB"), currentBook);
    // Leaving -1 is what makes setNetStatus treat a later loss as an interruption rather than a
    // failed connect.
    remoteBookType = getBookType(currentBook);
    displayWorkInfo(WorkViaMidder() ? Enums::WT_Internet : Enums::WT_Lan);
    if (!bookPage)
        return;
    hideWidgets();
    uncheckToolButtons(currentBook);
    bookPage->show();
    bookPage->Load();
}

bool MainWindow::WorkViaMidder()
{
    return !WorkLocal() && netClient && netClient->LanIP().isEmpty();
}

// WT_None just disables the button and keeps its icon and visibility; WT_Local hides it; the other
// kinds, unknown ones included, end with it shown and enabled.
void MainWindow::displayWorkInfo(Enums::WorkType work)
{
    if (!btnWork)
        return;
    auto setIcon = [this](const QString& path) {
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

// Takes over a client that outlived the leave limit and deletes it once it ends. The signal is
// connected before isFinished is tested, so a thread ending in between is not missed. Both paths
// may then see the same end; the one whose removeOne succeeds deletes, the other does nothing.
void MainWindow::retireClient(netThread* client)
{
    retiredClients.append(client);
    connect(client, &QThread::finished, this, [this, client]() {
        // Compared, not dereferenced: the thread may have gone at Exit.
        if (!retiredClients.removeOne(client))
            return;
        // finished is emitted just before the thread ends, so its real end is awaited before the
        // object goes.
        client->wait();
        delete client;
    });
    if (client->isFinished() && retiredClients.removeOne(client))
        delete client;
}

// Resets the link's state, then ends the client thread. netClient is null before the wait, so the
// window already counts as disconnected; callers that need the book's name must read it first. The
// wait blocks the caller for at most leaveLimit milliseconds.
void MainWindow::disconnectFromBook(bool sendGoodbye)
{
    remoteBookType = -1;
    waitingAnswer = false;
    answerQueue.clear();
    outstandingCodes.clear();
    if (!netClient)
        return;
    // Must come before netClient is cleared, as connectThreadSignals works on that pointer.
    connectThreadSignals(false);
    netThread* client = netClient;
    netClient = nullptr;
    if (client->isRunning()) {
        // Queued, never blocking: the thread may be inside a wait. Leave()
        // ends its waits at their next slice; a thread that has ended is
        // not invoked.
        client->Leave();
        if (sendGoodbye)
            QMetaObject::invokeMethod(client, "disconnectFromServer", Qt::QueuedConnection);
        QMetaObject::invokeMethod(client, "preparingToDie", Qt::QueuedConnection);
        QMetaObject::invokeMethod(client, "quit", Qt::QueuedConnection);
        // Destroying a QThread that still runs aborts the program, so a late one is retired
        // instead of deleted.
        if (!client->wait(ulong(NetTimings::Get().leaveLimit))) {
            Logger::ProgramLog(currentBook, QStringLiteral("client thread did not end in time"));
            retireClient(client);
            return;
        }
    }
    delete client;
}

void MainWindow::clearUiAfterDisconnect()
{
    if (globalSettings.log)
        Logger::ProgramLog(currentBook, QStringLiteral("clearUiAfterDisconnect"));
    setWindowTitle(Const::AppName());
    if (btnWork)
        btnWork->setEnabled(false);
    remoteBookType = -1;
    openPromo();
    // The book's button opens it again.
    currentBook.clear();
    if (globalSettings.log)
        Logger::ProgramLog(QString(), QStringLiteral("END clearUiAfterDisconnect"));
}

// With an empty text setNetStatus asks the user how to go on. Any other text is shown as the
// reason, and the book is left without an offer to retry.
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
    currentBook.clear();
}

// remoteBookType picks the case: at -1 no login was accepted, so the question is retry or close;
// otherwise an open connection broke and the user may also keep the client. Local books and a
// connected state need nothing.
void MainWindow::setNetStatus(Enums::NetState st, bool msgbox)
{
    if (remoteBookType == Enums::BT_Local || st == Enums::NS_Connected)
        return;
    if (remoteBookType == -1) {
        setWindowTitle(Const::AppName());
        if (btnWork)
            btnWork->setEnabled(false);
        if (!msgbox || !netClient)
            return;
        const QString name = netClient->Name();
        disconnectFromBook(true);
        const int answer = msgMulti(Translator::T(QStringLiteral("Error")),
            Translator::T(QStringLiteral("Cannot connect to book %1")).arg(name), QMessageBox::Critical,
            {Translator::T(QStringLiteral("Retry")), Translator::T(QStringLiteral("Close"))}, this);
        if (answer == 0) {
            connectToBook(name);
        } else {
            openPromo();
            currentBook.clear();
        }
        return;
    }
    if (!msgbox || !netClient)
        return;
    const QString name = netClient->Name();
    QApplication::alert(this, 0);
    const int answer = msgMulti(Translator::T(QStringLiteral("Alert")),
        Translator::T(QStringLiteral("Connection with the book %1 interrupted.")).arg(name),
        QMessageBox::Information,
        {Translator::T(QStringLiteral("Cancel")), Translator::T(QStringLiteral("Restore")),
            Translator::T(QStringLiteral("Quit"))},
        this);
    // Answers follow the button list: 0 (Cancel) keeps the client and clears its stopped state, 1
    // (Restore) leaves and connects again, anything else just leaves. netClient is tested again
    // since it may have gone while the box was open.
    if (answer == 0) {
        if (netClient)
            QMetaObject::invokeMethod(netClient, "setStopped", Q_ARG(bool, false));
        return;
    }
    disconnectFromBook(true);
    clearUiAfterDisconnect();
    if (answer == 1)
        connectToBook(name);
}

void MainWindow::openWorkInfo()
{
    if (!netClient || !btnWork)
        return;
    const QList<QPair<QString, QString>> pairs {
        {Translator::T(QStringLiteral("User")), netClient->UserShown()},
        {Translator::T(QStringLiteral("Connection")),
            Str2::UserWorkName(WorkViaMidder() ? Enums::WT_Internet : Enums::WT_Lan)},
        {Translator::T(QStringLiteral("Storage")), Str2::FileStorage(Enums::FileStorage(fileStorage))}};
    auto* popup = new ctrlPopupWorkInfo(this, pairs);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->show(); // polished: its width is final
    // Right-aligned under the button: its right edge one pixel left of the
    // button's, its top on the button's bottom row.
    const QRect button = btnWork->geometry();
    // QRect::right() is left + width - 1: a button at 100, 30 wide, ends at 129, so a pop-up 200
    // wide starts at -71 and ends at 128. geometry() is relative to the button's parent, hence the
    // mapping from there.
    const QPoint local
        = btnWork->parentWidget()->mapTo(this, QPoint(button.right() - popup->width(), button.bottom()));
    popup->move(mapToGlobal(local));
}
