#pragma once

// A book page of a fixture book on the real request engine, for the tests of
// the page's panels.
#include "bookview/formBook.h"
#include "core/Translator.h"
#include "core/usefulFunctions.h"
#include "engine/Revo.h"
#include "engine/RevoOwner.h"
#include "tests/support/FakeBookPageHost.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/TempBooks.h"
#include "widgets/panelProgress.h"

#include <QApplication>
#include <QByteArray>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPushButton>
#include <QSqlDatabase>
#include <QtTest>

#include <functional>

#include <memory>

// The local road of the window: every request of the page runs in the engine
// at once, and its answer goes back to the page before the emit returns.

class PageRoad : public QObject, public RevoWindowOwner
{
public:
    PageRoad(const QString& bookName, QSqlDatabase* db, const QString& booksPathIn)
        : booksPath(booksPathIn)
    {
        engine = std::make_unique<Revo>(static_cast<RevoWindowOwner*>(this));
        engine->setParent(nullptr);
        engine->SetCurrentBook(bookName, db);
    }

    void attach(formBook* p)
    {
        page = p;
        connect(page, &formBook::RequestData, this, [this](Enums::RCode code, QByteArray data) {
            sent.append({int(code), data});
            engine->HandleRequest(code, data, QString(), 0);
        });
    }
    void Response(int code, QString text) override
    {
        if (page)
            page->HandleAnswer(Enums::RCode(code), text.toUtf8());
    }
    // The bytes of the engine's largest answers, handed on as the window does.
    void ResponseUtf8(int code, QByteArray utf8) override
    {
        if (page)
            page->HandleAnswer(Enums::RCode(code), utf8);
    }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return booksPath; }
    void EngineMessage(const QString&, Enums::MessageType) override { }

    QList<int> codes() const
    {
        QList<int> list;
        for (const auto& s : sent)
            list << s.first;
        return list;
    }

    std::unique_ptr<Revo> engine;
    formBook* page = nullptr;
    QString booksPath;
    QList<QPair<int, QByteArray>> sent;
};

// The book "Book" written from tests/data/bookview/book.sql and `extraSql`,
// opened for the engine, and a page of it (made by makePage).
class BookPageFixture
{
public:
    explicit BookPageFixture(const QString& extraSql = QString())
    {
        const QString dbPath = books.bookDbPath(bookName);
        if (!FixtureBooks::make(dbPath, "bookview/book.sql", extraSql))
            return;
        host = std::make_unique<FakeBookPageHost>(books.booksPath());
        host->settings.showDeleted = false;
        host->settings.expandOnClick = true;
        host->bookCount = 2;
        host->currentBook = bookName;
        db = TestDb::open(dbPath, connection, QString(), QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
        road = std::make_unique<PageRoad>(bookName, &db, books.booksPath());
    }
    ~BookPageFixture()
    {
        delete page;
        road.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection);
    }
    BookPageFixture(const BookPageFixture&) = delete;
    BookPageFixture& operator=(const BookPageFixture&) = delete;

    bool ready() const { return db.isOpen(); }

    // A shown page of the book, loaded with the host's settings.
    formBook* makePage()
    {
        page = new formBook(host.get(), bookName, false, -1, false);
        road->attach(page);
        page->resize(900, 500);
        page->show();
        page->Load();
        return page;
    }

    QString sqlite(const QString& sql) const { return SqliteCli::value(books.bookDbPath(bookName), sql); }

    const QString bookName = QStringLiteral("Book");
    const QString connection = QStringLiteral("page_fixture");
    TempBooks books;
    std::unique_ptr<FakeBookPageHost> host;
    QSqlDatabase db;
    std::unique_ptr<PageRoad> road;
    formBook* page = nullptr;
};

// A handler for ModalAnswerer: in the record editor, appends " renamed" to
// the record's title and saves.
inline std::function<void(QWidget*)> renameInEditor()
{
    return [](QWidget* dlg) {
        auto* key = dlg->findChild<QLineEdit*>(QStringLiteral("QLineEdit__1__0"));
        auto* save = dlg->findChild<QPushButton*>(QStringLiteral("ctrl_Save"));
        if (!key || !save)
            return;
        key->setText(key->text() + QStringLiteral(" renamed"));
        save->click();
    };
}

// For ModalAnswerer::setReady: a dialog is ready once its progress overlay
// (the tag picker's loading state) is gone.
inline bool doneLoading(QWidget* dlg)
{
    const panelProgress* overlay = dlg->findChild<panelProgress*>();
    return !overlay || overlay->isHidden();
}

// Runs the test classes of one program, in order; fails when any fails.
template <typename Test> int runTestClass(int argc, char** argv)
{
    Test tests;
    return QTest::qExec(&tests, argc, argv);
}
// The translator (English), the utility object (dates as "dd.MM.yyyy") and
// the "KSQLITE" driver that the view tests need, for the whole run.
struct ViewTestServices
{
    ViewTestServices()
        : translator(QStringLiteral("en"))
    {
        translator.LoadLanguages();
        useful.dateFormat = QStringLiteral("dd.MM.yyyy");
        TestDb::registerDriver();
    }
    Translator translator;
    usefulFunctions useful;
};

template <typename... Tests> int runTestClasses(int argc, char** argv)
{
    QApplication app(argc, argv);
    ViewTestServices services;
    int status = 0;
    ((status |= runTestClass<Tests>(argc, argv)), ...);
    return status;
}
