/*
 * Holds a set of texts in enciphered form and deciphers them on request. The constructor does all
 * the choosing: it takes each compiled-in cipher text, lets a usable ini value replace it, and
 * stores the result, so later changes to the ini file go unnoticed. The getters then read only
 * that stored state. The cipher is kept by reference and must outlive this object.
 */
#include "core/text/BuiltinTexts.h"

#include <QSettings>
#include <QtDebug>

#include "BuiltinTextsData.h"
#include "core/secrets/SimpleCrypt.h"

namespace {
// Indexed by the Text enumerators, so both must keep the same order.
const char* const kNames[] = {"HelpUrl", "NewsUrl", "SiteUrl", "Copyright", "Probe1", "Probe2", "Probe3"};
const char kRelayName[] = "Relay";
const char kRelaysKey[] = "Relays";
constexpr int kMaxRelays = 3;

QStringList compiled(const char* name)
{
    // Collects every entry of that name in table order, which lets one name such as "Relay" carry
    // a whole list.
    QStringList found;
    for (const auto& entry : BuiltinTextsData::kEntries) {
        if (qstrcmp(entry.name, name) == 0)
            found << QString::fromLatin1(entry.cipher);
    }
    return found;
}
} // namespace

BuiltinTexts::BuiltinTexts(const QString& globalIniPath, const SimpleCrypt& cipher)
    : m_cipher(cipher)
{
    QSettings ini(globalIniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Builtin"));
    // An empty result counts as failure, so an override cannot blank a text.
    const auto valid = [this](const QString& c) { return !m_cipher.decryptToString(c).isEmpty(); };

    for (int t = HelpUrl; t <= Probe3; ++t) {
        const QString key = keyName(Text(t));
        QString value = compiled(kNames[t]).value(0);
        if (ini.contains(key)) {
            // QSettings splits an unquoted value at its commas into a list; joining makes it one
            // text again.
            const QString own = ini.value(key).toStringList().join(QLatin1Char(',')).trimmed();
            if (valid(own))
                value = own;
            else
                qWarning("Builtin/%s does not decipher with the program's key; ignored", qPrintable(key));
        }
        m_texts.insert(t, value);
    }

    m_relays = compiled(kRelayName);
    if (ini.contains(QLatin1String(kRelaysKey))) {
        QStringList own;
        const QStringList entries = ini.value(QLatin1String(kRelaysKey)).toStringList();
        for (const QString& entry : entries) {
            if (valid(entry.trimmed()))
                own << entry.trimmed();
            else
                qWarning("Builtin/Relays: an entry does not decipher with the program's key; ignored");
        }
        // Ini relays replace the compiled-in list as a whole, and only if at least one entry
        // deciphers.
        if (!own.isEmpty())
            m_relays = own;
    }
    // Drops from the end, so the first three entries win.
    while (m_relays.size() > kMaxRelays)
        m_relays.removeLast();
}

quint64 BuiltinTexts::cipherKey()
{
    return KB_CIPHER_KEY;
}

QString BuiltinTexts::keyName(Text text)
{
    return QString::fromLatin1(kNames[text]);
}

QString BuiltinTexts::cipherText(Text text) const
{
    return m_texts.value(text);
}

QString BuiltinTexts::text(Text text) const
{
    return m_cipher.decryptToString(cipherText(text));
}

QStringList BuiltinTexts::relayList() const
{
    return m_relays;
}

QStringList BuiltinTexts::probeStatements() const
{
    return {text(Probe1), text(Probe2), text(Probe3)};
}
