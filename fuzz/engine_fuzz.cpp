// Requests as a logged-in client of a served book sends them: the first byte
// picks a code of 4 to 23, the second the book (a small plain one or a small
// protected one), the rest is the payload. The request engine executes it as
// the server of a served book does; the book is then put back as it was, so
// that every input starts from the same rows.
#include "engine/files/ProtectedFiles.h"
#include "engine/requests/Revo.h"
#include "engine/requests/RevoOwner.h"
#include "storage/sql/DB.h"
#include "storage/sql/SQLiteCipherDriver.h"
#include "storage/sql/SqliteConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const QString kBookName = QStringLiteral("Fuzzed");

// The rows of both books: a small tree with a field of every kind, a
// bookmark and a stored file.
const char* const kRows[] = {
    "INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color) VALUES "
    "(1, 0, 1, 1700000000000, 0, 'Alpha', 'Title', '#ff0000'), (2, 0, 2, 1700000000001, 1, 'Beta', '', ''), "
    "(3, 0, 3, 1700000000002, 0, 'Gamma', NULL, NULL), (4, 1, 1, 1700000000003, 0, 'Alpha one', '', ''), "
    "(5, 1, 2, 1700000000004, 0, 'Alpha two', '', ''), (6, 4, 1, 1700000000005, 0, 'Deep', '', '')",
    "INSERT INTO tString (recId, sequence, name, value, color) VALUES (1, 2, 'Author', 'Ann', ''), "
    "(5, 4, 'Code', 'X1', '')",
    "INSERT INTO tText (recId, sequence, name, value, color) VALUES (1, 3, 'Notes', 'Line one\nLine two', "
    "'')",
    "INSERT INTO tNumber (recId, sequence, name, value, color) VALUES (1, 4, 'Price', '42', '')",
    "INSERT INTO tDateTime (recId, sequence, name, value, color) VALUES (6, 2, 'When', '20270101 1200', '')",
    "INSERT INTO tLink (recId, sequence, name, value, color) VALUES (3, 2, 'Site', 'https://example.org', "
    "'')",
    "INSERT INTO tTags (recId, sequence, name, value, color) VALUES (2, 2, 'Tags', 'red, blue', '')",
    "INSERT INTO tEvent (recId, sequence, name, value, color, eventDate, eventTime, repeat, state, remindIn, "
    "remindInUnit, actual, actualUnit) VALUES (1, 5, 'Due', 'Pay', '', '01.02.2027', '0930', 3, 1, 15, 0, 2, "
    "1)",
    "INSERT INTO tBookmarks (recId) VALUES (5)",
    "INSERT INTO files (recId, fileName, fileExt, fileTime, fileSize, content) VALUES "
    "(5, 'note.txt', 'txt', 1700000000, 5, X'68656c6c6f')",
};

// The server side of a served book: answers are dropped.
class Server : public QObject, public RevoServerOwner
{
public:
    void send(const QString&, unsigned char, Enums::RCode, QString) override { }
    void sendUtf8(const QString&, unsigned char, Enums::RCode, QByteArray) override { }
    QString EngineBookName() const override { return kBookName; }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return booksPath; }
    QSqlDatabase* GetDB() override { return &db; }

    QString booksPath;
    QSqlDatabase db;
};

void fail(const char* what)
{
    fprintf(stderr, "engine_fuzz: %s\n", what);
    abort();
}

bool run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    return q.exec(sql);
}

// One book with its engine. Its first rows are kept in an attached memory
// database (as "kept_<table>"), from which every table is filled again after
// each request.
struct Book
{
    Server server;
    std::unique_ptr<Revo> engine;
    QStringList tables;

    void open(const QString& folder, const QString& name, const QString& password)
    {
        QDir().mkpath(folder + QStringLiteral("/_files/5"));
        const QString path = folder + QStringLiteral("/book.db");
        {
            QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name + QStringLiteral("_new"));
            db.setDatabaseName(path);
            if (!db.open() || !DB::CreateSystemTables(&db))
                fail("the book's tables were not made");
            DB::UpdateSystemTables(&db);
            if (!ProtectedFiles::CreateFileTables(&db))
                fail("the stored-file tables were not made");
            for (const char* rows : kRows)
                if (!run(db, QString::fromUtf8(rows)))
                    fail("the book's rows were not written");
            db.close();
            if (!password.isEmpty()) {
                db.setPassword(password);
                db.setConnectOptions(QStringLiteral("QSQLITE_CREATE_KEY"));
                if (!db.open())
                    fail("the book was not protected");
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name + QStringLiteral("_new"));

        QSqlDatabase& db = server.db;
        db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
        db.setDatabaseName(path);
        db.setPassword(password);
        if (!db.open())
            fail("the book did not open");
        // Nothing of a run needs to outlast it: no sync per request.
        if (!run(db, QStringLiteral("PRAGMA synchronous=OFF"))
            || !run(db, QStringLiteral("PRAGMA journal_mode=MEMORY"))
            || !run(db, QStringLiteral("ATTACH DATABASE ':memory:' AS first")))
            fail("the memory database was not attached");
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT name FROM main.sqlite_master WHERE type='table'")))
            fail("the tables were not listed");
        while (q.next())
            tables << q.value(0).toString();
        q.finish();
        for (const QString& table : qAsConst(tables))
            if (!run(db,
                    QStringLiteral("CREATE TABLE first.\"kept_%1\" AS SELECT * FROM main.\"%1\"").arg(table)))
                fail("the first rows were not kept");
        server.booksPath = QFileInfo(folder).path();
        engine.reset(new Revo(&server));
    }

    void reset()
    {
        QSqlDatabase& db = server.db;
        // A request that left its transaction open is a fault of its own.
        if (!sqlite3_get_autocommit(sqliteConnectionOf(db)))
            fail("a request left a transaction open");
        if (!db.transaction())
            fail("the reset did not begin");
        for (const QString& table : qAsConst(tables)) {
            if (!run(db, QStringLiteral("DELETE FROM main.\"%1\"").arg(table))
                || !run(
                    db, QStringLiteral("INSERT INTO main.\"%1\" SELECT * FROM first.\"kept_%1\"").arg(table)))
                fail("the book was not reset");
        }
        if (!db.commit())
            fail("the reset did not commit");
    }
};

QTemporaryDir* folder = nullptr;
Book* books[2] = {nullptr, nullptr};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    static QSqlDriverCreatorBase* const driver = new QSqlDriverCreator<SQLiteCipherDriver>;
    QSqlDatabase::registerSqlDriver(QStringLiteral("KSQLITE"), driver);
    folder = new QTemporaryDir();
    if (!folder->isValid())
        fail("no temporary folder");
    // The limits of the answers, small enough for a fuzzing run's memory.
    Revo::SetAnswerLimit(16 * 1024 * 1024);
    Revo::SetFileAnswerLimit(4 * 1024 * 1024);
    books[0] = new Book;
    books[0]->open(folder->filePath(kBookName), QStringLiteral("fuzz_plain"), QString());
    books[1] = new Book;
    books[1]->open(folder->filePath(QStringLiteral("Protected/") + kBookName),
        QStringLiteral("fuzz_protected"), QStringLiteral("fuzz password"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const auto code = Enums::RCode(4 + data[0] % 20);
    Book& book = *books[data[1] & 1];
    const QByteArray payload(reinterpret_cast<const char*>(data + 2), int(size - 2));
    book.engine->HandleRequest(code, payload, QStringLiteral("127.0.0.1:50000"), 1);
    book.reset();
    return 0;
}
