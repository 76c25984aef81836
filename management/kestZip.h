#pragma once

#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

// Writes and reads ".kbook" archives: a magic, an info text and one entry per
// file (path, then the file's bytes in qCompress framing), lengths as signed
// 32-bit little-endian integers. Both ways stream: no file is held whole in
// memory.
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
    struct ExtraEntry
    {
        QString path;
        std::function<std::unique_ptr<QIODevice>()> open;
    };

    // Archives every file below folder, then the further entries, into
    // archivePath. The archive is built under TemporaryPath and only replaces
    // archivePath once complete.
    bool ZipFolder(QString folder, QString archivePath, QString info, const QVector<ExtraEntry>& more = {});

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
    static bool UnzipFolder(QString archivePath, QString destination);

    // Where ZipFolder builds the archive before renaming it over archivePath.
    static QString TemporaryPath(const QString& archivePath);

    // The largest file the writer packs, and so the largest body the reader accepts.
    static constexpr qint64 MaxFileSize = 2147483646;

    static const char Magic[];
    inline static const QString JournalName = QStringLiteral("KestBook1_0.kdb-journal");

private:
    void processDir(const QString& relative);

    QString root;
    QStringList files;
    QStringList exclusions;
    bool carryJournal = false;
};
