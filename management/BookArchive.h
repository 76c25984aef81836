#pragma once

#include <QString>

#include <functional>

#include "management/projectInfo.h"

class AppHost;

// What whole-book export, backups and branch transfer share: writing a
// book folder into an archive in a consistent state, and unpacking an
// archive into the work folder "_import" with its descriptor checked.
namespace BookArchive {

inline const QString ImportFolder = QStringLiteral("_import");
inline const QString ExportFolder = QStringLiteral("_export");

// Archives the folder under the info text. When a connection registered
// under `connectionName` is open, it holds a read transaction meanwhile, so
// no commit changes the database while its bytes are read.
bool WriteFolder(
    const QString& connectionName, const QString& folder, const QString& archivePath, const QString& info);

// Called while WriteFolder holds the read transaction (tests).
void SetSnapshotHook(std::function<void()> hook);

// Absolute path of a folder directly inside the Books folder; empty for a
// name that is no plain folder name.
QString FolderInBooks(const AppHost* host, const QString& name);

// Removes "_import" when present and makes it anew. False when either fails
// or when the Books folder is unknown.
bool PrepareImportFolder(const AppHost* host);

// Unpacks the archive into a fresh "_import" and reads its descriptor into
// `info` (name, version, comment; path empty, id and seq -1). Returns the
// message key of the first failure, or an empty text. Shows the progress
// overlay titled "Book import" while unpacking.
QString UnpackForImport(AppHost* host, const QString& archivePath, projectInfo* info);

// Removes the work folder of that name directly inside the Books folder.
bool RemoveWorkFolder(const AppHost* host, const QString& name);

} // namespace BookArchive
