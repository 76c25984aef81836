#pragma once

#include "tests/support/CiGuard.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Runs the current test function again in a child process under strace and
// reads back its file-system calls, to check their order: a file's data is
// synced before it is renamed into place, and the folder of each name made,
// renamed, linked or removed is synced after it and before the operation
// reports success (Mark). A test function does its operation only when
// InChild() is true; the parent sets up, traces and checks.
namespace SyscallTrace {

bool InChild();
// The folder the parent handed to the child.
QString ChildFolder();
// A point of the child's run ("done": success was reported), seen in the
// trace as the open of a path that does not exist.
void Mark(const char* name);

struct Call
{
    QString name; // "fsync", "syncfs", "renameat2", ...
    QStringList paths; // the path arguments, made absolute
    QString fdPath; // the path of the file descriptor argument (fsync)
    long result = 0;
    int flags = 0; // open flags of openat
};

struct Trace
{
    bool runnable = false; // strace runs here
    bool ok = false; // the child ran and passed
    QString error;
    QList<Call> calls;
    // Of RunThisTest: the calls of the child's marks "start" and "done".
    int from = 0;
    int done = 0;

    // The index of the mark, or the end of the trace when it is missing.
    int mark(const char* name) const;
    // The name operations on paths that `matters` picks, done between the
    // calls `from` and `end`, whose folder was not synced after them and
    // before `end`.
    QStringList unsyncedNames(const std::function<bool(const QString&)>& matters, int from, int end) const;
    // The files renamed or linked onto a path that `matters` picks between
    // `from` and `end` whose data was not synced before (by a sync of the
    // file, or of the file system after the file was made).
    QStringList unsyncedData(const std::function<bool(const QString&)>& matters, int from, int end) const;
    // The syncs of the folder between `from` and `to`.
    int folderSyncs(const QString& folder, int from, int to) const;
    QStringList names(const QString& call) const;
};

// Runs this test function (with its data tag) in a child under strace, the
// given folder handed on, also as the child's TMPDIR (its temporary folders
// lie there). `runnable` is false when strace cannot trace here.
Trace RunThisTest(const QString& folder);
// Runs a program under strace with the given standard input.
Trace RunCommand(const QString& program, const QStringList& args, const QByteArray& input = QByteArray());

// A predicate: the path is `root` or lies below it.
std::function<bool(const QString&)> Under(const QString& root);

} // namespace SyscallTrace

// In a test function, after Trace t = SyscallTrace::RunThisTest(...): skips
// where strace cannot trace, fails so under CI, and fails a child that failed.
#define KB_REQUIRE_TRACE(trace)                                                                              \
    do {                                                                                                     \
        if (!(trace).runnable) {                                                                             \
            KB_SKIP_OUTSIDE_CI(qPrintable(QStringLiteral("strace cannot trace here: ") + (trace).error));    \
        }                                                                                                    \
        QVERIFY2((trace).ok, qPrintable((trace).error));                                                     \
    } while (false)

// The same for a trace of RunThisTest, whose child marked "start" and "done".
#define KB_REQUIRE_MARKED_TRACE(trace)                                                                       \
    do {                                                                                                     \
        KB_REQUIRE_TRACE(trace);                                                                             \
        QVERIFY2((trace).from < (trace).done && (trace).done < (trace).calls.size(),                         \
            "the child marks its start and its end");                                                        \
    } while (false)
