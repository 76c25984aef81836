// What the archive's writer and its reader share.
#pragma once

#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QString>

#include <unistd.h>

namespace kestZipInternal {

constexpr int MagicSize = 11;

// The longest entry name the reader takes; the writer's are a book's
// relative paths, far shorter.
constexpr qint64 MaxNameSize = 65536;

// Bytes read from a file, or from an archive's body, at a time.
constexpr qint64 Chunk = 256 * 1024;

// Puts what was written to the file on the disk. A write that the file
// device still buffers meets a full disk only at its flush, and a file
// system may report it only at the sync.
inline bool flushToDisk(QFileDevice& file)
{
    return file.flush() && file.error() == QFileDevice::NoError && ::fsync(file.handle()) == 0;
}

// Whether a rollback journal ends by naming a super-journal (its last
// record: the name, its length and checksum, then the journal magic), or is
// too short to be read as a journal at all. Once it has played such a
// journal back, the engine deletes the file it names; a book never writes
// across databases, so its journal names none.
inline bool namesSuperJournal(const QString& path)
{
    static const char magic[8] = {'\xd9', '\xd5', '\x05', '\xf9', '\x20', '\xa1', '\x63', '\xd7'};
    QFile file(path);
    return !file.open(QIODevice::ReadOnly) || file.size() < 16 || !file.seek(file.size() - 8)
        || file.read(8) == QByteArray(magic, 8);
}

// Reads up to size bytes into data; fewer only at the end of the file.
inline qint64 readFull(QIODevice& in, char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 got = in.read(data + done, size - done);
        if (got <= 0)
            return got < 0 ? -1 : done;
        done += got;
    }
    return done;
}

} // namespace kestZipInternal
