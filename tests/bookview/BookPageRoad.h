#pragma once

// The local road of the window for the book page tests: every request of the
// page runs in the engine at once and its answer goes back to the page before
// the emit returns.
#include "bookview/page/formBook.h"
#include "core/app/usefulFunctions.h"
#include "engine/requests/Revo.h"
#include "engine/requests/RevoOwner.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

struct Sent
{
    int code;
    QByteArray payload;
    int depth; // requests already running when this one was sent
};

class LocalRoad : public QObject, public RevoWindowOwner
{
public:
    void attach(formBook* p)
    {
        page = p;
        connect(page, &formBook::RequestData, this, [this](Enums::RCode code, QByteArray data) {
            sent.append({int(code), data, depth});
            if (dropped.contains(int(code)))
                return;
            ++depth;
            engine->HandleRequest(code, data, QString(), 0);
            --depth;
        });
    }
    void Response(int code, QString text) override
    {
        if (onAnswer)
            onAnswer(code, text);
        deliver(code, text.toUtf8());
    }
    // The bytes of the engine's largest answers, handed on as the window does.
    void ResponseUtf8(int code, QByteArray utf8) override
    {
        if (onAnswer)
            onAnswer(code, QString::fromUtf8(utf8));
        deliver(code, utf8);
    }

    // While holding, answers wait here, as a busy served book's come late,
    // until a test hands them on in the order it chooses.
    struct Held
    {
        int code;
        QByteArray data;
    };
    bool holding = false;
    QList<Held> held;
    void release(int index)
    {
        const Held answer = held.takeAt(index);
        if (page)
            page->HandleAnswer(Enums::RCode(answer.code), answer.data);
    }
    // Hands on every held answer, newest or oldest first, and those their
    // handling asked for, until none waits.
    void releaseAll(bool newestFirst)
    {
        while (!held.isEmpty())
            release(newestFirst ? held.size() - 1 : 0);
    }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return booksPath; }
    QString EngineDateFormat() const override { return usefulFunctions::ShortDateFormat(); }
    void EngineMessage(const QString& text, Enums::MessageType) override { messages << text; }

    void deliver(int code, const QByteArray& data)
    {
        if (holding)
            held.append({code, data});
        else if (page)
            page->HandleAnswer(Enums::RCode(code), data);
    }

    QList<int> codes() const
    {
        QList<int> list;
        for (const Sent& s : sent)
            list << s.code;
        return list;
    }
    QByteArray payloadOf(int code) const
    {
        for (int i = sent.size() - 1; i >= 0; --i)
            if (sent.at(i).code == code)
                return sent.at(i).payload;
        return QByteArray();
    }

    std::unique_ptr<Revo> engine;
    formBook* page = nullptr;
    QString booksPath;
    QList<Sent> sent;
    QList<int> dropped;
    QStringList messages;
    std::function<void(int, const QString&)> onAnswer;
    int depth = 0;
};

#include "core/app/Settings.h"
#include "tests/support/FakeBookPageHost.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/TempBooks.h"
#include "tests/support/TreeItems.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSqlDatabase>
#include <QTreeWidget>

// A book page on a temporary copy of a fixture book (tests/data/bookview),
// wired to the engine through the local road.
struct BookPageFixture
{
    explicit BookPageFixture(const QString& book = QStringLiteral("Book"),
        const QString& extraSql = QString(), const QString& connection = QStringLiteral("page_fixture"))
        : name(book)
        , connectionName(connection)
    {
        Settings::SetAppFolder(books.appPath());
        ok = FixtureBooks::make(books.bookDbPath(name), QStringLiteral("bookview/book.sql"), extraSql);
        host = std::make_unique<FakeBookPageHost>(books.booksPath());
        host->settings.showDeleted = false;
        host->settings.expandOnClick = true;
        host->settings.rollUpInactive = true;
        host->bookCount = 2;
        host->currentBook = name;
        db = TestDb::open(
            books.bookDbPath(name), connectionName, QString(), QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
        ok = ok && db.isOpen();
        road = std::make_unique<LocalRoad>();
        road->booksPath = books.booksPath();
        road->engine = std::make_unique<Revo>(static_cast<RevoWindowOwner*>(road.get()));
        road->engine->setParent(nullptr);
        road->engine->SetCurrentBook(name, &db);
    }
    ~BookPageFixture()
    {
        delete page;
        road.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
    }

    formBook* makePage(bool load = true)
    {
        page = new formBook(host.get(), name, false, -1, false);
        road->attach(page);
        page->resize(900, 600);
        host->window.resize(900, 600);
        host->window.show();
        page->show();
        if (load)
            page->Load();
        return page;
    }
    bool ready() const { return ok; }
    QString dbPath() const { return books.bookDbPath(name); }
    QString sqlite(const QString& sql) const { return SqliteCli::value(dbPath(), sql); }
    template <typename T> T* child(const QString& objectName) const
    {
        return page->findChild<T*>(objectName);
    }
    QTreeWidgetItem* item(const QString& key) const { return TreeItems::byKey(page->tree(), key); }
    // Runs the deletions the page left for the event loop.
    // Posted events first: widgets may be handed to deleteLater by one.
    static void flushDeletes()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString name;
    QString connectionName;
    TempBooks books;
    std::unique_ptr<FakeBookPageHost> host;
    QSqlDatabase db;
    std::unique_ptr<LocalRoad> road;
    formBook* page = nullptr;
    bool ok = false;
};

#include "tests/support/ProcessServices.h"

#include <QFile>
#include <QPushButton>

// What every book page test needs first: the translator in English, the
// utility object and the book driver.
struct PageTestServices : ProcessServices
{
    PageTestServices()
        : ProcessServices(ProcessServices::All)
    {
        TestDb::registerDriver();
    }
};

// The records of the detail pane tests (tests/data/bookview/detail.sql),
// added to book.sql.
inline QString detailRecordsSql()
{
    QFile f(TestPaths::data(QStringLiteral("bookview/detail.sql")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A record `id` titled `title` with `fields` fields of sequence 1.., each
// captioned `caption` and its sequence. The types go round String, Number,
// Tags, DateTime, Event and Link (to the records titled with "Long"), so
// that no Text row takes the spare height.
inline QString longRecordSql(int id, const QString& title, const QString& caption, int fields)
{
    QString sql
        = QStringLiteral("INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color)"
                         " VALUES (%1, 0, %1, 1700000000000 + %1, 0, '%2', '', '');")
              .arg(id)
              .arg(title);
    const QStringList tables {"tString", "tNumber", "tTags", "tDateTime", "tEvent", "tLink"};
    const QStringList values {"'s' || k", "k", "'t' || k", "'20240305 0930'", "'c' || k", "'Long'"};
    for (int t = 0; t < tables.size(); ++t)
        sql += QStringLiteral("WITH RECURSIVE f(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM f WHERE k < %1)"
                              " INSERT INTO %2 (recId, sequence, name, value, color)"
                              " SELECT %3, k, '%4 ' || k, %5, '' FROM f WHERE k % 6 = %6;")
                   .arg(fields)
                   .arg(tables[t])
                   .arg(id)
                   .arg(caption, values[t])
                   .arg((t + 1) % 6);
    return sql;
}

// A handler of ModalAnswerer: clicks the button of the open question that
// carries this text.
inline std::function<void(QWidget*)> clickButton(const QString& text)
{
    return [text](QWidget* box) {
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->text() == text) {
                b->click();
                return;
            }
    };
}
