// A served book's snapshot: a book of about 55 MB, plain and encrypted, held
// in exclusive locking mode as a served book is, copied a step of the
// program's pages per turn. Prints the longest step (what one turn of the
// served clients waits for), the whole copy, and the floor: a plain copy of
// the file's bytes, in the same run; resident memory beside them.
#include "bench/BenchBook.h"
#include "bench/BenchMemory.h"
#include "storage/book/BookSnapshot.h"
#include "storage/sql/SQLiteCipherDriver.h"
#include "storage/sql/SqliteConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int rows = 53000;
constexpr int textSize = 1000;

struct Copy
{
    double wholeMs = 0;
    double longestStepMs = 0;
    int steps = 0;
    long peakGrowthKiB = 0;
};

Copy snapshot(const QString& file, const QString& password, const QString& target)
{
    Copy c;
    {
        QSqlDatabase db = BenchBook::open(file, "served", password);
        QSqlQuery q(db);
        q.exec("PRAGMA locking_mode = EXCLUSIVE");
        q.exec("BEGIN EXCLUSIVE");
        q.exec("COMMIT");
        BenchMemory::resetPeakRss();
        const long before = BenchMemory::statusKiB("VmRSS");
        BookSnapshot copy(sqliteConnectionOf(db), target);
        const int pages = SnapshotLimits::Get().pagesPerStep;
        QElapsedTimer whole;
        whole.start();
        BookSnapshot::Progress progress = BookSnapshot::More;
        while (progress == BookSnapshot::More) {
            QElapsedTimer step;
            step.start();
            progress = copy.Step(pages);
            c.longestStepMs = qMax(c.longestStepMs, double(step.nsecsElapsed()) / 1e6);
            ++c.steps;
        }
        c.wholeMs = double(whole.nsecsElapsed()) / 1e6;
        c.peakGrowthKiB = BenchMemory::statusKiB("VmHWM") - before;
        if (progress != BookSnapshot::Done)
            fprintf(stderr, "snapshot failed\n");
        db.close();
    }
    QSqlDatabase::removeDatabase("served");
    QFile::remove(target);
    return c;
}

double fileCopyMs(const QString& file, const QString& target)
{
    QElapsedTimer t;
    t.start();
    QFile::copy(file, target);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    QFile::remove(target);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QSqlDatabase::registerSqlDriver("KSQLITE", new QSqlDriverCreator<SQLiteCipherDriver>);
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.kdb");
    const QString enc = dir.filePath("enc.kdb");
    const QString target = dir.filePath("copy.kdb.part");
    const QString password = "bench password";
    BenchBook::fill(plain, QString(), rows, textSize);
    BenchBook::fill(enc, password, rows, textSize);
    printf("book size: %.1f MB, %d pages a step\n", double(QFileInfo(enc).size()) / (1024 * 1024),
        SnapshotLimits::Get().pagesPerStep);

    fileCopyMs(plain, target); // warm the file cache
    const double floor = fileCopyMs(plain, target);
    printf("floor (file copy): %.1f ms\n", floor);
    for (const auto& [name, file, key] :
        {std::make_tuple("plain", plain, QString()), std::make_tuple("encrypted", enc, password)}) {
        snapshot(file, key, target); // warm
        const Copy c = snapshot(file, key, target);
        printf("%s: whole copy %.1f ms (%.2f x floor) in %d steps, longest step %.1f ms, peak RSS growth %ld "
               "KiB, RSS %ld KiB\n",
            name, c.wholeMs, c.wholeMs / floor, c.steps, c.longestStepMs, c.peakGrowthKiB,
            BenchMemory::statusKiB("VmRSS"));
    }
    return 0;
}
