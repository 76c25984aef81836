// Export and import of a book of about 100 MB (database of text rows plus
// attached files) as a ".kbook" archive, next to `tar` of the same folder
// piped through `gzip -6` in the same run. Prints times, sizes and the
// ratio of the export time to the tar/gzip time (target: at most 2).
// Then export, backup (the book open, as the schedule finds it) and import
// of a book with a 1 GB database: time beside tar/gzip (target: at most 2)
// and the growth of the peak resident set (target: under 64 MiB).
// Then backup and import of a book with 200 small attached files in 20
// record folders: time and peak resident set of each, the best of 7 runs.
// `bench_management_archive small` skips the 1 GB book; `files` runs only
// the 200 files.
#include "management/archive/BookArchive.h"
#include "management/archive/kestZip.h"
#include "storage/sql/SQLiteCipherDriver.h"

#include "BenchBook.h"
#include "BenchMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDriverCreator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {
// Runs for the 100 MB book. manyFiles has its own count of 7, and largeBook measures each step
// once.
constexpr int kRuns = 3;

// Adds up the sizes of the files at every depth, hidden ones included. Directories themselves add
// nothing.
qint64 folderSize(const QString& path)
{
    qint64 size = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        size += it.fileInfo().size();
    }
    return size;
}

// Words from a small vocabulary: text that compresses like notes do.
void fillBook(const QString& file, qint64 targetBytes)
{
    static const char* const words[] = {"meeting", "project", "report", "call", "review", "garden", "travel",
        "invoice", "family", "budget", "doctor", "school", "letter", "order", "plan", "note", "idea", "list"};
    // The global generator is seeded differently in each process, so the text and the archive
    // sizes vary a little between runs of the bench.
    auto* rng = QRandomGenerator::global();
    {
        // The block ends the life of db and q before removeDatabase, which needs the connection to
        // be unused.
        QSqlDatabase db = BenchBook::open(file, "fill", QString());
        QSqlQuery q(db);
        q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, txt TEXT)");
        // One transaction for all the rows; a commit for each insert would make the filling far
        // slower.
        db.transaction();
        q.prepare("INSERT INTO t (txt) VALUES (?)");
        qint64 written = 0;
        while (written < targetBytes) {
            QString s;
            // A row ends with the word that takes it to 2,000 characters or more. The vocabulary
            // is plain ASCII, so a character is one byte in the database, and targetBytes counts
            // text without SQLite's own overhead.
            while (s.size() < 2000) {
                s += QLatin1String(words[rng->bounded(int(sizeof words / sizeof *words))]);
                // bounded(8) gives 0 to 7, so about one word in eight is followed by a number and
                // a full stop, and the others by a space.
                s += rng->bounded(8) == 0 ? QStringLiteral(" %1. ").arg(rng->bounded(100000))
                                          : QStringLiteral(" ");
            }
            q.addBindValue(s);
            q.exec();
            written += s.size();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase("fill");
}

// The list must not be empty, since the smallest element is read without a check.
double best(const QList<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// The same kind of text rows as fillBook, drawn from a pool of made rows,
// so that a gigabyte is written in seconds.
void fillLargeBook(const QString& file, qint64 targetBytes)
{
    // The pool lies beside the book, inside the folder that is archived later, so it has to be
    // removed before this function returns.
    const QString pool = file + ".pool";
    // 8 MiB of text in rows of about 2,000 characters makes some 4,200 rows, which are then held
    // in memory.
    fillBook(pool, 8LL * 1024 * 1024);
    QStringList rows;
    {
        QSqlDatabase db = BenchBook::open(pool, "pool", QString());
        QSqlQuery q(db);
        q.exec("SELECT txt FROM t");
        while (q.next())
            rows << q.value(0).toString();
        db.close();
    }
    QSqlDatabase::removeDatabase("pool");
    {
        QSqlDatabase db = BenchBook::open(file, "large", QString());
        QSqlQuery q(db);
        q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, txt TEXT)");
        db.transaction();
        q.prepare("INSERT INTO t (txt) VALUES (?)");
        auto* rng = QRandomGenerator::global();
        for (qint64 written = 0; written < targetBytes;) {
            const QString& row = rows.at(rng->bounded(rows.size()));
            // The running count makes rows drawn from the same pool entry differ from each other.
            // Its digits are not added to written, so the text ends up slightly larger than the
            // target.
            q.addBindValue(row + QString::number(written));
            q.exec();
            written += row.size();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase("large");
    QFile::remove(pool);
}

// Result of one measured call. peakKiB is the highest resident set during the call, and
// peakGrowthKiB is the part of it above the starting level.
struct Measure
{
    double ms = 0;
    long peakGrowthKiB = 0;
    long peakKiB = 0;
};

// The time of one call and how far the peak resident set rose above the
// resident set it started from.
Measure measure(const std::function<bool()>& work)
{
    // The reset comes first because VmHWM would otherwise still hold the peak of an earlier step,
    // such as filling the book.
    BenchMemory::resetPeakRss();
    const long before = BenchMemory::statusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    // A failed step ends the whole bench with exit code 1, so no figures are printed for work that
    // was not done.
    if (!work()) {
        fprintf(stderr, "failed\n");
        exit(1);
    }
    Measure m;
    m.ms = timer.nsecsElapsed() / 1e6;
    m.peakKiB = BenchMemory::statusKiB("VmHWM");
    // A start at 40,960 KiB and a peak of 61,440 KiB give a growth of 20,480 KiB, or 20 MiB.
    m.peakGrowthKiB = m.peakKiB - before;
    return m;
}

void largeBook(const QString& dir)
{
    const QString books = dir + "/LargeBooks";
    const QString folder = books + "/Large";
    QDir().mkpath(folder + "/_files/1");
    const QString database = folder + "/KestBook1_0.kdb";
    fillLargeBook(database, 1000LL * 1000 * 1000);
    {
        // The block closes the file, so its bytes are written out before the export reads the
        // folder.
        QFile f(folder + "/_files/1/scan.pdf");
        f.open(QIODevice::WriteOnly);
        QByteArray bytes(8 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        f.write(bytes);
    }
    const QString archive = dir + "/Large.kbook";
    const QString backup = dir + "/Large_backup.kbook";
    // The first argument is the name of an open connection to the book. It is empty here because
    // none is open, while the backup below passes "open".
    const Measure exported
        = measure([&] { return BookArchive::WriteFolder(QString(), folder, archive, "Large"); });
    const qint64 archiveSize = QFileInfo(archive).size();
    // The size has been noted and the import uses the backup, so this archive can go and free its
    // disk space.
    QFile::remove(archive);

    // A backup finds the book open and holds its writers off meanwhile.
    QSqlDatabase db = BenchBook::open(database, "open", QString());
    const Measure backedUp
        = measure([&] { return BookArchive::WriteFolder("open", folder, backup, "Large"); });
    db.close();
    // Replaces the handle with an empty one, because removeDatabase needs the last use of the
    // connection to be gone.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("open");

    const QString target = dir + "/large_import";
    QDir().mkpath(target);
    const Measure imported = measure([&] { return kestZip::UnzipFolder(backup, target); });
    QDir(target).removeRecursively();
    QFile::remove(backup);

    const QString tarFile = dir + "/Large.tar.gz";
    QElapsedTimer timer;
    timer.start();
    QProcess tar;
    // The shell is needed for the pipe and the redirection. The paths stand in single quotes, so
    // they may contain spaces but no single quote.
    tar.start("sh", {"-c", QStringLiteral("tar -cf - -C '%1' Large | gzip -6 > '%2'").arg(books, tarFile)});
    // -1 means no time limit. The default of 30 seconds could end the wait while a gigabyte is
    // still being packed.
    tar.waitForFinished(-1);
    const double tarMs = timer.nsecsElapsed() / 1e6;
    rusage children {};
    // Covers only children that have ended and been waited for, so it must follow waitForFinished.
    // ru_maxrss is the value of the largest single process and not a sum; Linux gives it in KiB.
    getrusage(RUSAGE_CHILDREN, &children);
    const qint64 tarSize = QFileInfo(tarFile).size();
    QFile::remove(tarFile);

    printf("\n1 GB book: folder %.1f MB\n", folderSize(folder) / 1048576.0);
    printf(
        "                      time      ratio to tar|gzip (<= 2)   peak resident growth (< 64 MiB), peak\n");
    // The ratio sets one run of the step against one run of tar and gzip: 30,000 ms against 20,000
    // ms prints 1.50.
    auto row = [&](const char* what, const Measure& m) {
        printf("%-18s %8.0f ms   %6.2f                     %8.1f MiB, %.1f MiB\n", what, m.ms, m.ms / tarMs,
            m.peakGrowthKiB / 1024.0, m.peakKiB / 1024.0);
    };
    row("export", exported);
    row("backup (book open)", backedUp);
    row("import", imported);
    printf("%-18s %8.0f ms   archive %.1f MB (.kbook %.1f MB)   largest child resident %.1f MiB\n",
        "tar | gzip -6", tarMs, tarSize / 1048576.0, archiveSize / 1048576.0, children.ru_maxrss / 1024.0);
}
void manyFiles(const QString& dir)
{
    const QString folder = dir + "/ManyBooks/Many";
    fillBook(folder + "/KestBook1_0.kdb", 1024 * 1024);
    for (int i = 0; i < 200; ++i) {
        // Ten files go to each record: files 0 to 9 to folder 1, and files 190 to 199 to folder
        // 20.
        const QString record = folder + QStringLiteral("/_files/%1").arg(i / 10 + 1);
        QDir().mkpath(record);
        QFile f(record + QStringLiteral("/note%1.txt").arg(i));
        f.open(QIODevice::WriteOnly);
        QByteArray bytes(4096, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        f.write(bytes);
    }
    // Outside the book's folder, so that an archive does not become part of what the next run
    // packs.
    const QString backups = dir + "/ManyBackup";
    QDir().mkpath(backups);
    const QString archive = backups + "/Many.kbook";
    QList<double> backupMs, importMs;
    long backupPeak = 0, importPeak = 0;
    for (int run = 0; run < 7; ++run) {
        // Removed before the timing starts, so each run writes a new file.
        QFile::remove(archive);
        const Measure backedUp
            = measure([&] { return BookArchive::WriteFolder(QString(), folder, archive, "Many"); });
        backupMs << backedUp.ms;
        // The times are reported as the best of the runs, but the peak as the highest of them, so
        // one run with a large peak is not hidden.
        backupPeak = std::max(backupPeak, backedUp.peakKiB);
        // Each run unpacks into a new, empty folder, which is removed after the timing has ended.
        const QString target = dir + QStringLiteral("/many_import%1").arg(run);
        QDir().mkpath(target);
        const Measure imported = measure([&] { return kestZip::UnzipFolder(archive, target); });
        importMs << imported.ms;
        importPeak = std::max(importPeak, imported.peakKiB);
        QDir(target).removeRecursively();
    }
    printf("\n200 files in 20 record folders\n");
    printf("backup               %8.1f ms   peak resident %.1f MiB\n", best(backupMs), backupPeak / 1024.0);
    printf("import (.kbook)      %8.1f ms   peak resident %.1f MiB\n", best(importMs), importPeak / 1024.0);
    // Pushes the figures out before the 1 GB book starts, which matters when the output goes to a
    // pipe or a file and is buffered.
    fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QSqlDatabase::registerSqlDriver("KSQLITE", new QSqlDriverCreator<SQLiteCipherDriver>);
    QTemporaryDir dir;
    // The word may stand anywhere among the arguments. This branch returns before the 100 MB book
    // is made.
    if (app.arguments().contains("files")) {
        manyFiles(dir.path());
        return 0;
    }
    const QString books = dir.filePath("Books");
    const QString folder = books + "/Big";
    QDir().mkpath(folder + "/_files/1");
    // 92 MiB of text and four files of 2 MiB make up the 100 MB, with SQLite's overhead on top.
    fillBook(folder + "/KestBook1_0.kdb", 92LL * 1024 * 1024);
    // Attached files: a few photos' worth of incompressible bytes.
    for (int i = 0; i < 4; ++i) {
        QFile f(folder + QStringLiteral("/_files/1/photo%1.jpg").arg(i));
        f.open(QIODevice::WriteOnly);
        QByteArray bytes(2 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        f.write(bytes);
    }
    const qint64 bookSize = folderSize(folder);

    QList<double> exportMs, importMs, tarMs;
    qint64 archiveSize = 0, tarSize = 0;
    const QString archive = dir.filePath("Big.kbook");
    const QString tarFile = dir.filePath("Big.tar.gz");
    // Export, import and tar take turns within a run, so a change in the machine's load touches
    // them alike.
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!BookArchive::WriteFolder(QString(), folder, archive, "Big")) {
            fprintf(stderr, "export failed\n");
            return 1;
        }
        exportMs << timer.nsecsElapsed() / 1e6;
        archiveSize = QFileInfo(archive).size();

        const QString target = dir.filePath(QStringLiteral("import%1").arg(run));
        QDir().mkpath(target);
        // Restarted after the target folder is made, so the figure is for unpacking alone.
        // Removing the folder below is not timed either.
        timer.restart();
        if (!kestZip::UnzipFolder(archive, target)) {
            fprintf(stderr, "import failed\n");
            return 1;
        }
        importMs << timer.nsecsElapsed() / 1e6;
        QDir(target).removeRecursively();

        // tar packs the same folder from its parent directory, and its output replaces that of the
        // previous run.
        timer.restart();
        QProcess tar;
        tar.start("sh", {"-c", QStringLiteral("tar -cf - -C '%1' Big | gzip -6 > '%2'").arg(books, tarFile)});
        tar.waitForFinished(-1);
        tarMs << timer.nsecsElapsed() / 1e6;
        tarSize = QFileInfo(tarFile).size();
    }
    printf("book folder          %8.1f MB\n", bookSize / 1048576.0);
    printf("export (.kbook)      %8.0f ms   archive %7.1f MB\n", best(exportMs), archiveSize / 1048576.0);
    printf("import (.kbook)      %8.0f ms\n", best(importMs));
    printf("tar | gzip -6        %8.0f ms   archive %7.1f MB\n", best(tarMs), tarSize / 1048576.0);
    // Best export against best tar time, which may come from different runs: 1,500 ms against
    // 1,000 ms prints 1.50.
    printf("export / tar-gzip    %8.2f     (target <= 2)\n", best(exportMs) / best(tarMs));
    fflush(stdout);
    // Frees the disk space of the big book before the next books are made. The two archives stay
    // until the temporary folder goes.
    QDir(books).removeRecursively();

    manyFiles(dir.path());
    if (!app.arguments().contains("small"))
        largeBook(dir.path());
    return 0;
}
