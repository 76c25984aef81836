// Resident memory of the program when idle: its main window shown, nothing
// left to do, in a process of its own, next to a bare QApplication with a
// shown QMainWindow in the same Qt libraries as the floor. Each side runs a
// few times; the smallest figure of each is the steadiest.
#include "bench/BenchMemory.h"
#include "shell/AppMain.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

// Once the event loop has emptied its queue twice over, prints the resident
// set and the peak in KiB and ends the loop.
void reportWhenIdle()
{
    QTimer::singleShot(0, [] {
        QTimer::singleShot(0, [] {
            printf("%ld %ld\n", BenchMemory::statusKiB("VmRSS"), BenchMemory::statusKiB("VmHWM"));
            fflush(stdout);
            QCoreApplication::quit();
        });
    });
}

int runProgram(char* argv0, const QString& folder)
{
    char* args[] = {argv0, nullptr};
    int count = 1;
    return RunKestBook(count, args, folder, [](MainWindow&) { reportWhenIdle(); });
}

int runBare(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1000, 700);
    window.show();
    reportWhenIdle();
    return app.exec();
}

// The child's figures: resident and peak KiB, or -1 when it failed.
QPair<long, long> measure(const QString& mode)
{
    QTemporaryDir folder;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {mode, folder.path()});
    if (!child.waitForFinished(120000))
        return {-1, -1};
    const QList<QByteArray> cells = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (cells.size() != 2)
        return {-1, -1};
    return {cells.at(0).toLong(), cells.at(1).toLong()};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 2 && qstrcmp(argv[1], "--program") == 0)
        return runProgram(argv[0], QString::fromLocal8Bit(argv[2]));
    if (argc > 1 && qstrcmp(argv[1], "--bare") == 0)
        return runBare(argc, argv);

    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int rounds = 3;
    long program = -1, programPeak = -1, bare = -1, barePeak = -1;
    for (int i = 0; i < rounds; ++i) {
        const QPair<long, long> p = measure(QStringLiteral("--program"));
        const QPair<long, long> b = measure(QStringLiteral("--bare"));
        if (p.first > 0 && (program < 0 || p.first < program))
            program = p.first, programPeak = p.second;
        if (b.first > 0 && (bare < 0 || b.first < bare))
            bare = b.first, barePeak = b.second;
    }
    if (program < 0 || bare < 0) {
        out << "a child did not report its memory\n";
        return 1;
    }
    out << QStringLiteral("idle program, main window shown   %1 MiB resident (peak %2 MiB)\n")
               .arg(program / 1024.0, 0, 'f', 1)
               .arg(programPeak / 1024.0, 0, 'f', 1);
    out << QStringLiteral("bare QApplication + QMainWindow   %1 MiB resident (peak %2 MiB)\n")
               .arg(bare / 1024.0, 0, 'f', 1)
               .arg(barePeak / 1024.0, 0, 'f', 1);
    out << QStringLiteral("the program's own share           %1 MiB, ratio %2 (best of %3 each)\n")
               .arg((program - bare) / 1024.0, 0, 'f', 1)
               .arg(double(program) / double(bare), 0, 'f', 2)
               .arg(rounds);
    return 0;
}
