/*
 * Copies one stored file out of the database into a plain file, hashing it on the way. The name is
 * looked up to a row, the row is opened as a device, and each piece read goes to a PendingFile and
 * then into the SHA-256, so the hash covers just the bytes written. An early return destroys the
 * PendingFile and with it the partial copy.
 */
#include "engine/files/StoredCopy.h"

#include "engine/files/PendingFile.h"
#include "engine/files/ProtectedFiles.h"
#include "engine/requests/BoundQuery.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <memory>

namespace StoredCopy {

namespace {

Result failed(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return Failed;
}

} // namespace

Result Write(QSqlDatabase& db, int recId, const QString& name, const QString& target, qint64 time,
    QByteArray* sha256, QString* error)
{
    qint64 row = 0;
    {
        // The block ends the query, so its statement is no longer active when the row's content is
        // opened.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!execBound(q, QStringLiteral("SELECT rowid FROM files WHERE recId = ? AND fileName = ? LIMIT 1"),
                {recId, name}))
            return failed(error, q.lastError().text());
        if (!q.next())
            return NoSuchFile;
        row = q.value(0).toLongLong();
    }
    std::unique_ptr<QIODevice> content = ProtectedFiles::OpenRow(db, row);
    if (!content)
        return failed(error, QStringLiteral("the stored file cannot be read"));

    AttachedFiles::PendingFile out(target);
    if (!out.open(error))
        return Failed;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(int(Chunk), Qt::Uninitialized);
    for (;;) {
        const qint64 n = content->read(buffer.data(), Chunk);
        if (n < 0)
            return failed(error, QStringLiteral("the stored file cannot be read"));
        if (n == 0)
            break;
        // Wraps the buffer without copying; the piece is valid until the next read overwrites it.
        const QByteArray piece = QByteArray::fromRawData(buffer.constData(), int(n));
        if (!out.write(piece, error))
            return Failed;
        hash.addData(piece.constData(), int(n));
    }
    // The content is read to its end, so its handle is released before the commit.
    content.reset();
    if (!out.commit(true, error))
        return Failed;
    // Seconds become milliseconds: 1700000000 turns into 1700000000000. If the time cannot be set,
    // the copy still counts as written.
    if (time > 0) {
        QFile written(target);
        if (written.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            written.setFileTime(
                QDateTime::fromMSecsSinceEpoch(time * 1000, Qt::UTC), QFileDevice::FileModificationTime);
    }
    if (sha256)
        *sha256 = hash.result();
    return Written;
}

} // namespace StoredCopy
