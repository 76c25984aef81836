// Export and import of a book of about 100 MB (database of text rows plus
// attached files) as a ".kbook" archive, next to `tar` of the same folder
// piped through `gzip -6` in the same run. Prints times, sizes and the
// ratio of the export time to the tar/gzip time (target: at most 2).
#include "management/BookArchive.h"
#include "management/kestZip.h"
#include "storage/SQLiteCipherDriver.h"

#include "BenchBook.h"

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

namespace {
constexpr int kRuns = 3;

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
    auto* rng = QRandomGenerator::global();
    {
        QSqlDatabase db = BenchBook::open(file, "fill", QString());
        QSqlQuery q(db);
        q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, txt TEXT)");
        db.transaction();
        q.prepare("INSERT INTO t (txt) VALUES (?)");
        qint64 written = 0;
        while (written < targetBytes) {
            QString s;
            while (s.size() < 2000) {
                s += QLatin1String(words[rng->bounded(int(sizeof words / sizeof *words))]);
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

double best(const QList<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QSqlDatabase::registerSqlDriver("KSQLITE", new QSqlDriverCreator<SQLiteCipherDriver>);
    QTemporaryDir dir;
    const QString books = dir.filePath("Books");
    const QString folder = books + "/Big";
    QDir().mkpath(folder + "/_files/1");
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
        timer.restart();
        if (!kestZip::UnzipFolder(archive, target)) {
            fprintf(stderr, "import failed\n");
            return 1;
        }
        importMs << timer.nsecsElapsed() / 1e6;
        QDir(target).removeRecursively();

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
    printf("export / tar-gzip    %8.2f     (target <= 2)\n", best(exportMs) / best(tarMs));
    return 0;
}
