#include "bookview/page/formBook.h"

#include "bookview/bookmarks/ctrlBookmarks.h"
#include "bookview/branch/BranchTransfer.h"
#include "bookview/detail/smartFrame.h"
#include "bookview/page/BookPageHost.h"
#include "bookview/page/BookPageTimings.h"
#include "bookview/page/recordViewer.h"
#include "bookview/search/ctrlFilter.h"
#include "bookview/tree/smartTree.h"
#include "bookview/tree/treeAnswer.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/book/FieldKinds.h"
#include "core/files/IniFile.h"
#include "core/style/Style.h"
#include "core/text/Translator.h"
#include "fieldeditors/editor/RecordEditing.h"
#include "fieldeditors/fields/omField.h"
#include "fieldeditors/files/ctrlFilebox.h"
#include "storage/book/Logger.h"
#include "ui_formBook.h"
#include "widgets/layout/IconRowsFitter.h"
#include "widgets/layout/TabsWidth.h"
#include "widgets/style/SharedIcons.h"
#include "widgets/style/WidgetStyler.h"
#include "widgets/text/ElidedItemTips.h"

#include <QAbstractItemView>
#include <QDate>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QScrollArea>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include "core/time/Clock.h"

namespace {
const char* SplitterGroup = "Splitters";
const char* SplitterKey = "splitterVer";
const char* BookIniName = "KestBook1_0.ini";
const int HintMs = 10000;

QByteArray compact(const QJsonObject& obj)
{
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

} // namespace

formBook::formBook(
    BookPageHost* window, const QString& bookName, bool protected_, int selectRecId, bool openEditor_)
    : QWidget(window->PageParent())
    , ui(new Ui::formBook)
    , mainWindow(window)
{
    ui->setupUi(this);
    fillFieldToolbox();
    shareIcons();
    translateUi();

    name = bookName;
    // Kept: the page may outlive the window's services (destroyed with it).
    iniPath = QDir(QDir(mainWindow->BooksPath()).filePath(name)).filePath(QLatin1String(BookIniName));
    restoreSplitters();

    currentRecId = selectRecId;
    openEditor = openEditor_;
    protectedBook = protected_;

    ui->tbl_FieldToolbox->setEnabled(false);
    // Every field type in sight: the rows share the toolbox's height.
    new IconRowsFitter(ui->tbl_FieldToolbox, 48, 28, 8);

    // The page takes its sheets before its panels go in: a panel made inside
    // a styled tab widget is polished once, while a sheet given to the page
    // over it would polish every widget of it again.
    applyStylesheets();
    buildRecordTree();
    buildDetailTabs();
    buildListTabs();
    ui->tabs_TreeFilter->setCurrentIndex(0);
    ui->tabs_Detail->setCurrentIndex(0);

    detailOverlay = new QWidget(this);
    detailOverlay->setObjectName(QStringLiteral("detailOverlay"));
    detailOverlay->setStyleSheet(Style::SemiTransparentWidget(mainWindow->Theme()));
    detailOverlay->hide();

    fillRecordToolboxes();
    connectButtons();

    recordEditing = new RecordEditing(this, Settings::IniPath(), this);

    toolboxMenu = new QMenu(this);
    toolboxMenu->setObjectName(QStringLiteral("toolboxMenu"));
    toolboxMenu->addAction(
        Translator::T(QStringLiteral("Delete template")), this, &formBook::deleteTemplateClicked);

    // The panels' own sheets; what the page holds already is not set again.
    applyStylesheets();

    UpdateButtons();
}

// The field toolbox's rows: each kind the toolbox offers, in the schema's
// order of the kinds' tables, by its translated name and its picture.
void formBook::fillFieldToolbox()
{
    QTableWidget* toolbox = ui->tbl_FieldToolbox;
    for (Enums::FieldType type : FieldKinds::typesInTableOrder()) {
        const FieldKind* kind = FieldKinds::of(type);
        if (!kind->inToolbox)
            continue;
        auto* item
            = new QTableWidgetItem(SharedIcons::Get(QLatin1String(kind->icon)), FieldKinds::name(type));
        item->setToolTip(item->text());
        const int row = toolbox->rowCount();
        toolbox->insertRow(row);
        toolbox->setItem(row, 0, item);
    }
}

// The pictures of the buttons, one icon each for every page.
void formBook::shareIcons()
{
    SharedIcons::Apply(this);
}

void formBook::applyStylesheets()
{
    // What is hidden (the detail buttons the page hides, the search panel's
    // rows for fields the book may not have) is styled when first shown.
    WidgetStyler::ForHost(mainWindow).ApplyStylesheetWhenShown(ui->vl_Main);
}

// The record tree of the Tree tab, with its menu's commands.
void formBook::buildRecordTree()
{
    // Each part is made in the widget whose layout takes it: moving a styled
    // widget to another parent restyles it with all it holds.
    recordTree = new smartTree(mainWindow, ui->layoutTree->parentWidget());
    recordTree->setColumnCount(1);
    connect(recordTree, &QTreeWidget::itemSelectionChanged, this, &formBook::treeSelectionChanged);
    connect(recordTree, &QTreeWidget::doubleClicked, this, [this] { treeDoubleClicked(); });
    connect(recordTree, &smartTree::NewItem, this, &formBook::createItem);
    connect(recordTree, &smartTree::MoveItem, this, &formBook::moveItem);
    connect(recordTree, &smartTree::ImportIntoTree, this, &formBook::importIntoTree);
    connect(recordTree, &smartTree::ExportBranch, this, &formBook::exportBranchClicked);
    connect(recordTree, &smartTree::DeleteRecord, this, &formBook::deleteRecord);
    connect(recordTree, qOverload<>(&smartTree::HideRestoreRecord), this, &formBook::hideRestoreRecord);
    connect(recordTree, &smartTree::SaveAsTemplate, this, &formBook::saveAsTemplate);
    connect(recordTree, &smartTree::EditRecord, this, [this] { editRecordClicked(); });
    connect(recordTree, &smartTree::OpenRecordProperties, this, &formBook::openRecordProperties);
    connect(
        recordTree, &smartTree::AnswerRefused, this, [this](const QString& error) { logError(name, error); });
    ui->layoutTree->addWidget(recordTree);
    // Titles the lists cut show whole as tool tips.
    new ElidedItemTips(recordTree);
}

// The record's fields (scrolling) and its files.
void formBook::buildDetailTabs()
{
    detailPane = new smartFrame(this, mainWindow, name);
    connect(detailPane, &smartFrame::NewField, this, &formBook::addField);
    connect(detailPane, &smartFrame::DeleteField, this, &formBook::deleteField);
    connect(detailPane, &smartFrame::OpenFieldProp, this, &formBook::openFieldProperties);
    connect(detailPane, &smartFrame::GotoRecord, this, &formBook::gotoRecordDelayed);
    connect(detailPane, &smartFrame::FieldDblClicked, this, &formBook::fieldDblClicked);
    connect(detailPane, &smartFrame::DetailBuilt, this, &formBook::detailBuilt);
    connect(detailPane, &smartFrame::FieldsChanged, this, &formBook::UpdateDetail);
    // The pane scrolls: a record may have more rows than the tab shows.
    auto* detailScroll = new QScrollArea(ui->detailLayout->parentWidget());
    detailScroll->setObjectName(QStringLiteral("scrollDetail"));
    // The tree and the pane speak by their tabs' captions.
    detailScroll->setAccessibleName(Translator::T(QStringLiteral("Detail")));
    recordTree->setAccessibleName(Translator::T(QStringLiteral("Tree")));
    detailScroll->setFrameShape(QFrame::NoFrame);
    detailScroll->setWidgetResizable(true);
    // The rows take the width of the view, a date or an event going under
    // its caption where a row is narrow; only a view narrower than the
    // widest value scrolls sideways, so that no value is cut.
    detailScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    detailScroll->setWidget(detailPane);
    ui->detailLayout->addWidget(detailScroll, 1);

    fileBox = new ctrlFilebox(ui->layout_Files->parentWidget(), mainWindow, name, protectedBook);
    connect(fileBox, &ctrlFilebox::RequestData, this, &formBook::RequestData);
    connect(fileBox, &ctrlFilebox::FilesListed, this, &formBook::UpdateFilesCount);
    ui->layout_Files->addWidget(fileBox, 1);
}

// The search and bookmarks tabs beside the tree.
void formBook::buildListTabs()
{
    searchPanel = new ctrlFilter(ui->filterLayout->parentWidget(), mainWindow);
    connect(searchPanel, &ctrlFilter::RequestData, this, &formBook::RequestData);
    connect(
        searchPanel, &ctrlFilter::SelectedFilterResultChanged, this, &formBook::filterListSelectionChanged);
    connect(
        searchPanel, &ctrlFilter::FilterResultDoubleClicked, this, [this](int id) { editRecordClicked(id); });
    ui->filterLayout->addWidget(searchPanel);

    bookmarksList = new ctrlBookmarks(ui->bookmarksLayout->parentWidget(), mainWindow);
    connect(
        bookmarksList, &ctrlBookmarks::SelectedBookmarkChanged, this, &formBook::bookmarkSelectionChanged);
    connect(bookmarksList, &ctrlBookmarks::BookmarkDoubleClicked, this,
        [this](int id) { editRecordClicked(id); });
    connect(bookmarksList, &ctrlBookmarks::RemoveBookmark, this, &formBook::removeBookmark);
    ui->bookmarksLayout->addWidget(bookmarksList);
    for (const char* list : {"tblBookmarks", "tableFilterRes"})
        if (auto* view = findChild<QAbstractItemView*>(QLatin1String(list)))
            new ElidedItemTips(view);
}

void formBook::fillRecordToolboxes()
{
    updateRecordTemplates();

    ui->tbl_RecordImport->setRowCount(1);
    ui->tbl_RecordImport->setItem(0, 0,
        new QTableWidgetItem(SharedIcons::Get(QStringLiteral(":/ctrl/img/ctrl/data_import.png")), QString()));
}

// The record's buttons, and the events the page watches on its views.
void formBook::connectButtons()
{
    ui->btn_Properties->hide();
    ui->btn_Open->hide();

    detailPane->installEventFilter(this);
    recordTree->installEventFilter(this);
    recordTree->viewport()->installEventFilter(this);
    ui->tbl_RecordToolbox->viewport()->installEventFilter(this);
    ui->tbl_RecordImport->viewport()->installEventFilter(this);
    ui->tbl_FieldToolbox->viewport()->installEventFilter(this);

    connect(ui->btn_Edit, &QToolButton::clicked, this, [this] { editRecordClicked(); });
    connect(ui->btn_Open, &QToolButton::clicked, this, &formBook::openRecordClicked);
    connect(ui->btn_Properties, &QToolButton::clicked, this, &formBook::openRecordProperties);
    connect(ui->btn_Bookmark, &QToolButton::clicked, this, &formBook::bookmarkClicked);
    connect(ui->tabs_TreeFilter, &QTabWidget::tabBarClicked, this, &formBook::tabTreeClicked);
    connect(ui->tbl_RecordToolbox, &QWidget::customContextMenuRequested, this, &formBook::toolboxContextMenu);
}

formBook::~formBook()
{
    saveSplitters();
    delete recordTree;
    delete detailPane;
    delete searchPanel;
    delete bookmarksList;
    delete ui;
}

void formBook::translateUi()
{
    // Tab titles show whole: the tab widgets are kept as wide as their bars.
    // A page too narrow even for that cuts the titles (to three letters at
    // the least), which show whole as tool tips, rather than hiding tabs
    // behind scroll arrows.
    for (QTabWidget* tabs : {ui->tabs_TreeFilter, ui->tabs_Detail}) {
        tabs->setElideMode(Qt::ElideRight);
        tabs->setUsesScrollButtons(false);
        TabsWidth::Keep(tabs);
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setTabText(i, Translator::T(tabs->tabText(i)));
            tabs->setTabToolTip(i, tabs->tabText(i));
        }
    }
    for (QToolButton* b : {ui->btn_Edit, ui->btn_Open, ui->btn_Bookmark, ui->btn_Properties})
        b->setText(Translator::T(b->text()));
}

// -------------------------------------------------------------- splitter

QString formBook::bookIniPath() const
{
    return iniPath;
}

void formBook::restoreSplitters()
{
    if (name.isEmpty())
        return;
    QSettings ini(bookIniPath(), QSettings::IniFormat);
    ini.beginGroup(QLatin1String(SplitterGroup));
    const QVariant state = ini.value(QLatin1String(SplitterKey));
    ini.endGroup();
    if (state.isValid())
        ui->splitterVer->restoreState(state.toByteArray());
}

void formBook::saveSplitters()
{
    if (name.isEmpty())
        return;
    // A layout that cannot be kept costs nothing stored: the file stays.
    const QByteArray state = ui->splitterVer->saveState();
    IniFile::Change(bookIniPath(), [&state](QSettings& ini) {
        ini.beginGroup(QLatin1String(SplitterGroup));
        ini.setValue(QLatin1String(SplitterKey), state);
        ini.endGroup();
    });
}

// ------------------------------------------------------------- buttons

void formBook::UpdateButtons()
{
    const Settings& s = mainWindow->GlobalSettings();
    const auto style = Qt::ToolButtonStyle(s.toolButtonStyle);
    if (usefulFunctions::s_pInstance)
        WidgetStyler::AdjustButtons(
            style, s.iconSize, {ui->btn_Bookmark, ui->btn_Properties, ui->btn_Edit, ui->btn_Open});
    searchPanel->UpdateButtons(style, s.iconSize);
}

void formBook::enableControlButtons(bool enable)
{
    for (QToolButton* b : {ui->btn_Edit, ui->btn_Open, ui->btn_Properties, ui->btn_Bookmark})
        b->setEnabled(enable);
}

// ---------------------------------------------------------------- tabs

void formBook::tabTreeClicked(int idx)
{
    const int shown = ui->tabs_TreeFilter->currentIndex();
    switch (idx) {
    case 0: {
        int id = -2;
        if (shown == 1)
            id = searchPanel->GetCurrentRecId();
        else if (shown == 2)
            id = bookmarksList->GetCurrentRecId();
        if (id == -1)
            UpdateDetail();
        else if (id >= 0)
            recordTree->NavigateToItem(id);
        break;
    }
    case 1:
        if (searchPanel->GetCurrentRecId() == -1)
            detailPane->ClearDetail(false);
        else
            UpdateDetail();
        break;
    case 2: {
        const int id = bookmarksList->GetCurrentRecId();
        bookmarksList->FindAndSelect(id == -1 ? currentRecId : id);
        break;
    }
    default:
        break;
    }
}

// ------------------------------------------------------ overlay, hints

void formBook::detailFade()
{
    detailOverlay->setGeometry(QRect(ui->tabs_Detail->mapTo(this, QPoint(0, 0)), ui->tabs_Detail->size()));
    detailOverlay->show();
    detailOverlay->raise();
}

void formBook::detailUnfade()
{
    detailOverlay->hide();
}

// The first book is empty: the hint to drag a record template into the tree.
void formBook::showTemplateHint()
{
    templateHint = true;
    const QPoint g = mapToGlobal(recordTree->pos());
    const int w = ui->tbl_RecordToolbox->width();
    mainWindow->ShowHint(Translator::T(QStringLiteral("Drag record template button into tree")),
        g.x() + mainWindow->GetLeftMenuWidth() + w / 2 + 12,
        g.y() + w + (ui->btn_Bookmark->height() - 1) + 13, HintMs, false);
}

void formBook::showDetailHintTimeout()
{
    const QPoint g = mapToGlobal(QPoint(geometry().right(), geometry().top()));
    mainWindow->ShowHint(Translator::T(QStringLiteral("Drag the desired field types into detail")),
        g.x() - 2 * ui->tbl_FieldToolbox->width() - 12, g.y() + detailPane->height() / 2 + 12, HintMs, true);
}

// -------------------------------------------------------------- close

void formBook::Close()
{
    fileBox->Close();
}

void formBook::openRecordClicked()
{
    auto* viewer = new recordViewer(this);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
}

// ------------------------------------------------------------ requests

void formBook::Load()
{
    // A detail answer lost with a connection is not waited for; the tree's
    // answer asks for the detail again.
    detailAskedRecId = -1;
    emit RequestData(Enums::RC_LoadTree,
        mainWindow->GlobalSettings().showDeleted ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

void formBook::GotoRecord(int recId)
{
    recordTree->NavigateToItem(recId);
}

void formBook::gotoRecordDelayed(int recId)
{
    delayedGotoId = recId;
    QTimer::singleShot(10, this, &formBook::gotoRecordTimeout);
}

void formBook::gotoRecordTimeout()
{
    recordTree->NavigateToItem(delayedGotoId);
}

// One detail request at a time: asked for while one is on its way, the
// detail is asked again once that answer is in.
void formBook::UpdateDetail()
{
    detailFade();
    mainWindow->ShowProgress(true, false, false);
    if (detailAskedRecId != -1) {
        detailAskedAgain = true;
        return;
    }
    detailAskedRecId = detailPane->recId;
    detailAskedAgain = false;
    emit RequestData(Enums::RC_LoadDetail, QByteArray::number(detailAskedRecId));
}

void formBook::UpdateFilesCount()
{
    const int count = fileBox->GetFilesCount();
    QString title = Translator::T(QStringLiteral("Files"));
    if (count != 0)
        title += QStringLiteral(" (%1)").arg(count);
    ui->tabs_Detail->setTabText(1, title);
    ui->tabs_Detail->setTabToolTip(1, title);
}

void formBook::createItem(int parentId, int prevSeq, QString recTemplateJson)
{
    const QJsonObject payload {{QStringLiteral("parentId"), parentId}, {QStringLiteral("prevSeq"), prevSeq},
        {QStringLiteral("template"), recTemplateJson}};
    emit RequestData(Enums::RC_AddRecord, compact(payload));
}

void formBook::hideRestoreRecord()
{
    emit RequestData(Enums::RC_HideRestoreRecord, QByteArray::number(detailPane->recId));
}

void formBook::deleteRecord()
{
    emit RequestData(Enums::RC_DelRecord, QByteArray::number(detailPane->recId));
}

// A move the book refused is undone in the tree; so is one that got no answer
// although the request ran in this process (the engine drops requests it
// cannot take).
void formBook::moveItem(int id, int parentId, int prevSeq)
{
    const int answered = recordTree->MovesAnswered();
    const bool local = mainWindow->WorkLocal();
    emit RequestData(
        Enums::RC_MoveRecord, QStringLiteral("%1||;%2||;%3").arg(id).arg(parentId).arg(prevSeq).toUtf8());
    if (local && recordTree->MovesAnswered() == answered)
        recordTree->UndoPendingMove();
}

void formBook::addField(int recId, Enums::FieldType type, int prevSeq, QString fieldTypesStr, QString value)
{
    mainWindow->HideHint();
    QJsonObject payload {{QStringLiteral("recId"), recId}, {QStringLiteral("type"), int(type)},
        {QStringLiteral("prevSeq"), prevSeq}, {QStringLiteral("fieldTypesStr"), fieldTypesStr},
        {QStringLiteral("value"), value}};
    if (type == Enums::FT_Event)
        payload.insert(QStringLiteral("eventDate"), Clock::Today().toString(QStringLiteral("dd.MM.yyyy")));
    emit RequestData(Enums::RC_AddField, compact(payload));
}

void formBook::deleteField(int recId, Enums::FieldType type, int seq)
{
    emit RequestData(
        Enums::RC_DelField, QStringLiteral("%1||;%2||;%3").arg(recId).arg(int(type)).arg(seq).toUtf8());
}

void formBook::setFieldProp(int recId, Enums::FieldType type, int seq, QHash<QString, QString> hashProp)
{
    hashProp.insert(QStringLiteral("recId"), QString::number(recId));
    hashProp.insert(QStringLiteral("type"), QString::number(int(type)));
    hashProp.insert(QStringLiteral("seq"), QString::number(seq));
    QString payload;
    if (usefulFunctions* uf = usefulFunctions::s_pInstance)
        payload = uf->MakeJson(hashProp);
    pendingPropSeq = seq;
    pendingPropType = int(type);
    pendingProps = hashProp;
    emit RequestData(Enums::RC_SetFieldProp, payload.toUtf8());
}

void formBook::bookmarkClicked(bool checked)
{
    emit RequestData(Enums::RC_SetBookmark,
        compact({{QStringLiteral("recId"), currentRecId}, {QStringLiteral("set"), checked}}));
}

void formBook::removeBookmark(int id)
{
    emit RequestData(
        Enums::RC_SetBookmark, compact({{QStringLiteral("recId"), id}, {QStringLiteral("set"), false}}));
}

BranchTransfer* formBook::branches()
{
    if (!branchTransfer)
        branchTransfer = new BranchTransfer(mainWindow, this);
    return branchTransfer;
}

void formBook::exportBranchClicked(int id, QString name)
{
    branches()->exportBranchClicked(id, name);
}

void formBook::importIntoTree(int parentId, int prevSeq)
{
    branches()->importIntoTree(parentId, prevSeq);
}

// ------------------------------------------------------------- selection

void formBook::treeSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = recordTree->selectedItems();
    ui->tbl_FieldToolbox->setEnabled(!selected.isEmpty());

    mainWindow->HideHint();
    if (templateHint) {
        templateHint = false;
        QTimer::singleShot(BookPageTimings::Get().detailHint, this, &formBook::showDetailHintTimeout);
    }

    currentRecId = -1;
    loadedDetailRecId = -1;
    ui->labelIdDetail->clear();
    fileBox->DisplayRecId(-1);

    QString keyText;
    if (!selected.isEmpty()) {
        QTreeWidgetItem* item = selected.first();
        const QString data = item->data(0, Qt::UserRole).toString();
        const QStringList parts = data.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        if (!data.contains(QLatin1Char(':')) || parts.size() != 2)
            return;
        currentRecId = parts.at(0).toInt();
        keyText = item->text(0);
    }

    if (currentRecId != -1)
        ui->labelIdDetail->setText(QStringLiteral("\u2014 %1 \u2014").arg(currentRecId));
    fileBox->DisplayRecId(currentRecId);
    const treeRecord r = recordTree->GetTreeRecord(currentRecId);
    detailPane->SetRecData(currentRecId, keyText, r.header, r.color, false);
    enableControlButtons(currentRecId != -1);
    ui->btn_Bookmark->setChecked(bookmarksList->bookmarkIds.contains(currentRecId));
    if (currentRecId != -1)
        UpdateDetail();
    if (protectedBook)
        mainWindow->StartAutoCloseTimer(true);
}

void formBook::filterListSelectionChanged(int id)
{
    if (id == -1) {
        treeSelectionChanged();
        ui->btn_Edit->setEnabled(false);
        detailPane->ClearDetail(true);
        return;
    }
    ui->btn_Edit->setEnabled(true);
    recordTree->NavigateToItem(id);
}

void formBook::bookmarkSelectionChanged(int id)
{
    if (id != -1) {
        recordTree->NavigateToItem(id);
        return;
    }
    treeSelectionChanged();
    detailPane->ClearDetail(true);
}

// ------------------------------------------------------------- dialogs

void formBook::editRecordClicked(int rid, int fieldSeq, int selStart, int selEnd)
{
    if (rid != -1)
        currentRecId = rid;
    recordEditing->OpenEditor(currentRecId, fieldSeq, selStart, selEnd);
}

void formBook::treeDoubleClicked()
{
    editRecordClicked(-1, -1, -1, -1);
}

void formBook::fieldDblClicked(int fieldSeq, int selStart, int selEnd)
{
    editRecordClicked(currentRecId, fieldSeq, selStart, selEnd);
}

void formBook::openFieldProperties(int recId, int seq, omField* /*f*/)
{
    recordEditing->OpenFieldProperties(recId, seq);
}

void formBook::openRecordProperties()
{
    recordEditing->OpenRecordProperties();
}

void formBook::saveSuccess(int recId, QString keyValue, bool eventsChanged)
{
    recordTree->UpdateKeyValue(recId, keyValue);
    searchPanel->UpdateKeyValue(recId, keyValue);
    bookmarksList->UpdateKeyValue(recId, keyValue);
    // A save answered late may be of a record the pane no longer shows.
    if (detailPane->recId == recId) {
        detailPane->UpdateKeyValue(keyValue);
        UpdateDetail();
    }
    if (eventsChanged)
        mainWindow->GatherEvents(name);
}

void formBook::logError(const QString& logName, const QString& text)
{
    Logger::ProgramLog(logName, text);
}

// --------------------------------------------- record editor and dialogs

AppHost* formBook::Host()
{
    return mainWindow;
}

FieldMap formBook::DetailFields() const
{
    return detailPane->recordFields;
}

QStringList formBook::RecordTitles() const
{
    return recordTree->RecordTitles();
}

// The dialogs' requests leave like the page's own; a field-property change
// is kept as the pending one its answer is read against.
void formBook::SendRequest(Enums::RCode code, const QByteArray& data)
{
    if (code == Enums::RC_SetFieldProp) {
        const QJsonObject obj = QJsonDocument::fromJson(data).object();
        pendingProps.clear();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            pendingProps.insert(it.key(), it.value().toString());
        pendingPropSeq = pendingProps.value(QStringLiteral("seq")).toInt();
        pendingPropType = pendingProps.value(QStringLiteral("type")).toInt();
    }
    emit RequestData(code, data);
}

void formBook::AutoCloseActive(bool active)
{
    if (protectedBook)
        mainWindow->StartAutoCloseTimer(active);
}

void formBook::RecordSaved(int recId, const QString& title, bool eventsChanged)
{
    saveSuccess(recId, title, eventsChanged);
}

// The page reads the property answer itself.
void formBook::FieldPropertiesSaved(int, Enums::FieldType, int, const QHash<QString, QString>&) { }
