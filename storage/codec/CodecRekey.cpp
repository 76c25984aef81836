#include "storage/codec/CodecRekey.h"

#include <cstring>

namespace CodecIo {

CodecRekey::CodecRekey(CodecFile* p, const QByteArray* key, QString* error)
    : m_p(p)
    , m_st(*p->state)
    , m_next(makeCodec(key))
    , m_error(error)
{
}

int CodecRekey::fail(int rc, const char* what)
{
    if (m_error)
        *m_error = QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errstr(rc));
    return rc;
}

void CodecRekey::dropJournal()
{
    m_journal.close();
    g_base->xDelete(g_base, m_journalName, 0);
}

int CodecRekey::run()
{
    sqlite3_int64 size = 0;
    int rc = m_p->real->pMethods->xFileSize(m_p->real, &size);
    if (rc != SQLITE_OK)
        return fail(rc, "cannot read the database size");
    if (size == 0) {
        m_st.codec = std::move(m_next);
        return SQLITE_OK;
    }
    m_ps = dbPageSize(m_p);
    if (!m_ps || size % m_ps != 0)
        return fail(SQLITE_CORRUPT, "the database has no whole pages");
    m_pages = uint32_t(size / m_ps);

    m_journalName = sqlite3_filename_journal(m_p->name);
    rc = m_journal.open(m_journalName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MAIN_JOURNAL);
    if (rc != SQLITE_OK)
        return fail(rc, "cannot create the journal");
    rc = writeJournal();
    if (rc != SQLITE_OK) {
        dropJournal();
        return fail(rc, "cannot write the journal");
    }
    rc = rewritePages();
    if (rc == SQLITE_OK) {
        rc = commit();
        if (rc == SQLITE_OK)
            return SQLITE_OK;
        if (m_journal.open(m_journalName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_JOURNAL) != SQLITE_OK)
            return fail(rc, "cannot delete the journal");
    }
    return restorePages(rc);
}

// The journal header, without records until the images are synced.
int CodecRekey::writeJournalHeader(uint32_t& nonce)
{
    sqlite3_file* jf = m_journal.f;
    std::vector<uint8_t> header(journalHeaderSize, 0);
    std::memcpy(header.data(), journalMagic, 8);
    sqlite3_randomness(sizeof(nonce), &nonce);
    putBE32(header.data() + 12, nonce);
    putBE32(header.data() + 16, m_pages);
    putBE32(header.data() + 20, journalHeaderSize);
    putBE32(header.data() + 24, uint32_t(m_ps));
    int rc = jf->pMethods->xTruncate(jf, 0);
    if (rc == SQLITE_OK)
        rc = jf->pMethods->xWrite(jf, header.data(), journalHeaderSize, 0);
    return rc;
}

// The stored pages as journal records, synced, then their count in the
// header, synced again.
int CodecRekey::writeJournal()
{
    sqlite3_file* jf = m_journal.f;
    uint32_t nonce = 0;
    int rc = writeJournalHeader(nonce);
    const int ps = m_ps;
    m_rec.resize(size_t(ps) + 8);
    for (uint32_t n = 1; rc == SQLITE_OK && n <= m_pages; ++n) {
        putBE32(m_rec.data(), n);
        rc = readRaw(m_p, m_rec.data() + 4, ps, sqlite3_int64(n - 1) * ps);
        if (rc == SQLITE_OK) {
            putBE32(m_rec.data() + 4 + ps, nonce + pageSum(m_rec.data() + 4, ps));
            rc = jf->pMethods->xWrite(
                jf, m_rec.data(), ps + 8, journalHeaderSize + sqlite3_int64(n - 1) * (ps + 8));
        }
    }
    if (rc == SQLITE_OK)
        rc = jf->pMethods->xSync(jf, SQLITE_SYNC_NORMAL);
    if (rc == SQLITE_OK) {
        uint8_t count[4];
        putBE32(count, m_pages);
        rc = jf->pMethods->xWrite(jf, count, 4, 8);
    }
    if (rc == SQLITE_OK)
        rc = jf->pMethods->xSync(jf, SQLITE_SYNC_NORMAL);
    return rc;
}

// The pages under the new key, synced.
int CodecRekey::rewritePages()
{
    const int ps = m_ps;
    std::vector<uint8_t> page(static_cast<size_t>(ps));
    int rc = SQLITE_OK;
    for (uint32_t n = 1; rc == SQLITE_OK && n <= m_pages; ++n) {
        const sqlite3_int64 off = sqlite3_int64(n - 1) * ps;
        rc = readRaw(m_p, page.data(), ps, off);
        if (rc != SQLITE_OK)
            break;
        if (m_st.codec)
            m_st.codec->decryptPage(n, page.data(), ps);
        if (m_next && !m_next->encryptPage(n, page.data(), page.data(), ps))
            rc = SQLITE_IOERR_WRITE;
        if (rc == SQLITE_OK)
            rc = writeRaw(m_p, page.data(), ps, off);
    }
    if (rc == SQLITE_OK)
        rc = m_p->real->pMethods->xSync(m_p->real, SQLITE_SYNC_NORMAL);
    return rc;
}

// Deleting the journal commits the new key.
int CodecRekey::commit()
{
    m_journal.close();
    // With the folder synced: a journal that came back after a power loss
    // would be played back and restore the old key. A folder whose sync
    // fails has lost the name all the same, and the file holds the new key.
    const int rc = g_base->xDelete(g_base, m_journalName, 1);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_DIR_FSYNC)
        return rc;
    m_st.codec = std::move(m_next);
    m_st.pageSize = m_ps;
    return SQLITE_OK;
}

// Puts the stored pages back from the journal; a journal that cannot be
// played back here stays hot and the engine plays it back.
int CodecRekey::restorePages(int failure)
{
    sqlite3_file* jf = m_journal.f;
    const int ps = m_ps;
    int restore = SQLITE_OK;
    for (uint32_t n = 1; restore == SQLITE_OK && n <= m_pages; ++n) {
        restore = jf->pMethods->xRead(
            jf, m_rec.data(), ps + 8, journalHeaderSize + sqlite3_int64(n - 1) * (ps + 8));
        if (restore == SQLITE_OK)
            restore = writeRaw(m_p, m_rec.data() + 4, ps, sqlite3_int64(n - 1) * ps);
    }
    if (restore == SQLITE_OK)
        restore = m_p->real->pMethods->xSync(m_p->real, SQLITE_SYNC_NORMAL);
    if (restore == SQLITE_OK)
        dropJournal();
    return fail(failure, "cannot rewrite the pages");
}

} // namespace CodecIo
