/*
 * Shows the attached files of one record as icons and lets the user add, open and delete them.
 * Without a password the work is done at once on the record's folder. With one, most steps emit
 * RequestData and go on in HandleAnswer when the reply arrives, so recId, currentFileName,
 * currentFileTime and openWithDefault carry the state from request to reply. Opened files of a
 * protected book are written as copies to a private folder, watched there, and sent back when they
 * change. Close has to run before the book goes, as it settles those copies.
 */
#include "fieldeditors/files/ctrlFilebox.h"

#include "widgets/dialogs/AppChooser.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPixmap>
#include <QUrl>
#include <QVariant>

#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/book/RequestCodes.h"
#include "core/files/UrlOpener.h"
#include "core/files/UserFolders.h"
#include "core/images/Res.h"
#include "core/images/Thumbnails.h"
#include "core/text/Translator.h"
#include "engine/files/AttachedFiles.h"
#include "engine/files/StoredCopy.h"
#include "engine/requests/Revo.h"
#include "fieldeditors/files/CopyReturn.h"
#include "fieldeditors/files/FileBoxHost.h"
#include "fieldeditors/files/OpenedCopies.h"
#include "fieldeditors/files/fileListWidget.h"
#include "ui_ctrlFilebox.h"
#include "widgets/dialogs/FileChooser.h"
#include "widgets/style/SharedIcons.h"
#include "widgets/style/WidgetStyler.h"

namespace {

const int kTimeRole = Qt::UserRole + 1; // database mode: the stored time (seconds)

// Text that is not a JSON object gives an empty object, so the readers fall back on their
// defaults: HandleAnswer then sees status 0 and recId -1.
QJsonObject jsonObject(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QByteArray compact(const QJsonObject& obj)
{
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

} // namespace

// copyReturn is given a pointer to copies, so copies must stay declared before it in the class:
// members are built in declaration order and destroyed in reverse. The two callbacks let it emit
// this widget's signal and report failures without knowing the widget's type.
ctrlFilebox::ctrlFilebox(QWidget* parent, FileBoxHost* window, const QString& name, bool protected_)
    : QWidget(parent)
    , ui(new Ui::ctrlFilebox)
    , mainWindow(window)
    , bookName(name)
    , protectedBook(protected_)
    , copyReturn(
          &copies, window, this,
          [this](Enums::RCode code, const QByteArray& data) { emit RequestData(code, data); },
          [this](const QStringList& names) { showFailures(names); })
{
    ui->setupUi(this);
    SharedIcons::Apply(this);
    ui->btn_AddFile->setText(Translator::T(QStringLiteral("Add")));
    ui->btn_Explorer->setText(Translator::T(QStringLiteral("Explorer")));
    ui->labelIdFile->clear();
    setAcceptDrops(true);

    fileList = new fileListWidget(this);
    fileList->setObjectName(QStringLiteral("fileList"));
    // The list speaks by its tab's caption.
    fileList->setAccessibleName(Translator::T(QStringLiteral("Files")));
    fileList->setContextMenuPolicy(Qt::CustomContextMenu);
    fileList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fileList->setMovement(QListView::Static);
    fileList->setFlow(QListView::LeftToRight);
    fileList->setResizeMode(QListView::Adjust);
    fileList->setViewMode(QListView::IconMode);
    // The form's spacer only fills the place of the list. removeItem does not delete it, hence the
    // explicit delete, and the pointer is cleared because ui outlives it. The list then takes
    // index 1 with stretch 1.
    ui->verticalLayout->removeItem(ui->verticalSpacer);
    delete ui->verticalSpacer;
    ui->verticalSpacer = nullptr;
    ui->verticalLayout->insertWidget(1, fileList, 1);

    connect(fileList, &fileListWidget::FilesDropped, this, &ctrlFilebox::filesDropped);
    connect(ui->btn_AddFile, &QToolButton::clicked, this, [this] { addFileClicked(); });
    connect(ui->btn_Explorer, &QToolButton::clicked, this, [this] { btnExplorerClicked(); });

    fileMenu = new QMenu(this);
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    QAction* open
        = fileMenu->addAction(Translator::T(QStringLiteral("Open")), this, &ctrlFilebox::openFileClicked);
    openWithAction = fileMenu->addAction(
        Translator::T(QStringLiteral("Open with...")), this, &ctrlFilebox::openFileWith);
    fileMenu->addAction(Translator::T(QStringLiteral("Delete")), this, &ctrlFilebox::deleteFileClicked);
    fileMenu->setDefaultAction(open);
    connect(fileList, &QWidget::customContextMenuRequested, this, &ctrlFilebox::fileContextMenu);
    connect(fileList, &QListWidget::itemDoubleClicked, this, &ctrlFilebox::fileDoubleClicked);

    if (usefulFunctions::s_pInstance) {
        const Settings& settings = mainWindow->GlobalSettings();
        WidgetStyler::AdjustButtons(Qt::ToolButtonStyle(settings.toolButtonStyle), settings.iconSize,
            {ui->btn_AddFile, ui->btn_Explorer});
    }
    // A protected book keeps its files in the database, so there is no record folder to show.
    ui->btn_Explorer->setVisible(!protectedBook);

    changeWatcher = new QFileSystemWatcher(this);
    connect(changeWatcher, &QFileSystemWatcher::fileChanged, this, &ctrlFilebox::fileChanged);
    if (protectedBook) {
        // When no private folder can be had, folder() stays empty. The folder is then not watched,
        // and openFile refuses to open files whose copy gets no path.
        copies.Open(CopiesFolder(bookFolder()));
        if (!copies.folder().isEmpty()) {
            // An editor that saves by writing a new file and renaming it over
            // the copy ends the watch of the copy: the folder tells.
            changeWatcher->addPath(copies.folder());
            connect(changeWatcher, &QFileSystemWatcher::directoryChanged, this,
                [this] { copiesFolderChanged(); });
        }
    }
}

// Child widgets are deleted by Qt through their parent; only the form object needs deleting here.
// Changed copies are not sent back at this point, which is the task of Close.
ctrlFilebox::~ctrlFilebox()
{
    delete ui;
}

QString ctrlFilebox::CopiesFolder(const QString& bookFolder)
{
    return OpenedCopies::Folder(bookFolder);
}

QString ctrlFilebox::bookFolder() const
{
    return QDir(mainWindow->BooksPath()).filePath(bookName);
}

QString ctrlFilebox::recordFolder() const
{
    return AttachedFiles::RecordFolder(bookFolder(), recId);
}

// Reading and writing files directly needs both: storage on the local drive and a book worked on
// locally.
bool ctrlFilebox::canWork() const
{
    return mainWindow->FileStorage() == Enums::FS_LocalDrive && mainWindow->WorkLocal();
}

int ctrlFilebox::GetFilesCount() const
{
    return fileList->count();
}

// ------------------------------------------------------------ listing

void ctrlFilebox::DisplayRecId(int id)
{
    // Changes the record without listing its files; the list is filled by DisplayRecordFiles. The
    // id -1 stands for no record and leaves the label empty.
    recId = id;
    if (id == -1)
        ui->labelIdFile->clear();
    else
        ui->labelIdFile->setText(QStringLiteral("\u2014 %1 \u2014").arg(id));
}

// Folder mode fills the list before returning. Database mode returns with an empty list, which
// listFiles fills when the answer comes. FilesListed is emitted in either case once the list is
// final, also for a record without files.
void ctrlFilebox::DisplayRecordFiles(int id)
{
    fileList->clear();
    shownNames.clear();
    recId = id;

    if (protectedBook) {
        // Copies left from an earlier opening are settled against what the
        // book holds.
        const QList<int> leftovers = copies.LeftoversToAsk();
        // The answer for a record other than the shown one only settles its leftover copies in
        // HandleAnswer and is then dropped by the recId check there.
        for (int leftover : leftovers)
            emit RequestData(Enums::RC_GetRecordFilesInfo, QByteArray::number(leftover));
        emit RequestData(Enums::RC_GetRecordFilesInfo, QByteArray::number(id));
        return;
    }

    const QString folder = recordFolder();
    // A record without attachments may have no folder at all. That is an empty list, not an error,
    // and the caption still has to be told.
    if (id < 0 || !QFileInfo(folder).isDir()) {
        emit FilesListed();
        return;
    }
    initThumbnailsDb(
        QDir(AttachedFiles::FilesFolder(bookFolder())).filePath(QStringLiteral("thumbnails.db")));
    // Must come before the loop, since applyToolTip measures names against the grid size set here.
    setIconGeometry();
    const QFileInfoList infos = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    // Taken by value because getThumbnail wants a pointer to a non-const QFileInfo.
    for (QFileInfo info : infos) {
        auto* item = new QListWidgetItem(info.fileName());
        shownNames << info.fileName();
        if (ThumbnailCache::isPicture(info.suffix())) {
            item->setIcon(QIcon(QPixmap::fromImage(Thumbnails::shown(getThumbnail(id, &info)))));
        } else {
            item->setIcon(QIcon(Res::FileIcon(info.suffix())));
        }
        applyToolTip(item);
        item->setData(Qt::UserRole, info.absoluteFilePath());
        fileList->addItem(item);
    }
    emit FilesListed();
}

// Sizes follow the height of a widget of the form, and so the font and style in use: a height of
// 24 gives icons of 72 and cells of 96 pixels.
void ctrlFilebox::setIconGeometry()
{
    ui->widget4height->adjustSize();
    const int h = ui->widget4height->height();
    fileList->setIconSize(QSize(3 * h, 3 * h));
    fileList->setGridSize(QSize(4 * h, 4 * h));
}

// Only a name wider than its cell gets a tool tip, as a shorter one can be read in full.
void ctrlFilebox::applyToolTip(QListWidgetItem* item)
{
    if (fileList->fontMetrics().horizontalAdvance(item->text()) > fileList->gridSize().width())
        item->setToolTip(item->text());
}

void ctrlFilebox::Clear()
{
    fileList->clear();
}

// ------------------------------------------------------- thumbnail cache

void ctrlFilebox::initThumbnailsDb(const QString& path)
{
    // The connection name contains the book name, so books with different names do not share a
    // cache connection.
    if (!protectedBook)
        thumbnails.open(path, bookName + QStringLiteral("_thumbs"));
}

QByteArray ctrlFilebox::getThumbnail(int id, QFileInfo* file)
{
    return thumbnails.get(id, file);
}

// ------------------------------------------------------------- answers

void ctrlFilebox::HandleAnswer(Enums::RCode code, const QString& answer)
{
    // The order of the checks matters. Refusals are handled first, then the answers that may
    // concern a record no longer shown, and only then those that must match recId. A missing
    // status counts as 0, which is success.
    const QJsonObject obj = jsonObject(answer);
    if (obj.value(QStringLiteral("status")).toInt(0) != 0) {
        if (code == Enums::RC_UpdateFileInEncryptedDb)
            copies.SendRefused(); // not stored: the copy keeps its changes
        // The limit is in bytes, and shifting it right by 20 gives whole MiB: 67108864 becomes 64.
        // The file is named from currentFileName, set when the opening began.
        if (code == Enums::RC_OpenEncryptedFile)
            openFailed(Translator::T(QStringLiteral("The book did not send the file %1, so it cannot be "
                                                    "opened. A file larger than %2 MiB is not sent over "
                                                    "the network."))
                           .arg(currentFileName)
                           .arg(Revo::FileAnswerLimit() >> 20));
        return;
    }
    // Comes before the recId check, because the user may have moved to another record while the
    // copy was being stored.
    if (code == Enums::RC_UpdateFileInEncryptedDb) {
        copyStored();
        return;
    }
    const int answerId = obj.value(QStringLiteral("recId")).toInt(-1);
    const QJsonArray data = obj.value(QStringLiteral("data")).toArray();
    // Leftovers are settled for any record they belong to, so this also has to come before the
    // recId check. When the record is the one shown, the same answer goes on to fill the list.
    if (code == Enums::RC_GetRecordFilesInfo && copies.HasLeftovers(answerId))
        settleLeftovers(answerId, data);
    // An answer arriving after the user has moved on is dropped here; otherwise it would put
    // another record's files into the list.
    if (answerId != recId || !RequestCodes::takenBy(code, RequestCodes::Taker::Files))
        return;

    switch (code) {
    case Enums::RC_GetRecordFilesInfo:
        listFiles(data);
        break;
    case Enums::RC_GetRecordThumbnail:
        showThumbnails(data);
        break;
    case Enums::RC_AddFilesToEncryptedDb:
        filesAdded(obj.value(QStringLiteral("failedFiles")).toArray());
        break;
    case Enums::RC_OpenEncryptedFile:
        fileOpened(obj.value(QStringLiteral("fileContent64")));
        break;
    case Enums::RC_DeleteFileInEncryptedDb:
        fileDeleted();
        break;
    default:
        break;
    }
}

void ctrlFilebox::copyStored()
{
    copies.SendStored();
    mainWindow->HideProgress();
}

// Other files get their icon at once by extension. Pictures are collected in thumbs and stay
// without an icon until showThumbnails handles the second answer.
void ctrlFilebox::listFiles(const QJsonArray& files)
{
    setIconGeometry();
    QJsonArray thumbs;
    for (const QJsonValue& v : files) {
        const QJsonObject f = v.toObject();
        const QString ext = f.value(QStringLiteral("fileExt")).toString();
        const QString name = f.value(QStringLiteral("fileName")).toString();
        const QString time = f.value(QStringLiteral("fileTime")).toString();
        auto* item = new QListWidgetItem(name);
        shownNames << name;
        // The time arrives as text and is kept as a number for openFile, which hands it on when
        // the copy is written.
        item->setData(kTimeRole, time.toLongLong());
        if (ThumbnailCache::isPicture(ext))
            thumbs.append(
                QJsonObject {{QStringLiteral("fileName"), name}, {QStringLiteral("fileTime"), time}});
        else
            item->setIcon(QIcon(Res::FileIcon(ext)));
        applyToolTip(item);
        fileList->addItem(item);
    }
    // Delete works on the current item and Open on the selected one, so a freshly filled list
    // starts with its first row.
    if (fileList->count() > 0 && fileList->selectedItems().isEmpty())
        fileList->setCurrentRow(0);
    // Emitted before the thumbnails are asked for, so the caption does not wait for the pictures.
    emit FilesListed();
    emit RequestData(Enums::RC_GetRecordThumbnail,
        compact(QJsonObject {{QStringLiteral("recId"), recId}, {QStringLiteral("files"), thumbs}}));
}

void ctrlFilebox::showThumbnails(const QJsonArray& thumbnails)
{
    for (const QJsonValue& v : thumbnails) {
        const QJsonObject t = v.toObject();
        // The answer refers to files by name only, so the match is exact and case-sensitive:
        // "a.png" must not receive the picture of "A.png".
        const QList<QListWidgetItem*> items = fileList->findItems(
            t.value(QStringLiteral("fileName")).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        // The list may have changed since the request. A name found no more, or found twice, is
        // passed over instead of guessing the item.
        if (items.size() != 1)
            continue;
        const QImage picture = Thumbnails::shown(
            QByteArray::fromBase64(t.value(QStringLiteral("thumb64")).toString().toLatin1()));
        // Bytes that give no picture still need an icon, so the item gets the one for an empty
        // suffix.
        if (!picture.isNull())
            items.first()->setIcon(QIcon(QPixmap::fromImage(picture)));
        else
            items.first()->setIcon(QIcon(Res::FileIcon(QString())));
    }
}

// Adds the names from the answer to failedNames, which was cleared when the add began. The list is
// then requested anew even after failures, as the other files may have been stored.
void ctrlFilebox::filesAdded(const QJsonArray& failed)
{
    for (const QJsonValue& v : failed)
        failedNames << v.toString();
    showFailures(failedNames);
    DisplayRecordFiles(recId);
}

// The test is for a string, not for content, so a file of zero bytes opens as well. Any other
// value means that the book has no such file.
void ctrlFilebox::fileOpened(const QJsonValue& content)
{
    if (content.isString())
        writeCopy(QByteArray::fromBase64(content.toString().toLatin1()));
    else
        openFailed(Translator::T(QStringLiteral("The file %1 cannot be opened: the book no longer holds it."))
                       .arg(currentFileName));
}

void ctrlFilebox::fileDeleted()
{
    // takeItem passes ownership to the caller, hence the delete below. Without a current row it
    // returns null, and only the signal remains to be sent.
    QListWidgetItem* item = fileList->takeItem(fileList->currentRow());
    if (item) {
        // A copy whose content is stored goes with the file; a changed one
        // stays for the user.
        const QString path = copies.PathOf(recId, item->text());
        if (copies.IsClean(path)) {
            // The watch ends before the file is removed, so the removal is not reported as a
            // change of the copy.
            changeWatcher->removePath(path);
            QFile::remove(path);
            copies.Forget(path);
        }
        shownNames.removeOne(item->text());
        delete item;
    }
    emit FilesListed();
}

// ---------------------------------------------------------- context menu

void ctrlFilebox::fileContextMenu(QPoint pos)
{
    QListWidgetItem* item = fileList->itemAt(pos);
    if (!item)
        return;
    // In folder mode a file may have been removed from outside since the listing; the menu stays
    // shut, as its actions would have nothing to work on. A protected book has no such file to
    // test.
    if (!protectedBook && mainWindow->WorkLocal()
        && !QFileInfo(QDir(recordFolder()).filePath(item->text())).isFile())
        return;
    fileMenu->popup(fileList->viewport()->mapToGlobal(pos));
}

// --------------------------------------------------------------- opening

void ctrlFilebox::fileDoubleClicked(QListWidgetItem* item)
{
    if (item)
        openFile(item, true);
}

void ctrlFilebox::openFileClicked()
{
    const QList<QListWidgetItem*> selected = fileList->selectedItems();
    if (!selected.isEmpty())
        openFile(selected.first(), true);
}

void ctrlFilebox::openFileWith()
{
    const QList<QListWidgetItem*> selected = fileList->selectedItems();
    if (selected.isEmpty())
        return;
    const QString stored = QDir(recordFolder()).filePath(selected.first()->text());
    // In folder mode the stored file itself goes to the chooser. For a protected book a copy has
    // to be made first, so openFile runs with withDefault false and openCopy starts the chooser
    // once the copy is written.
    if (QFileInfo(stored).isFile()) {
        runChooser(QDir::toNativeSeparators(stored));
        return;
    }
    if (protectedBook)
        openFile(selected.first(), false);
}

// Name, time and way of opening are kept in members because in database mode the content may
// arrive only with a later answer. Folder items carry no kTimeRole, so their time is 0, which that
// mode does not use.
void ctrlFilebox::openFile(QListWidgetItem* item, bool withDefault)
{
    currentFileName = item->text();
    currentFileTime = item->data(kTimeRole).toLongLong();
    openWithDefault = withDefault;
    if (protectedBook) {
        const QString path = copies.PathOf(recId, currentFileName);
        if (path.isEmpty()) {
            // A decrypted copy goes into the private folder or nowhere.
            const QString temporary = UserFolders::Temporary();
            // Both values go into a single arg call, which replaces them together; with two calls
            // a "%2" inside a file name would be taken for the second placeholder.
            openFailed(Translator::T(QStringLiteral("The file %1 cannot be opened: no private folder for its "
                                                    "copy can be made in the temporary folder %2."))
                           .arg(currentFileName,
                               temporary.isEmpty() ? QFile::decodeName(qgetenv("TMPDIR")) : temporary));
            return;
        }
        // A copy with changes the book does not hold yet is sent back first,
        // and is opened as it is when that fails.
        if (QFileInfo::exists(path) && !copies.IsClean(path) && !sendBack(path)) {
            if (openWithDefault)
                openPath(path);
            return;
        }
        // The copy is about to be overwritten with the book's content. Without ending the watch
        // first, that write would look like a change by the user. openCopy starts the watch again.
        changeWatcher->removePath(path);
        // With a valid local connection the copy is written at once from the database. Otherwise
        // the content is requested, and the work goes on in fileOpened.
        QSqlDatabase local = mainWindow->LocalBookDatabase();
        if (local.isValid()) {
            writeCopyFromBook(local, path);
            return;
        }
        emit RequestData(Enums::RC_OpenEncryptedFile,
            compact(QJsonObject {
                {QStringLiteral("recId"), recId}, {QStringLiteral("fileName"), currentFileName}}));
        return;
    }
    const QString path = QDir::toNativeSeparators(QDir(recordFolder()).filePath(currentFileName));
    if (QFileInfo(path).isFile() && canWork())
        openPath(path);
}

// The watch starts before the program does, so that its first save is noticed. For a folder-mode
// file the watch leads to nothing, since fileChanged returns at once there.
void ctrlFilebox::openPath(const QString& path)
{
    changeWatcher->addPath(path);
    UrlOpener::Open(QUrl::fromLocalFile(path));
}

void ctrlFilebox::runChooser(const QString& path)
{
    AppChooser::Run(this, path);
}

void ctrlFilebox::btnExplorerClicked()
{
    const QString folder = AttachedFiles::MakeRecordFolder(bookFolder(), recId);
    if (!folder.isEmpty())
        UrlOpener::Open(QUrl::fromLocalFile(QDir(folder).absolutePath()));
}

// ---------------------------------------------------------------- adding

void ctrlFilebox::addFileClicked()
{
    const QStringList chosen
        = FileChooser::OpenFileNames(this, Translator::T(QStringLiteral("Choose a file")),
            mainWindow->LastPath(), QStringLiteral("All files(*.*)"));
    if (chosen.isEmpty())
        return;
    mainWindow->SetLastPath(QFileInfo(chosen.first()).absolutePath());
    // Failures pile up over the steps of one add, so the names of the previous add must go first.
    failedNames.clear();
    if (mainWindow->WorkLocal()) {
        pendingPaths = chosen;
        checkAddFiles();
    }
}

// A drop takes the same path as the dialog from here on, but leaves the remembered folder as it
// is.
void ctrlFilebox::filesDropped(QStringList filePathes)
{
    failedNames.clear();
    if (mainWindow->WorkLocal()) {
        pendingPaths = filePathes;
        checkAddFiles();
    }
}

// Runs the steps in a fixed order: drop what is too large, ask about names already listed, then
// store. Sizes come first so that the user is not asked to replace a file that would be refused
// anyway.
void ctrlFilebox::checkAddFiles()
{
    if (!canWork() || recId < 0)
        return;
    if (protectedBook)
        refuseTooLarge();
    QStringList existing;
    // Only the file name counts, not the folder it comes from. With "a.txt" listed and "/x/a.txt"
    // and "/y/b.txt" pending, existing becomes "a.txt"; the answer No leaves just "/y/b.txt" to
    // add.
    for (const QString& path : qAsConst(pendingPaths)) {
        const QString name = QFileInfo(path).fileName();
        if (shownNames.contains(name) && !existing.contains(name))
            existing << name;
    }
    if (!protectedBook)
        AttachedFiles::MakeRecordFolder(bookFolder(), recId);
    // A Yes holds for one add only; a name left over from an earlier one would be replaced without
    // a question.
    replaceNames.clear();
    if (!existing.isEmpty()) {
        const QString list
            = QStringLiteral("\n- ") + existing.join(QStringLiteral("\n- ")) + QStringLiteral("\n");
        const int answer = mainWindow->Question(Translator::T(QStringLiteral("Confirmation")),
            Translator::T(QStringLiteral("Files already exist: %1Replace?")).arg(list),
            Translator::T(QStringLiteral("Yes")), Translator::T(QStringLiteral("No")), true, this);
        // Anything but Yes keeps the stored files, and the remaining new ones are still added.
        if (answer == QMessageBox::Yes) {
            // The stored file of that name is replaced (in the database the
            // new row replaces the old one).
            replaceNames = existing;
        } else {
            QStringList kept;
            for (const QString& path : qAsConst(pendingPaths))
                if (!existing.contains(QFileInfo(path).fileName()))
                    kept << path;
            pendingPaths = kept;
        }
    }
    addFilesToStorage();
}

void ctrlFilebox::refuseTooLarge()
{
    // A file the book's database cannot hold could never be given back.
    const qint64 limit = AttachedFiles::LengthLimit();
    QStringList kept;
    QStringList tooLarge;
    for (const QString& path : qAsConst(pendingPaths)) {
        const QFileInfo info(path);
        // The largest size is worked out per file, as it depends on the name too. Paths that are
        // not files stay pending, since only size is judged here.
        if (info.isFile() && info.size() > AttachedFiles::LargestStorable(info.fileName(), limit))
            tooLarge << info.fileName();
        else
            kept << path;
    }
    pendingPaths = kept;
    if (!tooLarge.isEmpty())
        mainWindow->msgBox(AttachedFiles::TooLargeMessage(tooLarge, limit), Enums::MT_Error, this);
}

void ctrlFilebox::addFilesToStorage()
{
    if (protectedBook) {
        if (pendingPaths.isEmpty())
            return;
        mainWindow->ShowProgress(true, false, false);
        // Only the paths are sent, not the contents. The names that could not be stored come back
        // in the answer and are reported by filesAdded.
        emit RequestData(Enums::RC_AddFilesToEncryptedDb,
            compact(QJsonObject {{QStringLiteral("recId"), recId},
                {QStringLiteral("array"), QJsonArray::fromStringList(pendingPaths)}}));
        return;
    }
    if (!canWork())
        return;
    const QDir folder(recordFolder());
    for (const QString& source : qAsConst(pendingPaths)) {
        const QFileInfo info(source);
        // Folders and missing files are reported, not copied. A path such as "/x/dir/" has an
        // empty file name, so the whole path is reported instead.
        if (source.isEmpty() || !info.isFile()) {
            failedNames << (info.fileName().isEmpty() ? source : info.fileName());
            continue;
        }
        const QString target = folder.filePath(info.fileName());
        // A stored file dropped onto its own box would be copied onto itself. Cleaning both paths
        // makes "/b/./a.txt" and "/b/a.txt" compare equal.
        if (QDir::cleanPath(info.absoluteFilePath()) == QDir::cleanPath(QFileInfo(target).absoluteFilePath()))
            continue; // the stored file itself
        // The last argument is true only for names the user agreed to replace in checkAddFiles.
        if (!AttachedFiles::CopyFile(source, target, replaceNames.contains(info.fileName())))
            failedNames << info.fileName();
    }
    DisplayRecordFiles(recId);
    showFailures(failedNames);
}

// Does nothing when no name is left after skipping empty ones, so callers can pass their list
// without checking it.
void ctrlFilebox::showFailures(const QStringList& names)
{
    QStringList shown;
    for (const QString& n : names)
        if (!n.isEmpty())
            shown << n;
    if (shown.isEmpty())
        return;
    mainWindow->msgBox(Translator::T(QStringLiteral("Error when uploading files: %1"))
                           .arg(QStringLiteral("\n- ") + shown.join(QStringLiteral("\n- "))),
        Enums::MT_Error, this);
}

// -------------------------------------------------------------- deleting

void ctrlFilebox::deleteFileClicked()
{
    QListWidgetItem* item = fileList->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    if (mainWindow->Question(Translator::T(QStringLiteral("Confirmation")),
            Translator::T(QStringLiteral("Delete file %1?")).arg(name),
            Translator::T(QStringLiteral("Delete")), Translator::T(QStringLiteral("Cancel")), true, this)
        != QMessageBox::Yes)
        return;
    // The item stays in the list until the answer arrives; fileDeleted then takes it out.
    if (protectedBook) {
        emit RequestData(Enums::RC_DeleteFileInEncryptedDb,
            compact(QJsonObject {{QStringLiteral("recId"), recId}, {QStringLiteral("fileName"), name}}));
        return;
    }
    if (!canWork())
        return;
    const QString path = QDir(recordFolder()).filePath(name);
    QFile::remove(path);
    // Success is judged by the file being gone, not by the result of remove. A file already
    // deleted from outside thus counts as deleted, while one that could not be removed keeps its
    // item and its thumbnail row.
    if (QFileInfo::exists(path))
        return;
    thumbnails.forget(recId, name);
    DisplayRecordFiles(recId);
}

// ----------------------------------------------------------- drag and drop

void ctrlFilebox::dragEnterEvent(QDragEnterEvent* event)
{
    // The three drag events go on to the list, so a drop on the box beside the list is treated
    // like one on it.
    fileList->dragEnterEvent(event);
}

void ctrlFilebox::dragMoveEvent(QDragMoveEvent* event)
{
    fileList->dragMoveEvent(event);
}

void ctrlFilebox::dropEvent(QDropEvent* event)
{
    fileList->dropEvent(event);
}

// ------------------------------------------------------------ opened copies

void ctrlFilebox::writeCopy(const QByteArray& content)
{
    // The path is worked out anew, as the content may come long after openFile ran. HandleAnswer
    // has already checked that the answer is for recId.
    const QString path = copies.PathOf(recId, currentFileName);
    QString error;
    if (path.isEmpty() || !AttachedFiles::WriteFile(path, content, currentFileTime, true, &error)) {
        openFailed(
            Translator::T(QStringLiteral("The file %1 cannot be opened: %2")).arg(currentFileName, error));
        return;
    }
    // The content is recorded as stored before the copy is opened, so that a later save can be
    // told apart from what the book holds.
    copies.AddStored(path, recId, currentFileName, content);
    openCopy(path);
}

// Writes the copy from the book's own connection, a piece at a time.
void ctrlFilebox::writeCopyFromBook(QSqlDatabase db, const QString& path)
{
    QByteArray hash;
    QString error;
    // Only Written goes on past the switch; the other two results report the reason and leave
    // without recording or opening anything.
    switch (StoredCopy::Write(db, recId, currentFileName, path, currentFileTime, &hash, &error)) {
    case StoredCopy::Written:
        break;
    case StoredCopy::NoSuchFile:
        openFailed(Translator::T(QStringLiteral("The file %1 cannot be opened: the book no longer holds it."))
                       .arg(currentFileName));
        return;
    case StoredCopy::Failed:
        openFailed(
            Translator::T(QStringLiteral("The file %1 cannot be opened: %2")).arg(currentFileName, error));
        return;
    }
    // The hash made during writing is recorded in place of the content, which is not held here as
    // a whole.
    copies.AddStoredHash(path, recId, currentFileName, hash);
    openCopy(path);
}

// Either way the copy is watched before a program gets it; openPath adds the watch itself, the
// chooser branch has to do so here.
void ctrlFilebox::openCopy(const QString& path)
{
    if (openWithDefault) {
        openPath(path);
    } else {
        changeWatcher->addPath(path);
        runChooser(QDir::toNativeSeparators(path));
    }
}

void ctrlFilebox::openFailed(const QString& text)
{
    mainWindow->msgBox(text, Enums::MT_Error, this);
}

void ctrlFilebox::fileChanged(QString filePath)
{
    if (!protectedBook || !QFileInfo(filePath).isFile())
        return; // gone for now: a save by rename brings it back through the folder
    // Qt stops watching a file that was removed or replaced, even when a new one has taken its
    // name. The watch is renewed before sending, so that the next save is noticed too.
    if (!changeWatcher->files().contains(filePath))
        changeWatcher->addPath(filePath);
    sendBack(filePath);
}

void ctrlFilebox::copiesFolderChanged()
{
    const QStringList watched = changeWatcher->files();
    const QStringList paths = copies.Paths();
    for (const QString& path : paths) {
        // A known copy that exists but is no longer watched has been replaced by a rename. Copies
        // still watched report through fileChanged and are left out, so that they are not sent
        // twice.
        if (QFileInfo(path).isFile() && !watched.contains(path)) {
            changeWatcher->addPath(path);
            sendBack(path);
        }
    }
}

// Sends the copy's content to the book when it differs from what the book
// holds; true when the book holds the copy's content afterwards.
bool ctrlFilebox::sendBack(const QString& path)
{
    return copyReturn.Send(path);
}

// A copy left from an earlier opening: sent back when it is newer than the
// stored file, removed once the book holds its content or something newer,
// kept when the book no longer has the file.
void ctrlFilebox::settleLeftovers(int id, const QJsonArray& stored)
{
    const QStringList paths = copies.TakeLeftovers(id);
    for (const QString& path : paths) {
        QString name;
        // A negative time means that the stored list has no entry for this copy. It may then be
        // the last one, so it stays on disk.
        const qint64 storedTime = OpenedCopies::StoredTimeOf(path, stored, &name);
        if (storedTime < 0)
            continue;
        // A copy of time 1700000100 against a stored 1700000000 is newer and is sent back first.
        // With equal times, or an older copy, it is removed without sending.
        if (OpenedCopies::TimeOf(path) > storedTime) {
            // sendBack receives nothing but the path, so the record and name have to be registered
            // with copies beforehand.
            copies.AddUnsettled(path, id, name);
            // When the sending fails, the copy holds changes found nowhere else and must not reach
            // the removal below.
            if (!sendBack(path))
                continue;
        }
        QFile::remove(path);
        copies.Forget(path);
    }
}

// ----------------------------------------------------------------- closing

void ctrlFilebox::Close()
{
    if (protectedBook) {
        // The loop runs over its own list, so Forget can drop entries from copies meanwhile.
        const QStringList paths = copies.Paths();
        for (const QString& path : paths) {
            // Ended first, so that neither the sending nor the removal comes back as a change.
            changeWatcher->removePath(path);
            if (!QFileInfo(path).isFile()) {
                copies.Forget(path);
                continue;
            }
            // A copy is deleted only after the book holds its content. One that could not be sent
            // stays in the folder with its changes.
            if (sendBack(path)) {
                QFile::remove(path);
                copies.Forget(path);
            }
        }
        if (!copies.folder().isEmpty()) {
            changeWatcher->removePath(copies.folder());
            // rmdir removes only an empty folder, so copies that had to be kept also keep their
            // folder.
            QDir().rmdir(copies.folder());
        }
    }
    // Needs no check of the mode: for a protected book the cache was not opened, its connection
    // name is empty, and close has nothing to do.
    thumbnails.close();
}
