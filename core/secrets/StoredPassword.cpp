/*
 * Turns a connection password into prefixed cipher text for storage and back again, choosing
 * between the two stored forms by the prefix alone.
 */
#include "core/secrets/StoredPassword.h"

#include "core/app/usefulFunctions.h"
#include "core/secrets/SimpleCrypt.h"
#include "core/text/BuiltinTexts.h"

const char* StoredPassword::Prefix = "kbc1:";

namespace {
// The one cipher of the utility object; a cipher under the same key before
// that object exists (tools, tests).
const SimpleCrypt& cipher()
{
    static const SimpleCrypt fallback(BuiltinTexts::cipherKey());
    return usefulFunctions::s_pInstance ? usefulFunctions::s_pInstance->cipher : fallback;
}
} // namespace

QString StoredPassword::Write(const QString& password)
{
    if (password.isEmpty())
        return QString();
    return QLatin1String(Prefix) + cipher().encryptToString(password, SimpleCrypt::CryptoFlagChecksum);
}

QString StoredPassword::Read(const QVariant& stored)
{
    const QByteArray bytes = stored.toByteArray();
    if (bytes.isEmpty())
        return QString();
    if (bytes.startsWith(Prefix)) {
        const QString text = QString::fromUtf8(bytes.mid(int(qstrlen(Prefix))));
        return cipher().decryptToString(text);
    }
    const QByteArray plain = qUncompress(bytes);
    // Bytes that do not decompress leave an empty array, where no zero byte is found, so the
    // result is an empty text.
    const int end = plain.indexOf('\0');
    return QString::fromUtf8(end < 0 ? plain : plain.left(end));
}
