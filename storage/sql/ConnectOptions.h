#pragma once

#include <QString>

// The connect options of a "KSQLITE" connection, read from its option text.
struct ConnectOptions
{
    enum KeyMode { KeyOpen, KeyCreate, KeyUpdate, KeyRemove };

    int busyTimeout = 5000;
    bool readOnly = false;
    bool openUri = false;
    bool sharedCache = false;
    KeyMode keyMode = KeyOpen;
    QString newPassword; // the text after "QSQLITE_UPDATE_KEY=", kept exactly

    // Items end at ";" and lose their blanks before they are matched; an
    // unknown or empty item is ignored. "QSQLITE_UPDATE_KEY=" ends the list.
    static ConnectOptions parse(const QString& options);
};
