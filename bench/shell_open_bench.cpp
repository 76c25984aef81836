// Opening a small book as the window does, without the window: the session's
// open (the password loop, the schema brought up to date, what an earlier
// password change left), then the engine's tree answer, then the close;
// next to the engine's tree answer alone on a connection already open, the
// floor. A plain and a protected book of 100 records. Prints medians in
// milliseconds and the resident memory. Build the same file at an earlier
// version and run the two alternately to compare.
//
// Then the click on a book's button in the main window until its tree is
// painted (BenchWindowOpen.h). "bench_shell_open RUNS CLICKS".
#include "bench/BenchMemory.h"
#include "bench/BenchWindowOpen.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "engine/requests/Revo.h"
#include "shell/book/BookSession.h"
#include "tests/support/BookSchema.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TempBooks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>

namespace {

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

bool makeBook(const QString& path)
{
    return BookSchema::create(path)
        && SqliteCli::run(path,
            QStringLiteral("BEGIN;"
                           "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 10)"
                           " INSERT INTO tMain (id, parId, sequence, createTime, value)"
                           " SELECT i, 0, i, 0, 'Group ' || i FROM g;"
                           "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 10),"
                           " c(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM c WHERE j < 9)"
                           " INSERT INTO tMain (parId, sequence, createTime, value)"
                           " SELECT i, j, 0, 'Record ' || i || '.' || j FROM g, c;"
                           "INSERT INTO tString (recId, sequence, name, value)"
                           " SELECT id, 1, 'Value', 'v' || id FROM tMain WHERE parId > 0;"
                           "COMMIT;"));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const int runs = argc > 1 ? qMax(3, QByteArray(argv[1]).toInt()) : 25;
    const int clicks = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : 7;
    Translator translator(QStringLiteral("en"));
    translator.LoadLanguages();
    usefulFunctions useful;
    TempBooks folder;
    Settings::SetAppFolder(folder.appPath());
    const QString password = QStringLiteral("bench password");
    const QString plain = QStringLiteral("Plain"), secret = QStringLiteral("Secret");
    if (!makeBook(folder.bookDbPath(plain)) || !makeBook(folder.bookDbPath(secret))
        || !FixtureBooks::protect(folder.bookDbPath(secret), password)) {
        out << "the books could not be written\n";
        return 1;
    }
    int trees = 0;
    QObject page;
    BookSession session(folder.booksPath(), nullptr);
    QObject::connect(&session, &BookSession::answered, [&trees](int code, const QByteArray&) {
        if (code == Enums::RC_LoadTree)
            ++trees;
    });
    session.start([&page] { return &page; }, [] { return 1; }, [] { return false; });

    out << "a book of 100 records opened, its tree answered and closed, " << runs << " runs, median ms\n";
    for (const QString& name : {plain, secret}) {
        const BookUnlocker::Prompt prompt = [&](QString* given) {
            *given = password;
            return true;
        };
        QVector<double> whole, tree;
        QElapsedTimer clock;
        for (int r = 0; r < runs; ++r) {
            trees = 0;
            clock.start();
            if (!session.openDatabase(name, prompt).result.opened()) {
                out << name << " did not open\n";
                return 1;
            }
            session.setName(name);
            session.request(Enums::RC_LoadTree, QByteArray("true"));
            whole << clock.nsecsElapsed() / 1e6;
            // The floor: the same answer on the connection now open.
            clock.start();
            session.request(Enums::RC_LoadTree, QByteArray("true"));
            tree << clock.nsecsElapsed() / 1e6;
            session.setName(QString());
            session.closeDatabase(name);
            if (trees != 2) {
                out << name << ": no tree answer\n";
                return 1;
            }
        }
        const double w = median(whole), t = median(tree);
        out << QStringLiteral("  %1: open to tree answer %2 ms   tree answer alone %3 ms   open adds %4 ms\n")
                   .arg(name, -7)
                   .arg(w, 0, 'f', 2)
                   .arg(t, 0, 'f', 2)
                   .arg(w - t, 0, 'f', 2);
    }
    out << QStringLiteral("  resident %1 MiB (peak %2 MiB)\n")
               .arg(BenchMemory::statusKiB("VmRSS") / 1024.0, 0, 'f', 1)
               .arg(BenchMemory::statusKiB("VmHWM") / 1024.0, 0, 'f', 1);
    out.flush();
    return BenchWindowOpen::run(out, clicks) ? 0 : 1;
}
