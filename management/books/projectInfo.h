#pragma once

#include <QMetaType>
#include <QString>

// The descriptor of an exported book or branch, as it travels between the
// export and import dialogs and the code that writes and reads archives.
struct projectInfo
{
    QString name;
    QString path;
    QString version;
    QString comment;
    int id = -1;
    int seq = -1;
};
Q_DECLARE_METATYPE(projectInfo)
