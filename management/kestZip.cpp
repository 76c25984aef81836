/*
 * Packs a folder into a single archive file and unpacks such a file again. ZipFolder lets
 * processDir collect relative paths into the files member, then writes the magic, the info block
 * and a path block plus a compressed body block per file to a temporary file, which is finally
 * renamed over the target. UnzipFolder walks the same sequence through ArchiveReader, checks the
 * name parts, inflates the body and writes the file. Root and files are reset by ZipFolder and
 * filled during its run, so one object can't serve two runs at once.
 */
#include "management/kestZip.h"

#include "core/usefulFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>
#include <zlib.h>

const char kestZip::Magic[] = "KestBook010";

namespace {

// The eleven characters of Magic without its terminating zero.
constexpr int MagicSize = 11;

bool writeLength(QIODevice& out, qint64 length)
{
    // Four bytes whatever the platform's byte order: 300 is written as 2C 01 00 00. The length
    // must fit a signed 32-bit integer.
    char bytes[4];
    qToLittleEndian<qint32>(qint32(length), bytes);
    return out.write(bytes, 4) == 4;
}

bool writeBlock(QIODevice& out, const QByteArray& bytes)
{
    return writeLength(out, bytes.size()) && out.write(bytes) == bytes.size();
}

bool replaceFile(const QString& from, const QString& to)
{
    // The standard rename replaces an existing target, which QFile::rename refuses to do.
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), error);
    if (!error)
        return true;
    QFile target(to);
    // Without a target, its permissions can't have been the obstacle, so a retry would gain
    // nothing.
    if (!target.exists())
        return false;
    target.setPermissions(target.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    error.clear();
    std::filesystem::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), error);
    return !error;
}

// Raw deflate of one piece of a large body at level 9, primed with the 32 KiB
// before it, ending byte-aligned (sync flush) unless it is the last piece.
bool deflatePiece(const char* data, qint64 begin, qint64 end, bool last, QByteArray& out)
{
    z_stream stream {};
    // Negative window bits give raw deflate without header or checksum, so that the pieces can be
    // joined end to end under one header.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    bool ok = true;
    if (begin > 0) {
        // The piece may refer back to data the decoder has already produced. For begin 1048576 the
        // dictionary is the 32768 bytes from 1015808 on.
        const qint64 window = std::min<qint64>(begin, 32768);
        ok = deflateSetDictionary(
                 &stream, reinterpret_cast<const Bytef*>(data + begin - window), uInt(window))
            == Z_OK;
    }
    // The output must fit in one deflate call; the extra 64 bytes leave room for the marker a sync
    // flush appends.
    out.resize(int(deflateBound(&stream, uLong(end - begin)) + 64));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + begin));
    stream.avail_in = uInt(end - begin);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = ok ? deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH) : Z_STREAM_ERROR;
    // A sync flush that fills the buffer to the last byte may have more to give, so it counts as a
    // failure.
    ok = ok && stream.avail_in == 0
        && (last ? status == Z_STREAM_END : status == Z_OK && stream.avail_out > 0);
    out.resize(int(out.size() - stream.avail_out));
    deflateEnd(&stream);
    return ok;
}

// The body of a file in qCompress framing at level 9: the length, big-endian,
// then one zlib stream. Large files are deflated in pieces on several
// threads and joined into that one stream, as parallel gzip tools do.
QByteArray compressBody(const QByteArray& bytes)
{
    constexpr qint64 Piece = 1 << 20;
    const qint64 size = bytes.size();
    const int threads = std::min(QThread::idealThreadCount(), 4);
    // Below 4 MiB, or with one thread, the work isn't split and qCompress gives the same framing.
    if (size < 4 * Piece || threads < 2)
        return qCompress(bytes, 9);

    // Rounds up: 4194305 bytes make five pieces, the last of them one byte long.
    const int pieces = int((size + Piece - 1) / Piece);
    std::vector<QByteArray> parts(static_cast<size_t>(pieces));
    std::vector<uLong> sums(static_cast<size_t>(pieces));
    std::atomic<int> next {0};
    std::atomic<bool> failed {false};
    auto work = [&]() {
        // The atomic counter gives an index to one worker only, so the slots in parts and sums
        // need no lock. A failure stops the workers from taking further pieces.
        for (int i = next++; i < pieces && !failed; i = next++) {
            const qint64 begin = i * Piece;
            const qint64 end = std::min(size, begin + Piece);
            if (!deflatePiece(bytes.constData(), begin, end, i == pieces - 1, parts[size_t(i)]))
                failed = true;
            sums[size_t(i)] = adler32(adler32(0, nullptr, 0),
                reinterpret_cast<const Bytef*>(bytes.constData() + begin), uInt(end - begin));
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    // The calling thread works too, which is why the pool holds one thread fewer than threads.
    work();
    for (std::thread& t : pool)
        t.join();
    // Checked after the joins, when no worker touches the data any more; the whole body is then
    // compressed again in one go.
    if (failed)
        return qCompress(bytes, 9);

    uLong sum = adler32(0, nullptr, 0);
    // Length prefix, zlib header and Adler-32 trailer, in that order of size 4, 2 and 4.
    qint64 total = 4 + 2 + 4;
    for (int i = 0; i < pieces; ++i) {
        const qint64 begin = i * Piece;
        // Merges the checksums as if the bytes had been summed in one run. This depends on piece
        // order and on the length of the piece added, which is shorter for the last one.
        sum = adler32_combine(sum, sums[size_t(i)], z_off_t(std::min(size, begin + Piece) - begin));
        total += parts[size_t(i)].size();
    }
    QByteArray body;
    body.reserve(int(total));
    char word[4];
    qToBigEndian<quint32>(quint32(size), word);
    body.append(word, 4);
    body.append("\x78\xda", 2); // zlib header: deflate, 32 KiB window, level 9
    for (const QByteArray& part : parts)
        body.append(part);
    qToBigEndian<quint32>(quint32(sum), word);
    body.append(word, 4);
    return body;
}

// Reads an archive, never past the bytes the file holds.
class ArchiveReader
{
public:
    explicit ArchiveReader(QFile& file)
        : file(file)
        , left(file.size() - file.pos())
    {
    }

    bool atEnd() const { return left <= 0; }

    bool read(qint64 size, QByteArray& bytes)
    {
        // Tested before reading, so a false length can't cause a huge allocation. The field is
        // signed: FF FF FF FF reads as -1 and is refused.
        if (size < 0 || size > left)
            return false;
        bytes = file.read(size);
        if (bytes.size() != size)
            return false;
        left -= size;
        return true;
    }

    // A length field followed by as many bytes.
    bool readBlock(QByteArray& bytes)
    {
        QByteArray field;
        if (!read(4, field))
            return false;
        return read(qFromLittleEndian<qint32>(field.constData()), bytes);
    }

private:
    QFile& file;
    qint64 left;
};

// qUncompress framing: the uncompressed length, big-endian, then a zlib
// stream that must end and give exactly that many bytes. The writer never
// stores an empty file, so an empty result is as corrupt as a broken stream.
bool uncompressBody(const QByteArray& body, QByteArray& result)
{
    if (body.size() < 4)
        return false;
    const quint32 expected = qFromBigEndian<quint32>(body.constData());
    // The upper bound also keeps the int casts of the capacity below in range.
    if (expected == 0 || expected > quint32(kestZip::MaxFileSize))
        return false;

    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData() + 4));
    stream.avail_in = uInt(body.size() - 4);

    // Grow toward the announced size instead of trusting it up front.
    qint64 capacity = qMin<qint64>(expected, qMax<qint64>(qint64(body.size()) * 4, 1 << 16));
    // For a 1000-byte body announcing 1000000 bytes, the buffer starts at 65536 and doubles to
    // 131072, 262144 and 524288 before it ends at 1000000.
    result.resize(int(capacity));
    qint64 produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (produced == capacity) {
            if (capacity == expected) {
                // Full, yet the stream goes on: check whether it ends here.
                char probe;
                stream.next_out = reinterpret_cast<Bytef*>(&probe);
                stream.avail_out = 1;
                status = inflate(&stream, Z_NO_FLUSH);
                // A byte landing in the probe means the stream holds more than it announced.
                if (stream.avail_out == 0)
                    status = Z_DATA_ERROR;
                break;
            }
            capacity = qMin<qint64>(expected, capacity * 2);
            result.resize(int(capacity));
        }
        stream.next_out = reinterpret_cast<Bytef*>(result.data() + produced);
        stream.avail_out = uInt(capacity - produced);
        // Input that stops early ends the loop too: inflate returns Z_BUF_ERROR once it can make
        // no progress.
        status = inflate(&stream, Z_NO_FLUSH);
        produced = capacity - stream.avail_out;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced != expected)
        return false;
    result.resize(int(produced));
    return true;
}

// A name part that the operating system would read as more than one plain
// path element: absolute, a parent step, a separator or a drive prefix.
bool safePart(const QString& part)
{
    // The caller has already split the path at backslashes, so the forward slash is the separator
    // left to look for.
    if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QLatin1Char('/')))
        return false;
    if (part.size() >= 2 && part.at(1) == QLatin1Char(':'))
        return false;
    return !QDir::isAbsolutePath(part);
}

} // namespace

// The names are compared exactly with single path parts, in packing and unpacking alike, so a
// folder with such a name is left out with its contents.
kestZip::kestZip(QObject* parent)
    : QObject(parent)
    , exclusions({QStringLiteral("KestBook1_0.ini"), QStringLiteral("KestBook1_0.log"),
          QStringLiteral("KestBook1_0.kdb-journal"), QStringLiteral("bookinfo.json_old")})
{
}

QString kestZip::TemporaryPath(const QString& archivePath)
{
    // Ends in ".part", so it never passes for an archive or a backup.
    return archivePath + QStringLiteral(".part");
}

bool kestZip::ZipFolder(QString folder, QString archivePath, QString info)
{
    root = QDir::cleanPath(folder);
    // The object may be used again, and paths from an earlier run must not enter this archive.
    files.clear();
    if (!QFileInfo(root).isDir())
        return false;
    processDir(QStringLiteral("/"));

    const QString temporary = TemporaryPath(archivePath);
    if (!usefulFunctions::RemoveOwnFile(temporary))
        return false;
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;

    bool ok = out.write(Magic, MagicSize) == MagicSize && writeBlock(out, info.toUtf8());
    for (int i = 0; ok && i < files.size(); ++i) {
        const QString& relative = files.at(i);
        QFile in(root + QLatin1Char('/') + relative);
        ok = in.open(QIODevice::ReadOnly);
        if (!ok)
            break;
        const QByteArray bytes = in.readAll();
        // A file that was emptied after processDir listed it fails the archive, since the reader
        // refuses empty bodies.
        ok = in.error() == QFileDevice::NoError && !bytes.isEmpty();
        in.close();
        QString stored = relative;
        // Archive paths use backslashes, so sub/a.txt is stored as sub\a.txt; UnzipFolder splits
        // there.
        stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
        ok = ok && writeBlock(out, stored.toUtf8()) && writeBlock(out, compressBody(bytes));
    }
    // Brings out write errors still held in the buffer before the old archive is replaced.
    ok = ok && out.flush();
    out.close();
    ok = ok && out.error() == QFileDevice::NoError;
    if (ok && replaceFile(temporary, archivePath))
        return true;
    usefulFunctions::RemoveOwnFile(temporary);
    return false;
}

void kestZip::processDir(const QString& relative)
{
    // The relative path starts and ends with a slash, as in "/" or "/sub/", and is appended to
    // root as it is.
    const QDir dir(root + relative);
    // Leaving out symbolic links keeps the recursion from running in circles or out of the folder.
    const QDir::Filters common = QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    const QFileInfoList subfolders = dir.entryInfoList(QDir::Dirs | common, QDir::Unsorted);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | common, QDir::Unsorted)) {
        const QString name = file.fileName();
        if (exclusions.contains(name) || file.size() == 0 || file.size() > MaxFileSize
            || name.startsWith(QLatin1String("~$")) || file.suffix() == QLatin1String("tmp"))
            continue;
        // Drops the leading slash: "/sub/" and "a.txt" become "sub/a.txt". Folders get no entry of
        // their own, so empty ones are not kept.
        files.append((relative + name).mid(1));
    }
    for (const QFileInfo& sub : subfolders) {
        if (!exclusions.contains(sub.fileName()))
            processDir(relative + sub.fileName() + QLatin1Char('/'));
    }
}

// Entries are written as they are read, so those extracted before a failure stay in the
// destination.
bool kestZip::UnzipFolder(QString archivePath, QString destination)
{
    QFile file(archivePath);
    if (!QFileInfo(destination).isDir() || !file.open(QIODevice::ReadOnly))
        return false;
    ArchiveReader reader(file);
    QByteArray bytes;
    if (!reader.read(MagicSize, bytes) || !reader.readBlock(bytes))
        return false;

    // This method is static, so a default object supplies the exclusion list.
    const kestZip names;
    while (!reader.atEnd()) {
        QByteArray path, body;
        // Both blocks are read before the name is judged, which leaves the reader at the next
        // entry when this one is skipped.
        if (!reader.readBlock(path) || !reader.readBlock(body))
            return false;
        const int zero = path.indexOf('\0');
        if (zero >= 0)
            path.truncate(zero);
        const QStringList parts = QString::fromUtf8(path).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        // Nothing remains of an empty path or one made of backslashes alone, so there is no file
        // to name.
        if (parts.isEmpty())
            return false;
        bool excluded = false;
        for (const QString& part : parts) {
            if (!safePart(part))
                return false;
            excluded = excluded || names.exclusions.contains(part);
        }
        // The writer never packs these; a book's ini or log does not come in from outside.
        if (excluded)
            continue;

        QByteArray content;
        if (!uncompressBody(body, content))
            return false;
        QDir dir(destination);
        // Goes down one folder at a time and stops before the last part: a\b\c.txt creates a, then
        // b inside it, and c.txt is the file.
        for (int i = 0; i + 1 < parts.size(); ++i) {
            if (!dir.exists(parts.at(i)) && !dir.mkdir(parts.at(i)))
                return false;
            if (!dir.cd(parts.at(i)))
                return false;
        }
        QFile out(dir.filePath(parts.last()));
        // A file already there under this name is overwritten.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const bool written = out.write(content) == content.size() && out.flush();
        out.close();
        if (!written || out.error() != QFileDevice::NoError)
            return false;
    }
    return true;
}
