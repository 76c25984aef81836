/*
 * Translates between the plain bytes the SQLite engine sees and the enciphered bytes on disk, with
 * a read and a write for each enciphered kind of file. Database pages are ciphered by page number,
 * which comes from the offset. A journal image has its number in the four bytes before it, so
 * journal calls depend on order: number, image, checksum, with the state between them kept in the
 * CodecFile. Temporary files use their own cipher by byte offset. Without a codec, database and
 * journal bytes pass unchanged; a rejected key stops their writes and the journal's reads.
 */
#include "storage/codec/CodecPageIo.h"

#include <algorithm>
#include <cstring>

namespace CodecIo {

namespace {

bool allZero(const uint8_t* p, int n)
{
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

} // namespace

// ---- main database ---------------------------------------------------------

int dbRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset)
{
    CodecFile* p = asCodec(f);
    CodecState& st = *p->state;
    if (!st.codec)
        return readRaw(p, out, amount, offset);
    if (offset == 0)
        st.pageSize = 0; // page 1 is read again: the page size may have changed
    const int ps = dbPageSize(p);
    // With no page size to be had, as for an empty file, the raw result goes back as it is.
    if (!ps)
        return readRaw(p, out, amount, offset);

    uint8_t* dst = static_cast<uint8_t*>(out);
    if (offset % ps == 0 && amount % ps == 0) {
        const int rc = readRaw(p, out, amount, offset);
        if (rc != SQLITE_OK) {
            // A short read may leave part of a stored page in the buffer, which cannot be
            // deciphered, so the engine gets zeros.
            if (rc == SQLITE_IOERR_SHORT_READ)
                std::memset(out, 0, size_t(amount));
            return rc;
        }
        // Pages count from 1: with 4096-byte pages, offset 8192 is page 3.
        for (int i = 0; i < amount / ps; ++i)
            st.codec->decryptPage(uint32_t(offset / ps + 1 + i), dst + i * ps, ps);
        return SQLITE_OK;
    }

    // A part of a page (the header of page 1): read the whole page.
    p->buffer.resize(size_t(ps));
    sqlite3_int64 pos = offset;
    const sqlite3_int64 end = offset + amount;
    while (pos < end) {
        // With 4096-byte pages, 16 bytes at offset 24 read page 1 from 0, decipher it and copy
        // from position 24.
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
    // Page 1 carries the page size in its header, so writing it updates the cached size before the
    // data is cut into pages.
    if (offset == 0 && amount >= 24 && PageCodec::headerPageSize(src + 16))
        st.pageSize = PageCodec::headerPageSize(src + 16);
    const int ps = st.pageSize ? st.pageSize : (isPageSize(amount) ? amount : 0);
    if (!ps || offset % ps != 0 || amount % ps != 0)
        return SQLITE_IOERR_WRITE; // the engine writes whole pages only
    st.pageSize = ps;
    // The engine's buffer must stay plain, so encryption goes to p->buffer, and nothing is written
    // unless every page was encrypted.
    p->buffer.resize(size_t(amount));
    for (int i = 0; i < amount / ps; ++i) {
        if (!st.codec->encryptPage(
                uint32_t(offset / ps + 1 + i), src + i * ps, p->buffer.data() + i * ps, ps))
            return SQLITE_IOERR_WRITE;
    }
    return writeRaw(p, p->buffer.data(), amount, offset);
}

// ---- rollback journal ------------------------------------------------------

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
        // Four bytes right behind an image are its checksum; any other four are taken as a page
        // number. For a 1024-byte image at 516 the checksum is at 1540.
        if (p->imageOffset >= 0 && offset == p->imageOffset + p->imageSize) {
            // The checksum of the image just written: it covers the stored
            // (encrypted) bytes.
            uint8_t ck[4];
            // The value is the nonce plus the plain sum, so swapping sums needs no nonce: 1000 +
            // 70 - 70 + 90 gives 1090. Unsigned wrap-around keeps this exact.
            putBE32(ck, getBE32(src) - p->sumPlain + p->sumStored);
            p->imageOffset = -1;
            return p->real->pMethods->xWrite(p->real, ck, 4, offset);
        }
        p->pgnoOffset = offset;
        p->pgno = getBE32(src);
        return p->real->pMethods->xWrite(p->real, in, amount, offset);
    }
    // A header can be as large as a page, so size alone does not mark an image: it must also start
    // right behind the last page number.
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
    // Failing here stops the engine's playback before it copies a page into the database.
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
        // Read separately, since the engine may have asked for the eight magic bytes alone.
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
            // Finds the last header at or before the record, which starts four bytes before its
            // image: with headers at 0 and 8192, a record at 8704 uses the nonce from 8192.
            const auto next = p->headers.upper_bound(p->imageOffset - 4);
            const bool overPlain
                = next != p->headers.begin() && stored == std::prev(next)->second + p->sumPlain;
            // A wrong checksum stays wrong by the same difference, so the engine can still notice
            // a damaged record.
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
        // The stored sum must be taken first, because decryption overwrites the buffer.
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
        // In a 5000-byte file, 4096 bytes at offset 4096 give n = 904; past the end n is 0. The
        // short-read code is still returned.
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

} // namespace CodecIo
