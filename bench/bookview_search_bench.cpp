// The search panel on a book of 100,000 records: the time from the Apply
// click to the filled, painted results list, next to the engine's own search
// time in the same run (from the request to its answer), for a few texts of
// different hit counts.
#include "bench/BenchPage.h"
#include "bookview/page/formBook.h"
#include "bookview/search/ctrlFilter.h"
#include "tests/support/BookSchema.h"
#include "tests/support/FakeBookPageHost.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextStream>
#include <QToolButton>

#include <memory>

namespace {
using BenchPage::Book;
const int Records = 100000;

using BenchPage::PaintWatch;

// Times the engine from the request to its answer.
class Road : public BenchPage::Road
{
public:
    // The time is stored before the answer goes on to the page, so engineMs ends where the panel's
    // own work begins; the other way round, filling the list would count as engine time.
    void Response(int code, QString text) override
    {
        // Answers to other requests still reach the page but leave the last search time alone.
        if (code == Enums::RC_ApplyFilter)
            engineMs = engineClock.nsecsElapsed() / 1e6;
        if (page)
            page->HandleAnswer(Enums::RCode(code), text.toUtf8());
    }

    QElapsedTimer engineClock;
    // Milliseconds; -1 stands for a search not yet answered and is set again before each click.
    double engineMs = -1;
};

// The program's tables; record i under i / 3 (about ten levels), with a
// String and a Text field; one String in a hundred holds "needle".
bool makeBook(const QString& path)
{
    // Record 7, for example, goes under record 2 with sequence 7 % 3 + 1 = 2. The needle rows are
    // ids 1, 101, 201 and so on up to 99901, 1,000 in all. One transaction spares a commit per
    // statement.
    const QString sql = QStringLiteral(
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
        " INSERT INTO tMain (id, parId, sequence, createTime, value)"
        " SELECT i, CASE WHEN i < 3 THEN 0 ELSE i / 3 END, i % 3 + 1, 0, 'Record ' || i FROM n;"
        "INSERT INTO tString (recId, sequence, name, value) SELECT id, 1, 'S', 'String value ' || id"
        " || CASE WHEN id % 100 = 1 THEN ' needle' ELSE '' END FROM tMain;"
        "INSERT INTO tText (recId, sequence, name, value)"
        " SELECT id, 2, 'T', 'Some longer text of record ' || id FROM tMain;"
        "COMMIT;")
                            .arg(Records);
    // The rows are only written once the schema exists; a false from either step ends main with
    // code 1.
    return BookSchema::create(path) && BenchPage::runSqlite(path, sql);
}
} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform name while QApplication is constructed, so it must be set before that.
    // A value from the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchPage::Services services;
    QTextStream out(stdout);

    BenchPage::Folder folder;
    const QString& books = folder.books;
    const QString& dbPath = folder.dbPath;
    if (!makeBook(dbPath)) {
        out << "sqlite3 could not write the book\n";
        return 1;
    }

    {
        // The enclosing block ends the life of this handle before removeDatabase() is called,
        // since Qt expects no handle in use at that point.
        QSqlDatabase db = BenchPage::openBook(dbPath);

        FakeBookPageHost host(books);
        host.settings.showDeleted = false;
        BenchPage::showHost(host, QSize(1000, 700));
        Road road;
        road.bind(books, &db);

        formBook* page = BenchPage::showPage(host, road, QSize(1000, 700));
        // Connected before Load(), because a signal emitted without a receiver is lost. The clock
        // restarts with every request, so a search is timed from its own request and not from the
        // click.
        QObject::connect(page, &formBook::RequestData, &road, [&road](Enums::RCode code, QByteArray data) {
            road.engineClock.start();
            road.engine->HandleRequest(code, data, QString(), 0);
        });
        page->Load();
        // A list on a hidden tab gets no paint events, and the wait loops below end only on a
        // paint.
        page->findChild<QTabWidget*>(QStringLiteral("tabs_TreeFilter"))->setCurrentIndex(1);
        QCoreApplication::processEvents();

        auto* edit = page->filter()->findChild<QLineEdit*>(QStringLiteral("editString"));
        auto* apply = page->filter()->findChild<QToolButton*>(QStringLiteral("btn_Apply"));
        auto* results = page->filter()->findChild<QTableWidget*>(QStringLiteral("tableFilterRes"));
        PaintWatch watch;
        // An item view paints its rows on the viewport, so the paint events have to be watched
        // there and not on the table itself.
        results->viewport()->installEventFilter(&watch);

        out << QStringLiteral("search panel, text search everywhere on %1 records (best of 3):\n")
                   .arg(Records);
        bool allWithin = true;
        // In the book "needle" stands in 1,000 records, "Record 1" in 11,112 titles (1, 10 to 19,
        // 100 to 199 and so on up to 100000), "zzz" in none and "e" in every title.
        for (const QString& text : {QStringLiteral("needle"), QStringLiteral("Record 1"),
                 QStringLiteral("zzz"), QStringLiteral("e")}) {
            edit->setText(text);
            double bestTotal = 1e18, bestEngine = 0;
            for (int run = 0; run < 3; ++run) {
                // Start from an empty, painted list.
                results->setRowCount(0);
                // Cleared before update(), so that only a paint from here on ends the loop.
                watch.painted = false;
                results->viewport()->update();
                while (!watch.painted)
                    QCoreApplication::processEvents();

                road.engineMs = -1;
                watch.painted = false;
                QElapsedTimer total;
                total.start();
                apply->click();
                // Asks for a paint even when the search leaves the empty list as it was, as a text
                // without hits may; the loop below needs one to finish.
                results->viewport()->update();
                while (!watch.painted)
                    QCoreApplication::processEvents();
                const double ms = total.nsecsElapsed() / 1e6;
                // Both times come from the same run. Taking the minimum of each separately could
                // subtract the engine time of one run from the total of another.
                if (ms < bestTotal) {
                    bestTotal = ms;
                    bestEngine = road.engineMs;
                }
            }
            // With 300 ms in total and 200 ms in the engine, the view adds 100 ms, printed as
            // 0.50x, and the text passes.
            const double view = bestTotal - bestEngine;
            allWithin = allWithin && view <= bestEngine;
            out << QStringLiteral(
                "  \"%1\": %2 results   Apply to painted list %3 ms   engine search %4 ms   "
                "view adds %5 ms (%6x the engine)\n")
                       .arg(text, -8)
                       .arg(results->rowCount(), 6)
                       .arg(bestTotal, 0, 'f', 1)
                       .arg(bestEngine, 0, 'f', 1)
                       .arg(view, 0, 'f', 1)
                       .arg(view / bestEngine, 0, 'f', 2);
        }
        out << QStringLiteral("  view within the engine's time again: %1\n").arg(allWithin ? "yes" : "no");
        out.flush();

        // The page goes first, then the engine bound to the database, and the connection is closed
        // last.
        delete page;
        road.engine.reset();
        db.close();
    }
    QSqlDatabase::removeDatabase(Book);
    return 0;
}
