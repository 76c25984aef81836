#pragma once

#include <QString>

// Removal of the program's own folders and files, which must go whatever
// rights they were left with and never reach through a symbolic link.
namespace FolderRemoval {

// Removes the folder at `path` with everything in it, never following a
// symbolic link: a link inside is removed as a link, and a link given as
// `path` is removed itself. True when the folder (or link) itself went.
bool RemoveFolderAt(const QString& path);
// Removes a file of the program's own, widening only its owner's rights
// when it resists. True when the file is gone (or was never there).
bool RemoveOwnFile(const QString& path);

} // namespace FolderRemoval
