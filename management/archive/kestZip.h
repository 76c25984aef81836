#pragma once

#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

#include "core/time/SettablePeriods.h"

// The limit of the archive's length fields that decides which files an
// archive can carry; tests make it small.
struct ArchiveLimits : SettablePeriods<ArchiveLimits>
{
    // The largest body the writer gives an entry: a signed 32-bit length.
    qint64 largestBody = 0x7fffffff;
};

// Writes and reads ".kbook" archives: a magic, an info text and one entry per
// file (path, then the file's bytes in qCompress framing), lengths as signed
// 32-bit little-endian integers. Both ways stream: the writer holds a batch
// of small files (each under 4 MiB, 8 MiB of them at most) to deflate them
// side by side, and no larger file whole; the reader holds no file whole.
class kestZip : public QObject
{
    Q_OBJECT
public:
    explicit kestZip(QObject* parent = nullptr);

    // An entry whose bytes come from elsewhere than a file below the folder
    // (a file kept inside a book's database): its path in the packed folder,
    // '/' between its parts, and what opens a device on its bytes, read a
    // chunk at a time when the entry is written (none fails the archive). An
    // empty device makes no entry.
    // size, when known (not -1), lets TooLarge find an entry too large.
    struct ExtraEntry
    {
        QString path;
        std::function<std::unique_ptr<QIODevice>()> open;
        qint64 size = -1;
    };

    // An entry for a file that lies elsewhere, read where it is.
    static ExtraEntry FileEntry(const QString& path, const QFileInfo& file);

    // A file too large for the archive to carry: its path in the packed
    // folder ('/' between its parts) and its size.
    struct LeftOut
    {
        QString path;
        qint64 size = 0;
    };

    // The files below folder (the journal too, when carried) and the further
    // entries that the archive cannot carry, found by the walk alone, before
    // anything is read or written.
    QVector<LeftOut> TooLarge(const QString& folder, const QVector<ExtraEntry>& more = {});

    // The files (paths as TooLarge gives them) that ZipFolder leaves out
    // when they are too large; any other file too large fails it, before
    // anything is written.
    void LeaveOut(const QStringList& paths);

    // Archives every file below folder, then the further entries, into
    // archivePath. The archive is built under TemporaryPath and only replaces
    // archivePath once complete.
    bool ZipFolder(QString folder, QString archivePath, QString info, const QVector<ExtraEntry>& more = {});
    // After a failed ZipFolder: the archive stands whole under its name, and
    // only the sync of its folder failed (a power loss may still undo it).
    bool NotDurable() const { return notDurable; }

    // Whether the walk takes the file: not of the exclusion list, not empty,
    // not named "~$..." nor with the suffix "tmp".
    bool Takes(const QFileInfo& file) const;

    // The file at `path` of the folder (as TooLarge gives it) is read from
    // `source` instead, in its place among the entries: a snapshot of a
    // database that is in use.
    void ReadFileFrom(const QString& path, const QString& source);

    // Packs the rollback journal of the book in the folder too (the journal
    // of its top level only), after everything else: a journal left by a
    // writer that died, which cannot be played back without the book's key.
    // The reader then restores it beside the book, whose first open plays it
    // back.
    void CarryJournal(bool carry);

    // Extracts every entry below the existing destination folder. The archive
    // is outside input: lengths past the end of the file, oversized or corrupt
    // bodies and entry names that would leave destination end it with false,
    // as does a file that cannot be written whole (a full disk); a file not
    // written whole is not left behind. A book's journal at the top level is
    // restored, unless it names a super-journal; elsewhere it is skipped, as
    // are the book's ini and log.
    //
    // Durable: each file is on the disk under its name, in a synced folder,
    // when this returns. WorkFiles: the files of a work folder that is
    // removed after the work and at the next start, written under their
    // names and left for the caller to sync, if it keeps any of them.
    enum class Unpack { Durable, WorkFiles };
    static bool UnzipFolder(QString archivePath, QString destination, Unpack unpack = Unpack::Durable);

    // Where ZipFolder builds the archive before renaming it over archivePath.
    static QString TemporaryPath(const QString& archivePath);

    // The largest file the reader accepts.
    static constexpr qint64 MaxFileSize = 2147483646;

    // The most bytes the writer's body of a file of that size can take
    // (its framing and deflate's worst case on bytes that do not shrink).
    static qint64 WorstBody(qint64 size);
    // The largest file whose worst body fits ArchiveLimits' largest body:
    // the largest file the writer packs.
    static qint64 LargestFile();

    static const char Magic[];
    inline static const QString JournalName = QStringLiteral("KestBook1_0.kdb-journal");

private:
    void processDir(const QString& relative);
    // Walks root: files and tooLarge filled, the journal among them when carried.
    void walk(const QString& folder);

    QString root;
    QStringList files;
    QStringList exclusions;
    bool carryJournal = false;
    bool notDurable = false;
    QVector<LeftOut> tooLarge;
    QStringList leaveOut;
    QHash<QString, QString> sources; // files read from elsewhere, by path
    qint64 largest = 0;
};
