#pragma once

#include <QStringList>

#include <QList>

class QByteArray;
struct ClientInfo;

// The fields of a login frame's payload, "login:password:device:kind:
// version[:os]" in UTF-8 up to the first zero byte. The fields are wiped
// with the object.
class LoginPayload
{
public:
    explicit LoginPayload(const QByteArray& data);
    ~LoginPayload();
    LoginPayload(const LoginPayload&) = delete;
    LoginPayload& operator=(const LoginPayload&) = delete;

    // At least the five first fields.
    bool WellFormed() const { return parts.size() >= 5; }
    // Sets the login, password, version, OS kind (1 without the sixth
    // field) and device of a well-formed payload. For the OS kinds listed
    // the device field is "device\user" and gives the OS user too (both
    // empty without the backslash).
    void FillInfo(ClientInfo* info, const QList<int>& kindsWithUser) const;
    // The login and the password fields (empty when missing).
    QString Login() const { return parts.value(0); }
    QString Password() const { return parts.value(1); }
    // The fields with the password left out, in Base64, for the program log.
    QString Shown() const;

private:
    QStringList parts;
};
