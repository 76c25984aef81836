#include "engine/files/ProtectedFiles.h"

#include "core/images/Thumbnails.h"
#include "core/text/ErrorText.h"
#include "engine/requests/BoundQuery.h"
#include "storage/sql/SqlHelpers.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace ProtectedFiles {

namespace {

// The content column of one row of `files`, read through an incremental
// blob handle: no more of it in memory than the reader asks for at a time.
class StoredContent : public QIODevice
{
public:
    explicit StoredContent(sqlite3_blob* blob)
        : m_blob(blob)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~StoredContent() override { sqlite3_blob_close(m_blob); }

    bool isSequential() const override { return false; }
    qint64 size() const override { return sqlite3_blob_bytes(m_blob); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, size() - pos());
        if (count <= 0)
            return 0;
        return sqlite3_blob_read(m_blob, data, int(count), int(pos())) == SQLITE_OK ? count : -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    sqlite3_blob* m_blob;
};

bool hasFilesTable(QSqlDatabase& db, bool* ok)
{
    QSqlQuery q(db);
    *ok = q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'files'"));
    return *ok && q.next();
}

} // namespace

bool CreateFileTables(QSqlDatabase* db)
{
    if (!db || !db->isOpen())
        return false;
    static const char* const statements[] = {
        "CREATE TABLE IF NOT EXISTS files (recId INTEGER, fileTime INTEGER, fileSize INTEGER, "
        "fileName TEXT default \"\", fileExt TEXT default \"\", content BLOB)",
        "CREATE TABLE IF NOT EXISTS thumbnails (recId INTEGER NOT NULL, fileTime INTEGER default 0, "
        "fileName TEXT default \"\", thumb BLOB NOT NULL)",
    };
    // The first failure ends the sequence: it may have ended the caller's
    // transaction, and a table made after it would be committed alone.
    for (const char* sql : statements) {
        QSqlQuery q(*db);
        if (!q.exec(QString::fromLatin1(sql)))
            return false;
    }
    return true;
}

bool StoreInTransaction(QSqlDatabase& db, int recId, const QString& name, qint64 time,
    const QByteArray& content, const Thumbnails& thumbnails, QString* error)
{
    const QString suffix = QFileInfo(name).suffix().isNull() ? QStringLiteral("") : QFileInfo(name).suffix();
    QSqlQuery q(db);
    bool ok
        = execBound(q, QStringLiteral("DELETE FROM files WHERE recId = ? AND fileName = ?"), {recId, name})
        && execBound(
            q, QStringLiteral("DELETE FROM thumbnails WHERE recId = ? AND fileName = ?"), {recId, name})
        && execBound(q,
            QStringLiteral("INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {recId, time, qlonglong(content.size()), name, suffix, content});
    if (ok) {
        // A picture gets its thumbnail; content that is no picture gets none.
        const QByteArray thumb = thumbnails.ofContent(content, suffix);
        if (!thumb.isEmpty())
            ok = execBound(q,
                QStringLiteral(
                    "INSERT INTO thumbnails (recId, fileTime, fileName, thumb) VALUES (?, ?, ?, ?)"),
                {recId, time, name, thumb});
    }
    if (!ok && error)
        *error = q.lastError().text();
    return ok;
}

QVector<StoredFile> FilesOfRecords(QSqlDatabase& db, const QStringList& recIds, bool* ok)
{
    QVector<StoredFile> files;
    *ok = true;
    // The ids go into the statement as the numbers they parse to, never as given.
    QStringList numbers;
    for (const QString& id : recIds) {
        bool valid = false;
        const int value = id.toInt(&valid);
        if (valid)
            numbers << QString::number(value);
    }
    if (numbers.isEmpty() || !hasFilesTable(db, ok))
        return files;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    *ok = q.exec(QStringLiteral("SELECT max(rowid), recId, fileName FROM files WHERE recId IN (%1) "
                                "GROUP BY recId, fileName ORDER BY recId, fileName")
                     .arg(numbers.join(QLatin1Char(','))));
    while (*ok && q.next())
        files.append({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString()});
    if (q.lastError().isValid())
        *ok = false;
    return files;
}

std::unique_ptr<QIODevice> OpenRow(QSqlDatabase& db, qint64 row)
{
    sqlite3* handle = SqlHelpers::handleOrError(&db, nullptr);
    sqlite3_blob* blob = nullptr;
    if (handle && sqlite3_blob_open(handle, "main", "files", "content", row, 0, &blob) == SQLITE_OK)
        return std::make_unique<StoredContent>(blob);
    sqlite3_blob_close(blob);
    // A file stored without content (NULL) reads as empty; a missing row as none.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!execBound(q, QStringLiteral("SELECT content IS NULL FROM files WHERE rowid = ?"), {qlonglong(row)})
        || !q.next() || !q.value(0).toBool())
        return nullptr;
    auto empty = std::make_unique<QBuffer>();
    empty->open(QIODevice::ReadOnly);
    return empty;
}

} // namespace ProtectedFiles

namespace ProtectedFiles {

namespace {

// The piece of a file read and written at a time.
const qint64 kStoreChunk = qint64(1) << 20;

// The row that takes the file's content, holding zeros of its length: the
// stored file of that name in its place, or a new row replacing every one of
// that name. 0 (error filled) when that fails.
qint64 prepareRow(QSqlDatabase& db, sqlite3* handle, int recId, const QString& name, const QString& suffix,
    qint64 time, qint64 size, Placement placement, QString* error)
{
    QSqlQuery q(db);
    qint64 row = 0;
    if (placement == InPlace) {
        // The stored file of that name (the one read back) takes the content in its place.
        if (!execBound(q,
                QStringLiteral(
                    "SELECT rowid FROM files WHERE recId = ? AND fileName = ? ORDER BY rowid DESC LIMIT 1"),
                {recId, name})) {
            ErrorText::set(error, q.lastError().text());
            return 0;
        }
        if (!q.next()) {
            ErrorText::set(error, QStringLiteral("the book no longer holds %1").arg(name));
            return 0;
        }
        row = q.value(0).toLongLong();
        q.finish();
        if (!execBound(q,
                QStringLiteral(
                    "UPDATE files SET fileTime = ?, fileSize = ?, content = zeroblob(?) WHERE rowid = ?"),
                {time, size, size, row})
            || !execBound(q, QStringLiteral("DELETE FROM thumbnails WHERE recId = ? AND fileName = ?"),
                {recId, name})) {
            ErrorText::set(error, q.lastError().text());
            return 0;
        }
        return row;
    }
    if (!execBound(q, QStringLiteral("DELETE FROM files WHERE recId = ? AND fileName = ?"), {recId, name})
        || !execBound(
            q, QStringLiteral("DELETE FROM thumbnails WHERE recId = ? AND fileName = ?"), {recId, name})
        || !execBound(q,
            QStringLiteral("INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) "
                           "VALUES (?, ?, ?, ?, ?, zeroblob(?))"),
            {recId, time, size, name, suffix, size})) {
        ErrorText::set(error, q.lastError().text());
        return 0;
    }
    return sqlite3_last_insert_rowid(handle);
}

// Writes the file's bytes over the zeros of the row, a piece at a time; a
// file that is shorter or longer than its size is refused.
bool copyIntoRow(sqlite3* handle, qint64 row, QFile& file, qint64 size, const QString& name, QString* error)
{
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(handle, "main", "files", "content", row, 1, &blob) != SQLITE_OK) {
        ErrorText::set(error, QString::fromUtf8(sqlite3_errmsg(handle)));
        sqlite3_blob_close(blob);
        return false;
    }
    QByteArray buffer(int(std::min<qint64>(size, kStoreChunk)), Qt::Uninitialized);
    qint64 at = 0;
    QString failure;
    while (at < size && failure.isEmpty()) {
        const qint64 n = file.read(buffer.data(), std::min<qint64>(buffer.size(), size - at));
        if (n <= 0)
            failure = file.error() != QFileDevice::NoError ? file.errorString()
                                                           : QStringLiteral("%1 became shorter").arg(name);
        else if (sqlite3_blob_write(blob, buffer.constData(), int(n), int(at)) != SQLITE_OK)
            failure = QString::fromUtf8(sqlite3_errmsg(handle));
        else
            at += n;
    }
    char more = 0;
    if (failure.isEmpty() && file.read(&more, 1) != 0)
        failure = QStringLiteral("%1 changed while it was stored").arg(name);
    if (sqlite3_blob_close(blob) != SQLITE_OK && failure.isEmpty())
        failure = QString::fromUtf8(sqlite3_errmsg(handle));
    if (!failure.isEmpty()) {
        ErrorText::set(error, failure);
        return false;
    }
    return true;
}

} // namespace

bool StoreFileInTransaction(QSqlDatabase& db, int recId, const QString& name, qint64 time,
    const QString& path, const Thumbnails& thumbnails, QString* error, Placement placement)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ErrorText::set(error, file.errorString());
        return false;
    }
    const qint64 size = file.size();
    // A blob's offsets are ints: no row holds more.
    if (size > std::numeric_limits<int>::max()) {
        ErrorText::set(error, QStringLiteral("%1 is larger than a stored file can be").arg(name));
        return false;
    }
    sqlite3* handle = SqlHelpers::handleOrError(&db, error);
    if (!handle)
        return false;
    const QString suffix = QFileInfo(name).suffix().isNull() ? QStringLiteral("") : QFileInfo(name).suffix();
    const qint64 row = prepareRow(db, handle, recId, name, suffix, time, size, placement, error);
    if (row == 0 || !copyIntoRow(handle, row, file, size, name, error))
        return false;
    // A picture gets its thumbnail; content that is no picture gets none.
    const QByteArray thumb = thumbnails.makesFor(suffix) ? thumbnails.fromFile(path, suffix) : QByteArray();
    QSqlQuery q(db);
    if (!thumb.isEmpty()
        && !execBound(q,
            QStringLiteral("INSERT INTO thumbnails (recId, fileTime, fileName, thumb) VALUES (?, ?, ?, ?)"),
            {recId, time, name, thumb})) {
        ErrorText::set(error, q.lastError().text());
        return false;
    }
    return true;
}

} // namespace ProtectedFiles
