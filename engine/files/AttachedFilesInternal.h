#pragma once

#include <QDateTime>
#include <QString>

// What the attached files' storage and their moves share.
namespace AttachedFiles::Internal {

// The piece in which file contents are read and written.
constexpr qint64 Chunk = qint64(1) << 20;

qint64 SecondsOf(const QDateTime& time);
// Sets the modification time of a complete file.
void SetModified(const QString& path, qint64 seconds);

} // namespace AttachedFiles::Internal
