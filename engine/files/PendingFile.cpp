/*
 * Builds a target's new content in a temporary file beside it and puts it in place with a rename,
 * which stays within one folder and so swaps the name in a single step. Callers run open(), then
 * write() for each piece, then commit(); each returns false on failure and passes on an error
 * text.
 */
#include "engine/files/PendingFile.h"

#include "core/files/FolderSync.h"
#include "core/text/ErrorText.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace AttachedFiles {

namespace {

const QString kPrefix = QStringLiteral(".kb-");
// QTemporaryFile replaces the template's six X.
const int kRandomPart = 6;

} // namespace

PendingFile::PendingFile(const QString& target)
    : target(target)
    , temp(QFileInfo(target).absolutePath() + QLatin1Char('/') + kPrefix
          + QString(kRandomPart, QLatin1Char('X')))
{
}

bool PendingFile::IsTemporaryName(const QString& fileName)
{
    // ".kb-" and six more characters make ten, so ".kb-a1B2c3" matches and ".kb-notes.txt" does
    // not.
    return fileName.size() == kPrefix.size() + kRandomPart && fileName.startsWith(kPrefix);
}

bool PendingFile::open(QString* error)
{
    if (!temp.open()) {
        ErrorText::set(error, temp.errorString());
        return false;
    }
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

bool PendingFile::write(const QByteArray& bytes, QString* error)
{
    if (temp.write(bytes) == bytes.size())
        return true;
    ErrorText::set(error, temp.errorString());
    return false;
}

bool PendingFile::commit(bool replace, QString* error)
{
    // flush() empties Qt's buffer into the system and fsync() puts that on disk. Both come before
    // the rename, or a crash could leave the target's name on incomplete content.
    if (!temp.flush() || ::fsync(temp.handle()) != 0) {
        ErrorText::set(error, temp.errorString());
        return false;
    }
    temp.close();
    if (!replace && QFileInfo::exists(target)) {
        ErrorText::set(error, QStringLiteral("%1 already exists").arg(target));
        return false;
    }
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData())
        != 0) {
        ErrorText::set(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Up to here a failure leaves the temporary file to the destructor's removal.
    temp.setAutoRemove(false);
    // Reported as written only once its name is in the folder for good.
    if (!FolderSync::SyncParent(target)) {
        ErrorText::set(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace AttachedFiles
