#include "bookview/branch/BranchTransfer.h"

#include "bookview/branch/BranchImport.h"
#include "bookview/page/BookPageHost.h"
#include "bookview/page/formBook.h"
#include "core/files/FolderRemoval.h"
#include "core/files/FolderSync.h"
#include "core/text/Translator.h"
#include "engine/files/AttachedFiles.h"
#include "engine/files/ProtectedFiles.h"
#include "management/archive/BookArchive.h"
#include "management/archive/kestZip.h"
#include "management/books/BookDescriptor.h"
#include "management/dialogs/modalExport.h"
#include "management/dialogs/modalImport.h"
#include "management/dialogs/modalPassword.h"
#include "storage/records/BranchCopy.h"
#include "widgets/dialogs/FileChooser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopeGuard>

namespace {
const QString DbName = QStringLiteral("KestBook1_0.kdb");

// The plain files directly in a folder (hidden ones too), never links.
QFileInfoList plainFiles(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
}

// A file that starts as a plain book database: a failure to open it has
// nothing to do with a password.
bool plainDatabase(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
}

// The stored files of a protected book's records as the entries
// "_files/<id>/<name>" of a plain book's branch, each read from the database
// a piece at a time while the archive takes it: no plain copy of them
// reaches the disk.
QVector<kestZip::ExtraEntry> storedFileEntries(QSqlDatabase& book, const QStringList& ids, bool* ok)
{
    QVector<kestZip::ExtraEntry> entries;
    for (const ProtectedFiles::StoredFile& file : ProtectedFiles::FilesOfRecords(book, ids, ok)) {
        const qint64 row = file.row;
        entries.append(
            {QStringLiteral("_files/%1/%2").arg(file.recId).arg(AttachedFiles::SafeFileName(file.name)),
                [&book, row]() { return ProtectedFiles::OpenRow(book, row); }});
    }
    return entries;
}
} // namespace

BranchTransfer::BranchTransfer(BookPageHost* window, formBook* bookPage)
    : QObject(bookPage)
    , mainWindow(window)
    , page(bookPage)
{
}

void BranchTransfer::SetProtectedFileStore(ProtectedFileStore store)
{
    BranchImport::SetProtectedFileStore(std::move(store));
}

QString BranchTransfer::filesFolder() const
{
    const QString book = BookArchive::FolderInBooks(mainWindow, page->bookName());
    return book.isEmpty() ? QString() : AttachedFiles::FilesFolder(book);
}

QSqlDatabase BranchTransfer::bookDatabase(bool* ok) const
{
    const QString name = page->bookName();
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen()) {
            *ok = true;
            return db;
        }
    }
    return mainWindow->TryOpenDb(name, ok, QString(), false, false, false);
}

// ---------------------------------------------------------------- export

void BranchTransfer::exportBranchClicked(int id, QString name)
{
    if (!mainWindow->WorkLocal())
        return;
    projectInfo info;
    info.name = name;
    info.version = BookDescriptor::FormatVersion;
    info.id = id;
    auto* dialog = new modalExport(name, info, mainWindow, page);
    connect(dialog, &modalExport::Export, this, &BranchTransfer::exportBranch);
    dialog->exec();
}

void BranchTransfer::exportFailed()
{
    // What the export wrote (the branch's records among it) goes too.
    BookArchive::RemoveWorkFolder(mainWindow, BookArchive::ExportFolder);
    mainWindow->HideProgress();
    mainWindow->msgBox(Translator::T(QStringLiteral("Branch export error")), Enums::MT_Error);
}

void BranchTransfer::exportBranch(projectInfo info)
{
    mainWindow->ShowProgress(true, false, false);
    mainWindow->SetProgressTitle(Translator::T(QStringLiteral("Branch export")));
    const QString work = BookArchive::FolderInBooks(mainWindow, BookArchive::ExportFolder);
    if (work.isEmpty() || !BookArchive::RemoveWorkFolder(mainWindow, BookArchive::ExportFolder)
        || !QDir(mainWindow->BooksPath()).mkdir(BookArchive::ExportFolder)) {
        exportFailed();
        return;
    }
    const QDir dir(work);
    info.version = BookDescriptor::FormatVersion;
    // Written whole and synced: a descriptor cut by a failed write or flush
    // refuses the export here rather than the archive's import later.
    if (!FolderSync::WriteWhole(dir.filePath(BookDescriptor::FileName), BookDescriptor::Encode(info))) {
        exportFailed();
        return;
    }
    bool ok = false;
    QSqlDatabase book = bookDatabase(&ok);
    const QStringList ids = ok ? BranchCopy(&book).exportTo(dir.filePath(DbName), info.id) : QStringList();
    if (ids.isEmpty()) {
        exportFailed();
        return;
    }

    // A protected book's files come from its database; a plain book's from
    // the folders of the branch's records only, read where they lie: nothing
    // else of the book (such as the thumbnails of other records) leaves with
    // it.
    QVector<kestZip::ExtraEntry> entries;
    if (page->isProtected()) {
        entries = storedFileEntries(book, ids, &ok);
        if (!ok) {
            exportFailed();
            return;
        }
    } else {
        entries = recordFileEntries(ids);
    }

    kestZip zip;
    const QVector<kestZip::LeftOut> tooLarge = zip.TooLarge(work, entries);
    if (!tooLarge.isEmpty()) {
        if (!askToLeaveOut(tooLarge)) {
            BookArchive::RemoveWorkFolder(mainWindow, BookArchive::ExportFolder);
            return;
        }
        QStringList leaveOut;
        for (const kestZip::LeftOut& file : tooLarge)
            leaveOut << file.path;
        zip.LeaveOut(leaveOut);
        mainWindow->ShowProgress(true, false, false);
        mainWindow->SetProgressTitle(Translator::T(QStringLiteral("Branch export")));
    }
    const bool written = zip.ZipFolder(work, info.path, info.name, entries);
    mainWindow->HideProgress();
    if (!written && zip.NotDurable())
        mainWindow->msgBox(
            Translator::T(QStringLiteral("Branch exported, but not yet made durable: the folder "
                                         "of the archive could not be synced.")),
            Enums::MT_Warning);
    else if (!written)
        mainWindow->msgBox(Translator::T(QStringLiteral("Branch export error")), Enums::MT_Error);
    BookArchive::RemoveWorkFolder(mainWindow, BookArchive::ExportFolder);
}

QVector<kestZip::ExtraEntry> BranchTransfer::recordFileEntries(const QStringList& ids) const
{
    QVector<kestZip::ExtraEntry> entries;
    const QString files = filesFolder();
    if (files.isEmpty() || !QFileInfo(files).isDir())
        return entries;
    const kestZip rules;
    for (const QString& id : ids) {
        const QFileInfo folder(QDir(files).filePath(id));
        if (!folder.isDir() || folder.isSymLink())
            continue;
        for (const QFileInfo& file : plainFiles(folder.filePath())) {
            if (rules.Takes(file))
                entries.append(
                    kestZip::FileEntry(QStringLiteral("_files/%1/%2").arg(id, file.fileName()), file));
        }
    }
    return entries;
}

bool BranchTransfer::askToLeaveOut(const QVector<kestZip::LeftOut>& tooLarge)
{
    mainWindow->HideProgress();
    const QString files = BookArchive::TooLargeText(tooLarge) + QStringLiteral("\n\n");
    for (const kestZip::LeftOut& file : tooLarge) {
        if (file.path == DbName) {
            mainWindow->msgBox(files
                    + Translator::T(
                        QStringLiteral("The branch's database is among them: the branch is not exported.")),
                Enums::MT_Error);
            return false;
        }
    }
    return mainWindow->Question(Translator::T(QStringLiteral("Confirmation")),
               files + Translator::T(QStringLiteral("Export the branch without them?")),
               Translator::T(QStringLiteral("Export without them")), Translator::T(QStringLiteral("Cancel")),
               false, page)
        == QMessageBox::Yes;
}

// ---------------------------------------------------------------- import

void BranchTransfer::importIntoTree(int parentId, int prevSeq)
{
    const QString path = FileChooser::OpenFileName(page, Translator::T(QStringLiteral("Choose a file")),
        mainWindow->LastPath(), QStringLiteral("*.kbook"));
    if (path.isEmpty())
        return;
    mainWindow->SetLastPath(QFileInfo(path).absolutePath());
    if (QFileInfo(path).suffix() == QLatin1String("kbook"))
        importBranch(path, parentId, prevSeq);
}

void BranchTransfer::importBranch(QString archivePath, int parentId, int prevSeq)
{
    mainWindow->SetLastPath(QFileInfo(archivePath).absolutePath());
    // The branch goes into the book's database in this process; a book
    // served elsewhere or reached through the network has none here.
    if (!mainWindow->WorkLocal()) {
        mainWindow->msgBox(Translator::T(QStringLiteral(
                               "A branch can be imported only into a book opened on this computer.")),
            Enums::MT_Error);
        return;
    }
    projectInfo info;
    // The import syncs the unpacked files it keeps, once for all of them.
    QString error;
    if (!BookArchive::UnpackForImport(mainWindow, archivePath, &info, &error, kestZip::Unpack::WorkFiles)) {
        removeUnpackedFiles();
        mainWindow->msgBox(Translator::T(error), Enums::MT_Error);
        return;
    }
    info.id = parentId;
    info.seq = prevSeq;
    auto* dialog = new modalImport(archivePath, info, QStringList(), true, page);
    connect(dialog, &modalImport::ImportConfirm, this, &BranchTransfer::importBranchReally);
    connect(dialog, &modalImport::ImportCancel, this, &BranchTransfer::importBranchCancel);
    dialog->exec();
    // Also when the dialog was closed without an answer. An import into a
    // protected book keeps nothing of the archive: the unpacked database
    // holds the branch's records in plain.
    if (page->isProtected())
        BookArchive::RemoveWorkFolder(mainWindow, BookArchive::ImportFolder);
    else
        removeUnpackedFiles();
}

void BranchTransfer::importBranchReally(projectInfo info)
{
    // However the import ends, its unpacked files go, before any message.
    const auto unpacked = qScopeGuard([this] { removeUnpackedFiles(); });
    // A failed import leaves nothing of the archive behind.
    auto failed = [this] {
        BookArchive::RemoveWorkFolder(mainWindow, BookArchive::ImportFolder);
        mainWindow->msgBox(Translator::T(QStringLiteral("Book import error")), Enums::MT_Error);
    };
    const QString work = BookArchive::FolderInBooks(mainWindow, BookArchive::ImportFolder);
    const QString source = work.isEmpty() ? QString() : QDir(work).filePath(DbName);
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        failed();
        return;
    }
    bool ok = false;
    QSqlDatabase book = bookDatabase(&ok);
    if (!ok) {
        failed();
        return;
    }

    const QString sourceName = BookArchive::ImportFolder;
    QString password;
    QSqlDatabase branch = mainWindow->TryOpenDb(sourceName, &ok, password, false, false, false);
    while (!ok) {
        branch = QSqlDatabase();
        if (QSqlDatabase::contains(sourceName))
            QSqlDatabase::removeDatabase(sourceName);
        // Asking again only helps when the file is enciphered.
        if (plainDatabase(source)) {
            failed();
            return;
        }
        modalPassword prompt(page, false);
        if (prompt.exec() != QDialog::Accepted)
            return;
        password = prompt.GetValue();
        branch = mainWindow->TryOpenDb(sourceName, &ok, password, false, false, false);
    }

    const QString bookFolder = BookArchive::FolderInBooks(mainWindow, page->bookName());
    BranchImport import(&book, bookFolder, page->isProtected());
    const int first = import.run(&branch, AttachedFiles::FilesFolder(work), info.id, info.seq);
    branch = QSqlDatabase();
    if (QSqlDatabase::contains(sourceName))
        QSqlDatabase::removeDatabase(sourceName);
    if (first < 0) {
        failed();
        return;
    }
    removeUnpackedFiles();
    page->LoadSelecting(first);
}

void BranchTransfer::removeUnpackedFiles() const
{
    const QString work = BookArchive::FolderInBooks(mainWindow, BookArchive::ImportFolder);
    if (work.isEmpty())
        return;
    const QString unpacked = AttachedFiles::FilesFolder(work);
    const QFileInfo info(unpacked);
    if (info.exists() || info.isSymLink())
        FolderRemoval::RemoveFolderAt(unpacked);
}

void BranchTransfer::importBranchCancel()
{
    BookArchive::RemoveWorkFolder(mainWindow, BookArchive::ImportFolder);
}
