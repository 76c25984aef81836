/*
 * Puts a layer between SQLite and its default VFS that forwards file calls and can count, record,
 * fail or end at writes. install registers a copy of the default VFS whose xOpen is spyOpen; that
 * places a SpyFile ahead of the real file in the memory SQLite provides and sets g_methods on it,
 * so later calls on the file come through here. The functions in the SpyVfs namespace set
 * process-wide counters and recording state, which the callbacks consult. install has to run
 * first, as spyOpen works through g_base.
 */
#include "tests/storage/SpyVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

sqlite3_vfs g_spy;
sqlite3_vfs* g_base = nullptr;

// A countdown is idle while negative; at 0 the next matching write is the one taken.
std::atomic<int> g_failAfter {-1};
std::atomic<int> g_failJournalAfter {-1};
std::atomic<int> g_journalWrites {0};
std::atomic<int> g_exitAfter {-1};
std::atomic<int> g_exitCode {3};
std::atomic<int> g_mainOpens {0};

std::mutex g_mutex;
bool g_recording = false;
int g_generation = 0; // a recording's number, so files of an earlier one are left out
QByteArray g_needle;
std::vector<SpyVfs::TempFile> g_files;

struct SpyFile
{
    // Has to stay the first member: SQLite holds a pointer to this base, and spy() casts it back
    // to the whole SpyFile.
    sqlite3_file base;
    sqlite3_file* real;
    bool mainDb = false;
    bool journal = false;
    int record = -1; // index in g_files, -1: not recorded
    int generation = 0;
    QByteArray shadow; // the content of a recorded file
};

SpyFile* spy(sqlite3_file* f)
{
    return reinterpret_cast<SpyFile*>(f);
}

sqlite3_file* real(sqlite3_file* f)
{
    return spy(f)->real;
}

bool isTemporary(int flags)
{
    return (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) == 0;
}

// Counts down a write counter; true when this write is the chosen one.
bool takes(std::atomic<int>& counter)
{
    // With 2 stored, two writes lower it to 1 and 0 and pass; the third finds 0, leaves -1 and is
    // taken, so a countdown fires once. A failed exchange reloads n, and the loop tries again or
    // stops below 0.
    int n = counter.load();
    while (n >= 0) {
        if (counter.compare_exchange_weak(n, n - 1))
            return n == 0;
    }
    return false;
}

// Whether the needle lies in the shadow within [from, to), widened so that a
// needle across the edges counts.
bool needleNear(const QByteArray& shadow, qint64 from, qint64 to)
{
    if (g_needle.isEmpty())
        return false;
    // For a needle of 4 bytes and a write to [10, 12) the window is [7, 15), cut to the shadow's
    // size: just wide enough for a match that shares at least one byte with the write.
    const qint64 start = std::max<qint64>(0, from - g_needle.size() + 1);
    const qint64 end = std::min<qint64>(shadow.size(), to + g_needle.size() - 1);
    if (end - start < g_needle.size())
        return false;
    return QByteArray::fromRawData(shadow.constData() + start, int(end - start)).contains(g_needle);
}

int spyClose(sqlite3_file* f)
{
    SpyFile* p = spy(f);
    // The read back comes before the real close, since a temporary file may be deleted when it
    // closes.
    if (p->record >= 0) {
        // What the file holds at the end, read back from the disk.
        sqlite3_int64 size = 0;
        QByteArray content;
        if (real(f)->pMethods->xFileSize(real(f), &size) == SQLITE_OK && size > 0) {
            content.resize(int(size));
            real(f)->pMethods->xRead(real(f), content.data(), int(size), 0);
        }
        std::lock_guard<std::mutex> lock(g_mutex);
        // The index of a file from an earlier recording points into a list that is gone, so the
        // generation is checked before g_files is used.
        if (p->generation == g_generation && !g_needle.isEmpty() && content.contains(g_needle))
            g_files[size_t(p->record)].holdsNeedle = true;
    }
    const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
    // SQLite owns the memory, so the members are destroyed in place and nothing is freed. The real
    // close comes first, as it is reached through p.
    p->~SpyFile();
    return rc;
}

int spyRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xRead(real(f), out, amount, offset);
}

int spyWrite(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset)
{
    SpyFile* p = spy(f);
    if (p->mainDb) {
        // Exit is tried before failure, and both before the real write, so nothing of a chosen
        // write reaches the file.
        if (takes(g_exitAfter))
            std::_Exit(g_exitCode.load());
        if (takes(g_failAfter))
            return SQLITE_IOERR_WRITE;
    }
    if (p->journal) {
        // Counted before the failure check, so a write made to fail counts too.
        g_journalWrites.fetch_add(1);
        if (takes(g_failJournalAfter))
            return SQLITE_IOERR_WRITE;
    }
    const int rc = real(f)->pMethods->xWrite(real(f), in, amount, offset);
    if (rc == SQLITE_OK && p->record >= 0) {
        if (p->shadow.size() < offset + amount)
            p->shadow.resize(int(offset + amount));
        std::memcpy(p->shadow.data() + offset, in, size_t(amount));
        const bool found = needleNear(p->shadow, offset, offset + amount);
        std::lock_guard<std::mutex> lock(g_mutex);
        if (p->generation == g_generation) {
            SpyVfs::TempFile& rec = g_files[size_t(p->record)];
            rec.written += amount;
            rec.largest = std::max<qint64>(rec.largest, p->shadow.size());
            rec.holdsNeedle = rec.holdsNeedle || found;
        }
    }
    return rc;
}

int spyTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    SpyFile* p = spy(f);
    if (p->record >= 0 && p->shadow.size() > size)
        p->shadow.resize(int(size));
    return real(f)->pMethods->xTruncate(real(f), size);
}

int spySync(sqlite3_file* f, int flags)
{
    return real(f)->pMethods->xSync(real(f), flags);
}

int spyFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}

int spyLock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}

int spyUnlock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}

int spyCheckReservedLock(sqlite3_file* f, int* out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}

int spyFileControl(sqlite3_file* f, int op, void* arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}

int spySectorSize(sqlite3_file* f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}

int spyDeviceCharacteristics(sqlite3_file* f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

int spyShmMap(sqlite3_file* f, int page, int pageSize, int extend, void volatile** out)
{
    return real(f)->pMethods->xShmMap(real(f), page, pageSize, extend, out);
}

int spyShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}

void spyShmBarrier(sqlite3_file* f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}

int spyShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}

// Mapped pages would pass the spy by: never map.
int spyFetch(sqlite3_file*, sqlite3_int64, int, void** out)
{
    *out = nullptr;
    // A null page with SQLITE_OK makes SQLite fall back to xRead, which goes through spyRead.
    return SQLITE_OK;
}

int spyUnfetch(sqlite3_file*, sqlite3_int64, void*)
{
    return SQLITE_OK;
}

const sqlite3_io_methods g_methods = {
    3,
    spyClose,
    spyRead,
    spyWrite,
    spyTruncate,
    spySync,
    spyFileSize,
    spyLock,
    spyUnlock,
    spyCheckReservedLock,
    spyFileControl,
    spySectorSize,
    spyDeviceCharacteristics,
    spyShmMap,
    spyShmLock,
    spyShmBarrier,
    spyShmUnmap,
    spyFetch,
    spyUnfetch,
};

int spyOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* p = new (f) SpyFile;
    // SQLite calls xClose after a failed open only if pMethods is set. It stays null until the
    // real open succeeds, and the failure path destroys the SpyFile itself.
    p->base.pMethods = nullptr;
    // The real file starts at the size of SpyFile rounded up to a multiple of 8: 60 would give 64,
    // and 64 stays 64. install reserves room by the same formula, and the two must agree.
    p->real
        = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + ((sizeof(SpyFile) + 7) & ~size_t(7)));
    p->real->pMethods = nullptr;
    const int rc = g_base->xOpen(g_base, name, p->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        p->~SpyFile();
        return rc;
    }
    p->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    p->journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
    if (p->mainDb)
        ++g_mainOpens;
    if (isTemporary(flags)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_recording) {
            SpyVfs::TempFile rec;
            rec.flags = flags;
            g_files.push_back(rec);
            p->record = int(g_files.size()) - 1;
            p->generation = g_generation;
        }
    }
    p->base.pMethods = &g_methods;
    return SQLITE_OK;
}

} // namespace

namespace SpyVfs {

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Looked up before the registration below; afterwards the default would be the spy itself.
        g_base = sqlite3_vfs_find(nullptr);
        g_spy = *g_base; // every other call goes to the base unchanged
        g_spy.zName = "kb-test-spy";
        g_spy.szOsFile = int((sizeof(SpyFile) + 7) & ~size_t(7)) + g_base->szOsFile;
        g_spy.xOpen = spyOpen;
        g_spy.pNext = nullptr;
        sqlite3_vfs_register(&g_spy, 1);
    });
}

int mainOpens()
{
    return g_mainOpens.load();
}

void failMainWriteAfter(int writes)
{
    g_failAfter.store(writes);
}

void failJournalWriteAfter(int writes)
{
    g_failJournalAfter.store(writes);
}

int journalWrites()
{
    return g_journalWrites.load();
}

void exitAtMainWriteAfter(int writes, int code)
{
    // The code is stored first, so a write that finds the countdown armed also finds its exit
    // code.
    g_exitCode.store(code);
    g_exitAfter.store(writes);
}

void startRecording(const QByteArray& needle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_recording = true;
    ++g_generation;
    g_needle = needle;
    g_files.clear();
}

QList<TempFile> stopRecording()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_recording = false;
    // Files still open keep the old generation, so their later writes and closes no longer touch
    // g_files.
    ++g_generation;
    QList<TempFile> files(g_files.begin(), g_files.end());
    g_files.clear();
    return files;
}

} // namespace SpyVfs
