#pragma once

#include <QString>

#include "management/books/projectInfo.h"

// The descriptor "bookinfo.json" of a book folder: a compact JSON object of
// text values "comment", "name" and "version".
namespace BookDescriptor {

inline const QString FileName = QStringLiteral("bookinfo.json");
inline const QString SetAsideName = QStringLiteral("bookinfo.json_old");
inline const QString FormatVersion = QStringLiteral("1.0");

// The descriptor as it is written: keys in sorted order, no blanks.
QByteArray Encode(const projectInfo& info);

// What a descriptor file holds. A key that is missing or not a JSON string is
// absent; hasName/hasVersion tell whether "name" and "version" were present.
struct Contents
{
    bool readable = false; // the file opened and held a JSON object
    bool hasName = false;
    bool hasVersion = false;
    QString name;
    QString version;
    QString comment;
};
Contents Read(const QString& path);

// Puts the descriptor that an export set aside in the book folder back in
// place of the one written for the archive. True when none is set aside or
// it is back.
bool PutBack(const QString& folder);

} // namespace BookDescriptor
