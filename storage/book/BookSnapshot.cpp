/*
 * Copies an open book into a target file page by page through SQLite's backup interface, so the
 * caller can spread the work over several Step() calls. The first Step() opens the target through
 * begin(), later ones go on with the same backup, and the last closes the file. Failure or
 * abandonment removes an unfinished target; once ended is set, the object cannot be used for
 * another copy.
 */
#include "storage/book/BookSnapshot.h"

#include "core/files/FolderRemoval.h"
#include "core/text/ErrorText.h"
#include "storage/codec/CodecVfs.h"

#include <QFile>

#include <sqlite3.h>

BookSnapshot::BookSnapshot(sqlite3* source_, const QString& target_)
    : source(source_)
    , target(target_)
{
}

BookSnapshot::~BookSnapshot()
{
    Abandon();
}

bool BookSnapshot::begin(QString* error)
{
    if (!source) {
        fail(QStringLiteral("the book is not open"), error);
        return false;
    }
    // A file left by an earlier attempt is no copy of this one.
    if (!FolderRemoval::RemoveOwnFile(target)) {
        fail(QStringLiteral("cannot remove the earlier file"), error);
        return false;
    }
    const QByteArray path = QFile::encodeName(target);
    int rc = sqlite3_open_v2(
        path.constData(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, CodecVfs::name());
    // The copy takes over the source's key before the backup writes its first page.
    if (rc == SQLITE_OK)
        rc = CodecVfs::copyKey(source, copy);
    // A work file, removed when the copy fails: no journal of its own.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(
            copy, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        backup = sqlite3_backup_init(copy, "main", source, "main");
        if (!backup)
            rc = sqlite3_errcode(copy);
    }
    if (rc != SQLITE_OK) {
        // SQLite usually leaves a handle even when opening fails, and it holds the error text;
        // without one only the code can be worded. The text is taken before fail() closes the
        // handle.
        fail(QString::fromUtf8(copy ? sqlite3_errmsg(copy) : sqlite3_errstr(rc)), error);
        return false;
    }
    return true;
}

BookSnapshot::Progress BookSnapshot::Step(int pages, QString* error)
{
    if (ended)
        return fail(QStringLiteral("the snapshot has ended"), error);
    if (!backup && !begin(error))
        return Failed;
    // A negative count copies all remaining pages in one go, and 0 is raised to 1 so that each
    // call can make progress.
    const int rc = sqlite3_backup_step(backup, pages < 0 ? -1 : qMax(1, pages));
    if (rc == SQLITE_OK)
        return More;
    if (rc != SQLITE_DONE) {
        // The copy's own error names a failed write (a full disk, say).
        const int copyRc = sqlite3_errcode(copy);
        return fail(QString::fromUtf8(sqlite3_errstr(copyRc != SQLITE_OK ? copyRc : rc)), error);
    }
    // The backup is finished before the close, as SQLite refuses to close a connection with a
    // backup still on it. Clearing each pointer keeps closeTarget() from releasing it twice.
    const int finished = sqlite3_backup_finish(backup);
    backup = nullptr;
    if (finished != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errstr(finished)), error);
    const int closed = sqlite3_close(copy);
    copy = nullptr;
    if (closed != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errstr(closed)), error);
    ended = true;
    return Done;
}

BookSnapshot::Progress BookSnapshot::fail(const QString& text, QString* error)
{
    ErrorText::set(error, QStringLiteral("Snapshot of the book into %1 failed: %2").arg(target, text));
    // A Step() after Done also lands here; ended is then already set, so the finished copy is
    // kept.
    const bool unfinished = !ended;
    closeTarget();
    if (unfinished)
        FolderRemoval::RemoveOwnFile(target);
    ended = true;
    return Failed;
}

void BookSnapshot::Abandon()
{
    if (ended)
        return;
    // If no target was opened, a file already at that path is not this object's and stays.
    const bool made = copy != nullptr;
    closeTarget();
    if (made)
        FolderRemoval::RemoveOwnFile(target);
    ended = true;
}

void BookSnapshot::closeTarget()
{
    if (backup)
        sqlite3_backup_finish(backup);
    backup = nullptr;
    if (copy)
        sqlite3_close(copy);
    copy = nullptr;
}
