/*
 * Makes changes of folder entries last: the call that makes, renames or removes a name comes
 * first, then a sync of the folder that holds it, and the result is true only when both held. Sync
 * either calls fsync at once or, while a Batch is in force on the thread, notes the folder for
 * Batch::Finish. Batches stack through the thread-local current, so an inner one must finish
 * before its outer one. Inside a batch a true result means only that the sync was noted; Finish
 * tells whether it worked.
 */
#include "core/files/FolderSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace FolderSync {

namespace {

thread_local Batch* current = nullptr;

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

bool syncNow(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    int rc = 0;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    // A file system that cannot sync a folder (EINVAL) keeps its names
    // by other means.
    const bool ok = rc == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

bool syncData(int fd)
{
    int rc = 0;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

bool Sync(const QString& folder)
{
    // Cleaned, so that a folder spelled two ways, such as /a/b and /a/./b/, is noted once.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (current) {
        if (!current->folders.contains(clean))
            current->folders << clean;
        return true;
    }
    return syncNow(clean);
}

bool SyncParent(const QString& path)
{
    return Sync(folderOf(path));
}

bool MakeFolder(const QString& path)
{
    return QDir().mkdir(path) && SyncParent(path);
}

bool MakePath(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    QString at = clean;
    // Climbs to the nearest existing folder: for /a/b/c with only /a there, missing becomes /a/b,
    // /a/b/c, parents first as mkdir needs.
    while (!QFileInfo(at).isDir()) {
        // A file or a dangling link holds the name, so no folder can be made here.
        if (QFileInfo::exists(at) || QFileInfo(at).isSymLink())
            return false;
        missing.prepend(at);
        const QString parent = folderOf(at);
        if (parent == at)
            return false;
        at = parent;
    }
    for (const QString& folder : qAsConst(missing)) {
        // Another writer may make it meanwhile.
        if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
            return false;
        if (!SyncParent(folder))
            return false;
    }
    return true;
}

bool Rename(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    const QString source = folderOf(from);
    const QString target = folderOf(to);
    // The new name is synced before the loss of the old one; a rename within one folder needs a
    // single sync.
    return Sync(target) && (source == target || Sync(source));
}

bool Remove(const QString& path)
{
    return QFile::remove(path) && SyncParent(path);
}

bool WriteWhole(const QString& path, const QByteArray& bytes)
{
    // Synced here before the rename over the name: QSaveFile's own sync
    // does not report a failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()
        || !syncData(file.handle())) {
        file.cancelWriting();
        return false;
    }
    return file.commit() && SyncParent(path);
}

bool SyncFileSystem(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

Batch::Batch()
    : outer(current)
{
    current = this;
}

Batch::~Batch()
{
    Finish();
}

bool Batch::Finish()
{
    if (finished)
        return true;
    finished = true;
    // Must come before the loop: Sync would otherwise add to this batch's own list instead of
    // syncing or passing the folder to the outer batch.
    current = outer;
    // The deepest first: a folder made here is synced before the parent
    // that holds its name.
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    bool ok = true;
    // Sync stands before ok, so a failure does not keep the remaining folders from being synced.
    for (const QString& folder : qAsConst(folders))
        ok = Sync(folder) && ok;
    folders.clear();
    return ok;
}

} // namespace FolderSync
