/*
 * Keeps track of which opened copies still match their book, by comparing SHA-256 hashes of the
 * files with the hash last known to be stored. A send runs in steps: PrepareSend checks and hashes
 * the file, SendStarted notes it as the one awaited, SendStored or SendRefused ends the wait, and
 * TakeAccepted reports the result once. There is a single pending slot, so a second SendStarted
 * replaces the first. Files found in the folder at opening are kept apart as leftovers until the
 * caller takes them.
 */
#include "fieldeditors/files/OpenedCopies.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "core/files/UserFolders.h"
#include "engine/files/AttachedFiles.h"

namespace {

QByteArray hashOf(const QByteArray& content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}

// The hash of a file's content, read a piece at a time; empty when it does
// not read.
QByteArray hashOfFile(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An empty result can only mean failure, as even an empty file has a 32-byte hash.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result();
}

} // namespace

QString OpenedCopies::Folder(const QString& bookFolder)
{
    // Never a relative name: without a usable temporary folder there is none.
    const QString base = UserFolders::PrivateTemporary();
    if (base.isEmpty())
        return QString();
    // The name is derived from the book folder's absolute path, so the same book finds its earlier
    // copies again. The first 20 hex digits, 10 bytes of the hash, keep it short.
    const QByteArray key = QFile::encodeName(QDir(bookFolder).absolutePath());
    const QString folder = QDir(base).filePath(
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(20)));
    return UserFolders::MakePrivate(folder) ? folder : QString();
}

// Splits at the first underscore, so later ones stay in the name: "12_a_b.txt" gives 12 and
// "a_b.txt". "_x" and "abc_x" are refused, and the outputs are then left untouched.
bool OpenedCopies::SplitName(const QString& fileName, int* recId, QString* name)
{
    const int underscore = fileName.indexOf(QLatin1Char('_'));
    if (underscore <= 0)
        return false;
    bool ok = false;
    const int id = fileName.left(underscore).toInt(&ok, 10);
    if (!ok)
        return false;
    *recId = id;
    *name = fileName.mid(underscore + 1);
    return true;
}

void OpenedCopies::Open(const QString& folder)
{
    copiesFolder = folder;
    if (folder.isEmpty())
        return;
    const QFileInfoList infos = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo& info : infos) {
        // Files whose names do not start with a record id are passed over and never become
        // leftovers.
        int id = -1;
        QString name;
        if (SplitName(info.fileName(), &id, &name))
            leftovers[id] << info.absoluteFilePath();
    }
}

QString OpenedCopies::PathOf(int recId, const QString& fileName) const
{
    if (copiesFolder.isEmpty())
        return QString();
    return QDir(copiesFolder)
        .filePath(QStringLiteral("%1_%2").arg(recId).arg(AttachedFiles::SafeFileName(fileName)));
}

void OpenedCopies::AddStored(
    const QString& path, int recId, const QString& fileName, const QByteArray& content)
{
    copies.insert(path, Copy {recId, fileName, hashOf(content)});
}

void OpenedCopies::AddStoredHash(
    const QString& path, int recId, const QString& fileName, const QByteArray& sha256)
{
    copies.insert(path, Copy {recId, fileName, sha256});
}

void OpenedCopies::AddUnsettled(const QString& path, int recId, const QString& fileName)
{
    // The empty hash equals no real one, so the copy counts as changed until a send is stored.
    copies.insert(path, Copy {recId, fileName, QByteArray()});
}

bool OpenedCopies::IsClean(const QString& path) const
{
    const auto it = copies.constFind(path);
    if (it == copies.constEnd())
        return false;
    const QByteArray hash = hashOfFile(path);
    // The emptiness test matters for an unsettled copy: if its file could not be read, two empty
    // hashes would otherwise compare as equal.
    return !hash.isEmpty() && hash == it->storedHash;
}

OpenedCopies::Check OpenedCopies::PrepareSend(const QString& path, Outgoing* out, qint64 largestContent) const
{
    const auto it = copies.constFind(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Unreadable;
    if (it != copies.constEnd()) {
        // For a known copy the remembered name is used, because the name on disk has been through
        // SafeFileName and may differ. An unknown path has only its file name to go by.
        out->recId = it->recId;
        out->fileName = it->fileName;
    } else if (!SplitName(QFileInfo(path).fileName(), &out->recId, &out->fileName)) {
        return NotACopy;
    }
    out->size = file.size();
    // The file is read once: whole when its road carries it and it fits,
    // otherwise a piece at a time for its hash alone.
    const bool whole = largestContent != ByPieces && out->size <= largestContent;
    if (whole) {
        out->content = file.read(out->size);
        // The size was taken before reading, so a file that shrank or failed midway is rejected
        // instead of being sent in part.
        if (out->content.size() != out->size || file.error() != QFileDevice::NoError)
            return Unreadable;
        out->hash = hashOf(out->content);
    } else {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file))
            return Unreadable;
        out->hash = hash.result();
    }
    // A copy as stored goes nowhere, whatever its size.
    if (it != copies.constEnd() && it->storedHash == out->hash)
        return AlreadyStored;
    // With a limit of 10 bytes, a changed 12-byte file is hashed but not loaded and ends as
    // TooLarge; with ByPieces the same file is ToSend with empty content.
    return whole || largestContent == ByPieces ? ToSend : TooLarge;
}

qint64 OpenedCopies::TimeOf(const QString& path)
{
    // Integer division drops the milliseconds: 1999 gives 1.
    return QFileInfo(path).lastModified().toMSecsSinceEpoch() / 1000;
}

void OpenedCopies::SendStarted(const QString& path, const Outgoing& out)
{
    pendingPath = path;
    pendingHash = out.hash;
    accepted = false;
}

// A copy's changes are stored whatever record is shown.
void OpenedCopies::SendStored()
{
    if (pendingPath.isEmpty())
        return;
    // The lookup adds an entry with record id -1 when the path is not listed, as for a copy that
    // PrepareSend knew only by its name. The id and name are then filled in from the file name.
    Copy& copy = copies[pendingPath];
    if (copy.recId < 0)
        SplitName(QFileInfo(pendingPath).fileName(), &copy.recId, &copy.fileName);
    copy.storedHash = pendingHash;
    // Clearing the path ends the wait, so a repeated answer changes nothing.
    pendingPath.clear();
    accepted = true;
}

bool OpenedCopies::TakeAccepted()
{
    // Read and reset together, so one acceptance is not counted for two sends.
    const bool was = accepted;
    accepted = false;
    return was;
}

QList<int> OpenedCopies::LeftoversToAsk()
{
    if (leftoversAsked)
        return {};
    leftoversAsked = true;
    return leftovers.keys();
}

qint64 OpenedCopies::StoredTimeOf(const QString& path, const QJsonArray& stored, QString* name)
{
    int copyId = -1;
    SplitName(QFileInfo(path).fileName(), &copyId, name);
    qint64 storedTime = -1;
    for (const QJsonValue& v : stored) {
        const QJsonObject f = v.toObject();
        // The copy's name on disk was made with SafeFileName, so stored names are put through it
        // before comparing. On a match `name` receives the book's own spelling.
        if (AttachedFiles::SafeFileName(f.value(QStringLiteral("fileName")).toString()) == *name) {
            // The listing must give the time as a string; a JSON number would read as 0 here,
            // which differs from the -1 for a missing file.
            storedTime = f.value(QStringLiteral("fileTime")).toString().toLongLong();
            *name = f.value(QStringLiteral("fileName")).toString();
        }
    }
    return storedTime;
}
