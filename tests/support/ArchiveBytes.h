#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>
#include <QtEndian>

// Archives laid out by hand for the tests of archive readers, and the file
// helpers that go with them.
namespace ArchiveBytes {

inline QByteArray le32(qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// Magic, info, then one (path, body) entry per pair, each body in qCompress
// framing at level 9.
inline QByteArray craft(const QList<QPair<QByteArray, QByteArray>>& entries, const QByteArray& info = "info")
{
    QByteArray out("KestBook010");
    out += le32(info.size()) + info;
    for (const auto& entry : entries) {
        const QByteArray body = qCompress(entry.second, 9);
        out += le32(entry.first.size()) + entry.first + le32(body.size()) + body;
    }
    return out;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the bytes, making the folders on the way; false when it cannot.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace ArchiveBytes
