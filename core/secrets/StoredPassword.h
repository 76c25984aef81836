#pragma once

#include <QString>
#include <QVariant>

// The password of a connection as its book ini file keeps it ("Dw").
//
// Written form: the text "kbc1:" followed by the text cipher's output
// (SimpleCrypt under the program's key, with checksum: version byte 3, flag
// byte 2, Base64 text). It keeps the password from a glance at the file, not
// from someone who has the program.
//
// Older form, still read: the qCompress output (4-byte big-endian length,
// zlib stream) of the password's UTF-8 bytes, stored as bytes; the text runs
// up to the first zero byte. A length field would have to announce about
// 1.9 GB to begin with "kbc1:", so the two forms cannot be mistaken.
class StoredPassword
{
public:
    StoredPassword() = delete;

    static const char* Prefix; // "kbc1:"

    // The value to store under "Dw"; an empty password stores an empty text.
    static QString Write(const QString& password);
    // The password from a stored value of either form; empty when the value
    // neither deciphers nor decompresses.
    static QString Read(const QVariant& stored);
};
