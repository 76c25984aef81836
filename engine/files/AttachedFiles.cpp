/*
 * Keeps a book's attached files in either of two places: as files in one folder per record under
 * "_files", or as rows of the files table in the book's database. The folder functions write
 * through a PendingFile that is committed at the end; the database functions wrap the
 * ProtectedFiles writers in a transaction. Between the two stand size checks that tell which files
 * are too large for a row and how much space the move into the database needs.
 * ForgetCachedThumbnails drops cached thumbnails of records that no longer have a folder.
 */
#include "engine/files/AttachedFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "core/files/FolderSync.h"
#include "core/text/ErrorText.h"
#include "core/text/Translator.h"
#include "engine/files/AttachedFilesInternal.h"
#include "engine/files/PendingFile.h"
#include "engine/files/ProtectedFiles.h"
#include "engine/requests/BoundQuery.h"
#include "storage/sql/SqliteConnection.h"

namespace AttachedFiles {
namespace {

bool writeFile(const QString& target, const QByteArray& content, qint64 time, bool replace, QString* error)
{
    // Checked first so that a refusal comes before any content is written; replace is handed to
    // the commit as well.
    if (!replace && QFileInfo::exists(target)) {
        ErrorText::set(error, QStringLiteral("%1 already exists").arg(target));
        return false;
    }
    PendingFile out(target);
    if (!out.open(error) || !out.write(content, error) || !out.commit(replace, error))
        return false;
    // Set after the commit, because SetModified opens only a file that already exists.
    Internal::SetModified(target, time);
    return true;
}

} // namespace

// ------------------------------------------------------------------ shared

namespace Internal {

qint64 SecondsOf(const QDateTime& time)
{
    // The division drops the fraction: 1999 ms gives 1 second.
    return time.toMSecsSinceEpoch() / 1000;
}

void SetModified(const QString& path, qint64 seconds)
{
    // A time of 0 or less leaves the file's own time as it is.
    if (seconds <= 0)
        return;
    QFile f(path);
    // ExistingOnly keeps a missing path from being created as an empty file. A failure is not
    // reported, so the time is only a best effort.
    if (f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        f.setFileTime(
            QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC), QFileDevice::FileModificationTime);
}

} // namespace Internal

// ---------------------------------------------------------- folder storage

QString FilesFolder(const QString& bookFolder)
{
    return QDir(bookFolder).filePath(QStringLiteral("_files"));
}

QString RecordFolder(const QString& bookFolder, int recId)
{
    return QDir(FilesFolder(bookFolder)).filePath(QString::number(recId));
}

// Gives the id only when the name is exactly what RecordFolder would write, otherwise -1. "7"
// gives 7, while "007" and "+7" also read as 7 but are refused, so two folders cannot stand for
// one record.
int RecordIdOfFolder(const QString& folderName)
{
    bool ok = false;
    const int id = folderName.toInt(&ok, 10);
    return ok && id >= 0 && QString::number(id) == folderName ? id : -1;
}

QList<int> RecordsWithFolders(const QString& bookFolder)
{
    QList<int> ids;
    // A book without the folder gives an empty list.
    const QStringList names = QDir(FilesFolder(bookFolder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const int id = RecordIdOfFolder(name);
        if (id >= 0)
            ids << id;
    }
    // The directory listing is in name order, where "10" comes before "2".
    std::sort(ids.begin(), ids.end());
    return ids;
}

QString MakeRecordFolder(const QString& bookFolder, int recId)
{
    const QString path = RecordFolder(bookFolder, recId);
    // An empty string tells the caller that the folder could not be made.
    return FolderSync::MakePath(path) ? path : QString();
}

bool CopyFile(const QString& source, const QString& target, bool replace, QString* error)
{
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly)) {
        ErrorText::set(error, in.errorString());
        return false;
    }
    if (!replace && QFileInfo::exists(target)) {
        ErrorText::set(error, QStringLiteral("%1 already exists").arg(target));
        return false;
    }
    PendingFile out(target);
    if (!out.open(error))
        return false;
    for (;;) {
        // Reading in pieces keeps a large file from being held in memory whole.
        const QByteArray buffer = in.read(Internal::Chunk);
        if (buffer.isEmpty())
            break;
        if (!out.write(buffer, error))
            return false;
    }
    // An empty read means either the end of the file or an error; this tells them apart before a
    // partial copy is committed.
    if (in.error() != QFileDevice::NoError) {
        ErrorText::set(error, in.errorString());
        return false;
    }
    const QDateTime modified = QFileInfo(source).lastModified();
    if (!out.commit(replace, error))
        return false;
    Internal::SetModified(target, Internal::SecondsOf(modified));
    return true;
}

bool WriteFile(const QString& target, const QByteArray& content, qint64 time, bool replace, QString* error)
{
    return writeFile(target, content, time, replace, error);
}

// Turns a name into a single path component: "a/b\c" becomes "a_b_c". NUL characters are removed
// before the last test, so a name made only of them becomes "file", as do "." and "..".
QString SafeFileName(const QString& name)
{
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    safe.remove(QChar(0));
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QStringLiteral("file");
    return safe;
}

// -------------------------------------------------------- database storage

qint64 LengthLimit(QSqlDatabase* db)
{
    // Measured once on a throwaway in-memory connection and used when db is null, closed or has no
    // sqlite3 handle. The -1 asks for the limit without changing it.
    static const qint64 newConnection = [] {
        sqlite3* handle = nullptr;
        qint64 limit = 1000000000; // SQLite's default, should no connection open
        if (sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            == SQLITE_OK)
            limit = sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, -1);
        sqlite3_close(handle);
        return limit;
    }();
    sqlite3* handle = db && db->isOpen() ? sqliteConnectionOf(*db) : nullptr;
    const qint64 limit = handle ? sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, -1) : newConnection;
    const qint64 set = StoreLimits::Get().length;
    // The configured length can only lower the limit: with 1000 from SQLite, 400 gives 400, while
    // 5000 or 0 gives 1000.
    return set > 0 ? std::min(limit, set) : limit;
}

// For "a.txt" and a limit of 1000 the result is 1000 - 128 - 10 = 862. It can be negative for a
// long name and a small limit, and then even an empty file counts as too large.
qint64 LargestStorable(const QString& name, qint64 limit)
{
    // The row's header, its three integers and the name and suffix beside
    // the content; an over-estimate of a few bytes.
    return limit - 128 - 2 * qint64(name.toUtf8().size());
}

QString TooLargeMessage(const QStringList& names, qint64 limit)
{
    // The names go in last, since a later arg() would replace a "%1" inside a file name.
    return Translator::T(QStringLiteral("Files larger than a protected book holds (%1 bytes): %2"))
        .arg(limit)
        .arg(names.join(QLatin1Char(',')));
}

qint64 SpaceToProtect(const QString& bookFolder)
{
    // Added for each file on top of its size. A 10000-byte database with files of 100 and 5000
    // bytes gives 10000 + 4196 + 9096 = 23292.
    constexpr qint64 rowPage = 4096;
    qint64 needed = QFileInfo(QDir(bookFolder).filePath(QStringLiteral("KestBook1_0.kdb"))).size();
    const QList<int> records = RecordsWithFolders(bookFolder);
    for (int recId : records) {
        const QFileInfoList infos = QDir(RecordFolder(bookFolder, recId)).entryInfoList(QDir::Files);
        for (const QFileInfo& info : infos)
            needed += info.size() + rowPage;
    }
    return needed;
}

QString NoSpaceMessage(qint64 needed, qint64 available)
{
    return Translator::T(
        QStringLiteral("Not enough free space to protect the book: %1 bytes needed, %2 bytes free. "
                       "Nothing was changed."))
        .arg(needed)
        .arg(available);
}

QStringList TooLargeInFolders(const QString& bookFolder, qint64 limit)
{
    QStringList names;
    const QList<int> records = RecordsWithFolders(bookFolder);
    for (int recId : records) {
        const QFileInfoList infos
            = QDir(RecordFolder(bookFolder, recId)).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& info : infos) {
            // A file of exactly the largest size still fits.
            if (info.size() > LargestStorable(info.fileName(), limit))
                names << info.fileName();
        }
    }
    return names;
}

QList<FileEntry> ListStored(QSqlDatabase& db, int recId, bool* ok)
{
    QList<FileEntry> files;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const bool ran = execBound(q,
        QStringLiteral(
            "SELECT fileName, fileExt, fileTime, fileSize FROM files WHERE recId = ? ORDER BY rowid"),
        {recId});
    while (ran && q.next())
        files.append(
            {q.value(0).toString(), q.value(1).toString(), q.value(2).toLongLong(), q.value(3).toLongLong()});
    // The flag separates a record without files from a query that failed, as both give an empty
    // list.
    if (ok)
        *ok = ran;
    return files;
}

bool ReadStored(QSqlDatabase& db, int recId, const QString& name, QByteArray* content)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // If a name has several rows, the one with the highest rowid is read.
    if (!execBound(q,
            QStringLiteral(
                "SELECT content FROM files WHERE recId = ? AND fileName = ? ORDER BY rowid DESC LIMIT 1"),
            {recId, name})
        || !q.next())
        return false;
    // With null for content the call only tells whether the file is stored.
    if (content)
        *content = q.value(0).toByteArray();
    return true;
}

namespace {

// One stored file's write in a transaction of its own, which first creates
// the two tables when they are missing (a book protected elsewhere, or
// before its first file, may lack them).
template <typename Write> bool storeInOwnTransaction(QSqlDatabase& db, QString* error, Write write)
{
    if (!db.transaction()) {
        ErrorText::set(error, db.lastError().text());
        return false;
    }
    QString failure;
    // The tables are created inside the transaction, so a failed write takes them back too.
    const bool ok = ProtectedFiles::CreateFileTables(&db) && write(&failure);
    if (ok && db.commit())
        return true;
    // If ok is true here, it was the commit that failed, and the connection has the reason.
    // Otherwise the writer's text is used, or the connection's when the writer gave none. It is
    // read before the rollback can replace it.
    ErrorText::set(error, ok || failure.isEmpty() ? db.lastError().text() : failure);
    db.rollback();
    return false;
}

} // namespace

bool Store(QSqlDatabase& db, int recId, const QString& name, qint64 time, const QByteArray& content,
    QString* error, const Thumbnails& thumbnails)
{
    return storeInOwnTransaction(db, error, [&](QString* failure) {
        return ProtectedFiles::StoreInTransaction(db, recId, name, time, content, thumbnails, failure);
    });
}

// Differs from Store in handing on a path, so the caller need not load the content first.
bool StoreFile(QSqlDatabase& db, int recId, const QString& name, qint64 time, const QString& path,
    QString* error, const Thumbnails& thumbnails)
{
    return storeInOwnTransaction(db, error, [&](QString* failure) {
        return ProtectedFiles::StoreFileInTransaction(db, recId, name, time, path, thumbnails, failure);
    });
}

bool UpdateStoredFromFile(QSqlDatabase& db, int recId, const QString& name, qint64 time, const QString& path,
    QString* error, const Thumbnails& thumbnails)
{
    return storeInOwnTransaction(db, error, [&](QString* failure) {
        return ProtectedFiles::StoreFileInTransaction(
            db, recId, name, time, path, thumbnails, failure, ProtectedFiles::InPlace);
    });
}

bool DeleteStored(QSqlDatabase& db, int recId, const QString& name)
{
    QSqlQuery q(db);
    // Thumbnails are deleted only after the first statement ran. Deleting a name that is not
    // stored still counts as success.
    return execBound(q, QStringLiteral("DELETE FROM files WHERE recId = ? AND fileName = ?"), {recId, name})
        && execBound(
            q, QStringLiteral("DELETE FROM thumbnails WHERE recId = ? AND fileName = ?"), {recId, name});
}

void ForgetCachedThumbnails(const QString& bookFolder, const QString& cacheConnection)
{
    const QString path = QDir(FilesFolder(bookFolder)).filePath(QStringLiteral("thumbnails.db"));
    // Opening a missing SQLite file would create it.
    if (!QFileInfo::exists(path))
        return;
    // A connection already registered under this name is borrowed: it is neither reconfigured,
    // closed nor removed here.
    const bool shared = QSqlDatabase::contains(cacheConnection);
    // The random part keeps a temporary connection from replacing another of the same name.
    const QString name = shared
        ? cacheConnection
        : QStringLiteral("%1_forget_%2").arg(cacheConnection, QUuid::createUuid().toString());
    {
        // The block ends the life of cache and q before removeDatabase, which must not run while a
        // connection is in use.
        QSqlDatabase cache = shared ? QSqlDatabase::database(cacheConnection, false)
                                    : QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
        if (!shared) {
            cache.setDatabaseName(path);
            cache.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
        }
        if (cache.isOpen() || cache.open()) {
            // With no folders left the list is empty, and SQLite takes NOT IN () as true for each
            // row, so the whole table is cleared.
            QStringList kept;
            const QList<int> remaining = RecordsWithFolders(bookFolder);
            for (int recId : remaining)
                kept << QString::number(recId);
            QSqlQuery q(cache);
            // Deleted thumbnails are overwritten, not left in free pages.
            q.exec(QStringLiteral("PRAGMA secure_delete = ON"));
            // The ids are numbers made here, not outside input.
            q.exec(QStringLiteral("DELETE FROM thumbnails WHERE recId NOT IN (%1)")
                       .arg(kept.join(QLatin1Char(','))));
            // Ends the statement so that it does not hold the connection when it is closed.
            q.finish();
        }
        if (!shared)
            cache.close();
    }
    if (!shared)
        QSqlDatabase::removeDatabase(name);
}

} // namespace AttachedFiles
