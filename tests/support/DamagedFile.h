#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Damage done to a book file as a failing disk or an interrupted copy does
// it, for tests of how a damaged book is told.
namespace DamagedFile {

// The page size that the plain header of the file gives; 0 when it has none.
inline int pageSize(const QString& path)
{
    QFile f(path);
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(18) : QByteArray();
    return head.size() == 18 ? (int(uchar(head[16])) << 8) | uchar(head[17]) : 0;
}

// Overwrites the b-tree header of page 2 of a plain book file: the root page
// of its first table (tMain), which opening the book does not read.
inline bool spoilPage2(const QString& path)
{
    const int size = pageSize(path);
    QFile f(path);
    return size > 0 && f.size() >= 2 * size && f.open(QIODevice::ReadWrite) && f.seek(size)
        && f.write(QByteArray(12, '\xa5')) == 12;
}

// Cuts the file to half its size: the pages that its header counts are not
// all there.
inline bool truncateToHalf(const QString& path)
{
    QFile f(path);
    return f.size() > 0 && f.resize(f.size() / 2);
}

} // namespace DamagedFile
