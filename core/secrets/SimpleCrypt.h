#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Symmetric cipher of the built-in texts. Cipher text: version byte 3, flag
// byte, then the block enciphered by chaining XOR with the eight key bytes.
class SimpleCrypt
{
public:
    enum Flag {
        CryptoFlagNone = 0,
        CryptoFlagCompression = 0x01,
        CryptoFlagChecksum = 0x02,
        CryptoFlagHash = 0x04
    };

    explicit SimpleCrypt(quint64 key);

    // Base64 text form in, plain text out; empty when not a cipher text
    // under this key.
    QString decryptToString(const QString& cipherText) const;
    QByteArray decryptToByteArray(const QByteArray& cipher) const;

    // Enciphers with a checksum (flags 2), as every built-in text is made;
    // `randomByte` < 0 draws one. Used by the enciphering tool and tests.
    QByteArray encryptToByteArray(
        const QByteArray& plain, int flags = CryptoFlagChecksum, int randomByte = -1) const;
    QString encryptToString(const QString& plain, int flags = CryptoFlagChecksum, int randomByte = -1) const;

private:
    void splitKey();

    quint64 m_key;
    QVector<char> m_keyParts;
};
