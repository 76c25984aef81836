// The search panel on a book of 100,000 records: the time from the Apply
// click to the filled, painted results list, next to the engine's own search
// time in the same run (from the request to its answer), for a few texts of
// different hit counts.
#include "bookview/ctrlFilter.h"
#include "bookview/formBook.h"
#include "core/Translator.h"
#include "core/usefulFunctions.h"
#include "engine/Revo.h"
#include "engine/RevoOwner.h"
#include "storage/SQLiteCipherDriver.h"
#include "tests/support/FakeBookPageHost.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlDriverCreator>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>

#include <memory>

namespace {
const QString Book = QStringLiteral("Bench");
const int Records = 100000;

// The in-process road; it times the engine from the request to its answer.
class Road : public QObject, public RevoWindowOwner
{
public:
    void Response(int code, QString text) override
    {
        if (code == Enums::RC_ApplyFilter)
            engineMs = engineClock.nsecsElapsed() / 1e6;
        if (page)
            page->HandleAnswer(Enums::RCode(code), text.toUtf8());
    }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return books; }
    void EngineMessage(const QString&, Enums::MessageType) override { }

    formBook* page = nullptr;
    std::unique_ptr<Revo> engine;
    QString books;
    QElapsedTimer engineClock;
    double engineMs = -1;
};

class PaintWatch : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
    bool painted = false;
};

// Record i under i / 3 (about ten levels), with a String and a Text field;
// one String in a hundred holds "needle".
bool makeBook(const QString& path)
{
    const QString sql = QStringLiteral(
        "CREATE TABLE tMain (id INTEGER PRIMARY KEY AUTOINCREMENT, parId INTEGER, sequence INTEGER,"
        " createTime INTEGER, del INTEGER DEFAULT 0, value TEXT DEFAULT '', name TEXT DEFAULT '',"
        " color TEXT DEFAULT '', icon TEXT DEFAULT '', prevId INTEGER);"
        "CREATE TABLE tString (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '',"
        " color TEXT DEFAULT '');"
        "CREATE TABLE tText (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '',"
        " color TEXT DEFAULT '');"
        "CREATE TABLE tBookmarks (recId INTEGER);"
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
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {path});
    if (!tool.waitForStarted())
        return false;
    tool.write(sql.toUtf8());
    tool.closeWriteChannel();
    tool.waitForFinished(120000);
    return tool.exitCode() == 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Translator translator(QStringLiteral("en"));
    usefulFunctions useful;
    QSqlDatabase::registerSqlDriver(QStringLiteral("KSQLITE"), new QSqlDriverCreator<SQLiteCipherDriver>);
    QTextStream out(stdout);

    QTemporaryDir folder;
    const QString books = QDir(folder.path()).filePath(QStringLiteral("Books"));
    QDir().mkpath(QDir(books).filePath(Book));
    const QString dbPath = QDir(QDir(books).filePath(Book)).filePath(QStringLiteral("KestBook1_0.kdb"));
    if (!makeBook(dbPath)) {
        out << "sqlite3 could not write the book\n";
        return 1;
    }

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), Book);
        db.setDatabaseName(dbPath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
        db.open();

        FakeBookPageHost host(books);
        host.bookCount = 2;
        host.currentBook = Book;
        host.settings.showDeleted = false;
        host.window.resize(1000, 700);
        host.window.show();
        Road road;
        road.books = books;
        road.engine = std::make_unique<Revo>(static_cast<RevoWindowOwner*>(&road));
        road.engine->setParent(nullptr);
        road.engine->SetCurrentBook(Book, &db);

        auto* page = new formBook(&host, Book, false, -1, false);
        page->resize(1000, 700);
        page->show();
        road.page = page;
        QObject::connect(page, &formBook::RequestData, &road, [&road](Enums::RCode code, QByteArray data) {
            road.engineClock.start();
            road.engine->HandleRequest(code, data, QString(), 0);
        });
        page->Load();
        page->findChild<QTabWidget*>(QStringLiteral("tabs_TreeFilter"))->setCurrentIndex(1);
        QCoreApplication::processEvents();

        auto* edit = page->filter()->findChild<QLineEdit*>(QStringLiteral("editString"));
        auto* apply = page->filter()->findChild<QToolButton*>(QStringLiteral("btn_Apply"));
        auto* results = page->filter()->findChild<QTableWidget*>(QStringLiteral("tableFilterRes"));
        PaintWatch watch;
        results->viewport()->installEventFilter(&watch);

        out << QStringLiteral("search panel, text search everywhere on %1 records (best of 3):\n")
                   .arg(Records);
        bool allWithin = true;
        for (const QString& text : {QStringLiteral("needle"), QStringLiteral("Record 1"),
                 QStringLiteral("zzz"), QStringLiteral("e")}) {
            edit->setText(text);
            double bestTotal = 1e18, bestEngine = 0;
            for (int run = 0; run < 3; ++run) {
                // Start from an empty, painted list.
                results->setRowCount(0);
                watch.painted = false;
                results->viewport()->update();
                while (!watch.painted)
                    QCoreApplication::processEvents();

                road.engineMs = -1;
                watch.painted = false;
                QElapsedTimer total;
                total.start();
                apply->click();
                results->viewport()->update();
                while (!watch.painted)
                    QCoreApplication::processEvents();
                const double ms = total.nsecsElapsed() / 1e6;
                if (ms < bestTotal) {
                    bestTotal = ms;
                    bestEngine = road.engineMs;
                }
            }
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

        delete page;
        road.engine.reset();
        db.close();
    }
    QSqlDatabase::removeDatabase(Book);
    return 0;
}
