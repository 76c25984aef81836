#pragma once

#include <QByteArray>
#include <QList>

// A VFS for tests, installed as the default one beneath the page codec. It
// passes every call to the VFS that was the default and so sees the bytes
// exactly as they reach the disk: it records what the engine writes to its
// temporary files, and can fail or end the process at a chosen write to a
// main database file or a journal, as a full disk or a crash would.
namespace SpyVfs {

// Makes the spy the default VFS. Call before the first connection is opened
// (the page codec settles on its base VFS at first use).
void install();

// The write to a main database file that follows the next `writes` ones
// fails, once, with an I/O error. Negative: no failure.
void failMainWriteAfter(int writes);

// The write to a rollback journal that follows the next `writes` ones fails,
// once, with an I/O error. Negative: no failure.
void failJournalWriteAfter(int writes);
// The writes to rollback journals since the spy was installed.
int journalWrites();

// The write to a main database file that follows the next `writes` ones ends
// the process at once with `code`, before anything of it is written.
void exitAtMainWriteAfter(int writes, int code);

// How many times a main database file was opened through the spy since it
// was installed: a connection that is closed and opened again counts twice.
int mainOpens();

// A file other than a main database, its rollback journal or its log, opened
// while recording.
struct TempFile
{
    int flags = 0; // the open flags the engine passed
    qint64 written = 0; // bytes written to it
    qint64 largest = 0; // its largest size
    bool holdsNeedle = false; // the needle reached the file at some point
};

// Starts recording the temporary files opened from now on, looking for the
// needle in everything written to them and in what they hold when closed.
void startRecording(const QByteArray& needle);

// Stops recording and gives the files seen (still open ones included).
QList<TempFile> stopRecording();

} // namespace SpyVfs
