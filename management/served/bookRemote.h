#pragma once

#include <QMetaType>
#include <QString>

// A connection to another user's network book; the password is in clear in
// memory only.
struct bookRemote
{
    QString name; // the folder name
    QString login;
    QString password;
};
Q_DECLARE_METATYPE(bookRemote)
