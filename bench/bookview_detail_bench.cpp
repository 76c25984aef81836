// The detail pane on a record of 200 fields of mixed types: time from the
// click on the record to the first painted frame of the pane, and to the
// moment every row is built, next to the engine's detail answer in the same
// run; clicked coming from a small record and from another record of 200
// fields. Then the selection moved through 1,000 records one by one, with
// the pane's widgets, all widgets of the program and the resident memory
// counted along the way.
#include "bench/BenchMemory.h"
#include "bench/BenchPage.h"
#include "bookview/formBook.h"
#include "bookview/smartFrame.h"
#include "bookview/smartTree.h"
#include "core/Settings.h"
#include "tests/support/BookSchema.h"
#include "tests/support/FakeBookPageHost.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QTest>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <memory>

namespace {
using BenchPage::Book;
const int BigFields = 200;
const int Walk
    = qEnvironmentVariableIsSet("KB_BENCH_WALK") ? qEnvironmentVariableIntValue("KB_BENCH_WALK") : 1000;
const int WalkFields = 12;

class Road : public BenchPage::Road
{
public:
    void Response(int code, QString text) override
    {
        if (code == Enums::RC_LoadDetail)
            engineNs += clock.nsecsElapsed() - asked;
        if (page)
            page->HandleAnswer(Enums::RCode(code), text.toUtf8());
        if (code == Enums::RC_LoadDetail)
            answeredNs = clock.nsecsElapsed();
    }

    QElapsedTimer clock;
    qint64 asked = 0;
    qint64 engineNs = 0;
    qint64 answeredNs = 0;
};

// Frames and paints: a frame is a window's update request, during which
// the widgets are painted. The first frame that paints the pane or a widget
// inside it is what the user sees first; its end is its last such paint.
class PaintClock : public QObject
{
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::UpdateRequest && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
            ++frame;
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            for (QObject* p = o; p; p = p->parent())
                if (p == pane) {
                    if (firstPaneFrame < 0)
                        firstPaneFrame = frame;
                    if (frame == firstPaneFrame)
                        firstFrameEnd = clock->nsecsElapsed();
                    break;
                }
        }
        return false;
    }
    void reset()
    {
        firstPaneFrame = -1;
        firstFrameEnd = 0;
    }
    QObject* pane = nullptr;
    QElapsedTimer* clock = nullptr;
    int frame = 0;
    int firstPaneFrame = -1;
    qint64 firstFrameEnd = 0;
};

// Runs the event loop for `ms`, so that the pane is laid out, shown and
// painted and the rows it threw away are deleted; with a pane, the clock's
// time when its last row was built goes to `*allBuilt`.
void settle(int ms, smartFrame* pane = nullptr, QElapsedTimer* clock = nullptr, qint64* allBuilt = nullptr)
{
    QElapsedTimer t;
    t.start();
    if (allBuilt)
        *allBuilt = 0;
    // With a pane, on until its last row is built, however long it takes.
    while (t.elapsed() < ms || (allBuilt && !*allBuilt && t.elapsed() < 60000)) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (allBuilt && !*allBuilt && pane->pendingRows() == 0)
            *allBuilt = clock->nsecsElapsed();
        else if (!allBuilt || *allBuilt)
            QThread::usleep(200);
    }
}

// The program's tables; records 1 and 2 hold BigFields fields cycling
// through the seven types; records 3.. hold WalkFields fields each.
bool makeBook(const QString& path)
{
    QString sql = QStringLiteral(
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
        " INSERT INTO tMain (id, parId, sequence, createTime, value, name, color)"
        " SELECT i, 0, i, 0, 'Record ' || i, 'Title', CASE WHEN i % 3 = 0 THEN '#ddeeff' ELSE '' END FROM n;")
                      .arg(Walk + 1);
    // Field k of a record goes to type k % 7, sequence k.
    auto fields = [](const QString& recIds, int count) {
        QString s;
        const QStringList tables {"tString", "tText", "tNumber", "tDateTime", "tLink", "tTags", "tEvent"};
        const QStringList values {"'www.example.org/' || k",
            "'Notes www.a.b line ' || k || char(10) || 'two'", "k * 1.5", "'20240305 0930'", "'Record 1'",
            "'red, blue'", "'comment ' || k"};
        for (int t = 0; t < 7; ++t) {
            const QString extra = t == 6 ? QStringLiteral(", eventDate, eventTime, repeat") : QString();
            const QString extraValues = t == 6 ? QStringLiteral(", '15', '0930', 2") : QString();
            s += QStringLiteral(
                "WITH RECURSIVE f(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM f WHERE k < %1),"
                " r(id) AS (%2)"
                " INSERT INTO %3 (recId, sequence, name, value, color%4)"
                " SELECT r.id, k, 'Field ' || k, %5, CASE WHEN k % 5 = 0 THEN '#ffeecc' ELSE '' END%6"
                " FROM r, f WHERE k % 7 = %7;")
                     .arg(count)
                     .arg(recIds, tables[t], extra, values[t], extraValues)
                     .arg(t);
        }
        return s;
    };
    sql += fields(QStringLiteral("SELECT id FROM tMain WHERE id <= 2"), BigFields);
    sql += fields(QStringLiteral("SELECT id FROM tMain WHERE id > 2"), WalkFields);
    sql += QStringLiteral("COMMIT;");
    return BookSchema::create(path) && BenchPage::runSqlite(path, sql);
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchPage::Services services;
    QTextStream out(stdout);

    BenchPage::Folder folder;
    const QString& books = folder.books;
    const QString& dbPath = folder.dbPath;
    Settings::SetAppFolder(folder.dir.path());
    if (!makeBook(dbPath)) {
        out << "sqlite3 could not write the book\n";
        return 1;
    }

    QSqlDatabase db = BenchPage::openBook(dbPath);

    FakeBookPageHost host(books);
    host.settings.expandOnClick = false;
    host.settings.rollUpInactive = false;
    BenchPage::showHost(host, QSize(1200, 900));
    Road road;
    road.bind(books, &db);

    formBook* page = BenchPage::showPage(host, road, QSize(1200, 900));
    QObject::connect(page, &formBook::RequestData, &road, [&road](Enums::RCode code, QByteArray data) {
        if (code == Enums::RC_LoadDetail)
            road.asked = road.clock.nsecsElapsed();
        road.engine->HandleRequest(code, data, QString(), 0);
    });
    road.clock.start();
    page->Load();
    settle(300);

    PaintClock paints;
    paints.pane = page->detail();
    paints.clock = &road.clock;
    app.installEventFilter(&paints);

    smartTree* tree = page->tree();
    struct Clicks
    {
        QList<double> painted, built, answered, engine;
    };
    // A real click on the big record 1, coming from record `from`.
    auto click = [&](int from, Clicks* c) {
        tree->setCurrentItem(tree->topLevelItem(from));
        settle(300);
        const QRect r = tree->visualItemRect(tree->topLevelItem(0));
        road.engineNs = 0;
        paints.reset();
        road.clock.restart();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        qint64 allBuilt = 0;
        settle(600, page->detail(), &road.clock, &allBuilt);
        if (page->detail()->recordFields.size() != BigFields + 1 || page->detail()->pendingRows() != 0)
            return false;
        c->painted << paints.firstFrameEnd / 1e6;
        c->built << allBuilt / 1e6;
        c->answered << road.answeredNs / 1e6;
        c->engine << road.engineNs / 1e6;
        return true;
    };
    Clicks fromSmall, fromBig;
    for (int round = 0; round < 7; ++round) {
        if (!click(2, &fromSmall) || !click(1, &fromBig)) {
            out << "the big record was not shown: " << page->detail()->recordFields.size() << " fields\n";
            return 1;
        }
    }
    const double shownMs = qMax(median(fromSmall.painted), median(fromBig.painted));
    const double engineMs = median(fromSmall.engine);

    // The walk: every record once, one by one.
    qint64 rssAt100 = 0;
    int widgetsAt100 = 0, paneAt100 = 0;
    QElapsedTimer walk;
    walk.start();
    for (int i = 1; i <= Walk; ++i) {
        tree->setCurrentItem(tree->topLevelItem(i));
        settle(1);
        if (i == 100) {
            settle(100);
            rssAt100 = BenchMemory::statusKiB("VmRSS");
            widgetsAt100 = QApplication::allWidgets().size();
            paneAt100 = page->detail()->findChildren<QObject*>().size();
        }
    }
    const double walkMs = walk.nsecsElapsed() / 1e6;
    settle(200);
    const qint64 rssEnd = BenchMemory::statusKiB("VmRSS");
    const int widgetsEnd = QApplication::allWidgets().size();
    const int paneEnd = page->detail()->findChildren<QObject*>().size();

    out << QStringLiteral("detail pane, record of %1 fields of 7 types (median of %2 clicks each):\n")
               .arg(BigFields)
               .arg(fromSmall.painted.size());
    auto report = [&out](const char* title, const Clicks& c) {
        out << QStringLiteral("  %1: first frame painted %2 ms, every row built %3 ms, engine answer %4 ms, "
                              "pane adds %5 ms\n")
                   .arg(QLatin1String(title))
                   .arg(median(c.painted), 0, 'f', 1)
                   .arg(median(c.built), 0, 'f', 1)
                   .arg(median(c.engine), 0, 'f', 1)
                   .arg(median(c.painted) - median(c.engine), 0, 'f', 1);
        QStringList each;
        for (int i = 0; i < c.painted.size(); ++i)
            each << QStringLiteral("%1/%2/%3/%4")
                        .arg(c.painted[i], 0, 'f', 1)
                        .arg(c.answered[i], 0, 'f', 1)
                        .arg(c.built[i], 0, 'f', 1)
                        .arg(c.engine[i], 0, 'f', 1);
        out << "    each click (painted/answer handled/all rows built/engine, ms): "
            << each.join(QStringLiteral("  ")) << "\n";
        out << QStringLiteral("    best: painted %1 ms, all rows built %2 ms\n")
                   .arg(*std::min_element(c.painted.cbegin(), c.painted.cend()), 0, 'f', 1)
                   .arg(*std::min_element(c.built.cbegin(), c.built.cend()), 0, 'f', 1);
    };
    report("from a record of 12 fields", fromSmall);
    report("from another record of 200 fields", fromBig);
    out << QStringLiteral("walk through %1 records of %2 fields: %3 ms (%4 ms a record)\n")
               .arg(Walk)
               .arg(WalkFields)
               .arg(walkMs, 0, 'f', 0)
               .arg(walkMs / Walk, 0, 'f', 2);
    out << QStringLiteral("  after 100 and after %1 records: widgets %2 -> %3, objects in the pane %4 -> %5, "
                          "resident %6 -> %7 MiB\n")
               .arg(Walk)
               .arg(widgetsAt100)
               .arg(widgetsEnd)
               .arg(paneAt100)
               .arg(paneEnd)
               .arg(rssAt100 / 1024.0, 0, 'f', 1)
               .arg(rssEnd / 1024.0, 0, 'f', 1);
    const double builtMs = qMax(median(fromSmall.built), median(fromBig.built));
    out << QStringLiteral(
        "  first frame within 50 ms of the engine's answer: %1; every row built within 150 ms of the click: "
        "%2 (%3 ms); no widget left behind: %4\n")
               .arg(shownMs - engineMs <= 50 ? "yes" : "no")
               .arg(builtMs <= 150 ? "yes" : "no")
               .arg(builtMs, 0, 'f', 1)
               .arg(widgetsEnd <= widgetsAt100 ? "yes" : "no");
    out.flush();
    delete page;
    db.close();
    return 0;
}
