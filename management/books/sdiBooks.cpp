/*
 * Runs the page that lists the entries of the Books folder and creates, edits, deletes and
 * optimises them. LoadBooks refills the list from the catalogue; selectedBaseChanged copies the
 * list's selection into the catalogue, and the details pane and the archive commands work from
 * that shared selection. The dialogs answer by signals to saveBook and saveConnection, which write
 * to the disk first and reload the list afterwards. Reminder, backup, archive and serving requests
 * are handed on to helper objects. In construction wireJobs has to come before setupControls and
 * connectButtons, because both connect to the archive commands it creates.
 */
#include "management/books/sdiBooks.h"

#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/files/FolderSync.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "management/archive/ArchiveCommands.h"
#include "management/backup/BackupScheduler.h"
#include "management/books/BookCatalogue.h"
#include "management/books/BookFolders.h"
#include "management/books/BookName.h"
#include "management/books/ControlHost.h"
#include "management/dialogs/modalNewBookConn.h"
#include "management/dialogs/modalOwnBook.h"
#include "management/dialogs/modalRemoteBook.h"
#include "management/reminders/ReminderCollector.h"
#include "management/served/ServedBooks.h"
#include "management/served/ServedBooksPanel.h"
#include "storage/book/BookOpener.h"
#include "storage/book/DBOptimizer.h"
#include "storage/book/OptimizerHost.h"
#include "ui_sdiBooks.h"
#include "widgets/layout/InputWidth.h"
#include "widgets/layout/ToolbarFitter.h"
#include "widgets/style/WidgetStyler.h"

#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>

namespace {
using BookFolders::DbName;
using BookFolders::IniName;
const char* IconSource = "iconSource";

// Can be null, so AdjustButtons and deleteBase test the result before they use it.
usefulFunctions* uf()
{
    return usefulFunctions::s_pInstance;
}

const QIcon& typeIcon(int type)
{
    // Static locals are built at the first call, not at program start, when no application object
    // exists yet for icons to rely on. The returned references stay valid for later calls.
    static const QIcon book(QStringLiteral(":/book/img/book/book.png"));
    static const QIcon net(QStringLiteral(":/book/img/book/net.png"));
    static const QIcon connection(QStringLiteral(":/book/img/book/connect.png"));
    if (type == Enums::BT_Connection)
        return connection;
    // A type that is neither connection nor network falls back to the book icon.
    return type == Enums::BT_Network ? net : book;
}

// The optimiser's view of the window: the exact book folder, never the
// Books folder in its place.
class BookOptimizerHost : public OptimizerHost
{
public:
    explicit BookOptimizerHost(AppHost* host)
        : m_host(host)
    {
    }
    QDir Dir(QString name, bool create) override
    {
        // With create false nothing is made on the disk, and a missing folder comes back as a QDir
        // that does not exist.
        QDir books(m_host->BooksPath());
        if (create)
            FolderSync::MakePath(books.filePath(name));
        return QDir(books.filePath(name));
    }
    void ShowProgress(bool white, bool second, bool cancel) override
    {
        m_host->ShowProgress(white, second, cancel);
    }
    void SetProgressTitle(QString text) override { m_host->SetProgressTitle(text); }
    void HideProgress() override { m_host->HideProgress(); }

private:
    // Not owned: the window must outlive this object, which optimizeBase keeps on its stack for
    // one call.
    AppHost* m_host;
};

} // namespace

// A catalogue handed in is used without being given a parent here; with null the page makes its
// own as a child. The initialiser of served reads books, so books has to stay declared before
// served in the class, since members are initialised in declaration order.
sdiBooks::sdiBooks(ControlHost* window, BookCatalogue* catalogue)
    : QWidget(window->HostWindow())
    , books(catalogue ? catalogue : new BookCatalogue(window, this))
    , served(new ServedBooksPanel(window, *books->served(), books->selected(), this))
    , ui(new Ui::sdiBooks)
    , mainWindow(window)
{
    wireJobs(window);

    // Creates the widgets; the steps below reach them through ui, so none of them can move above
    // this call.
    ui->setupUi(this);
    translateUi();
    setupControls();
    WidgetStyler::ForHost(mainWindow).ApplyStylesheet(ui->hl_Main);

    arrangeTabs();
    served->Setup(ui);

    // The state for an empty list. LoadBooks below ends in selectedBaseChanged, which enables
    // these again when it finds an entry, except btn_Optimize2, which it keeps disabled.
    for (QWidget* w : {static_cast<QWidget*>(ui->btn_Edit), static_cast<QWidget*>(ui->btn_Edit2),
             static_cast<QWidget*>(ui->btn_Optimize), static_cast<QWidget*>(ui->btn_Optimize2),
             static_cast<QWidget*>(ui->btn_Password), static_cast<QWidget*>(ui->btn_Export)})
        w->setEnabled(false);

    connect(ui->listBooks, &QListWidget::itemSelectionChanged, this, &sdiBooks::selectedBaseChanged);
    connect(ui->listBooks, &QListWidget::itemDoubleClicked, this, &sdiBooks::baseDoubleClicked);

    // The empty name selects the first entry, so the page opens with its details filled.
    LoadBooks(QString());

    connectButtons();

    // The catalogue has been loaded by LoadBooks at this point. Backups and reminders each get one
    // run here before their helper is armed.
    autoBackupBooks();
    GatherAllEvents();
    reminders()->Arm();
    backups()->Arm();
    // The panel learns only whether at least one name is in the autostart list, not which names
    // those are.
    served->CheckNetwork(!books->autostartNames().isEmpty());
}

BookCatalogue* sdiBooks::catalogue() const
{
    return books;
}

ReminderCollector* sdiBooks::reminders() const
{
    return books->reminders();
}

BackupScheduler* sdiBooks::backups() const
{
    return books->backups();
}

// The page's jobs and the archive commands, and how they tell each other.
void sdiBooks::wireJobs(ControlHost* window)
{
    ArchiveCommands::Page archivePage;
    archivePage.widget = this;
    // Addresses of the catalogue's own objects, not copies: a later change of selection is seen by
    // the archive commands without being told. The catalogue therefore has to live as long as they
    // are in use.
    archivePage.selectedBook = &books->selected();
    archivePage.ownBooks = &books->ownBooks();
    // Callbacks instead of values, because the served state and the names on the disk change while
    // the page is open; they are asked anew at each use.
    archivePage.workAsServer = [this](const QString& name) { return WorkAsServer(name); };
    archivePage.existingNames = [this]() { return getExistNames(); };
    archiveCommands = new ArchiveCommands(window, archivePage, this);
    // The text carried by the signal becomes the name that LoadBooks selects, so the added book is
    // the one shown.
    connect(archiveCommands, &ArchiveCommands::BookAdded, this, &sdiBooks::LoadBooks);
    connect(served, &ServedBooksPanel::DetailChanged, this, &sdiBooks::updateDetail);
}

// The parts of the page that are not shown, the first tabs, the columns.
void sdiBooks::arrangeTabs()
{
    ui->tabWidget_Monitor->hide();
    ui->horLine_BeforeHost->hide();
    ui->labelHost->hide();
    ui->lineHost->hide();

    // The Networking page of the properties is not shown.
    ui->tabWidget_BookProp->removeTab(1);
    // removeTab took the page out without deleting it, so ui pointers into it stay valid; pages
    // behind it moved down by one index.
    ui->tabWidget_BookProp->setCurrentIndex(0);
    ui->tabWidget_Monitor->setCurrentIndex(0);

    ui->tbl_Log->hideColumn(8);
    ui->tbl_Monitor->hideColumn(1);
    ui->tbl_Monitor->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void sdiBooks::connectButtons()
{
    connect(ui->listBooks, &QListWidget::customContextMenuRequested, this, &sdiBooks::dbContextMenu);
    connect(ui->btn_Create, &QToolButton::clicked, this, &sdiBooks::btnCreateClicked);
    connect(ui->btn_Edit, &QToolButton::clicked, this, &sdiBooks::editBase);
    connect(ui->btn_Edit2, &QToolButton::clicked, this, &sdiBooks::editBase);
    connect(ui->btn_EditConn, &QToolButton::clicked, this, &sdiBooks::editConnection);
    connect(ui->btn_Optimize, &QToolButton::clicked, this, &sdiBooks::optimizeBase);
    connect(ui->btn_Password, &QToolButton::clicked, this, &sdiBooks::PasswordRequested);
    connect(ui->btn_Export, &QToolButton::clicked, archiveCommands, &ArchiveCommands::ExportClicked);
    connect(ui->btn_Import, &QToolButton::clicked, archiveCommands, &ArchiveCommands::ImportClicked);
}

sdiBooks::~sdiBooks()
{
    // Every served book is stopped while the form still stands.
    if (books)
        books->served()->StopAll();
    // Deleted by hand because it was given the form in Setup: as a child of the page it would
    // otherwise go only after this body, when ui is already freed. Deleting a child takes it off
    // its parent's list, so it is not deleted a second time.
    delete served;
    served = nullptr;
    delete ui;
}

void sdiBooks::translateUi()
{
    // The captions of the form are themselves the keys for Translator::T. This is meant to run
    // once after setupUi; a second run would look up texts that are already translated.
    for (QToolButton* b :
        {ui->btn_Create, ui->btn_Edit, ui->btn_Import, ui->btn_Export, ui->btn_Optimize, ui->btn_Password}) {
        b->setText(Translator::T(b->text()));
        b->setToolTip(b->text());
    }
    // The twin buttons copy finished captions, so these lines have to follow the loop above.
    ui->btn_Edit2->setText(ui->btn_Edit->text());
    ui->btn_EditConn->setText(ui->btn_Edit->text());
    ui->btn_EditConn->setToolTip(ui->btn_Edit->text());
    ui->btn_Optimize2->setText(ui->btn_Optimize->text());

    ui->tabWidget_Books->setTabText(0, Translator::T(ui->tabWidget_Books->tabText(0)));
    ui->tabWidget_Conn->setTabText(0, Translator::T(ui->tabWidget_Conn->tabText(0)));
    // The list speaks by its tab's caption.
    ui->listBooks->setAccessibleName(ui->tabWidget_Books->tabText(0));
    for (QTabWidget* tabs : {ui->tabWidget_BookProp, ui->tabWidget_Monitor}) {
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setTabText(i, Translator::T(tabs->tabText(i)));
    }
    for (QLabel* label : {ui->labelOwnName, ui->labelOwnType, ui->labelOwnEvents, ui->labelOwnAutoArchive,
             ui->labelHost, ui->labelNetworkAutostart, ui->labelInactivityTimeout, ui->labelChangeReact,
             ui->labelFileStorage, ui->label_Sync, ui->labelConnName, ui->labelConnLogin})
        label->setText(Translator::T(label->text()));
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*> {
             ui->btn_Start, ui->btn_Stop, ui->btn_UploadToYandex, ui->btn_DownloadFromYandex})
        b->setText(Translator::T(b->text()));
}

void sdiBooks::setupControls()
{
    // The fields that show one of a few texts are at least as wide as the
    // longest of them, in their own font.
    InputWidth::KeepAtLeast(ui->lineEvents, {Translator::T("in background"), Translator::T("don't process")});
    InputWidth::KeepAtLeast(ui->lineAutostart, {Translator::T("at startup"), Translator::T("manually")});
    // The texts come from the same Str2 functions that fillBookDetail uses, so the width measured
    // here fits what the pane shows later.
    QStringList types;
    for (Enums::BookType type : {Enums::BT_Local, Enums::BT_Network, Enums::BT_Connection})
        types << Str2::BookType(type);
    InputWidth::KeepAtLeast(ui->lineType, types);
    QStringList archives;
    for (Enums::AutoArchiveType kind : {Enums::AA_None, Enums::AA_Daily, Enums::AA_Weekly, Enums::AA_Monthly})
        archives << Str2::AutoArchive(kind);
    InputWidth::KeepAtLeast(ui->lineAutoArchive, archives);
    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("contextMenu"));
    QAction* open = contextMenu->addAction(Translator::T("Open"), this, &sdiBooks::openBase);
    open->setObjectName(QStringLiteral("action_Open"));
    // In a QMenu the default action is merely drawn with emphasis. Opening by double click is
    // connected separately in the constructor.
    contextMenu->setDefaultAction(open);
    contextMenu->addAction(Translator::T("Edit"), this, &sdiBooks::editBase)
        ->setObjectName(QStringLiteral("action_Edit"));
    // Export and Delete are kept in members because selectedBaseChanged switches them by the type
    // of the entry; Open and Edit stay enabled for each type.
    exportAction
        = contextMenu->addAction(Translator::T("Export"), archiveCommands, &ArchiveCommands::ExportClicked);
    exportAction->setObjectName(QStringLiteral("action_Export"));
    deleteAction = contextMenu->addAction(QIcon(QStringLiteral(":/ctrl/img/ctrl/del.png")),
        Translator::T("Delete"), this, &sdiBooks::deleteBase);
    deleteAction->setObjectName(QStringLiteral("action_Delete"));

    // Only the resource path is stored, as a dynamic property of the button; no icon is set at
    // this point.
    ui->btn_Create->setProperty(IconSource, QStringLiteral(":/ctrl/img/ctrl/add.png"));
    ui->btn_Edit->setProperty(IconSource, QStringLiteral(":/ctrl/img/ctrl/edit.png"));
    ui->btn_EditConn->setProperty(IconSource, QStringLiteral(":/ctrl/img/ctrl/edit.png"));
    ui->btn_Import->setProperty(IconSource, QStringLiteral(":/ctrl/img/ctrl/data_import.png"));
    ui->btn_Export->setProperty(IconSource, QStringLiteral(":/ctrl/img/ctrl/data_export.png"));
    ui->btn_Optimize->setProperty(IconSource, QStringLiteral(":/ctrl/img/ctrl/clean.png"));
}

void sdiBooks::AdjustButtons()
{
    // LoadBooks calls this at each reload. Without the helper object the buttons simply keep the
    // look they have.
    if (!uf())
        return;
    const Settings& settings = mainWindow->GlobalSettings();
    const auto style = Qt::ToolButtonStyle(settings.toolButtonStyle);
    // The rows of commands keep every button whole in the width their tab
    // has: extra width goes first, then texts (which become tool tips).
    if (rowFitters.isEmpty()) {
        // Built at the first call and kept in rowFitters. Later calls reuse them, as building them
        // again at each reload would leave several fitters working on one row.
        const struct
        {
            QLayout* row;
            QList<QToolButton*> buttons;
            QWidget* holder;
        } rows[] = {
            {ui->hl_controlBases, {ui->btn_Create, ui->btn_Import, ui->btn_Export}, ui->tabBases},
            {ui->hl_controlBases_2, {ui->btn_Edit, ui->btn_Optimize, ui->btn_Password}, ui->tabBasesProp},
            {ui->hl_controlBases_3, {ui->btn_EditConn}, ui->tab},
        };
        for (const auto& r : rows) {
            auto* fitter = new ToolbarFitter(uf(), this);
            fitter->setRow(r.row, r.buttons);
            fitter->follow(r.holder);
            rowFitters << fitter;
        }
    }
    for (ToolbarFitter* fitter : qAsConst(rowFitters)) {
        // The look goes in before refit, so that the row is fitted for the current style and icon
        // size and not for the previous ones.
        fitter->setLook(style, settings.iconSize);
        fitter->refit();
    }
    // The buttons of the page not shown keep the look of the settings.
    const QList<QToolButton*> others {ui->btn_Edit2, ui->btn_Optimize2};
    // Minimum widths grow from the measured widths: measure afresh each time.
    for (QToolButton* b : others)
        b->setMinimumWidth(0);
    WidgetStyler::AdjustButtons(style, settings.iconSize, others);
}

// ------------------------------------------------------------ book list

void sdiBooks::LoadBooks(QString name)
{
    // Placed here so that a reload also picks up changed button settings.
    AdjustButtons();
    QListWidgetItem* toSelect = nullptr;
    {
        // clear() and setCurrentItem() would each emit itemSelectionChanged and run
        // selectedBaseChanged on a half-filled list. The block ends with this scope, and the slot
        // is then called once by hand, which also covers a list that came out empty.
        const QSignalBlocker blocker(ui->listBooks);
        ui->listBooks->clear();
        for (const BookFolders::Entry& entry : books->Load()) {
            const QString& folder = entry.name;
            const int type = entry.type;
            // Giving the list as parent appends the item and makes the list its owner.
            auto* item = new QListWidgetItem(typeIcon(type), folder, ui->listBooks);
            // The type travels with the item: editing, deleting and the details pane read it from
            // here instead of asking the catalogue again.
            item->setData(Qt::UserRole, type);
            // The first match wins and letter case counts. With entries A and B, an empty name
            // selects A and "B" selects B, while "b" or "C" selects nothing and the details are
            // cleared.
            if (!toSelect && (name.isEmpty() || folder == name))
                toSelect = item;
        }
        if (toSelect)
            ui->listBooks->setCurrentItem(toSelect);
    }
    selectedBaseChanged();
}

bookOwn sdiBooks::readBookProperties(const QString& name) const
{
    return books->readProperties(name);
}

QStringList sdiBooks::getExistNames() const
{
    // Read from the disk at each call and not from the list, so a plain file or a folder that is
    // no book also counts as a name in use.
    return BookFolders::ExistingNames(mainWindow->BooksPath());
}

QListWidgetItem* sdiBooks::selectedItem() const
{
    // The selection is asked, not the current item, because a current item can remain set while
    // nothing is selected.
    const QList<QListWidgetItem*> items = ui->listBooks->selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

QString sdiBooks::bookPath(const QString& name) const
{
    // Empty for an impossible name, which callers have to handle: the save methods test the new
    // path, and use the old one only once isBookFolder has confirmed it.
    return BookFolders::FolderPath(mainWindow->BooksPath(), name);
}

bool sdiBooks::isBookFolder(const QString& name) const
{
    return BookFolders::IsFolder(mainWindow->BooksPath(), name);
}

// ------------------------------------------------------- details pane

void sdiBooks::selectedBaseChanged()
{
    QListWidgetItem* item = selectedItem();
    const bool any = item != nullptr;
    // Enabled for every type at first; the connection case further down takes Export and Optimize
    // back, so it has to come later.
    for (QToolButton* b : {ui->btn_Edit, ui->btn_Edit2, ui->btn_Optimize, ui->btn_Password, ui->btn_Export})
        b->setEnabled(any);
    ui->btn_Optimize2->setEnabled(false);
    if (!any) {
        // The archive commands look at this same selection, so it is emptied too and no longer
        // names an entry that has gone from the list.
        books->setSelected(QString());
        clearDetail();
        ui->tabWidget_Monitor->hide();
        return;
    }
    // Set before the lookups below, as fillBookDetail, updateDetail and the connection branch all
    // ask the catalogue for the selected name.
    books->setSelected(item->text());
    const int type = item->data(Qt::UserRole).toInt();
    const bool local = type == Enums::BT_Local;
    const bool network = type == Enums::BT_Network;
    const bool connection = type == Enums::BT_Connection;

    ui->labelOwnEvents->setVisible(local);
    ui->lineEvents->setVisible(local);
    ui->btn_Password->setVisible(local);
    ui->tabWidget_Monitor->setVisible(network);
    ui->horLine_BeforeHost->setVisible(network);
    ui->labelHost->setVisible(network);
    ui->lineHost->setVisible(network);

    if (connection) {
        ui->btn_Export->setEnabled(false);
        ui->btn_Optimize->setEnabled(false);
    }
    // A local book gets both actions, a network book only Export and a connection only Delete.
    deleteAction->setEnabled(!network);
    exportAction->setEnabled(!connection);

    served->ShowNetworkingTab(network);
    served->UpdateStartStop(network);

    if (connection) {
        // A connection has its own page with name and login, so the method ends here and leaves
        // the book fields alone.
        ui->stackedWidget->setCurrentWidget(ui->pageConn);
        const bookRemote conn = books->connection(books->selected());
        ui->lineRemoteName->setText(conn.name);
        ui->lineRemoteLogin->setText(conn.login);
        return;
    }
    ui->stackedWidget->setCurrentWidget(ui->pageBook);
    fillBookDetail();
    // fillBookDetail does not touch this field, so it would keep the text of an entry selected
    // earlier.
    ui->lineHost->clear();
    // A network book shows its served-book rows and state at once.
    if (network)
        updateDetail();
}

// Runs for a newly selected network book and again whenever the served-book panel reports a
// change, so it takes the book from the catalogue's selection and not from a parameter.
void sdiBooks::updateDetail()
{
    clearDetail();
    // The book rows of the selection stay filled: the pane always shows the
    // selected entry.
    fillBookDetail();
    // Written once more after fillBookDetail, so the name shown is the one selected in the list
    // even if the stored properties carry another.
    ui->lineName->setText(books->selected());
    served->FillDetail(books->ownBook(books->selected()));
}

// Reads the catalogue's stored properties, not the ini file, so a change on the disk shows up only
// after the catalogue has taken it in.
void sdiBooks::fillBookDetail()
{
    const bookOwn own = books->ownBook(books->selected());
    ui->lineName->setText(own.name);
    ui->lineType->setText(Str2::BookType(Enums::BookType(own.type)));
    ui->lineAutoArchive->setText(Str2::AutoArchive(Enums::AutoArchiveType(own.autoArchive)));
    ui->lineEvents->setText(
        own.checkEvents ? Translator::T("in background") : Translator::T("don't process"));
    ui->lineAutostart->setText(own.autoStart ? Translator::T("at startup") : Translator::T("manually"));
}

void sdiBooks::clearDetail()
{
    // The two fields of the connection page are left out; they are rewritten each time a
    // connection is selected.
    for (QLineEdit* line :
        {ui->lineName, ui->lineEvents, ui->lineAutoArchive, ui->lineType, ui->lineHost, ui->lineAutostart,
            ui->lineIdleTime, ui->lineChangeReact, ui->lineFileStorage, ui->lineYaLogin, ui->lineYaCatalog})
        line->clear();
}

void sdiBooks::SelectBook(const QString& name)
{
    // A listed name is selected, and an unlisted one leaves the selection as it is. An empty name
    // never selects: it only asks for the hint, which appears when the list has no entries.
    if (!name.isEmpty()) {
        for (int i = 0; i < ui->listBooks->count(); ++i) {
            if (ui->listBooks->item(i)->text() == name) {
                // Signals are not blocked here, unlike in LoadBooks, so a changed selection
                // reaches selectedBaseChanged by itself.
                ui->listBooks->setCurrentRow(i);
                return;
            }
        }
        return;
    }
    if (ui->listBooks->count() > 0)
        return;
    // geometry() is measured in the parent's coordinates, so it is the parent that has to map the
    // corner to the screen.
    QWidget* parent = ui->btn_Create->parentWidget();
    const QPoint corner = parent->mapToGlobal(ui->btn_Create->geometry().bottomLeft());
    // The hint stands 10 to the right of and 5 below the button's lower left corner: a corner at
    // (100, 200) gives (110, 205).
    mainWindow->ShowHint(Translator::T("Create new book"), corner.x() + 10, corner.y() + 5, 10000, false);
}

void sdiBooks::FocusBookList()
{
    if (ui->listBooks->count() > 0)
        ui->listBooks->setFocus(Qt::OtherFocusReason);
}

// ------------------------------------------------------------ commands

void sdiBooks::btnCreateClicked()
{
    // The hint from SelectBook points at this very button and has served its purpose once it is
    // clicked.
    mainWindow->HideHint();
    auto* chooser = new modalNewBookConn(mainWindow);
    connect(chooser, &modalNewBookConn::NewBook, this, &sdiBooks::createBook);
    connect(chooser, &modalNewBookConn::NewConnection, this, &sdiBooks::createConnection);
    chooser->exec();
}

void sdiBooks::createBook()
{
    auto* dialog
        = new modalOwnBook(this, mainWindow, getExistNames(), mainWindow->GlobalIniPath(), false, false);
    connect(dialog, &modalOwnBook::SaveBook, this, &sdiBooks::saveBook);
    dialog->exec();
}

void sdiBooks::createConnection()
{
    auto* dialog = new modalRemoteBook(this, getExistNames(), mainWindow->GlobalIniPath(), false);
    connect(dialog, &modalRemoteBook::SaveBookConn, this, &sdiBooks::saveConnection);
    dialog->exec();
}

void sdiBooks::editBase()
{
    QListWidgetItem* item = selectedItem();
    if (!item)
        return;
    // The Edit button and the menu action serve each type of entry, so a connection is sent on to
    // its own dialog.
    if (item->data(Qt::UserRole).toInt() == Enums::BT_Connection) {
        editConnection();
        return;
    }
    const QString name = item->text();
    bool opens = false;
    // Tries whether the database can be opened at present. The flag starts as false, so it counts
    // as not opening unless the call sets it, and the dialog receives it reversed.
    mainWindow->TryOpenDb(name, &opens, QString(), false, true, false);
    const int tab = ui->tabWidget_BookProp->currentIndex();
    auto* dialog
        = new modalOwnBook(this, mainWindow, getExistNames(), mainWindow->GlobalIniPath(), true, !opens);
    // Has to come before exec(), which returns only when the dialog closes. The tab makes the
    // dialog start at the page shown in the details pane.
    dialog->Init(books->ownBook(name), tab);
    connect(dialog, &modalOwnBook::SaveBook, this, &sdiBooks::saveBook);
    dialog->exec();
}

void sdiBooks::editConnection()
{
    // Reached from btn_EditConn directly or from editBase, which has checked the type beforehand.
    QListWidgetItem* item = selectedItem();
    if (!item)
        return;
    auto* dialog = new modalRemoteBook(this, getExistNames(), mainWindow->GlobalIniPath(), true);
    dialog->Init(books->connection(item->text()));
    connect(dialog, &modalRemoteBook::SaveBookConn, this, &sdiBooks::saveConnection);
    dialog->exec();
}

void sdiBooks::reactToEvents(const bookOwn& base)
{
    // The name must not be empty here, because GatherEvents takes an empty name to mean all books.
    if (base.checkEvents)
        mainWindow->GatherEvents(base.name);
    else
        mainWindow->RemoveBookEvents(base.name);
}

void sdiBooks::saveBook(bool edit, QString oldName, bookOwn base)
{
    const QString newPath = bookPath(base.name);
    if (edit) {
        const bool exists = isBookFolder(oldName);
        QString error;
        // The keys go into the folder under its old name, since the rename comes last. A refused
        // write ends the method before the catalogue or the folder name has changed.
        if (exists
            && !BookFolders::WriteBookKeys(bookPath(oldName) + QLatin1Char('/') + IniName, base, &error)) {
            mainWindow->msgBox(error, Enums::MT_Error);
            return;
        }
        books->putOwn(base);
        // A rename never replaces what already carries the new name.
        const bool renamed = base.name == oldName
            || (exists && !newPath.isEmpty() && !QFileInfo::exists(newPath)
                && FolderSync::Rename(bookPath(oldName), newPath));
        // An unchanged name counts as renamed without touching the disk. Going from A to B needs
        // the folder A to be there, B to be free and the move to succeed; otherwise the message is
        // shown.
        if (renamed)
            LoadBooks(base.name);
        else
            mainWindow->msgBox(
                Translator::T("Cannot rename book. Files are used by other application."), Enums::MT_Error);
        reactToEvents(base);
        return;
    }

    // The book's folder, ini file and database get their names on the disk
    // before the book is listed and opened.
    FolderSync::Batch syncs;
    // The empty path is tested first, so no folder is made for an impossible name. A folder
    // already standing there is taken over, and MakeFolder runs only when there is none.
    if (newPath.isEmpty() || !(QFileInfo(newPath).isDir() || FolderSync::MakeFolder(newPath))) {
        mainWindow->msgBox(Translator::T("Cannot create book %1.").arg(base.name), Enums::MT_Error);
        return;
    }
    const QString iniPath = newPath + QLatin1Char('/') + IniName;
    if (!BookFolders::TouchFile(iniPath)) {
        mainWindow->msgBox(Translator::T("Cannot create book %1.").arg(base.name), Enums::MT_Error);
        return;
    }
    QString error;
    if (!BookFolders::WriteBookKeys(iniPath, base, &error)) {
        mainWindow->msgBox(error, Enums::MT_Error);
        return;
    }
    // Put into the catalogue only once the ini file is written, so a refused write leaves no entry
    // for the new book.
    books->putOwn(base);
    const QString dbPath = newPath + QLatin1Char('/') + DbName;
    if (!BookFolders::TouchFile(dbPath)) {
        mainWindow->msgBox(Translator::T("Cannot create book %1.").arg(base.name), Enums::MT_Error);
        return;
    }
    // A failing creation has shown its message; the book is listed and
    // opened all the same.
    BookOpener::createBook(dbPath, nullptr);
    FolderSync::Sync(newPath);
    // Asked before the book is listed: on false the method ends without selecting, opening or
    // collecting reminders for it.
    if (!syncs.Finish()) {
        mainWindow->msgBox(Translator::T("Cannot create book %1.").arg(base.name), Enums::MT_Error);
        return;
    }

    // The list is reloaded and the book buttons are rebuilt before the book opens, so both know
    // the new name by then. Its reminders are dealt with last.
    LoadBooks(base.name);
    mainWindow->CreateMenuBooks();
    mainWindow->OpenBook(base.name, -1, false);
    reactToEvents(base);
}

void sdiBooks::saveConnection(bool edit, QString oldName, bookRemote conn)
{
    const QString newPath = bookPath(conn.name);
    if (edit) {
        if (isBookFolder(oldName)) {
            QString error;
            // The type is not written when editing, as the ini file of an existing connection
            // carries it already.
            if (!BookFolders::WriteConnectionKeys(
                    bookPath(oldName) + QLatin1Char('/') + IniName, conn, false, &error)) {
                mainWindow->msgBox(error, Enums::MT_Error);
                return;
            }
            // Moved only if the name differs and nothing on the disk has the new one, and after
            // the keys were stored under the old path.
            if (conn.name != oldName && !newPath.isEmpty() && !QFileInfo::exists(newPath))
                FolderSync::Rename(bookPath(oldName), newPath);
        }
        LoadBooks(conn.name);
        return;
    }
    FolderSync::Batch syncs;
    if (newPath.isEmpty() || !(QFileInfo(newPath).isDir() || FolderSync::MakeFolder(newPath))) {
        mainWindow->msgBox(Translator::T("Cannot create book %1.").arg(conn.name), Enums::MT_Error);
        return;
    }
    // A connection gets only an ini file: no database is created in its folder, and it is not
    // opened after saving.
    const QString iniPath = newPath + QLatin1Char('/') + IniName;
    if (!BookFolders::TouchFile(iniPath)) {
        mainWindow->msgBox(Translator::T("Cannot create book %1.").arg(conn.name), Enums::MT_Error);
        return;
    }
    QString error;
    // A new ini file needs the type written along with the keys, because a folder without one is
    // taken for a local book when the Books folder is scanned.
    if (!BookFolders::WriteConnectionKeys(iniPath, conn, true, &error)) {
        mainWindow->msgBox(error, Enums::MT_Error);
        return;
    }
    if (!syncs.Finish()) {
        mainWindow->msgBox(Translator::T("Cannot create book %1.").arg(conn.name), Enums::MT_Error);
        return;
    }
    LoadBooks(conn.name);
}

void sdiBooks::deleteBase()
{
    QListWidgetItem* item = selectedItem();
    if (!item)
        return;
    const QString name = item->text();
    const int type = item->data(Qt::UserRole).toInt();
    // The message is rich text, so the name is escaped; otherwise an ampersand or angle bracket in
    // it would be read as markup.
    const QString text = (type == Enums::BT_Connection ? Translator::T("Delete connection <b>%1</b>?")
                                                       : Translator::T("Delete book <b>%1</b>?"))
                             .arg(name.toHtmlEscaped());
    // Only a clear Yes goes on; every other answer leaves the entry untouched.
    if (mainWindow->Question(Translator::T("Confirmation"), text, Translator::T("Delete"),
            Translator::T("Cancel"), true, nullptr)
        != QMessageBox::Yes)
        return;
    // Closed before the folder is touched, because on Windows a file still open keeps its folder
    // from being moved or removed.
    mainWindow->CloseDB(name);

    // Only the book's own folder directly inside the Books folder is ever
    // removed; what is not there is already gone.
    bool removed = false;
    const QString path = bookPath(name);
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is missing looks absent. The isSymLink test
    // keeps such a link from counting as already gone.
    if (!path.isEmpty() && !info.exists() && !info.isSymLink()) {
        removed = true;
    } else if (isBookFolder(name) && uf()) {
        QDir dir(path);
        // The recycle bin is tried first, and the folder is removed for good only when that fails.
        // Success of either one is enough.
        removed = uf()->MoveFolderToRecycleBin(dir) || uf()->RemoveFolder(dir);
    }
    // The deleted name cannot be selected again, so the empty name moves the selection to the
    // first entry left.
    if (removed)
        LoadBooks(QString());
    else
        mainWindow->msgBox(
            Translator::T("The book is deleted incompletely. Probably some files are open. Close them "
                          "and retry to delete."),
            Enums::MT_Warning);
}

void sdiBooks::optimizeBase()
{
    QListWidgetItem* item = selectedItem();
    // A connection shows the other page of the stack, so this test keeps it out even though it is
    // selected.
    if (!item || ui->stackedWidget->currentWidget() != ui->pageBook)
        return;
    const QString name = item->text();
    // A served book's database belongs to its server thread.
    if (WorkAsServer(name)) {
        mainWindow->msgBox(Translator::T("Stop the book before optimizing it."), Enums::MT_Error);
        return;
    }
    // Declared before the optimiser, which holds its address, so that it is destroyed after it.
    BookOptimizerHost host(mainWindow);
    DBOptimizer optimizer(&host, nullptr);
    // The answer decides only about the hidden records. No does not cancel: the database is
    // optimised either way.
    const int answer
        = mainWindow->Question(Translator::T("Confirmation"), Translator::T("Delete hidden records?"), true);
    if (optimizer.OptimizeDatabase(name, answer == QMessageBox::Yes))
        mainWindow->msgBox(Translator::T("Optimization completed."), Enums::MT_Information);
    else
        mainWindow->msgBox(Translator::T("Optimization failed."), Enums::MT_Error);
}

void sdiBooks::baseDoubleClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    // The column of book buttons is rebuilt first, so it matches the Books folder by the time the
    // book opens.
    mainWindow->CreateMenuBooks();
    mainWindow->OpenBook(item->text(), -1, false);
}

void sdiBooks::openBase()
{
    if (QListWidgetItem* item = selectedItem())
        baseDoubleClicked(item);
}

void sdiBooks::dbContextMenu(QPoint pos)
{
    // sender() is null when the slot is called directly instead of by a signal; the book list is
    // used then.
    auto* list = qobject_cast<QListWidget*>(sender());
    if (!list)
        list = ui->listBooks;
    // Positions from a list view are relative to its viewport, so the viewport does the mapping.
    // Empty space below the entries opens no menu, and the actions themselves work on the selected
    // entry, not on this position.
    if (list->itemAt(pos))
        contextMenu->exec(list->viewport()->mapToGlobal(pos));
}

// ------------------------------------------------- the page's other jobs

bool sdiBooks::WorkAsServer(QString name)
{
    return books && books->isServed(name);
}

void sdiBooks::stopBook(QString name)
{
    // Stops the book named by the caller, whichever entry is selected, unlike btnStopClicked,
    // which passes no name.
    books->served()->StopBook(name);
}

void sdiBooks::btnStartClicked()
{
    // No name is needed: the panel received the catalogue's selection when it was constructed.
    served->StartClicked();
}

void sdiBooks::btnStopClicked()
{
    served->StopClicked();
}

void sdiBooks::GatherAllEvents()
{
    reminders()->GatherAll();
}

void sdiBooks::GatherBookEvents(const QString& bookName)
{
    reminders()->GatherBook(bookName);
}

void sdiBooks::DropBookEvents(const QString& bookName)
{
    reminders()->DropBook(bookName);
}

void sdiBooks::DropEvent(const QString& bookName, int recId, int sequence)
{
    // Narrower than DropBookEvents: the record and the sequence number pick out the event within
    // the book.
    reminders()->DropEvent(bookName, recId, sequence);
}

void sdiBooks::timerCheckEventTimeout()
{
    reminders()->CheckMinute();
}

void sdiBooks::autoBackupBooks()
{
    // Called by the constructor as well, before the scheduler is armed.
    backups()->Run();
}

void sdiBooks::timerMidnightTimeout()
{
    backups()->NewDay();
}

void sdiBooks::importBook(QString archivePath)
{
    // Goes to the same object as the Import button, but starts from a path the caller already has.
    archiveCommands->ImportBook(archivePath);
}

void sdiBooks::importBookReally(projectInfo info)
{
    // Starts from a filled descriptor where importBook starts from an archive path.
    archiveCommands->ImportConfirmed(info);
}
