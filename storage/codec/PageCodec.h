#pragma once

#include <QByteArray>

#include <cstdint>

struct evp_cipher_ctx_st;
struct evp_md_ctx_st;

// AES-256 page cipher of encrypted books. One object per open file: it
// holds the database key and reusable cipher contexts, and is used by one
// thread at a time.
class PageCodec
{
public:
    // 32-byte database key of the password bytes: the bytes padded (or cut)
    // to 32 with the PDF padding string, then SHA-256 applied 4002 times.
    static QByteArray databaseKey(const QByteArray& passwordBytes);
    // The 32 bytes that key a book before hashing.
    static QByteArray paddedPassword(const QByteArray& passwordBytes);
    // 16-byte initial vector of page pgno (pages count from 1).
    static void pageIv(uint32_t pgno, uint8_t iv[16]);

    explicit PageCodec(const QByteArray& databaseKey);
    ~PageCodec();
    PageCodec(const PageCodec&) = delete;
    PageCodec& operator=(const PageCodec&) = delete;

    const QByteArray& key() const { return m_key; }

    // 32-byte key of page pgno.
    void pageKey(uint32_t pgno, uint8_t out[32]);

    // Encrypts one page of pageSize bytes from in to out (may be the same).
    bool encryptPage(uint32_t pgno, const uint8_t* in, uint8_t* out, int pageSize);
    // Decrypts one page in place. For page 1 returns false when the key does
    // not fit; the page is then left garbled.
    bool decryptPage(uint32_t pgno, uint8_t* data, int pageSize);

    // Whether bytes 16 to 23 of a stored page 1 are a readable header.
    static bool hasPlainHeader(const uint8_t* page1);
    // Page size named by a plain header (bytes 16 and 17), 0 when invalid.
    static int headerPageSize(const uint8_t* header);
    // Page size of a stored page 1 (its first 32 bytes at least), decrypting
    // the older layout when needed; 0 when it cannot be told.
    int storedPageSize(const uint8_t* page1);
    // Whether a stored page 1 of pageSize bytes decrypts under this key.
    bool page1Fits(const uint8_t* page1, int pageSize);

private:
    static void pageIv(evp_md_ctx_st* ctx, uint32_t pgno, uint8_t iv[16]);
    void pageKeyAndIv(uint32_t pgno, uint8_t key[32], uint8_t iv[16]);
    bool cbc(
        bool encrypt, const uint8_t key[32], const uint8_t iv[16], const uint8_t* in, uint8_t* out, int len);

    QByteArray m_key;
    evp_cipher_ctx_st* m_ctx;
    evp_md_ctx_st* m_md;
};
