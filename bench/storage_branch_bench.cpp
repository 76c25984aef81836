// Purge, export and import of a 10,000-record branch on a 100,000-record
// book, each against the floor of the same rows written by one plain
// INSERT ... SELECT per table in the stock engine.
#include "storage/DB.h"
#include "storage/SQLiteCipherDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriverCreator>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int kRecords = 100000;
constexpr int kBranch = 10000;
constexpr int kRoot = 50001; // the branch: kRoot .. kRoot + kBranch - 1

const char* const kSchema =
    "CREATE TABLE tMain (id INTEGER PRIMARY KEY AUTOINCREMENT, parId INTEGER, sequence INTEGER, createTime INTEGER,"
    " del INTEGER DEFAULT 0, value TEXT DEFAULT '', name TEXT DEFAULT '', color TEXT DEFAULT '', icon TEXT DEFAULT '',"
    " prevId INTEGER);"
    "CREATE TABLE tString (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');"
    "CREATE TABLE tText (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');"
    "CREATE TABLE tNumber (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');"
    "CREATE TABLE tLink (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');"
    "CREATE TABLE tDateTime (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');"
    "CREATE TABLE tTags (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');"
    "CREATE TABLE tEvent (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '',"
    " eventDate TEXT DEFAULT '', eventTime TEXT DEFAULT '', repeat INTEGER DEFAULT 0, state INTEGER DEFAULT 1,"
    " remindIn INTEGER DEFAULT 0, remindInUnit INTEGER DEFAULT 0, actual INTEGER DEFAULT 1, actualUnit INTEGER DEFAULT 1);"
    "CREATE TABLE tBookmarks (recId INTEGER);";

bool exec(sqlite3* db, const QString& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
        sqlite3_free(err);
        return false;
    }
    return true;
}

// 100,000 records: the first 50,000 and the last 40,000 in flat groups of
// 100, the branch in between a ten-way tree below kRoot. Three fields each.
bool makeBook(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    const QString rows = QStringLiteral(
        "BEGIN;"
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1)"
        " INSERT INTO tMain (id, parId, sequence, createTime, value, name)"
        " SELECT x,"
        "  CASE WHEN x = %2 THEN 0"
        "       WHEN x > %2 AND x < %2 + %3 THEN %2 + (x - %2 - 1) / 10"
        "       WHEN (x - 1) % 100 = 0 THEN 0 ELSE x - (x - 1) % 100 END,"
        "  x % 100 + 1, 1600000000000 + x, 'Record ' || x, 'Title' FROM c;"
        "INSERT INTO tString (recId, sequence, name, value) SELECT id, 1, 'S', 'string value ' || id FROM tMain;"
        "INSERT INTO tText (recId, sequence, name, value) SELECT id, 2, 'T', 'a longer text of the record ' || id FROM tMain;"
        "INSERT INTO tEvent (recId, sequence, name, value, eventDate, state) SELECT id, 3, 'E', 'event', '2025-01-01', id % 2 FROM tMain;"
        "COMMIT;")
                             .arg(kRecords)
                             .arg(kRoot)
                             .arg(kBranch);
    const bool ok = exec(db, QString::fromLatin1(kSchema)) && exec(db, rows);
    sqlite3_close(db);
    return ok;
}

bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// The floor: the branch's rows copied by one INSERT ... SELECT per table.
double floorMs(const QString& book, const QString& target)
{
    QFile::remove(target);
    sqlite3* db = nullptr;
    sqlite3_open(book.toUtf8().constData(), &db);
    QElapsedTimer t;
    t.start();
    QString sql = QStringLiteral("ATTACH '%1' AS f;").arg(target);
    sql += QString::fromLatin1(kSchema).replace(QLatin1String("CREATE TABLE "), QLatin1String("CREATE TABLE f."));
    sql += QStringLiteral("BEGIN;INSERT INTO f.tMain SELECT * FROM tMain WHERE id BETWEEN %1 AND %2;").arg(kRoot).arg(kRoot + kBranch - 1);
    for (const char* table : {"tString", "tText", "tNumber", "tLink", "tDateTime", "tTags", "tEvent"})
        sql += QStringLiteral("INSERT INTO f.%1 SELECT * FROM %1 WHERE recId BETWEEN %2 AND %3;")
                   .arg(QLatin1String(table))
                   .arg(kRoot)
                   .arg(kRoot + kBranch - 1);
    sql += QStringLiteral("COMMIT;");
    exec(db, sql);
    const double ms = t.nsecsElapsed() / 1e6;
    sqlite3_close(db);
    return ms;
}

QSqlDatabase open(const QString& name, const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
    db.setDatabaseName(path);
    db.open();
    return db;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QSqlDatabase::registerSqlDriver(QStringLiteral("KSQLITE"), new QSqlDriverCreator<SQLiteCipherDriver>);
    QTemporaryDir dir;
    const QString master = dir.filePath("master.kdb");
    if (!makeBook(master)) {
        std::fprintf(stderr, "could not build the book\n");
        return 1;
    }
    QTextStream out(stdout);
    out << "book: " << kRecords << " records, branch: " << kBranch << " records, 3 fields each\n";

    const double floor = floorMs(master, dir.filePath("floor.kdb"));
    out << QStringLiteral("floor (INSERT ... SELECT, stock engine): %1 ms\n").arg(floor, 0, 'f', 1);

    double purgeMs = 0, exportMs = 0, importMs = 0;
    int purged = 0, exported = 0, imported = -1;
    {
        const QString work = dir.filePath("purge.kdb");
        copyFile(master, work);
        QSqlDatabase db = open("bench_purge", work);
        QString error;
        QElapsedTimer t;
        t.start();
        purged = DB::DeleteDeleted(&db, {QString::number(kRoot)}, error).size();
        purgeMs = t.nsecsElapsed() / 1e6;
        db.close();
    }
    QSqlDatabase::removeDatabase("bench_purge");
    const QString branch = dir.filePath("branch.kdb");
    {
        QSqlDatabase db = open("bench_book", master);
        QElapsedTimer t;
        t.start();
        exported = DB::CopyBranchToOtherDb(&db, branch, kRoot).size();
        exportMs = t.nsecsElapsed() / 1e6;
        db.close();
    }
    QSqlDatabase::removeDatabase("bench_book");
    {
        const QString work = dir.filePath("import.kdb");
        copyFile(master, work);
        QSqlDatabase db = open("bench_target", work);
        QSqlDatabase source = open("_import", branch);
        QHash<QString, QString> map;
        QElapsedTimer t;
        t.start();
        imported = DB::InsertBranchFromDb(&db, &source, 0, 1, map) > 0 ? map.size() : -1;
        importMs = t.nsecsElapsed() / 1e6;
        db.close();
    }
    QSqlDatabase::removeDatabase("bench_target");

    auto line = [&](const char* what, double ms, int rows) {
        out << QStringLiteral("%1: %2 ms for %3 records, %4 x floor%5\n")
                   .arg(QLatin1String(what))
                   .arg(ms, 0, 'f', 1)
                   .arg(rows)
                   .arg(ms / floor, 0, 'f', 2)
                   .arg(ms <= 3 * floor ? QString() : QStringLiteral("  (above 3 x floor)"));
    };
    line("purge", purgeMs, purged);
    line("export", exportMs, exported);
    line("import", importMs, imported);
    return purged == kBranch && exported == kBranch && imported == kBranch ? 0 : 1;
}
