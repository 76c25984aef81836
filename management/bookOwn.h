#pragma once

#include <QMetaType>
#include <QString>

#include "core/Enums.h"

// Properties of a book of this computer as its ini file holds them. A fresh
// record is what the producers start from before they fill it.
struct bookOwn
{
    quint8 number = 0; // tag number of the served book's log lines
    QString name; // the folder name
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
