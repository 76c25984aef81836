#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class SimpleCrypt;

// The texts the program keeps enciphered: help, news and site addresses,
// the copyright line, the relay list and the three probe statements of a
// freshly opened book. Each has a compiled-in cipher text; a key of the same
// name in the group "Builtin" of the global ini file (itself a cipher text
// under the same key) overrides it. An override that does not decipher is
// ignored.
class BuiltinTexts
{
public:
    enum Text { HelpUrl, NewsUrl, SiteUrl, Copyright, Probe1, Probe2, Probe3 };

    BuiltinTexts(const QString& globalIniPath, const SimpleCrypt& cipher);

    // The key every built-in text is enciphered with (KB_CIPHER_KEY).
    static quint64 cipherKey();

    // Ini key of a text in the group "Builtin"; the relay list is "Relays"
    // (comma-separated cipher texts).
    static QString keyName(Text text);

    // Enciphered form in force, ready for SimpleCrypt::decryptToString.
    QString cipherText(Text text) const;
    // Deciphered text.
    QString text(Text text) const;

    // Enciphered relay entries (IPv4 texts), at most three.
    QStringList relayList() const;
    // The three probe statements, deciphered, in the order they run.
    QStringList probeStatements() const;

private:
    const SimpleCrypt& m_cipher;
    QHash<int, QString> m_texts;
    QStringList m_relays;
};
