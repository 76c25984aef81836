// Purge, export and import of a 10,000-record branch on a 100,000-record
// book, each against the floor of the same rows written by one plain
// INSERT ... SELECT per table in the stock engine. Every figure is the best
// of several runs; one more run of each, metered, shows where the time goes:
// inside SQLite's statements, in the file system under them, and in the rest
// (Qt's value handling and the copy code around the statements).
#include "bench/BenchBook.h"
#include "storage/sql/DB.h"
#include "storage/sql/SQLiteCipherDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriverCreator>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <sys/types.h>

// ---- meter ------------------------------------------------------------------
// The benchmark's own definitions of SQLite's statement calls and of the
// system calls of its file layer time them while the meter is on; they
// forward to the real functions.

namespace meter {

// Off for the timed rounds, so the wrappers then cost little more than a flag test before they
// forward. measure() switches it on for one run at a time. The two totals below are plain
// integers, so metered work has to stay on one thread.
std::atomic<bool> on {false};
// Nesting level of wrapped SQLite calls on this thread. sqlite3_exec prepares and steps statements
// itself; if those inner calls land in the wrappers again, counting them too would turn a 10 ms
// exec with 8 ms of steps into 18 ms.
thread_local int depth = 0;
qint64 sqliteNs = 0; // outermost SQLite calls, the file system included
qint64 fileNs = 0; // system calls of SQLite's file layer

// The steady clock never runs backwards, so a difference of two readings cannot turn negative when
// the system time is adjusted.
inline qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs fn and adds its duration to sqliteNs, but just for the outermost call on the thread; a
// nested one is already inside the running interval. The result is kept in a variable until the
// clock has been read, so fn must return a value.
template <typename Fn> auto sqliteCall(Fn fn) -> decltype(fn())
{
    if (!on.load(std::memory_order_relaxed) || depth > 0)
        return fn();
    ++depth;
    const qint64 start = nowNs();
    auto result = fn();
    sqliteNs += nowNs() - start;
    --depth;
    return result;
}

// Has no nesting check, unlike sqliteCall(): a system call made inside a SQLite call is meant to
// count in both totals, and measure() subtracts one from the other. SQLite reads errno after a
// failed system call, so whatever is added between fn() and the return must leave errno as it is.
template <typename Fn> auto fileCall(Fn fn) -> decltype(fn())
{
    if (!on.load(std::memory_order_relaxed))
        return fn();
    const qint64 start = nowNs();
    auto result = fn();
    fileNs += nowNs() - start;
    return result;
}

template <typename T> T real(const char* name)
{
    // RTLD_NEXT looks for the name in the objects loaded after this one, which skips the wrapper
    // of the same name defined here. A direct call by name would make the wrapper call itself. The
    // result is null when no later object defines the name, so SQLite has to come from a shared
    // library.
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

} // namespace meter

extern "C" {
// C linkage gives the wrapper the library's own symbol name, which lets the dynamic linker bind
// callers to it. The signature has to match sqlite3.h exactly.
int sqlite3_step(sqlite3_stmt* s)
{
    // The static is initialised on the first call, so the symbol is looked up once, and before
    // sqliteCall() starts its clock. The wrappers below follow the same pattern.
    static const auto fn = meter::real<int (*)(sqlite3_stmt*)>("sqlite3_step");
    return meter::sqliteCall([&] { return fn(s); });
}
// Time spent in the row callback cb counts as SQLite's, since it runs inside the real call.
int sqlite3_exec(sqlite3* db, const char* sql, int (*cb)(void*, int, char**, char**), void* arg, char** err)
{
    static const auto fn
        = meter::real<int (*)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**)>(
            "sqlite3_exec");
    return meter::sqliteCall([&] { return fn(db, sql, cb, arg, err); });
}
int sqlite3_prepare_v2(sqlite3* db, const char* sql, int n, sqlite3_stmt** st, const char** tail)
{
    static const auto fn = meter::real<int (*)(sqlite3*, const char*, int, sqlite3_stmt**, const char**)>(
        "sqlite3_prepare_v2");
    return meter::sqliteCall([&] { return fn(db, sql, n, st, tail); });
}
int sqlite3_prepare16_v2(sqlite3* db, const void* sql, int n, sqlite3_stmt** st, const void** tail)
{
    static const auto fn = meter::real<int (*)(sqlite3*, const void*, int, sqlite3_stmt**, const void**)>(
        "sqlite3_prepare16_v2");
    return meter::sqliteCall([&] { return fn(db, sql, n, st, tail); });
}
int sqlite3_open_v2(const char* name, sqlite3** db, int flags, const char* vfs)
{
    static const auto fn = meter::real<int (*)(const char*, sqlite3**, int, const char*)>("sqlite3_open_v2");
    return meter::sqliteCall([&] { return fn(name, db, flags, vfs); });
}
int sqlite3_close(sqlite3* db)
{
    static const auto fn = meter::real<int (*)(sqlite3*)>("sqlite3_close");
    return meter::sqliteCall([&] { return fn(db); });
}
int sqlite3_close_v2(sqlite3* db)
{
    static const auto fn = meter::real<int (*)(sqlite3*)>("sqlite3_close_v2");
    return meter::sqliteCall([&] { return fn(db); });
}
// The two sync calls are caught by symbol name because they are not among the calls that install()
// replaces in the VFS. Any caller in the process that binds to them is timed, not just SQLite.
int fdatasync(int fd)
{
    static const auto fn = meter::real<int (*)(int)>("fdatasync");
    return meter::fileCall([&] { return fn(fd); });
}
int fsync(int fd)
{
    static const auto fn = meter::real<int (*)(int)>("fsync");
    return meter::fileCall([&] { return fn(fd); });
}
}

namespace meter {

// The system calls of SQLite's unix file layer, replaced through its own
// interface by timed ones.
using Syscall = sqlite3_syscall_ptr;
// The functions found in the VFS before install() replaced them. An entry stays null if the VFS
// has none under that name, and its timed counterpart is then not installed, so the t functions
// below need no null check.
Syscall g_open, g_close, g_read, g_pread64, g_write, g_pwrite64, g_ftruncate, g_unlink, g_fstat, g_stat,
    g_access, g_fcntl, g_fallocate, g_openDirectory;

// SQLite hands system calls over as one generic function pointer type. Each timed function casts
// its saved pointer back to the real signature before the call, so the cast has to agree with the
// function's own parameters.
int tOpen(const char* path, int flags, int mode)
{
    return fileCall(
        [&] { return reinterpret_cast<int (*)(const char*, int, int)>(g_open)(path, flags, mode); });
}
int tClose(int fd)
{
    return fileCall([&] { return reinterpret_cast<int (*)(int)>(g_close)(fd); });
}
ssize_t tRead(int fd, void* buf, size_t n)
{
    return fileCall([&] { return reinterpret_cast<ssize_t (*)(int, void*, size_t)>(g_read)(fd, buf, n); });
}
ssize_t tPread64(int fd, void* buf, size_t n, off_t off)
{
    return fileCall(
        [&] { return reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(g_pread64)(fd, buf, n, off); });
}
ssize_t tWrite(int fd, const void* buf, size_t n)
{
    return fileCall(
        [&] { return reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(g_write)(fd, buf, n); });
}
ssize_t tPwrite64(int fd, const void* buf, size_t n, off_t off)
{
    return fileCall([&] {
        return reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(g_pwrite64)(fd, buf, n, off);
    });
}
int tFtruncate(int fd, off_t n)
{
    return fileCall([&] { return reinterpret_cast<int (*)(int, off_t)>(g_ftruncate)(fd, n); });
}
int tUnlink(const char* path)
{
    return fileCall([&] { return reinterpret_cast<int (*)(const char*)>(g_unlink)(path); });
}
// The stat buffer is just passed through, so void* is enough here and in tStat().
int tFstat(int fd, void* st)
{
    return fileCall([&] { return reinterpret_cast<int (*)(int, void*)>(g_fstat)(fd, st); });
}
int tStat(const char* path, void* st)
{
    return fileCall([&] { return reinterpret_cast<int (*)(const char*, void*)>(g_stat)(path, st); });
}
int tAccess(const char* path, int mode)
{
    return fileCall([&] { return reinterpret_cast<int (*)(const char*, int)>(g_access)(path, mode); });
}
int tFcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return fileCall([&] { return reinterpret_cast<int (*)(int, int, ...)>(g_fcntl)(fd, cmd, arg); });
}
int tFallocate(int fd, off_t off, off_t len)
{
    return fileCall([&] { return reinterpret_cast<int (*)(int, off_t, off_t)>(g_fallocate)(fd, off, len); });
}
int tOpenDirectory(const char* path, int* fd)
{
    return fileCall([&] { return reinterpret_cast<int (*)(const char*, int*)>(g_openDirectory)(path, fd); });
}

// Call this once per process. A second call would fetch the timed functions as if they were the
// real ones, and each would then call itself without end.
void install()
{
    // Without this VFS, or without its hook for replacing system calls, the function leaves things
    // as they are; the file system share then holds just the sync calls caught by name.
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    if (!vfs || !vfs->xSetSystemCall)
        return;
    const struct
    {
        const char* name;
        Syscall* real;
        Syscall timed;
    } calls[] = {
        {"open", &g_open, reinterpret_cast<Syscall>(&tOpen)},
        {"close", &g_close, reinterpret_cast<Syscall>(&tClose)},
        {"read", &g_read, reinterpret_cast<Syscall>(&tRead)},
        {"pread64", &g_pread64, reinterpret_cast<Syscall>(&tPread64)},
        {"write", &g_write, reinterpret_cast<Syscall>(&tWrite)},
        {"pwrite64", &g_pwrite64, reinterpret_cast<Syscall>(&tPwrite64)},
        {"ftruncate", &g_ftruncate, reinterpret_cast<Syscall>(&tFtruncate)},
        {"unlink", &g_unlink, reinterpret_cast<Syscall>(&tUnlink)},
        {"fstat", &g_fstat, reinterpret_cast<Syscall>(&tFstat)},
        {"stat", &g_stat, reinterpret_cast<Syscall>(&tStat)},
        {"access", &g_access, reinterpret_cast<Syscall>(&tAccess)},
        {"fcntl", &g_fcntl, reinterpret_cast<Syscall>(&tFcntl)},
        {"fallocate", &g_fallocate, reinterpret_cast<Syscall>(&tFallocate)},
        {"openDirectory", &g_openDirectory, reinterpret_cast<Syscall>(&tOpenDirectory)},
    };
    for (const auto& c : calls) {
        *c.real = vfs->xGetSystemCall(vfs, c.name);
        // The original is saved before the replacement goes in, because the timed function
        // forwards through it from then on, metered or not. A null means the VFS has no such call,
        // and putting a timed one in its place would end in a call through a null pointer.
        if (*c.real)
            vfs->xSetSystemCall(vfs, c.name, c.timed);
    }
}

// Shares of one metered run of `work`, in percent of its wall time.
struct Shares
{
    double statements = 0, files = 0, rest = 0;
};

// Splits the wall time of one run into three parts. File time lies inside SQLite time, so it is
// taken out of the statements: with 200 ms in total, 150 in SQLite and 50 in files, the shares are
// 25% files, 50% statements and 25% rest.
Shares measure(const std::function<void()>& work)
{
    sqliteNs = fileNs = 0;
    on = true;
    const qint64 start = nowNs();
    work();
    // At least 1 ns, so the divisions below cannot be by zero.
    const qint64 total = std::max<qint64>(1, nowNs() - start);
    on = false;
    Shares s;
    s.files = 100.0 * double(fileNs) / double(total);
    // File calls made outside a wrapped SQLite call add to fileNs alone, which could push the
    // difference below zero; hence the clamp here and on the rest.
    s.statements = 100.0 * double(std::max<qint64>(0, sqliteNs - fileNs)) / double(total);
    s.rest = std::max(0.0, 100.0 - s.files - s.statements);
    return s;
}

} // namespace meter

namespace {

// The ids run without gaps: 1 to 50000, the branch from 50001 to 60000, then 60001 to 100000.
// kRoot has to follow a multiple of 100, or the branch would cut through one of the flat groups.
constexpr int kRecords = 100000;
constexpr int kBranch = 10000;
constexpr int kRoot = 50001; // the branch: kRoot .. kRoot + kBranch - 1

// Runs a whole script and stops at the first statement that fails, so a script with a failing
// insert never reaches its COMMIT. The message is allocated by SQLite and has to go back through
// sqlite3_free.
bool exec(sqlite3* db, const QString& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
        sqlite3_free(err);
        return false;
    }
    return true;
}

// 100,000 records: the first 50,000 and the last 40,000 in flat groups of
// 100, the branch in between a ten-way tree below kRoot. Three fields each.
bool makeBook(const QString& path)
{
    QFile::remove(path);
    if (!BenchBook::makeSchema(path))
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // Integer division builds the tree: 50002 to 50011 get parent 50001, 50012 gets 50002, and
    // 60000 gets 51000. Outside the branch 101 is a top record and 102 to 200 hang below it. Keep
    // the space after the modulo signs: written tight, the one before 2 would become a placeholder
    // for arg().
    const QString rows
        = QStringLiteral("BEGIN;"
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1)"
                         " INSERT INTO tMain (id, parId, sequence, createTime, value, name)"
                         " SELECT x,"
                         "  CASE WHEN x = %2 THEN 0"
                         "       WHEN x > %2 AND x < %2 + %3 THEN %2 + (x - %2 - 1) / 10"
                         "       WHEN (x - 1) % 100 = 0 THEN 0 ELSE x - (x - 1) % 100 END,"
                         "  x % 100 + 1, 1600000000000 + x, 'Record ' || x, 'Title' FROM c;"
                         "INSERT INTO tString (recId, sequence, name, value) SELECT id, 1, 'S', 'string "
                         "value ' || id FROM tMain;"
                         "INSERT INTO tText (recId, sequence, name, value) SELECT id, 2, 'T', 'a longer text "
                         "of the record ' || id FROM tMain;"
                         "INSERT INTO tEvent (recId, sequence, name, value, eventDate, state) SELECT id, 3, "
                         "'E', 'event', '2025-01-01', id % 2 FROM tMain;"
                         "COMMIT;")
              .arg(kRecords)
              .arg(kRoot)
              .arg(kBranch);
    const bool ok = exec(db, rows);
    sqlite3_close(db);
    return ok;
}

bool copyFile(const QString& from, const QString& to)
{
    // QFile::copy refuses to overwrite an existing file, so the target goes first.
    QFile::remove(to);
    return QFile::copy(from, to);
}

// The floor: the branch's rows copied by one INSERT ... SELECT per table.
double floorMs(const QString& book, const QString& target)
{
    // The target gets its schema before the clock starts. Both files come from the same
    // makeSchema(), which is what lets SELECT * match the columns by position.
    QFile::remove(target);
    BenchBook::makeSchema(target);
    sqlite3* db = nullptr;
    sqlite3_open_v2(book.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    QElapsedTimer t;
    t.start();
    QString sql = QStringLiteral("ATTACH '%1' AS f;").arg(target);
    // The branch can be picked by an id range instead of a walk down the tree because its ids are
    // contiguous. BETWEEN includes both ends, so the range 50001 to 60000 gives 10,000 records.
    sql += QStringLiteral("BEGIN;INSERT INTO f.tMain SELECT * FROM tMain WHERE id BETWEEN %1 AND %2;")
               .arg(kRoot)
               .arg(kRoot + kBranch - 1);
    for (const char* table : {"tString", "tText", "tNumber", "tLink", "tDateTime", "tTags", "tEvent"})
        sql += QStringLiteral("INSERT INTO f.%1 SELECT * FROM %1 WHERE recId BETWEEN %2 AND %3;")
                   .arg(QLatin1String(table))
                   .arg(kRoot)
                   .arg(kRoot + kBranch - 1);
    sql += QStringLiteral("COMMIT;");
    exec(db, sql);
    const double ms = t.nsecsElapsed() / 1e6;
    sqlite3_close(db);
    return ms;
}

// name is the connection name, which the caller later passes to removeDatabase().
QSqlDatabase open(const QString& name, const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
    db.setDatabaseName(path);
    db.open();
    return db;
}

// One timed run of each operation on fresh copies of the master book.
struct Runs
{
    // Held by reference, so the directory must outlive this object.
    QTemporaryDir& dir;
    QString master;
    // Path of the latest export, set by exportBranch() and read by importBranch(), so an export
    // has to come before the first import.
    QString branch;
    int serial = 0;

    // The counter is shared by the stems, so no path repeats: the first round of main() uses
    // floor1, purge2, branch3 and import4. The files stay until the temporary directory is
    // removed.
    QString work(const char* stem)
    {
        return dir.filePath(QStringLiteral("%1%2.kdb").arg(QLatin1String(stem)).arg(++serial));
    }

    double floor() { return floorMs(master, work("floor")); }
    // Deletes the branch from a copy, so that the master still has it for the next operation.
    // Copying and opening stay outside the clock.
    double purge(int& count)
    {
        const QString file = work("purge");
        copyFile(master, file);
        double ms = 0;
        {
            QSqlDatabase db = open("bench_purge", file);
            QString error;
            QElapsedTimer t;
            t.start();
            count = DB::DeleteDeleted(&db, {QString::number(kRoot)}, error).size();
            ms = t.nsecsElapsed() / 1e6;
            db.close();
        }
        // Qt wants no QSqlDatabase handle left when a connection is removed, which is why db lives
        // in the inner block.
        QSqlDatabase::removeDatabase("bench_purge");
        return ms;
    }
    double exportBranch(int& count)
    {
        branch = work("branch");
        double ms = 0;
        {
            QSqlDatabase db = open("bench_book", master);
            QElapsedTimer t;
            t.start();
            count = DB::CopyBranchToOtherDb(&db, branch, kRoot).size();
            ms = t.nsecsElapsed() / 1e6;
            db.close();
        }
        QSqlDatabase::removeDatabase("bench_book");
        return ms;
    }
    // Reads the file left by the last exportBranch() and writes into a fresh copy of the master.
    double importBranch(int& count)
    {
        const QString file = work("import");
        copyFile(master, file);
        double ms = 0;
        {
            QSqlDatabase db = open("bench_target", file);
            QSqlDatabase source = open("_import", branch);
            QHash<QString, QString> map;
            QElapsedTimer t;
            t.start();
            // The map is measured after the call has returned; -1 marks a failed import, so it
            // cannot pass for an empty one.
            count = DB::InsertBranchFromDb(&db, &source, 0, 1, map) > 0 ? map.size() : -1;
            ms = t.nsecsElapsed() / 1e6;
            db.close();
        }
        QSqlDatabase::removeDatabase("bench_target");
        return ms;
    }
};

} // namespace

int main(int argc, char** argv)
{
    constexpr int kRuns = 5;
    QCoreApplication app(argc, argv);
    QSqlDatabase::registerSqlDriver(QStringLiteral("KSQLITE"), new QSqlDriverCreator<SQLiteCipherDriver>);
    // Done before the first database is opened, so the book is already built through the timed
    // functions, with the meter off.
    meter::install();
    QTemporaryDir dir;
    Runs runs {dir, dir.filePath("master.kdb"), QString()};
    if (!makeBook(runs.master)) {
        std::fprintf(stderr, "could not build the book\n");
        return 1;
    }
    QTextStream out(stdout);
    out << "book: " << kRecords << " records, branch: " << kBranch << " records, 3 fields each; best of "
        << kRuns << " runs\n";

    // Larger than any real duration, so the first round always replaces them.
    double floor = 1e300, purgeMs = 1e300, exportMs = 1e300, importMs = 1e300;
    int purged = 0, exported = 0, imported = -1;
    // Each round runs the four operations in turn, so a slow spell of the machine does not hit
    // just one of them. The times keep the minimum, while the counts are those of the last round.
    for (int i = 0; i < kRuns; ++i) {
        floor = std::min(floor, runs.floor());
        purgeMs = std::min(purgeMs, runs.purge(purged));
        exportMs = std::min(exportMs, runs.exportBranch(exported));
        importMs = std::min(importMs, runs.importBranch(imported));
    }
    out << QStringLiteral("floor (INSERT ... SELECT, stock engine): %1 ms\n").arg(floor, 0, 'f', 1);

    int ignored = 0;
    // The metered runs are separate so that reading the clock around each call does not inflate
    // the best times. measure() covers the whole method, setup included, so the shares refer to a
    // longer span than the milliseconds printed beside them.
    const meter::Shares floorShares = meter::measure([&] { runs.floor(); });
    const meter::Shares purgeShares = meter::measure([&] { runs.purge(ignored); });
    const meter::Shares exportShares = meter::measure([&] { runs.exportBranch(ignored); });
    const meter::Shares importShares = meter::measure([&] { runs.importBranch(ignored); });

    auto shares = [&](const meter::Shares& s) {
        return QStringLiteral("statements %1%, file system %2%, Qt values and copy code %3%")
            .arg(s.statements, 0, 'f', 0)
            .arg(s.files, 0, 'f', 0)
            .arg(s.rest, 0, 'f', 0);
    };
    // The ratio uses the best floor time: against a floor of 40 ms, 100 ms prints as 2.50 and 130
    // ms as 3.25 with the remark. Exactly three times the floor gets no remark.
    auto line = [&](const char* what, double ms, int rows, const meter::Shares& s) {
        out << QStringLiteral("%1: %2 ms for %3 records, %4 x floor%5\n    %6\n")
                   .arg(QLatin1String(what))
                   .arg(ms, 0, 'f', 1)
                   .arg(rows)
                   .arg(ms / floor, 0, 'f', 2)
                   .arg(ms <= 3 * floor ? QString() : QStringLiteral("  (above 3 x floor)"))
                   .arg(shares(s));
    };
    out << "    " << shares(floorShares) << "\n";
    line("purge", purgeMs, purged, purgeShares);
    line("export", exportMs, exported, exportShares);
    line("import", importMs, imported, importShares);
    // The exit status depends on the record counts of the last timed round, not on speed: being
    // above three times the floor does not fail the run.
    return purged == kBranch && exported == kBranch && imported == kBranch ? 0 : 1;
}
