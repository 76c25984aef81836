// Pages of a small book opened, shown with the record detail, and closed
// again and again: the resident memory after each hundred, and the growth an
// open leaves behind, next to its floor of none. The time of an open and
// close beside it.
#include "bench/BenchMemory.h"
#include "bench/BenchPage.h"
#include "bookview/detail/smartFrame.h"
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "tests/support/BookSchema.h"
#include "tests/support/FakeBookPageHost.h"
#include "widgets/style/KestStyle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTextStream>

#include <algorithm>

namespace {
using BenchPage::Book;

// Requests are answered by the in-process engine, and each answer goes straight to the current
// page. No timing is kept here; main times whole rounds instead.
class Road : public BenchPage::Road
{
public:
    void Response(int code, QString text) override
    {
        // Main clears the pointer before it deletes a page, so an answer that arrives between two
        // rounds is dropped.
        if (page)
            page->HandleAnswer(Enums::RCode(code), text.toUtf8());
    }
};

// Ten records of three fields each.
bool makeBook(const QString& path)
{
    // The ids are set by hand so that recId i in the field tables meets record i: record 4 gets
    // the text 'value 4', the number 4 and an event. The counting query is repeated because a WITH
    // clause holds for one statement only.
    const QString sql = QStringLiteral(
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)"
        " INSERT INTO tMain (id, parId, sequence, createTime, value, name) SELECT i, 0, i, 0, 'Record ' || i,"
        " 'Title' FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)"
        " INSERT INTO tString (recId, sequence, name, value) SELECT i, 1, 'Name', 'value ' || i FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)"
        " INSERT INTO tNumber (recId, sequence, name, value) SELECT i, 2, 'Count', i FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)"
        " INSERT INTO tEvent (recId, sequence, name, value, eventDate, eventTime, repeat)"
        " SELECT i, 3, 'Call', 'comment', '15', '0930', 2 FROM n;"
        "COMMIT;");
    return BookSchema::create(path) && BenchPage::runSqlite(path, sql);
}

// Runs the loop until `done` holds or 5 s have passed.
template <typename Done> bool waitFor(Done done)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the first pass, so one that already holds returns without
    // running events.
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked again rather than judged by the clock: a condition met in the last pass still counts.
    return done();
}
} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication is built, which reads the variable. A platform already set in
    // the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 2, so the divisions further down
    // never meet zero.
    const int opens = argc > 1 ? qMax(2, QByteArray(argv[1]).toInt()) : 300;
    BenchPage::Services services;
    QTextStream out(stdout);

    BenchPage::Folder folder;
    if (!makeBook(folder.dbPath)) {
        out << "sqlite3 could not write the book\n";
        return 1;
    }
    QSqlDatabase db = BenchPage::openBook(folder.dbPath);
    FakeBookPageHost host(folder.books);
    // The program's look, as its window sets it.
    QApplication::setStyle(new KestStyle);
    app.setStyleSheet(host.settings.GetStyle());
    app.setPalette(host.settings.GetPalette());
    BenchPage::showHost(host, QSize(1000, 700));
    Road road;
    road.bind(folder.books, &db);

    QList<qint64> rss;
    QList<double> times;
    QElapsedTimer clock;
    // Runs opens + 1 rounds. Round 0 warms up, so rss.at(n) is the memory after n counted opens.
    for (int i = 0; i <= opens; ++i) {
        clock.start();
        formBook* page = BenchPage::showPage(host, road, QSize(1000, 700));
        // The connection ends with its page, so each round has to connect anew.
        QObject::connect(page, &formBook::RequestData, &road, [&road](Enums::RCode code, QByteArray data) {
            road.engine->HandleRequest(code, data, QString(), 0);
        });
        page->Load();
        smartTree* tree = page->tree();
        if (!waitFor([tree] { return tree->topLevelItemCount() == 10; })) {
            out << "the tree was not filled\n";
            return 1;
        }
        // Goes through the ten records in turn: rounds 0, 10 and 20 all select the first.
        tree->setCurrentItem(tree->topLevelItem(i % 10));
        if (!waitFor([page] { return page->detail()->recordFields.size() == 4; })) {
            out << "the record was not shown\n";
            return 1;
        }
        // Painted whole, the toolboxes and buttons with their icons.
        page->repaint();
        // Cleared first, so that events run during or after the delete cannot reach a dead page.
        road.page = nullptr;
        delete page;
        // processEvents alone does not carry out deferred deletes posted outside a running event
        // loop. Without this line, objects released by deleteLater would pile up and count as
        // growth.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        times << clock.nsecsElapsed() / 1e6;
        rss << BenchMemory::statusKiB("VmRSS");
    }
    auto mib = [](qint64 kib) { return kib / 1024.0; };
    out << QStringLiteral("book page opened, shown with a record and closed %1 times (after one to warm):\n")
               .arg(opens);
    for (int at = 100; at <= opens; at += 100)
        out << QStringLiteral("  resident after %1: %2 MiB\n").arg(at).arg(mib(rss.at(at)), 0, 'f', 1);
    const int first = qMin(100, opens);
    const double firstGrowth = double(rss.at(first) - rss.at(0)) / first;
    // With 300 opens this compares samples 200 and 300; a rise of 200 KiB gives 2.0 KiB an open.
    // Up to 100 opens there is no separate last hundred, so the first figure is repeated.
    const double lastGrowth = opens > 100 ? double(rss.at(opens) - rss.at(opens - 100)) / 100 : firstGrowth;
    out << QStringLiteral(
        "  growth an open leaves (floor: none): first %1 opens %2 KiB an open, last hundred "
        "%3 KiB an open; resident %4 -> %5 MiB\n")
               .arg(first)
               .arg(firstGrowth, 0, 'f', 1)
               .arg(lastGrowth, 0, 'f', 1)
               .arg(mib(rss.at(0)), 0, 'f', 1)
               .arg(mib(rss.last()), 0, 'f', 1);
    // Sorting loses the order of the rounds, which nothing needs any more. The warm-up round is
    // included: 300 opens give 301 times, and the median is at index 150.
    std::sort(times.begin(), times.end());
    out << QStringLiteral("  open, show and close: median %1 ms\n")
               .arg(times.at(times.size() / 2), 0, 'f', 1);
    out.flush();
    db.close();
    return 0;
}
