/*
 * Turns database pages into their stored form and back with AES-256-CBC, each page under a key
 * hashed from the database key and page number, and a vector that depends on the number alone.
 * Page 1 is special: bytes 16 to 23 stay readable, so the page size can be told without the key,
 * and the ciphertext they displace moves to bytes 8 to 15. Decryption undoes the move and tests
 * the key against the readable bytes.
 */
#include "storage/codec/PageCodec.h"

#include <openssl/evp.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

const uint8_t pdfPadding[32]
    = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E,
        0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
const uint8_t pageKeySalt[4] = {0x73, 0x41, 0x6C, 0x54};
const uint8_t sqliteMagic[16]
    = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};

// Algorithm objects, fetched once for the process.
struct Algorithms
{
    EVP_CIPHER* aes = nullptr;
    EVP_MD* sha256 = nullptr;
    EVP_MD* md5 = nullptr;
};

const Algorithms& algorithms()
{
    static Algorithms algs;
    static std::once_flag once;
    std::call_once(once, [] {
        algs.aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
        algs.sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        algs.md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    });
    return algs;
}

void putLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

bool digest(EVP_MD_CTX* ctx, const EVP_MD* md, const uint8_t* data, size_t len, uint8_t* out)
{
    unsigned int outLen = 0;
    return EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, data, len) == 1
        && EVP_DigestFinal_ex(ctx, out, &outLen) == 1;
}

} // namespace

QByteArray PageCodec::paddedPassword(const QByteArray& passwordBytes)
{
    // A 5-byte password is followed by the first 27 padding bytes; one of 32 bytes or more gets
    // none.
    const int n = std::min(passwordBytes.size(), 32);
    QByteArray padded = passwordBytes.left(n);
    padded.append(reinterpret_cast<const char*>(pdfPadding), 32 - n);
    return padded;
}

QByteArray PageCodec::databaseKey(const QByteArray& passwordBytes)
{
    const QByteArray padded = paddedPassword(passwordBytes);
    uint8_t buf[32];
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const EVP_MD* sha = algorithms().sha256;
    digest(ctx, sha, reinterpret_cast<const uint8_t*>(padded.constData()), 32, buf);
    // With the hash above these rounds make the 4002; another count would give other keys, and
    // existing books would no longer open.
    for (int i = 0; i < 4001; ++i)
        digest(ctx, sha, buf, 32, buf);
    EVP_MD_CTX_free(ctx);
    return QByteArray(reinterpret_cast<const char*>(buf), 32);
}

void PageCodec::pageIv(uint32_t pgno, uint8_t iv[16])
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    pageIv(ctx, pgno, iv);
    EVP_MD_CTX_free(ctx);
}

void PageCodec::pageIv(evp_md_ctx_st* ctx, uint32_t pgno, uint8_t iv[16])
{
    uint8_t words[16];
    // Widened before adding, so that the highest page number does not wrap to 0.
    int64_t z = int64_t(pgno) + 1;
    for (int i = 0; i < 4; ++i) {
        // Computes 40692 * z mod 2147483399 by quotient and remainder, as 40692 * 52774 + 3791 is
        // the modulus; a negative difference needs the modulus added just once. Page 1 starts from
        // 2 and yields 81384, then 1164194329.
        z = 40692 * (z % 52774) - 3791 * (z / 52774);
        if (z < 0)
            z += 2147483399;
        putLE32(words + 4 * i, uint32_t(z));
    }
    digest(ctx, algorithms().md5, words, 16, iv);
}

PageCodec::PageCodec(const QByteArray& databaseKey)
    : m_key(databaseKey)
    , m_ctx(EVP_CIPHER_CTX_new())
    , m_md(EVP_MD_CTX_new())
{
}

PageCodec::~PageCodec()
{
    EVP_CIPHER_CTX_free(m_ctx);
    EVP_MD_CTX_free(m_md);
}

void PageCodec::pageKey(uint32_t pgno, uint8_t out[32])
{
    uint8_t buf[40];
    // Reads 32 bytes whatever the array's size, so the key given to the constructor must be that
    // long.
    std::memcpy(buf, m_key.constData(), 32);
    putLE32(buf + 32, pgno);
    std::memcpy(buf + 36, pageKeySalt, 4);
    digest(m_md, algorithms().sha256, buf, 40, out);
}

void PageCodec::pageKeyAndIv(uint32_t pgno, uint8_t key[32], uint8_t iv[16])
{
    pageKey(pgno, key);
    pageIv(m_md, pgno, iv);
}

bool PageCodec::cbc(
    bool encrypt, const uint8_t key[32], const uint8_t iv[16], const uint8_t* in, uint8_t* out, int len)
{
    int outLen = 0;
    if (EVP_CipherInit_ex2(m_ctx, algorithms().aes, key, iv, encrypt ? 1 : 0, nullptr) != 1)
        return false;
    // Without padding EVP_CipherUpdate delivers every block at once and no final call is needed;
    // len must therefore be a multiple of 16.
    EVP_CIPHER_CTX_set_padding(m_ctx, 0);
    return EVP_CipherUpdate(m_ctx, out, &outLen, in, len) == 1 && outLen == len;
}

bool PageCodec::encryptPage(uint32_t pgno, const uint8_t* in, uint8_t* out, int pageSize)
{
    uint8_t key[32];
    uint8_t iv[16];
    pageKeyAndIv(pgno, key, iv);
    if (pgno != 1)
        return cbc(true, key, iv, in, out, pageSize);

    uint8_t head[16];
    uint8_t plainHeader[8];
    // Saved first, because in and out may be the same buffer and the second cbc call overwrites
    // these bytes.
    std::memcpy(plainHeader, in + 16, 8);
    // The part from byte 16 on is a chain of its own, started from the same vector, so it can be
    // decrypted without the first block.
    if (!cbc(true, key, iv, in, head, 16) || !cbc(true, key, iv, in + 16, out + 16, pageSize - 16))
        return false;
    std::memcpy(out, head, 8);
    std::memcpy(out + 8, out + 16, 8);
    std::memcpy(out + 16, plainHeader, 8);
    return true;
}

bool PageCodec::hasPlainHeader(const uint8_t* page1)
{
    // Bytes 21 to 23 hold the payload fractions, which the SQLite file format fixes at 64, 32 and
    // 32.
    return headerPageSize(page1 + 16) != 0 && page1[21] == 64 && page1[22] == 32 && page1[23] == 32;
}

int PageCodec::headerPageSize(const uint8_t* header)
{
    // Bytes 0x10 0x00 give 4096, and 0x00 0x01 gives 65536, which does not fit in the two bytes as
    // a plain number.
    const int size = header[0] * 256 + header[1] * 65536;
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0)
        return 0;
    return size;
}

bool PageCodec::decryptPage(uint32_t pgno, uint8_t* data, int pageSize)
{
    uint8_t key[32];
    uint8_t iv[16];
    pageKeyAndIv(pgno, key, iv);
    if (pgno != 1)
        return cbc(false, key, iv, data, data, pageSize);

    if (!hasPlainHeader(data)) {
        // Older layout: the whole page is one chain.
        return cbc(false, key, iv, data, data, pageSize) && std::memcmp(data, sqliteMagic, 16) == 0;
    }
    std::vector<uint8_t> work(data, data + pageSize);
    // Puts the displaced ciphertext back in its place; data keeps the readable header for the
    // comparison below.
    std::memcpy(work.data() + 16, data + 8, 8);
    if (!cbc(false, key, iv, work.data() + 16, work.data() + 16, pageSize - 16))
        return false;
    if (std::memcmp(work.data() + 16, data + 16, 8) != 0) {
        // A wrong key: the page stays garbled, so the engine rejects it.
        std::memcpy(data + 16, work.data() + 16, size_t(pageSize - 16));
        return false;
    }
    // Half of the first block's ciphertext was dropped on encryption, so its fixed text is written
    // instead of decrypted.
    std::memcpy(work.data(), sqliteMagic, 16);
    std::memcpy(data, work.data(), pageSize);
    return true;
}

int PageCodec::storedPageSize(const uint8_t* page1)
{
    if (hasPlainHeader(page1))
        return headerPageSize(page1 + 16);
    uint8_t key[32];
    uint8_t iv[16];
    uint8_t head[32];
    pageKeyAndIv(1, key, iv);
    // Two blocks are enough: the first proves the key, the second holds the page size.
    if (!cbc(false, key, iv, page1, head, 32) || std::memcmp(head, sqliteMagic, 16) != 0)
        return 0;
    return headerPageSize(head + 16);
}

bool PageCodec::page1Fits(const uint8_t* page1, int pageSize)
{
    // decryptPage works in place, so a copy keeps the caller's page as stored.
    std::vector<uint8_t> copy(page1, page1 + pageSize);
    return decryptPage(1, copy.data(), pageSize);
}
