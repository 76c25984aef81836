/*
 * Gives the codec's files their common ground: raw access to stored bytes through the base VFS, a
 * page size cached in the shared state, and a handle on a base file. g_base must be set before
 * RawFile opens anything.
 */
#include "storage/codec/CodecFile.h"

namespace CodecIo {

const uint8_t journalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

sqlite3_vfs* g_base = nullptr;

uint32_t pageSum(const uint8_t* data, int pageSize)
{
    uint32_t sum = 0;
    // For 512 bytes this adds bytes 312 and 112; byte 0 is never added.
    for (int i = pageSize - 200; i > 0; i -= 200)
        sum += data[i];
    return sum;
}

int readRaw(CodecFile* p, void* buf, int amount, sqlite3_int64 offset)
{
    return p->real->pMethods->xRead(p->real, buf, amount, offset);
}

int writeRaw(CodecFile* p, const void* buf, int amount, sqlite3_int64 offset)
{
    return p->real->pMethods->xWrite(p->real, buf, amount, offset);
}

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

std::unique_ptr<PageCodec> makeCodec(const QByteArray* key)
{
    if (!key || key->isEmpty())
        return nullptr;
    return std::make_unique<PageCodec>(PageCodec::databaseKey(*key));
}

int RawFile::open(const char* name, int flags)
{
    mem.assign(size_t(g_base->szOsFile), 0);
    auto* file = reinterpret_cast<sqlite3_file*>(mem.data());
    int outFlags = 0;
    const int rc = g_base->xOpen(g_base, name, file, flags, &outFlags);
    // f is set on success only, so close() may run twice; a failed xOpen that still set pMethods
    // must be closed here.
    if (rc == SQLITE_OK)
        f = file;
    else if (file->pMethods)
        file->pMethods->xClose(file);
    return rc;
}

void RawFile::close()
{
    if (f)
        f->pMethods->xClose(f);
    f = nullptr;
}

} // namespace CodecIo
