#include "core/files/FolderRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Adds rights for the owner to what the entry has, never in its place (the
// user-relative flags are left out: they are not rights of the file).
void widenForOwner(const QString& path, QFileDevice::Permissions extra)
{
    const QFileDevice::Permissions stored = QFile::permissions(path)
        & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther | QFileDevice::ExeOther);
    if ((stored & extra) != extra)
        QFile::setPermissions(path, stored | extra);
}
} // namespace

namespace FolderRemoval {

bool RemoveOwnFile(const QString& path)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    file.setPermissions(file.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.remove();
}

bool RemoveFolderAt(const QString& path)
{
    const QString root = QDir(path).absolutePath();
    const QFileInfo rootInfo(root);
    // A link given as the folder is removed as a link; its target stays.
    if (rootInfo.isSymLink())
        return QFile::remove(root);
    if (!rootInfo.isDir())
        return false;
    // Listing and removing the entries needs the owner's full rights on the
    // folder; a file only needs to be writable (read-only files resist
    // deletion on some systems).
    widenForOwner(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QFileInfoList entries
        = QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString entryPath = root + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink()) {
            QFile::remove(entryPath);
        } else if (!entry.isDir()) {
            widenForOwner(entryPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::remove(entryPath);
        } else
            RemoveFolderAt(entryPath);
    }
    return QDir().rmdir(root);
}

} // namespace FolderRemoval
