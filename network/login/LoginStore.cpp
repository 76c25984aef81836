/*
 * Keeps password hashes in an ini file and checks passwords against them. Adding and changing a
 * login share one routine, which validates the input and then hashes and writes inside
 * IniFile::Change. Checking reads the stored value and derives the hash again with the salt and
 * the iteration count held in that value. The file's permissions are narrowed before a hash goes
 * in, and a check that finds a file with logins open to others tries to narrow them too.
 */
#include "network/login/LoginStore.h"

#include "core/files/IniFile.h"
#include "storage/book/Logger.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const QString kGroup = QStringLiteral("Logins");
const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

// An empty result means that OpenSSL failed. MakeValue then gives no value, and Verify fails on
// the comparison of sizes, as its stored hash has at least 16 bytes.
QByteArray derive(const QString& password, const QByteArray& salt, int iterations, int length)
{
    QByteArray utf8 = password.toUtf8();
    QByteArray out(length, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(utf8.constData(), utf8.size(),
        reinterpret_cast<const unsigned char*>(salt.constData()), salt.size(), iterations, EVP_sha256(),
        length, reinterpret_cast<unsigned char*>(out.data()));
    LoginStore::Wipe(utf8);
    return ok == 1 ? out : QByteArray();
}

// The control category includes the zero character, at which LoginPayload stops reading, and the
// line breaks.
bool hasControl(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

QString keyOf(const QString& login)
{
    return kGroup + QLatin1Char('/') + login;
}

} // namespace

namespace LoginStore {

QString MakeValue(const QString& password, int iterations)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), salt.size()) != 1)
        return QString();
    const QByteArray hash = derive(password, salt, iterations, kHashBytes);
    if (hash.isEmpty())
        return QString();
    // Base64 never uses '$', so Verify gets exactly four parts back from its split.
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool Verify(const QString& value, const QString& password)
{
    const QStringList parts = value.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The upper bound limits how long one check can run; the lower one makes a value with, say,
    // 50000 iterations match nothing.
    if (!ok || iterations < MinIterations || iterations > MaxIterations)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray stored = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || stored.size() < 16 || stored.size() > 64)
        return false;
    // The length comes from the stored hash, so any hash of 16 to 64 bytes can be verified, not
    // only the 32 bytes MakeValue writes.
    const QByteArray hash = derive(password, salt, iterations, stored.size());
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides; its time does not tell where the first difference is.
    return hash.size() == stored.size()
        && CRYPTO_memcmp(hash.constData(), stored.constData(), hash.size()) == 0;
}

bool ValidPassword(const QString& password)
{
    return !password.contains(QLatin1Char(':')) && !hasControl(password);
}

bool ValidLogin(const QString& login)
{
    // QSettings takes '/' as the separator between group and key, so a login holding one would
    // land in a subgroup of "Logins".
    return !login.isEmpty() && ValidPassword(login) && !login.contains(QLatin1Char('/'))
        && !login.contains(QLatin1Char('\\'));
}

bool Check(const QString& iniPath, const QString& login, const QString& password)
{
    if (!ValidLogin(login) || !QFileInfo::exists(iniPath))
        return false;
    QSettings ini(iniPath, QSettings::IniFormat);
    // Done before the value is read, so the file is looked after even when the login is unknown or
    // the password wrong.
    RestrictToOwnerLogged(ini);
    const QString value = ini.value(keyOf(login)).toString();
    return !value.isEmpty() && Verify(value, password);
}

namespace {

// The ini file holds the hashes: readable and writable by its owner only,
// made so before a hash is written into it (the settings' rewrite keeps the
// file's permissions).
bool ownerOnly(const QString& iniPath)
{
    QFile file(iniPath);
    // Opened only when missing, to create it empty: opening an existing file with WriteOnly would
    // cut it to nothing.
    if (!file.exists() && !file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

Result store(
    const QString& iniPath, const QString& login, const QString& password, bool mustExist, QString* error)
{
    if (!ValidLogin(login) || !ValidPassword(password))
        return Invalid;
    // `made` is kept apart from `result`: when hashing or setting the permissions fails, no value
    // is set and the caller gets WriteFailed.
    Result result = Done;
    bool made = true;
    // Read and written whole: a file that cannot be read is refused, and a
    // hash changed to shut someone out is synced with its folder, so that
    // it does not come back after a power loss.
    const bool written = IniFile::Change(
        iniPath,
        [&](QSettings& ini) {
            const bool exists = ini.contains(keyOf(login));
            // Add passes false and gets Exists for a login already there; Change passes true and
            // gets Missing for an unknown one.
            if (exists != mustExist) {
                result = exists ? Exists : Missing;
                return;
            }
            const QString value = MakeValue(password);
            made = !value.isEmpty() && ownerOnly(iniPath);
            if (made)
                ini.setValue(keyOf(login), value);
        },
        error);
    if (!written || !made)
        return WriteFailed;
    if (result != Done)
        return result;
    // Set once more on the file as it stands after the write; Done is returned only with the
    // permissions in place.
    return ownerOnly(iniPath) ? Done : WriteFailed;
}

} // namespace

Result Add(const QString& iniPath, const QString& login, const QString& password, QString* error)
{
    return store(iniPath, login, password, false, error);
}

Result Change(const QString& iniPath, const QString& login, const QString& password, QString* error)
{
    return store(iniPath, login, password, true, error);
}

Result Remove(const QString& iniPath, const QString& login, QString* error)
{
    if (!ValidLogin(login))
        return Invalid;
    Result result = Done;
    const bool written = IniFile::Change(
        iniPath,
        [&](QSettings& ini) {
            if (!ini.contains(keyOf(login)))
                result = Missing;
            else if (!ownerOnly(iniPath))
                result = WriteFailed;
            else
                ini.remove(keyOf(login));
        },
        error);
    return written ? result : WriteFailed;
}

namespace {

// The exposure of the file, read from the given settings of it.
Exposure restrictToOwner(const QSettings& ini)
{
    const QString iniPath = ini.fileName();
    const QFileInfo info(iniPath);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (!info.isFile() || !(info.permissions() & others))
        return NotExposed;
    // childGroups() lists what lies below the settings' current group, so from inside a group
    // "Logins" would not be found and the file would count as not exposed.
    if (!ini.childGroups().contains(kGroup))
        return NotExposed;
    return QFile::setPermissions(iniPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ? MadeOwnerOnly
                                                                                            : StillExposed;
}

} // namespace

Exposure RestrictToOwner(const QString& iniPath)
{
    return restrictToOwner(QSettings(iniPath, QSettings::IniFormat));
}

void RestrictToOwnerLogged(const QSettings& ini)
{
    const Exposure exposure = restrictToOwner(ini);
    if (exposure == NotExposed)
        return;
    const QString iniPath = ini.fileName();
    Logger::ProgramLog(QFileInfo(iniPath).absoluteDir().dirName(),
        exposure == MadeOwnerOnly
            ? QStringLiteral("login hashes in %1 were open to other users: made owner-only").arg(iniPath)
            : QStringLiteral("login hashes in %1 are open to other users and could not be made owner-only")
                  .arg(iniPath));
}

void Wipe(QString& secret)
{
    if (!secret.isEmpty()) {
        secret.fill(QChar(0));
        secret.clear();
    }
}

void Wipe(QByteArray& secret)
{
    if (!secret.isEmpty()) {
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
        secret.clear();
    }
}

} // namespace LoginStore
