#include "shell/window/MainWindow.h"

#include "bookview/page/formBook.h"
#include "core/app/usefulFunctions.h"
#include "core/files/FolderSync.h"
#include "core/files/UrlOpener.h"
#include "core/text/BuiltinTexts.h"
#include "core/text/Translator.h"
#include "management/books/BookCatalogue.h"
#include "management/books/sdiBooks.h"
#include "management/dialogs/modalSetPassword.h"
#include "management/served/ServedBooks.h"
#include "network/server/DBManager.h"
#include "network/wire/NetTimings.h"
#include "shell/book/BookColumn.h"
#include "shell/news/sdiPromo.h"
#include "shell/options/modalOptions.h"
#include "shell/reminders/modalEventsList.h"
#include "shell/window/Const.h"
#include "shell/window/DialogFocusReturn.h"
#include "shell/window/TitleLabel.h"
#include "shell/window/WindowPlacement.h"
#include "shell/window/modalAbout.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>

#include <functional>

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
    , boxes(this, [] { return Const::AppName(); })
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

    WindowPlacement::Place(this, globalSettings.geometry);
    restoreState(globalSettings.state, 0);

    qApp->setStyleSheet(globalSettings.GetStyle());
    qApp->setPalette(globalSettings.GetPalette());

    lastPath = globalSettings.lastPath;

    QDir appDir(Settings::AppFolder());
    if (!appDir.exists(QStringLiteral("Books")))
        FolderSync::MakePath(appDir.filePath(QStringLiteral("Books")));
    booksPath = QDir(appDir.filePath(QStringLiteral("Books"))).absolutePath();
    book = new OpenedBook(*this, mainUi->mainLayout, this);

    if (Translator::s_pInstance) {
        Translator::s_pInstance->currentLanguage = globalSettings.lang;
        Translator::s_pInstance->InstallToolkitTexts();
    }
    // The title (and the taskbar entry) speak the interface language.
    setWindowTitle(Const::AppName());

    createToolbar();
    UpdateButtons();

    hints = new WindowHints(
        this,
        [this] {
            const QToolButton* control = toolbar->control();
            return control->mapToGlobal(QPoint(0, control->height()));
        },
        [this] { return bookCount <= 0; });
    reminders = new ActiveReminders(this, this, toolbar, tray, hints->popUp());
    connect(reminders->list(), &QDialog::finished, this, &MainWindow::dlgEventsFinished);
    connect(reminders, &ActiveReminders::eventDisabled, this, [this](const QString& name, int recId) {
        if (name == CurrentBook() && book->page() && book->page()->currentRecordId() == recId)
            book->page()->UpdateDetail();
    });

    CreateMenuBooks();

    // Shown once the window is, below the Control button.
    hints->setFirstBookPending(bookCount <= 0);
}

// The window's collaborators: the book column, the toolbar and the tray.
void MainWindow::createParts()
{
    bookColumn = new BookColumn(mainUi->scrollArea, mainUi->scrollAreaWidgetContents, mainUi->layoutToolbar,
        mainUi->layout_Form, this);
    connect(bookColumn, &BookColumn::openRequested, this,
        [this](const QString& name) { book->openFromButton(name); });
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

MainWindow::~MainWindow()
{
    stopBackgroundWork();
    // The page uses the window's services until it is gone.
    book->deletePage();
    // The Control page goes before the list of books it shows.
    delete controlPage;
    controlPage = nullptr;
    delete catalogue;
    catalogue = nullptr;
    delete findChild<QObject*>(QStringLiteral("layoutWatcher"), Qt::FindDirectChildrenOnly);
    delete mainUi;
}

void MainWindow::Init(const QString& startArgument)
{
    createTrayMenu();

    progress.createPanel();

    book->start();
    catalogue = new BookCatalogue(this, this);
    book->setCatalogue(catalogue);
    reminders->setCatalogue(catalogue);
    controlPage = new sdiBooks(this, catalogue);
    connect(controlPage, &sdiBooks::PasswordRequested, this, &MainWindow::btnPasswordClicked);
    mainUi->mainLayout->addWidget(controlPage, 1);
    controlPage->hide();

    openPromo();
    readRecordTemplates();

    if (!startArgument.isEmpty())
        HideProgress();
}

QString MainWindow::GetGlobalIniPath()
{
    return Settings::IniPath();
}

QDir MainWindow::Dir(QString name, bool create)
{
    QDir dir(booksPath);
    if (dir.exists(name) || (create && FolderSync::MakePath(dir.filePath(name))))
        dir.cd(name);
    return dir;
}

int MainWindow::GetLeftMenuWidth() const
{
    return mainUi->scrollArea->width();
}

QWidget* MainWindow::PageParent()
{
    return mainUi->mainLayout->parentWidget();
}

// ---------------------------------------------------------------- toolbar

void MainWindow::UpdateButtons()
{
    if (book->page())
        book->page()->UpdateButtons();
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

void MainWindow::releaseControl()
{
    toolbar->control()->setChecked(false);
}

void MainWindow::showBookTitle(const QString& name)
{
    toolbar->title()->setText(name);
}

void MainWindow::showWork(Enums::WorkType work)
{
    if (work == Enums::WT_None)
        setWindowTitle(Const::AppName());
    toolbar->showWork(work);
}

void MainWindow::showWorkInfo(const QList<QPair<QString, QString>>& rows)
{
    toolbar->showWorkInfo(rows);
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
    // Only the keyboard gives a tool button the focus.
    const bool fromKeyboard = control->hasFocus();
    control->setEnabled(false);
    if (!checked) {
        CreateMenuBooks();
        if (bookCount < 1)
            control->setChecked(true);
        else if (catalogue && !catalogue->selected().isEmpty())
            OpenBook(catalogue->selected(), -1, false);
    } else {
        const QString previous = CurrentBook();
        book->close();
        showLeftMenu(false);
        uncheckToolButtons(QString());
        hideWidgets();
        if (controlPage) {
            controlPage->show();
            controlPage->SelectBook(previous);
            // Shown from the keyboard, the page hands it to the list whose
            // row it selects: the row a screen reader announces.
            if (fromKeyboard)
                controlPage->FocusBookList();
        }
        // The closed book's page goes now, after the Control page is drawn,
        // and its memory with it; kept hidden, it would go inside the next
        // open, which would wait for it.
        book->dropPage();
    }
    control->setEnabled(true);
}

// ------------------------------------------------- tray, close, quit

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
    book->leave(true);
    book->link()->endRetired();
    if (catalogue) {
        const QStringList served = catalogue->servedNames();
        for (const QString& name : served)
            catalogue->served()->StopBook(name);
    }
    // Served books still loading, or whose load failed, end here too.
    DBManager::StopAll(NetTimings::Get().stopLimit);
    book->closeAtExit();
}

// ------------------------------------------------------- dialogs

// The Password button of the Control page: the book's current password is
// made sure of (none, or typed again until it opens the book), then the
// set-password dialog runs.
void MainWindow::btnPasswordClicked()
{
    const QString name = catalogue ? catalogue->selected() : QString();
    QString password;
    if (!name.isEmpty() && book->confirmPassword(name, &password))
        (new modalSetPassword(this, name, password, nullptr))->exec();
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
