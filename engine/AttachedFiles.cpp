#include "engine/AttachedFiles.h"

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
#include <cstring>

#include "core/FolderSync.h"
#include "core/Translator.h"
#include "engine/BoundQuery.h"
#include "engine/PendingFile.h"
#include "engine/ProtectedFiles.h"

namespace AttachedFiles {

namespace {

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const qint64 kChunk = qint64(1) << 20;

qint64 secondsOf(const QDateTime& time)
{
    return time.toMSecsSinceEpoch() / 1000;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Sets the modification time of a complete file.
void setModified(const QString& path, qint64 seconds)
{
    if (seconds <= 0)
        return;
    QFile f(path);
    if (f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        f.setFileTime(
            QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC), QFileDevice::FileModificationTime);
}

bool sameContent(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() != content.size())
        return false;
    qint64 at = 0;
    while (at < content.size()) {
        const QByteArray part = f.read(kChunk);
        if (part.isEmpty()
            || std::memcmp(part.constData(), content.constData() + at, size_t(part.size())) != 0)
            return false;
        at += part.size();
    }
    return true;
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
QString placeInFolder(const QDir& folder, const QString& name, const QByteArray& content, bool* present)
{
    for (int n = 1;; ++n) {
        const QString candidate = variantName(name, n);
        *present = folder.exists(candidate);
        if (!*present || sameContent(folder.filePath(candidate), content))
            return candidate;
    }
}

// The same among the record's stored files; empty when a query fails.
QString placeInDb(QSqlDatabase& db, int recId, const QString& name, const QByteArray& content, bool* present)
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
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!execBound(q, QStringLiteral("SELECT content FROM files WHERE rowid = ?"), {rowId}))
                return QString();
            if (q.next() && q.value(0).toByteArray() == content)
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

bool writeFile(const QString& target, const QByteArray& content, qint64 time, bool replace, QString* error,
    int number = 0)
{
    if (!replace && QFileInfo::exists(target)) {
        setError(error, QStringLiteral("%1 already exists").arg(target));
        return false;
    }
    PendingFile out(target);
    if (!out.open(error) || !out.write(content, error))
        return false;
    if (number > 0)
        reached(MoveStep::CopyUnnamed, number);
    if (!out.commit(replace, error))
        return false;
    setModified(target, time);
    return true;
}

} // namespace

// ---------------------------------------------------------- folder storage

QString FilesFolder(const QString& bookFolder)
{
    return QDir(bookFolder).filePath(QStringLiteral("_files"));
}

QString RecordFolder(const QString& bookFolder, int recId)
{
    return QDir(FilesFolder(bookFolder)).filePath(QString::number(recId));
}

int RecordIdOfFolder(const QString& folderName)
{
    bool ok = false;
    const int id = folderName.toInt(&ok, 10);
    return ok && id >= 0 && QString::number(id) == folderName ? id : -1;
}

QList<int> RecordsWithFolders(const QString& bookFolder)
{
    QList<int> ids;
    const QStringList names = QDir(FilesFolder(bookFolder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const int id = RecordIdOfFolder(name);
        if (id >= 0)
            ids << id;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QString MakeRecordFolder(const QString& bookFolder, int recId)
{
    const QString path = RecordFolder(bookFolder, recId);
    return FolderSync::MakePath(path) ? path : QString();
}

bool CopyFile(const QString& source, const QString& target, bool replace, QString* error)
{
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly)) {
        setError(error, in.errorString());
        return false;
    }
    if (!replace && QFileInfo::exists(target)) {
        setError(error, QStringLiteral("%1 already exists").arg(target));
        return false;
    }
    PendingFile out(target);
    if (!out.open(error))
        return false;
    for (;;) {
        const QByteArray buffer = in.read(kChunk);
        if (buffer.isEmpty())
            break;
        if (!out.write(buffer, error))
            return false;
    }
    if (in.error() != QFileDevice::NoError) {
        setError(error, in.errorString());
        return false;
    }
    const QDateTime modified = QFileInfo(source).lastModified();
    if (!out.commit(replace, error))
        return false;
    setModified(target, secondsOf(modified));
    return true;
}

bool WriteFile(const QString& target, const QByteArray& content, qint64 time, bool replace, QString* error)
{
    return writeFile(target, content, time, replace, error);
}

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
    if (ok)
        *ok = ran;
    return files;
}

bool ReadStored(QSqlDatabase& db, int recId, const QString& name, QByteArray* content)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!execBound(q,
            QStringLiteral(
                "SELECT content FROM files WHERE recId = ? AND fileName = ? ORDER BY rowid DESC LIMIT 1"),
            {recId, name})
        || !q.next())
        return false;
    if (content)
        *content = q.value(0).toByteArray();
    return true;
}

bool Store(QSqlDatabase& db, int recId, const QString& name, qint64 time, const QByteArray& content,
    QString* error, const Thumbnails& thumbnails)
{
    if (!db.transaction()) {
        setError(error, db.lastError().text());
        return false;
    }
    // A book protected elsewhere, or before its first file, may lack the
    // tables; they come with the first file it stores.
    QString failure;
    const bool ok = ProtectedFiles::CreateFileTables(&db)
        && ProtectedFiles::StoreInTransaction(db, recId, name, time, content, thumbnails, &failure);
    if (ok && db.commit())
        return true;
    setError(error, ok || failure.isEmpty() ? db.lastError().text() : failure);
    db.rollback();
    return false;
}

bool DeleteStored(QSqlDatabase& db, int recId, const QString& name)
{
    QSqlQuery q(db);
    return execBound(q, QStringLiteral("DELETE FROM files WHERE recId = ? AND fileName = ?"), {recId, name})
        && execBound(
            q, QStringLiteral("DELETE FROM thumbnails WHERE recId = ? AND fileName = ?"), {recId, name});
}

// ------------------------------------------------------------------ moves

MoveReport MoveFoldersIntoDb(QSqlDatabase& db, const QString& bookFolder)
{
    MoveReport report;
    int number = 0;
    const QList<int> records = RecordsWithFolders(bookFolder);
    for (int recId : records) {
        const QString folderPath = RecordFolder(bookFolder, recId);
        dropUnfinishedWrites(folderPath);
        bool stopped = false;
        bool movedHere = false;
        const QFileInfoList infos = QDir(folderPath).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& info : infos) {
            QFile file(info.absoluteFilePath());
            if (!file.open(QIODevice::ReadOnly))
                continue; // stays in its folder
            const QByteArray content = file.readAll();
            const bool complete = file.error() == QFileDevice::NoError && content.size() == file.size();
            file.close();
            if (!complete)
                continue;
            ++number;
            bool stored = false;
            const QString name = placeInDb(db, recId, info.fileName(), content, &stored);
            if (name.isEmpty()
                || (!stored && !Store(db, recId, name, secondsOf(info.lastModified()), content))) {
                report.notMoved << info.fileName();
                stopped = true;
                break;
            }
            // The commit holds after a power loss only once the journal's
            // removal is in the book's folder for good: before that the
            // journal may come back and undo the store.
            if (!FolderSync::Sync(bookFolder)) {
                report.notDeleted << info.fileName();
                stopped = true;
                break;
            }
            reached(MoveStep::CopyWhole, number);
            ++report.moved;
            movedHere = true;
            // Owner-only before it goes, so that a failed delete leaves
            // nothing open to other users.
            file.setPermissions(kOwnerOnly);
            if (!file.remove())
                report.notDeleted << info.fileName();
            else
                reached(MoveStep::SourceGone, number);
        }
        if (movedHere)
            report.records << recId;
        if (stopped)
            continue;
        QDir parent(FilesFolder(bookFolder));
        if (!parent.rmdir(QString::number(recId)))
            report.foldersNotRemoved << QString::number(recId);
    }
    return report;
}

MoveReport MoveDbIntoFolders(QSqlDatabase& db, const QString& bookFolder)
{
    MoveReport report;
    struct Row
    {
        qlonglong rowId;
        int recId;
        QString name;
        qint64 time;
    };
    QList<Row> rows;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(
                QStringLiteral("SELECT rowid, recId, fileName, fileTime FROM files ORDER BY recId, rowid")))
            return report;
        while (q.next())
            rows.append({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString(),
                q.value(3).toLongLong()});
    }
    const QList<int> folders = RecordsWithFolders(bookFolder);
    for (int recId : folders)
        dropUnfinishedWrites(RecordFolder(bookFolder, recId));
    int number = 0;
    for (const Row& row : qAsConst(rows)) {
        ++number;
        QByteArray content;
        {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!execBound(q, QStringLiteral("SELECT content FROM files WHERE rowid = ?"), {row.rowId})
                || !q.next()) {
                report.notMoved << row.name;
                continue;
            }
            content = q.value(0).toByteArray();
        }
        const QString folderPath = MakeRecordFolder(bookFolder, row.recId);
        if (folderPath.isEmpty()) {
            report.notMoved << row.name;
            continue;
        }
        const QDir folder(folderPath);
        bool present = false;
        const QString name = placeInFolder(folder, SafeFileName(row.name), content, &present);
        if (!present && !writeFile(folder.filePath(name), content, row.time, false, nullptr, number)) {
            report.notMoved << row.name;
            continue;
        }
        reached(MoveStep::CopyWhole, number);
        content.clear();
        ++report.moved;
        if (!report.records.contains(row.recId))
            report.records << row.recId;
        QSqlQuery q(db);
        const bool deleted = db.transaction()
            && execBound(q, QStringLiteral("DELETE FROM files WHERE rowid = ?"), {row.rowId})
            && execBound(q,
                QStringLiteral("DELETE FROM thumbnails WHERE recId = ? AND fileName = ? AND NOT EXISTS "
                               "(SELECT 1 FROM files WHERE recId = ? AND fileName = ?)"),
                {row.recId, row.name, row.recId, row.name});
        q.finish();
        if (!deleted || !db.commit()) {
            db.rollback();
            report.notDeleted << row.name;
        } else {
            reached(MoveStep::SourceGone, number);
        }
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
    if (!report.notMoved.isEmpty() || !report.notDeleted.isEmpty())
        add("Failed to delete folders: %1", report.foldersNotRemoved);
    return problems;
}

void SetMoveStepHook(MoveStepHook hook)
{
    moveHook = hook;
}

void ForgetCachedThumbnails(const QString& bookFolder, const QString& cacheConnection)
{
    const QString path = QDir(FilesFolder(bookFolder)).filePath(QStringLiteral("thumbnails.db"));
    if (!QFileInfo::exists(path))
        return;
    const bool shared = QSqlDatabase::contains(cacheConnection);
    const QString name = shared
        ? cacheConnection
        : QStringLiteral("%1_forget_%2").arg(cacheConnection, QUuid::createUuid().toString());
    {
        QSqlDatabase cache = shared ? QSqlDatabase::database(cacheConnection, false)
                                    : QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
        if (!shared) {
            cache.setDatabaseName(path);
            cache.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
        }
        if (cache.isOpen() || cache.open()) {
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
            q.finish();
        }
        if (!shared)
            cache.close();
    }
    if (!shared)
        QSqlDatabase::removeDatabase(name);
}

// --------------------------------------------------------- the password

bool ChangePassword(const QString& bookFolder, const QString& connectionName, const QString& currentPassword,
    const QString& newPassword, QStringList* errors)
{
    if (bookFolder.isEmpty() || !QFileInfo(bookFolder).isDir())
        return false;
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
