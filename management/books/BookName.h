#pragma once

#include <QString>
#include <QStringList>

// The rule for the name of a book or connection, which is also its folder
// name inside the Books folder.
class BookName
{
public:
    BookName() = delete;

    // False for an empty name, a path separator, a name beginning with a dot
    // (".", ".." and hidden folders), the work folders "_import" and
    // "_export", and a name that equals a taken one ignoring letter case.
    static bool Acceptable(const QString& name, const QStringList& taken);
    // True for the two work folders of the Books folder, in any letter case.
    static bool IsWorkFolder(const QString& name);
};
