#pragma once

#include <QMetaType>
#include <QString>

#include "core/book/Enums.h"

// Properties of a book of this computer, copied by value. The Control page
// reads them from the book's ini file; a served book's manager keeps the
// copy it was started with.
struct bookOwn
{
    quint8 number = 0;
    QString name;
    int autoArchive = Enums::AA_None;
    int type = -1;
    bool checkEvents = false;
    bool autoStart = false;
    quint16 inactivityMinutes = 60;
    int changeReaction = Enums::CR_MessageBox;
    int fileStorage = Enums::FS_LocalDrive;
    QString cloudLogin;
    QString cloudFolder;
};
Q_DECLARE_METATYPE(bookOwn)
