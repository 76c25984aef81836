// Filling the Control page's book list and tables and the main window's
// left column from a Books folder of 500 books (local, network and
// connections mixed), each against a bare listing of the folder with the
// same ini reads. Prints the best and the median of several runs. The target
// is the page and a column whose buttons are all built new (as at the
// program's start): within 3 times the bare listing and under 1 second.
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/secrets/StoredPassword.h"
#include "core/text/Translator.h"
#include "management/books/sdiBooks.h"
#include "shell/window/MainWindow.h"
#include "tests/management/BookCatalogueProbe.h"
#include "tests/shell/MainWindowProbe.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kBooks = 500;
// An odd count gives the median a true middle: of 7 sorted times, index 7 / 2 = 3 has three on
// either side.
constexpr int kRuns = 7;

// Names are padded to three digits, Book 000 to Book 499, so that text order and number order
// agree. An ini is saved when its QSettings goes out of scope at the end of a pass, so the files
// are complete before anything is timed.
void makeBooks(const QString& books)
{
    for (int i = 0; i < kBooks; ++i) {
        const QString name = QStringLiteral("Book %1").arg(i, 3, 10, QLatin1Char('0'));
        QDir(books).mkpath(name);
        const QString folder = books + QLatin1Char('/') + name;
        QSettings ini(folder + QStringLiteral("/KestBook1_0.ini"), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Properties"));
        // The last digit of i picks the type: 0 to 5 give 1, 6 to 8 give 2 and 9 gives 3. Book 017
        // has digit 7 and so type 2. Of the 500 books 300 are local, 150 network and 50
        // connections, the 6:3:1 that main prints.
        const int type = i % 10 < 6 ? 1 : (i % 10 < 9 ? 2 : 3);
        ini.setValue(QStringLiteral("Type"), type);
        if (type == 3) {
            ini.setValue(QStringLiteral("Name"), name);
            ini.setValue(QStringLiteral("Login"), QStringLiteral("user%1").arg(i));
            ini.setValue(QStringLiteral("Dw"), StoredPassword::Write(QStringLiteral("pw%1").arg(i)));
        } else {
            ini.setValue(QStringLiteral("CheckEvents"), i % 2 == 0);
            ini.setValue(QStringLiteral("AutoArchive"), i % 4);
            ini.setValue(QStringLiteral("AutoStart"), i % 3 == 0);
            ini.setValue(QStringLiteral("OnChange"), 0);
            ini.setValue(QStringLiteral("Inactivity"), 30 + i % 60);
            QFile(folder + QStringLiteral("/KestBook1_0.kdb")).open(QIODevice::WriteOnly);
        }
    }
}

// The listing and reads the Control page needs, without building anything.
int bareListing(const QString& books, bool allKeys)
{
    int sum = 0;
    const QDir dir(books);
    const QStringList folders
        = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& folder : folders) {
        if (folder == QLatin1String("_import") || folder == QLatin1String("_export"))
            continue;
        const QString path = dir.filePath(folder);
        const QString ini = path + QStringLiteral("/KestBook1_0.ini");
        const bool hasIni = QFileInfo::exists(ini);
        // Either file alone makes the folder a book. With only the .kdb present, the settings
        // below read from a missing file and type becomes 0.
        if (!hasIni && !QFileInfo::exists(path + QStringLiteral("/KestBook1_0.kdb")))
            continue;
        QSettings settings(ini, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Properties"));
        const int type = settings.value(QStringLiteral("Type")).toInt();
        sum += type;
        // Without allKeys only Type is read, which stands for the left column's reads; the page's
        // reads go on below.
        if (!allKeys)
            continue;
        if (type == 3) {
            sum += settings.value(QStringLiteral("Login")).toString().size();
            // The password is decoded here too, so that the cost of StoredPassword::Read is part
            // of the baseline for the 50 connections.
            sum += StoredPassword::Read(settings.value(QStringLiteral("Dw"))).size();
        } else {
            // makeBooks writes no Storage key, so that look-up yields an empty string and adds 0,
            // but its cost still counts.
            for (const char* key :
                {"CheckEvents", "AutoArchive", "AutoStart", "OnChange", "Storage", "Inactivity"})
                sum += settings.value(QLatin1String(key)).toString().size();
        }
    }
    return sum;
}

struct Timing
{
    double best = 0;
    double median = 0;
};

// Best and median of kRuns runs; `before` runs untimed before each.
Timing timeRuns(const std::function<void()>& run, const std::function<void()>& before = {})
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        // The preparation and the events it causes are dealt with before the clock starts, so they
        // aren't charged to the run.
        if (before) {
            before();
            QCoreApplication::processEvents();
        }
        QElapsedTimer timer;
        timer.start();
        run();
        // Work that run() only posts, such as layout and painting, is done here inside the
        // measured time. Without this the run would look cheaper than it is.
        QCoreApplication::processEvents();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

// Best is added to best and median to median, since the two parts are timed in separate series: 20
// / 25 ms plus 10 / 12 ms gives 30 / 37 ms.
Timing operator+(const Timing& a, const Timing& b)
{
    return {a.best + b.best, a.median + b.median};
}

// The ratios compare like with like: 60 / 80 ms over a bare 30 / 32 ms prints 2.00x and 2.50x. A
// null bare leaves both ratios out.
void printRow(const char* what, const Timing& t, const Timing* bare = nullptr, const char* note = "")
{
    std::printf("%-40s %8.2f ms %8.2f ms", what, t.best, t.median);
    if (bare)
        std::printf("   %5.2fx  %5.2fx", t.best / bare->best, t.median / bare->median);
    std::printf("%s\n", note);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is built, so this must come first. A value
    // already set is kept, which allows a run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir root;
    Settings::SetAppFolder(root.path());
    {
        // The inner scope makes QSettings write the file before the translator and the window are
        // built.
        QSettings global(Settings::IniPath(), QSettings::IniFormat);
        global.setValue(QStringLiteral("Lg"), QStringLiteral("en"));
    }
    Translator translator(QStringLiteral("en"));
    translator.LoadLanguages();
    usefulFunctions useful;
    const QString books = QDir(root.path()).filePath(QStringLiteral("Books"));
    makeBooks(books);

    MainWindow window;
    window.show();
    window.Init(QString());
    sdiBooks* page = MainWindowProbe::controlPage(window);

    int sink = 0;
    const Timing barePage = timeRuns([&] { sink += bareListing(books, true); });
    const Timing bareColumn = timeRuns([&] { sink += bareListing(books, false); });
    const Timing pageLists = timeRuns([&] { page->LoadBooks(QString()); });
    // Every button built anew, as at the program's start.
    const Timing freshColumn = timeRuns([&] { window.CreateMenuBooks(); },
        [&] { qDeleteAll(window.findChildren<QToolButton*>(QStringLiteral("tool_"))); });
    // A rebuild after a change keeps the buttons of books still listed.
    const Timing keptColumn = timeRuns([&] { window.CreateMenuBooks(); });
    const Timing bare = barePage + bareColumn;

    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadAvg = load.open(QIODevice::ReadOnly) ? load.readLine().trimmed() : "unknown";
    std::printf("books in folder: %d (local, network, connections 6:3:1)\n", kBooks);
    std::printf("listed on the page: %d, in the left column: %d\n",
        int(BookCatalogueProbe::ownBooks(page).size() + BookCatalogueProbe::remoteBooks(page).size()),
        window.BookCount());
    std::printf("load average: %s; %d runs each, ratios to the bare listing with the same ini reads\n\n",
        loadAvg.constData(), kRuns);
    std::printf("%-40s %11s %11s   %6s  %6s\n", "", "best", "median", "best", "median");
    printRow("bare listing, page's ini reads", barePage);
    printRow("bare listing, column's ini reads", bareColumn);
    printRow("bare listing, both", bare);
    printRow("Control page lists and tables", pageLists, &barePage);
    printRow("left column, every button new", freshColumn, &bareColumn);
    printRow("left column, buttons kept", keptColumn, &bareColumn);
    printRow("page and column, every button new", pageLists + freshColumn, &bare,
        "  <- target: within 3x and under 1000 ms");
    printRow("page and column, buttons kept", pageLists + keptColumn, &bare);
    // Returning a value that depends on sink keeps the bare listings' results in use. It adds up
    // types and text lengths, which aren't negative, so the exit status is 0 whether or not the
    // target is met.
    return sink == -1 ? 1 : 0;
}
