// The book page on a large book: time from the load-tree request to the
// filled, painted tree next to the engine's own tree answer in the same run;
// expanding a node of 10,000 children next to filling a bare QTreeWidget with
// as many items; the page's peak memory.
#include "bench/BenchMemory.h"
#include "bench/BenchPage.h"
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/app/Settings.h"
#include "tests/support/BookSchema.h"
#include "tests/support/FakeBookPageHost.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QTextStream>
#include <QTreeWidget>

#include <memory>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

namespace {
using BenchPage::Book;

// Minor page faults of the process so far: first touches of fresh memory,
// which cost far more on some virtual machines than the work around them.
long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The in-process road: requests run in the engine, answers go to the page.
class Road : public BenchPage::Road
{
public:
    // Answers reach the page as the window hands them on: text as UTF-8,
    // the bytes of the largest answers as they are.
    void Response(int code, QString text) override { ResponseUtf8(code, text.toUtf8()); }
    void ResponseUtf8(int code, QByteArray utf8) override
    {
        const bool tree = code == Enums::RC_LoadTree && treeAnswerMs < 0;
        if (tree) {
            treeAnswerMs = clock.nsecsElapsed() / 1e6;
            faultsAtAnswer = minorFaults();
        }
        if (page)
            page->HandleAnswer(Enums::RCode(code), utf8);
        if (tree)
            pageDoneMs = clock.nsecsElapsed() / 1e6;
    }

    QElapsedTimer clock;
    double treeAnswerMs = -1;
    double pageDoneMs = -1;
    long faultsAtAnswer = 0;
};

using BenchPage::paintNow;
using BenchPage::PaintWatch;

// Microseconds per first touch of an anonymous page, measured on 64 MiB.
double faultCostUs()
{
    const size_t size = size_t(64) << 20;
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return 0;
    auto* bytes = static_cast<volatile char*>(block);
    QElapsedTimer timer;
    timer.start();
    for (size_t i = 0; i < size; i += 4096)
        bytes[i] = 1;
    const double us = timer.nsecsElapsed() / 1e3 / double(size / 4096);
    munmap(block, size);
    return us;
}

// A book with the program's tables, its rows written by the stock sqlite3
// tool: one top-level record with `bigChildren` children, and `groups`
// top-level records of `perGroup` children each.
bool makeBook(const QString& path, int bigChildren, int groups, int perGroup)
{
    const QString sql = QStringLiteral(
        "BEGIN;"
        "INSERT INTO tMain (id, parId, sequence, createTime, value) VALUES (1, 0, 1, 0, 'Big node');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
        " INSERT INTO tMain (parId, sequence, createTime, value) SELECT 1, i, 0, 'Child ' || i FROM n;"
        "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < %2)"
        " INSERT INTO tMain (id, parId, sequence, createTime, value)"
        " SELECT 1000000 + i, 0, i + 1, 0, 'Group ' || i FROM g;"
        "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < %2),"
        " c(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM c WHERE j < %3)"
        " INSERT INTO tMain (parId, sequence, createTime, value, del)"
        " SELECT 1000000 + i, j, 0, 'Record ' || i || '.' || j, 0 FROM g, c;"
        "COMMIT;")
                            .arg(bigChildren)
                            .arg(groups)
                            .arg(perGroup);
    return BookSchema::create(path) && BenchPage::runSqlite(path, sql);
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchPage::Services services;
    QTextStream out(stdout);

    const int bigChildren = 10000;
    const int groups = 300;
    const int perGroup = 300;
    BenchPage::Folder folder;
    const QString& books = folder.books;
    const QString& dbPath = folder.dbPath;
    if (!makeBook(dbPath, bigChildren, groups, perGroup)) {
        out << "sqlite3 could not write the book\n";
        return 1;
    }
    const int records = 1 + bigChildren + groups + groups * perGroup;

    {
        QSqlDatabase db = BenchPage::openBook(dbPath);

        FakeBookPageHost host(books);
        host.settings.showDeleted = false;
        host.settings.expandOnClick = true;
        host.settings.rollUpInactive = true;
        BenchPage::showHost(host, QSize(1000, 700));
        Road road;
        road.bind(books, &db);

        const qint64 rssBefore = BenchMemory::statusKiB("VmRSS");
        const size_t heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
        formBook* page = BenchPage::showPage(host, road, QSize(1000, 700));
        QObject::connect(page, &formBook::RequestData, &road, [&road](Enums::RCode code, QByteArray data) {
            road.engine->HandleRequest(code, data, QString(), 0);
        });
        QCoreApplication::processEvents();
        PaintWatch watch;
        page->tree()->viewport()->installEventFilter(&watch);

        const long faultsBefore = minorFaults();
        road.clock.start();
        page->Load();
        paintNow(page->tree()->viewport(), &watch);
        const double shownMs = road.clock.nsecsElapsed() / 1e6;
        const long loadFaults = minorFaults() - faultsBefore;
        const long engineFaults = road.faultsAtAnswer - faultsBefore;
        const double engineMs = road.treeAnswerMs;
        const double answerMs = road.pageDoneMs - road.treeAnswerMs;
        const double paintMs = shownMs - road.pageDoneMs;

        // A second load keeps the expanded state and replaces every item.
        road.treeAnswerMs = -1;
        const long reloadFaultsBefore = minorFaults();
        road.clock.restart();
        page->Load();
        paintNow(page->tree()->viewport(), &watch);
        const double reloadMs = road.clock.nsecsElapsed() / 1e6;
        const long reloadFaults = minorFaults() - reloadFaultsBefore;
        const double reloadEngineMs = road.treeAnswerMs;

        // Expand the node of 10,000 children (the first record, which the
        // load expanded: collapse it first).
        QTreeWidgetItem* big = page->tree()->topLevelItem(0);
        big->setExpanded(false);
        paintNow(page->tree()->viewport(), &watch);
        QElapsedTimer expand;
        expand.start();
        big->setExpanded(true);
        paintNow(page->tree()->viewport(), &watch);
        const double expandMs = expand.nsecsElapsed() / 1e6;
        // A click on another top-level record rolls up every other branch,
        // the expanded node of 10,000 children among them.
        QTreeWidgetItem* other = page->tree()->topLevelItem(page->tree()->topLevelItemCount() / 2);
        QElapsedTimer click;
        click.start();
        page->tree()->nodeClicked(page->tree()->model()->index(page->tree()->topLevelItemCount() / 2, 0));
        paintNow(page->tree()->viewport(), &watch);
        const double clickMs = click.nsecsElapsed() / 1e6;
        const bool rolledUp = !big->isExpanded() && other->isExpanded();
        big->setExpanded(true);
        const qint64 peakKb = BenchMemory::statusKiB("VmHWM");
        const double heapMiB
            = (double(mallinfo2().uordblks + mallinfo2().hblkhd) - double(heapBefore)) / (1 << 20);

        // The same 10,000 items in a bare tree widget.
        QTreeWidget bare(&host.window);
        bare.resize(page->tree()->size());
        bare.show();
        PaintWatch bareWatch;
        bare.viewport()->installEventFilter(&bareWatch);
        paintNow(bare.viewport(), &bareWatch);
        QElapsedTimer fill;
        fill.start();
        auto* top = new QTreeWidgetItem(QStringList {QStringLiteral("Big node")});
        QList<QTreeWidgetItem*> children;
        children.reserve(bigChildren);
        for (int i = 1; i <= bigChildren; ++i) {
            auto* item = new QTreeWidgetItem(QStringList {QStringLiteral("Child %1").arg(i)});
            item->setData(0, Qt::UserRole, QStringLiteral("%1:%2").arg(i + 1).arg(i));
            children << item;
        }
        top->addChildren(children);
        bare.addTopLevelItem(top);
        top->setExpanded(true);
        paintNow(bare.viewport(), &bareWatch);
        const double bareMs = fill.nsecsElapsed() / 1e6;

        out << QStringLiteral("book page, %1 records (%2 top-level):\n")
                   .arg(records)
                   .arg(page->tree()->topLevelItemCount());
        out << QStringLiteral("  request to filled, painted tree  %1 ms   engine tree answer %2 ms   "
                              "view adds %3 ms (%4x the engine)\n")
                   .arg(shownMs, 0, 'f', 1)
                   .arg(engineMs, 0, 'f', 1)
                   .arg(shownMs - engineMs, 0, 'f', 1)
                   .arg((shownMs - engineMs) / engineMs, 0, 'f', 2);
        out << QStringLiteral("    of which the page's handling of the answer %1 ms, the first paint %2 ms\n")
                   .arg(answerMs, 0, 'f', 1)
                   .arg(paintMs, 0, 'f', 1);
        // What a first touch of a page costs here, to tell it from the work.
        const double faultUs = faultCostUs();
        out << QStringLiteral(
            "    minor page faults (fresh memory touched): engine %1, page %2; at %3 us each "
            "on this machine that is %4 ms and %5 ms\n")
                   .arg(engineFaults)
                   .arg(loadFaults - engineFaults)
                   .arg(faultUs, 0, 'f', 2)
                   .arg(engineFaults * faultUs / 1000, 0, 'f', 1)
                   .arg((loadFaults - engineFaults) * faultUs / 1000, 0, 'f', 1);
        out << QStringLiteral("  reload (expanded state kept)     %1 ms   engine tree answer %2 ms   "
                              "view adds %3 ms (%4x the engine), %5 page faults\n")
                   .arg(reloadMs, 0, 'f', 1)
                   .arg(reloadEngineMs, 0, 'f', 1)
                   .arg(reloadMs - reloadEngineMs, 0, 'f', 1)
                   .arg((reloadMs - reloadEngineMs) / reloadEngineMs, 0, 'f', 2)
                   .arg(reloadFaults);
        out << QStringLiteral("  expand node of %1 children    %2 ms   bare QTreeWidget filled %3 ms   "
                              "ratio %4\n")
                   .arg(bigChildren)
                   .arg(expandMs, 0, 'f', 1)
                   .arg(bareMs, 0, 'f', 1)
                   .arg(expandMs / bareMs, 0, 'f', 2);
        out << QStringLiteral("  click with roll-up of the other branches %1 ms%2\n")
                   .arg(clickMs, 0, 'f', 1)
                   .arg(rolledUp ? "" : " (roll-up did not happen)");
        out << QStringLiteral("  memory: page and tree %1 MiB of heap in use, %2 MiB resident growth, "
                              "process peak %3 MiB\n")
                   .arg(heapMiB, 0, 'f', 1)
                   .arg((BenchMemory::statusKiB("VmRSS") - rssBefore) / 1024.0, 0, 'f', 1)
                   .arg(peakKb / 1024.0, 0, 'f', 1);
        out << QStringLiteral(
            "  under 2 s: %1; view within the engine's time again: %2; expand within 2x: %3\n")
                   .arg(shownMs < 2000 ? "yes" : "no")
                   .arg(shownMs - engineMs <= engineMs ? "yes" : "no")
                   .arg(expandMs <= 2 * bareMs ? "yes" : "no");
        out.flush();

        delete page;
        road.engine.reset();
        db.close();
    }
    QSqlDatabase::removeDatabase(Book);
    return 0;
}
