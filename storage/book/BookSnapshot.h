#pragma once

#include <QString>

#include "core/time/SettablePeriods.h"

struct sqlite3;
struct sqlite3_backup;

// How much of a database one step of a snapshot copies; tests make it small.
struct SnapshotLimits : SettablePeriods<SnapshotLimits>
{
    // Pages per step: 8 MiB of 4 KiB pages, some tens of milliseconds of
    // copying an encrypted book.
    int pagesPerStep = 2048;
};

// A consistent copy of the main database of an open connection in a new
// file, taken through that connection with SQLite's online backup a number
// of pages at a time. What the same connection commits between two steps
// goes into the copy too, so the finished copy is the database as the last
// step found it. The copy gets the key of the database: a protected book's
// copy opens with its password. Used in the thread of the source connection,
// which must outlive the object; the connection's locking mode stays as it
// is.
class BookSnapshot
{
public:
    enum Progress { More, Done, Failed };

    // Makes nothing yet; the first step creates the file at `target`.
    BookSnapshot(sqlite3* source, const QString& target);
    // An unfinished copy is abandoned and its file removed.
    ~BookSnapshot();
    BookSnapshot(const BookSnapshot&) = delete;
    BookSnapshot& operator=(const BookSnapshot&) = delete;

    // Copies up to `pages` pages (all that are left for a negative count).
    // Done once the copy is whole and its file closed; Failed (the file
    // removed, `error` filled) when a step could not be made. A finished or
    // failed snapshot takes no more steps.
    Progress Step(int pages, QString* error = nullptr);
    // Abandons an unfinished copy and removes its file.
    void Abandon();

    const QString& Target() const { return target; }

private:
    bool begin(QString* error);
    Progress fail(const QString& text, QString* error);
    void closeTarget();

    sqlite3* source;
    QString target;
    sqlite3* copy = nullptr;
    sqlite3_backup* backup = nullptr;
    bool ended = false;
};
