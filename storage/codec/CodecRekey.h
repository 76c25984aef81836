#pragma once

#include "storage/codec/CodecFile.h"

#include <QString>

namespace CodecIo {

// Rewrites every page of a main database file under a new codec, guarded by
// a rollback journal of the stored pages that a crash leaves hot for the
// engine to play back. On failure the file stays under its former key.
class CodecRekey
{
public:
    CodecRekey(CodecFile* p, const QByteArray* key, QString* error);
    CodecRekey(const CodecRekey&) = delete;
    CodecRekey& operator=(const CodecRekey&) = delete;

    // An SQLite result code; on failure `error` (when given) receives a
    // description.
    int run();

private:
    int fail(int rc, const char* what);
    int writeJournal();
    int writeJournalHeader(uint32_t& nonce);
    int rewritePages();
    int commit();
    int restorePages(int failure);
    void dropJournal();

    CodecFile* m_p;
    CodecState& m_st;
    std::unique_ptr<PageCodec> m_next;
    QString* m_error;
    int m_ps = 0;
    uint32_t m_pages = 0;
    const char* m_journalName = nullptr;
    RawFile m_journal;
    std::vector<uint8_t> m_rec; // one journal record: page number, image, checksum
};

} // namespace CodecIo
