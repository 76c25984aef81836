// Setting a password on a book with 1,000 attached files of 100 KB and 10 of
// 20 MB: the time of the password operation (re-key and move of the files
// into the database) next to copying the same files with cp and to the
// driver's bare INSERT of the same bytes (one commit per file); then removing
// the password again (the files written back). Prints the times, the
// engine's peak heap and the rise of the process's peak resident memory.
#include "bench/BenchMemory.h"
#include "engine/AttachedFiles.h"
#include "storage/SQLiteCipherDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <sqlite3.h>

#include <cstdio>

namespace {

using BenchMemory::resetPeakRss;
using BenchMemory::statusKiB;

void writeRandom(const QString& path, int size, QRandomGenerator& rng)
{
    QByteArray bytes(size, Qt::Uninitialized);
    rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// Memory figures around one piece of work.
struct Measure
{
    double ms = 0;
    double heapPeakMB = 0;
    double rssRiseMB = 0;
};

template <class F> Measure measure(F work)
{
    Measure m;
    sqlite3_memory_highwater(1);
    const sqlite3_int64 heapBefore = sqlite3_memory_used();
    resetPeakRss();
    const long rssBefore = statusKiB("VmRSS");
    QElapsedTimer t;
    t.start();
    work();
    m.ms = double(t.nsecsElapsed()) / 1e6;
    m.heapPeakMB = double(sqlite3_memory_highwater(0) - heapBefore) / (1024 * 1024);
    m.rssRiseMB = double(statusKiB("VmHWM") - rssBefore) / 1024;
    return m;
}

void print(const char* label, const Measure& m, double floorMs)
{
    printf("%-42s %9.0f ms  %5.2fx cp  engine heap peak %6.1f MB  peak RSS rise %6.1f MB\n", label, m.ms,
        floorMs > 0 ? m.ms / floorMs : 0.0, m.heapPeakMB, m.rssRiseMB);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QSqlDatabase::registerSqlDriver("KSQLITE", new QSqlDriverCreator<SQLiteCipherDriver>);
    const int small = argc > 1 ? atoi(argv[1]) : 1000;
    const int large = argc > 2 ? atoi(argv[2]) : 10;
    const QString password = "bench password";

    QTemporaryDir dir;
    const QString book = dir.path() + "/Book";
    const QString files = book + "/_files";
    QDir().mkpath(files);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("KSQLITE", "make");
        db.setDatabaseName(book + "/KestBook1_0.kdb");
        db.open();
        QSqlQuery(db).exec("CREATE TABLE tMain (id INTEGER PRIMARY KEY, key TEXT)");
        db.close();
    }
    QSqlDatabase::removeDatabase("make");

    QRandomGenerator rng(16);
    for (int i = 0; i < small; ++i) {
        const QString folder = QStringLiteral("%1/%2").arg(files).arg(1 + i / 10);
        QDir().mkpath(folder);
        writeRandom(QStringLiteral("%1/file%2.bin").arg(folder).arg(i), 100 * 1024, rng);
    }
    for (int i = 0; i < large; ++i) {
        const QString folder = QStringLiteral("%1/%2").arg(files).arg(5000 + i);
        QDir().mkpath(folder);
        writeRandom(QStringLiteral("%1/large%2.bin").arg(folder).arg(i), 20 * 1024 * 1024, rng);
    }
    printf("%d files of 100 KB and %d of 20 MB (%.0f MB)\n", small, large,
        (small * 100.0 / 1024) + large * 20.0);

    // cp of the same files (sync included, as the database syncs its commits).
    QProcess::execute("sync", {});
    const Measure cp = measure([&] {
        QProcess::execute("cp", {"-r", files, dir.path() + "/copy"});
        QProcess::execute("sync", {});
    });
    print("cp -r (and sync)", cp, cp.ms);

    // The driver's bare INSERT of the same bytes into an encrypted database.
    const Measure bare = measure([&] {
        QSqlDatabase db = QSqlDatabase::addDatabase("KSQLITE", "bare");
        db.setDatabaseName(dir.path() + "/bare.kdb");
        db.setPassword(password);
        db.setConnectOptions("QSQLITE_CREATE_KEY");
        db.open();
        QSqlQuery q(db);
        q.exec("CREATE TABLE f (recId INTEGER, name TEXT, content BLOB)");
        QDirIterator it(dir.path() + "/copy", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            file.open(QIODevice::ReadOnly);
            const QByteArray content = file.readAll();
            q.prepare("INSERT INTO f (recId, name, content) VALUES (?, ?, ?)");
            q.addBindValue(1);
            q.addBindValue(it.fileName());
            q.addBindValue(content);
            if (!q.exec())
                fprintf(stderr, "insert: %s\n", qPrintable(q.lastError().text()));
        }
        q.finish();
        db.close();
    });
    QSqlDatabase::removeDatabase("bare");
    print("driver's bare INSERT, encrypted", bare, cp.ms);

    QStringList errors;
    bool ok = false;
    const Measure set
        = measure([&] { ok = AttachedFiles::ChangePassword(book, "Book", QString(), password, &errors); });
    print("setting the password (files moved in)", set, cp.ms);
    printf("  result %s, %d problems, %.2fx the bare INSERT\n", ok ? "ok" : "FAILED", int(errors.size()),
        set.ms / bare.ms);

    errors.clear();
    const Measure removed
        = measure([&] { ok = AttachedFiles::ChangePassword(book, "Book", password, QString(), &errors); });
    print("removing the password (files written back)", removed, cp.ms);
    printf("  result %s, %d problems\n", ok ? "ok" : "FAILED", int(errors.size()));
    return 0;
}
