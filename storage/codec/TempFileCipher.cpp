/*
 * Enciphers a temporary file by byte position: the constructor sets the random key once, and each
 * apply call sets only the counter for its offset.
 */
#include "storage/codec/TempFileCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

TempFileCipher::TempFileCipher()
{
    uint8_t key[32];
    // On this return m_ctx stays null, so valid() is false and apply refuses to work.
    if (RAND_bytes(key, sizeof(key)) != 1 || RAND_bytes(m_nonce, sizeof(m_nonce)) != 1)
        return;
    m_ctx = EVP_CIPHER_CTX_new();
    if (m_ctx && EVP_EncryptInit_ex(m_ctx, EVP_aes_256_ctr(), nullptr, key, nullptr) != 1) {
        EVP_CIPHER_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
    OPENSSL_cleanse(key, sizeof(key));
}

TempFileCipher::~TempFileCipher()
{
    EVP_CIPHER_CTX_free(m_ctx);
}

bool TempFileCipher::apply(const uint8_t* in, uint8_t* out, size_t len, int64_t offset)
{
    if (!m_ctx || offset < 0)
        return false;
    // Counter block: the nonce, then the number of the 16-byte block that
    // holds the first byte.
    uint8_t iv[16];
    const uint64_t block = uint64_t(offset) / 16;
    for (int i = 0; i < 8; ++i) {
        iv[i] = m_nonce[i];
        // The block number goes in high byte first, as counter mode counts up from the last byte.
        iv[8 + i] = uint8_t(block >> (56 - 8 * i));
    }
    if (EVP_EncryptInit_ex(m_ctx, nullptr, nullptr, nullptr, iv) != 1)
        return false;
    int n = 0;
    const int skip = int(uint64_t(offset) % 16);
    // Uses up the key stream before the offset: offset 100 lies in block 6, so 4 bytes are
    // discarded.
    if (skip) {
        uint8_t scratch[16] = {};
        if (EVP_EncryptUpdate(m_ctx, scratch, &n, scratch, skip) != 1)
            return false;
    }
    while (len > 0) {
        // The length parameter is an int; the key stream runs on between chunks.
        const int chunk = len > size_t(INT_MAX / 2) ? INT_MAX / 2 : int(len);
        if (EVP_EncryptUpdate(m_ctx, out, &n, in, chunk) != 1)
            return false;
        in += chunk;
        out += chunk;
        len -= size_t(chunk);
    }
    return true;
}
