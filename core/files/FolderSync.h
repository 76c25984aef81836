#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A name made, renamed, linked or removed in a folder reaches the disk only
// once the folder itself is synced: before that a power loss may undo it,
// also when the file's own data was synced. Every operation whose outcome
// the program reports or relies on goes through here.
//
// While a Batch lives on a thread, the folder syncs asked for on that thread
// are gathered and done once per folder when it finishes.
namespace FolderSync {

// Syncs the folder (or notes it in the batch in force).
bool Sync(const QString& folder);
// Syncs the folder that holds path.
bool SyncParent(const QString& path);

// Makes the folder and syncs its parent.
bool MakeFolder(const QString& path);
// Makes each missing folder of path, syncing the parent of each one made.
bool MakePath(const QString& path);
// Renames (replacing a file of the target's name) and syncs the folders of
// both names.
bool Rename(const QString& from, const QString& to);
// Removes the file and syncs its folder.
bool Remove(const QString& path);
// Writes the file whole: beside its name, synced, renamed over it, and the
// folder synced. A failed write leaves the file as it was.
bool WriteWhole(const QString& path, const QByteArray& bytes);

// Puts the data of every file written so far on the file system that holds
// path on the disk, with one sync of that file system (syncfs): cheaper than
// a sync of each of many new files, which commits the file system's journal
// once per file.
bool SyncFileSystem(const QString& path);

// Gathers the folder syncs of this thread until Finish (or its end); an
// inner batch hands its folders to the outer one.
class Batch
{
public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Syncs each gathered folder once, the deepest first. True when every
    // sync held (an inner batch: when they were handed on).
    bool Finish();

private:
    friend bool Sync(const QString& folder);
    Batch* outer;
    QStringList folders;
    bool finished = false;
};

} // namespace FolderSync
