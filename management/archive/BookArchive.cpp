#include "management/archive/BookArchive.h"

#include "core/app/AppHost.h"
#include "core/files/FolderRemoval.h"
#include "core/files/FolderSync.h"
#include "core/text/ErrorText.h"
#include "core/text/Translator.h"
#include "management/archive/ArchiveParts.h"
#include "management/archive/kestZip.h"
#include "management/books/BookDescriptor.h"
#include "management/books/BookFolders.h"
#include "storage/book/BookOpener.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <memory>

namespace BookArchive {

namespace {
std::function<void()>& snapshotHook()
{
    static std::function<void()> hook;
    return hook;
}

bool plainFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// A connection of its own on a book that no connection of the program has
// open, to roll back the journal a writer that died left beside it. Only a
// plain book opens without its key; the connection goes with the object.
class OwnConnection
{
public:
    explicit OwnConnection(const QString& dbPath)
    {
        if (!BookOpener::isPlainFile(dbPath))
            return;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
        db.setDatabaseName(dbPath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;").arg(BookOpener::BusyTimeoutMs));
        db.open();
    }
    ~OwnConnection()
    {
        if (QSqlDatabase::contains(name)) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
    OwnConnection(const OwnConnection&) = delete;
    OwnConnection& operator=(const OwnConnection&) = delete;

    QSqlDatabase database() const
    {
        return QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false) : QSqlDatabase();
    }

private:
    // No book folder can be named so.
    const QString name = QStringLiteral("archive:rollback");
};

bool hasJournal(const QString& dbPath)
{
    const QFileInfo journal(dbPath + QStringLiteral("-journal"));
    return journal.isFile() && journal.size() > 0;
}

} // namespace

void SetSnapshotHook(std::function<void()> hook)
{
    snapshotHook() = std::move(hook);
}

QVector<kestZip::LeftOut> TooLarge(const QString& folder)
{
    return kestZip().TooLarge(folder);
}

bool Essential(const QString& path)
{
    return path == BookFolders::DbName || path == kestZip::JournalName;
}

namespace {

// Two sizes that differ but read the same once rounded.
bool LookTheSame(qint64 a, qint64 b)
{
    return a != b && QLocale().formattedDataSize(a) == QLocale().formattedDataSize(b);
}

// A size as the user reads it, with its exact bytes beside when asked.
QString SizeText(qint64 size, bool exact)
{
    const QString rounded = QLocale().formattedDataSize(size);
    return exact ? QStringLiteral("%1, %2").arg(
               rounded, Translator::T(QStringLiteral("%1 bytes")).arg(QLocale().toString(size)))
                 : rounded;
}

constexpr int Shown = 20; // a long list is cut, so that the message still fits on the screen

// `limit`, when given, is a size that each file is larger than: a file that
// would read the same shows its bytes.
QString ListFiles(const QVector<kestZip::LeftOut>& files, qint64 limit)
{
    QStringList lines;
    for (int i = 0; i < files.size() && i < Shown; ++i)
        lines << QStringLiteral("%1 (%2)").arg(
            files.at(i).path, SizeText(files.at(i).size, limit >= 0 && LookTheSame(files.at(i).size, limit)));
    if (files.size() > Shown)
        lines << Translator::T(QStringLiteral("and %1 more")).arg(files.size() - Shown);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString ListFiles(const QVector<kestZip::LeftOut>& files)
{
    return ListFiles(files, -1);
}

QString TooLargeText(const QVector<kestZip::LeftOut>& files)
{
    const qint64 limit = kestZip::LargestFile();
    bool exact = false;
    for (int i = 0; i < files.size() && i < Shown; ++i)
        exact = exact || LookTheSame(files.at(i).size, limit);
    return Translator::T(QStringLiteral("An archive cannot carry these files, each larger than %1:"))
               .arg(SizeText(limit, exact))
        + QLatin1Char('\n') + ListFiles(files, limit);
}

bool WriteFolder(const QString& connectionName, const QString& folder, const QString& archivePath,
    const QString& info, const QStringList& leaveOut, QVector<kestZip::LeftOut>* tooLarge,
    const QString& snapshot, bool* notDurable)
{
    const bool fromSnapshot = !snapshot.isEmpty();
    QSqlDatabase db;
    if (!fromSnapshot && !connectionName.isEmpty() && QSqlDatabase::contains(connectionName))
        db = QSqlDatabase::database(connectionName, false);
    // A journal beside a book that no connection has open was left by a
    // writer that died: its first read rolls the book back to its last
    // commit, on a connection of its own.
    const QString dbPath = QDir(folder).filePath(BookFolders::DbName);
    std::unique_ptr<OwnConnection> own;
    if (!fromSnapshot && !db.isOpen() && hasJournal(dbPath)) {
        own = std::make_unique<OwnConnection>(dbPath);
        db = own->database();
    }
    bool holding = false;
    if (db.isOpen()) {
        // A read transaction takes the shared lock at its first read and
        // keeps it to the end: no writer can commit meanwhile.
        QSqlQuery query(db);
        holding = query.exec(QStringLiteral("BEGIN"))
            && query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && query.next();
        query.finish();
        if (!holding)
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    }
    if (holding && snapshotHook())
        snapshotHook()();
    kestZip zip;
    // A journal that could not be rolled back here (a protected book that is
    // not open) goes with the book, whose first open with its key plays it
    // back. While the read transaction holds, the book file is whole by
    // itself.
    zip.CarryJournal(!holding && !fromSnapshot);
    if (fromSnapshot)
        zip.ReadFileFrom(BookFolders::DbName, snapshot);
    const QVector<kestZip::LeftOut> found = zip.TooLarge(folder);
    bool carried = true;
    for (const kestZip::LeftOut& file : found)
        carried = carried && leaveOut.contains(file.path) && !Essential(file.path);
    if (tooLarge)
        *tooLarge = found;
    zip.LeaveOut(leaveOut);
    const bool written = carried && zip.ZipFolder(folder, archivePath, info);
    if (notDurable)
        *notDurable = !written && zip.NotDurable();
    if (holding)
        QSqlQuery(db).exec(QStringLiteral("COMMIT"));
    // Let go before the connection of its own is removed.
    db = QSqlDatabase();
    return written;
}

QString FolderInBooks(const AppHost* host, const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QString();
    const QString books = host->BooksPath();
    if (books.isEmpty() || !plainFolder(books))
        return QString();
    return QDir(books).absoluteFilePath(name);
}

bool RemoveWorkFolder(const AppHost* host, const QString& name)
{
    const QString path = FolderInBooks(host, name);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    return FolderRemoval::RemoveFolderAt(path);
}

bool PrepareImportFolder(const AppHost* host)
{
    const QString path = FolderInBooks(host, ImportFolder);
    if (path.isEmpty() || !RemoveWorkFolder(host, ImportFolder))
        return false;
    return FolderSync::MakeFolder(path) && plainFolder(path);
}

bool UnpackForImport(
    AppHost* host, const QString& archivePath, projectInfo* info, QString* error, kestZip::Unpack unpack)
{
    if (!PrepareImportFolder(host)) {
        ErrorText::set(error, QStringLiteral("Error of work with import catalog"));
        return false;
    }
    const QString folder = FolderInBooks(host, ImportFolder);
    host->ShowProgress(true, false, false);
    host->SetProgressTitle(Translator::T(QStringLiteral("Book import")));
    const bool unpacked = kestZip::UnzipFolder(archivePath, folder, unpack);
    host->HideProgress();
    // An archive that is not imported leaves none of its files behind.
    const auto refuse = [host, error](const QString& key) {
        RemoveWorkFolder(host, ImportFolder);
        ErrorText::set(error, key);
        return false;
    };
    if (!unpacked)
        return refuse(QStringLiteral("Book import error"));

    const BookDescriptor::Contents read
        = BookDescriptor::Read(QDir(folder).filePath(BookDescriptor::FileName));
    if (!read.readable || !read.hasName || !read.hasVersion)
        return refuse(QStringLiteral("Book import error"));
    if (read.version.toFloat() > BookDescriptor::FormatVersion.toFloat())
        return refuse(QStringLiteral("Project was created in a later version - import is impossible."));
    info->name = read.name;
    info->version = read.version;
    info->comment = read.comment;
    info->path.clear();
    info->id = -1;
    info->seq = -1;
    return true;
}

void CleanUpAtStart(const QString& booksPath)
{
    if (booksPath.isEmpty())
        return;
    const QDir books(booksPath);
    // The archives written from now on are noted there, also when the window
    // makes the Books folder after this.
    const QString record = books.filePath(PartRecordName);
    ArchiveParts::SetRecord(record);
    if (!plainFolder(booksPath))
        return;
    for (const QString& work : {ImportFolder, ExportFolder}) {
        const QFileInfo info(books.filePath(work));
        if (info.exists() || info.isSymLink())
            FolderRemoval::RemoveFolderAt(info.filePath());
    }
    for (const QFileInfo& folder : books.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!folder.isSymLink())
            BookDescriptor::PutBack(folder.filePath());
    }
    ArchiveParts::RemoveRecorded(record);
}

} // namespace BookArchive
