// The reading side of the archive: a body inflated a chunk at a time, the
// entries extracted below the destination, each file synced before its name.
#include "management/archive/kestZip.h"

#include "management/archive/kestZipInternal.h"

#include "core/files/FolderRemoval.h"
#include "core/files/FolderSync.h"
#include "management/archive/ArchiveParts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QtEndian>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace kestZipInternal;

namespace {

// Reads an archive, never past the bytes the file holds.
class ArchiveReader
{
public:
    explicit ArchiveReader(QFile& file)
        : file(file)
        , start(file.size() - file.pos())
        , left(start)
    {
    }

    bool atEnd() const { return left <= 0; }
    // Bytes read so far, from where the reader started.
    qint64 position() const { return start - left; }

    bool read(qint64 size, QByteArray& bytes)
    {
        if (size < 0 || size > left)
            return false;
        bytes = file.read(size);
        if (bytes.size() != size)
            return false;
        left -= size;
        return true;
    }

    bool read(char* data, qint64 size)
    {
        if (size < 0 || size > left || file.read(data, size) != size)
            return false;
        left -= size;
        return true;
    }

    bool skip(qint64 size)
    {
        if (size < 0 || size > left || !file.seek(file.pos() + size))
            return false;
        left -= size;
        return true;
    }

    bool readLength(qint64& length)
    {
        char field[4];
        if (!read(field, 4))
            return false;
        length = qFromLittleEndian<qint32>(field);
        return length >= 0 && length <= left;
    }

    // A length field followed by as many bytes, at most limit of them.
    bool readBlock(QByteArray& bytes, qint64 limit)
    {
        qint64 length = 0;
        return readLength(length) && length <= limit && read(length, bytes);
    }

private:
    QFile& file;
    qint64 start;
    qint64 left;
};

// Inflates one body in qUncompress framing into out, a chunk at a time: the
// uncompressed length, big-endian, then a zlib stream that must end inside
// the body and give exactly that many bytes. The writer never stores an
// empty file, so an empty result is as corrupt as a broken stream.
bool inflateBody(ArchiveReader& reader, qint64 length, QIODevice& out)
{
    char header[4];
    if (length < 4 || !reader.read(header, 4))
        return false;
    length -= 4;
    const quint32 expected = qFromBigEndian<quint32>(header);
    if (expected == 0 || expected > quint32(kestZip::MaxFileSize))
        return false;

    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    QByteArray packed(int(std::min(Chunk, std::max<qint64>(length, 1))), Qt::Uninitialized);
    QByteArray plain(int(Chunk), Qt::Uninitialized);
    qint64 produced = 0;
    bool ok = true;
    bool ended = false;
    for (;;) {
        if (stream.avail_in == 0 && length > 0) {
            const qint64 size = std::min<qint64>(length, packed.size());
            if (!reader.read(packed.data(), size)) {
                ok = false;
                break;
            }
            length -= size;
            stream.next_in = reinterpret_cast<Bytef*>(packed.data());
            stream.avail_in = uInt(size);
        }
        stream.next_out = reinterpret_cast<Bytef*>(plain.data());
        stream.avail_out = uInt(plain.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qint64 made = plain.size() - stream.avail_out;
        produced += made;
        ok = (status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR) && produced <= expected
            && out.write(plain.constData(), made) == made;
        ended = status == Z_STREAM_END;
        // A stream that wants more than the body holds is cut short.
        if (!ok || ended || (made == 0 && stream.avail_in == 0 && length == 0))
            break;
    }
    ok = ok && ended && produced == expected;
    inflateEnd(&stream);
    // What follows the stream inside the body is skipped, as it always was.
    return ok && reader.skip(length);
}

// A name part that the operating system would read as more than one plain
// path element: absolute, a parent step, a separator or a drive prefix.
bool safePart(const QString& part)
{
    if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QLatin1Char('/')))
        return false;
    if (part.size() >= 2 && part.at(1) == QLatin1Char(':'))
        return false;
    return !QDir::isAbsolutePath(part);
}

// Unpacked files whose bytes are on their way to the disk, each synced and
// only then moved under its name, a batch at a time: the syncs of a batch,
// its writeback started as each file was written, share the file system's
// journal commits instead of waiting for one each. Whatever ends the
// extraction, the files written whole before it are put in place.
class PendingFiles
{
public:
    PendingFiles() = default;
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;
    ~PendingFiles() { finish(); }

    // Takes a file written whole; false when it, or the batch it completed,
    // could not be put in place.
    bool add(std::unique_ptr<QSaveFile> file, const QStringList& made, qint64 bytes)
    {
        if (!file->flush()) {
            discard({std::move(file), made});
            return false;
        }
        ::sync_file_range(file->handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
        files.push_back({std::move(file), made});
        held += bytes;
        return (files.size() < BatchFiles && held < BatchBytes) || finish();
    }

    // Syncs the files, then gives each its name; after a failure the rest
    // go. The commit itself does not fail on a flush that finds the disk
    // full: it would move a short file into place.
    bool finish()
    {
        bool ok = true;
        for (Pending& pending : files) {
            ok = ok && flushToDisk(*pending.file) && pending.file->commit()
                && FolderSync::SyncParent(pending.file->fileName());
            if (!ok)
                discard(std::move(pending));
        }
        files.clear();
        held = 0;
        return ok;
    }

private:
    static constexpr size_t BatchFiles = 64;
    static constexpr qint64 BatchBytes = 64 * 1024 * 1024;

    struct Pending
    {
        std::unique_ptr<QSaveFile> file;
        QStringList made; // innermost first
    };

    static void discard(Pending pending)
    {
        pending.file->cancelWriting();
        pending.file.reset();
        for (const QString& folder : qAsConst(pending.made))
            QDir().rmdir(folder);
    }

    std::vector<Pending> files;
    qint64 held = 0;
};

// Writes one entry's file below destination, making its folders: into the
// pending files, or, without them, as a work file under its name, neither
// synced nor its folders. A file that cannot be completed leaves neither
// itself nor the folders made for it.
bool extractEntry(ArchiveReader& reader, qint64 length, const QString& destination, const QStringList& parts,
    PendingFiles* pending)
{
    QDir dir(destination);
    QStringList made;
    bool ok = true;
    for (int i = 0; ok && i + 1 < parts.size(); ++i) {
        if (!dir.exists(parts.at(i))) {
            const QString folder = dir.filePath(parts.at(i));
            ok = pending ? FolderSync::MakeFolder(folder) : QDir().mkdir(folder);
            if (ok)
                made.prepend(folder);
        }
        ok = ok && dir.cd(parts.at(i));
    }
    if (ok && pending) {
        // Written beside its name and moved over it once whole.
        auto out = std::make_unique<QSaveFile>(dir.filePath(parts.last()));
        const qint64 start = reader.position();
        ok = out->open(QIODevice::WriteOnly) && inflateBody(reader, length, *out);
        if (ok)
            return pending->add(std::move(out), made, reader.position() - start);
        out->cancelWriting();
    } else if (ok) {
        QFile out(dir.filePath(parts.last()));
        ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && inflateBody(reader, length, out)
            && out.flush();
        out.close();
        if (ok)
            return true;
        out.remove();
    }
    for (const QString& folder : made)
        QDir().rmdir(folder);
    return false;
}

} // namespace

bool kestZip::UnzipFolder(QString archivePath, QString destination, Unpack unpack)
{
    QFile file(archivePath);
    if (!QFileInfo(destination).isDir() || !file.open(QIODevice::ReadOnly))
        return false;
    ArchiveReader reader(file);
    QByteArray magic;
    qint64 infoLength = 0;
    if (!reader.read(MagicSize, magic) || !reader.readLength(infoLength) || !reader.skip(infoLength))
        return false;

    const kestZip names;
    // The names of the entries and of the folders made for them are synced
    // once per folder, at the end.
    FolderSync::Batch syncs;
    PendingFiles pending;
    PendingFiles* durable = unpack == Unpack::Durable ? &pending : nullptr;
    while (!reader.atEnd()) {
        QByteArray path;
        qint64 bodyLength = 0;
        if (!reader.readBlock(path, MaxNameSize) || !reader.readLength(bodyLength))
            return false;
        const int zero = path.indexOf('\0');
        if (zero >= 0)
            path.truncate(zero);
        const QStringList parts = QString::fromUtf8(path).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            return false;
        bool excluded = false;
        for (const QString& part : parts) {
            if (!safePart(part))
                return false;
            excluded = excluded || names.exclusions.contains(part);
        }
        // The writer never packs these; a book's ini or log does not come in
        // from outside. A book's journal comes in beside its database, as the
        // writer carries it.
        const bool journal = parts.size() == 1 && parts.first() == JournalName;
        if (excluded && !journal) {
            if (!reader.skip(bodyLength))
                return false;
            continue;
        }
        // A journal is checked in place at once.
        if (journal && !pending.finish())
            return false;
        if (!extractEntry(reader, bodyLength, destination, parts, durable) || (journal && !pending.finish()))
            return false;
        // One that names a super-journal, or is none, does not stay beside the book.
        if (journal && namesSuperJournal(QDir(destination).filePath(JournalName))
            && !(FolderRemoval::RemoveOwnFile(QDir(destination).filePath(JournalName))
                && (!durable || FolderSync::Sync(destination))))
            return false;
    }
    return pending.finish() && syncs.Finish();
}
