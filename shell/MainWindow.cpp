/*
 * Runs the main window: it shows the book folders as a column of buttons, keeps one book open at a
 * time and carries requests between that book's page and its engine. OpenBook closes the book
 * before, opens the new database or starts a connection, and builds a fresh page. The page's
 * requests go through sendRequest to the in-process engine or the network client, and the answers
 * come back through Response. Init has to run after the constructor and before a book is opened,
 * as it makes the engine, the Control page and the progress overlay. Quitting and destruction both
 * end the work through stopBackgroundWork.
 */
#include "shell/MainWindow.h"

#include "bookview/formBook.h"
#include "core/BuiltinTexts.h"
#include "core/Str2.h"
#include "core/Style.h"
#include "core/Translator.h"
#include "core/UrlOpener.h"
#include "core/usefulFunctions.h"
#include "engine/AttachedFiles.h"
#include "engine/Revo.h"
#include "fieldeditors/omField.h"
#include "management/modalPassword.h"
#include "management/modalSetPassword.h"
#include "management/sdiBooks.h"
#include "network/DBManager.h"
#include "network/NetTimings.h"
#include "network/netThread.h"
#include "shell/BookButton.h"
#include "shell/Const.h"
#include "shell/PopUp.h"
#include "shell/TitleLabel.h"
#include "shell/modalAbout.h"
#include "shell/modalEventsList.h"
#include "shell/modalOptions.h"
#include "shell/sdiPromo.h"
#include "storage/DB.h"
#include "storage/SQLiteCipherDriver.h"
#include "ui_MainWindow.h"
#include "widgets/ToolbarFitter.h"
#include "widgets/WidgetStyler.h"
#include "widgets/panelProgress.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSqlDriverCreator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {
// May be null, so each caller tests it and goes on without the theme, the fonts or the built-in
// texts when it is.
usefulFunctions* uf()
{
    return usefulFunctions::s_pInstance;
}

// A negative value lets TrayAvailable ask the system; 0 means no tray and a positive value means
// there is one.
int g_trayAvailability = -1;
// The length of one auto-close minute in milliseconds; SetAutoCloseMinuteMs can shorten it.
int g_autoCloseMinuteMs = 60000;

// The dynamic property that holds the path of a button's picture. An icon cannot tell where it
// came from, so scaling and the rebuild of the book list read the path here.
const char* IconSource = "iconSource";

// The picture as an icon of that height, scaled up when it is smaller; one
// icon per picture and height, shared by every button that shows it, so a
// picture is decoded and scaled once.
QIcon sizedIcon(const QString& source, const QSize& iconSize)
{
    // The key joins path and height, such as "net.png@24", so sizes are told apart by their
    // height. Entries stay for the life of the program.
    static QHash<QString, QIcon> icons;
    const QString key = source + QLatin1Char('@') + QString::number(iconSize.height());
    const auto found = icons.constFind(key);
    if (found != icons.constEnd())
        return found.value();
    QIcon icon(source);
    // An icon made from a picture does not grow past the picture's own size, so a lower actual
    // height shows that the picture is too small and has to be scaled by hand.
    if (icon.actualSize(iconSize).height() < iconSize.height()) {
        QPixmap pixmap(source);
        if (!pixmap.isNull())
            icon = QIcon(pixmap.scaledToWidth(iconSize.height(), Qt::SmoothTransformation));
    }
    icons.insert(key, icon);
    return icon;
}

// Replaces a button's icon by its "iconSource" picture scaled to the icon
// height when the icon comes out lower than that. Returns false when the
// rule was needed but the button has no source to scale.
bool scaleIconIfNeeded(QToolButton* button, const QSize& iconSize)
{
    const QSize actual = button->icon().actualSize(iconSize);
    if (actual.height() >= iconSize.height())
        return true;
    const QString source = button->property(IconSource).toString();
    if (source.isEmpty())
        return false;
    const QIcon sized = sizedIcon(source, iconSize);
    // Copies of one cached icon share their cache key, so a button that already shows this icon is
    // left alone.
    if (sized.cacheKey() != button->icon().cacheKey())
        button->setIcon(sized);
    return true;
}

// The widest the left column gets; longer book names are elided. With a
// large font it widens so far that a cut name still shows this many
// characters.
const int MaxBookColumnWidth = 180;
const int MinShownChars = 8;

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
        // The watcher observes and returns false, so each event still reaches its own object.
        react(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> react;
};

// A type without a picture of its own, the local one included, gets the plain book.
QString bookIcon(int type)
{
    switch (type) {
    case Enums::BT_Connection:
        return QStringLiteral(":/book/img/book/connect.png");
    case Enums::BT_Network:
        return QStringLiteral(":/book/img/book/net.png");
    default:
        return QStringLiteral(":/book/img/book/book.png");
    }
}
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
    // One filter serves two objects, the scroll bar's container and the window itself, and tells
    // them apart by `watched`. The tests of mainToolBar and popUp are needed because the filter is
    // installed before either is made, while the constructor goes on to resize and move the
    // window.
    auto* watcher = new EventWatcher(this, [this, scrollBarBox](QObject* watched, QEvent* event) {
        if (watched == scrollBarBox
            && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
            fitLeftColumn();
        else if (watched == this && event->type() == QEvent::Resize && mainToolBar
            && static_cast<QResizeEvent*>(event)->oldSize().width()
                != static_cast<QResizeEvent*>(event)->size().width())
            fitToolbar();
        else if (watched == this && event->type() == QEvent::Show && firstBookHintPending)
            QTimer::singleShot(0, this, &MainWindow::showFirstBookHint);
        else if (watched == this && event->type() == QEvent::Move && popUp && popUp->isVisible()) {
            // A hint stays beside its target when the window moves.
            auto* move = static_cast<QMoveEvent*>(event);
            // The hint moves by the same step as the window: from (100, 100) to (130, 90) it goes
            // 30 right and 10 up.
            popUp->move(popUp->pos() + move->pos() - move->oldPos());
        }
    });
    watcher->setObjectName(QStringLiteral("layoutWatcher"));
    scrollBarBox->installEventFilter(watcher);
    installEventFilter(watcher);

    // The settings come first, because the fonts, the geometry, the style sheet, the language and
    // the toolbar below are all taken from them.
    globalSettings.Read(GetGlobalIniPath());
    if (uf()) {
        uf()->theme = globalSettings.theme;
        uf()->SetFont(globalSettings.fontFamily, globalSettings.fontSize);
    }

    // With no stored geometry the window takes half of the free screen in each direction and sits
    // in its centre: 1920 x 1040 gives 960 x 520. Without a screen, 1024 x 768 is assumed.
    if (globalSettings.geometry.isEmpty()) {
        const QRect area = QGuiApplication::primaryScreen()
            ? QGuiApplication::primaryScreen()->availableGeometry()
            : QRect(0, 0, 1024, 768);
        resize(area.width() / 2, area.height() / 2);
        move(area.center() - rect().center());
    } else {
        restoreGeometry(globalSettings.geometry);
    }
    restoreState(globalSettings.state, 0);

    qApp->setStyleSheet(globalSettings.GetStyle());
    qApp->setPalette(globalSettings.GetPalette());

    lastPath = globalSettings.lastPath;

    QDir appDir(Settings::AppFolder());
    if (!appDir.exists(QStringLiteral("Books")))
        appDir.mkpath(QStringLiteral("Books"));
    booksPath = QDir(appDir.filePath(QStringLiteral("Books"))).absolutePath();

    // The language must be set before the title and the toolbar, whose texts are translated once,
    // when they are built.
    if (Translator::s_pInstance)
        Translator::s_pInstance->currentLanguage = globalSettings.lang;
    // The title (and the taskbar entry) speak the interface language.
    setWindowTitle(Const::AppName());

    createToolbar();
    UpdateButtons();

    popUp = new PopUp(this);
    eventsDialog = new modalEventsList(this, this);
    eventsDialog->setObjectName(QStringLiteral("modalEventsList"));
    connect(eventsDialog, &QDialog::finished, this, &MainWindow::dlgEventsFinished);
    eventsDialog->hide();

    CreateMenuBooks();

    // Shown once the window is, below the Control button.
    firstBookHintPending = bookCount <= 0;
}

MainWindow::~MainWindow()
{
    stopBackgroundWork();
    // The page uses the window's services until it is gone.
    delete bookPage;
    bookPage = nullptr;
    // The watcher goes before mainUi: its reaction reads mainUi, and the child widgets may still
    // send it events while the base class deletes them.
    delete findChild<QObject*>(QStringLiteral("layoutWatcher"), Qt::FindDirectChildrenOnly);
    delete mainUi;
}

// Makes the parts that the constructor leaves null. ShowProgress uses progressPanel without
// testing it, and opening a local book asks localEngine and controlPage, so this has to run before
// the first OpenBook.
void MainWindow::Init(const QString& startArgument)
{
    createTrayMenu();

    progressPanel = new panelProgress(this);
    progressPanel->hide();

    autoCloseTimer = new QTimer(this);
    autoCloseTimer->setObjectName(QStringLiteral("autoCloseTimer"));
    connect(autoCloseTimer, &QTimer::timeout, this, &MainWindow::timerAutocloseTimeout);
    // Polls five times a second while a dialog or menu holds the auto-close back;
    // StartAutoCloseTimer and autoCloseHoldCheck stop it.
    autoCloseHold = new QTimer(this);
    autoCloseHold->setInterval(200);
    connect(autoCloseHold, &QTimer::timeout, this, &MainWindow::autoCloseHoldCheck);

    // Books open through the program's own driver.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("KSQLITE")))
        QSqlDatabase::registerSqlDriver(QStringLiteral("KSQLITE"), new QSqlDriverCreator<SQLiteCipherDriver>);

    localEngine = new Revo(static_cast<RevoWindowOwner*>(this));
    netClient = nullptr;

    // The Control page is made once and then shown or hidden in the same layout as the book pages,
    // which are built anew for each book.
    controlPage = new sdiBooks(this);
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

// Overrides what the system says about a tray; a negative number hands the question back to the
// system.
void MainWindow::SetTrayAvailability(int available)
{
    g_trayAvailability = available;
}

bool MainWindow::TrayAvailable()
{
    if (g_trayAvailability >= 0)
        return g_trayAvailability > 0;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Gives the folder `name` inside the books folder. When it does not exist and is not to be made,
// or cannot be made, the books folder itself comes back, so a caller that needs the subfolder has
// to compare the result.
QDir MainWindow::Dir(QString name, bool create)
{
    QDir dir(booksPath);
    if (dir.exists(name) || (create && dir.mkpath(name)))
        dir.cd(name);
    return dir;
}

void MainWindow::showFirstBookHint()
{
    if (!firstBookHintPending)
        return;
    // Cleared before the book count is looked at, so the hint is tried once. The count is read
    // again because this call is queued from the show event and the list may have been rebuilt
    // since the flag was set.
    firstBookHintPending = false;
    if (bookCount > 0)
        return;
    const QPoint p = btnControl->mapToGlobal(QPoint(0, btnControl->height()));
    popUp->Show(
        Translator::T(QStringLiteral("Go to Control to create first book")), p.x() + 10, p.y(), 10000, false);
}

void MainWindow::ShowHint(const QString& text, int x, int y, int duration, bool alignRight)
{
    // Any other hint, shown or hidden, cancels the waiting first-book hint, since both use the
    // same pop-up.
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

QList<QToolButton*> MainWindow::toolbarButtons() const
{
    return {btnControl, btnSettings, btnEvents, btnWork};
}

void MainWindow::createToolbar()
{
    // The buttons and the title are children of the bar and go with it. The pointers to them
    // dangle from here until each is assigned again below.
    if (mainToolBar) {
        removeToolBar(mainToolBar);
        delete mainToolBar;
        mainToolBar = nullptr;
    }
    const auto style = Qt::ToolButtonStyle(globalSettings.toolButtonStyle);
    const QSize iconSize = globalSettings.iconSize;

    mainToolBar = new QToolBar(this);
    mainToolBar->setObjectName(QStringLiteral("toolBar"));
    mainToolBar->setMovable(false);
    mainToolBar->setToolButtonStyle(style);
    mainToolBar->setIconSize(iconSize);
    mainToolBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // `icon` is what the button shows at first; `source` is kept as the IconSource property for
    // later scaling. Control passes no source, and Network passes a source but no first icon.
    auto makeButton = [&](const char* name, const char* text, const QString& icon, const QString& source,
                          bool checkable) {
        auto* b = new QToolButton(mainToolBar);
        b->setObjectName(QLatin1String(name));
        b->setText(Translator::T(QLatin1String(text)));
        if (!icon.isEmpty())
            b->setIcon(QIcon(icon));
        if (!source.isEmpty())
            b->setProperty(IconSource, source);
        b->setCheckable(checkable);
        b->setToolButtonStyle(style);
        b->setIconSize(iconSize);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        return b;
    };

    btnControl
        = makeButton("btn_Control", "Control", QStringLiteral(":/ctrl/img/ctrl/books.png"), QString(), true);
    connect(btnControl, &QToolButton::clicked, this, &MainWindow::btnControlClicked);
    btnControl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    btnControl->adjustSize();
    mainToolBar->addWidget(btnControl);
    // The bar's height comes from the Control button's own size plus 6 pixels. Once that is
    // measured, the button may expand again to fill the bar.
    mainToolBar->setFixedHeight(btnControl->height() + 6);
    btnControl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    const QString bell = QStringLiteral(":/field/img/field/field_bell.png");
    btnEvents = makeButton("btn_Events", "Events", bell, bell, true);
    connect(btnEvents, &QToolButton::clicked, this, &MainWindow::btnEventsClicked);
    mainToolBar->addWidget(btnEvents);
    btnEvents->setEnabled(false);

    // Book names are shown as they are, never as markup, and elided.
    titleLabel = new TitleLabel(mainToolBar);
    titleLabel->setObjectName(QStringLiteral("btn_Up"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; } "));
    titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    titleLabel->setFixedHeight(btnControl->height());
    // A longer title leaves less room for the buttons, so each change of the text fits the bar
    // again.
    titleLabel->OnTextChange([this]() { fitToolbar(); });
    mainToolBar->addWidget(titleLabel);

    btnWork = makeButton("btn_Work", "Network", QString(), QStringLiteral(":/ctrl/img/ctrl/lan.png"), false);
    connect(btnWork, &QToolButton::clicked, this, &MainWindow::openWorkInfo);
    mainToolBar->addWidget(btnWork);
    btnWork->setEnabled(false);

    const QString gear = QStringLiteral(":/ctrl/img/ctrl/settings.png");
    btnSettings = makeButton("btn_Settings", "Tools", gear, gear, false);
    // A click opens the menu at once, so this button has no clicked handler.
    btnSettings->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(btnSettings);
    menu->setObjectName(QStringLiteral("menu_Tools"));
    menu->addAction(Translator::T(QStringLiteral("Settings")), this, &MainWindow::openSettings);
    menu->addAction(Translator::T(QStringLiteral("Help")), this, &MainWindow::openOnlineHelp);
    menu->addAction(Translator::T(QStringLiteral("About")), this, &MainWindow::openAbout);
    menu->addSeparator();
    menu->addAction(Translator::T(QStringLiteral("Exit")), this, &MainWindow::btnExitClicked);
    btnSettings->setMenu(menu);
    mainToolBar->addWidget(btnSettings);

    addToolBar(Qt::TopToolBarArea, mainToolBar);
    if (uf())
        WidgetStyler(uf()->theme).ApplyStylesheet(mainToolBar->layout());
    btnControl->adjustSize();
    titleLabel->setFixedHeight(btnControl->height());
    adjustToolbarButtons();
}

// Every button must stay in the bar (its overflow menu would be cut off by
// the bar's fixed height), at the window's width.
void MainWindow::adjustToolbarButtons()
{
    if (!uf())
        return;
    if (!toolbarFitter)
        toolbarFitter = new ToolbarFitter(uf(), this);
    // The buttons and the look are handed over at each call, because createToolbar may have
    // replaced the buttons and the settings may have changed.
    toolbarFitter->setRow(mainToolBar->layout(), toolbarButtons(),
        2 * style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, mainToolBar));
    toolbarFitter->setLook(Qt::ToolButtonStyle(globalSettings.toolButtonStyle), globalSettings.iconSize);
    // The book's name may take the room of the extra width, not of the texts;
    // some room is kept for the title and for rounding in the bar's layout.
    const QString title = titleLabel->fullText();
    // A name 100 pixels wide asks for 112; without an open book the buttons may use the title's
    // room.
    const int titleRoom = title.isEmpty() ? 0 : titleLabel->fontMetrics().horizontalAdvance(title) + 12;
    toolbarFitter->fit(width(), titleRoom, fontMetrics().averageCharWidth() * 4);
}

// Fits the toolbar to the window's width and its height to the buttons.
void MainWindow::fitToolbar()
{
    adjustToolbarButtons();
    mainToolBar->setIconSize(globalSettings.iconSize);
    btnControl->adjustSize();
    const int buttonHeight = btnControl->height();
    mainToolBar->setFixedHeight(buttonHeight + 6);
    titleLabel->setFixedHeight(buttonHeight);
}

// Brings the book column and the toolbar in line with the current settings. It styles the column,
// finds the width its longest name needs, limits that and gives the same width to every book
// button. The toolbar is fitted last. CreateMenuBooks calls it after each rebuild.
void MainWindow::UpdateButtons()
{
    if (bookPage)
        bookPage->UpdateButtons();
    const QSize iconSize = globalSettings.iconSize;
    QVBoxLayout* column = mainUi->layoutToolbar;
    // Styled first: the style sets the sizes measured below. The buttons
    // carry no sheet of their own: the column's sheet styles them all.
    QWidget* contents = mainUi->scrollAreaWidgetContents;
    const QString sheet = Style::BookColumn(uf() ? uf()->theme : globalSettings.theme);
    if (contents->styleSheet() != sheet)
        contents->setStyleSheet(sheet);
    int widest = 0;
    QList<QToolButton*> books;
    // The book buttons share font, style and icon size: the one with the
    // widest name is the widest, so only its size hint (and the checked
    // one's, whose style may differ) is measured.
    BookButton* widestName = nullptr;
    // Starts below zero so that even a name without any width is chosen.
    int widestAdvance = -1;
    for (int i = 0; i < column->count(); ++i) {
        auto* button = dynamic_cast<BookButton*>(column->itemAt(i)->widget());
        if (!button)
            continue;
        books << button;
        button->setIconSize(iconSize);
        // A button that needs scaling but has no source is left out of the measuring. It is
        // already in `books`, so it still gets the common width.
        if (!scaleIconIfNeeded(button, iconSize))
            continue;
        button->ensurePolished();
        const int advance = button->textAdvance();
        if (advance > widestAdvance) {
            widestAdvance = advance;
            widestName = button;
        }
        if (button->isChecked())
            widest = qMax(widest, button->sizeHint().width());
    }
    // A long name is elided rather than widening the column (and the window),
    // yet never so far that a large font leaves a letter or two of it.
    int bound = MaxBookColumnWidth;
    if (widestName) {
        const int full = widestName->sizeHint().width();
        widest = qMax(widest, full);
        // The part that is not text, plus eight average characters. With a full width of 1000, a
        // text of 960 and characters of 30 this is 40 + 240 = 280, which lifts the bound above
        // 180; with characters of 9 it is 112 and the bound stays.
        const int readable
            = full - widestAdvance + widestName->fontMetrics().averageCharWidth() * MinShownChars;
        bound = qMax(bound, readable);
    }
    widest = qMin(widest, bound);
    // Zero means that no button was measured; the column then keeps its width.
    if (widest != 0) {
        // A maximum width of 0 is how showLeftMenu hides the column. The new width is then just
        // stored, and showLeftMenu applies it when the column returns.
        const bool collapsed = mainUi->scrollArea->maximumWidth() == 0;
        bookColumnWidth = widest;
        mainUi->scrollAreaWidgetContents->setFixedWidth(widest);
        savedLeftWidth = qint16(widest);
        for (QToolButton* b : books)
            b->setFixedWidth(widest);
        if (!collapsed)
            fitLeftColumn();
    }
    // Buttons inside a toolbar are measured with the toolbar's icon size.
    mainToolBar->setIconSize(iconSize);
    fitToolbar();
    mainToolBar->adjustSize();
}

// Builds the column of book buttons from the folders on disk and counts them in bookCount. It can
// be called again whenever a book may have come or gone. Afterwards no button is checked, so a
// caller with a book open has to mark it through uncheckToolButtons.
void MainWindow::CreateMenuBooks()
{
    QVBoxLayout* column = mainUi->layoutToolbar;
    // Built hidden: the new buttons are then shown and laid out once, with
    // the column, not one by one.
    QWidget* contents = mainUi->scrollAreaWidgetContents;
    const bool visible = contents->isVisible();
    if (visible)
        contents->hide();
    // The buttons of books still listed are kept, so a rebuild after one
    // change builds one button; the others are deleted at the end.
    QHash<QString, BookButton*> kept;
    // takeAt hands over the layout item but leaves its widget alive, so the item is deleted here
    // while a book's button is kept. The stretch at the end has no widget, and deleting null does
    // nothing.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (auto* button = dynamic_cast<BookButton*>(item->widget()))
            kept.insert(button->text(), button);
        else
            delete item->widget();
        delete item;
    }

    QDir books(booksPath);
    const QStringList folders
        = books.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    const QSize iconSize = globalSettings.iconSize;
    for (const QString& name : folders) {
        // These two folders sit among the books but are not listed as books.
        if (name == QLatin1String("_import") || name == QLatin1String("_export"))
            continue;
        const QDir folder(books.filePath(name));
        int type = Enums::BT_Local;
        // A folder counts as a book when it holds the ini file or the database file. An ini
        // without a type means a local book, and so does a database without an ini.
        if (folder.exists(QStringLiteral("KestBook1_0.ini"))) {
            QSettings ini(folder.filePath(QStringLiteral("KestBook1_0.ini")), QSettings::IniFormat);
            const QString key = QStringLiteral("Properties/Type");
            if (ini.contains(key))
                type = ini.value(key).toInt();
        } else if (!folder.exists(QStringLiteral("KestBook1_0.kdb"))) {
            continue;
        }
        // take also removes the button from `kept`, so what remains there after the loop belongs
        // to books that are gone.
        BookButton* button = kept.take(name);
        if (button) {
            button->setChecked(false);
        } else {
            button = new BookButton(name, mainUi->scrollAreaWidgetContents);
            button->setObjectName(QStringLiteral("tool_"));
            button->setCheckable(true);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setContextMenuPolicy(Qt::PreventContextMenu);
            connect(button, &QToolButton::clicked, this, &MainWindow::toolBookClicked);
        }
        button->setIconSize(iconSize);
        const QString icon = bookIcon(type);
        // The property tells whether the book's type has changed; an unchanged button keeps its
        // icon.
        if (button->property(IconSource).toString() != icon) {
            button->setIcon(sizedIcon(icon, iconSize));
            button->setProperty(IconSource, icon);
        }
        column->addWidget(button);
    }
    qDeleteAll(kept);
    // Children and focus chain in the column's order, as if built anew.
    QWidget* previous = nullptr;
    for (int i = 0; i < column->count(); ++i) {
        QWidget* button = column->itemAt(i)->widget();
        button->raise();
        if (previous)
            QWidget::setTabOrder(previous, button);
        previous = button;
    }
    column->addStretch(1);
    // UpdateButtons styles the column.
    UpdateButtons();
    // The stretch is an item too: three books make four items.
    bookCount = column->count() - 1;
    if (visible)
        contents->show();
}

// Hides the column by giving it a fixed width of 0 and keeps its former width in savedLeftWidth.
// Showing it puts that width back, where 0 means that there is nothing to restore, and then makes
// room for the scroll bar. Hiding also clears the title, as no book is open then.
void MainWindow::showLeftMenu(bool show)
{
    if (!show) {
        titleLabel->clear();
        mainUi->layout_Form->setSpacing(0);
        savedLeftWidth = qint16(mainUi->scrollArea->width());
        mainUi->scrollArea->setFixedWidth(0);
    } else {
        mainUi->layout_Form->setSpacing(6);
        if (savedLeftWidth != 0)
            mainUi->scrollArea->setFixedWidth(savedLeftWidth);
        savedLeftWidth = 0;
        fitLeftColumn();
    }
}

// The column is as wide as its buttons plus, while the books do not all fit,
// the scroll bar, which thus never covers them.
void MainWindow::fitLeftColumn()
{
    QScrollArea* area = mainUi->scrollArea;
    // A hidden column must stay hidden, although the scroll bar's events call this at any time.
    if (bookColumnWidth <= 0 || area->maximumWidth() == 0)
        return;
    const QScrollBar* bar = area->verticalScrollBar();
    // isVisibleTo asks whether the bar would show inside the area, so the answer also holds while
    // the window itself is hidden. Buttons of 150 and a bar of 16 make 166.
    const int extra = bar->isVisibleTo(area) ? bar->sizeHint().width() : 0;
    area->setFixedWidth(bookColumnWidth + extra);
}

// Checks the button of the given book and unchecks the others; an empty name unchecks them all.
// Setting the state here does not open a book, because the buttons react to clicked, which
// setChecked does not emit.
void MainWindow::uncheckToolButtons(const QString& bookName)
{
    QVBoxLayout* column = mainUi->layoutToolbar;
    for (int i = 0; i < column->count(); ++i) {
        if (auto* button = qobject_cast<QToolButton*>(column->itemAt(i)->widget()))
            button->setChecked(!bookName.isEmpty() && button->text() == bookName);
    }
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
    // The panel is made at first use and then kept in the layout, where hideWidgets hides it with
    // the other pages.
    if (!newsPanel) {
        newsPanel = new sdiPromo(this);
        mainUi->mainLayout->addWidget(newsPanel, 0);
    }
    newsPanel->show();
}

// `checked` is the state after the click. Releasing the button goes back to the books: the list is
// read again and the book selected on the Control page opens, but with no books the button stays
// down. Pressing it closes the open book and shows the Control page with that book selected.
void MainWindow::btnControlClicked(bool checked)
{
    HideHint();
    // Disabled for the whole change, since closing or opening a book may run the event loop and a
    // second click would start the change again inside itself.
    btnControl->setEnabled(false);
    if (!checked) {
        CreateMenuBooks();
        if (bookCount < 1)
            btnControl->setChecked(true);
        else if (controlPage && !controlPage->selectedBook.isEmpty())
            OpenBook(controlPage->selectedBook, -1, false);
    } else {
        // Copied first, because CloseDB clears currentBook.
        const QString previous = currentBook;
        if (bookPage)
            bookPage->Close();
        CloseDB(currentBook);
        showLeftMenu(false);
        uncheckToolButtons(QString());
        hideWidgets();
        if (controlPage) {
            controlPage->show();
            controlPage->SelectBook(previous);
        }
    }
    btnControl->setEnabled(true);
}

void MainWindow::toolBookClicked(bool checked)
{
    auto* button = qobject_cast<QToolButton*>(sender());
    if (!button)
        return;
    // A click on the checked button has just unchecked it. Its book is already the open one, so
    // the mark is put back and nothing opens.
    if (!checked) {
        button->setChecked(true);
        return;
    }
    OpenBook(button->text(), -1, false);
}

// ------------------------------------------------- opening and closing

int MainWindow::getBookType(QString name)
{
    // Gives -1 for an empty name or a folder that is not there, and the local type when the ini or
    // its type entry is missing.
    QDir folder(booksPath);
    if (name.isEmpty() || !folder.cd(name))
        return -1;
    if (!folder.exists(QStringLiteral("KestBook1_0.ini")))
        return Enums::BT_Local;
    QSettings ini(folder.filePath(QStringLiteral("KestBook1_0.ini")), QSettings::IniFormat);
    const QString key = QStringLiteral("Properties/Type");
    if (!ini.contains(key))
        return Enums::BT_Local;
    return ini.value(key).toInt();
}

bool MainWindow::loadDb(QString name)
{
    // Loads nothing: it tells whether the book's folder exists, which OpenBook and openBookDb want
    // to know before they touch a connection.
    return !name.isEmpty() && QDir(booksPath).exists(name);
}

// Makes `name` the open book. Record `recId` is passed to its page, and -1 means no particular
// record. A local book has its database opened, with a password prompt if needed, and its page
// loaded before this returns. For a remote one the connection is started and the page built, but
// the page is not loaded here and the progress overlay stays. If the password prompt is cancelled
// or the database fails to open, the promo page is shown and no book is open.
void MainWindow::OpenBook(QString name, int recId, bool openEditor)
{
    // The book is already open, so its page and connection stay and at most the record changes.
    if (name == currentBook) {
        if (recId != -1 && bookPage)
            bookPage->GotoRecord(recId);
        return;
    }
    if (!currentBook.isEmpty()) {
        // The page sends back what it still holds while the book is open.
        if (bookPage)
            bookPage->Close();
        CloseDB(currentBook);
    }

    showLeftMenu(true);
    uncheckToolButtons(name);
    btnControl->setChecked(false);
    hideWidgets();

    const int type = getBookType(name);
    // A network book is reached through the client when the Control page's WorkAsServer says so,
    // and is opened directly otherwise. WorkLocal asks the same question for each request.
    const bool remote = type == Enums::BT_Connection
        || (type == Enums::BT_Network && controlPage && controlPage->WorkAsServer(name));
    bool protectedBook = false;
    if (remote) {
        ShowProgress(true, false, false);
        SetProgressTitle(Translator::T(QStringLiteral("Connecting to book %1...")).arg(name));
        connectToBook(name);
    } else {
        // A book opened directly never sends its requests to a remote book
        // opened before it.
        if (netClient)
            disconnectFromBook();
        remoteBookType = -1;
        if (!loadDb(name))
            return;
        bool ok = false;
        OpenFailure failure;
        // The old handle is let go before openBookDb runs, here and before each new try: that
        // method may remove the connection, and Qt wants no copy of it alive by then.
        bookDb = QSqlDatabase();
        bookDb = openBookDb(name, &ok, QString(), false, false, false, &failure);
        // Records that the book did not open without a password. It stays true after the right one
        // is typed, and the page is told so.
        protectedBook = !ok;
        while (!ok) {
            // Only a password can help: anything else is shown once.
            if (!failure.needsPassword) {
                bookDb = QSqlDatabase();
                CloseDB(name);
                msgBox(failure.message, Enums::MT_Error, this);
                openPromo();
                return;
            }
            // Asks again after each wrong password, until one opens the book, the failure turns
            // out to be of another kind or the user cancels.
            modalPassword prompt(this, false);
            if (prompt.exec() != QDialog::Accepted) {
                bookDb = QSqlDatabase();
                CloseDB(name);
                openPromo();
                return;
            }
            bookDb = QSqlDatabase();
            bookDb = openBookDb(name, &ok, prompt.GetValue(), false, false, false, &failure);
        }
        DB::CreateSystemTables(&bookDb);
        DB::UpdateSystemTables(&bookDb);
        if (localEngine)
            localEngine->SetCurrentBook(name, &bookDb);
        // Books with event checking on are collected by the Control page
        // whether they are open or not.
        if (controlPage && !controlPage->ownBooks.value(name).checkEvents)
            controlPage->GatherBookEvents(name);
    }

    if (bookPage) {
        // The old page may still be on the stack (a request's answer handled
        // inside it): it goes once control returns to the event loop.
        disconnect(bookPage, nullptr, this, nullptr);
        mainUi->mainLayout->removeWidget(bookPage);
        bookPage->hide();
        bookPage->deleteLater();
        bookPage = nullptr;
    }
    currentBook = name;
    bookPage = new formBook(this, name, protectedBook, recId, openEditor);
    // The overload without `wait` is picked, so each request of the page is sent as one that waits
    // for an answer.
    connect(bookPage, &formBook::RequestData, this,
        qOverload<Enums::RCode, QByteArray>(&MainWindow::sendRequest));
    mainUi->mainLayout->addWidget(bookPage, 1);
    bookPage->show();
    titleLabel->setText(name);

    if (!remote) {
        // The in-process engine answers during the call, so the overlay can go right after it.
        bookPage->Load();
        HideProgress();
    }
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

// Closes the database connection `name` and leaves no book open. Whoever still holds the
// connection lets go first: the auto-close timer is stopped, the engine forgets its pointer to
// bookDb, then bookDb is emptied, and only then is the connection removed. An open page must be
// closed before this, as it may still send data on closing.
void MainWindow::CloseDB(const QString& name)
{
    StartAutoCloseTimer(false);
    if (localEngine && localEngine->currentBookName() == name)
        localEngine->SetCurrentBook(QString(), nullptr);
    if (bookDb.isValid() && bookDb.connectionName() == name)
        bookDb = QSqlDatabase();
    if (!name.isEmpty() && QSqlDatabase::contains(name)) {
        {
            // The inner block ends the life of `db` before removeDatabase, which warns and breaks
            // queries while a copy exists.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // Events are removed for the book that was open, even if `name` is another one. Callers pass
    // currentBook itself as `name`, so it must not be cleared before the last use of `name`.
    const QString closing = currentBook;
    if (!closing.isEmpty())
        RemoveBookEvents(closing);
    currentBook.clear();
}

// ---------------------------------------------------- auto-close timer

void MainWindow::SetAutoCloseMinuteMs(int ms)
{
    // Zero or a negative number restores the real minute.
    g_autoCloseMinuteMs = ms > 0 ? ms : 60000;
}

// Starts the countdown for the present page, or stops it. The page is remembered so that a
// countdown begun for one book cannot close the next. A call while the countdown runs starts it
// from the beginning.
void MainWindow::StartAutoCloseTimer(bool start)
{
    if (!autoCloseTimer)
        return;
    autoCloseHold->stop();
    if (!start) {
        autoCloseTimer->stop();
        autoClosePage = nullptr;
        return;
    }
    autoClosePage = bookPage;
    // A setting below 1 counts as one minute; 5 minutes make 300000 ms.
    autoCloseTimer->start(qMax(1, globalSettings.autoCloseMinutes) * g_autoCloseMinuteMs);
}

// A dialog, message box, menu, file dialog or drag is running its own loop.
bool MainWindow::modalLoopRunning()
{
    // The window's own loop is level 1. A higher level means a nested loop, such as a drag, that
    // the two widget tests do not see.
    return QApplication::activeModalWidget() || QApplication::activePopupWidget()
        || QThread::currentThread()->loopLevel() > 1;
}

void MainWindow::timerAutocloseTimeout()
{
    autoCloseTimer->stop();
    // The book was closed or replaced after the countdown began.
    if (!bookPage || bookPage != autoClosePage)
        return;
    if (modalLoopRunning()) {
        // Held: the period starts again once the loop has ended.
        autoCloseHold->start();
        return;
    }
    // The same steps as when a book is closed by hand: the page first, while it can still send,
    // then the database. deleteLater leaves the page alive until the event loop is reached again,
    // so code of the page that is still running can finish.
    autoClosePage = nullptr;
    bookPage->Close();
    CloseDB(currentBook);
    disconnect(bookPage, nullptr, this, nullptr);
    mainUi->mainLayout->removeWidget(bookPage);
    bookPage->hide();
    bookPage->deleteLater();
    bookPage = nullptr;
    openPromo();
}

void MainWindow::autoCloseHoldCheck()
{
    if (!bookPage || bookPage != autoClosePage) {
        autoCloseHold->stop();
        return;
    }
    // The end of the dialog counts as activity: the full period starts again instead of the book
    // closing at once.
    if (!modalLoopRunning())
        StartAutoCloseTimer(true);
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
    // Without a parent the box belongs to the main window. exec returns when the box is closed, so
    // the caller waits here.
    QMessageBox box(parent ? parent : this);
    box.setWindowTitle(title);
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
    box.setText(text);
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(yesText);
    box.button(QMessageBox::No)->setText(noText);
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    // Escape and the window's close button count as No, so Yes comes back after a real click on it
    // and in no other case.
    box.setEscapeButton(QMessageBox::No);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::No;
}

int MainWindow::msgMulti(
    const QString& title, const QString& text, QMessageBox::Icon icon, QStringList labels, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(icon);
    QList<QAbstractButton*> buttons;
    for (const QString& label : labels)
        buttons << box.addButton(label, QMessageBox::ActionRole);
    box.exec();
    // Gives the place of the clicked label in `labels`, or -1 when the box was closed without one.
    // Labels should differ: for "A", "B", "A" a click on the third gives 0.
    const int clicked = buttons.indexOf(box.clickedButton());
    return clicked < 0 ? -1 : labels.indexOf(labels.at(clicked));
}

// ---------------------------------------------------- progress overlay

void MainWindow::letEventsThrough()
{
    // Lets the overlay paint in the middle of a long action. User input is left out, so that a
    // click cannot start another action inside the running one; timers and queued calls do run,
    // and callers must expect that.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Covers the window with the overlay and freezes the window at its present size, because the
// overlay is sized once and would not follow. Each call needs a HideProgress later, or the window
// can no longer be resized.
void MainWindow::ShowProgress(bool white, bool styleFlag, bool showCancel)
{
    setMinimumSize(size());
    setMaximumSize(size());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    progressPanel->SetStyle(white, styleFlag);
    progressPanel->ShowCancel(showCancel);
    progressPanel->SetLabelText(QString());
    progressPanel->resize(size());
    progressPanel->move(0, 0);
    progressPanel->Appear();
    letEventsThrough();
}

void MainWindow::SetProgressTitle(QString text)
{
    progressPanel->SetLabelText(text);
    letEventsThrough();
}

void MainWindow::HideProgress()
{
    // Lifts the size limits set by ShowProgress. It also works when no overlay was shown.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (progressPanel)
        progressPanel->Fade();
}

void MainWindow::UpdateProgress()
{
    letEventsThrough();
}

bool MainWindow::IsProgressVisible() const
{
    return progressPanel && progressPanel->isAppearing();
}

// ------------------------------------------------- template catalogue

void MainWindow::readRecordTemplates()
{
    auto iconOf
        = [](const QList<int>& types) { return uf() ? QIcon(uf()->MakeTemplateIcon(types)) : QIcon(); };
    defaultTemplateIcon = iconOf({Enums::FT_String});
    const QStringList stored = Settings::ReadTemplates(GetGlobalIniPath());
    // Each stored entry adds one item to templateDescriptions, templateTexts and templateIcons, so
    // one index fits all three. An entry that does not parse gives an empty list of fields but
    // still adds its items, which keeps the lists in step.
    for (const QString& entry : stored) {
        const QString text = Str2::FromBase64(entry);
        const QJsonArray data
            = QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("data")).toArray();
        // Owns the fields for one round of the loop; they are needed for the header and the colour
        // and are deleted with it.
        std::vector<std::unique_ptr<omField>> owned;
        QList<int> types;
        QStringList lines;
        for (const QJsonValue& v : data) {
            const QJsonObject element = v.toObject();
            const int type = element.value(QStringLiteral("type")).toInt(0);
            // A type for which no field can be made is left out of both the icon and the
            // description.
            omField* field = omField::createField(Enums::FieldType(type));
            if (!field)
                continue;
            owned.emplace_back(field);
            field->header = element.value(QStringLiteral("header")).toString();
            field->color = element.value(QStringLiteral("color")).toString();
            types << type;
            const QString typeName = Str2::FieldType(Enums::FieldType(type));
            // Tool tips render markup: a header is shown as typed.
            lines << (field->header.isEmpty() ? typeName
                                              : field->header.toHtmlEscaped() + QLatin1Char(' ') + typeName);
        }
        templateDescriptions << lines.join(QStringLiteral("<br/>"));
        templateTexts << text;
        templateIcons << iconOf(types);
    }
}

// ------------------------------------------------- tray, close, quit

void MainWindow::createTrayMenu()
{
    auto* open = new QAction(Translator::T(QStringLiteral("Open")), this);
    open->setObjectName(QStringLiteral("action_Open"));
    connect(open, &QAction::triggered, this, &MainWindow::showApplication);
    auto* exit = new QAction(Translator::T(QStringLiteral("Exit")), this);
    exit->setObjectName(QStringLiteral("action_Exit"));
    connect(exit, &QAction::triggered, this, &MainWindow::appQuit);

    trayMenu = new QMenu(this);
    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    trayMenu->addAction(open);
    trayMenu->addSeparator();
    trayMenu->addAction(exit);

    trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/img/img/kbook_tray.png")), this);
    trayIcon->setObjectName(QStringLiteral("trayIcon"));
    trayIcon->setToolTip(Const::AppName());
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::trayIconActivated);
    // The tray icon does not own its menu; the window does, as its parent.
    trayIcon->setContextMenu(trayMenu);
    trayIcon->setVisible(true);
}

void MainWindow::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        trayShowHide();
}

void MainWindow::trayShowHide()
{
    // A minimized window counts as not shown, so a double click brings it back instead of hiding
    // it.
    if (!isHidden() && !isMinimized())
        hide();
    else
        showApplication();
}

void MainWindow::showApplication()
{
    // The minimized bit is taken out and the active bit set: a window that was maximized when it
    // was hidden comes back maximized, not as an icon.
    setWindowState((savedWindowState & ~(Qt::WindowMinimized | Qt::WindowActive)) | Qt::WindowActive);
    show();
    activateWindow();
}

// Closing the window does not end the program: the event is refused and the window goes to the
// tray, or is minimized if there is none. The program ends through appQuit.
void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (!TrayAvailable()) {
        // Without a tray a hidden window could not be reached again.
        showMinimized();
        return;
    }
    hide();
    // Saved before the next line drops every state except the minimized one; showApplication needs
    // the maximized bit from here.
    savedWindowState = windowState();
    setWindowState(windowState() & Qt::WindowMinimized);
    // The notice about the tray appears once: the flag is cleared in memory and in the ini file.
    if (globalSettings.firstStart) {
        globalSettings.firstStart = false;
        Settings::WriteKey(GetGlobalIniPath(), QStringLiteral("First"), false);
        if (trayIcon)
            trayIcon->showMessage(Const::AppName(),
                Translator::T(QStringLiteral("KestBook is now in your system tray")),
                QSystemTrayIcon::Information, 3000);
    }
}

void MainWindow::btnExitClicked()
{
    appQuit();
}

// The settings are written before the background work is stopped, as that may take seconds. The
// destructor calls stopBackgroundWork again and then finds little or nothing left to stop.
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
    for (netThread* client : qAsConst(retiredClients)) {
        // Destroying a QThread that still runs ends the program, so a client that outlasts its
        // wait is left undeleted. Each client gets the whole limit, one after the other.
        if (client->wait(ulong(NetTimings::Get().leaveLimit)))
            delete client;
    }
    retiredClients.clear();
    if (controlPage) {
        // keys() gives a copy, so the loop does not depend on runningBooks while stopBook runs.
        const QStringList served = controlPage->runningBooks.keys();
        for (const QString& name : served)
            controlPage->stopBook(name);
    }
    // Served books still loading, or whose load failed, end here too.
    DBManager::StopAll(NetTimings::Get().stopLimit);
    // The page sends what it still holds while its database is open, so CloseDB comes after it.
    if (bookPage)
        bookPage->Close();
    if (!currentBook.isEmpty())
        CloseDB(currentBook);
}

// ------------------------------------------- routing and other pages (least)

void MainWindow::Response(int code, QString text)
{
    Response(code, text.toUtf8());
}

void MainWindow::Response(int code, QByteArray data)
{
    // The login answer concerns the window, not the page, and is handled before the test for a
    // page. Of the other codes just the two ranges below reach the page; the rest are dropped, as
    // is everything while no page exists.
    if (code == Enums::RC_Login) {
        connectedAnswer();
        return;
    }
    if (!bookPage)
        return;
    if ((code >= Enums::RC_LoadTree && code <= Enums::RC_SetFieldProp)
        || (code >= Enums::RC_GetTagsList && code <= Enums::RC_DeleteFileInEncryptedDb))
        bookPage->HandleAnswer(Enums::RCode(code), data);
}

// Decides where a request goes. The local type stays in the program and a connection goes to the
// client. Any other value, including the -1 that OpenBook sets for a book opened directly, leaves
// the decision to the Control page.
bool MainWindow::WorkLocal()
{
    if (remoteBookType == Enums::BT_Local)
        return true;
    if (remoteBookType == Enums::BT_Connection)
        return false;
    return !(controlPage && controlPage->WorkAsServer(currentBook));
}

void MainWindow::sendRequest(Enums::RCode rcode, QByteArray data, bool wait)
{
    if (wait) {
        // Set before the request is handed over, because the in-process engine answers during the
        // call and the answer has to find these values.
        waitingAnswer = true;
        // Kept without a sign, so a code of 200 stays 200; the list of outstanding codes below
        // keeps it as a qint8, where it reads -56. The two must not be compared without a cast.
        awaitedCode = static_cast<unsigned char>(rcode);
    }
    // The in-process engine answers into Response before this returns.
    if (WorkLocal()) {
        // Without an open book the request is dropped without an answer.
        if (localEngine && !currentBook.isEmpty() && bookDb.isOpen())
            localEngine->HandleRequest(rcode, data, QString(), 0);
        return;
    }
    if (!netClient)
        return;
    if (wait)
        outstandingCodes.append(qint8(rcode));
    // Queued, so the slot runs in the thread that netClient lives in and this call returns at
    // once. The arguments are copied into the event.
    QMetaObject::invokeMethod(netClient, "request", Qt::QueuedConnection, Q_ARG(Enums::RCode, rcode),
        Q_ARG(QByteArray, data), Q_ARG(bool, wait));
}

void MainWindow::sendRequest(Enums::RCode rcode, QByteArray data)
{
    sendRequest(rcode, data, true);
}

// Closes and removes the connection of that name, if any.
static void releaseConnection(const QString& name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        // The block ends the handle's life before the connection is removed.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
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
    bool ok = false;
    OpenFailure failure;
    // Ends up as the password that opened the book, empty when it has none, and is passed to the
    // set-password dialog as the current one.
    QString password;
    openBookDb(name, &ok, password, false, false, false, &failure);
    while (!ok) {
        if (!failure.needsPassword) {
            releaseConnection(name);
            msgBox(failure.message, Enums::MT_Error, this);
            return;
        }
        modalPassword prompt(this, true);
        if (prompt.exec() != QDialog::Accepted) {
            releaseConnection(name);
            return;
        }
        password = prompt.GetValue();
        openBookDb(name, &ok, password, false, false, false, &failure);
    }
    (new modalSetPassword(this, name, password, nullptr))->exec();
}

// Changes the password of a book's files and gives false when the book's folder does not exist.
// The book must not be in use meanwhile: if it is the open one, its page and database are closed
// here and it is not opened again.
bool MainWindow::Encrypt(
    const QString& name, const QString& currentPassword, const QString& newPassword, QStringList* errors)
{
    QThread::msleep(100);
    if (name.isEmpty() || !QDir(booksPath).exists(name))
        return false;
    if (currentBook == name) {
        if (bookPage)
            bookPage->Close();
        CloseDB(name);
    }
    // The connection left open by the Password button makes way for one
    // with the key option.
    releaseConnection(name);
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

bool MainWindow::EngineLogOn() const
{
    return globalSettings.log;
}

QString MainWindow::EngineBooksPath() const
{
    return booksPath;
}

void MainWindow::EngineMessage(const QString& text, Enums::MessageType type)
{
    // The null parent makes msgBox use the main window.
    msgBox(text, type, nullptr);
}

// For callers that do not need to know why opening failed; it can show the error itself when asked
// to.
QSqlDatabase MainWindow::TryOpenDb(
    QString name, bool* ok, QString password, bool showErrors, bool closeAfter, bool force)
{
    return openBookDb(name, ok, password, showErrors, closeAfter, force, nullptr);
}

// Opens the connection named after the book, proves that its pages can be read and updates its
// system tables. `ok` and `failure` may be null. `failure` tells a wrong password, which a prompt
// can cure, from anything else. The handle comes back even on failure and may then be closed or
// invalid, so callers go by `ok`.
QSqlDatabase MainWindow::openBookDb(const QString& name, bool* ok, const QString& password, bool showErrors,
    bool closeAfter, bool force, OpenFailure* failure)
{
    OpenFailure why;
    bool good = false;
    // Every way out passes through here, so the out values are set on success and on failure
    // alike.
    auto finish = [&](const QSqlDatabase& db) {
        if (ok)
            *ok = good;
        if (failure)
            *failure = why;
        return db;
    };
    // Takes the handle by reference and empties it, because the connection can be removed cleanly
    // only when no copy is left.
    auto remove = [&](QSqlDatabase& db) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    };

    QSqlDatabase result = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false) : QSqlDatabase();
    if (!loadDb(name)) {
        why.message = Translator::T(QStringLiteral("Error opening database"));
        return finish(result);
    }
    const QString path = QDir(QDir(booksPath).filePath(name)).filePath(QStringLiteral("KestBook1_0.kdb"));

    // An open connection is used again if it was opened with the same password or the caller
    // forces it. Otherwise it is closed and opened anew; without that, a wrong password would seem
    // right as long as the book was open.
    if (result.isValid() && result.isOpen()) {
        if (force || result.password() == password) {
            good = true;
            return finish(result);
        }
        remove(result);
    }
    if (!QSqlDatabase::contains(name))
        result = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
    else
        result = QSqlDatabase::database(name, false);
    result.setDatabaseName(path);
    // SQLite retries for up to 2000 ms when another connection holds a lock, instead of failing at
    // once.
    result.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
    result.setPassword(password);

    if (!result.open()) {
        result.setConnectOptions(QString());
        const QSqlError error = result.lastError();
        // A wrong password is recognised by the driver's error text, in the interface language.
        // The text here and the driver's must stay the same, or the prompt no longer appears.
        why.needsPassword = error.driverText() == Translator::T(QStringLiteral("Invalid password"));
        why.message = Translator::T(QStringLiteral("Error opening database")) + QStringLiteral(": ")
            + error.driverText();
        if (showErrors)
            msgBox(why.message, Enums::MT_Error, this);
        return finish(result);
    }

    // SQLite can open a file without reading its pages, so a wrong password may show at the first
    // statement. These statements force that read.
    const QStringList probes
        = uf() ? BuiltinTexts(GetGlobalIniPath(), uf()->cipher).probeStatements() : QStringList();
    bool probed = true;
    QString probeCode;
    {
        // The block destroys the query before the connection may be removed below.
        QSqlQuery query(result);
        for (const QString& statement : probes) {
            if (!query.exec(statement)) {
                probed = false;
                probeCode = query.lastError().nativeErrorCode();
                break;
            }
        }
    }
    if (probed) {
        DB::UpdateSystemTables(&result);
        good = true;
    } else {
        // SQLITE_NOTADB: the pages do not read with this password.
        why.needsPassword = probeCode == QLatin1String("26");
        why.message = Translator::T(QStringLiteral("Database is used by another application."))
            + QLatin1Char(' ') + Translator::T(QStringLiteral("Connection impossible"));
        if (showErrors)
            msgBox(why.message, Enums::MT_Error, this);
        remove(result);
    }
    // The caller wanted a test: `ok` stays true, but the handle returned is invalid. After a
    // failed probe the handle is already empty, and the test keeps it from being removed twice.
    if (closeAfter && result.isValid())
        remove(result);
    return finish(result);
}
