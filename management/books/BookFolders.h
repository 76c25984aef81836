#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/book/bookOwn.h"
#include "management/served/bookRemote.h"

// The book folders of a Books folder and their ini files: each entry's type
// and properties read from group "Properties", and the keys the Control
// page writes there. Every name is a folder directly inside the Books folder.
namespace BookFolders {

inline const QString IniName = QStringLiteral("KestBook1_0.ini");
inline const QString DbName = QStringLiteral("KestBook1_0.kdb");

// One book folder or connection of the Books folder.
struct Entry
{
    QString name;
    int type = 0;
    // Filled for a local or network book.
    bookOwn own;
    // Filled for a connection.
    bookRemote connection;
};

// Every folder with an ini file or a database, by name in any letter case
// ("_import" and "_export" left out). A folder without a type is written as
// a local book.
QList<Entry> Scan(const QString& booksPath);

// The properties of one book read afresh from its ini file (the name alone
// for a name that cannot be a book folder).
bookOwn ReadProperties(const QString& booksPath, const QString& name);

// Absolute path of the book folder of that name directly inside the Books
// folder; empty for a name that cannot be one.
QString FolderPath(const QString& booksPath, const QString& name);
// True when a folder of that name stands there (a file is none).
bool IsFolder(const QString& booksPath, const QString& name);
// Names of every folder and file of the Books folder that is not hidden.
QStringList ExistingNames(const QString& booksPath);

// The keys of a book, or of a connection (its type written with it when
// asked), in group "Properties" of the ini file: whole or refused (false,
// the error naming the file).
bool WriteBookKeys(const QString& iniPath, const bookOwn& base, QString* error = nullptr);
bool WriteConnectionKeys(
    const QString& iniPath, const bookRemote& conn, bool withType, QString* error = nullptr);
// Creates the file when missing; false when it cannot be opened for writing.
bool TouchFile(const QString& path);

} // namespace BookFolders
