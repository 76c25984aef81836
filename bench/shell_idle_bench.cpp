// Resident memory and heap of the program when idle: its main window shown,
// nothing left to do, in a process of its own, without a book and with a book
// of 100 groups of 100 items open, next to a bare QApplication with a shown
// QMainWindow in the same Qt libraries as the floor. The program runs once
// more with the toolkit's OpenGL integration asked for by the user, to show
// what leaving it out saves. Each side runs a few times; the smallest figure
// of each is the steadiest. Run it on the X11 display to compare with other
// programs (QT_QPA_PLATFORM=xcb).
#include "bench/BenchMemory.h"
#include "bench/BenchPage.h"
#include "shell/app/AppMain.h"
#include "shell/window/MainWindow.h"
#include "storage/sql/DB.h"
#include "storage/sql/SQLiteCipherDriver.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QProcess>
#include <QSqlDriverCreator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>
#include <malloc.h>

namespace {

const QString BookName = QStringLiteral("Bench");

// Once the event loop has emptied its queue twice over, prints the resident
// set, the peak and the heap in use in KiB and ends the loop.
void reportWhenIdle()
{
    QTimer::singleShot(0, [] {
        QTimer::singleShot(0, [] {
            printf("%ld %ld %ld\n", BenchMemory::statusKiB("VmRSS"), BenchMemory::statusKiB("VmHWM"),
                long(mallinfo2().uordblks / 1024));
            fflush(stdout);
            QCoreApplication::quit();
        });
    });
}

// Clicks the book's button, then reports once its tree is filled and the
// window has been idle for a moment.
void openBookThenReport(MainWindow& window)
{
    for (QToolButton* b : window.findChildren<QToolButton*>(QStringLiteral("tool_")))
        if (b->text() == BookName)
            b->click();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll] {
        for (QTreeWidget* tree : window.findChildren<QTreeWidget*>())
            if (tree->isVisible() && tree->topLevelItemCount() > 0) {
                poll->stop();
                QTimer::singleShot(1000, &window, [] { reportWhenIdle(); });
                return;
            }
    });
    poll->start(50);
}

int runProgram(char* argv0, const QString& folder, bool withBook)
{
    char* args[] = {argv0, nullptr};
    int count = 1;
    return RunKestBook(count, args, folder, [withBook](MainWindow& window) {
        if (withBook)
            openBookThenReport(window);
        else
            reportWhenIdle();
    });
}

// A books folder beside the program with the book of 100 groups of 100
// items, each with a title and three short values.
bool makeBook(const QString& folder)
{
    const QString dir = QDir(folder).filePath(QStringLiteral("Books/") + BookName);
    QDir().mkpath(dir);
    const QString file = QDir(dir).filePath(QStringLiteral("KestBook1_0.kdb"));
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(file);
        made = DB::CreateSystemTables(&db);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    return made
        && BenchPage::runSqlite(file,
            QStringLiteral(
                "BEGIN;"
                "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 100)"
                " INSERT INTO tMain (id, parId, sequence, createTime, value) SELECT i, 0, i, 0, 'Group ' || "
                "i "
                "FROM g;"
                "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 100),"
                " n(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM n WHERE j < 100)"
                " INSERT INTO tMain (parId, sequence, createTime, value) SELECT i, j, 0, 'Item ' || i || '.' "
                "|| j"
                " FROM g, n;"
                "INSERT INTO tString (recId, sequence, name, value) SELECT id, s.k, 'Value ' || s.k, 'v' || "
                "id "
                "FROM tMain, (SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3) s WHERE parId > 0;"
                "COMMIT;"));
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

// A child's figures in KiB: resident, peak and heap in use; -1 when it failed.
struct Figures
{
    long resident = -1;
    long peak = -1;
    long heap = -1;
};

Figures measure(const QString& mode, const QString& folder, const QString& glIntegration = QString())
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!glIntegration.isEmpty())
        environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), glIntegration);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {mode, folder});
    if (!child.waitForFinished(120000))
        return {};
    const QList<QByteArray> cells = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (cells.size() != 3)
        return {};
    return {cells.at(0).toLong(), cells.at(1).toLong(), cells.at(2).toLong()};
}

// Keeps the run of the smallest resident set.
void keepLeast(Figures& best, const Figures& run)
{
    if (run.resident > 0 && (best.resident < 0 || run.resident < best.resident))
        best = run;
}

QString line(const char* what, const Figures& f)
{
    return QStringLiteral("%1 %2 MiB resident (peak %3 MiB), heap in use %4 MiB\n")
        .arg(QString::fromLatin1(what), -44)
        .arg(f.resident / 1024.0, 0, 'f', 1)
        .arg(f.peak / 1024.0, 0, 'f', 1)
        .arg(f.heap / 1024.0, 0, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 2 && qstrcmp(argv[1], "--program") == 0)
        return runProgram(argv[0], QString::fromLocal8Bit(argv[2]), false);
    if (argc > 2 && qstrcmp(argv[1], "--book") == 0)
        return runProgram(argv[0], QString::fromLocal8Bit(argv[2]), true);
    if (argc > 1 && qstrcmp(argv[1], "--bare") == 0)
        return runBare(argc, argv);

    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QSqlDatabase::registerSqlDriver(QStringLiteral("KSQLITE"), new QSqlDriverCreator<SQLiteCipherDriver>);
    QTemporaryDir empty, withBook;
    if (!makeBook(withBook.path())) {
        out << "the book could not be written\n";
        return 1;
    }
    const int rounds = 3;
    Figures program, book, bookWithGl, bare;
    for (int i = 0; i < rounds; ++i) {
        keepLeast(program, measure(QStringLiteral("--program"), empty.path()));
        keepLeast(book, measure(QStringLiteral("--book"), withBook.path()));
        keepLeast(bookWithGl, measure(QStringLiteral("--book"), withBook.path(), QStringLiteral("xcb_glx")));
        keepLeast(bare, measure(QStringLiteral("--bare"), empty.path()));
    }
    if (program.resident < 0 || book.resident < 0 || bare.resident < 0) {
        out << "a child did not report its memory\n";
        return 1;
    }
    out << "platform " << qgetenv("QT_QPA_PLATFORM") << ", best of " << rounds << " each\n";
    out << line("idle program, main window shown", program);
    out << line("idle program, 10,000-item book open", book);
    out << line("  the same with the user's xcb_glx setting", bookWithGl);
    out << line("bare QApplication + QMainWindow", bare);
    out << QStringLiteral(
        "the program's own share, no book            %1 MiB resident, ratio %2; heap %3 MiB, "
        "ratio %4\n")
               .arg((program.resident - bare.resident) / 1024.0, 0, 'f', 1)
               .arg(double(program.resident) / double(bare.resident), 0, 'f', 2)
               .arg((program.heap - bare.heap) / 1024.0, 0, 'f', 1)
               .arg(double(program.heap) / double(qMax(1L, bare.heap)), 0, 'f', 2);
    return 0;
}
