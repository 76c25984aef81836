// Opening a small book as the window does, without the window: the session's
// open (the password loop, the schema brought up to date, what an earlier
// password change left), then the engine's tree answer, then the close;
// next to the engine's tree answer alone on a connection already open, the
// floor. A plain and a protected book of 100 records. Prints medians in
// milliseconds and the resident memory. Build the same file at an earlier
// version and run the two alternately to compare.
//
// Then a book of 100,000 records in the main window: the click on its book
// button until the first paint of its filled tree, alternating with the
// engine's tree answer for the same book on a connection of its own (the
// floor), with the resident memory. "bench_shell_open RUNS CLICKS".
#include "bench/BenchMemory.h"
#include "core/Settings.h"
#include "core/Translator.h"
#include "core/usefulFunctions.h"
#include "engine/Revo.h"
#include "shell/BookSession.h"
#include "shell/MainWindow.h"
#include "shell/WindowToolbar.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/support/BookSchema.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TempBooks.h"
#include "widgets/KestStyle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QSqlDatabase>
#include <QTextStream>
#include <QToolButton>
#include <QTreeWidget>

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

// A book of 100,000 records: 1,000 top-level records of 99 children each.
bool makeLargeBook(const QString& path)
{
    return BookSchema::create(path)
        && SqliteCli::run(path,
            QStringLiteral("BEGIN;"
                           "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 1000)"
                           " INSERT INTO tMain (id, parId, sequence, createTime, value)"
                           " SELECT i, 0, i, 0, 'Group ' || i FROM g;"
                           "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 1000),"
                           " c(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM c WHERE j < 99)"
                           " INSERT INTO tMain (parId, sequence, createTime, value)"
                           " SELECT i, j, 0, 'Record ' || i || '.' || j FROM g, c;"
                           "COMMIT;"));
}

// Marks the first paint of a filled record tree anywhere in the program.
class TreePaintWatch : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !painted) {
            auto* tree = qobject_cast<QTreeWidget*>(watched->parent());
            if (tree && tree->viewport() == watched && tree->topLevelItemCount() > 0)
                painted = true;
        }
        return false;
    }
    bool painted = false;
};

// The engine alone: its tree answer on a connection of its own.
class EngineFloor : public RevoWindowOwner
{
public:
    explicit EngineFloor(const QString& books)
        : books(books)
    {
    }
    // Milliseconds from the request to the answer, the answer's size.
    double answerMs(const QString& name, const QString& dbPath)
    {
        double ms = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
            db.setDatabaseName(dbPath);
            if (!db.open())
                return -1;
            Revo engine(static_cast<RevoWindowOwner*>(this));
            engine.SetCurrentBook(name, &db);
            answered = -1;
            clock.start();
            engine.HandleRequest(Enums::RC_LoadTree, QByteArrayLiteral("false"), QString(), 0);
            ms = answered;
            engine.SetCurrentBook(QString(), nullptr);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ms;
    }
    void Response(int code, QString) override { mark(code); }
    void ResponseUtf8(int code, QByteArray) override { mark(code); }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return books; }
    void EngineMessage(const QString&, Enums::MessageType) override { }

private:
    void mark(int code)
    {
        if (code == Enums::RC_LoadTree && answered < 0)
            answered = clock.nsecsElapsed() / 1e6;
    }
    QString books;
    QElapsedTimer clock;
    double answered = -1;
};

// Click to painted tree in the main window, alternating with the engine's
// answer for the same book.
bool clickToTree(QTextStream& out, int runs)
{
    TempBooks folder;
    Settings::SetAppFolder(folder.appPath());
    const QString name = QStringLiteral("Large");
    const QString dbPath = folder.bookDbPath(name);
    if (!makeLargeBook(dbPath)) {
        out << "the large book could not be written\n";
        return false;
    }
    {
        QSettings ini(folder.globalIniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Lg"), QStringLiteral("en"));
        ini.setValue(QStringLiteral("EOC"), true);
        ini.setValue(QStringLiteral("RUI"), true);
        ini.setValue(QStringLiteral("SDel"), false);
    }
    MainWindow::SetTrayAvailability(1);
    // The program's own style, as it starts.
    QApplication::setStyle(new KestStyle);
    const long rssStart = BenchMemory::statusKiB("VmRSS");
    QVector<double> shown, handled, floor, ratios, rssGrowth;
    long rssShown = 0;
    {
        MainWindow window;
        window.resize(1000, 700);
        window.show();
        QCoreApplication::processEvents();
        window.Init(QString());
        QCoreApplication::processEvents();
        QToolButton* button = nullptr;
        for (QToolButton* b : window.findChildren<QToolButton*>(QStringLiteral("tool_")))
            if (b->text() == name)
                button = b;
        if (!button) {
            out << "no button for the large book\n";
            return false;
        }
        TreePaintWatch watch;
        qApp->installEventFilter(&watch);
        EngineFloor engine(folder.booksPath());
        QElapsedTimer clock;
        for (int r = 0; r < runs; ++r) {
            QCoreApplication::processEvents();
            const long rssBefore = BenchMemory::statusKiB("VmRSS");
            watch.painted = false;
            clock.start();
            button->click();
            handled << clock.nsecsElapsed() / 1e6;
            while (!watch.painted && clock.elapsed() < 60000)
                QCoreApplication::processEvents();
            shown << clock.nsecsElapsed() / 1e6;
            if (!watch.painted || window.CurrentBook() != name) {
                out << "the large book's tree was not painted\n";
                return false;
            }
            rssShown = BenchMemory::statusKiB("VmRSS");
            rssGrowth << (rssShown - rssBefore) / 1024.0;
            // The Control page closes the book.
            MainWindowProbe::toolbar(window)->control()->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            floor << engine.answerMs(QStringLiteral("Floor"), dbPath);
            ratios << shown.last() / floor.last();
        }
        qApp->removeEventFilter(&watch);
    }
    MainWindow::SetTrayAvailability(-1);
    const double s = median(shown), h = median(handled), f = median(floor);
    out << QStringLiteral("a book of 100,000 records clicked in the window, %1 runs alternating with the "
                          "engine's answer, median ms\n")
               .arg(runs);
    out << QStringLiteral(
        "  click to painted tree %1 ms (page filled at %2 ms, first paint %3 ms later)   "
        "engine tree answer %4 ms   ratio %5 (target 3; median of the runs' own ratios %6)\n")
               .arg(s, 0, 'f', 1)
               .arg(h, 0, 'f', 1)
               .arg(s - h, 0, 'f', 1)
               .arg(f, 0, 'f', 1)
               .arg(s / f, 0, 'f', 2)
               .arg(median(ratios), 0, 'f', 2);
    out << QStringLiteral("  resident %1 MiB with the tree shown (%2 MiB at the start of this part, "
                          "%3 MiB growth per open, median), peak %4 MiB\n")
               .arg(rssShown / 1024.0, 0, 'f', 1)
               .arg(rssStart / 1024.0, 0, 'f', 1)
               .arg(median(rssGrowth), 0, 'f', 1)
               .arg(BenchMemory::statusKiB("VmHWM") / 1024.0, 0, 'f', 1);
    return true;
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
    return clickToTree(out, clicks) ? 0 : 1;
}
