#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QSqlDatabase;
class Thumbnails;

// The two tables in which a book with a password keeps its attached files.
namespace ProtectedFiles {

// Creates the `files` and `thumbnails` tables when they are missing, on an
// open connection. True when both statements ran.
bool CreateFileTables(QSqlDatabase* db);

// Stores the content as the record's file of that name, replacing an earlier
// file of the name and its thumbnail, with a thumbnail for pictures (of a
// suffix `thumbnails` writes). Runs in the caller's transaction (the tables
// must exist): nothing is committed here.
bool StoreInTransaction(QSqlDatabase& db, int recId, const QString& name, qint64 time,
    const QByteArray& content, const Thumbnails& thumbnails, QString* error = nullptr);

struct StoredFile
{
    qint64 row = 0; // rowid in `files`
    int recId = 0;
    QString name;
};
// The stored files of the records, the last stored of each name per record,
// by record and name. A book without the `files` table has none; *ok tells
// whether the book could be read.
QVector<StoredFile> FilesOfRecords(QSqlDatabase& db, const QStringList& recIds, bool* ok);
// A read-only device on the content of one stored file, read from the
// database a piece at a time while the connection stays open; null when the
// row cannot be read.
std::unique_ptr<QIODevice> OpenRow(QSqlDatabase& db, qint64 row);

// Where a stored file's new content goes: a new row in place of the
// earlier ones of the name, or the stored file's own row (which must exist).
enum Placement { Replace, InPlace };
// StoreInTransaction for the file at `path`: its content goes into the row
// a piece at a time, never whole in memory. False when the file cannot be
// read whole or changes its size meanwhile, or the row does not take it;
// InPlace also when the book holds no file of that name.
bool StoreFileInTransaction(QSqlDatabase& db, int recId, const QString& name, qint64 time,
    const QString& path, const Thumbnails& thumbnails, QString* error = nullptr,
    Placement placement = Replace);

} // namespace ProtectedFiles
