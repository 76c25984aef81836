#include "storage/book/JournalPlayback.h"

#include <algorithm>
#include <cstring>

namespace CodecIo {

namespace {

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

// The playback of the hot journal beside a book, as the engine would do it,
// to find the page 1 it would write.
class HotJournal
{
public:
    HotJournal(CodecFile* p, PageCodec* codec)
        : m_p(p)
        , m_codec(codec)
    {
    }

    // Opens the journal when it is hot: there, not empty, not zeroed at its
    // start, and not naming a super-journal that is gone.
    bool open()
    {
        const char* name = sqlite3_filename_journal(m_p->name);
        int exists = 0;
        if (!name || g_base->xAccess(g_base, name, SQLITE_ACCESS_EXISTS, &exists) != SQLITE_OK || !exists)
            return false;
        uint8_t first = 0;
        return m_j.open(name, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_JOURNAL) == SQLITE_OK
            && m_j.f->pMethods->xFileSize(m_j.f, &m_size) == SQLITE_OK && m_size >= 1
            && m_j.f->pMethods->xRead(m_j.f, &first, 1, 0) == SQLITE_OK && first != 0
            && !superJournalGone(m_j, m_size);
    }

    // The last page 1 played; false when the playback writes none.
    bool lastPage1(std::vector<uint8_t>& page1)
    {
        m_sector = pagerSectorSize(m_p->real);
        bool found = false;
        sqlite3_int64 off = 0;
        for (bool firstHeader = true;; firstHeader = false) {
            uint32_t records = 0, nonce = 0;
            if (!readHeader(firstHeader, off, records, nonce)
                || !playRecords(off, records, nonce, page1, found))
                break;
        }
        return found;
    }

private:
    bool read(void* buf, sqlite3_int64 n, sqlite3_int64 off)
    {
        return off + n <= m_size && m_j.f->pMethods->xRead(m_j.f, buf, int(n), off) == SQLITE_OK;
    }

    // The header at the next sector boundary from off; off moves past it.
    // The first header sets the sector and page sizes and the database size.
    bool readHeader(bool firstHeader, sqlite3_int64& off, uint32_t& records, uint32_t& nonce)
    {
        off = (off + m_sector - 1) / m_sector * m_sector;
        uint8_t hdr[28];
        if (off + m_sector > m_size || !read(hdr, 20, off) || std::memcmp(hdr, journalMagic, 8) != 0)
            return false;
        records = getBE32(hdr + 8);
        nonce = getBE32(hdr + 12);
        if (firstHeader) {
            if (!read(hdr + 20, 8, off + 20))
                return false;
            const uint32_t sectorField = getBE32(hdr + 20);
            uint32_t pageField = getBE32(hdr + 24);
            if (pageField == 0)
                pageField = uint32_t(dbPageSize(m_p));
            if (pageField > 65536 || !isPageSize(int(pageField)) || sectorField < 32 || sectorField > 65536
                || (sectorField & (sectorField - 1)) != 0)
                return false;
            m_sector = sectorField;
            m_ps = int(pageField);
            m_dbPages = getBE32(hdr + 16);
        }
        off += m_sector;
        if (records == 0xffffffff)
            records = uint32_t((m_size - off) / (m_ps + 8));
        return true;
    }

    // The records after a header; false when the playback ends among them.
    bool playRecords(
        sqlite3_int64& off, uint32_t records, uint32_t nonce, std::vector<uint8_t>& page1, bool& found)
    {
        const uint32_t pendingPage = uint32_t(0x40000000 / m_ps) + 1;
        m_image.resize(size_t(m_ps));
        for (uint32_t r = 0; r < records; ++r) {
            uint8_t field[4];
            if (!read(field, 4, off) || !read(m_image.data(), m_ps, off + 4))
                return false;
            const uint32_t pgno = getBE32(field);
            off += m_ps + 8;
            if (pgno == 0 || pgno == pendingPage)
                return false;
            if (pgno > m_dbPages)
                continue;
            if (!read(field, 4, off - 4) || !checksumValid(pgno, getBE32(field), nonce))
                return false;
            if (pgno == 1) {
                page1 = m_image;
                found = true;
            }
        }
        return true;
    }

    // Either convention: over the stored image, else over the plain.
    bool checksumValid(uint32_t pgno, uint32_t checksum, uint32_t nonce)
    {
        if (checksum == nonce + pageSum(m_image.data(), m_ps))
            return true;
        if (!m_codec)
            return false;
        m_plain = m_image;
        m_codec->decryptPage(pgno, m_plain.data(), m_ps);
        return checksum == nonce + pageSum(m_plain.data(), m_ps);
    }

    CodecFile* m_p;
    PageCodec* m_codec;
    RawFile m_j;
    sqlite3_int64 m_size = 0;
    sqlite3_int64 m_sector = 0;
    int m_ps = 0;
    uint32_t m_dbPages = 0;
    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_plain;
};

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
    HotJournal journal(p, codec);
    if (!journal.open())
        return false; // not hot
    if (hot)
        *hot = true;
    return journal.lastPage1(page1);
}

} // namespace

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

} // namespace CodecIo
