#include "bookview/branch/BranchImport.h"

#include "core/files/FolderSync.h"
#include "core/text/ErrorText.h"
#include "engine/files/AttachedFiles.h"
#include "engine/files/ProtectedFiles.h"
#include "storage/records/BranchCopy.h"
#include "storage/sql/SqlHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// Stores the files in the protected book's database, each with its time,
// in the transaction that is open on the book, a piece at a time.
QStringList storeInDatabase(QSqlDatabase* book, int recId, const QStringList& filePaths)
{
    QStringList notStored;
    if (!ProtectedFiles::CreateFileTables(book))
        return filePaths;
    for (int i = 0; i < filePaths.size(); ++i) {
        const QFileInfo info(filePaths.at(i));
        if (!ProtectedFiles::StoreFileInTransaction(*book, recId, info.fileName(),
                info.lastModified().toMSecsSinceEpoch() / 1000, filePaths.at(i), Thumbnails::Standard()))
            notStored << info.fileName();
        // A transaction that ended with the failure takes no further store.
        if (!SqlHelpers::transactionOpen(*book)) {
            for (int rest = i + 1; rest < filePaths.size(); ++rest)
                notStored << QFileInfo(filePaths.at(rest)).fileName();
            break;
        }
    }
    return notStored;
}

BranchImport::ProtectedFileStore& protectedStore()
{
    static BranchImport::ProtectedFileStore store = storeInDatabase;
    return store;
}

std::function<void(BranchImport::Step)>& stepHook()
{
    static std::function<void(BranchImport::Step)> hook;
    return hook;
}

void reach(BranchImport::Step step)
{
    if (stepHook())
        stepHook()(step);
}

// The plain files directly in a folder (hidden ones too), never links.
QStringList plainFiles(const QString& folder)
{
    QStringList paths;
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink())
        return paths;
    for (const QFileInfo& file :
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted))
        paths << file.absoluteFilePath();
    return paths;
}

} // namespace

void BranchImport::SetStepHook(std::function<void(Step)> hook)
{
    stepHook() = std::move(hook);
}

void BranchImport::SetProtectedFileStore(ProtectedFileStore store)
{
    protectedStore() = store ? std::move(store) : ProtectedFileStore(storeInDatabase);
}

BranchImport::BranchImport(QSqlDatabase* book, const QString& bookFolder, bool protectedBook)
    : m_book(book)
    , m_bookFolder(bookFolder)
    , m_protected(protectedBook)
{
}

int BranchImport::run(QSqlDatabase* source, const QString& unpackedFiles, int parentId, int afterSequence)
{
    m_unpacked = unpackedFiles;
    m_written.clear();
    m_madeFolders.clear();
    QHash<QString, QString> idMap;
    BranchCopy copy(m_book);
    const int first = copy.insertFrom(source, parentId, afterSequence, idMap,
        [this](const QHash<QString, QString>& map, QString* error) { return placeFiles(map, error); });
    if (first < 0) {
        m_error = copy.error();
        removeWritten();
        return -1;
    }
    m_written.clear();
    m_madeFolders.clear();
    reach(Step::Committed);
    return first;
}

bool BranchImport::placeFiles(const QHash<QString, QString>& idMap, QString* error)
{
    reach(Step::RecordsWritten);
    if (!m_protected && m_bookFolder.isEmpty()) {
        ErrorText::set(error, QStringLiteral("The book's folder is unknown"));
        return false;
    }
    // The unpacked files are work files, not yet synced: their data goes to
    // the disk in one sync of the file system before the first is renamed
    // into place, and the names of the files and folders written once per
    // folder, before the records that hold them are committed.
    if (!m_protected && QFileInfo(m_unpacked).isDir()) {
        if (!FolderSync::SyncFileSystem(m_unpacked)) {
            ErrorText::set(error, QStringLiteral("Cannot sync the unpacked files"));
            return false;
        }
        reach(Step::FilesSynced);
    }
    FolderSync::Batch syncs;
    for (auto it = idMap.cbegin(); it != idMap.cend(); ++it) {
        const QStringList paths = plainFiles(QDir(m_unpacked).filePath(it.key()));
        if (paths.isEmpty())
            continue;
        const int recId = it.value().toInt();
        if (!(m_protected ? storeFiles(recId, paths, error) : writeFiles(recId, paths, error)))
            return false;
    }
    if (!syncs.Finish()) {
        ErrorText::set(error, QStringLiteral("Cannot sync the folders of the files"));
        return false;
    }
    reach(Step::FilesPlaced);
    return true;
}

bool BranchImport::storeFiles(int recId, const QStringList& paths, QString* error)
{
    for (const QString& path : paths) {
        const QStringList notStored = protectedStore()(m_book, recId, {path});
        if (!notStored.isEmpty()) {
            ErrorText::set(error, QStringLiteral("Failed to store %1").arg(notStored.join(QLatin1Char(','))));
            return false;
        }
        reach(Step::FilePlaced);
    }
    return true;
}

bool BranchImport::writeFiles(int recId, const QStringList& paths, QString* error)
{
    const QString files = AttachedFiles::FilesFolder(m_bookFolder);
    const QString folder = AttachedFiles::RecordFolder(m_bookFolder, recId);
    if (QFileInfo(folder).isDir()) {
        // No record had this id: what lies in its folder is left over from
        // an insertion that was never committed (a cut import), and is no
        // part of this branch.
        for (const QString& leftover : plainFiles(folder))
            QFile::remove(leftover);
    }
    for (const QString& path : {files, folder}) {
        if (QFileInfo(path).isDir())
            continue;
        if (!FolderSync::MakeFolder(path)) {
            ErrorText::set(error, QStringLiteral("Cannot make %1").arg(path));
            return false;
        }
        m_madeFolders.prepend(path);
    }
    for (const QString& path : paths) {
        const QString target = QDir(folder).filePath(QFileInfo(path).fileName());
        // The unpacked file is whole and synced: renamed into place, its
        // bytes are not written again; the work folder it leaves needs no
        // sync. Only another file system takes a copy.
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0) {
            if (!FolderSync::SyncParent(target)) {
                m_written << target;
                ErrorText::set(error, QStringLiteral("Cannot sync the folder of %1").arg(target));
                return false;
            }
        } else if (!AttachedFiles::CopyFile(path, target, true, error)) {
            return false;
        }
        m_written << target;
        reach(Step::FilePlaced);
    }
    return true;
}

void BranchImport::removeWritten()
{
    for (const QString& file : qAsConst(m_written))
        QFile::remove(file);
    for (const QString& folder : qAsConst(m_madeFolders))
        QDir().rmdir(folder);
    m_written.clear();
    m_madeFolders.clear();
}
