#pragma once

#include "bench/BenchMemory.h"
#include "core/app/Settings.h"
#include "engine/requests/Revo.h"
#include "engine/requests/RevoOwner.h"
#include "shell/window/MainWindow.h"
#include "tests/support/BookSchema.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TempBooks.h"
#include "widgets/style/KestStyle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QSqlDatabase>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

// A click on a book's button in the main window until the first paint of its
// filled tree, next to the engine's tree answer for the same book on a
// connection of its own (the floor), alternating in one run; for a book of
// 100 records and one of 100,000. Built with the window alone, so that an
// earlier version can run it too.
namespace BenchWindowOpen {

inline double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// `groups` top-level records of `perGroup` children each, each child with a
// short value.
inline bool makeBook(const QString& path, int groups, int perGroup)
{
    return BookSchema::create(path)
        && SqliteCli::run(path,
            QStringLiteral("BEGIN;"
                           "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < %1)"
                           " INSERT INTO tMain (id, parId, sequence, createTime, value)"
                           " SELECT i, 0, i, 0, 'Group ' || i FROM g;"
                           "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < %1),"
                           " c(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM c WHERE j < %2)"
                           " INSERT INTO tMain (parId, sequence, createTime, value)"
                           " SELECT i, j, 0, 'Record ' || i || '.' || j FROM g, c;"
                           "INSERT INTO tString (recId, sequence, name, value)"
                           " SELECT id, 1, 'Value', 'v' || id FROM tMain WHERE parId > 0;"
                           "COMMIT;")
                .arg(groups)
                .arg(perGroup));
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

// One turn of an event loop, as in the program: a deferred delete waits for
// a loop to run.
inline void turnOfLoop()
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

// What one book's runs gave.
struct Figures
{
    QVector<double> shown, handled, floor, ratios, rssGrowth, closed;
    // From the other book's button straight to this one's.
    QVector<double> switched, switchRatios;
    long rssShown = 0;
};

// Clicks the button of each book in turn, `runs` times, each click followed
// by the Control page (which closes the book) and the engine's own answer;
// then `runs` times from one book's button straight to the other's. Prints
// the medians and the resident memory.
inline bool run(QTextStream& out, int runs)
{
    TempBooks folder;
    Settings::SetAppFolder(folder.appPath());
    struct Book
    {
        QString name;
        int groups;
        int perGroup;
        QString title;
    };
    const QVector<Book> books {{QStringLiteral("Small"), 10, 9, QStringLiteral("100 records")},
        {QStringLiteral("Large"), 1000, 99, QStringLiteral("100,000 records")}};
    for (const Book& b : books)
        if (!makeBook(folder.bookDbPath(b.name), b.groups, b.perGroup)) {
            out << "the book " << b.name << " could not be written\n";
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
    QVector<Figures> figures(books.size());
    {
        MainWindow window;
        window.resize(1000, 700);
        window.show();
        QCoreApplication::processEvents();
        window.Init(QString());
        QCoreApplication::processEvents();
        QToolButton* control = window.findChild<QToolButton*>(QStringLiteral("btn_Control"));
        QVector<QToolButton*> buttons(books.size(), nullptr);
        for (QToolButton* b : window.findChildren<QToolButton*>(QStringLiteral("tool_")))
            for (int i = 0; i < books.size(); ++i)
                if (b->text() == books.at(i).name)
                    buttons[i] = b;
        if (!control || buttons.contains(nullptr)) {
            out << "the window has no button for a book or the Control page\n";
            return false;
        }
        TreePaintWatch watch;
        qApp->installEventFilter(&watch);
        EngineFloor engine(folder.booksPath());
        QElapsedTimer clock;
        // Until a tree is painted (or a minute has gone): ms on the clock.
        auto waitForTree = [&]() {
            while (!watch.painted && clock.elapsed() < 60000)
                QCoreApplication::processEvents();
            return clock.nsecsElapsed() / 1e6;
        };
        // Book i's tree was painted; else says so.
        auto treeShown = [&](int i) {
            if (watch.painted && window.CurrentBook() == books.at(i).name)
                return true;
            out << "the tree of " << books.at(i).name << " was not painted\n";
            return false;
        };
        auto floorMs = [&](int i) {
            return engine.answerMs(QStringLiteral("Floor"), folder.bookDbPath(books.at(i).name));
        };
        for (int r = 0; r < runs; ++r) {
            for (int i = 0; i < books.size(); ++i) {
                Figures& f = figures[i];
                QCoreApplication::processEvents();
                const long rssBefore = BenchMemory::statusKiB("VmRSS");
                watch.painted = false;
                clock.start();
                buttons.at(i)->click();
                f.handled << clock.nsecsElapsed() / 1e6;
                f.shown << waitForTree();
                if (!treeShown(i))
                    return false;
                f.rssShown = BenchMemory::statusKiB("VmRSS");
                f.rssGrowth << (f.rssShown - rssBefore) / 1024.0;
                clock.start();
                control->click();
                // The page left goes as it does in the program's event loop.
                turnOfLoop();
                f.closed << clock.nsecsElapsed() / 1e6;
                f.floor << floorMs(i);
                f.ratios << f.shown.last() / f.floor.last();
            }
        }
        // As a user goes from book to book: the page left goes in the click.
        buttons.last()->click();
        for (int r = 0; r < runs; ++r) {
            for (int i = 0; i < books.size(); ++i) {
                Figures& f = figures[i];
                QCoreApplication::processEvents();
                watch.painted = false;
                clock.start();
                buttons.at(i)->click();
                f.switched << waitForTree();
                if (!treeShown(i))
                    return false;
                turnOfLoop();
                f.switchRatios << f.switched.last() / floorMs(i);
            }
        }
        qApp->removeEventFilter(&watch);
    }
    MainWindow::SetTrayAvailability(-1);
    out << QStringLiteral("a book clicked in the window until its tree is painted, %1 runs alternating with "
                          "the engine's answer, median ms\n")
               .arg(runs);
    for (int i = 0; i < books.size(); ++i) {
        const Figures& f = figures.at(i);
        const double s = median(f.shown), h = median(f.handled), e = median(f.floor);
        out << QStringLiteral("  %1: click to painted tree %2 ms (page filled at %3 ms)   engine tree answer "
                              "%4 ms   ratio %5 (median of the runs' own ratios %6)   resident %7 MiB with "
                              "the tree shown (the first open added %8 MiB)   then the Control page, with "
                              "what the event loop does after it, %9 ms\n")
                   .arg(books.at(i).title, -15)
                   .arg(s, 0, 'f', 1)
                   .arg(h, 0, 'f', 1)
                   .arg(e, 0, 'f', 2)
                   .arg(s / e, 0, 'f', 2)
                   .arg(median(f.ratios), 0, 'f', 2)
                   .arg(f.rssShown / 1024.0, 0, 'f', 1)
                   .arg(f.rssGrowth.first(), 0, 'f', 1)
                   .arg(median(f.closed), 0, 'f', 1);
    }
    out << QStringLiteral("from the other book's button straight to this one's, %1 runs, median ms\n")
               .arg(runs);
    for (int i = 0; i < books.size(); ++i) {
        const Figures& f = figures.at(i);
        out << QStringLiteral(
            "  %1: click to painted tree %2 ms   median of the runs' ratios to the engine's "
            "answer %3\n")
                   .arg(books.at(i).title, -15)
                   .arg(median(f.switched), 0, 'f', 1)
                   .arg(median(f.switchRatios), 0, 'f', 2);
    }
    out << QStringLiteral("  resident %1 MiB before the window, peak %2 MiB\n")
               .arg(rssStart / 1024.0, 0, 'f', 1)
               .arg(BenchMemory::statusKiB("VmHWM") / 1024.0, 0, 'f', 1);
    return true;
}

} // namespace BenchWindowOpen
