#include "shell/window/MainWindow.h"

#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/app/usefulFunctions.h"
#include "core/book/RequestCodes.h"
#include "core/files/FolderSync.h"
#include "core/files/UrlOpener.h"
#include "core/text/BuiltinTexts.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "engine/files/AttachedFiles.h"
#include "management/books/sdiBooks.h"
#include "management/dialogs/modalPassword.h"
#include "management/dialogs/modalSetPassword.h"
#include "network/server/DBManager.h"
#include "network/wire/NetTimings.h"
#include "shell/book/AutoCloseTimer.h"
#include "shell/book/BookButton.h"
#include "shell/book/BookColumn.h"
#include "shell/book/BookSession.h"
#include "shell/book/BookUnlocker.h"
#include "shell/news/sdiPromo.h"
#include "shell/options/modalOptions.h"
#include "shell/reminders/ActiveReminders.h"
#include "shell/reminders/modalEventsList.h"
#include "shell/remote/RemoteBookLink.h"
#include "shell/window/Const.h"
#include "shell/window/DialogFocusReturn.h"
#include "shell/window/PopUp.h"
#include "shell/window/TitleLabel.h"
#include "shell/window/WindowPlacement.h"
#include "shell/window/WindowToolbar.h"
#include "shell/window/WindowTray.h"
#include "shell/window/modalAbout.h"
#include "ui_MainWindow.h"
#include "widgets/dialogs/MessageText.h"
#include "widgets/dialogs/panelProgress.h"
#include "widgets/layout/ToolbarFitter.h"
#include "widgets/style/WidgetStyler.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QLabel>
#include <QMenu>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {
usefulFunctions* uf()
{
    return usefulFunctions::s_pInstance;
}

// Calls `react` for the events of the watched objects.
class EventWatcher : public QObject
{
public:
    EventWatcher(QObject* parent, std::function<void(QObject*, QEvent*)> react)
        : QObject(parent)
        , react(std::move(react))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        react(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> react;
};
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , mainUi(new Ui::MainWindow)
{
    mainUi->setupUi(this);
    // The window never widens itself for its content (a page, a long name):
    // the content takes the width the window has.
    centralWidget()->setSizePolicy(QSizePolicy::Ignored, centralWidget()->sizePolicy().verticalPolicy());
    // The left column makes room for its scroll bar when it shows; the
    // toolbar follows the window's width.
    QWidget* scrollBarBox = mainUi->scrollArea->verticalScrollBar()->parentWidget();
    auto* watcher = new EventWatcher(this, [this, scrollBarBox](QObject* watched, QEvent* event) {
        if (watched == scrollBarBox
            && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
            bookColumn->fit();
        else if (watched == this && event->type() == QEvent::Resize && toolbar->bar()
            && static_cast<QResizeEvent*>(event)->oldSize().width()
                != static_cast<QResizeEvent*>(event)->size().width())
            toolbar->fit();
        else if (watched == this && event->type() == QEvent::Show && firstBookHintPending)
            QTimer::singleShot(0, this, &MainWindow::showFirstBookHint);
        else if (watched == this && event->type() == QEvent::Move && popUp && popUp->isVisible()) {
            // A hint stays beside its target when the window moves.
            auto* move = static_cast<QMoveEvent*>(event);
            popUp->move(popUp->pos() + move->pos() - move->oldPos());
        }
    });
    watcher->setObjectName(QStringLiteral("layoutWatcher"));
    createParts();
    new DialogFocusReturn(this);
    scrollBarBox->installEventFilter(watcher);
    installEventFilter(watcher);

    globalSettings.Read(GetGlobalIniPath());
    if (uf()) {
        // The theme stays in the settings; the utility object reads it there.
        uf()->theme.follow(&globalSettings);
        uf()->SetFont(globalSettings.fontFamily, globalSettings.fontSize);
    }

    // Stored bytes that are no geometry count as none.
    if (globalSettings.geometry.isEmpty() || !WindowPlacement::Restore(this, globalSettings.geometry)) {
        const QRect area = QGuiApplication::primaryScreen()
            ? QGuiApplication::primaryScreen()->availableGeometry()
            : QRect(0, 0, 1024, 768);
        resize(area.width() / 2, area.height() / 2);
        move(area.center() - rect().center());
    }
    restoreState(globalSettings.state, 0);

    qApp->setStyleSheet(globalSettings.GetStyle());
    qApp->setPalette(globalSettings.GetPalette());

    lastPath = globalSettings.lastPath;

    QDir appDir(Settings::AppFolder());
    if (!appDir.exists(QStringLiteral("Books")))
        FolderSync::MakePath(appDir.filePath(QStringLiteral("Books")));
    booksPath = QDir(appDir.filePath(QStringLiteral("Books"))).absolutePath();
    createBookRoads();

    if (Translator::s_pInstance) {
        Translator::s_pInstance->currentLanguage = globalSettings.lang;
        Translator::s_pInstance->InstallToolkitTexts();
    }
    // The title (and the taskbar entry) speak the interface language.
    setWindowTitle(Const::AppName());

    createToolbar();
    UpdateButtons();

    popUp = new PopUp(this);
    reminders = new ActiveReminders(this, this, toolbar, tray, popUp);
    connect(reminders->list(), &QDialog::finished, this, &MainWindow::dlgEventsFinished);
    connect(reminders, &ActiveReminders::eventDisabled, this, [this](const QString& name, int recId) {
        if (name == CurrentBook() && bookPage && bookPage->currentRecordId() == recId)
            bookPage->UpdateDetail();
    });

    CreateMenuBooks();

    // Shown once the window is, below the Control button.
    firstBookHintPending = bookCount <= 0;
}

// The window's collaborators: the book column, the toolbar and the tray.
void MainWindow::createParts()
{
    bookColumn = new BookColumn(mainUi->scrollArea, mainUi->scrollAreaWidgetContents, mainUi->layoutToolbar,
        mainUi->layout_Form, this);
    connect(bookColumn, &BookColumn::openRequested, this, &MainWindow::openFromBookButton);
    toolbar = new WindowToolbar(this, globalSettings);
    connect(toolbar, &WindowToolbar::controlClicked, this, &MainWindow::btnControlClicked);
    connect(toolbar, &WindowToolbar::eventsClicked, this, &MainWindow::btnEventsClicked);
    connect(toolbar, &WindowToolbar::workClicked, this, &MainWindow::openWorkInfo);
    connect(toolbar, &WindowToolbar::settingsChosen, this, &MainWindow::openSettings);
    connect(toolbar, &WindowToolbar::helpChosen, this, &MainWindow::openOnlineHelp);
    connect(toolbar, &WindowToolbar::aboutChosen, this, &MainWindow::openAbout);
    connect(toolbar, &WindowToolbar::exitChosen, this, &MainWindow::btnExitClicked);
    tray = new WindowTray(this);
    connect(tray, &WindowTray::quitRequested, this, &MainWindow::appQuit);
}

// The open book and the road to a remote one; the window shows what they
// tell.
void MainWindow::createBookRoads()
{
    session = new BookSession(booksPath, this);
    remoteLink = new RemoteBookLink(
        booksPath, globalSettings, [this] { return session->name(); }, this);
    connect(remoteLink, &RemoteBookLink::answer, this, qOverload<int, QByteArray>(&MainWindow::Response));
    connect(remoteLink, &RemoteBookLink::requestTimeout, this, &MainWindow::requestTimeout);
    connect(remoteLink, &RemoteBookLink::connecting, this, [this](const QString& name) {
        ShowProgress(false, true, false);
        SetProgressTitle(Translator::T(QStringLiteral("Connecting to book %1...")).arg(name));
    });
}

MainWindow::~MainWindow()
{
    stopBackgroundWork();
    // The page uses the window's services until it is gone.
    delete bookPage;
    bookPage = nullptr;
    delete findChild<QObject*>(QStringLiteral("layoutWatcher"), Qt::FindDirectChildrenOnly);
    delete mainUi;
}

void MainWindow::Init(const QString& startArgument)
{
    createTrayMenu();

    progress.createPanel();

    session->start([this]() -> QObject* { return bookPage; },
        [this] { return globalSettings.autoCloseMinutes; }, [this] { return globalSettings.log; });
    connect(session, &BookSession::answered, this, qOverload<int, QByteArray>(&MainWindow::Response));
    connect(session, &BookSession::engineMessage, this,
        [this](const QString& text, Enums::MessageType type) { msgBox(text, type, nullptr); });
    connect(session->autoCloseTimer(), &AutoCloseTimer::expired, this, &MainWindow::timerAutocloseTimeout);

    controlPage = new sdiBooks(this);
    connect(controlPage, &sdiBooks::PasswordRequested, this, &MainWindow::btnPasswordClicked);
    mainUi->mainLayout->addWidget(controlPage, 1);
    controlPage->hide();
    reminders->setControlPage(controlPage);

    openPromo();
    readRecordTemplates();

    if (!startArgument.isEmpty())
        HideProgress();
}

QString MainWindow::GetGlobalIniPath()
{
    return Settings::IniPath();
}

void MainWindow::SetTrayAvailability(int available)
{
    WindowTray::SetAvailability(available);
}

bool MainWindow::TrayAvailable()
{
    return WindowTray::Available();
}

QDir MainWindow::Dir(QString name, bool create)
{
    QDir dir(booksPath);
    if (dir.exists(name) || (create && FolderSync::MakePath(dir.filePath(name))))
        dir.cd(name);
    return dir;
}

void MainWindow::showFirstBookHint()
{
    if (!firstBookHintPending)
        return;
    firstBookHintPending = false;
    if (bookCount > 0)
        return;
    const QToolButton* control = toolbar->control();
    const QPoint p = control->mapToGlobal(QPoint(0, control->height()));
    popUp->Show(
        Translator::T(QStringLiteral("Go to Control to create first book")), p.x() + 10, p.y(), 10000, false);
}

void MainWindow::ShowHint(const QString& text, int x, int y, int duration, bool alignRight)
{
    firstBookHintPending = false;
    popUp->Show(text, x, y + 27, duration, alignRight);
}

void MainWindow::HideHint()
{
    firstBookHintPending = false;
    popUp->Hide();
}

int MainWindow::GetLeftMenuWidth() const
{
    return mainUi->scrollArea->width();
}

// ---------------------------------------------------------------- toolbar

void MainWindow::createToolbar()
{
    toolbar->build();
}

void MainWindow::UpdateButtons()
{
    if (bookPage)
        bookPage->UpdateButtons();
    const QSize iconSize = globalSettings.iconSize;
    bookColumn->restyle(iconSize, Theme());
    // Buttons inside a toolbar are measured with the toolbar's icon size.
    toolbar->bar()->setIconSize(iconSize);
    toolbar->fit();
    toolbar->bar()->adjustSize();
}

void MainWindow::CreateMenuBooks()
{
    const bool shown = bookColumn->beginRebuild();
    bookCount = bookColumn->rebuild(booksPath, globalSettings.iconSize);
    // UpdateButtons styles the column.
    UpdateButtons();
    bookColumn->endRebuild(shown);
}

void MainWindow::showLeftMenu(bool show)
{
    if (!show)
        toolbar->title()->clear();
    bookColumn->setShown(show);
}

void MainWindow::uncheckToolButtons(const QString& bookName)
{
    bookColumn->check(bookName);
}

void MainWindow::hideWidgets()
{
    QVBoxLayout* pages = mainUi->mainLayout;
    for (int i = 0; i < pages->count(); ++i) {
        if (QWidget* w = pages->itemAt(i)->widget())
            w->hide();
    }
}

void MainWindow::openPromo()
{
    uncheckToolButtons(QString());
    hideWidgets();
    if (!newsPanel) {
        newsPanel = new sdiPromo(this);
        mainUi->mainLayout->addWidget(newsPanel, 0);
    }
    newsPanel->show();
}

void MainWindow::btnControlClicked(bool checked)
{
    HideHint();
    QToolButton* control = toolbar->control();
    control->setEnabled(false);
    if (!checked) {
        CreateMenuBooks();
        if (bookCount < 1)
            control->setChecked(true);
        else if (controlPage && !controlPage->selectedBook.isEmpty())
            OpenBook(controlPage->selectedBook, -1, false);
    } else {
        const QString previous = CurrentBook();
        closeOpenBook();
        showLeftMenu(false);
        uncheckToolButtons(QString());
        hideWidgets();
        if (controlPage) {
            controlPage->show();
            controlPage->SelectBook(previous);
        }
        // The closed book's page goes now, after the Control page is drawn,
        // and its memory with it; kept hidden, it would go inside the next
        // open, which would wait for it.
        dropBookPage();
    }
    control->setEnabled(true);
}

// ------------------------------------------------- opening and closing

int MainWindow::getBookType(QString name)
{
    return session->bookType(name);
}

bool MainWindow::loadDb(QString name)
{
    return session->hasFolder(name);
}

QString MainWindow::CurrentBook() const
{
    return session->name();
}

int MainWindow::FileStorage() const
{
    return session->fileStorage();
}

// A book's button. When the click came straight from the main loop (no
// dialog, menu or drag running, so nothing of the page is on the stack), the
// open book's page goes before the next one is built; else it goes later,
// as any page left does, which would put it inside the next open.
void MainWindow::openFromBookButton(const QString& name)
{
    if (bookPage && name != CurrentBook() && QThread::currentThread()->loopLevel() <= 1
        && !QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
        if (!CurrentBook().isEmpty())
            closeOpenBook();
        formBook* left = bookPage;
        dropBookPage();
        delete left;
    }
    OpenBook(name, -1, false);
}

// The page sends back what it still holds while the book is open.
void MainWindow::closeOpenBook()
{
    if (bookPage)
        bookPage->Close();
    CloseDB(CurrentBook());
}

void MainWindow::OpenBook(QString name, int recId, bool openEditor)
{
    if (name == CurrentBook()) {
        if (recId != -1 && bookPage)
            bookPage->GotoRecord(recId);
        return;
    }
    if (!CurrentBook().isEmpty())
        closeOpenBook();

    showLeftMenu(true);
    uncheckToolButtons(name);
    toolbar->control()->setChecked(false);
    hideWidgets();

    const int type = getBookType(name);
    const bool remote = type == Enums::BT_Connection
        || (type == Enums::BT_Network && controlPage && controlPage->WorkAsServer(name));
    bool protectedBook = false;
    if (remote) {
        ShowProgress(true, false, false);
        SetProgressTitle(Translator::T(QStringLiteral("Connecting to book %1...")).arg(name));
        connectToBook(name);
    } else if (!openLocalBook(name, &protectedBook)) {
        return;
    }

    showBookPage(name, protectedBook, recId, openEditor);
    if (!remote) {
        bookPage->Load();
        HideProgress();
    }
}

bool MainWindow::openLocalBook(const QString& name, bool* protectedBook)
{
    // A book opened directly never sends its requests to a remote book
    // opened before it.
    disconnectFromBook();
    if (!loadDb(name))
        return false;
    // Only a password can help: anything else is shown once.
    const BookUnlocker::Outcome unlocked = session->openDatabase(name, [&](QString* password) {
        modalPassword prompt(this, false);
        if (prompt.exec() != QDialog::Accepted)
            return false;
        *password = prompt.GetValue();
        return true;
    });
    *protectedBook = unlocked.asked;
    if (!unlocked.result.opened()) {
        const QString message = unlocked.cancelled ? QString() : unlocked.result.message;
        CloseDB(name);
        if (!message.isEmpty())
            msgBox(message, Enums::MT_Error, this);
        openPromo();
        return false;
    }
    // Files that stay where the book does not look for them yet are named.
    if (!session->moveProblems().isEmpty())
        msgBox(session->moveProblems().join(QLatin1Char('\n')), Enums::MT_Warning, this);
    // Books with event checking on are collected by the Control page
    // whether they are open or not.
    if (controlPage && !controlPage->ownBooks.value(name).checkEvents)
        controlPage->GatherBookEvents(name);
    return true;
}

void MainWindow::showBookPage(const QString& name, bool protectedBook, int recId, bool openEditor)
{
    // The old page may still be on the stack (a request's answer handled
    // inside it).
    dropBookPage();
    session->setName(name);
    bookPage = new formBook(this, name, protectedBook, recId, openEditor);
    connect(bookPage, &formBook::RequestData, this,
        qOverload<Enums::RCode, QByteArray>(&MainWindow::sendRequest));
    mainUi->mainLayout->addWidget(bookPage, 1);
    bookPage->show();
    // A new page starts on its tree, also while the tree is empty.
    bookPage->tree()->setFocus(Qt::OtherFocusReason);
    toolbar->title()->setText(name);
}

QWidget* MainWindow::PageParent()
{
    return mainUi->mainLayout->parentWidget();
}

void MainWindow::dropBookPage()
{
    if (!bookPage)
        return;
    disconnect(bookPage, nullptr, this, nullptr);
    mainUi->mainLayout->removeWidget(bookPage);
    bookPage->hide();
    bookPage->deleteLater();
    bookPage = nullptr;
}

void MainWindow::GatherEvents(const QString& name)
{
    if (!controlPage)
        return;
    if (name.isEmpty())
        controlPage->GatherAllEvents();
    else
        controlPage->GatherBookEvents(name);
}

void MainWindow::CloseDB(const QString& name)
{
    session->closeDatabase(name);
    const QString closing = CurrentBook();
    if (!closing.isEmpty())
        RemoveBookEvents(closing);
    session->setName(QString());
}

// ------------------------------------------------------- reminders

void MainWindow::SetActiveEvents(QMultiHash<QString, bookEvent> active)
{
    reminders->SetActiveEvents(std::move(active));
}

void MainWindow::SetActiveBookEvents(const QString& name, QList<bookEvent> active)
{
    reminders->SetActiveBookEvents(name, std::move(active));
}

void MainWindow::RemoveBookEvents(const QString& name)
{
    reminders->RemoveBookEvents(name);
}

void MainWindow::DisableEvent(QString bookName, int recId, int fieldNumber)
{
    reminders->DisableEvent(bookName, recId, fieldNumber);
}

void MainWindow::btnEventsClicked(bool checked)
{
    reminders->showList(checked);
}

void MainWindow::dlgEventsFinished(int /*result*/)
{
    reminders->listFinished();
}

// ---------------------------------------------------- auto-close timer

void MainWindow::SetAutoCloseMinuteMs(int ms)
{
    AutoCloseTimer::SetMinuteMs(ms);
}

void MainWindow::StartAutoCloseTimer(bool start)
{
    AutoCloseTimer* timer = session->autoCloseTimer();
    if (!timer)
        return;
    if (start)
        timer->start();
    else
        timer->stop();
}

// The period ran out on the page shown, no modal loop running.
void MainWindow::timerAutocloseTimeout()
{
    if (!bookPage)
        return;
    closeOpenBook();
    dropBookPage();
    openPromo();
}

// ------------------------------------------------------- message boxes

void MainWindow::msgBox(const QString& text, Enums::MessageType type, QWidget* parent)
{
    QString title;
    switch (type) {
    case Enums::MT_Error:
        title = Const::AppName();
        break;
    case Enums::MT_Warning:
        title = Translator::T(QStringLiteral("Warning"));
        break;
    case Enums::MT_Alert:
        title = Translator::T(QStringLiteral("Alert"));
        break;
    default:
        title = Translator::T(QStringLiteral("Information"));
        break;
    }
    msgBox(title, text, type, parent);
}

void MainWindow::msgBox(const QString& title, const QString& text, Enums::MessageType type, QWidget* parent)
{
    QMessageBox box(parent ? parent : this);
    box.setWindowTitle(title);
    box.setTextFormat(MessageText::format(text));
    box.setText(text);
    switch (type) {
    case Enums::MT_Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Enums::MT_Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Enums::MT_Alert:
        box.setIconPixmap(QPixmap(QStringLiteral(":/img/img/alert.png")));
        break;
    default:
        box.setIcon(QMessageBox::Information);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

int MainWindow::Question(const QString& title, const QString& text, bool defaultYes)
{
    return Question(title, text, Translator::T(QStringLiteral("Yes")), Translator::T(QStringLiteral("No")),
        defaultYes, this);
}

int MainWindow::Question(const QString& title, const QString& text, const QString& yesText,
    const QString& noText, bool defaultYes, QWidget* parent)
{
    QMessageBox box(parent ? parent : this);
    box.setWindowTitle(title);
    box.setTextFormat(MessageText::format(text));
    box.setText(text);
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(yesText);
    box.button(QMessageBox::No)->setText(noText);
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::No;
}

int MainWindow::msgMulti(
    const QString& title, const QString& text, QMessageBox::Icon icon, QStringList labels, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setTextFormat(MessageText::format(text));
    box.setText(text);
    box.setIcon(icon);
    QList<QAbstractButton*> buttons;
    for (const QString& label : labels)
        buttons << box.addButton(label, QMessageBox::ActionRole);
    box.exec();
    const int clicked = buttons.indexOf(box.clickedButton());
    return clicked < 0 ? -1 : labels.indexOf(labels.at(clicked));
}

// ---------------------------------------------------- progress overlay

void MainWindow::ShowProgress(bool white, bool styleFlag, bool showCancel)
{
    progress.show(white, styleFlag, showCancel);
}

void MainWindow::SetProgressTitle(QString text)
{
    progress.setTitle(text);
}

void MainWindow::HideProgress()
{
    progress.hide();
}

void MainWindow::UpdateProgress()
{
    progress.update();
}

bool MainWindow::IsProgressVisible() const
{
    return progress.isVisible();
}

// ------------------------------------------------- template catalogue

void MainWindow::readRecordTemplates()
{
    templates.read(GetGlobalIniPath());
}

// ------------------------------------------------- tray, close, quit

void MainWindow::createTrayMenu()
{
    tray->create();
}

void MainWindow::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        trayShowHide();
}

void MainWindow::trayShowHide()
{
    tray->toggleWindow();
}

void MainWindow::showApplication()
{
    tray->showWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (!TrayAvailable()) {
        // Without a tray a hidden window could not be reached again.
        showMinimized();
        return;
    }
    tray->hideWindow();
    if (globalSettings.firstStart) {
        globalSettings.firstStart = false;
        Settings::WriteKey(GetGlobalIniPath(), QStringLiteral("First"), false);
        tray->showMessage(Translator::T(QStringLiteral("KestBook is now in your system tray")));
    }
}

void MainWindow::btnExitClicked()
{
    appQuit();
}

void MainWindow::appQuit()
{
    const QString ini = GetGlobalIniPath();
    Settings::WriteKey(ini, QStringLiteral("Si"), saveGeometry());
    Settings::WriteKey(ini, QStringLiteral("St"), saveState(0));
    Settings::WriteKey(ini, QStringLiteral("LP"), lastPath);
    Settings::WriteKey(ini, QStringLiteral("Theme"), globalSettings.nextTheme);
    stopBackgroundWork();
    QCoreApplication::quit();
}

// Ends the client thread and the served books and closes the open book, so
// that no thread object is destroyed while its thread still runs.
void MainWindow::stopBackgroundWork()
{
    disconnectFromBook();
    remoteLink->endRetired();
    if (controlPage) {
        const QStringList served = controlPage->runningBooks.keys();
        for (const QString& name : served)
            controlPage->stopBook(name);
    }
    // Served books still loading, or whose load failed, end here too.
    DBManager::StopAll(NetTimings::Get().stopLimit);
    if (bookPage)
        bookPage->Close();
    if (!CurrentBook().isEmpty())
        CloseDB(CurrentBook());
}

// ------------------------------------------- routing and other pages (least)

void MainWindow::Response(int code, QString text)
{
    Response(code, text.toUtf8());
}

void MainWindow::Response(int code, QByteArray data)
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

bool MainWindow::WorkLocal()
{
    if (remoteLink->bookType() == Enums::BT_Local)
        return true;
    if (remoteLink->bookType() == Enums::BT_Connection)
        return false;
    return !(controlPage && controlPage->WorkAsServer(CurrentBook()));
}

QSqlDatabase MainWindow::LocalBookDatabase()
{
    return WorkLocal() && session->database().isOpen() ? session->database() : QSqlDatabase();
}

void MainWindow::sendRequest(Enums::RCode rcode, QByteArray data, bool wait)
{
    // The in-process engine answers into Response before this returns.
    if (WorkLocal())
        session->request(rcode, data);
    else
        remoteLink->send(rcode, data, wait);
}

void MainWindow::sendRequest(Enums::RCode rcode, QByteArray data)
{
    sendRequest(rcode, data, true);
}

// The Password button of the Control page: the book's current password is
// made sure of (none, or typed again until it opens the book), then the
// set-password dialog runs. An error other than a wrong password is shown
// once.
void MainWindow::btnPasswordClicked()
{
    const QString name = controlPage ? controlPage->selectedBook : QString();
    if (name.isEmpty())
        return;
    BookUnlocker::Outcome unlocked = BookUnlocker::unlock(
        [&](const QString& password) { return session->attempt(name, password, false); },
        [&](QString* password) {
            modalPassword prompt(this, true);
            if (prompt.exec() != QDialog::Accepted)
                return false;
            *password = prompt.GetValue();
            return true;
        });
    const QString password = unlocked.password;
    const bool opened = unlocked.result.opened();
    const QString message = unlocked.cancelled ? QString() : unlocked.result.message;
    unlocked.result.database = QSqlDatabase();
    if (!opened) {
        BookSession::releaseConnection(name);
        if (!message.isEmpty())
            msgBox(message, Enums::MT_Error, this);
        return;
    }
    (new modalSetPassword(this, name, password, nullptr))->exec();
}

bool MainWindow::Encrypt(
    const QString& name, const QString& currentPassword, const QString& newPassword, QStringList* errors)
{
    QThread::msleep(100);
    if (name.isEmpty() || !QDir(booksPath).exists(name))
        return false;
    if (CurrentBook() == name) {
        if (bookPage)
            bookPage->Close();
        CloseDB(name);
    }
    // The connection left open by the Password button makes way for one
    // with the key option.
    BookSession::releaseConnection(name);
    return AttachedFiles::ChangePassword(
        QDir(booksPath).filePath(name), name, currentPassword, newPassword, errors);
}
void MainWindow::openSettings()
{
    (new modalOptions(this, &globalSettings))->exec();
}

void MainWindow::openOnlineHelp()
{
    if (uf()) {
        const QString help = BuiltinTexts(GetGlobalIniPath(), uf()->cipher).text(BuiltinTexts::HelpUrl);
        UrlOpener::Open(QUrl(help, QUrl::TolerantMode));
    }
}

void MainWindow::openAbout()
{
    (new modalAbout(this))->exec();
}

QSqlDatabase MainWindow::TryOpenDb(
    QString name, bool* ok, QString password, bool showErrors, bool closeAfter, bool force)
{
    std::function<void(const QString&)> failed;
    if (showErrors)
        failed = [this](const QString& message) { msgBox(message, Enums::MT_Error, this); };
    return session->openConnection(name, password, closeAfter, force, ok, failed);
}
