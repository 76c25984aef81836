#pragma once

#include <QIcon>
#include <QList>
#include <QStringList>

// The record templates stored in the global ini file: for each one its JSON
// text, the tool tip listing its fields and an icon of its field types, and
// the icon of a plain record.
class RecordTemplateCatalogue
{
public:
    // Appends the templates stored in that ini file.
    void read(const QString& iniPath);

    QStringList texts;
    QStringList descriptions;
    QList<QIcon> icons;
    QIcon plainIcon;
};
