// Page codec cost: a book of at least 50 MB, plain and encrypted, read by a
// full scan and by 10,000 random row reads, plus the raw per-page cost of
// the cipher and of the key derivation. Prints its figures.
#include "bench/BenchBook.h"
#include "storage/codec/PageCodec.h"
#include "storage/sql/SQLiteCipherDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>
#include <vector>

namespace {

// 53000 rows of 1000 characters hold 53,000,000 characters, just above the 52,428,800 bytes of 50
// MB.
constexpr int rows = 53000;
constexpr int textSize = 1000;
constexpr int randomReads = 10000;

struct Reads
{
    double scanMs = 0;
    double randomMs = 0;
};

Reads measure(const QString& file, const QString& password)
{
    Reads r;
    {
        // This block ends the query and the connection handle before removeDatabase, because Qt
        // requires that nothing still uses a connection being removed.
        QSqlDatabase db = BenchBook::open(file, "read", password);
        QSqlQuery q(db);
        q.exec("PRAGMA cache_size=100"); // pages come from the file, not the cache
        q.setForwardOnly(true);
        QElapsedTimer t;
        t.start();
        // The sum needs the length of every row's text but yields a single result row, so the scan
        // is timed without the cost of handing rows to Qt.
        q.exec("SELECT sum(length(txt)) FROM t");
        q.next();
        r.scanMs = double(t.nsecsElapsed()) / 1e6;

        // The fixed seed makes both books answer the same ids in the same order. bounded(rows)
        // gives 0 to 52999, so the added 1 makes ids 1 to 53000.
        QRandomGenerator rng(7);
        q.prepare("SELECT txt FROM t WHERE id = ?");
        t.restart();
        for (int i = 0; i < randomReads; ++i) {
            q.addBindValue(int(rng.bounded(rows)) + 1);
            q.exec();
            q.next();
        }
        r.randomMs = double(t.nsecsElapsed()) / 1e6;
        db.close();
    }
    QSqlDatabase::removeDatabase("read");
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The driver is registered before the first book is built or opened. Qt takes ownership of the
    // creator.
    QSqlDatabase::registerSqlDriver("KSQLITE", new QSqlDriverCreator<SQLiteCipherDriver>);
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.kdb");
    const QString enc = dir.filePath("enc.kdb");
    const QString password = "bench password";

    QElapsedTimer t;
    t.start();
    BenchBook::fill(plain, QString(), rows, textSize);
    const double buildPlain = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    BenchBook::fill(enc, password, rows, textSize);
    const double buildEnc = double(t.nsecsElapsed()) / 1e6;
    const double mb = double(QFileInfo(enc).size()) / (1024 * 1024);
    printf("book size: %.1f MB (plain %.1f MB)\n", mb, double(QFileInfo(plain).size()) / (1024 * 1024));
    printf("build: plain %.0f ms, encrypted %.0f ms\n", buildPlain, buildEnc);

    measure(plain, QString()); // warm the file cache
    measure(enc, password);
    const Reads p = measure(plain, QString());
    const Reads e = measure(enc, password);
    printf(
        "full scan: plain %.1f ms, encrypted %.1f ms, ratio %.2f\n", p.scanMs, e.scanMs, e.scanMs / p.scanMs);
    printf("%d random row reads: plain %.1f ms, encrypted %.1f ms, ratio %.2f\n", randomReads, p.randomMs,
        e.randomMs, e.randomMs / p.randomMs);
    // The sums are divided, not the two ratios averaged, so the slower kind of read weighs more:
    // plain 100 + 300 ms against encrypted 150 + 330 ms gives 1.20.
    printf(
        "read total ratio: %.2f (target at most 1.5)\n", (e.scanMs + e.randomMs) / (p.scanMs + p.randomMs));

    // Raw codec cost per 4 KiB page.
    PageCodec codec(PageCodec::databaseKey("bench"));
    std::vector<uint8_t> page(4096, 0x5a);
    const int n = 20000;
    t.restart();
    // The buffer is both input and output, so each round enciphers the result of the one before.
    // Page numbers run from 2 to 20001.
    for (int i = 0; i < n; ++i)
        codec.encryptPage(uint32_t(i + 2), page.data(), page.data(), 4096);
    // Nanoseconds are divided by 1000 and by the 20000 pages: 40,000,000 ns in all is 2 us a page.
    const double encUs = double(t.nsecsElapsed()) / 1e3 / n;
    t.restart();
    for (int i = 0; i < n; ++i)
        codec.decryptPage(uint32_t(i + 2), page.data(), 4096);
    const double decUs = double(t.nsecsElapsed()) / 1e3 / n;
    printf("codec per 4 KiB page: encrypt %.2f us, decrypt %.2f us\n", encUs, decUs);

    t.restart();
    PageCodec::databaseKey("bench");
    printf("key derivation (once per open): %.2f ms\n", double(t.nsecsElapsed()) / 1e6);
    return 0;
}
