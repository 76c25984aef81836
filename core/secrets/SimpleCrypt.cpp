/*
 * Encrypts and decrypts bytes by XOR with a repeating 8-byte key, each byte also mixed with the
 * encrypted byte before it. The output is a leading byte 3, the flags in clear, then the encrypted
 * part: one random byte, an optional checksum or SHA-1 hash, and the data, compressed if asked.
 * Decrypting undoes these steps in reverse order and answers a failed check with an empty array.
 * The string methods carry UTF-8 text in and out, with the cipher as Base64.
 */
#include "core/secrets/SimpleCrypt.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QRandomGenerator>
#include <QtDebug>

SimpleCrypt::SimpleCrypt(quint64 key)
    : m_key(key)
{
    splitKey();
}

void SimpleCrypt::splitKey()
{
    m_keyParts.resize(8);
    // The lowest byte comes first: key 0x0102 gives parts 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i)
        m_keyParts[i] = char((m_key >> (8 * i)) & 0xff);
}

QString SimpleCrypt::decryptToString(const QString& cipherText) const
{
    // Sized read: zero bytes are part of the text.
    const QByteArray plain = decryptToByteArray(QByteArray::fromBase64(cipherText.toUtf8()));
    return QString::fromUtf8(plain.constData(), plain.size());
}

QByteArray SimpleCrypt::decryptToByteArray(const QByteArray& cipher) const
{
    if (cipher.size() < 3)
        return {};
    if (char(cipher.at(0)) != char(3)) {
        qWarning("Invalid version or not a cyphertext.");
        return {};
    }
    const int flags = quint8(cipher.at(1));
    QByteArray ba = cipher.mid(2);
    char last = 0;
    for (int i = 0; i < ba.size(); ++i) {
        // Kept before it is overwritten, since the next byte is chained to the encrypted value,
        // not the plain one.
        const char enc = ba.at(i);
        ba[i] = char(enc ^ last ^ m_keyParts.at(i % 8));
        last = enc;
    }
    ba.remove(0, 1); // the random byte

    if (flags & CryptoFlagChecksum) {
        if (ba.size() < 2)
            return {};
        const quint16 stored = quint16((quint8(ba.at(0)) << 8) | quint8(ba.at(1)));
        // The sum covers the data as stored, still compressed, so it is checked before
        // qUncompress.
        ba.remove(0, 2);
        if (qChecksum(ba.constData(), uint(ba.size())) != stored)
            return {};
    } else if (flags & CryptoFlagHash) {
        if (ba.size() < 20)
            return {};
        const QByteArray stored = ba.left(20);
        ba.remove(0, 20);
        if (QCryptographicHash::hash(ba, QCryptographicHash::Sha1) != stored)
            return {};
    }

    if (flags & CryptoFlagCompression)
        ba = qUncompress(ba);
    return ba;
}

QByteArray SimpleCrypt::encryptToByteArray(const QByteArray& plain, int flags, int randomByte) const
{
    QByteArray data = (flags & CryptoFlagCompression) ? qCompress(plain, 9) : plain;
    QByteArray prefix;
    if (flags & CryptoFlagChecksum) {
        const quint16 sum = qChecksum(data.constData(), uint(data.size()));
        prefix.append(char(sum >> 8)).append(char(sum & 0xff));
    } else if (flags & CryptoFlagHash) {
        prefix = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    }
    // A negative randomByte draws one; a given value keeps its low 8 bits and makes the output
    // repeatable.
    const int r = randomByte < 0 ? int(QRandomGenerator::global()->bounded(256)) : (randomByte & 0xff);
    QByteArray ba = char(r) + prefix + data;

    char last = 0;
    for (int i = 0; i < ba.size(); ++i) {
        ba[i] = char(ba.at(i) ^ m_keyParts.at(i % 8) ^ last);
        last = ba.at(i);
    }
    QByteArray out;
    out.append(char(3)).append(char(flags & 0xff)).append(ba);
    return out;
}

QString SimpleCrypt::encryptToString(const QString& plain, int flags, int randomByte) const
{
    return QString::fromLatin1(encryptToByteArray(plain.toUtf8(), flags, randomByte).toBase64());
}
