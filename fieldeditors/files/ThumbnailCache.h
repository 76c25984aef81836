#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

class QFileInfo;

// The thumbnail cache of a book without password ("_files/thumbnails.db"):
// one row per record and file name, made from the picture when missing and
// made again when the file's time changed.
class ThumbnailCache
{
public:
    // Whether a file of that suffix is a picture, which is shown by its
    // thumbnail.
    static bool isPicture(const QString& suffix);

    // Opens the cache file at `path` (made, readable by the owner alone,
    // when missing) on the connection of that name, with its table.
    void open(const QString& path, const QString& connectionName);
    // The thumbnail bytes of the picture; empty when none could be had.
    QByteArray get(int recId, QFileInfo* file);
    // Drops the row of a file the record no longer has.
    void forget(int recId, const QString& fileName);
    // Closes the cache and removes its connection.
    void close();

private:
    bool isOpen() const { return m_db.isValid() && m_db.isOpen(); }

    QString m_connectionName;
    QSqlDatabase m_db;
};
