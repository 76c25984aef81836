// Setting and removing a book's password with its attached files moved into
// the database and back, beside the floor of the same bytes encrypted by
// `openssl enc -aes-256-cbc` (a child process, in the same run).
// Two books: many files (by default 2,000 files of 1 GiB together, 10 to a
// record folder) and one large file (600 MiB). Prints each time, its ratio
// to the floor and the rise of the process's peak resident memory.
// Arguments: number of files, their MiB together, MiB of the large file.
#include "bench/BenchMemory.h"
#include "engine/files/AttachedFiles.h"
#include "storage/sql/SQLiteCipherDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using BenchMemory::resetPeakRss;
using BenchMemory::statusKiB;

void writeRandom(const QString& path, qint64 size, QRandomGenerator& rng)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray bytes(int(std::min<qint64>(size, 4 << 20)), Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const int n = int(std::min<qint64>(left, bytes.size()));
        rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), n / 4);
        f.write(bytes.constData(), n);
        left -= n;
    }
}

struct Measure
{
    double ms = 0;
    double rssRiseMB = 0;
    double rekeyMs = 0; // of a password operation: until the database has its new key
};

QElapsedTimer* running = nullptr;
double rekeyedAt = 0;

void noteRekey(AttachedFiles::MoveStep step, int)
{
    if (step == AttachedFiles::MoveStep::Rekeyed && running)
        rekeyedAt = double(running->nsecsElapsed()) / 1e6;
}

template <class F> Measure measure(F work)
{
    Measure m;
    resetPeakRss();
    const long rssBefore = statusKiB("VmRSS");
    QElapsedTimer t;
    t.start();
    running = &t;
    rekeyedAt = 0;
    work();
    m.ms = double(t.nsecsElapsed()) / 1e6;
    running = nullptr;
    m.rekeyMs = rekeyedAt;
    m.rssRiseMB = double(statusKiB("VmHWM") - rssBefore) / 1024;
    return m;
}

void print(const char* label, const Measure& m, double floorMs)
{
    printf("  %-36s %9.0f ms  %5.2fx floor  peak RSS rise %7.1f MB", label, m.ms,
        floorMs > 0 ? m.ms / floorMs : 0.0, m.rssRiseMB);
    if (m.rekeyMs > 0)
        printf("  (re-key %.0f ms, files %.0f ms)", m.rekeyMs, m.ms - m.rekeyMs);
    printf("\n");
    fflush(stdout);
}

// A plain book folder with its record table.
QString makeBook(const QString& root, const QString& name)
{
    const QString book = root + "/" + name;
    QDir().mkpath(book + "/_files");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("KSQLITE", "make");
        db.setDatabaseName(book + "/KestBook1_0.kdb");
        db.open();
        QSqlQuery(db).exec("CREATE TABLE tMain (id INTEGER PRIMARY KEY, key TEXT)");
        db.close();
    }
    QSqlDatabase::removeDatabase("make");
    return book;
}

// The floor: every attached file's bytes through openssl enc into one file.
Measure opensslFloor(const QString& files, const QString& out)
{
    return measure([&] {
        QProcess::execute("sh",
            {"-c",
                QStringLiteral("find '%1' -type f -exec cat {} + | openssl enc -aes-256-cbc -pbkdf2 -pass "
                               "pass:bench -out '%2'")
                    .arg(files, out)});
    });
}

void run(const QString& root, const char* title, const QString& book, const QString& password)
{
    QProcess::execute("sync", {});
    printf("%s\n", title);
    const Measure floor = opensslFloor(book + "/_files", root + "/floor.enc");
    print("openssl enc -aes-256-cbc (floor)", floor, floor.ms);
    QFile::remove(root + "/floor.enc");
    QProcess::execute("sync", {});

    QStringList errors;
    bool ok = false;
    const Measure set
        = measure([&] { ok = AttachedFiles::ChangePassword(book, "Book", QString(), password, &errors); });
    print("setting the password (files in)", set, floor.ms);
    if (!ok || !errors.isEmpty())
        printf("  FAILED: %s\n", qPrintable(errors.join("; ")));
    QProcess::execute("sync", {});

    errors.clear();
    const Measure removed
        = measure([&] { ok = AttachedFiles::ChangePassword(book, "Book", password, QString(), &errors); });
    print("removing the password (files out)", removed, floor.ms);
    if (!ok || !errors.isEmpty())
        printf("  FAILED: %s\n", qPrintable(errors.join("; ")));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QSqlDatabase::registerSqlDriver("KSQLITE", new QSqlDriverCreator<SQLiteCipherDriver>);
    AttachedFiles::SetMoveStepHook(noteRekey);
    const int count = argc > 1 ? atoi(argv[1]) : 2000;
    const qint64 totalMiB = argc > 2 ? atoll(argv[2]) : 1024;
    const qint64 largeMiB = argc > 3 ? atoll(argv[3]) : 600;
    const QString password = "bench password";

    QTemporaryDir dir;
    QRandomGenerator rng(16);

    const QString many = makeBook(dir.path(), "Many");
    const qint64 each = (totalMiB << 20) / std::max(count, 1);
    for (int i = 0; i < count; ++i) {
        const QString folder = QStringLiteral("%1/_files/%2").arg(many).arg(1 + i / 10);
        QDir().mkpath(folder);
        writeRandom(QStringLiteral("%1/file%2.bin").arg(folder).arg(i), each, rng);
    }
    char title[128];
    snprintf(title, sizeof title, "%d files of %lld KiB (%lld MiB), 10 to a record folder", count,
        (long long)(each >> 10), (long long)totalMiB);
    run(dir.path(), title, many, password);
    QDir(many).removeRecursively();

    if (largeMiB > 0) {
        const QString large = makeBook(dir.path(), "Large");
        QDir().mkpath(large + "/_files/7");
        writeRandom(large + "/_files/7/large.bin", largeMiB << 20, rng);
        snprintf(title, sizeof title, "one file of %lld MiB", (long long)largeMiB);
        run(dir.path(), title, large, password);
    }
    return 0;
}
