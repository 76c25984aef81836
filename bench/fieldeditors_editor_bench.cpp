// The record editor opening on a record of 200 fields (every field type in
// turn), next to the engine's detail answer for the same record. Prints the
// best and the median of several runs, in milliseconds, and the resident
// memory. With KB_BENCH_LOOK=1 the program's style, sheet and palette are in
// force and the editor's parent is a shown window, as in the program; the
// open counts until the editor's first paint is done (on a real display,
// after the window manager maps it).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <sqlite3.h>

#include "bench/BenchMemory.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "engine/files/ProtectedFiles.h"
#include "engine/requests/Revo.h"
#include "engine/requests/RevoOwner.h"
#include "fieldeditors/editor/RecordPageAccess.h"
#include "fieldeditors/editor/editRecordDlg.h"
#include "storage/sql/SQLiteCipherDriver.h"
#include "tests/fieldeditors/DetailFields.h"
#include "tests/support/BookSchema.h"
#include "tests/support/TestDb.h"
#include "widgets/style/KestStyle.h"

namespace {

// Takes the engine's answers in place of a window. A new answer overwrites the one before, so main
// reads last straight after each request.
class LastAnswer : public QObject, public RevoWindowOwner
{
public:
    void Response(int, QString text) override { last = text; }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return booksPath; }
    void EngineMessage(const QString&, Enums::MessageType) override { }
    QString last;
    // main sets it to the temporary folder before the engine is made.
    QString booksPath;
};

// Plays the page that the editor belongs to. It answers from its public members and drops requests
// and saves, so nothing the editor passes to it reaches the engine or the book.
class BenchPage : public RecordPageAccess
{
public:
    AppHost* Host() override { return nullptr; }
    QWidget* PageWidget() override { return &page; }
    QString BookName() const override { return QStringLiteral("bench"); }
    int LoadedDetailRecord() const override { return 1; }
    FieldMap DetailFields() const override { return fields; }
    QStringList RecordTitles() const override { return titles; }
    void SendRequest(Enums::RCode, const QByteArray&) override { }
    void AutoCloseActive(bool) override { }
    void RecordSaved(int, const QString&, bool) override { }
    void FieldPropertiesSaved(int, Enums::FieldType, int, const QHash<QString, QString>&) override { }
    // Handed to the editor as its page widget. It stays hidden unless KB_BENCH_LOOK asks for the
    // program's look.
    QWidget page;
    // The values are pointers that this class does not delete. main deletes them after each run
    // and then fills the map anew.
    FieldMap fields;
    QStringList titles;
};

void makeBook(const QString& path, int fieldCount)
{
    // The engine tests' empty book: the program's tables with the stored-file
    // tables, and records 1 and 2.
    BookSchema::create(path);
    {
        // The inner block ends the life of this handle before removeDatabase is called, as Qt
        // requires.
        QSqlDatabase files = TestDb::open(path, QStringLiteral("bench_files"));
        ProtectedFiles::CreateFileTables(&files);
        files.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_files"));
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // The path is joined at compile time from KB_SOURCE_DIR, so the bench needs the source tree
    // when it runs.
    QFile rows(QStringLiteral(KB_SOURCE_DIR "/tests/data/engine/fields.sql"));
    rows.open(QIODevice::ReadOnly);
    sqlite3_exec(db, rows.readAll().constData(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // tables and values go together by index. A new kind needs an entry in both, and the 7 and the
    // 6 below have to change with it.
    const char* tables[] = {"tString", "tText", "tNumber", "tDateTime", "tLink", "tTags"};
    const char* values[] = {"some text", "line one\nline two", "12,50", "20240131 0930", "First", "a, b"};
    for (int seq = 1; seq <= fieldCount; ++seq) {
        // Field 1 gives kind 0 (tString), field 7 gives kind 6 (the event), and field 8 starts
        // over with 0. With 200 fields there are 28 full turns and four more fields, so the first
        // four kinds come 29 times and the others 28.
        const int kind = (seq - 1) % 7;
        QByteArray sql;
        // An event has date, time and repeat columns besides the common four, so it needs a
        // statement of its own.
        if (kind == 6)
            sql = QByteArray(
                      "INSERT INTO tEvent (recId, sequence, name, value, eventDate, eventTime, repeat) "
                      "VALUES (1, ")
                + QByteArray::number(seq) + ", 'Event', 'call', '5', '0930', 2)";
        else
            sql = QByteArray("INSERT INTO ") + tables[kind] + " (recId, sequence, name, value) VALUES (1, "
                + QByteArray::number(seq) + ", 'Field " + QByteArray::number(seq) + "', '" + values[kind]
                + "')";
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Marks the end of a paint of the widget it watches.
class PaintWatch : public QObject
{
public:
    // A filter sees the event before the widget does. Returning false lets the widget paint as
    // usual, and main looks at the flag only after processEvents has returned, when that paint has
    // been handled.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == widget && e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
    QObject* widget = nullptr;
    bool painted = false;
};

struct Stat
{
    double best;
    double median;
};

// Takes a copy, so sorting leaves the caller's order alone. There must be at least one value,
// which the lower limit of 1 for runs ensures. The median of 15 runs is index 7; for an even
// number it is the upper of the two middle values.
Stat stat(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.first(), v.at(v.size() / 2)};
}

} // namespace

int main(int argc, char** argv)
{
    // "show" opens the editor on a record of one field of every type and
    // waits for it to be closed, to look at it.
    const bool show = argc > 1 && QByteArray(argv[1]) == "show";
    // QApplication reads the variable when it is constructed, so this has to come first. A
    // platform chosen by the user is kept, and "show" keeps the real display because someone has
    // to see the window.
    if (!show && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Translator translator(QStringLiteral("en"));
    translator.LoadLanguages();
    usefulFunctions useful;
    QSqlDatabase::registerSqlDriver(QStringLiteral("KSQLITE"), new QSqlDriverCreator<SQLiteCipherDriver>);
    QTextStream out(stdout);
    const bool look = qEnvironmentVariableIntValue("KB_BENCH_LOOK") == 1;
    Settings settings;
    // Set before the editor is made, so that applying the look is not part of a timed run.
    if (look) {
        QApplication::setStyle(new KestStyle);
        app.setStyleSheet(settings.GetStyle());
        app.setPalette(settings.GetPalette());
    }
    // Seven fields make one full turn of the kinds. An argument that is not a number is read as 0,
    // which adds no generated fields.
    const int fieldCount = show ? 7 : argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    // A second argument sets the number of runs (fewer under a profiler).
    const int runs = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : 15;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KestBook1_0.kdb"));
    makeBook(path, fieldCount);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
    if (!db.open()) {
        out << "cannot open the book\n";
        return 1;
    }
    // Declared before the engine, which gets its address, so it is destroyed after it. The same
    // holds for db.
    LastAnswer owner;
    owner.booksPath = dir.path();
    Revo engine(&owner);
    engine.SetCurrentBook(QStringLiteral("bench"), &db);

    // The open figure contains the build figure, since the timer is not restarted between the two.
    QVector<double> detail, build, open;
    BenchPage page;
    for (int i = 0; i < 1000; ++i)
        page.titles << QStringLiteral("Record %1").arg(i);
    // The parent is shown and its events are handled here, so that its own first paint does not
    // fall into the first run.
    if (look) {
        page.page.resize(1000, 700);
        page.page.show();
        QApplication::processEvents();
    }
    // One editor serves all the runs, so its constructor is not in the figures.
    editRecordDlg dlg(&page, dir.filePath(QStringLiteral("KestBook1_0.ini")), QStringLiteral("bench"));
    PaintWatch watch;
    watch.widget = &dlg;
    dlg.installEventFilter(&watch);
    // exec() blocks until the window is closed. The fields are deleted after that, because the
    // editor was given them.
    if (show) {
        engine.HandleRequest(Enums::RC_LoadDetail, "1", QString(), 0);
        page.fields = fieldsFromDetail(owner.last, QStringLiteral("First"), QStringLiteral("Title"));
        dlg.Init(1, page.fields);
        dlg.exec();
        qDeleteAll(page.fields);
        return 0;
    }
    QElapsedTimer t;
    for (int r = 0; r < runs; ++r) {
        t.start();
        engine.HandleRequest(Enums::RC_LoadDetail, "1", QString(), 0);
        // Stops before fieldsFromDetail. The timer is restarted after that call, so turning the
        // answer into fields counts in none of the figures.
        detail << t.nsecsElapsed() / 1e6;
        page.fields = fieldsFromDetail(owner.last, QStringLiteral("First"));

        t.start();
        // From the second run on, emptying the editor of the previous record is part of the build
        // time.
        if (r > 0)
            dlg.Clear();
        dlg.Init(1, page.fields);
        build << t.nsecsElapsed() / 1e6;
        // Clears the mark of the previous run, without which the wait below would end before the
        // new paint.
        watch.painted = false;
        dlg.show();
        QApplication::processEvents();
        // A second timer limits the wait to five seconds while t goes on measuring the open. If no
        // paint comes, the run ends with that time instead of hanging.
        QElapsedTimer wait;
        wait.start();
        while (!watch.painted && wait.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        open << t.nsecsElapsed() / 1e6;
        // Hidden again, so that the next show() causes a new paint to wait for.
        dlg.hide();
        QApplication::processEvents();
        // Deletes the fields but leaves their old pointers in the map, which the next run replaces
        // as a whole before using it.
        qDeleteAll(page.fields);
    }
    const Stat d = stat(detail), b = stat(build), o = stat(open);
    out << "record of " << fieldCount << " fields (every type in turn), " << runs
        << " runs, ms best / median\n";
    out << QStringLiteral("  detail answer (code 11)      %1 / %2\n")
               .arg(d.best, 0, 'f', 2)
               .arg(d.median, 0, 'f', 2);
    out << QStringLiteral("  editor rows built (Init)     %1 / %2\n")
               .arg(b.best, 0, 'f', 2)
               .arg(b.median, 0, 'f', 2);
    out << QStringLiteral("  editor open (Init + shown)   %1 / %2\n")
               .arg(o.best, 0, 'f', 2)
               .arg(o.median, 0, 'f', 2);
    // The peak covers the whole process, the making of the book included. The values come in KiB,
    // so 51,200 prints as 50.0 MiB.
    out << QStringLiteral("  resident %1 MiB, peak %2 MiB (%3, platform %4)\n")
               .arg(BenchMemory::statusKiB("VmRSS") / 1024.0, 0, 'f', 1)
               .arg(BenchMemory::statusKiB("VmHWM") / 1024.0, 0, 'f', 1)
               .arg(look ? "the program's look, parent shown" : "plain look")
               .arg(QGuiApplication::platformName());
    out << QStringLiteral("  editor window %1 x %2 px\n").arg(dlg.width()).arg(dlg.height());
    // Another program's load can distort the times, so it is printed with them. Where /proc does
    // not exist, the line is left out.
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        out << "  (machine load average " << load.readAll().trimmed() << ")\n";
    return 0;
}
