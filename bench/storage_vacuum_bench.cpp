// VACUUM of a 50 MB book, protected and plain: time, the engine's peak heap
// and the process's peak resident memory during the VACUUM, with its
// temporary copy in an enciphered temporary file (the program's way) and,
// for comparison, kept in memory (temp_store=MEMORY). Prints its figures.
#include "bench/BenchBook.h"
#include "bench/BenchMemory.h"
#include "storage/sql/SQLiteCipherDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int rows = 53000;
constexpr int textSize = 1000;

using BenchMemory::resetPeakRss;
using BenchMemory::statusKiB;

void vacuum(const QString& dir, const char* label, const QString& password, const char* tempStore)
{
    const QString file = dir + "/" + label + ".kdb";
    // a third of the rows deleted, so that VACUUM has free pages to drop
    BenchBook::fill(file, password, rows, textSize, "DELETE FROM t WHERE id % 3 = 0");
    const double before = double(QFileInfo(file).size()) / (1024 * 1024);
    double ms = 0;
    sqlite3_int64 heapPeak = 0;
    long rssRise = 0;
    bool ok = false;
    {
        QSqlDatabase db = BenchBook::open(file, "vacuum", password);
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA temp_store=%1").arg(tempStore));
        q.exec("SELECT count(*) FROM t"); // the schema is read before measuring
        q.finish();
        sqlite3_memory_highwater(1);
        const sqlite3_int64 heapBefore = sqlite3_memory_used();
        resetPeakRss();
        const long rssBefore = statusKiB("VmRSS");
        QElapsedTimer t;
        t.start();
        ok = q.exec("VACUUM");
        ms = double(t.nsecsElapsed()) / 1e6;
        heapPeak = sqlite3_memory_highwater(0) - heapBefore;
        rssRise = statusKiB("VmHWM") - rssBefore;
        if (!ok)
            fprintf(stderr, "VACUUM failed: %s\n", qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase("vacuum");
    const double after = double(QFileInfo(file).size()) / (1024 * 1024);
    printf("%-34s %6.1f MB -> %5.1f MB  %8.0f ms  engine heap peak %7.1f MB  peak RSS rise %7.1f MB%s\n",
        label, before, after, ms, double(heapPeak) / (1024 * 1024), double(rssRise) / 1024,
        ok ? "" : "  FAILED");
    QFile::remove(file);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QSqlDatabase::registerSqlDriver("KSQLITE", new QSqlDriverCreator<SQLiteCipherDriver>);
    QTemporaryDir dir;
    printf("VACUUM of a book of %d rows of %d characters, a third of them deleted\n", rows, textSize);
    vacuum(dir.path(), "protected, enciphered temp file", "bench pw", "DEFAULT");
    vacuum(dir.path(), "protected, temp_store=MEMORY", "bench pw", "MEMORY");
    vacuum(dir.path(), "plain, enciphered temp file", QString(), "DEFAULT");
    return 0;
}
