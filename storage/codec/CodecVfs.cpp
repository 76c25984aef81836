/*
 * Registers an SQLite VFS that wraps the default one and treats a file by its kind: main database,
 * rollback journal, temporary file or plain pass-through. vfsOpen settles the kind and gives a
 * journal the key state of its database, found in a mutex-guarded list of open main files; the
 * read and write methods then branch on it. Keys arrive through private file-control opcodes that
 * the CodecVfs functions send to the main database. name() does the registration, so it must run
 * before a connection opens with this VFS. Re-keying holds an exclusive transaction but rewrites
 * the pages below the pager.
 */
#include "storage/codec/CodecVfs.h"

#include "storage/book/JournalPlayback.h"
#include "storage/codec/CodecFile.h"
#include "storage/codec/CodecPageIo.h"
#include "storage/codec/CodecRekey.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

using namespace CodecIo;

namespace {

// fileControl answers these private opcodes on main database files only; on another kind they go
// to the base file.
constexpr int fcntlSetKey = 0x4b420001;
constexpr int fcntlRekey = 0x4b420002;
constexpr int fcntlRejected = 0x4b420003;
constexpr int fcntlShareKey = 0x4b420004;

sqlite3_vfs g_vfs;
// Guards g_mainFiles, which connections on different threads may change in vfsOpen and fileClose.
std::mutex g_filesMutex;
std::vector<CodecFile*> g_mainFiles;

sqlite3_file* real(sqlite3_file* f)
{
    return asCodec(f)->real;
}

// Calls a method of the base VFS's file.
template <typename Method, typename... Args>
auto callBase(sqlite3_file* f, Method sqlite3_io_methods::*method, Args... args)
{
    return (real(f)->pMethods->*method)(real(f), args...);
}

// ---- file methods ----------------------------------------------------------

int fileRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset)
{
    switch (asCodec(f)->kind) {
    case MainDb:
        return dbRead(f, out, amount, offset);
    case MainJournal:
        return journalRead(f, out, amount, offset);
    case TempFile:
        return tempRead(f, out, amount, offset);
    default:
        return callBase(f, &sqlite3_io_methods::xRead, out, amount, offset);
    }
}

int fileWrite(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset)
{
    switch (asCodec(f)->kind) {
    case MainDb:
        return dbWrite(f, in, amount, offset);
    case MainJournal:
        return journalWrite(f, in, amount, offset);
    case TempFile:
        return tempWrite(f, in, amount, offset);
    default:
        return callBase(f, &sqlite3_io_methods::xWrite, in, amount, offset);
    }
}

int fileClose(sqlite3_file* f)
{
    CodecFile* p = asCodec(f);
    if (p->kind == MainDb) {
        std::lock_guard<std::mutex> lock(g_filesMutex);
        // The entry must go before the object is destroyed, or a later journal open would look at
        // a dead object.
        g_mainFiles.erase(std::remove(g_mainFiles.begin(), g_mainFiles.end(), p), g_mainFiles.end());
    }
    const int rc = p->real->pMethods ? p->real->pMethods->xClose(p->real) : SQLITE_OK;
    // The engine owns the memory that vfsOpen built the object in, so only the destructor runs.
    p->~CodecFile();
    return rc;
}

int fileTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    CodecFile* p = asCodec(f);
    if ((p->kind == MainDb || p->kind == MainJournal) && p->state && p->state->rejected)
        return SQLITE_IOERR_TRUNCATE;
    // Headers at or beyond the new end are gone, and a stale nonce could be matched to later
    // records. Cutting to 8192 with headers at 0 and 8192 keeps the one at 0.
    if (p->kind == MainJournal)
        p->headers.erase(p->headers.lower_bound(size), p->headers.end());
    return callBase(f, &sqlite3_io_methods::xTruncate, size);
}

int fileSync(sqlite3_file* f, int flags)
{
    return callBase(f, &sqlite3_io_methods::xSync, flags);
}

int fileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return callBase(f, &sqlite3_io_methods::xFileSize, size);
}

int fileLock(sqlite3_file* f, int level)
{
    return callBase(f, &sqlite3_io_methods::xLock, level);
}

int fileUnlock(sqlite3_file* f, int level)
{
    return callBase(f, &sqlite3_io_methods::xUnlock, level);
}

int fileCheckReservedLock(sqlite3_file* f, int* out)
{
    return callBase(f, &sqlite3_io_methods::xCheckReservedLock, out);
}

// Succeeds even when the key does not fit: the outcome lands in rejected, which keyRejected asks
// for. The page size is forgotten because the codec decides how it is read from the file.
int setKeyOnFile(CodecFile* p, const QByteArray* key)
{
    CodecState& st = *p->state;
    st.codec = makeCodec(key);
    st.pageSize = 0;
    st.rejected = st.codec && !keyFits(p, *st.codec);
    return SQLITE_OK;
}

struct RekeyArgs
{
    const QByteArray* key;
    QString* error;
};

int fileControl(sqlite3_file* f, int op, void* arg)
{
    CodecFile* p = asCodec(f);
    if (p->kind == MainDb && op == fcntlSetKey)
        return setKeyOnFile(p, static_cast<const QByteArray*>(arg));
    if (p->kind == MainDb && op == fcntlRekey) {
        auto* args = static_cast<RekeyArgs*>(arg);
        return CodecRekey(p, args->key, args->error).run();
    }
    if (p->kind == MainDb && op == fcntlShareKey) {
        // A key already derived: that of another open file.
        const auto* databaseKey = static_cast<const QByteArray*>(arg);
        // The bytes go straight into PageCodec, without the databaseKey step that makeCodec
        // applies to a password; empty means plain pages.
        p->state->codec = databaseKey->isEmpty() ? nullptr : std::make_unique<PageCodec>(*databaseKey);
        p->state->pageSize = 0;
        p->state->rejected = p->state->codec && !keyFits(p, *p->state->codec);
        return SQLITE_OK;
    }
    if (p->kind == MainDb && op == fcntlRejected) {
        *static_cast<int*>(arg) = p->state->rejected ? 1 : 0;
        return SQLITE_OK;
    }
    if (p->kind == MainDb && op == SQLITE_FCNTL_PRAGMA && p->state->codec) {
        // A write-ahead log would hold plain pages of an encrypted book.
        char** az = static_cast<char**>(arg);
        if (az[1] && az[2] && sqlite3_stricmp(az[1], "journal_mode") == 0
            && sqlite3_stricmp(az[2], "wal") == 0) {
            // The engine takes az[0] as the error text and frees it, so it must come from
            // sqlite3_mprintf.
            az[0] = sqlite3_mprintf("an encrypted book cannot use a write-ahead log");
            return SQLITE_ERROR;
        }
    }
    return callBase(f, &sqlite3_io_methods::xFileControl, op, arg);
}

int fileSectorSize(sqlite3_file* f)
{
    return callBase(f, &sqlite3_io_methods::xSectorSize);
}

int fileDeviceCharacteristics(sqlite3_file* f)
{
    return callBase(f, &sqlite3_io_methods::xDeviceCharacteristics);
}

int fileShmMap(sqlite3_file* f, int page, int pageSize, int extend, void volatile** out)
{
    return callBase(f, &sqlite3_io_methods::xShmMap, page, pageSize, extend, out);
}

int fileShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return callBase(f, &sqlite3_io_methods::xShmLock, offset, n, flags);
}

void fileShmBarrier(sqlite3_file* f)
{
    callBase(f, &sqlite3_io_methods::xShmBarrier);
}

int fileShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return callBase(f, &sqlite3_io_methods::xShmUnmap, deleteFlag);
}

// Memory mapping would bypass the codec: never map.
int fileFetch(sqlite3_file*, sqlite3_int64, int, void** out)
{
    *out = nullptr;
    // A null pointer with SQLITE_OK makes the engine fall back to xRead.
    return SQLITE_OK;
}

int fileUnfetch(sqlite3_file*, sqlite3_int64, void*)
{
    return SQLITE_OK;
}

// The 3 is the interface version that includes xFetch and xUnfetch. The table's address also marks
// a file as this VFS's own, which copyKey tests.
const sqlite3_io_methods g_methods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

// ---- VFS -------------------------------------------------------------------

int vfsOpen(sqlite3_vfs*, sqlite3_filename zName, sqlite3_file* f, int flags, int* outFlags)
{
    CodecFile* owner = nullptr;
    // The engine supplies raw memory, so the C++ members need placement new here and an explicit
    // destructor call on each failing return.
    auto* p = new (f) CodecFile;
    // While this is null the engine does not call xClose, so the failing paths below destroy the
    // object themselves.
    p->base.pMethods = nullptr;
    // The base file lies behind the wrapper at the next multiple of 8: a size of 300 puts it at
    // 304. The rounding of szOsFile in registerVfs must stay in step.
    p->real = reinterpret_cast<sqlite3_file*>(
        reinterpret_cast<char*>(f) + ((sizeof(CodecFile) + 7) & ~size_t(7)));
    p->real->pMethods = nullptr;
    p->kind = OtherFile;
    p->name = zName;
    if ((flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) && zName) {
        const char* dbName = sqlite3_filename_database(zName);
        std::lock_guard<std::mutex> lock(g_filesMutex);
        for (CodecFile* m : g_mainFiles) {
            // Compares addresses, not text: the engine keeps a journal's name together with the
            // database name it opened, so two connections to one path have separate key states.
            if (m->name == dbName) {
                p->state = m->state;
                owner = m;
                break;
            }
        }
        if (p->state && (flags & SQLITE_OPEN_WAL) && p->state->codec) {
            // A write-ahead log would hold plain pages of an encrypted book.
            p->~CodecFile();
            return SQLITE_CANTOPEN;
        }
        // A journal whose database is not listed, or the log of a plain database, stays OtherFile
        // and passes through.
        if (p->state && (flags & SQLITE_OPEN_MAIN_JOURNAL))
            p->kind = MainJournal;
        else
            p->state.reset();
    }
    if (!(flags
            & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL
                | SQLITE_OPEN_SUPER_JOURNAL))) {
        // A temporary file (VACUUM's copy, a sorter run, a statement journal,
        // a temporary table) would hold rows in the clear: keep it enciphered.
        p->kind = TempFile;
        p->temp = std::make_unique<TempFileCipher>();
        if (!p->temp->valid()) {
            p->~CodecFile();
            return SQLITE_CANTOPEN;
        }
    }
    const int rc = g_base->xOpen(g_base, zName, p->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        p->~CodecFile();
        return rc;
    }
    // The verdict goes into the shared state, so it also blocks writes to the main database, and
    // each such open judges afresh. owner is set here, because kind is MainJournal only when a
    // listed database was found.
    if (p->kind == MainJournal && !p->state->codec && (flags & SQLITE_OPEN_READONLY)) {
        // The engine looks at a journal that may be hot on a connection
        // without a key.
        p->state->rejected = !unkeyedPlaybackAllowed(owner);
    }
    // Listed only after the base open succeeded, so no failing path has to take it out again. The
    // new state has no codec: pages are plain until a key is set.
    if (flags & SQLITE_OPEN_MAIN_DB) {
        p->kind = MainDb;
        p->state = std::make_shared<CodecState>();
        std::lock_guard<std::mutex> lock(g_filesMutex);
        g_mainFiles.push_back(p);
    }
    p->base.pMethods = &g_methods;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    return g_base->xDelete(g_base, name, syncDir);
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_base->xAccess(g_base, name, flags, out);
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return g_base->xFullPathname(g_base, name, n, out);
}

void* vfsDlOpen(sqlite3_vfs*, const char* name)
{
    return g_base->xDlOpen(g_base, name);
}

void vfsDlError(sqlite3_vfs*, int n, char* out)
{
    g_base->xDlError(g_base, n, out);
}

void (*vfsDlSym(sqlite3_vfs*, void* h, const char* sym))(void)
{
    return g_base->xDlSym(g_base, h, sym);
}

void vfsDlClose(sqlite3_vfs*, void* h)
{
    g_base->xDlClose(g_base, h);
}

int vfsRandomness(sqlite3_vfs*, int n, char* out)
{
    return g_base->xRandomness(g_base, n, out);
}

int vfsSleep(sqlite3_vfs*, int micro)
{
    return g_base->xSleep(g_base, micro);
}

int vfsCurrentTime(sqlite3_vfs*, double* out)
{
    return g_base->xCurrentTime(g_base, out);
}

int vfsGetLastError(sqlite3_vfs*, int n, char* out)
{
    return g_base->xGetLastError ? g_base->xGetLastError(g_base, n, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return g_base->xCurrentTimeInt64(g_base, out);
}

std::once_flag g_registerOnce;

void registerVfs()
{
    std::call_once(g_registerOnce, [] {
        g_base = sqlite3_vfs_find(nullptr);
        std::memset(&g_vfs, 0, sizeof(g_vfs));
        // Version 2 ends at xCurrentTimeInt64; the system-call methods of version 3 are not
        // offered.
        g_vfs.iVersion = 2;
        g_vfs.szOsFile = int((sizeof(CodecFile) + 7) & ~size_t(7)) + g_base->szOsFile;
        g_vfs.mxPathname = g_base->mxPathname;
        g_vfs.zName = "kb-codec";
        g_vfs.xOpen = vfsOpen;
        g_vfs.xDelete = vfsDelete;
        g_vfs.xAccess = vfsAccess;
        g_vfs.xFullPathname = vfsFullPathname;
        g_vfs.xDlOpen = vfsDlOpen;
        g_vfs.xDlError = vfsDlError;
        g_vfs.xDlSym = vfsDlSym;
        g_vfs.xDlClose = vfsDlClose;
        g_vfs.xRandomness = vfsRandomness;
        g_vfs.xSleep = vfsSleep;
        g_vfs.xCurrentTime = vfsCurrentTime;
        g_vfs.xGetLastError = vfsGetLastError;
        g_vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        // The 0 leaves the default VFS as it is, so only connections that ask for this name get
        // the codec.
        sqlite3_vfs_register(&g_vfs, 0);
    });
}

} // namespace

namespace CodecVfs {

const char* name()
{
    registerVfs();
    return g_vfs.zName;
}

int setKey(sqlite3* db, const QByteArray& passwordBytes)
{
    // SQLITE_OK from here does not mean that the password fits; keyRejected tells.
    QByteArray key = passwordBytes;
    return sqlite3_file_control(db, "main", fcntlSetKey, &key);
}

namespace {

// The first column of the first row of a statement, lower-cased.
QByteArray pragmaText(sqlite3* db, const char* sql)
{
    QByteArray text;
    sqlite3_stmt* st = nullptr;
    // A failing statement leaves the text empty. The column is copied here because finalize frees
    // it.
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        text = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).toLower();
    sqlite3_finalize(st);
    return text;
}

} // namespace

int copyKey(sqlite3* from, sqlite3* to)
{
    sqlite3_file* source = nullptr;
    const int rc = sqlite3_file_control(from, "main", SQLITE_FCNTL_FILE_POINTER, &source);
    if (rc != SQLITE_OK)
        return rc;
    // A file of another VFS has plain pages.
    QByteArray databaseKey;
    if (source && source->pMethods == &g_methods) {
        const CodecFile* p = asCodec(source);
        if (p->state && p->state->codec)
            databaseKey = p->state->codec->key();
    }
    // An empty key is sent too, and sets the target to plain pages.
    return sqlite3_file_control(to, "main", fcntlShareKey, &databaseKey);
}

bool keyRejected(sqlite3* db)
{
    int rejected = 0;
    return sqlite3_file_control(db, "main", fcntlRejected, &rejected) == SQLITE_OK && rejected != 0;
}

int rekey(sqlite3* db, const QByteArray& newPasswordBytes, QString* error)
{
    auto engineError = [&](int rc) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        return rc;
    };
    // Keeps other connections from writing while pages change below the pager. If it fails, as
    // inside an open transaction, nothing is rolled back, so the caller's transaction survives.
    int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return engineError(rc);
    // Reads page 1 under the present key (and plays back a hot journal).
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // The message is taken before ROLLBACK, which would replace it.
        engineError(rc);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    }
    // The re-key keeps a journal of its own: the engine must not hold one
    // open across transactions (exclusive locking) nor log ahead.
    if (pragmaText(db, "PRAGMA main.journal_mode") == "wal"
        || pragmaText(db, "PRAGMA main.locking_mode") != "normal") {
        if (error)
            *error = QStringLiteral("the book must use a rollback journal and normal locking to be re-keyed");
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return SQLITE_ERROR;
    }
    QByteArray key = newPasswordBytes;
    RekeyArgs args {&key, error};
    rc = sqlite3_file_control(db, "main", fcntlRekey, &args);
    // The pages were rewritten outside the pager, so neither statement writes or undoes them; it
    // ends the transaction and releases the lock.
    sqlite3_exec(db, rc == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
}

} // namespace CodecVfs
