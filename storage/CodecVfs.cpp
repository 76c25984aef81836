#include "storage/CodecVfs.h"

#include "storage/PageCodec.h"
#include "storage/TempFileCipher.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int fcntlSetKey = 0x4b420001;
constexpr int fcntlRekey = 0x4b420002;
constexpr int fcntlRejected = 0x4b420003;
constexpr int journalHeaderSize = 512;
const uint8_t journalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

uint32_t getBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void putBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool isPageSize(int n)
{
    return n >= 512 && n <= 65536 && (n & (n - 1)) == 0;
}

// The rollback journal's record checksum without its initial value: the sum
// of every 200th byte from the end of the page.
uint32_t pageSum(const uint8_t* data, int pageSize)
{
    uint32_t sum = 0;
    for (int i = pageSize - 200; i > 0; i -= 200)
        sum += data[i];
    return sum;
}

// Key state shared by a main database file and its rollback journal.
struct CodecState
{
    std::unique_ptr<PageCodec> codec; // null: plain pages
    int pageSize = 0;
    // The key fits neither the database nor what the playback of its hot
    // journal would leave: the file and the journal are neither written,
    // truncated nor played back (the journal cannot be read).
    bool rejected = false;
};

enum FileKind { OtherFile, MainDb, MainJournal, TempFile };

struct CodecFile
{
    sqlite3_file base;
    sqlite3_file* real;
    FileKind kind;
    const char* name;
    std::shared_ptr<CodecState> state;
    std::vector<uint8_t> buffer;
    // Tracking of the journal record being written or read: page number
    // field, page image, checksum.
    sqlite3_int64 pgnoOffset = -1;
    uint32_t pgno = 0;
    sqlite3_int64 imageOffset = -1;
    int imageSize = 0;
    uint32_t sumPlain = 0;
    uint32_t sumStored = 0;
    // Journal headers seen (offset and checksum nonce), for the records
    // that follow each.
    std::map<sqlite3_int64, uint32_t> headers;
    // The random cipher of a temporary file.
    std::unique_ptr<TempFileCipher> temp;
};

sqlite3_vfs g_vfs;
sqlite3_vfs* g_base = nullptr;
std::mutex g_filesMutex;
std::vector<CodecFile*> g_mainFiles;

CodecFile* asCodec(sqlite3_file* f)
{
    return reinterpret_cast<CodecFile*>(f);
}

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

// ---- main database ---------------------------------------------------------

int readRaw(CodecFile* p, void* buf, int amount, sqlite3_int64 offset)
{
    return p->real->pMethods->xRead(p->real, buf, amount, offset);
}

int writeRaw(CodecFile* p, const void* buf, int amount, sqlite3_int64 offset)
{
    return p->real->pMethods->xWrite(p->real, buf, amount, offset);
}

// Page size of the stored file, learnt from page 1 when still unknown.
int dbPageSize(CodecFile* p)
{
    CodecState& st = *p->state;
    if (st.pageSize)
        return st.pageSize;
    uint8_t head[32];
    if (readRaw(p, head, 32, 0) != SQLITE_OK)
        return 0;
    st.pageSize = st.codec ? st.codec->storedPageSize(head) : PageCodec::headerPageSize(head + 16);
    return st.pageSize;
}

int dbRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset)
{
    CodecFile* p = asCodec(f);
    CodecState& st = *p->state;
    if (!st.codec)
        return readRaw(p, out, amount, offset);
    if (offset == 0)
        st.pageSize = 0; // page 1 is read again: the page size may have changed
    const int ps = dbPageSize(p);
    if (!ps)
        return readRaw(p, out, amount, offset);

    uint8_t* dst = static_cast<uint8_t*>(out);
    if (offset % ps == 0 && amount % ps == 0) {
        const int rc = readRaw(p, out, amount, offset);
        if (rc != SQLITE_OK) {
            if (rc == SQLITE_IOERR_SHORT_READ)
                std::memset(out, 0, size_t(amount));
            return rc;
        }
        for (int i = 0; i < amount / ps; ++i)
            st.codec->decryptPage(uint32_t(offset / ps + 1 + i), dst + i * ps, ps);
        return SQLITE_OK;
    }

    // A part of a page (the header of page 1): read the whole page.
    p->buffer.resize(size_t(ps));
    sqlite3_int64 pos = offset;
    const sqlite3_int64 end = offset + amount;
    while (pos < end) {
        const sqlite3_int64 pageStart = pos - pos % ps;
        const int rc = readRaw(p, p->buffer.data(), ps, pageStart);
        if (rc != SQLITE_OK) {
            if (rc == SQLITE_IOERR_SHORT_READ)
                std::memset(out, 0, size_t(amount));
            return rc;
        }
        st.codec->decryptPage(uint32_t(pageStart / ps + 1), p->buffer.data(), ps);
        const int n = int(std::min<sqlite3_int64>(end, pageStart + ps) - pos);
        std::memcpy(dst + (pos - offset), p->buffer.data() + (pos - pageStart), size_t(n));
        pos += n;
    }
    return SQLITE_OK;
}

int dbWrite(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset)
{
    CodecFile* p = asCodec(f);
    CodecState& st = *p->state;
    if (st.rejected)
        return SQLITE_IOERR_WRITE;
    if (!st.codec)
        return writeRaw(p, in, amount, offset);
    const uint8_t* src = static_cast<const uint8_t*>(in);
    if (offset == 0 && amount >= 24 && PageCodec::headerPageSize(src + 16))
        st.pageSize = PageCodec::headerPageSize(src + 16);
    const int ps = st.pageSize ? st.pageSize : (isPageSize(amount) ? amount : 0);
    if (!ps || offset % ps != 0 || amount % ps != 0)
        return SQLITE_IOERR_WRITE; // the engine writes whole pages only
    st.pageSize = ps;
    p->buffer.resize(size_t(amount));
    for (int i = 0; i < amount / ps; ++i) {
        if (!st.codec->encryptPage(
                uint32_t(offset / ps + 1 + i), src + i * ps, p->buffer.data() + i * ps, ps))
            return SQLITE_IOERR_WRITE;
    }
    return writeRaw(p, p->buffer.data(), amount, offset);
}

// ---- rollback journal ------------------------------------------------------

bool allZero(const uint8_t* p, int n)
{
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

int journalWrite(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset)
{
    CodecFile* p = asCodec(f);
    PageCodec* codec = p->state ? p->state->codec.get() : nullptr;
    if (p->state && p->state->rejected)
        return SQLITE_IOERR_WRITE;
    if (!codec)
        return p->real->pMethods->xWrite(p->real, in, amount, offset);
    const uint8_t* src = static_cast<const uint8_t*>(in);

    if (amount == 4) {
        if (p->imageOffset >= 0 && offset == p->imageOffset + p->imageSize) {
            // The checksum of the image just written: it covers the stored
            // (encrypted) bytes.
            uint8_t ck[4];
            putBE32(ck, getBE32(src) - p->sumPlain + p->sumStored);
            p->imageOffset = -1;
            return p->real->pMethods->xWrite(p->real, ck, 4, offset);
        }
        p->pgnoOffset = offset;
        p->pgno = getBE32(src);
        return p->real->pMethods->xWrite(p->real, in, amount, offset);
    }
    if (isPageSize(amount) && offset == p->pgnoOffset + 4 && std::memcmp(src, journalMagic, 8) != 0) {
        p->buffer.resize(size_t(amount));
        if (!codec->encryptPage(p->pgno, src, p->buffer.data(), amount))
            return SQLITE_IOERR_WRITE;
        p->sumPlain = pageSum(src, amount);
        p->sumStored = pageSum(p->buffer.data(), amount);
        p->imageOffset = offset;
        p->imageSize = amount;
        p->pgnoOffset = -1;
        return p->real->pMethods->xWrite(p->real, p->buffer.data(), amount, offset);
    }
    // A journal header (its magic still zero until the records are synced).
    if (amount >= 16 && (std::memcmp(src, journalMagic, 8) == 0 || allZero(src, 8)))
        p->headers[offset] = getBE32(src + 12);
    p->pgnoOffset = -1;
    return p->real->pMethods->xWrite(p->real, in, amount, offset);
}

int journalRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset)
{
    CodecFile* p = asCodec(f);
    PageCodec* codec = p->state ? p->state->codec.get() : nullptr;
    if (p->state && p->state->rejected)
        return SQLITE_IOERR_READ;
    const bool image = isPageSize(amount) && offset == p->pgnoOffset + 4;
    const int rc = p->real->pMethods->xRead(p->real, out, amount, offset);
    if (rc != SQLITE_OK || !codec)
        return rc;
    uint8_t* dst = static_cast<uint8_t*>(out);

    if (amount >= 8 && std::memcmp(dst, journalMagic, 8) == 0 && !image) {
        // A header: its nonce starts the checksums of the records after it.
        uint8_t nonce[4];
        if (p->real->pMethods->xRead(p->real, nonce, 4, offset + 12) == SQLITE_OK)
            p->headers[offset] = getBE32(nonce);
    }
    if (amount == 4) {
        if (p->imageOffset >= 0 && offset == p->imageOffset + p->imageSize) {
            // Record checksums are read in either convention: over the stored
            // image (as this codec writes them) or over the plain one (as a
            // codec within the engine's pager sums them). The engine sums the
            // plain image it was given, so a valid one is handed on as that.
            const uint32_t stored = getBE32(dst);
            const auto next = p->headers.upper_bound(p->imageOffset - 4);
            const bool overPlain
                = next != p->headers.begin() && stored == std::prev(next)->second + p->sumPlain;
            if (!overPlain)
                putBE32(dst, stored - p->sumStored + p->sumPlain);
            p->imageOffset = -1;
        } else {
            p->pgnoOffset = offset;
            p->pgno = getBE32(dst);
        }
        return rc;
    }
    if (image && std::memcmp(dst, journalMagic, 8) != 0) {
        p->sumStored = pageSum(dst, amount);
        codec->decryptPage(p->pgno, dst, amount);
        p->sumPlain = pageSum(dst, amount);
        p->imageOffset = offset;
        p->imageSize = amount;
    }
    p->pgnoOffset = -1;
    return rc;
}

// ---- temporary files -------------------------------------------------------

int tempRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset)
{
    CodecFile* p = asCodec(f);
    int rc = p->real->pMethods->xRead(p->real, out, amount, offset);
    int n = amount;
    if (rc == SQLITE_IOERR_SHORT_READ) {
        // Only the bytes that were there are deciphered; the rest stays zero.
        sqlite3_int64 size = 0;
        if (p->real->pMethods->xFileSize(p->real, &size) != SQLITE_OK)
            return SQLITE_IOERR_READ;
        n = int(std::max<sqlite3_int64>(0, std::min<sqlite3_int64>(amount, size - offset)));
    } else if (rc != SQLITE_OK) {
        return rc;
    }
    auto* data = static_cast<uint8_t*>(out);
    if (!p->temp->apply(data, data, size_t(n), offset))
        return SQLITE_IOERR_READ;
    return rc;
}

int tempWrite(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset)
{
    CodecFile* p = asCodec(f);
    p->buffer.resize(size_t(amount));
    if (!p->temp->apply(static_cast<const uint8_t*>(in), p->buffer.data(), size_t(amount), offset))
        return SQLITE_IOERR_WRITE;
    return p->real->pMethods->xWrite(p->real, p->buffer.data(), amount, offset);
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
        g_mainFiles.erase(std::remove(g_mainFiles.begin(), g_mainFiles.end(), p), g_mainFiles.end());
    }
    const int rc = p->real->pMethods ? p->real->pMethods->xClose(p->real) : SQLITE_OK;
    p->~CodecFile();
    return rc;
}

int fileTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    CodecFile* p = asCodec(f);
    if ((p->kind == MainDb || p->kind == MainJournal) && p->state && p->state->rejected)
        return SQLITE_IOERR_TRUNCATE;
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

int setKeyOnFile(CodecFile* p, const QByteArray* key);
int rekeyFile(CodecFile* p, const QByteArray* key, QString* error);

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
        return rekeyFile(p, args->key, args->error);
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
    return SQLITE_OK;
}

int fileUnfetch(sqlite3_file*, sqlite3_int64, void*)
{
    return SQLITE_OK;
}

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

bool unkeyedPlaybackAllowed(CodecFile* p);

int vfsOpen(sqlite3_vfs*, sqlite3_filename zName, sqlite3_file* f, int flags, int* outFlags)
{
    CodecFile* owner = nullptr;
    auto* p = new (f) CodecFile;
    p->base.pMethods = nullptr;
    p->real = reinterpret_cast<sqlite3_file*>(
        reinterpret_cast<char*>(f) + ((sizeof(CodecFile) + 7) & ~size_t(7)));
    p->real->pMethods = nullptr;
    p->kind = OtherFile;
    p->name = zName;
    if ((flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) && zName) {
        const char* dbName = sqlite3_filename_database(zName);
        std::lock_guard<std::mutex> lock(g_filesMutex);
        for (CodecFile* m : g_mainFiles) {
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
    if (p->kind == MainJournal && !p->state->codec && (flags & SQLITE_OPEN_READONLY)) {
        // The engine looks at a journal that may be hot on a connection
        // without a key.
        p->state->rejected = !unkeyedPlaybackAllowed(owner);
    }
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

// ---- keys ------------------------------------------------------------------

std::unique_ptr<PageCodec> makeCodec(const QByteArray* key)
{
    if (!key || key->isEmpty())
        return nullptr;
    return std::make_unique<PageCodec>(PageCodec::databaseKey(*key));
}

// An open journal file of the base VFS, closed with the object.
struct RawFile
{
    std::vector<char> mem;
    sqlite3_file* f = nullptr;

    int open(const char* name, int flags)
    {
        mem.assign(size_t(g_base->szOsFile), 0);
        auto* file = reinterpret_cast<sqlite3_file*>(mem.data());
        int outFlags = 0;
        const int rc = g_base->xOpen(g_base, name, file, flags, &outFlags);
        if (rc == SQLITE_OK)
            f = file;
        else if (file->pMethods)
            file->pMethods->xClose(file);
        return rc;
    }
    void close()
    {
        if (f)
            f->pMethods->xClose(f);
        f = nullptr;
    }
    ~RawFile() { close(); }
};

// Sector size that the engine's pager assumes for a journal before it has
// read a journal header.
int pagerSectorSize(sqlite3_file* db)
{
    if (db->pMethods->xDeviceCharacteristics(db) & SQLITE_IOCAP_POWERSAFE_OVERWRITE)
        return 512;
    const int size = db->pMethods->xSectorSize(db);
    return size < 32 ? 512 : std::min(size, 65536);
}

// Whether the journal names a super-journal that is gone: the engine then
// plays nothing back (the transaction across databases committed).
bool superJournalGone(RawFile& j, sqlite3_int64 size)
{
    uint8_t tail[16];
    if (size < 16 || j.f->pMethods->xRead(j.f, tail, 16, size - 16) != SQLITE_OK
        || std::memcmp(tail + 8, journalMagic, 8) != 0)
        return false;
    const uint32_t len = getBE32(tail);
    uint32_t sum = getBE32(tail + 4);
    if (len == 0 || len >= uint32_t(g_base->mxPathname + 1) || len > size - 16)
        return false;
    std::vector<char> name(len + 1, 0);
    if (j.f->pMethods->xRead(j.f, name.data(), int(len), size - 16 - len) != SQLITE_OK)
        return false;
    for (uint32_t i = 0; i < len; ++i)
        sum -= uint32_t(int(name[i])); // the engine sums the name as plain chars
    if (sum != 0 || name[0] == 0)
        return false;
    int exists = 1;
    return g_base->xAccess(g_base, name.data(), SQLITE_ACCESS_EXISTS, &exists) == SQLITE_OK && !exists;
}

// The page 1 that the engine's playback of the hot journal beside the book
// would write, judged by the engine's own rules: headers read one sector
// apart until one is missing or invalid, a header claiming zero records
// plays none, the database is cut to the first header's size (records of
// later pages are skipped), and the playback ends at the first record with
// page number 0 or the pending-byte page, with a checksum that is valid in
// neither convention under codec, or cut short by the end of the file. The
// last page 1 played wins. False when the playback writes no page 1.
bool playedBackPage1(CodecFile* p, PageCodec* codec, std::vector<uint8_t>& page1, bool* hot = nullptr)
{
    if (hot)
        *hot = false;
    const char* name = sqlite3_filename_journal(p->name);
    int exists = 0;
    if (!name || g_base->xAccess(g_base, name, SQLITE_ACCESS_EXISTS, &exists) != SQLITE_OK || !exists)
        return false;
    RawFile j;
    sqlite3_int64 size = 0;
    uint8_t first = 0;
    if (j.open(name, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_JOURNAL) != SQLITE_OK
        || j.f->pMethods->xFileSize(j.f, &size) != SQLITE_OK || size < 1
        || j.f->pMethods->xRead(j.f, &first, 1, 0) != SQLITE_OK || first == 0 || superJournalGone(j, size))
        return false; // not hot
    if (hot)
        *hot = true;
    auto read = [&](void* buf, sqlite3_int64 n, sqlite3_int64 off) {
        return off + n <= size && j.f->pMethods->xRead(j.f, buf, int(n), off) == SQLITE_OK;
    };

    sqlite3_int64 sector = pagerSectorSize(p->real);
    int ps = 0;
    uint32_t dbPages = 0;
    bool found = false;
    std::vector<uint8_t> image;
    std::vector<uint8_t> plain;
    sqlite3_int64 off = 0;
    for (bool firstHeader = true;; firstHeader = false) {
        off = (off + sector - 1) / sector * sector;
        uint8_t hdr[28];
        if (off + sector > size || !read(hdr, 20, off) || std::memcmp(hdr, journalMagic, 8) != 0)
            break;
        uint32_t records = getBE32(hdr + 8);
        const uint32_t nonce = getBE32(hdr + 12);
        if (firstHeader) {
            if (!read(hdr + 20, 8, off + 20))
                break;
            const uint32_t sectorField = getBE32(hdr + 20);
            uint32_t pageField = getBE32(hdr + 24);
            if (pageField == 0)
                pageField = uint32_t(dbPageSize(p));
            if (pageField > 65536 || !isPageSize(int(pageField)) || sectorField < 32 || sectorField > 65536
                || (sectorField & (sectorField - 1)) != 0)
                break;
            sector = sectorField;
            ps = int(pageField);
            dbPages = getBE32(hdr + 16);
        }
        off += sector;
        if (records == 0xffffffff)
            records = uint32_t((size - off) / (ps + 8));
        const uint32_t pendingPage = uint32_t(0x40000000 / ps) + 1;
        bool end = false;
        image.resize(size_t(ps));
        for (uint32_t r = 0; r < records && !end; ++r) {
            uint8_t field[4];
            if (!read(field, 4, off) || !read(image.data(), ps, off + 4)) {
                end = true;
                break;
            }
            const uint32_t pgno = getBE32(field);
            off += ps + 8;
            if (pgno == 0 || pgno == pendingPage) {
                end = true;
                break;
            }
            if (pgno > dbPages)
                continue;
            if (!read(field, 4, off - 4)) {
                end = true;
                break;
            }
            // Either convention: over the stored image, else over the plain.
            const uint32_t checksum = getBE32(field);
            bool valid = checksum == nonce + pageSum(image.data(), ps);
            if (!valid && codec) {
                plain = image;
                codec->decryptPage(pgno, plain.data(), ps);
                valid = checksum == nonce + pageSum(plain.data(), ps);
            }
            if (!valid) {
                end = true;
                break;
            }
            if (pgno == 1) {
                page1 = image;
                found = true;
            }
        }
        if (end)
            break;
    }
    return found;
}

// Whether key fits the book: its page 1 as the playback of a hot journal
// would leave it, else the stored page 1.
bool keyFits(CodecFile* p, PageCodec& codec)
{
    std::vector<uint8_t> page;
    if (playedBackPage1(p, &codec, page))
        return codec.page1Fits(page.data(), int(page.size()));
    sqlite3_int64 size = 0;
    if (p->real->pMethods->xFileSize(p->real, &size) != SQLITE_OK)
        return false;
    if (size == 0)
        return true;
    uint8_t head[32];
    if (size < 32 || readRaw(p, head, 32, 0) != SQLITE_OK)
        return false;
    const int ps = codec.storedPageSize(head);
    if (!ps || size < ps)
        return false;
    page.resize(static_cast<size_t>(ps));
    return readRaw(p, page.data(), ps, 0) == SQLITE_OK && codec.page1Fits(page.data(), ps);
}

// Whether a connection without a key may play back the hot journal beside
// the book: only when the playback leaves a plain page 1. A journal that
// leaves the book encrypted, or whose checksums cannot be judged without the
// key, waits for the key.
bool unkeyedPlaybackAllowed(CodecFile* p)
{
    std::vector<uint8_t> page;
    bool hot = false;
    if (!playedBackPage1(p, nullptr, page, &hot)) {
        if (!hot)
            return true;
        sqlite3_int64 size = 0;
        if (p->real->pMethods->xFileSize(p->real, &size) != SQLITE_OK)
            return false;
        if (size == 0)
            return true;
        page.resize(16);
        if (size < 16 || readRaw(p, page.data(), 16, 0) != SQLITE_OK)
            return false;
    }
    return page.size() >= 16 && std::memcmp(page.data(), "SQLite format 3", 16) == 0;
}

int setKeyOnFile(CodecFile* p, const QByteArray* key)
{
    CodecState& st = *p->state;
    st.codec = makeCodec(key);
    st.pageSize = 0;
    st.rejected = st.codec && !keyFits(p, *st.codec);
    return SQLITE_OK;
}

// Rewrites every page under a new codec, guarded by a rollback journal of
// the stored pages that a crash leaves hot for the engine to play back.
int rekeyFile(CodecFile* p, const QByteArray* key, QString* error)
{
    CodecState& st = *p->state;
    auto fail = [&](int rc, const char* what) {
        if (error)
            *error = QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errstr(rc));
        return rc;
    };
    std::unique_ptr<PageCodec> next = makeCodec(key);

    sqlite3_int64 size = 0;
    int rc = p->real->pMethods->xFileSize(p->real, &size);
    if (rc != SQLITE_OK)
        return fail(rc, "cannot read the database size");
    if (size == 0) {
        st.codec = std::move(next);
        return SQLITE_OK;
    }
    const int ps = dbPageSize(p);
    if (!ps || size % ps != 0)
        return fail(SQLITE_CORRUPT, "the database has no whole pages");
    const uint32_t pages = uint32_t(size / ps);

    const char* journalName = sqlite3_filename_journal(p->name);
    RawFile journal;
    rc = journal.open(journalName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MAIN_JOURNAL);
    if (rc != SQLITE_OK)
        return fail(rc, "cannot create the journal");
    sqlite3_file* jf = journal.f;
    auto dropJournal = [&]() {
        journal.close();
        g_base->xDelete(g_base, journalName, 0);
    };

    // Journal: a header without records until the images are synced.
    std::vector<uint8_t> header(journalHeaderSize, 0);
    std::memcpy(header.data(), journalMagic, 8);
    uint32_t nonce = 0;
    sqlite3_randomness(sizeof(nonce), &nonce);
    putBE32(header.data() + 12, nonce);
    putBE32(header.data() + 16, pages);
    putBE32(header.data() + 20, journalHeaderSize);
    putBE32(header.data() + 24, uint32_t(ps));
    rc = jf->pMethods->xTruncate(jf, 0);
    if (rc == SQLITE_OK)
        rc = jf->pMethods->xWrite(jf, header.data(), journalHeaderSize, 0);
    std::vector<uint8_t> rec(size_t(ps) + 8);
    for (uint32_t n = 1; rc == SQLITE_OK && n <= pages; ++n) {
        putBE32(rec.data(), n);
        rc = readRaw(p, rec.data() + 4, ps, sqlite3_int64(n - 1) * ps);
        if (rc == SQLITE_OK) {
            putBE32(rec.data() + 4 + ps, nonce + pageSum(rec.data() + 4, ps));
            rc = jf->pMethods->xWrite(
                jf, rec.data(), ps + 8, journalHeaderSize + sqlite3_int64(n - 1) * (ps + 8));
        }
    }
    if (rc == SQLITE_OK)
        rc = jf->pMethods->xSync(jf, SQLITE_SYNC_NORMAL);
    if (rc == SQLITE_OK) {
        uint8_t count[4];
        putBE32(count, pages);
        rc = jf->pMethods->xWrite(jf, count, 4, 8);
    }
    if (rc == SQLITE_OK)
        rc = jf->pMethods->xSync(jf, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK) {
        dropJournal();
        return fail(rc, "cannot write the journal");
    }

    // The pages under the new key.
    std::vector<uint8_t> page(static_cast<size_t>(ps));
    for (uint32_t n = 1; rc == SQLITE_OK && n <= pages; ++n) {
        const sqlite3_int64 off = sqlite3_int64(n - 1) * ps;
        rc = readRaw(p, page.data(), ps, off);
        if (rc != SQLITE_OK)
            break;
        if (st.codec)
            st.codec->decryptPage(n, page.data(), ps);
        if (next && !next->encryptPage(n, page.data(), page.data(), ps))
            rc = SQLITE_IOERR_WRITE;
        if (rc == SQLITE_OK)
            rc = writeRaw(p, page.data(), ps, off);
    }
    if (rc == SQLITE_OK)
        rc = p->real->pMethods->xSync(p->real, SQLITE_SYNC_NORMAL);
    if (rc == SQLITE_OK) {
        // Deleting the journal commits the new key.
        journal.close();
        rc = g_base->xDelete(g_base, journalName, 0);
        if (rc == SQLITE_OK) {
            st.codec = std::move(next);
            st.pageSize = ps;
            return SQLITE_OK;
        }
        if (journal.open(journalName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_JOURNAL) != SQLITE_OK)
            return fail(rc, "cannot delete the journal");
        jf = journal.f;
    }

    // Put the stored pages back from the journal.
    const int failure = rc;
    int restore = SQLITE_OK;
    for (uint32_t n = 1; restore == SQLITE_OK && n <= pages; ++n) {
        restore = jf->pMethods->xRead(
            jf, rec.data(), ps + 8, journalHeaderSize + sqlite3_int64(n - 1) * (ps + 8));
        if (restore == SQLITE_OK)
            restore = writeRaw(p, rec.data() + 4, ps, sqlite3_int64(n - 1) * ps);
    }
    if (restore == SQLITE_OK)
        restore = p->real->pMethods->xSync(p->real, SQLITE_SYNC_NORMAL);
    if (restore == SQLITE_OK)
        dropJournal(); // else the journal stays hot and the engine plays it back
    return fail(failure, "cannot rewrite the pages");
}

std::once_flag g_registerOnce;

void registerVfs()
{
    std::call_once(g_registerOnce, [] {
        g_base = sqlite3_vfs_find(nullptr);
        std::memset(&g_vfs, 0, sizeof(g_vfs));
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
    QByteArray key = passwordBytes;
    return sqlite3_file_control(db, "main", fcntlSetKey, &key);
}

namespace {

// The first column of the first row of a statement, lower-cased.
QByteArray pragmaText(sqlite3* db, const char* sql)
{
    QByteArray text;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        text = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).toLower();
    sqlite3_finalize(st);
    return text;
}

} // namespace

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
    int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return engineError(rc);
    // Reads page 1 under the present key (and plays back a hot journal).
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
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
    sqlite3_exec(db, rc == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
}

} // namespace CodecVfs
