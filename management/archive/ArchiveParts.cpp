/*
 * Keeps a list on disk of the archive parts in progress, so that a later start can remove what a
 * killed run left. Begin and End each read the list, change it and write it back, and do nothing
 * until SetRecord has named the file.
 */
#include "management/archive/ArchiveParts.h"

#include "core/files/FolderRemoval.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStringList>

namespace ArchiveParts {

namespace {

QString& record()
{
    static QString path;
    return path;
}

// The parts a record names, as a JSON array of paths.
QStringList read(const QString& recordPath)
{
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList parts;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        if (value.isString())
            parts << value.toString();
    }
    return parts;
}

// Replaces the record whole; no record at all for no parts.
void write(const QStringList& parts)
{
    if (parts.isEmpty()) {
        FolderRemoval::RemoveOwnFile(record());
        return;
    }
    // QSaveFile replaces the record only at commit, so a failed write leaves the previous list.
    QSaveFile file(record());
    const QByteArray text = QJsonDocument(QJsonArray::fromStringList(parts)).toJson(QJsonDocument::Compact);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush()
        || !file.commit())
        file.cancelWriting();
}

} // namespace

void SetRecord(const QString& recordPath)
{
    record() = recordPath;
}

void Begin(const QString& partPath)
{
    if (record().isEmpty())
        return;
    QStringList parts = read(record());
    // Absolute, so that the path still holds in a run with another working directory; End compares
    // the same form.
    const QString path = QFileInfo(partPath).absoluteFilePath();
    if (!parts.contains(path))
        write(parts << path);
}

void End(const QString& partPath)
{
    if (record().isEmpty())
        return;
    QStringList parts = read(record());
    // Once the last part goes, write gets an empty list and deletes the record.
    if (parts.removeAll(QFileInfo(partPath).absoluteFilePath()) > 0)
        write(parts);
}

void RemoveRecorded(const QString& recordPath)
{
    for (const QString& part : read(recordPath)) {
        const QFileInfo info(part);
        if (part.endsWith(QLatin1String(".part")) && (info.isFile() || info.isSymLink()))
            FolderRemoval::RemoveOwnFile(part);
    }
    // Removed last, so that a kill during the loop keeps the list for the next start.
    FolderRemoval::RemoveOwnFile(recordPath);
}

} // namespace ArchiveParts
