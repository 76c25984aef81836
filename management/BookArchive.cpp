/*
 * Moves whole books between a folder and an archive. Writing zips the folder while an open
 * database connection, if there is one, is held in a read transaction. Importing remakes the work
 * folder, unpacks into it and checks the descriptor before filling the caller's info. After a
 * successful import the unpacked files stay there for the caller. The work folder paths come from
 * FolderInBooks, which keeps them directly inside the Books folder.
 */
#include "management/BookArchive.h"

#include "core/AppHost.h"
#include "core/Translator.h"
#include "core/usefulFunctions.h"
#include "management/BookDescriptor.h"
#include "management/kestZip.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace BookArchive {

namespace {
// The static is built at first use and stays empty until set, so WriteFolder tests it before
// calling.
std::function<void()>& snapshotHook()
{
    static std::function<void()> hook;
    return hook;
}

bool plainFolder(const QString& path)
{
    // isDir() follows links, so a link to a folder needs the second test to be turned down.
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}
} // namespace

void SetSnapshotHook(std::function<void()> hook)
{
    snapshotHook() = std::move(hook);
}

bool WriteFolder(
    const QString& connectionName, const QString& folder, const QString& archivePath, const QString& info)
{
    QSqlDatabase db;
    // The false keeps database() from opening a closed connection; a closed one means zipping
    // without a lock.
    if (!connectionName.isEmpty() && QSqlDatabase::contains(connectionName))
        db = QSqlDatabase::database(connectionName, false);
    bool holding = false;
    if (db.isOpen()) {
        // A read transaction takes the shared lock at its first read and
        // keeps it to the end: no writer can commit meanwhile.
        QSqlQuery query(db);
        holding = query.exec(QStringLiteral("BEGIN"))
            && query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && query.next();
        // Resets the SELECT, since a statement still active would keep the shared lock beyond the
        // COMMIT.
        query.finish();
        if (!holding)
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    }
    if (holding && snapshotHook())
        snapshotHook()();
    kestZip zip;
    const bool written = zip.ZipFolder(folder, archivePath, info);
    if (holding)
        QSqlQuery(db).exec(QStringLiteral("COMMIT"));
    return written;
}

QString FolderInBooks(const AppHost* host, const QString& name)
{
    // An empty name or "." would give the Books folder itself, and ".." its parent, which
    // RemoveWorkFolder would then delete.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QString();
    const QString books = host->BooksPath();
    if (books.isEmpty() || !plainFolder(books))
        return QString();
    return QDir(books).absoluteFilePath(name);
}

bool RemoveWorkFolder(const AppHost* host, const QString& name)
{
    const QString path = FolderInBooks(host, name);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too; nothing
    // there counts as success.
    if (!info.exists() && !info.isSymLink())
        return true;
    return usefulFunctions::RemoveFolderAt(path);
}

bool PrepareImportFolder(const AppHost* host)
{
    const QString path = FolderInBooks(host, ImportFolder);
    if (path.isEmpty() || !RemoveWorkFolder(host, ImportFolder))
        return false;
    // mkdir() fails on an existing entry, so success means a new, empty folder.
    return QDir(host->BooksPath()).mkdir(ImportFolder) && plainFolder(path);
}

QString UnpackForImport(AppHost* host, const QString& archivePath, projectInfo* info)
{
    if (!PrepareImportFolder(host))
        return QStringLiteral("Error of work with import catalog");
    const QString folder = FolderInBooks(host, ImportFolder);
    host->ShowProgress(true, false, false);
    host->SetProgressTitle(Translator::T(QStringLiteral("Book import")));
    const bool unpacked = kestZip::UnzipFolder(archivePath, folder);
    host->HideProgress();
    // An archive that is not imported leaves none of its files behind.
    const auto refuse = [host](const QString& error) {
        RemoveWorkFolder(host, ImportFolder);
        return error;
    };
    if (!unpacked)
        return refuse(QStringLiteral("Book import error"));

    const BookDescriptor::Contents read
        = BookDescriptor::Read(QDir(folder).filePath(BookDescriptor::FileName));
    if (!read.readable || !read.hasName || !read.hasVersion)
        return refuse(QStringLiteral("Book import error"));
    if (read.version.toFloat() > BookDescriptor::FormatVersion.toFloat())
        return refuse(QStringLiteral("Project was created in a later version - import is impossible."));
    // Filled only after every check has passed, so a refused archive leaves the caller's info
    // untouched.
    info->name = read.name;
    info->version = read.version;
    info->comment = read.comment;
    info->path.clear();
    info->id = -1;
    info->seq = -1;
    return QString();
}

} // namespace BookArchive
