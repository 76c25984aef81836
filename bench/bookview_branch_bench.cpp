// Branch export and import with the attached files of the branch's records,
// through the book page's branch transfer, next to the floor of the same work
// by stock tools in the same run: the branch's rows copied by one INSERT ...
// SELECT per table (sqlite3), plus its record folders packed by tar | gzip -6
// (export), or unpacked by gzip -d | tar and synced (import). Medians of
// alternating runs, each with the growth of the peak resident set.
// `bench_bookview_branch RUNS` sets the number of runs (5).
#include "bench/BenchMemory.h"
#include "bench/BenchPage.h"
#include "bookview/branch/BranchTransfer.h"
#include "bookview/page/formBook.h"
#include "management/archive/kestZip.h"
#include "tests/support/BookSchema.h"
#include "tests/support/FakeBookPageHost.h"
#include "tests/support/ModalAnswerer.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {
using BenchPage::Book;

constexpr int kRecords = 20000;
// The branch has to end on a multiple of 100 (here 12000). The plain records hang on the first
// record of their hundred, so with an end at 12050 record 12051 would get parent 12001, inside the
// branch, and the branch would hold more than kBranch records.
constexpr int kRoot = 10001; // the branch: kRoot .. kRoot + kBranch - 1
constexpr int kBranch = 2000;
constexpr int kWithFiles = 200; // the first records of the branch have files
constexpr int kFilesEach = 5;
// Keep this a multiple of 4: the noise files are filled in whole 32-bit words, 98304 / 4 = 24576
// of them.
constexpr int kFileSize = 96 * 1024;

// Words from a small vocabulary for the text files, noise for the others.
QByteArray fileContent(int n)
{
    QByteArray bytes;
    bytes.reserve(kFileSize);
    auto* rng = QRandomGenerator::global();
    // With kFilesEach = 5, n % 5 is the file's place in its record's folder: file0 to file2 are
    // text that deflates well, file3 and file4 noise that hardly shrinks.
    if (n % 5 < 3) {
        static const char* const words[] = {"meeting", "project", "report", "call", "review", "garden",
            "travel", "invoice", "family", "budget", "doctor", "school", "letter", "order", "plan"};
        while (bytes.size() < kFileSize) {
            bytes += words[rng->bounded(int(sizeof words / sizeof *words))];
            bytes += rng->bounded(8) == 0 ? QByteArray::number(rng->bounded(100000)) + ". " : " ";
        }
        // The last word may run past the end. The cut gives the exact size that makeBook compares
        // with what it wrote.
        bytes.truncate(kFileSize);
    } else {
        bytes.resize(kFileSize);
        rng->fillRange(reinterpret_cast<quint32*>(bytes.data()), kFileSize / 4);
    }
    return bytes;
}

// Builds the book in two steps: the rows in one transaction through the sqlite3 tool, then a
// folder named after the record id for each of the first kWithFiles records of the branch. It runs
// before the program opens its own connection.
bool makeBook(const QString& dbPath, const QString& filesFolder)
{
    // Inside the branch the parent is kRoot + (x - kRoot - 1) / 10, a tree with ten children to a
    // record: 10002 to 10011 go under 10001, 10012 under 10002. Outside it, record 257 goes under
    // 201, and 201 is at the top. The space in `% 100` keeps QString::arg from taking it for a
    // place marker.
    const QString sql
        = QStringLiteral("BEGIN;"
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1)"
                         " INSERT INTO tMain (id, parId, sequence, createTime, value, name)"
                         " SELECT x,"
                         "  CASE WHEN x = %2 THEN 0"
                         "       WHEN x > %2 AND x < %2 + %3 THEN %2 + (x - %2 - 1) / 10"
                         "       WHEN (x - 1) % 100 = 0 THEN 0 ELSE x - (x - 1) % 100 END,"
                         "  x % 100 + 1, 1600000000000 + x, 'Record ' || x, 'Title' FROM c;"
                         "INSERT INTO tString (recId, sequence, name, value) SELECT id, 1, 'S', 'string "
                         "value ' || id FROM tMain;"
                         "INSERT INTO tText (recId, sequence, name, value) SELECT id, 2, 'T', 'a longer text "
                         "of the record ' || id FROM tMain;"
                         "COMMIT;\n")
              .arg(kRecords)
              .arg(kRoot)
              .arg(kBranch);
    if (!BookSchema::create(dbPath) || !BenchPage::runSqlite(dbPath, sql))
        return false;
    // Counts on across the folders, from 0 to 999, and picks text or noise in fileContent.
    int n = 0;
    for (int id = kRoot; id < kRoot + kWithFiles; ++id) {
        const QString folder = QDir(filesFolder).filePath(QString::number(id));
        QDir().mkpath(folder);
        for (int i = 0; i < kFilesEach; ++i) {
            QFile file(QDir(folder).filePath(QStringLiteral("file%1.bin").arg(i)));
            if (!file.open(QIODevice::WriteOnly) || file.write(fileContent(n++)) != kFileSize)
                return false;
        }
    }
    return true;
}

// Processor time (user and system) of this process and of its waited-for
// children, in ms.
double processorMs()
{
    double ms = 0;
    // The floor's work runs in child processes and the program's in this one, so both are added up
    // to make the figures comparable.
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage {};
        getrusage(who, &usage);
        ms += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    return ms;
}

// Runs `work` once and gives its wall time in ms. The growth is the peak resident set during the
// work less the resident set before it, of this process alone. `*growthKiB` is overwritten, but
// `*cpuMs` is added to, so the caller must start it at 0 and can sum several runs in it. A failed
// run ends the program, so no median is made from it.
double timed(const std::function<bool()>& work, long* growthKiB = nullptr, double* cpuMs = nullptr)
{
    const long before = BenchMemory::statusKiB("VmRSS");
    BenchMemory::resetPeakRss();
    const double cpuBefore = processorMs();
    QElapsedTimer t;
    t.start();
    const bool ok = work();
    const double ms = t.nsecsElapsed() / 1e6;
    if (cpuMs)
        *cpuMs += processorMs() - cpuBefore;
    if (growthKiB)
        *growthKiB = BenchMemory::statusKiB("VmHWM") - before;
    if (!ok) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return ms;
}

// QProcess::execute gives a negative value when the shell can't be started or crashes, so 0 alone
// counts as success.
bool shell(const QString& command)
{
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}) == 0;
}

// Quotes a path for the shell command. The path must not hold a single quote itself, as none is
// escaped.
QString quoted(const QString& path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

// The branch's rows into a fresh book (made beforehand) by the stock tool.
bool rowsFloor(const QString& dbPath, const QString& target)
{
    QString sql = QStringLiteral("ATTACH '%1' AS f;BEGIN;").arg(target);
    // BETWEEN takes in both ends, hence the - 1: ids 10001 to 12000. SELECT * relies on both books
    // having the same columns in the same order, which holds as BookSchema::create makes both.
    sql += QStringLiteral("INSERT INTO f.tMain SELECT * FROM tMain WHERE id BETWEEN %1 AND %2;")
               .arg(kRoot)
               .arg(kRoot + kBranch - 1);
    for (const char* table : {"tString", "tText", "tNumber", "tLink", "tDateTime", "tTags", "tEvent"})
        sql += QStringLiteral("INSERT INTO f.%1 SELECT * FROM %1 WHERE recId BETWEEN %2 AND %3;")
                   .arg(QLatin1String(table))
                   .arg(kRoot)
                   .arg(kRoot + kBranch - 1);
    sql += QStringLiteral("COMMIT;\n");
    return BenchPage::runSqlite(dbPath, sql);
}

// Needs at least one value. For an even number of runs it gives the upper of the two middle
// values, not their mean.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

long largest(const QList<long>& values)
{
    return *std::max_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // atoi gives 0 for text that is no number. At least one run is needed, since median() and
    // largest() read from the lists and the processor times are divided by `runs`.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    BenchPage::Services services;
    BenchPage::Folder folder;
    const QString bookFolder = QDir(folder.books).filePath(Book);
    const QString filesFolder = QDir(bookFolder).filePath(QStringLiteral("_files"));
    if (!makeBook(folder.dbPath, filesFolder)) {
        std::fprintf(stderr, "could not build the book\n");
        return 1;
    }
    // Names relative to `filesFolder`, where tar is sent with -C, so that the tarball holds the
    // branch's folders and no others.
    QStringList recordFolders;
    for (int id = kRoot; id < kRoot + kWithFiles; ++id)
        recordFolders << QString::number(id);

    FakeBookPageHost host(folder.books);
    host.currentBook = Book;
    QSqlDatabase db = BenchPage::openBook(folder.dbPath);
    auto* page = new formBook(&host, Book, false, -1, false);
    const QString work = folder.dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    const QString archive = QDir(work).filePath(QStringLiteral("branch.kbook"));
    const QString tarball = QDir(work).filePath(QStringLiteral("floor.tar.gz"));
    const QString unpacked = QDir(work).filePath(QStringLiteral("unpacked"));

    QList<double> floorExport, floorImport, exportMs, importMs, unpackMs;
    QList<long> exportKiB, importKiB;
    // Processor time of every run, the floor's children included.
    double floorExportCpu = 0, floorImportCpu = 0, exportCpu = 0, importCpu = 0;
    for (int i = 0; i < runs; ++i) {
        // A new target for each run, so that the rows copied never meet those of the run before.
        // Making it is not timed.
        const QString rowsTarget = QDir(work).filePath(QStringLiteral("rows%1.kdb").arg(i));
        if (!BookSchema::create(rowsTarget))
            return 1;
        double rowsCpu = 0;
        // The row copy is measured once a run and its time counted in both floors, as export and
        // import each have to write the branch's rows. That is why its processor time goes to a
        // local first and is then added to both sums.
        const double rows = timed([&] { return rowsFloor(folder.dbPath, rowsTarget); }, nullptr, &rowsCpu);
        floorExportCpu += rowsCpu;
        floorImportCpu += rowsCpu;
        floorExport << rows
                + timed(
                    [&] {
                        // The sync makes the floor wait until the data has reached the disk, not
                        // just the page cache.
                        return shell(QStringLiteral("tar -cf - -C %1 %2 | gzip -6 > %3 && sync -f %3")
                                         .arg(quoted(filesFolder), recordFolders.join(QLatin1Char(' ')),
                                             quoted(tarball)));
                    },
                    nullptr, &floorExportCpu);
        // Emptied outside the timing, so that clearing the last run's files is not charged to the
        // floor. The import floor then unpacks the tarball that the export floor has just written.
        QDir(unpacked).removeRecursively();
        QDir().mkpath(unpacked);
        floorImport << rows
                + timed(
                    [&] {
                        return shell(QStringLiteral("gzip -dc %1 | tar -xf - -C %2 && sync -f %2")
                                         .arg(quoted(tarball), quoted(unpacked)));
                    },
                    nullptr, &floorImportCpu);

        long grown = 0;
        exportMs << timed(
            [&] {
                projectInfo info;
                info.name = QStringLiteral("Branch");
                info.path = archive;
                info.version = QStringLiteral("1.0");
                info.id = kRoot;
                page->branches()->exportBranch(info);
                return host.messages.isEmpty() && QFileInfo::exists(archive);
            },
            &grown, &exportCpu);
        exportKiB << grown;

        // Presses OK in the import's dialog, which would otherwise wait for a user. It must be in
        // place before importBranch is called, and the time of the dialog is part of the import's
        // figure.
        ModalAnswerer answerer;
        answerer.setHandler([](QWidget* w) {
            if (w->objectName() == QLatin1String("modalImport"))
                w->findChild<QPushButton*>(QStringLiteral("ctrl_Ok"))->click();
        });
        // Each import adds the branch's 2,000 records to the same book, so the book grows from run
        // to run: 20,000 records before the first import, 28,000 before the fifth. The branch
        // exported stays the one at kRoot.
        importMs << timed(
            [&] {
                page->branches()->importBranch(archive, 0, 1);
                return host.messages.isEmpty();
            },
            &grown, &importCpu);
        importKiB << grown;

        // The unpacking alone, as the import does it first.
        const QString alone = QDir(work).filePath(QStringLiteral("alone"));
        QDir(alone).removeRecursively();
        QDir().mkpath(alone);
        // Measured apart from the import, and without a processor time sum, so that it doesn't
        // enter importCpu.
        unpackMs << timed([&] { return kestZip::UnzipFolder(archive, alone, kestZip::Unpack::WorkFiles); });
    }
    // The connection opened above, found again by the book's name.
    const QSqlDatabase check = QSqlDatabase::database(Book);
    QSqlQuery count(check);
    count.exec(QStringLiteral("SELECT count(*) FROM tMain"));
    // When the count fails, -1 can't match the expected total, so the program ends with 1.
    const int total = count.next() ? count.value(0).toInt() : -1;

    QTextStream out(stdout);
    out << "book: " << kRecords << " records; branch: " << kBranch << " records, " << kWithFiles * kFilesEach
        << " files of " << kFileSize / 1024 << " KiB (3 of 5 text, 2 noise); medians of " << runs
        << " runs\n";
    const double fe = median(floorExport), fi = median(floorImport), e = median(exportMs),
                 im = median(importMs);
    out << QStringLiteral("floor export (INSERT ... SELECT + tar | gzip -6): %1 ms\n").arg(fe, 0, 'f', 1);
    out << QStringLiteral("floor import (INSERT ... SELECT + gzip -d | tar, sync): %1 ms\n")
               .arg(fi, 0, 'f', 1);
    // Times are medians, but the memory growth is the largest of the runs. A ratio below 1 means
    // faster than the stock tools.
    out << QStringLiteral("export: %1 ms, %2 x floor, peak resident growth %3 MiB\n")
               .arg(e, 0, 'f', 1)
               .arg(e / fe, 0, 'f', 2)
               .arg(largest(exportKiB) / 1024.0, 0, 'f', 1);
    out << QStringLiteral("import: %1 ms, %2 x floor, peak resident growth %3 MiB\n")
               .arg(im, 0, 'f', 1)
               .arg(im / fi, 0, 'f', 2)
               .arg(largest(importKiB) / 1024.0, 0, 'f', 1);
    out << QStringLiteral("    of which the unpacking alone: %1 ms\n").arg(median(unpackMs), 0, 'f', 1);
    // The archive's bodies are deflated on several threads: the processor
    // time beside the floor's tells the work done from the time waited.
    out << QStringLiteral("processor time per run: export %1 ms (floor %2 ms), import %3 ms (floor %4 ms)\n")
               .arg(exportCpu / runs, 0, 'f', 1)
               .arg(floorExportCpu / runs, 0, 'f', 1)
               .arg(importCpu / runs, 0, 'f', 1)
               .arg(floorImportCpu / runs, 0, 'f', 1);
    // The page was given a pointer to `host`, so it goes first, before main's locals are
    // destroyed.
    delete page;
    // Checks that the imports brought in whole branches: after 5 runs the book must hold 20,000 +
    // 5 * 2,000 = 30,000 records. The figures are printed either way.
    return total == kRecords + runs * kBranch ? 0 : 1;
}
