/*
 * Finds or makes per-user folders, falling back step by step: Temporary takes the system's folder
 * or the fallback, PrivateTemporary makes a folder named by user id in it, and Cache uses the
 * latter when the environment gives no cache place. An empty string means that no usable folder
 * was found, so callers must test for it. SetFallbackTemporary changes a static shared by the
 * process and has to be called before the lookups it should affect.
 */
#include "core/files/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace UserFolders {

namespace {

QString& fallback()
{
    static QString path;
    return path;
}

// An absolute name of an existing folder, cleaned; empty otherwise.
QString usableFolder(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QString();
    const QFileInfo info(path);
    return info.isDir() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}

// Whether the environment names a place for the user's cache: an absolute
// XDG cache folder, or a home that is a folder other than the root (without
// HOME the toolkit takes the root for the home).
bool hasCacheHome()
{
    const QString xdg = QFile::decodeName(qgetenv("XDG_CACHE_HOME"));
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return true;
    const QString home = usableFolder(QFile::decodeName(qgetenv("HOME")));
    return !home.isEmpty() && home != QDir::rootPath();
}

} // namespace

QString Temporary()
{
    const QString system = usableFolder(QDir::tempPath());
    if (!system.isEmpty())
        return system;
    return usableFolder(fallback().isEmpty() ? QStringLiteral("/tmp") : fallback());
}

QString PrivateTemporary()
{
    const QString temporary = Temporary();
    if (temporary.isEmpty())
        return QString();
    const QString path = QDir(temporary).filePath(QStringLiteral("kestbook-%1").arg(::getuid()));
    return MakePrivate(path) ? path : QString();
}

bool MakePrivate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    // lstat does not follow a link, so a link at this name fails the folder test below even when
    // it leads to a folder.
    if (::lstat(native.constData(), &st) != 0) {
        if (::mkdir(native.constData(), 0700) != 0 || ::lstat(native.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Any right of group or others closes the folder: 0755 & 077 is 055, so the mode is set to
    // 0700.
    return (st.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

QString Cache(const QString& name)
{
    if (hasCacheHome()) {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (QDir::isAbsolutePath(base)) {
            const QString dir = QDir(base).filePath(name);
            // Only a folder made here gets its rights set; one that already stands keeps its mode.
            if (!QFileInfo(dir).isDir() && QDir().mkpath(dir))
                QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return QFileInfo(dir).isDir() ? dir : QString();
        }
    }
    const QString privateFolder = PrivateTemporary();
    if (privateFolder.isEmpty())
        return QString();
    const QString dir = QDir(privateFolder).filePath(name);
    return MakePrivate(dir) ? dir : QString();
}

void SetFallbackTemporary(const QString& path)
{
    fallback() = path;
}

} // namespace UserFolders
