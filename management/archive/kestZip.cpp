#include "management/archive/kestZip.h"

#include "core/files/FolderRemoval.h"
#include "core/files/FolderSync.h"
#include "management/archive/ArchiveParts.h"
#include "management/archive/kestZipInternal.h"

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

const char kestZip::Magic[] = "KestBook010";

using namespace kestZipInternal;

namespace {

// Pieces that a large file is deflated in, on several threads, and how many
// of them are held in memory at once.
constexpr qint64 Piece = 1 << 20;
constexpr int PiecesAtOnce = 8;
constexpr qint64 Window = 32768;
// Room beyond deflate's bound for a piece's sync flush.
constexpr qint64 PieceRoom = 64;
// Files below this size are deflated as one stream each, in one call.
constexpr qint64 SmallFile = 4 * Piece;

bool writeLength(QIODevice& out, qint64 length)
{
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
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), error);
    if (!error)
        return true;
    QFile target(to);
    if (!target.exists())
        return false;
    target.setPermissions(target.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    error.clear();
    std::filesystem::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), error);
    return !error;
}

// Runs work(0) .. work(count - 1) on up to `threads` threads, this one
// among them; false when any of them failed.
bool sideBySide(int count, int threads, const std::function<bool(int)>& work)
{
    std::atomic<int> next {0};
    std::atomic<bool> failed {false};
    auto run = [&]() {
        for (int i = next++; i < count && !failed; i = next++) {
            if (!work(i))
                failed = true;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < std::min(threads, count); ++t)
        pool.emplace_back(run);
    run();
    for (std::thread& t : pool)
        t.join();
    return !failed;
}

// The threads that deflate an archive's bodies.
int deflateThreads()
{
    return std::min(QThread::idealThreadCount(), 4);
}

// Raw deflate of one piece of a large body at level 9, primed with up to
// 32 KiB of the bytes before it, ending byte-aligned (sync flush) unless it
// is the last piece.
bool deflatePiece(const char* data, qint64 primed, qint64 size, bool last, QByteArray& out)
{
    z_stream stream {};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    bool ok = primed == 0
        || deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(data - primed), uInt(primed)) == Z_OK;
    out.resize(int(deflateBound(&stream, uLong(size)) + PieceRoom));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = uInt(size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = ok ? deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH) : Z_STREAM_ERROR;
    ok = ok && stream.avail_in == 0
        && (last ? status == Z_STREAM_END : status == Z_OK && stream.avail_out > 0);
    out.resize(int(out.size() - stream.avail_out));
    deflateEnd(&stream);
    return ok;
}

// The worst case of the writer's bodies, by zlib's own bounds for the
// streams BodyWriter makes: one zlib stream, or raw pieces primed and sync
// flushed (each within the room deflatePiece gives it) between a zlib header
// and trailer. Both framed by the 4-byte length.
class BodyBounds
{
public:
    BodyBounds()
    {
        zlibReady = deflateInit(&zlib, 9) == Z_OK;
        rawReady = deflateInit2(&raw, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~BodyBounds()
    {
        if (zlibReady)
            deflateEnd(&zlib);
        if (rawReady)
            deflateEnd(&raw);
    }
    BodyBounds(const BodyBounds&) = delete;
    BodyBounds& operator=(const BodyBounds&) = delete;

    qint64 worst(qint64 size)
    {
        if (!zlibReady || !rawReady || size < 0)
            return std::numeric_limits<qint64>::max();
        const qint64 stream = qint64(deflateBound(&zlib, uLong(size)));
        const qint64 full = size / Piece;
        const qint64 rest = size % Piece;
        // A read that ends on a piece's edge may leave one empty last piece.
        const qint64 pieces = 2 + full * piece(Piece) + piece(rest) + piece(0) + 4;
        return 4 + std::max(stream, pieces);
    }

private:
    qint64 piece(qint64 size) { return qint64(deflateBound(&raw, uLong(size))) + PieceRoom; }

    z_stream zlib {};
    z_stream raw {};
    bool zlibReady = false;
    bool rawReady = false;
};

// Writes the body of one file in qCompress framing at level 9 (the length,
// big-endian, then one zlib stream), reading the file a chunk at a time.
// The body's length and the file's length go in front once known.
class BodyWriter
{
public:
    // buffer is reused from file to file.
    BodyWriter(QIODevice& in, QFile& out, QByteArray& buffer)
        : in(in)
        , out(out)
        , buffer(buffer)
    {
    }

    bool write()
    {
        const qint64 start = out.pos();
        if (out.write(QByteArray(8, '\0')) != 8)
            return false;
        if (buffer.size() != Window + PiecesAtOnce * Piece)
            buffer.resize(int(Window + PiecesAtOnce * Piece));
        // The first pieces tell a small file, deflated as one stream, from a
        // large one, deflated in pieces as parallel gzip tools do.
        qint64 got = readFull(in, buffer.data() + Window, PiecesAtOnce * Piece);
        if (got <= 0)
            return false;
        const int threads = deflateThreads();
        const bool ok = got < SmallFile || threads < 2 ? writeStream(got) : writePieces(got, threads);
        if (!ok || total == 0 || total > kestZip::MaxFileSize)
            return false;
        const qint64 end = out.pos();
        const qint64 bodySize = end - start - 4;
        if (bodySize > ArchiveLimits::Get().largestBody)
            return false;
        char size[4];
        qToBigEndian<quint32>(quint32(total), size);
        return out.seek(start) && writeLength(out, bodySize) && out.write(size, 4) == 4 && out.seek(end);
    }

private:
    bool atEnd() { return in.atEnd(); }

    // One zlib stream over the whole file.
    bool writeStream(qint64 got)
    {
        z_stream stream {};
        if (deflateInit(&stream, 9) != Z_OK)
            return false;
        QByteArray packed(int(Chunk), Qt::Uninitialized);
        qint64 held = got;
        const char* data = buffer.constData() + Window;
        bool ok = true;
        int status = Z_OK;
        while (ok && status != Z_STREAM_END) {
            total += held;
            const bool last = held < PiecesAtOnce * Piece || atEnd();
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
            stream.avail_in = uInt(held);
            do {
                stream.next_out = reinterpret_cast<Bytef*>(packed.data());
                stream.avail_out = uInt(packed.size());
                status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
                const qint64 made = packed.size() - stream.avail_out;
                ok = status != Z_STREAM_ERROR && out.write(packed.constData(), made) == made;
            } while (ok && stream.avail_out == 0);
            if (ok && !last) {
                held = readFull(in, buffer.data() + Window, PiecesAtOnce * Piece);
                ok = held >= 0 && total + held <= kestZip::MaxFileSize;
            }
        }
        deflateEnd(&stream);
        return ok;
    }

    // Pieces of 1 MiB, each primed with the 32 KiB before it and deflated on
    // one of several threads, joined into one zlib stream.
    bool writePieces(qint64 got, int threads)
    {
        if (out.write("\x78\xda", 2) != 2) // zlib header: deflate, 32 KiB window, level 9
            return false;
        uLong sum = adler32(0, nullptr, 0);
        std::vector<QByteArray> parts(PiecesAtOnce);
        std::vector<uLong> sums(PiecesAtOnce);
        qint64 primed = 0;
        for (;;) {
            const bool last = got < PiecesAtOnce * Piece || atEnd();
            const char* data = buffer.constData() + Window;
            const int pieces = std::max(1, int((got + Piece - 1) / Piece));
            const bool deflated = sideBySide(pieces, threads, [&](int i) {
                const qint64 begin = i * Piece;
                const qint64 size = std::min(got, begin + Piece) - begin;
                const qint64 window = begin > 0 ? std::min(begin, Window) : primed;
                sums[size_t(i)] = adler32(
                    adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data + begin), uInt(size));
                return deflatePiece(data + begin, window, size, last && i == pieces - 1, parts[size_t(i)]);
            });
            if (!deflated)
                return false;
            for (int i = 0; i < pieces; ++i) {
                const qint64 begin = i * Piece;
                sum = adler32_combine(sum, sums[size_t(i)], z_off_t(std::min(got, begin + Piece) - begin));
                if (out.write(parts[size_t(i)]) != parts[size_t(i)].size())
                    return false;
            }
            total += got;
            if (last)
                break;
            // The last 32 KiB of these pieces prime the next ones.
            primed = std::min(got, Window);
            std::copy(buffer.constData() + Window + got - primed, buffer.constData() + Window + got,
                buffer.data() + Window - primed);
            got = readFull(in, buffer.data() + Window, PiecesAtOnce * Piece);
            if (got < 0 || total + got > kestZip::MaxFileSize)
                return false;
        }
        char word[4];
        qToBigEndian<quint32>(quint32(sum), word);
        return out.write(word, 4) == 4;
    }

    QIODevice& in;
    QFile& out;
    QByteArray& buffer; // 32 KiB of window, then the bytes at hand
    qint64 total = 0;
};

// Writes the entries of an archive in their order. Files smaller than
// SmallFile are read whole and gathered, and a batch of them is deflated side
// by side, each in one call, then written; a larger file (or a device read
// in sequence) goes through BodyWriter when its turn comes. Either way each
// body is the one zlib stream at level 9 of the file's bytes.
class EntryWriter
{
public:
    explicit EntryWriter(QFile& out)
        : out(out)
    {
    }

    // Writes the entry of the opened device, or gathers it; false when it,
    // or the batch it completed, could not be written.
    bool add(const QString& stored, QIODevice& in)
    {
        const qint64 expected = in.isSequential() ? -1 : in.size();
        if (expected >= 0 && expected < SmallFile) {
            // One byte more than expected tells a file that grew since.
            Gathered entry {stored.toUtf8(), QByteArray(int(expected + 1), Qt::Uninitialized), {}};
            const qint64 got = readFull(in, entry.plain.data(), expected + 1);
            if (got <= 0)
                return false;
            if (got <= expected) {
                entry.plain.resize(int(got));
                if (held + got > BatchBytes && !flush())
                    return false;
                held += got;
                gathered.push_back(std::move(entry));
                return gathered.size() < BatchFiles || flush();
            }
            if (!in.seek(0))
                return false;
        }
        return flush() && writeBlock(out, stored.toUtf8()) && BodyWriter(in, out, buffer).write();
    }

    // Writes what is gathered, in its order.
    bool flush()
    {
        const int count = int(gathered.size());
        // qCompress gives the body whole: the length, then the one zlib stream.
        const bool deflated = sideBySide(count, deflateThreads(), [this](int i) {
            Gathered& entry = gathered[size_t(i)];
            entry.body = qCompress(entry.plain, 9);
            return !entry.body.isEmpty();
        });
        bool ok = deflated;
        for (size_t i = 0; ok && i < gathered.size(); ++i) {
            const Gathered& entry = gathered[i];
            ok = entry.body.size() <= ArchiveLimits::Get().largestBody && writeBlock(out, entry.name)
                && writeBlock(out, entry.body);
        }
        gathered.clear();
        held = 0;
        return ok;
    }

private:
    static constexpr size_t BatchFiles = 64;
    static constexpr qint64 BatchBytes = 8 * 1024 * 1024;

    struct Gathered
    {
        QByteArray name;
        QByteArray plain;
        QByteArray body; // in qCompress framing
    };

    QFile& out;
    QByteArray buffer; // BodyWriter's, reused from file to file
    std::vector<Gathered> gathered;
    qint64 held = 0;
};

} // namespace

kestZip::kestZip(QObject* parent)
    : QObject(parent)
    , exclusions({QStringLiteral("KestBook1_0.ini"), QStringLiteral("KestBook1_0.log"), JournalName,
          QStringLiteral("bookinfo.json_old")})
{
}

QString kestZip::TemporaryPath(const QString& archivePath)
{
    // Ends in ".part", so it never passes for an archive or a backup.
    return archivePath + QStringLiteral(".part");
}

qint64 kestZip::WorstBody(qint64 size)
{
    return BodyBounds().worst(size);
}

qint64 kestZip::LargestFile()
{
    const qint64 body = ArchiveLimits::Get().largestBody;
    BodyBounds bounds;
    if (bounds.worst(1) > body)
        return 0;
    // The worst body grows with the size: the largest size that fits.
    qint64 low = 1;
    qint64 high = MaxFileSize;
    while (low < high) {
        const qint64 middle = low + (high - low + 1) / 2;
        if (bounds.worst(middle) <= body)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

kestZip::ExtraEntry kestZip::FileEntry(const QString& path, const QFileInfo& file)
{
    const QString source = file.absoluteFilePath();
    return {path,
        [source]() -> std::unique_ptr<QIODevice> {
            auto in = std::make_unique<QFile>(source);
            if (!in->open(QIODevice::ReadOnly))
                return nullptr;
            return in;
        },
        file.size()};
}

bool kestZip::Takes(const QFileInfo& file) const
{
    const QString name = file.fileName();
    return !exclusions.contains(name) && file.size() > 0 && !name.startsWith(QLatin1String("~$"))
        && file.suffix() != QLatin1String("tmp");
}

void kestZip::walk(const QString& folder)
{
    root = QDir::cleanPath(folder);
    files.clear();
    tooLarge.clear();
    largest = LargestFile();
    processDir(QStringLiteral("/"));
    // A book's journal goes in only when asked for, after the folder's files.
    const QFileInfo journal(root + QLatin1Char('/') + JournalName);
    if (carryJournal && journal.isFile() && !journal.isSymLink() && !namesSuperJournal(journal.filePath())) {
        if (journal.size() > largest)
            tooLarge.append({JournalName, journal.size()});
        else
            files.append(JournalName);
    }
}

QVector<kestZip::LeftOut> kestZip::TooLarge(const QString& folder, const QVector<ExtraEntry>& more)
{
    walk(folder);
    QVector<LeftOut> found = tooLarge;
    for (const ExtraEntry& entry : more) {
        if (entry.size > largest)
            found.append({entry.path, entry.size});
    }
    return found;
}

void kestZip::LeaveOut(const QStringList& paths)
{
    leaveOut = paths;
}

bool kestZip::ZipFolder(QString folder, QString archivePath, QString info, const QVector<ExtraEntry>& more)
{
    notDurable = false;
    if (!QFileInfo(QDir::cleanPath(folder)).isDir())
        return false;
    // What the archive cannot carry fails it before anything is written,
    // unless the caller chose to leave it out.
    for (const LeftOut& file : TooLarge(folder, more)) {
        if (!leaveOut.contains(file.path))
            return false;
    }

    const QString temporary = TemporaryPath(archivePath);
    if (!FolderRemoval::RemoveOwnFile(temporary))
        return false;
    ArchiveParts::Begin(temporary);
    const auto noted = qScopeGuard([&temporary] { ArchiveParts::End(temporary); });
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;

    bool ok = out.write(Magic, MagicSize) == MagicSize && writeBlock(out, info.toUtf8());
    EntryWriter entries(out);
    for (int i = 0; ok && i < files.size(); ++i) {
        const QString& relative = files.at(i);
        QFile in(sources.value(relative, root + QLatin1Char('/') + relative));
        QString stored = relative;
        stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
        ok = in.open(QIODevice::ReadOnly) && in.size() <= largest && entries.add(stored, in)
            && in.error() == QFileDevice::NoError;
    }
    for (int i = 0; ok && i < more.size(); ++i) {
        const ExtraEntry& entry = more.at(i);
        if (entry.size > largest)
            continue; // left out, as the caller chose
        const std::unique_ptr<QIODevice> in = entry.open ? entry.open() : nullptr;
        ok = in && in->isReadable() && in->size() <= largest;
        if (!ok || in->size() == 0)
            continue;
        QString stored = entry.path;
        stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
        ok = entries.add(stored, *in);
    }
    ok = ok && entries.flush() && flushToDisk(out);
    out.close();
    ok = ok && out.error() == QFileDevice::NoError;
    // The archive counts as written once its name is in its folder for good.
    if (ok && replaceFile(temporary, archivePath)) {
        notDurable = !FolderSync::SyncParent(archivePath);
        return !notDurable;
    }
    FolderRemoval::RemoveOwnFile(temporary);
    return false;
}

void kestZip::ReadFileFrom(const QString& path, const QString& source)
{
    sources.insert(path, source);
}

void kestZip::CarryJournal(bool carry)
{
    carryJournal = carry;
}

void kestZip::processDir(const QString& relative)
{
    const QDir dir(root + relative);
    const QDir::Filters common = QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    const QFileInfoList subfolders = dir.entryInfoList(QDir::Dirs | common, QDir::Unsorted);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | common, QDir::Unsorted)) {
        if (!Takes(file))
            continue;
        const QString path = (relative + file.fileName()).mid(1);
        const auto source = sources.constFind(path);
        const qint64 size = source == sources.cend() ? file.size() : QFileInfo(*source).size();
        if (size > largest)
            tooLarge.append({path, size});
        else
            files.append(path);
    }
    for (const QFileInfo& sub : subfolders) {
        if (!exclusions.contains(sub.fileName()))
            processDir(relative + sub.fileName() + QLatin1Char('/'));
    }
}
