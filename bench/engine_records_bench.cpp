// Request engine figures on generated books: the tree answer, record details,
// adds and moves, each next to the bare read of the same rows through the
// sqlite3 library itself. Two book sizes show how the costs grow. The books
// are opened as the program opens one, which gives them the book's indexes;
// "--unindexed" leaves them out, to compare.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <sqlite3.h>

#include "bench/BenchBook.h"
#include "bench/BenchMemory.h"
#include "engine/requests/Revo.h"
#include "engine/requests/RevoOwner.h"
#include "storage/sql/DB.h"
#include "storage/sql/SQLiteCipherDriver.h"

namespace {

// Stands in for the window that owns the engine: answers are counted and dropped, so the timings
// hold no display work.
class CountingOwner : public QObject, public RevoWindowOwner
{
public:
    void Response(int, QString text) override
    {
        ++answers;
        bytes += text.size();
    }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return booksPath; }
    void EngineMessage(const QString&, Enums::MessageType) override { ++messages; }

    int answers = 0;
    qint64 bytes = 0;
    // Counts messages of any type; run() prints a non-zero count as failures beside the figures.
    int messages = 0;
    QString booksPath;
};

// Set once by main before the first run; generate() and run() both read it, so a book is built and
// opened in the same mode.
bool indexed = true;

// Drops the program's own indexes, for the run without them.
void dropIndexes(sqlite3* db)
{
    // The names are gathered first and the SELECT is finalized before the first drop, because
    // SQLite refuses to drop an index while a statement is still reading on the same connection.
    QStringList names;
    sqlite3_stmt* stmt = nullptr;
    // Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY have a NULL sql column and cannot
    // be dropped, so they are left out here.
    sqlite3_prepare_v2(
        db, "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    for (const QString& name : qAsConst(names))
        sqlite3_exec(db, ("DROP INDEX \"" + name + "\"").toUtf8().constData(), nullptr, nullptr, nullptr);
}

// Records 1 and 2 at the top, record i (i >= 3) under i / 3: about ten levels
// for 100,000 records. Three fields each, every twentieth record hidden.
int generate(const QString& path, int count)
{
    QFile::remove(path);
    BenchBook::makeSchema(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // Done before the inserts, so the rows are written without index upkeep.
    if (!indexed)
        dropIndexes(db);
    // One transaction for the whole book: with four inserts per record, a million records would
    // otherwise mean four million commits.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* rec = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO tMain (id, parId, sequence, createTime, del, value) VALUES (?,?,?,?,?,?)", -1, &rec,
        nullptr);
    const char* tables[] = {"tString", "tText", "tNumber"};
    sqlite3_stmt* field[3];
    for (int t = 0; t < 3; ++t)
        sqlite3_prepare_v2(db,
            QStringLiteral("INSERT INTO %1 (recId, sequence, name, value) VALUES (?,?,?,?)")
                .arg(QLatin1String(tables[t]))
                .toUtf8()
                .constData(),
            -1, &field[t], nullptr);
    int depthMax = 0;
    for (int i = 1; i <= count; ++i) {
        // The parent's id is always smaller, so its row already exists. Record 100 goes under 33,
        // then 11, 3 and 1, which makes its depth 5.
        const int parent = i < 3 ? 0 : i / 3;
        int depth = 1;
        for (int p = parent; p; p = p < 3 ? 0 : p / 3)
            ++depth;
        depthMax = qMax(depthMax, depth);
        const QByteArray title = "Record " + QByteArray::number(i);
        sqlite3_bind_int(rec, 1, i);
        sqlite3_bind_int(rec, 2, parent);
        // Siblings get 1, 2 and 3: records 33, 34 and 35, all under 11, take them in that order.
        sqlite3_bind_int(rec, 3, i % 3 + 1);
        // Bound as 64 bits, since the number does not fit in an int.
        sqlite3_bind_int64(rec, 4, 1700000000000LL + i);
        // Every twentieth record is marked, 500 of 10,000; the bare tree read leaves these out
        // with del==0.
        sqlite3_bind_int(rec, 5, i % 20 == 0 ? 1 : 0);
        sqlite3_bind_text(rec, 6, title.constData(), title.size(), SQLITE_TRANSIENT);
        sqlite3_step(rec);
        // A statement must be reset before its parameters can be bound again for the next record.
        sqlite3_reset(rec);
        for (int t = 0; t < 3; ++t) {
            const QByteArray value = QByteArray(tables[t]) + " value " + QByteArray::number(i);
            sqlite3_bind_int(field[t], 1, i);
            sqlite3_bind_int(field[t], 2, t + 2);
            // The table name is a string literal that outlives the statement, so SQLite may keep
            // the pointer. The value below dies with each pass of the loop and is therefore copied
            // (SQLITE_TRANSIENT).
            sqlite3_bind_text(field[t], 3, tables[t], -1, SQLITE_STATIC);
            sqlite3_bind_text(field[t], 4, value.constData(), value.size(), SQLITE_TRANSIENT);
            sqlite3_step(field[t]);
            sqlite3_reset(field[t]);
        }
    }
    // sqlite3_close() refuses to close a connection that still has unfinalized statements.
    sqlite3_finalize(rec);
    for (auto* s : field)
        sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return depthMax;
}

// Reads every row of the statement as text, as the engine does.
qint64 bareRead(sqlite3* db, const char* sql, int recId = -1)
{
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    // The default of -1 means that the statement has no parameter; otherwise the id fills its
    // single placeholder.
    if (recId >= 0)
        sqlite3_bind_int(stmt, 1, recId);
    qint64 bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Asking for text makes the library convert numbers too, and strlen() touches every byte.
        // A NULL column gives a null pointer and counts as 0.
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const unsigned char* text = sqlite3_column_text(stmt, c);
            bytes += text ? qint64(strlen(reinterpret_cast<const char*>(text))) : 0;
        }
    }
    sqlite3_finalize(stmt);
    return bytes;
}

const int kTreeRounds = 7;

// Keeps the fraction: 1,500,000 ns give 1.5, where elapsed() would give whole milliseconds.
double ms(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// Times in milliseconds: the tree figures are the fastest single round, the detail, add and move
// figures are averages per operation.
struct Figures
{
    double tree = 0, treeBare = 0, detail = 0, detailBare = 0, add = 0, move = 0;
    long rssKiB = 0;
};

// Builds a new book, then times tree, details, adds and moves in that order. The reads come before
// the writes, so they see the book just as generated. The KSQLITE driver must be registered before
// the call.
Figures run(const QString& folder, int count, int ops)
{
    QTextStream out(stdout);
    const QString path = QDir(folder).filePath(QStringLiteral("bench_%1.kdb").arg(count));
    const int depth = generate(path, count);
    out << "book of " << count << " records, " << depth << " levels, 3 fields each, 5% hidden"
        << (indexed ? "" : ", without indexes") << "\n";

    Figures f;
    // Seeded with the book's size, so that a repeated run draws the same ids, parents and
    // positions.
    QRandomGenerator random(count);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
        if (indexed) {
            DB::CreateSystemTables(&db);
            DB::UpdateSystemTables(&db);
        }
        // Opens the connection only if the table calls above have not already done so.
        if (!db.isOpen() && !db.open()) {
            out << "cannot open the book\n";
            return f;
        }
        CountingOwner owner;
        owner.booksPath = folder;
        Revo* engine = new Revo(&owner);
        engine->SetCurrentBook(QStringLiteral("bench"), &db);

        // A second, read-only connection straight to the library, which gives the floor on the
        // same file without Qt or the engine.
        sqlite3* bare = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &bare, SQLITE_OPEN_READONLY, nullptr);

        // Warm both up once.
        engine->HandleRequest(Enums::RC_LoadTree, "false", QString(), 0);
        bareRead(bare, "SELECT id, parId, sequence, value, del, name, color FROM tMain WHERE del==0");

        // Best of several alternating runs of each: a busy machine slows single
        // runs at random, the fastest run of each is the steadiest figure.
        QElapsedTimer timer;
        timer.start();
        // Larger than any real time, so the first round always replaces it.
        f.tree = f.treeBare = 1e300;
        for (int round = 0; round < kTreeRounds; ++round) {
            timer.restart();
            engine->HandleRequest(Enums::RC_LoadTree, "false", QString(), 0);
            f.tree = qMin(f.tree, ms(timer));
            timer.restart();
            bareRead(bare, "SELECT id, parId, sequence, value, del, name, color FROM tMain WHERE del==0");
            f.treeBare = qMin(f.treeBare, ms(timer));
        }

        QList<int> ids;
        // bounded(count) gives 0 to count - 1, so the ids run from 1 to count; repeats and hidden
        // records can occur. The list is drawn before the clock starts and serves both loops,
        // which makes the ratio compare the same rows.
        for (int i = 0; i < ops; ++i)
            ids.append(1 + int(random.bounded(count)));
        timer.restart();
        for (int id : ids)
            engine->HandleRequest(Enums::RC_LoadDetail, QByteArray::number(id), QString(), 0);
        f.detail = ms(timer) / ops;
        // One statement per field table. generate() fills only the first three, but a lookup in
        // the other four is still part of the floor.
        const char* detailSql[] = {"SELECT sequence,name,value,color FROM tString WHERE recId==?",
            "SELECT sequence,name,value,color FROM tText WHERE recId==?",
            "SELECT sequence,name,value,color FROM tNumber WHERE recId==?",
            "SELECT sequence,name,value,color FROM tDateTime WHERE recId==?",
            "SELECT sequence,name,value,color FROM tLink WHERE recId==?",
            "SELECT sequence,name,value,color FROM tTags WHERE recId==?",
            "SELECT sequence,name,value,color, actualUnit,actual,remindInUnit,remindIn,repeat,state,"
            "eventTime,eventDate FROM tEvent WHERE recId==?"};
        timer.restart();
        for (int id : ids)
            for (const char* sql : detailSql)
                bareRead(bare, sql, id);
        // bareRead() prepares its statement on each call, so this floor includes seven prepares
        // per record.
        f.detailBare = ms(timer) / ops;
        // Closed before the adds and moves, so that this connection plays no part in the timed
        // writes.
        sqlite3_close(bare);

        timer.restart();
        for (int i = 0; i < ops; ++i) {
            // Parents from 0 (the top level) to count / 10 - 1, for 10,000 records 0 to 999.
            const int parent = int(random.bounded(count / 10));
            const QByteArray payload = QStringLiteral(R"({"parentId":%1,"prevSeq":%2,"template":""})")
                                           .arg(parent)
                                           .arg(random.bounded(4))
                                           .toUtf8();
            engine->HandleRequest(Enums::RC_AddRecord, payload, QString(), 0);
        }
        f.add = ms(timer) / ops;

        // Moves of leaves (the upper half of the ids has no children) under
        // records of the upper levels.
        timer.restart();
        for (int i = 0; i < ops; ++i) {
            // For 10,000 records this gives ids 5001 to 10000. The children of record i start at 3
            // * i, here 15003 or more, so none exist, and the adds above only used parents below
            // 1000.
            const int id = count / 2 + 1 + int(random.bounded(count / 2));
            // At most count / 10, so the target is never the moved record or one below it, and no
            // move can close a loop in the tree.
            const int parent = 1 + int(random.bounded(count / 10));
            engine->HandleRequest(Enums::RC_MoveRecord,
                QStringLiteral("%1||;%2||;%3").arg(id).arg(parent).arg(random.bounded(3)).toUtf8(), QString(),
                0);
        }
        f.move = ms(timer) / ops;
        if (owner.messages)
            out << owner.messages << " failures reported\n";
        // Read while the engine and the connection are still alive, so their caches are included.
        f.rssKiB = BenchMemory::statusKiB("VmRSS");
        // The engine was given pointers to the owner and the database, so it goes before either of
        // them.
        delete engine;
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));

    out << QStringLiteral("  tree answer (code 4)      %1 ms   bare read %2 ms   ratio %3   (best of %4)\n")
               .arg(f.tree, 0, 'f', 1)
               .arg(f.treeBare, 0, 'f', 1)
               .arg(f.tree / f.treeBare, 0, 'f', 2)
               .arg(kTreeRounds);
    out << QStringLiteral("  record detail (code 11)   %1 ms each   bare read %2 ms each   ratio %3\n")
               .arg(f.detail, 0, 'f', 3)
               .arg(f.detailBare, 0, 'f', 3)
               .arg(f.detail / f.detailBare, 0, 'f', 2);
    out << QStringLiteral("  add record (code 5)       %1 ms each\n").arg(f.add, 0, 'f', 3);
    out << QStringLiteral("  move record (code 8)      %1 ms each\n").arg(f.move, 0, 'f', 3);
    out << QStringLiteral("  resident memory after the run %1 MiB\n").arg(f.rssKiB / 1024.0, 0, 'f', 1);
    out.flush();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Must come before the first addDatabase("KSQLITE"); Qt takes over the creator object.
    QSqlDatabase::registerSqlDriver(QStringLiteral("KSQLITE"), new QSqlDriverCreator<SQLiteCipherDriver>);
    QTemporaryDir folder;
    const int ops = 1000;
    QStringList args = app.arguments().mid(1);
    // removeAll() returns how many it removed, so zero leaves the indexes on. It also takes the
    // flag out of the list, so the numbers keep their places: "--unindexed 50000 200" leaves 50000
    // and 200.
    indexed = !args.removeAll(QStringLiteral("--unindexed"));
    // A size on the command line runs that one book only (and a second
    // number sets how many details, adds and moves are timed).
    if (!args.isEmpty()) {
        // Text that is not a number reads as 0 and becomes 1000, which keeps the random ranges
        // count / 10 and count / 2 from being empty. The operation count is at least 1 because the
        // averages divide by it.
        run(folder.path(), qMax(1000, args.value(0).toInt()),
            args.size() > 1 ? qMax(1, args.value(1).toInt()) : ops);
        return 0;
    }
    const int smallCount = 10000;
    const int largeCount = 1000000;
    const Figures small = run(folder.path(), smallCount, ops);
    const Figures large = run(folder.path(), largeCount, ops);

    QTextStream out(stdout);
    out << QStringLiteral("growth from %1 to %2 records (%3x the book):\n")
               .arg(smallCount)
               .arg(largeCount)
               .arg(largeCount / smallCount);
    // The floors' own growth shows what the library and the caches add.
    out << QStringLiteral("  tree %1x (bare read %5x), detail %2x (bare read %6x), add %3x, move %4x\n")
               .arg(large.tree / small.tree, 0, 'f', 2)
               .arg(large.detail / small.detail, 0, 'f', 2)
               .arg(large.add / small.add, 0, 'f', 2)
               .arg(large.move / small.move, 0, 'f', 2)
               .arg(large.treeBare / small.treeBare, 0, 'f', 2)
               .arg(large.detailBare / small.detailBare, 0, 'f', 2);
    // A small book's detail of 0.20 ms allows up to 0.30 ms in the large one, although that holds
    // a hundred times the records.
    out << QStringLiteral("detail and add within 1.5x of the small book's: %1 and %2\n")
               .arg(large.detail <= 1.5 * small.detail ? "yes" : "no")
               .arg(large.add <= 1.5 * small.add ? "yes" : "no");
    // Judged on the large book alone, against the floor timed in the same rounds.
    out << QStringLiteral("tree answer within 2x of the bare read: %1\n")
               .arg(large.tree <= 2 * large.treeBare ? "yes" : "no");
    return 0;
}
