#pragma once

#include <QString>
#include <QStringList>

#include "core/app/AppHost.h"

// What the set-password dialog needs of the main window: the password
// operation itself. The main window implements it; tests use a fake.
class PasswordHost : public virtual AppHost
{
public:
    // Sets, changes or removes (empty `newPassword`) the password of the
    // book and moves its attached files; false when the book folder is
    // missing or its database did not open with `currentPassword`. Problems
    // met with the files are appended to `errors`.
    virtual bool Encrypt(const QString& bookName, const QString& currentPassword, const QString& newPassword,
        QStringList* errors)
        = 0;
};
