// The detail pane on a record of 200 fields of mixed types, clicked in the
// tree coming from a small record and from another record of 200 fields: the
// stages from the click (the engine's answer, the first frame, each batch of
// rows, every row built, the last layout pass, the last paint and frame of
// the pane's view, once no paint has come for KB_BENCH_QUIET ms), with the
// paints, layout requests and polishes they took. Then the selection moved through 1,000 records one by one,
// with the pane's widgets, all widgets of the program and the resident memory counted along the way.
// Under callgrind, KB_BENCH_CHUNK (ms) makes a chunk of rows as many rows as
// at the program's own speed.
#include "bench/BenchMemory.h"
#include "bench/BenchPage.h"
#include "bookview/detail/smartFrame.h"
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/app/Settings.h"
#include "tests/support/BookSchema.h"
#include "tests/support/FakeBookPageHost.h"
#include "widgets/style/KestStyle.h"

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

#include <time.h>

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

// The stages of a click, seen by the application's event dispatch: every
// paint of the pane's view (the scroll area and everything inside it), the
// frames (a window's update request, which paints and then flushes to the
// screen) that held one, the layout requests and polishes handled there, and
// the end of each batch of rows. Times are ns on `clock`; a paint's and a
// frame's time is its end.
class StageClock
{
public:
    void reset()
    {
        firstFrame = lastFrame = lastPaint = lastLayout = 0;
        batches.clear();
        paints = frames = layouts = polishes = 0;
        pendingSeen = -1;
    }
    // Before and after the dispatch of `e` to `o`.
    void before(QObject* o, QEvent* e, bool* watched)
    {
        *watched = false;
        if (!view || !o->isWidgetType())
            return;
        const auto type = e->type();
        if (type == QEvent::UpdateRequest && static_cast<QWidget*>(o)->isWindow()) {
            ++frameDepth;
            frameHadPaint = false;
            *watched = true;
        } else if (type == QEvent::Paint || type == QEvent::LayoutRequest || type == QEvent::Polish) {
            *watched = inView(o);
        }
    }
    // `outermost`: the event came from the loop itself, not from inside
    // another event; a batch ends with one.
    void after(QObject* o, QEvent* e, bool watched, bool outermost)
    {
        if (outermost && pane && pane->pendingRows() != pendingSeen) {
            if (pendingSeen > 0)
                batches << clock->nsecsElapsed();
            pendingSeen = pane->pendingRows();
        }
        if (!watched)
            return;
        const qint64 now = clock->nsecsElapsed();
        switch (e->type()) {
        case QEvent::UpdateRequest:
            --frameDepth;
            if (frameHadPaint) {
                ++frames;
                if (!firstFrame)
                    firstFrame = now;
                lastFrame = now;
            }
            break;
        case QEvent::Paint:
            ++paints;
            lastPaint = now;
            frameHadPaint = true;
            break;
        case QEvent::LayoutRequest:
            ++layouts;
            lastLayout = now;
            break;
        default:
            ++polishes;
            break;
        }
        (void)o;
    }

    QWidget* view = nullptr;
    smartFrame* pane = nullptr;
    QElapsedTimer* clock = nullptr;
    qint64 firstFrame = 0, lastFrame = 0, lastPaint = 0, lastLayout = 0;
    QList<qint64> batches;
    int paints = 0, frames = 0, layouts = 0, polishes = 0;

private:
    bool inView(QObject* o) const
    {
        for (; o; o = o->parent())
            if (o == view)
                return true;
        return false;
    }
    int frameDepth = 0;
    bool frameHadPaint = false;
    int pendingSeen = -1;
};

// The application, handing every event's dispatch to the stage clock.
class StageApp : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* o, QEvent* e) override
    {
        bool watched = false;
        stages.before(o, e, &watched);
        ++depth;
        const bool done = QApplication::notify(o, e);
        --depth;
        stages.after(o, e, watched, depth == 0);
        return done;
    }
    StageClock stages;

private:
    int depth = 0;
};

// How long no paint of the pane's view must come for a click to count as
// done (ms).
const int QuietMs
    = qEnvironmentVariableIsSet("KB_BENCH_QUIET") ? qEnvironmentVariableIntValue("KB_BENCH_QUIET") : 500;

// The CPU time this thread has used, in ns: unlike the clock, it does not
// count what other processes of a busy machine take.
qint64 threadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Runs the event loop for `ms`, so that the pane is laid out, shown and
// painted and the rows it threw away are deleted; with a pane, the clock's
// time when its last row was built goes to `*allBuilt` (and the thread's CPU
// time then to `*builtCpu`), and with stages it goes on until no paint of
// the view has come for QuietMs.
void settle(int ms, smartFrame* pane = nullptr, QElapsedTimer* clock = nullptr, qint64* allBuilt = nullptr,
    const StageClock* stages = nullptr, qint64* builtCpu = nullptr)
{
    QElapsedTimer t;
    t.start();
    if (allBuilt)
        *allBuilt = 0;
    auto quiet = [&] {
        return !stages || clock->nsecsElapsed() - qMax(stages->lastPaint, *allBuilt) >= QuietMs * 1000000LL;
    };
    // With a pane, on until its last row is built, however long it takes.
    while (t.elapsed() < ms || (allBuilt && (!*allBuilt || !quiet()) && t.elapsed() < 60000)) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (allBuilt && !*allBuilt && pane->pendingRows() == 0) {
            *allBuilt = clock->nsecsElapsed();
            if (builtCpu)
                *builtCpu = threadCpuNs();
        } else if (!allBuilt || *allBuilt)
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

// "median (min-max)" of `v`, with `decimals`.
QString spread(const QList<double>& v, int decimals = 1)
{
    if (v.isEmpty())
        return QStringLiteral("-");
    const auto [low, high] = std::minmax_element(v.cbegin(), v.cend());
    return QStringLiteral("%1 (%2-%3)")
        .arg(median(v), 0, 'f', decimals)
        .arg(*low, 0, 'f', decimals)
        .arg(*high, 0, 'f', decimals);
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    StageApp app(argc, argv);
    // Under a profiler that slows the program down, a chunk of rows as long
    // as it takes the program at its speed.
    DetailPaneTimings timings;
    if (qEnvironmentVariableIsSet("KB_BENCH_CHUNK"))
        timings.rowChunk = qEnvironmentVariableIntValue("KB_BENCH_CHUNK");
    DetailPaneTimings::Scoped scopedTimings(timings);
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
    // The program's look: its style, sheet and palette, as its window sets them.
    QApplication::setStyle(new KestStyle);
    app.setStyleSheet(host.settings.GetStyle());
    app.setPalette(host.settings.GetPalette());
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

    StageClock& stages = app.stages;
    stages.view = page->findChild<QWidget*>(QStringLiteral("scrollDetail"));
    stages.pane = page->detail();
    stages.clock = &road.clock;

    smartTree* tree = page->tree();
    struct Clicks
    {
        QList<double> painted, built, builtCpu, answered, engine;
        QList<double> firstBatch, lastBatch, batches, lastLayout, lastPaint, lastFrame;
        QList<double> paints, frames, layouts, polishes;
    };
    auto ms = [](qint64 ns) { return ns / 1e6; };
    // A real click on the big record 1, coming from record `from`.
    auto click = [&](int from, Clicks* c) {
        tree->setCurrentItem(tree->topLevelItem(from));
        settle(300);
        const QRect r = tree->visualItemRect(tree->topLevelItem(0));
        road.engineNs = 0;
        stages.reset();
        road.clock.restart();
        const qint64 cpuAtClick = threadCpuNs();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        qint64 allBuilt = 0;
        qint64 cpuBuilt = 0;
        settle(600, page->detail(), &road.clock, &allBuilt, &stages, &cpuBuilt);
        if (page->detail()->recordFields.size() != BigFields + 1 || page->detail()->pendingRows() != 0)
            return false;
        c->painted << ms(stages.firstFrame);
        c->built << ms(allBuilt);
        c->builtCpu << ms(cpuBuilt - cpuAtClick);
        c->answered << ms(road.answeredNs);
        c->engine << ms(road.engineNs);
        c->firstBatch << (stages.batches.isEmpty() ? 0 : ms(stages.batches.first()));
        c->lastBatch << (stages.batches.isEmpty() ? 0 : ms(stages.batches.last()));
        c->batches << stages.batches.size();
        c->lastLayout << ms(stages.lastLayout);
        c->lastPaint << ms(stages.lastPaint);
        c->lastFrame << ms(stages.lastFrame);
        c->paints << stages.paints;
        c->frames << stages.frames;
        c->layouts << stages.layouts;
        c->polishes << stages.polishes;
        return true;
    };
    const int rounds
        = qEnvironmentVariableIsSet("KB_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("KB_BENCH_ROUNDS") : 7;
    Clicks fromSmall, fromBig;
    BenchMemory::resetPeakRss();
    for (int round = 0; round < rounds; ++round) {
        if (!click(2, &fromSmall) || !click(1, &fromBig)) {
            out << "the big record was not shown: " << page->detail()->recordFields.size() << " fields\n";
            return 1;
        }
    }
    const qint64 clicksPeak = BenchMemory::statusKiB("VmHWM");
    const qint64 clicksRss = BenchMemory::statusKiB("VmRSS");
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
        out << "  " << title << " (ms from the click, median (min-max)):\n";
        out << "    engine answer " << spread(c.engine, 2) << ", answer handled (rows in sight built) "
            << spread(c.answered) << ", first frame " << spread(c.painted) << "\n";
        out << "    batches " << spread(c.batches, 0) << ": first done " << spread(c.firstBatch)
            << ", last done " << spread(c.lastBatch) << "; every row built " << spread(c.built)
            << ", the thread's CPU time until then " << spread(c.builtCpu) << "\n";
        out << "    last layout pass " << spread(c.lastLayout) << ", last paint " << spread(c.lastPaint)
            << ", last frame " << spread(c.lastFrame) << "\n";
        out << "    in the view: paints " << spread(c.paints, 0) << ", frames " << spread(c.frames, 0)
            << ", layout requests " << spread(c.layouts, 0) << ", polishes " << spread(c.polishes, 0) << "\n";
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
    out << QStringLiteral("  during the clicks: resident %1 MiB, peak %2 MiB\n")
               .arg(clicksRss / 1024.0, 0, 'f', 1)
               .arg(clicksPeak / 1024.0, 0, 'f', 1);
    const double builtMs = qMax(median(fromSmall.built), median(fromBig.built));
    const double builtCpuMs = qMax(median(fromSmall.builtCpu), median(fromBig.builtCpu));
    const double lastFrameMs = qMax(median(fromSmall.lastFrame), median(fromBig.lastFrame));
    out << QStringLiteral(
        "  first frame within 50 ms of the engine's answer: %1; every row built within 150 ms of the click: "
        "%2 (%3 ms, %7 ms of the thread's CPU time); last frame of the pane within 150 ms of the click: %5 "
        "(%6 ms); no widget left behind: "
        "%4\n")
               .arg(shownMs - engineMs <= 50 ? "yes" : "no")
               .arg(builtMs <= 150 ? "yes" : "no")
               .arg(builtMs, 0, 'f', 1)
               .arg(widgetsEnd <= widgetsAt100 ? "yes" : "no")
               .arg(lastFrameMs <= 150 ? "yes" : "no")
               .arg(lastFrameMs, 0, 'f', 1)
               .arg(builtCpuMs, 0, 'f', 1);
    out.flush();
    delete page;
    db.close();
    return 0;
}
