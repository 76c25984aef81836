/*
 * Moves a branch of records between the open book and a branch archive, by way of one work folder
 * for export and another for import. Export writes a descriptor, copies the branch into a database
 * in the folder, adds the files of the copied records and packs it all. Import unpacks the archive
 * and shows a dialog whose signals lead back here; once confirmed, it inserts the records and uses
 * the map of old to new ids to carry their files over. The unpacked files are removed at several
 * points, since each way out of an import must leave none behind.
 */
#include "bookview/BranchTransfer.h"

#include "bookview/BookPageHost.h"
#include "bookview/formBook.h"
#include "core/Translator.h"
#include "core/usefulFunctions.h"
#include "engine/AttachedFiles.h"
#include "management/BookArchive.h"
#include "management/BookDescriptor.h"
#include "management/modalExport.h"
#include "management/modalImport.h"
#include "management/modalPassword.h"
#include "storage/DB.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTreeWidgetItem>

namespace {
// Export writes the branch database under this name and import looks for the same one, so changing
// it makes existing archives fail to import.
const QString DbName = QStringLiteral("KestBook1_0.kdb");

// Stores the files in the protected book's database, each with its time.
QStringList storeInDatabase(QSqlDatabase* book, int recId, const QStringList& filePaths)
{
    QStringList notStored;
    for (const QString& path : filePaths) {
        const QFileInfo info(path);
        QFile file(path);
        QByteArray content;
        bool read = file.open(QIODevice::ReadOnly);
        if (read) {
            content = file.readAll();
            // Comparing the sizes catches a short read that reported no error.
            read = file.error() == QFileDevice::NoError && content.size() == file.size();
        }
        // Store is not reached for a file that was not read whole. The time is passed in whole
        // seconds: 1700000000999 ms becomes 1700000000. A failed file is only noted, and the loop
        // goes on to the next.
        if (!read
            || !AttachedFiles::Store(
                *book, recId, info.fileName(), info.lastModified().toMSecsSinceEpoch() / 1000, content))
            notStored << info.fileName();
    }
    return notStored;
}

// Returned by reference, so that SetProtectedFileStore replaces the one store that all transfers
// share.
BranchTransfer::ProtectedFileStore& protectedStore()
{
    static BranchTransfer::ProtectedFileStore store = storeInDatabase;
    return store;
}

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
    // The 16 bytes are the 15 characters of the text and its closing zero byte. A file that is
    // shorter or cannot be opened gives false.
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
}
} // namespace

// The page is the QObject parent and so deletes this object. Both pointers are used later without
// a null check.
BranchTransfer::BranchTransfer(BookPageHost* window, formBook* bookPage)
    : QObject(bookPage)
    , mainWindow(window)
    , page(bookPage)
{
}

void BranchTransfer::SetProtectedFileStore(ProtectedFileStore store)
{
    protectedStore() = store ? std::move(store) : ProtectedFileStore(storeInDatabase);
}

QString BranchTransfer::filesFolder() const
{
    // An empty book folder is passed on as an empty result, which callers test before building
    // paths from it.
    const QString book = BookArchive::FolderInBooks(mainWindow, page->bookName());
    return book.isEmpty() ? QString() : AttachedFiles::FilesFolder(book);
}

QSqlDatabase BranchTransfer::bookDatabase(bool* ok) const
{
    const QString name = page->bookName();
    // The open connection is reused if there is one. The false argument keeps Qt from opening a
    // closed connection by itself; that is left to TryOpenDb, which then reports through ok.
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
    // The archive path is not set here: exportBranch reads it from the info that the dialog sends
    // with its Export signal.
    dialog->exec();
}

void BranchTransfer::exportFailed()
{
    mainWindow->HideProgress();
    mainWindow->msgBox(Translator::T(QStringLiteral("Branch export error")), Enums::MT_Error);
}

void BranchTransfer::exportBranch(projectInfo info)
{
    mainWindow->ShowProgress(true, false, false);
    mainWindow->SetProgressTitle(Translator::T(QStringLiteral("Branch export")));
    const QString work = BookArchive::FolderInBooks(mainWindow, BookArchive::ExportFolder);
    // The order matters: mkdir returns false for a folder that already exists, and anything left
    // from an earlier export would be packed into the new archive.
    if (work.isEmpty() || !BookArchive::RemoveWorkFolder(mainWindow, BookArchive::ExportFolder)
        || !QDir(mainWindow->BooksPath()).mkdir(BookArchive::ExportFolder)) {
        exportFailed();
        return;
    }
    const QDir dir(work);
    info.version = BookDescriptor::FormatVersion;
    {
        // The block closes the descriptor, which writes out its buffered bytes before the folder
        // is packed.
        QFile descriptor(dir.filePath(BookDescriptor::FileName));
        const QByteArray text = BookDescriptor::Encode(info);
        if (!descriptor.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || descriptor.write(text) != text.size()) {
            exportFailed();
            return;
        }
    }
    bool ok = false;
    QSqlDatabase book = bookDatabase(&ok);
    const QStringList ids
        = ok ? DB::CopyBranchToOtherDb(&book, dir.filePath(DbName), info.id) : QStringList();
    // An empty list stands both for a book that could not be opened and for a branch that could
    // not be copied.
    if (ids.isEmpty()) {
        exportFailed();
        return;
    }

    // Only the folders of the branch's records: nothing else of the book
    // (such as the thumbnails of other records) leaves with it.
    const QString files = filesFolder();
    if (!files.isEmpty() && QFileInfo(files).isDir()) {
        // Each record's files lie in a folder named by its id, and the archive keeps the old ids:
        // record 12 goes out as folder 12, and import does the renumbering.
        for (const QString& id : ids) {
            const QString from = QDir(files).filePath(id);
            if (!QFileInfo(from).isDir() || QFileInfo(from).isSymLink())
                continue;
            const QString to = QDir(AttachedFiles::FilesFolder(work)).filePath(id);
            QDir().mkpath(to);
            for (const QFileInfo& file : plainFiles(from))
                QFile::copy(file.absoluteFilePath(), QDir(to).filePath(file.fileName()));
        }
    }

    const bool written = BookArchive::WriteFolder(QString(), work, info.path, info.name);
    mainWindow->HideProgress();
    if (!written)
        mainWindow->msgBox(Translator::T(QStringLiteral("Branch export error")), Enums::MT_Error);
    // The work folder goes whether or not the archive was written, but only after WriteFolder has
    // read it.
    BookArchive::RemoveWorkFolder(mainWindow, BookArchive::ExportFolder);
}

// ---------------------------------------------------------------- import

void BranchTransfer::importIntoTree(int parentId, int prevSeq)
{
    const QString path = QFileDialog::getOpenFileName(page, Translator::T(QStringLiteral("Choose a file")),
        mainWindow->LastPath(), QStringLiteral("*.kbook"));
    if (path.isEmpty())
        return;
    mainWindow->SetLastPath(QFileInfo(path).absolutePath());
    // A typed file name need not match the dialog's filter, so the suffix is checked again, with
    // case counting.
    if (QFileInfo(path).suffix() == QLatin1String("kbook"))
        importBranch(path, parentId, prevSeq);
}

void BranchTransfer::importBranch(QString archivePath, int parentId, int prevSeq)
{
    // Set here too, because this slot can be called directly with a path that never went through
    // importIntoTree.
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
    // An empty string means success; any other is the message to translate and show.
    const QString error = BookArchive::UnpackForImport(mainWindow, archivePath, &info);
    if (!error.isEmpty()) {
        removeUnpackedFiles();
        mainWindow->msgBox(Translator::T(error), Enums::MT_Error);
        return;
    }
    // The id and sequence in the info now say where the branch goes: importBranchReally passes
    // them on as the parent record and the position to insert after.
    info.id = parentId;
    info.seq = prevSeq;
    auto* dialog = new modalImport(archivePath, info, QStringList(), true, page);
    connect(dialog, &modalImport::ImportConfirm, this, &BranchTransfer::importBranchReally);
    connect(dialog, &modalImport::ImportCancel, this, &BranchTransfer::importBranchCancel);
    // The import itself runs inside exec, through the dialog's signal, so the unpacked files are
    // still there when importBranchReally needs them.
    dialog->exec();
    // Also when the dialog was closed without an answer.
    removeUnpackedFiles();
}

void BranchTransfer::importBranchReally(projectInfo info)
{
    // However the import ends, its unpacked files go, before any message.
    const auto unpacked = qScopeGuard([this] { removeUnpackedFiles(); });
    // The guard acts only on return, after the message box has closed, so the files are removed
    // here first. The guard's second removal then finds nothing to do.
    auto failed = [this] {
        removeUnpackedFiles();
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

    // The import folder's name serves both as the book name to open and as the name of its
    // connection.
    const QString sourceName = BookArchive::ImportFolder;
    QString password;
    // The first try uses an empty password, so a plain branch opens without a prompt.
    QSqlDatabase branch = mainWindow->TryOpenDb(sourceName, &ok, password, false, false, false);
    while (!ok) {
        // The handle is let go before removeDatabase, as Qt requires, and the next try starts
        // without the failed connection.
        branch = QSqlDatabase();
        if (QSqlDatabase::contains(sourceName))
            QSqlDatabase::removeDatabase(sourceName);
        // Asking again only helps when the file is enciphered.
        if (plainDatabase(source)) {
            failed();
            return;
        }
        modalPassword prompt(page, false);
        // Giving up on the password ends the import without a message; the guard still removes the
        // unpacked files.
        if (prompt.exec() != QDialog::Accepted)
            return;
        password = prompt.GetValue();
        branch = mainWindow->TryOpenDb(sourceName, &ok, password, false, false, false);
    }

    // InsertBranchFromDb fills this with old id to new id. If record 12 became 85, the files
    // unpacked in folder 12 go to record 85.
    QHash<QString, QString> idMap;
    const int first = DB::InsertBranchFromDb(&book, &branch, info.id, info.seq, idMap);
    // The branch's connection is closed before the result is looked at, so success and failure
    // both leave it removed.
    branch = QSqlDatabase();
    if (QSqlDatabase::contains(sourceName))
        QSqlDatabase::removeDatabase(sourceName);
    if (first < 0) {
        failed();
        return;
    }
    const QString importedFiles = AttachedFiles::FilesFolder(work);
    if (QFileInfo(importedFiles).isDir())
        copyImportedFiles(importedFiles, idMap, &book);
    page->LoadSelecting(first);
}

void BranchTransfer::removeUnpackedFiles() const
{
    const QString work = BookArchive::FolderInBooks(mainWindow, BookArchive::ImportFolder);
    if (work.isEmpty())
        return;
    const QString unpacked = AttachedFiles::FilesFolder(work);
    const QFileInfo info(unpacked);
    // exists() follows a link and is false when its target is gone, so isSymLink() is needed to
    // catch a dangling link.
    if (info.exists() || info.isSymLink())
        usefulFunctions::RemoveFolderAt(unpacked);
}

void BranchTransfer::copyImportedFiles(
    const QString& source, const QHash<QString, QString>& idMap, QSqlDatabase* book)
{
    QStringList notStored;
    const QString target = filesFolder();
    for (auto it = idMap.cbegin(); it != idMap.cend(); ++it) {
        const QString from = QDir(source).filePath(it.key());
        // A record without files has no folder in the archive.
        if (!QFileInfo(from).isDir())
            continue;
        const QFileInfoList files = plainFiles(from);
        if (files.isEmpty())
            continue;
        if (page->isProtected()) {
            // A protected book keeps its files in its database, never in the clear beside it.
            QStringList paths;
            for (const QFileInfo& file : files)
                paths << file.absoluteFilePath();
            notStored << protectedStore()(book, it.value().toInt(), paths);
            continue;
        }
        // Only a plain book needs the target folder, so an empty one is tested after the protected
        // case has been dealt with.
        if (target.isEmpty())
            continue;
        const QString to = QDir(target).filePath(it.value());
        QDir().mkpath(to);
        for (const QFileInfo& file : files)
            QFile::copy(file.absoluteFilePath(), QDir(to).filePath(file.fileName()));
    }
    // Stored or not, no copy stays in the clear while the message shows.
    removeUnpackedFiles();
    if (!notStored.isEmpty())
        mainWindow->msgBox(Translator::T(QStringLiteral("Failed to move files to database: %1"))
                               .arg(notStored.join(QLatin1Char(','))),
            Enums::MT_Error);
}

// Removes the whole work folder, database included, where removeUnpackedFiles takes only the
// attached files.
void BranchTransfer::importBranchCancel()
{
    BookArchive::RemoveWorkFolder(mainWindow, BookArchive::ImportFolder);
}
