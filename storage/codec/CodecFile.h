#pragma once

#include "storage/codec/PageCodec.h"
#include "storage/codec/TempFileCipher.h"

#include <QByteArray>

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The files of the page-codec VFS: their state and the byte-level helpers
// that the VFS shim, the page codec calls, the journal playback and the
// re-key share.
namespace CodecIo {

constexpr int journalHeaderSize = 512;
extern const uint8_t journalMagic[8];

// The default VFS under the codec, found when the codec VFS registers.
extern sqlite3_vfs* g_base;

inline uint32_t getBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void putBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline bool isPageSize(int n)
{
    return n >= 512 && n <= 65536 && (n & (n - 1)) == 0;
}

// The rollback journal's record checksum without its initial value: the sum
// of every 200th byte from the end of the page.
uint32_t pageSum(const uint8_t* data, int pageSize);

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

inline CodecFile* asCodec(sqlite3_file* f)
{
    return reinterpret_cast<CodecFile*>(f);
}

// Reads and writes of the stored bytes, past the codec.
int readRaw(CodecFile* p, void* buf, int amount, sqlite3_int64 offset);
int writeRaw(CodecFile* p, const void* buf, int amount, sqlite3_int64 offset);
// Page size of the stored file, learnt from page 1 when still unknown.
int dbPageSize(CodecFile* p);

// The codec of a key; null for no key or an empty one.
std::unique_ptr<PageCodec> makeCodec(const QByteArray* key);

// An open file of the base VFS, closed with the object.
struct RawFile
{
    std::vector<char> mem;
    sqlite3_file* f = nullptr;

    int open(const char* name, int flags);
    void close();
    ~RawFile() { close(); }
};

} // namespace CodecIo
