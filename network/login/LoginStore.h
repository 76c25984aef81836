#pragma once

#include <QString>

class QSettings;

// Logins of a served book, kept in the book's ini file, group "Logins": per
// login one value "pbkdf2-sha256$<iterations>$<salt, Base64>$<hash, Base64>"
// (PBKDF2-HMAC-SHA256, random 16-byte salt, 32-byte hash). A book without
// the group accepts no login.
namespace LoginStore {

constexpr int DefaultIterations = 100000;
constexpr int MinIterations = 100000;
constexpr int MaxIterations = 10000000;

// The stored form of a password, with a fresh random salt; empty when the
// random source fails.
QString MakeValue(const QString& password, int iterations = DefaultIterations);
// True when the password matches a stored value; a malformed value, or one
// with too few iterations, matches nothing.
bool Verify(const QString& value, const QString& password);

// A login or password that the login payload can carry and the ini file can
// key: not empty (logins only), no ':' and no control characters; logins
// also no '/' or '\'.
bool ValidLogin(const QString& login);
bool ValidPassword(const QString& password);

// Accept or refuse a login of the book whose ini file is at iniPath.
bool Check(const QString& iniPath, const QString& login, const QString& password);

// Each change reads the ini file whole and replaces it whole: WriteFailed,
// with the error naming the file when it is known, leaves the file as it was.
enum Result { Done, Exists, Missing, Invalid, WriteFailed };
Result Add(const QString& iniPath, const QString& login, const QString& password, QString* error = nullptr);
Result Change(
    const QString& iniPath, const QString& login, const QString& password, QString* error = nullptr);
Result Remove(const QString& iniPath, const QString& login, QString* error = nullptr);

// An ini file that holds the group "Logins" and that others than its owner
// may read or write is made owner-only (0600).
enum Exposure { NotExposed, MadeOwnerOnly, StillExposed };
Exposure RestrictToOwner(const QString& iniPath);
// The same for the file these settings were read from (not moved into a
// group), with a line in the program log of the book (the ini file's
// folder) when the file was found exposed.
void RestrictToOwnerLogged(const QSettings& ini);

// Wipes the characters of a secret before releasing it.
void Wipe(QString& secret);
void Wipe(QByteArray& secret);

// A secret (QString, QByteArray) wiped when it goes.
template <typename T> struct Wiped
{
    T value;
    ~Wiped() { Wipe(value); }
};

} // namespace LoginStore
