#include "engine/files/AttachedFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "core/files/FolderSync.h"
#include "core/text/Translator.h"
#include "engine/files/AttachedFilesInternal.h"
#include "engine/files/PendingFile.h"
#include "engine/files/ProtectedFiles.h"
#include "engine/requests/BoundQuery.h"
#include "storage/sql/SqlHelpers.h"
#include "storage/sql/SqliteConnection.h"

// The moves of the attached files between the record folders and the
// database, and the password change that makes them.
namespace AttachedFiles {

namespace {

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Whether the two devices hold the same bytes, read from their starts a
// piece at a time.
bool sameBytes(QIODevice& a, QIODevice& b)
{
    if (a.size() != b.size() || !a.seek(0) || !b.seek(0))
        return false;
    QByteArray left(int(std::min<qint64>(a.size(), Internal::Chunk)), Qt::Uninitialized);
    QByteArray right(left.size(), Qt::Uninitialized);
    for (qint64 at = 0; at < a.size();) {
        const qint64 n = std::min<qint64>(left.size(), a.size() - at);
        if (a.read(left.data(), n) != n || b.read(right.data(), n) != n
            || std::memcmp(left.constData(), right.constData(), size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

bool sameContent(const QString& path, QIODevice& content)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && sameBytes(f, content);
}

MoveStepHook moveHook = nullptr;

void reached(MoveStep step, int file)
{
    if (moveHook)
        moveHook(step, file);
}

// The name itself for n = 1, its free names "name (2).ext", "name (3).ext",
// ... after it.
QString variantName(const QString& name, int n)
{
    if (n <= 1)
        return name;
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("%1 (%2)").arg(base).arg(n)
                            : QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(suffix);
}

// Where the content goes in the folder: the first of the name and its free
// names that holds the content already (*present set), or else the first
// that is free.
QString placeInFolder(const QDir& folder, const QString& name, QIODevice& content, bool* present)
{
    for (int n = 1;; ++n) {
        const QString candidate = variantName(name, n);
        *present = folder.exists(candidate);
        if (!*present || sameContent(folder.filePath(candidate), content))
            return candidate;
    }
}

// The same among the record's stored files; empty when a query fails.
QString placeInDb(QSqlDatabase& db, int recId, const QString& name, QIODevice& content, bool* present)
{
    for (int n = 1;; ++n) {
        const QString candidate = variantName(name, n);
        QList<qlonglong> sameSize;
        *present = false;
        {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!execBound(q,
                    QStringLiteral(
                        "SELECT rowid, length(content) FROM files WHERE recId = ? AND fileName = ?"),
                    {recId, candidate}))
                return QString();
            while (q.next()) {
                *present = true;
                if (q.value(1).toLongLong() == content.size())
                    sameSize << q.value(0).toLongLong();
            }
        }
        if (!*present)
            return candidate;
        for (qlonglong rowId : qAsConst(sameSize)) {
            const std::unique_ptr<QIODevice> stored = ProtectedFiles::OpenRow(db, rowId);
            if (stored && sameBytes(*stored, content))
                return candidate;
        }
    }
}

// Deletes what writes cut before their commit left in the folder: never an
// attached file, and in a protected book's folders bytes in the clear.
void dropUnfinishedWrites(const QString& folderPath)
{
    const QDir folder(folderPath);
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (PendingFile::IsTemporaryName(name))
            QFile::remove(folder.filePath(name));
    }
}

// Writes the device's content, from its start, to a new file of that name a
// piece at a time.
bool writeFrom(const QString& target, QIODevice& content, qint64 time, int number)
{
    if (QFileInfo::exists(target) || !content.seek(0))
        return false;
    PendingFile out(target);
    if (!out.open(nullptr))
        return false;
    QByteArray buffer(int(std::min(content.size(), Internal::Chunk)), Qt::Uninitialized);
    for (qint64 left = content.size(); left > 0;) {
        const qint64 n = content.read(buffer.data(), std::min<qint64>(left, buffer.size()));
        if (n <= 0 || !out.write(QByteArray::fromRawData(buffer.constData(), int(n)), nullptr))
            return false;
        left -= n;
    }
    reached(MoveStep::CopyUnnamed, number);
    if (!out.commit(false, nullptr))
        return false;
    Internal::SetModified(target, time);
    return true;
}

} // namespace

// ------------------------------------------------------------------ moves

namespace {

// The files of the record folders stored in batches: a batch's rows are
// committed together, the commit made durable, and only then do the
// batch's sources go, and the record folders it emptied.
class IntoDatabase
{
public:
    IntoDatabase(QSqlDatabase& db, const QString& bookFolder, MoveReport& report)
        : db(db)
        , bookFolder(bookFolder)
        , report(report)
        , limit(LengthLimit(&db))
        , batchLimit(StoreLimits::Get().batchBytes)
    {
        report.lengthLimit = limit;
    }

    void moveFolder(int recId)
    {
        const QString folderPath = RecordFolder(bookFolder, recId);
        dropUnfinishedWrites(folderPath);
        const QFileInfoList infos = QDir(folderPath).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& info : infos) {
            if (info.size() > LargestStorable(info.fileName(), limit)) {
                report.tooLarge << info.fileName();
                continue; // stays in its folder
            }
            QFile file(info.absoluteFilePath());
            if (!file.open(QIODevice::ReadOnly)) {
                report.notMoved << info.fileName();
                continue;
            }
            ++number;
            if (!storeOne(recId, info, file)) {
                report.notMoved << info.fileName();
                // The rest of the folder stays where it is.
                return;
            }
            file.close();
            if (batchBytes >= batchLimit)
                commit();
        }
        // Removed once the batch holding its last file is durable (a file
        // left in it keeps it, and is reported).
        emptied << recId;
    }

    // Commits the batch, makes the commit durable and lets its sources go.
    void commit()
    {
        bool durable = !inTransaction;
        if (inTransaction) {
            inTransaction = false;
            if (!db.commit()) {
                db.rollback();
                for (const Source& source : qAsConst(batch))
                    report.notMoved << source.name;
                clear();
                return;
            }
            // The commit holds after a power loss only once the journal's
            // removal is in the book's folder for good: before that the
            // journal may come back and undo the stores.
            durable = FolderSync::Sync(bookFolder);
        }
        if (!durable) {
            for (const Source& source : qAsConst(batch))
                report.notDeleted << source.name;
            clear();
            return;
        }
        for (const Source& source : qAsConst(batch)) {
            reached(MoveStep::CopyWhole, source.number);
            ++report.moved;
            if (!report.records.contains(source.recId))
                report.records << source.recId;
        }
        for (const Source& source : qAsConst(batch)) {
            // Owner-only before it goes, so that a failed delete leaves
            // nothing open to other users.
            QFile file(source.path);
            file.setPermissions(kOwnerOnly);
            if (!file.remove())
                report.notDeleted << source.name;
            else
                reached(MoveStep::SourceGone, source.number);
        }
        QDir parent(FilesFolder(bookFolder));
        for (int recId : qAsConst(emptied)) {
            if (!parent.rmdir(QString::number(recId)))
                report.foldersNotRemoved << QString::number(recId);
        }
        clear();
    }

private:
    struct Source
    {
        QString path;
        QString name;
        int recId;
        int number;
    };

    // Stores the file (unless its content is stored already) in the batch,
    // undoing only its own statements when it fails.
    bool storeOne(int recId, const QFileInfo& info, QFile& file)
    {
        if (!inTransaction) {
            if (!db.transaction())
                return false;
            inTransaction = true;
        }
        // A failure that ended the batch's transaction ends the batch: a
        // savepoint now would begin, and commit, a transaction of its own.
        QSqlQuery q(db);
        if (!SqlHelpers::transactionOpen(db) || !q.exec(QStringLiteral("SAVEPOINT kb_file")))
            return false;
        bool stored = false;
        const QString name = placeInDb(db, recId, info.fileName(), file, &stored);
        const bool ok = !name.isEmpty()
            && (stored
                || ProtectedFiles::StoreFileInTransaction(db, recId, name,
                    Internal::SecondsOf(info.lastModified()), info.absoluteFilePath(),
                    Thumbnails::Standard()));
        if (!ok)
            q.exec(QStringLiteral("ROLLBACK TO kb_file"));
        q.exec(QStringLiteral("RELEASE kb_file"));
        if (ok) {
            batch.append({info.absoluteFilePath(), info.fileName(), recId, number});
            batchBytes += info.size();
        }
        return ok;
    }

    void clear()
    {
        batch.clear();
        emptied.clear();
        batchBytes = 0;
    }

    QSqlDatabase& db;
    const QString bookFolder;
    MoveReport& report;
    const qint64 limit;
    const qint64 batchLimit;
    int number = 0;
    bool inTransaction = false;
    QList<Source> batch;
    QList<int> emptied;
    qint64 batchBytes = 0;
};

} // namespace

MoveReport MoveFoldersIntoDb(QSqlDatabase& db, const QString& bookFolder)
{
    MoveReport report;
    IntoDatabase move(db, bookFolder, report);
    const QList<int> records = RecordsWithFolders(bookFolder);
    for (int recId : records)
        move.moveFolder(recId);
    move.commit();
    return report;
}

namespace {

// A stored file on its way back into its record folder.
struct StoredRow
{
    qlonglong rowId;
    int recId;
    QString name;
    qint64 time;
    qint64 size;
    int number;
};

QList<StoredRow> storedRows(QSqlDatabase& db, bool* ok)
{
    QList<StoredRow> rows;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    *ok = q.exec(QStringLiteral(
        "SELECT rowid, recId, fileName, fileTime, length(content) FROM files ORDER BY recId, rowid"));
    while (*ok && q.next())
        rows.append({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString(),
            q.value(3).toLongLong(), q.value(4).toLongLong(), int(rows.size()) + 1});
    return rows;
}

// Each row goes once its file is in the clear in its folder: zeroing its
// pages as well would protect nothing and write the file twice more (once
// into the journal). The connection's setting before, to be restored.
QString secureDeleteOff(QSqlDatabase& db)
{
    QString secureDelete;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA secure_delete")) && q.next())
        secureDelete = q.value(0).toString();
    q.finish();
    q.exec(QStringLiteral("PRAGMA secure_delete = 0"));
    return secureDelete;
}

// Writes the files of one batch (from *next, up to the batch's bytes) into
// their folders and syncs their names once per folder; the rows whose files
// are durable there.
QList<StoredRow> writeBatch(
    QSqlDatabase& db, const QString& bookFolder, const QList<StoredRow>& rows, int* next, MoveReport& report)
{
    const qint64 batchLimit = StoreLimits::Get().batchBytes;
    QList<StoredRow> written;
    bool durable = false;
    {
        FolderSync::Batch syncs;
        for (qint64 bytes = 0; *next < rows.size() && bytes < batchLimit; ++*next) {
            const StoredRow& row = rows.at(*next);
            bytes += row.size;
            const QString folderPath = MakeRecordFolder(bookFolder, row.recId);
            const std::unique_ptr<QIODevice> content
                = folderPath.isEmpty() ? nullptr : ProtectedFiles::OpenRow(db, row.rowId);
            if (!content) {
                report.notMoved << row.name;
                continue;
            }
            const QDir folder(folderPath);
            bool present = false;
            const QString name = placeInFolder(folder, SafeFileName(row.name), *content, &present);
            if (!present && !writeFrom(folder.filePath(name), *content, row.time, row.number)) {
                report.notMoved << row.name;
                continue;
            }
            written << row;
        }
        durable = syncs.Finish();
    }
    if (!durable) {
        for (const StoredRow& row : qAsConst(written))
            report.notDeleted << row.name;
        return {};
    }
    for (const StoredRow& row : qAsConst(written)) {
        reached(MoveStep::CopyWhole, row.number);
        ++report.moved;
        if (!report.records.contains(row.recId))
            report.records << row.recId;
    }
    return written;
}

// Deletes the rows of a written batch (and thumbnails no row shares any
// more) in one transaction.
void deleteWrittenRows(QSqlDatabase& db, const QList<StoredRow>& written, MoveReport& report)
{
    bool deleted = db.transaction();
    {
        QSqlQuery q(db);
        for (int i = 0; deleted && i < written.size(); ++i) {
            const StoredRow& row = written.at(i);
            deleted = execBound(q, QStringLiteral("DELETE FROM files WHERE rowid = ?"), {row.rowId})
                && execBound(q,
                    QStringLiteral("DELETE FROM thumbnails WHERE recId = ? AND fileName = ? AND NOT EXISTS "
                                   "(SELECT 1 FROM files WHERE recId = ? AND fileName = ?)"),
                    {row.recId, row.name, row.recId, row.name});
        }
    }
    if (!deleted || !db.commit()) {
        db.rollback();
        for (const StoredRow& row : written)
            report.notDeleted << row.name;
    } else {
        for (const StoredRow& row : written)
            reached(MoveStep::SourceGone, row.number);
    }
}

} // namespace

MoveReport MoveDbIntoFolders(QSqlDatabase& db, const QString& bookFolder)
{
    MoveReport report;
    bool listed = false;
    const QList<StoredRow> rows = storedRows(db, &listed);
    if (!listed)
        return report;
    const QList<int> folders = RecordsWithFolders(bookFolder);
    for (int recId : folders)
        dropUnfinishedWrites(RecordFolder(bookFolder, recId));
    const QString secureDelete = secureDeleteOff(db);
    for (int next = 0; next < rows.size();) {
        // A batch: its files written, their names synced once per folder,
        // and only then its rows deleted, in one transaction.
        const QList<StoredRow> written = writeBatch(db, bookFolder, rows, &next, report);
        if (!written.isEmpty())
            deleteWrittenRows(db, written, report);
    }
    if (secureDelete == QLatin1String("1")) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA secure_delete = 1"));
    }
    return report;
}

MoveReport FinishMove(QSqlDatabase& db, const QString& bookFolder, bool protectedBook)
{
    MoveReport report;
    if (protectedBook) {
        if (!RecordsWithFolders(bookFolder).isEmpty() && ProtectedFiles::CreateFileTables(&db))
            report = MoveFoldersIntoDb(db, bookFolder);
        ForgetCachedThumbnails(bookFolder, db.connectionName() + QStringLiteral("_thumbs"));
        return report;
    }
    if (!db.tables().contains(QStringLiteral("files")))
        return report;
    bool left = false;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        left = q.exec(QStringLiteral("SELECT 1 FROM files LIMIT 1")) && q.next();
    }
    if (left)
        report = MoveDbIntoFolders(db, bookFolder);
    return report;
}

QStringList MoveProblems(const MoveReport& report, bool into)
{
    QStringList problems;
    auto add = [&](const char* key, const QStringList& names) {
        if (!names.isEmpty())
            problems << Translator::T(QString::fromLatin1(key)).arg(names.join(QLatin1Char(',')));
    };
    add(into ? "Failed to move files to database: %1" : "Failed to move files from database: %1",
        report.notMoved);
    add(into ? "Failed to delete files: %1" : "Failed to delete files from database: %1", report.notDeleted);
    if (!report.tooLarge.isEmpty())
        problems << TooLargeMessage(report.tooLarge, report.lengthLimit);
    if (!report.notMoved.isEmpty() || !report.notDeleted.isEmpty() || !report.tooLarge.isEmpty())
        add("Failed to delete folders: %1", report.foldersNotRemoved);
    return problems;
}

void SetMoveStepHook(MoveStepHook hook)
{
    moveHook = hook;
}

// --------------------------------------------------------- the password

bool ChangePassword(const QString& bookFolder, const QString& connectionName, const QString& currentPassword,
    const QString& newPassword, QStringList* errors)
{
    if (bookFolder.isEmpty() || !QFileInfo(bookFolder).isDir())
        return false;
    // What the database cannot hold is found before the key changes.
    if (!newPassword.isEmpty()) {
        const qint64 limit = LengthLimit();
        const QStringList tooLarge = TooLargeInFolders(bookFolder, limit);
        if (!tooLarge.isEmpty()) {
            if (errors)
                errors->append(TooLargeMessage(tooLarge, limit));
            return false;
        }
        // Nor is the key changed where the disk cannot take the re-key and
        // the files: a move cut short by a full disk would leave a re-keyed
        // book beside files in the clear.
        const qint64 needed = SpaceToProtect(bookFolder);
        const qint64 available = QStorageInfo(bookFolder).bytesAvailable();
        if (available >= 0 && needed > available) {
            if (errors)
                errors->append(NoSpaceMessage(needed, available));
            return false;
        }
    }
    QString password;
    QString options;
    if (currentPassword.isEmpty()) {
        password = newPassword;
        options = QStringLiteral("QSQLITE_CREATE_KEY");
    } else if (newPassword.isEmpty()) {
        password = currentPassword;
        options = QStringLiteral("QSQLITE_REMOVE_KEY");
    } else {
        // The update key ends the option text and is taken to its end exactly.
        password = currentPassword;
        options = QStringLiteral("QSQLITE_UPDATE_KEY=") + newPassword;
    }

    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
    bool opened = false;
    MoveReport report;
    bool into = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), connectionName);
        db.setDatabaseName(QDir(bookFolder).filePath(QStringLiteral("KestBook1_0.kdb")));
        db.setPassword(password);
        db.setConnectOptions(options);
        opened = db.open();
        if (opened) {
            const qint64 length = StoreLimits::Get().length;
            if (length > 0)
                sqlite3_limit(
                    sqliteConnectionOf(db), SQLITE_LIMIT_LENGTH, int(std::min<qint64>(length, INT_MAX)));
            reached(MoveStep::Rekeyed, 0);
            into = !newPassword.isEmpty();
            if (into) {
                ProtectedFiles::CreateFileTables(&db);
                report = MoveFoldersIntoDb(db, bookFolder);
                reached(MoveStep::FilesMoved, 0);
                ForgetCachedThumbnails(bookFolder, connectionName + QStringLiteral("_thumbs"));
            } else {
                const QStringList tables = db.tables();
                if (tables.contains(QStringLiteral("files")))
                    report = MoveDbIntoFolders(db, bookFolder);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);

    if (errors)
        errors->append(MoveProblems(report, into));
    return opened;
}

} // namespace AttachedFiles
