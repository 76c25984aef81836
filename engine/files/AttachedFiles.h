#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/images/Thumbnails.h"
#include "core/time/SettablePeriods.h"

class QSqlDatabase;

// The attached files of a book's records, in either of their two storages:
// - folder storage (a book without password): the record folder "_files/<id>"
//   in the book folder holds the record's files directly;
// - database storage (a book with a password): the tables `files` and
//   `thumbnails` of the book database.
// Every plain file written here is readable and writable by its owner only,
// and is written under a temporary name that replaces the target only once
// it is complete.
namespace AttachedFiles {

struct FileEntry
{
    QString name; // with its suffix, no folder
    QString ext; // the suffix without the dot; empty when the name has none
    qint64 time = 0; // last change, whole seconds since the epoch (UTC)
    qint64 size = 0;
};

// ---- folder storage

QString FilesFolder(const QString& bookFolder);
QString RecordFolder(const QString& bookFolder, int recId);
// The record id a folder of "_files" is named by: a decimal number without
// sign or leading zeros; -1 for any other name.
int RecordIdOfFolder(const QString& folderName);
// The ids of the record folders in "_files", ascending.
QList<int> RecordsWithFolders(const QString& bookFolder);
// Creates "_files" and the record folder when missing; the record folder's
// path, or empty when it could not be made.
QString MakeRecordFolder(const QString& bookFolder, int recId);

// Copies `source` to `target` through a temporary file in the target's
// folder; an existing target is replaced only when `replace` is set, and
// only once the copy is complete. The copy keeps the source's time.
bool CopyFile(const QString& source, const QString& target, bool replace, QString* error = nullptr);
// Writes `content` to `target` the same way, with the modification time
// `time` (seconds; 0 leaves the time of writing).
bool WriteFile(
    const QString& target, const QByteArray& content, qint64 time, bool replace, QString* error = nullptr);
// A file name that stays inside its folder: separators become "_", and an
// empty name, "." and ".." become "file".
QString SafeFileName(const QString& name);

// ---- database storage (an open book connection)

// The sizes the database storage and the moves work with. The defaults are
// the program's; tests make them small with StoreLimits::Scoped.
struct StoreLimits : SettablePeriods<StoreLimits>
{
    // The longest value of a row the book connection takes: 0 keeps
    // SQLite's own limit, a smaller one is set on the connections that the
    // password change opens and counts for every check.
    qint64 length = 0;
    // A move commits its files, and makes them durable, in batches of this
    // many bytes (a file larger than that is a batch of its own).
    qint64 batchBytes = qint64(64) << 20;
};

// The longest value of a row that the open connection takes (SQLite's
// length limit), or a new connection when `db` is none.
qint64 LengthLimit(QSqlDatabase* db = nullptr);
// The largest content a file of that name is stored with under that limit:
// the row's other values take part of it.
qint64 LargestStorable(const QString& name, qint64 limit);
// The refusal of files a protected book cannot hold, naming them (the same
// wherever a file would go in).
QString TooLargeMessage(const QStringList& names, qint64 limit);
// The bytes that setting or changing a password needs free beside the book:
// the database once more (the journal of its re-key) and every file of the
// record folders with a page of its row (the database grows by them).
qint64 SpaceToProtect(const QString& bookFolder);
// The refusal of a password for want of space, with both sizes in bytes.
QString NoSpaceMessage(qint64 needed, qint64 available);
// The visible files of the book's record folders that a protected book
// cannot hold under that limit, by name.
QStringList TooLargeInFolders(const QString& bookFolder, qint64 limit);

// The files stored for a record, in storage order; *ok tells whether the
// query ran.
QList<FileEntry> ListStored(QSqlDatabase& db, int recId, bool* ok = nullptr);
// The content of the record's stored file of that name; false when there is
// none or it cannot be read.
bool ReadStored(QSqlDatabase& db, int recId, const QString& name, QByteArray* content);
// Stores the content as the record's file of that name, replacing an earlier
// file of the name and its thumbnail, with a thumbnail for pictures; one
// transaction, which first creates the two tables when they are missing.
bool Store(QSqlDatabase& db, int recId, const QString& name, qint64 time, const QByteArray& content,
    QString* error = nullptr, const Thumbnails& thumbnails = Thumbnails::Standard());
// Store for the file at `path`, read into its row a piece at a time.
bool StoreFile(QSqlDatabase& db, int recId, const QString& name, qint64 time, const QString& path,
    QString* error = nullptr, const Thumbnails& thumbnails = Thumbnails::Standard());
// The stored file of that name takes the content of the file at `path`,
// read a piece at a time, with its time and a new thumbnail, in its own
// row and place; false (and nothing changed) when the book holds no such
// file or the row does not take it.
bool UpdateStoredFromFile(QSqlDatabase& db, int recId, const QString& name, qint64 time, const QString& path,
    QString* error = nullptr, const Thumbnails& thumbnails = Thumbnails::Standard());
// Deletes the record's stored files of that name with their thumbnails.
bool DeleteStored(QSqlDatabase& db, int recId, const QString& name);

// ---- moving between the storages (setting and removing a password)

struct MoveReport
{
    int moved = 0;
    QStringList notMoved; // could not be stored (or written back)
    QStringList notDeleted; // stored (or written back) but still in the source
    QStringList foldersNotRemoved;
    QStringList tooLarge; // larger than the database holds: left where they are
    qint64 lengthLimit = 0; // the database's limit they were measured against
    QList<int> records; // ids of the records whose files moved
};

// Stores every visible file of every record folder in the database (which
// holds the files tables), a piece at a time, committing them in batches
// (StoreLimits) and deleting the files of a batch, and then the emptied
// record folders, once its commit is durable. A file is never deleted before
// its row is committed, so an interruption leaves every file in its folder,
// in the database, or in both. A file whose content is stored already (under its
// name or one of its free names) is only deleted; a stored file of that name
// with other content keeps its place and the moving one gets a free name
// "name (2).ext". The temporary files a cut write left in the record
// folders are deleted.
MoveReport MoveFoldersIntoDb(QSqlDatabase& db, const QString& bookFolder);
// Writes every stored file back into its record folder, a piece at a time,
// in batches whose rows are deleted in one transaction once the batch's
// files and names are durable. A file of that name already in the folder with other content keeps
// its place; the stored one gets a free name "name (2).ext", unless that
// content lies there already under one of them. Rows are deleted only after
// their file is complete on disk.
MoveReport MoveDbIntoFolders(QSqlDatabase& db, const QString& bookFolder);
// Finishes, on the book's open connection, a move between the storages that
// a crash cut short: a book without password gets the files still stored in
// its database written to their record folders, a protected book the files
// still in its record folders stored (and its thumbnail cache cleared of
// them). Each step survives a cut of its own; a book with nothing left over
// is only looked at.
MoveReport FinishMove(QSqlDatabase& db, const QString& bookFolder, bool protectedBook);
// The problems of a move as translated texts; `into`: towards the database.
QStringList MoveProblems(const MoveReport& report, bool into);

// The steps of a move, for tests that cut it at a chosen one.
enum class MoveStep {
    Rekeyed, // the database has its new key; no file has moved yet
    CopyUnnamed, // a file's copy is written to disk, not yet under its name
    CopyWhole, // a file is whole in its new storage and still in its old one
    SourceGone, // the file has left its old storage
    FilesMoved, // every file has moved; the thumbnail cache is as it was
};
// Called with the step and the number of the file (from 1; 0 for the steps
// of the whole move) as each step is reached; none by default.
using MoveStepHook = void (*)(MoveStep step, int file);
void SetMoveStepHook(MoveStepHook hook);
// Leaves in the book's thumbnail cache ("_files/thumbnails.db") only the
// rows of records that still have a record folder, overwriting the freed
// space: the pictures of a protected book are not kept beside it in the
// clear.
void ForgetCachedThumbnails(const QString& bookFolder, const QString& cacheConnection);

// ---- the book password

// Sets (current empty), changes (both given) or removes (new empty) the
// password of the book database in `bookFolder`, through a connection named
// `connectionName`, then moves the attached files: into the database when
// the book keeps or gets a password, back into the record folders when the
// password is removed. False when the folder is missing, the database does
// not open with the current password, or a file to be stored is larger than
// the database holds (then with that message in `errors`, the book left as
// it was); the problems met while moving are appended to `errors`
// (translated texts).
bool ChangePassword(const QString& bookFolder, const QString& connectionName, const QString& currentPassword,
    const QString& newPassword, QStringList* errors);

} // namespace AttachedFiles
