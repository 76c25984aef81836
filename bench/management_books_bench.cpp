// Filling the Control page's book list and tables and the main window's
// left column from a Books folder of 500 books (local, network and
// connections mixed), each against a bare listing of the folder with the
// same ini reads. Prints the best of several runs.
#include "core/Settings.h"
#include "core/StoredPassword.h"
#include "core/Translator.h"
#include "core/usefulFunctions.h"
#include "management/sdiBooks.h"
#include "shell/MainWindow.h"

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

namespace {

constexpr int kBooks = 500;
constexpr int kRuns = 7;

void makeBooks(const QString& books)
{
    for (int i = 0; i < kBooks; ++i) {
        const QString name = QStringLiteral("Book %1").arg(i, 3, 10, QLatin1Char('0'));
        QDir(books).mkpath(name);
        const QString folder = books + QLatin1Char('/') + name;
        QSettings ini(folder + QStringLiteral("/KestBook1_0.ini"), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Properties"));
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
        if (!hasIni && !QFileInfo::exists(path + QStringLiteral("/KestBook1_0.kdb")))
            continue;
        QSettings settings(ini, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Properties"));
        const int type = settings.value(QStringLiteral("Type")).toInt();
        sum += type;
        if (!allKeys)
            continue;
        if (type == 3) {
            sum += settings.value(QStringLiteral("Login")).toString().size();
            sum += StoredPassword::Read(settings.value(QStringLiteral("Dw"))).size();
        } else {
            for (const char* key :
                {"CheckEvents", "AutoArchive", "AutoStart", "OnChange", "Storage", "Inactivity"})
                sum += settings.value(QLatin1String(key)).toString().size();
        }
    }
    return sum;
}

// The best of kRuns runs; `before` runs untimed before each.
double bestMs(const std::function<void()>& run, const std::function<void()>& before = {})
{
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        if (before) {
            before();
            QCoreApplication::processEvents();
        }
        QElapsedTimer timer;
        timer.start();
        run();
        QCoreApplication::processEvents();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir root;
    Settings::SetAppFolder(root.path());
    {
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
    sdiBooks* page = window.controlPage;

    int sink = 0;
    const double barePage = bestMs([&] { sink += bareListing(books, true); });
    const double bareColumn = bestMs([&] { sink += bareListing(books, false); });
    const double pageMs = bestMs([&] { page->LoadBooks(QString()); });
    const double columnMs = bestMs([&] { window.CreateMenuBooks(); });
    // The column kept its buttons above; here every button is built anew.
    const double freshMs = bestMs([&] { window.CreateMenuBooks(); },
        [&] { qDeleteAll(window.findChildren<QToolButton*>(QStringLiteral("tool_"))); });

    const double bare = barePage + bareColumn;
    const double built = pageMs + columnMs;
    std::printf("books in folder:                   %d (local, network, connections 6:3:1)\n", kBooks);
    std::printf("listed on the page:                %d, in the left column: %d\n",
        int(page->ownBooks.size() + page->remoteBooks.size()), window.BookCount());
    std::printf("bare listing, page's ini reads:    %8.2f ms\n", barePage);
    std::printf("Control page lists and tables:     %8.2f ms  (%.2fx)\n", pageMs, pageMs / barePage);
    std::printf("bare listing, column's ini reads:  %8.2f ms\n", bareColumn);
    std::printf("left column of book buttons:       %8.2f ms  (%.2fx)\n", columnMs, columnMs / bareColumn);
    std::printf("  the same, every button new:      %8.2f ms  (%.2fx)\n", freshMs, freshMs / bareColumn);
    std::printf("both, bare:                        %8.2f ms\n", bare);
    std::printf("both, built:                       %8.2f ms  (%.2fx; target within 3x and under 1000 ms)\n",
        built, built / bare);
    std::printf("both, every button new:            %8.2f ms  (%.2fx)\n", pageMs + freshMs,
        (pageMs + freshMs) / bare);
    return sink == -1 ? 1 : 0;
}
