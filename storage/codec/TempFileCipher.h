#pragma once

#include <cstddef>
#include <cstdint>

struct evp_cipher_ctx_st;

// Cipher of one temporary file of the engine (a VACUUM copy, a sorter run, a
// statement journal, a temporary table): AES-256 in counter mode under a key
// and nonce drawn at random when the file is opened and never stored, so
// nothing a temporary file holds can be read once its connection is gone.
// Every byte has its own place in the key stream, so reads and writes of any
// length at any offset are enciphered on their own.
class TempFileCipher
{
public:
    TempFileCipher();
    ~TempFileCipher();
    TempFileCipher(const TempFileCipher&) = delete;
    TempFileCipher& operator=(const TempFileCipher&) = delete;

    // False when no random key could be drawn or the cipher is missing.
    bool valid() const { return m_ctx != nullptr; }

    // Enciphers (or deciphers: it is the same) len bytes that lie at offset
    // in the file, from in to out (which may be the same).
    bool apply(const uint8_t* in, uint8_t* out, size_t len, int64_t offset);

private:
    uint8_t m_nonce[8];
    evp_cipher_ctx_st* m_ctx = nullptr;
};
