#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "management/archive/kestZip.h"
#include "management/books/projectInfo.h"

class AppHost;

// What whole-book export, backups and branch transfer share: writing a
// book folder into an archive in a consistent state, and unpacking an
// archive into the work folder "_import" with its descriptor checked.
namespace BookArchive {

inline const QString ImportFolder = QStringLiteral("_import");
inline const QString ExportFolder = QStringLiteral("_export");

// The record, in the Books folder, of the archive files being written.
inline const QString PartRecordName = QStringLiteral(".archives-in-progress");

// The start of the program, in the instance that runs and before anything
// reads the Books folder: removes what an import, export or backup cut short
// left behind (the work folders "_import" and "_export", the archive files
// being written, wherever they lie) and puts back a book's descriptor that an
// export set aside; from then on the archive files being written are noted
// in the Books folder.
void CleanUpAtStart(const QString& booksPath);

// The files of the book folder that an archive cannot carry, found before
// anything is written.
QVector<kestZip::LeftOut> TooLarge(const QString& folder);

// Whether the archive of a book is nothing without that file: its database
// or its journal.
bool Essential(const QString& path);

// The files as the lines of a message: each path with its size.
QString ListFiles(const QVector<kestZip::LeftOut>& files);
// The message's lines on files too large for an archive: the limit, then
// the files.
QString TooLargeText(const QVector<kestZip::LeftOut>& files);

// Archives the folder under the info text. When a connection registered
// under `connectionName` is open, it holds a read transaction meanwhile, so
// no commit changes the database while its bytes are read. A book that no
// connection has open, left with a hot journal by a writer that died, is
// rolled back first on a connection of its own when it opens without a key;
// else (a protected book) its journal goes into the archive with it.
// A file too large for the archive fails it before anything is written,
// unless `leaveOut` names it and it is not Essential; `tooLarge` (when
// given) then gets what was too large. With `snapshot`, the book's database
// is read from that file (a copy its server made) and neither the book's own
// file, its journal nor a connection is touched. `notDurable` (when given)
// tells a failure where the archive stands whole and only its folder's sync
// failed.
bool WriteFolder(const QString& connectionName, const QString& folder, const QString& archivePath,
    const QString& info, const QStringList& leaveOut = {}, QVector<kestZip::LeftOut>* tooLarge = nullptr,
    const QString& snapshot = QString(), bool* notDurable = nullptr);

// Called while WriteFolder holds the read transaction (tests).
void SetSnapshotHook(std::function<void()> hook);

// Absolute path of a folder directly inside the Books folder; empty for a
// name that is no plain folder name.
QString FolderInBooks(const AppHost* host, const QString& name);

// Removes "_import" when present and makes it anew. False when either fails
// or when the Books folder is unknown.
bool PrepareImportFolder(const AppHost* host);

// Unpacks the archive into a fresh "_import" and reads its descriptor into
// `info` (name, version, comment; path empty, id and seq -1). False with
// the message key of the first failure in `error`. Shows the progress
// overlay titled "Book import" while unpacking. A caller that syncs what it
// keeps of the unpacked files itself asks for work files.
bool UnpackForImport(AppHost* host, const QString& archivePath, projectInfo* info, QString* error,
    kestZip::Unpack unpack = kestZip::Unpack::Durable);

// Removes the work folder of that name directly inside the Books folder.
bool RemoveWorkFolder(const AppHost* host, const QString& name);

} // namespace BookArchive
