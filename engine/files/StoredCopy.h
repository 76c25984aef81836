#pragma once

#include <QByteArray>
#include <QString>

class QSqlDatabase;

// A plain copy of a file a protected book keeps in its database, written
// from the book's row a piece at a time, so that a file of any size the
// book holds opens without passing whole through memory.
namespace StoredCopy {

// The bytes read and written at a time.
constexpr qint64 Chunk = qint64(1) << 20;

enum Result {
    Written,
    NoSuchFile, // the book holds no file of that name (any more)
    Failed, // `error` says why
};

// Writes the content of the record's stored file of that name (the one the
// answer of request 21 carries) to `target`, through a temporary file
// beside it (owner-only) that replaces the target once complete, with the
// modification time `time` (seconds; 0 leaves the time of writing).
// `sha256` gets the hash of the content. Unless written, the target is as
// it was.
Result Write(QSqlDatabase& db, int recId, const QString& name, const QString& target, qint64 time,
    QByteArray* sha256, QString* error);

} // namespace StoredCopy
