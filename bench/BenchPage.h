#pragma once

#include "bookview/page/formBook.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "engine/requests/Revo.h"
#include "engine/requests/RevoOwner.h"
#include "storage/sql/SQLiteCipherDriver.h"
#include "tests/support/FakeBookPageHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QProcess>
#include <QSize>
#include <QSqlDatabase>
#include <QSqlDriverCreator>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <memory>

// What the book page benchmarks share: the program's services, a book in a
// temporary Books folder, the in-process road and a paint watch.
namespace BenchPage {

const QString Book = QStringLiteral("Bench");

// The translator, the utility object and the book driver; made after the
// application object.
struct Services
{
    Services()
    {
        QSqlDatabase::registerSqlDriver(QStringLiteral("KSQLITE"), new QSqlDriverCreator<SQLiteCipherDriver>);
    }
    Translator translator {QStringLiteral("en")};
    usefulFunctions useful;
};

// A temporary Books folder with the (empty) folder of the book.
struct Folder
{
    Folder() { QDir().mkpath(QDir(books).filePath(Book)); }
    QTemporaryDir dir;
    QString books = QDir(dir.path()).filePath(QStringLiteral("Books"));
    QString dbPath = QDir(QDir(books).filePath(Book)).filePath(QStringLiteral("KestBook1_0.kdb"));
};

// Feeds `sql` to the stock sqlite3 tool on the database `path`.
inline bool runSqlite(const QString& path, const QString& sql)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {path});
    if (!tool.waitForStarted())
        return false;
    tool.write(sql.toUtf8());
    tool.closeWriteChannel();
    tool.waitForFinished(120000);
    if (tool.exitCode() != 0)
        fprintf(stderr, "%s\n", tool.readAllStandardError().constData());
    return tool.exitCode() == 0;
}

// The book's connection, named after the book as the program names it.
inline QSqlDatabase openBook(const QString& dbPath)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), Book);
    db.setDatabaseName(dbPath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
    db.open();
    return db;
}

// The in-process road: requests run in the engine; each benchmark hands the
// answers to its page (and times them) in its own Response.
class Road : public QObject, public RevoWindowOwner
{
public:
    void bind(const QString& booksPath, QSqlDatabase* db)
    {
        books = booksPath;
        engine = std::make_unique<Revo>(static_cast<RevoWindowOwner*>(this));
        engine->setParent(nullptr);
        engine->SetCurrentBook(Book, db);
    }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return books; }
    QString EngineDateFormat() const override { return usefulFunctions::ShortDateFormat(); }
    void EngineMessage(const QString&, Enums::MessageType) override { }

    formBook* page = nullptr;
    std::unique_ptr<Revo> engine;
    QString books;
};

// The fake window of the book, shown at `size`, with one more book besides.
inline void showHost(FakeBookPageHost& host, const QSize& size)
{
    host.bookCount = 2;
    host.currentBook = Book;
    host.window.resize(size);
    host.window.show();
}

// A page of the book at `size`, shown; the road hands it the answers.
inline formBook* showPage(FakeBookPageHost& host, Road& road, const QSize& size)
{
    auto* page = new formBook(&host, Book, false, -1, false);
    page->resize(size);
    page->show();
    road.page = page;
    return page;
}

// Marks a paint of the widget it watches.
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

// Asks for a paint of `viewport` and runs the event loop until it is done.
inline void paintNow(QWidget* viewport, PaintWatch* watch)
{
    watch->painted = false;
    viewport->update();
    while (!watch->painted)
        QCoreApplication::processEvents();
}

} // namespace BenchPage
