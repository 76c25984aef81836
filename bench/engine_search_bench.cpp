// Search, tag and stored-file figures of the request engine. Each search on a
// generated book of 100,000 records is printed next to a bare LIKE scan of
// the same tables through the sqlite3 library itself; storing and opening a
// 20 MB file in a protected book next to the page codec's own speed.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <sqlite3.h>

#include <functional>
#include <vector>

#include "core/app/usefulFunctions.h"
#include "engine/files/ProtectedFiles.h"
#include "engine/requests/Revo.h"
#include "engine/requests/RevoOwner.h"
#include "storage/codec/PageCodec.h"
#include "storage/sql/DB.h"
#include "storage/sql/SQLiteCipherDriver.h"

namespace {

// Stands in for the window that the engine answers to. It keeps just the latest answer, so a
// caller has to read last before sending another request.
class Owner : public QObject, public RevoWindowOwner
{
public:
    void Response(int, QString text) override { last = text; }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return QString(); }
    // main sets the date format to dd.MM.yyyy, the form in which the date case in searches()
    // writes its two limits.
    QString EngineDateFormat() const override { return usefulFunctions::ShortDateFormat(); }
    void EngineMessage(const QString&, Enums::MessageType) override { }
    QString last;
};

// The rows of the book: record i under i / 3 (about ten levels), every
// twentieth hidden, with a String, Text, Number, Tags and DateTime field each. One String in a
// hundred holds "needle"; the tags are "tagN" (N = i mod 50) and "common";
// the dates run over 9,000 days from 2000-01-01, every other one with a time.
const char* kBook = R"(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO tMain (id, parId, sequence, createTime, del, value)
  SELECT i, CASE WHEN i < 3 THEN 0 ELSE i / 3 END, i % 3 + 1, 1700000000000 + i, i % 20 = 0, 'Record ' || i FROM n;
INSERT INTO tString (recId, sequence, name, value)
  SELECT id, 2, 'S', 'String value ' || id || CASE WHEN id % 100 = 1 THEN ' needle' ELSE '' END FROM tMain;
INSERT INTO tText (recId, sequence, name, value) SELECT id, 3, 'T', 'Some longer text of record ' || id FROM tMain;
INSERT INTO tNumber (recId, sequence, name, value) SELECT id, 4, 'N', id * 7 FROM tMain;
INSERT INTO tTags (recId, sequence, name, value) SELECT id, 5, 'G', 'tag' || (id % 50) || ', common' FROM tMain;
INSERT INTO tDateTime (recId, sequence, name, value)
  SELECT id, 6, 'D', strftime('%Y%m%d', '2000-01-01', '+' || (id % 9000) || ' days')
    || CASE WHEN id % 2 = 1 THEN ' 1200' ELSE '' END FROM tMain;
COMMIT;
)";

// Reads nanoseconds and divides as a double, so a run shorter than a millisecond keeps its
// fraction: 250,000 ns gives 0.25.
double ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// Best of three runs, in milliseconds.
double best(const std::function<void()>& work)
{
    // The start value lies far above the length of a real run, so the first run replaces it.
    double fastest = 1e18;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        // The work runs three times, so it must bear repeating. Work that adds rows adds them
        // three times over, as the two storing measurements below do.
        work();
        fastest = qMin(fastest, ms(t));
    }
    return fastest;
}

// Compiles the statement, steps through its whole result and returns the number of rows. If the
// statement does not compile, stmt stays null, the first step reports an error instead of a row,
// and the result is 0.
qint64 bareScan(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    qint64 rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // The text is fetched though nothing uses it, so that the scan also pays for handing out
        // the column, as the driver loop in searches() does with q.value(0).
        sqlite3_column_text(stmt, 0);
        ++rows;
    }
    sqlite3_finalize(stmt);
    return rows;
}

// Counts the entries of the "data" array. An answer that is not JSON, or has no such array, gives
// 0, because Qt's JSON classes return empty values instead of failing.
int found(const QString& answer)
{
    return QJsonDocument::fromJson(answer.toUtf8()).object().value("data").toArray().size();
}

void searches(QTextStream& out, const QString& folder)
{
    const QString path = QDir(folder).filePath("search.kdb");
    QSqlDatabase db = QSqlDatabase::addDatabase("KSQLITE", "search");
    db.setDatabaseName(path);
    db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=2000;");
    // The tables have to exist before kBook runs, since the script has only INSERT statements.
    if (!DB::CreateSystemTables(&db)) {
        out << "cannot make the book\n";
        return;
    }
    // No password is set for this book, and the bench relies on that: the stock library fills the
    // file here and later runs the floor scans on it.
    sqlite3* bare = nullptr;
    sqlite3_open(path.toUtf8().constData(), &bare);
    char* error = nullptr;
    // The script is one transaction, so the 600,000 rows (100,000 in each of six tables) are
    // committed once and not row by row.
    if (sqlite3_exec(bare, kBook, nullptr, nullptr, &error) != SQLITE_OK) {
        out << "cannot make the book: " << error << "\n";
        return;
    }

    if (!db.open()) {
        out << "cannot open the book\n";
        return;
    }
    Owner owner;
    Revo* engine = new Revo(&owner);
    engine->SetCurrentBook("search", &db);
    // The answer arrives through Owner::Response. The code below counts on owner.last being filled
    // by the time HandleRequest returns.
    auto ask = [&](Enums::RCode code, const QByteArray& payload) {
        engine->HandleRequest(code, payload, QString(), 0);
    };

    // One line of the printed table: the request sent to the engine and the statements it is
    // measured against. The floor statements are run one after another and timed as a sum.
    struct Case
    {
        const char* name;
        Enums::RCode code;
        QByteArray payload;
        std::vector<const char*> floor;
    };
    // The shares follow from kBook. "needle" is in ids 1, 101, 201 and so on, 1,000 of 100,000.
    // "tag7" matches only ids with id mod 50 = 7, as the tags end at tag49, which makes 2,000. The
    // date range spans 90 of 9,000 days (31 in March, 30 in April, 29 in May), which is 990 rows,
    // hidden ones included; its floor scan matches the whole of 2005, so it returns more rows than
    // the range holds.
    const std::vector<Case> cases = {
        {"text search (1% match)", Enums::RC_ApplyFilter, R"({"string":{"value":"needle","logic":0}})",
            {"SELECT id FROM tMain WHERE value LIKE '%needle%'",
                "SELECT recId FROM tString WHERE value LIKE '%needle%'",
                "SELECT recId FROM tText WHERE value LIKE '%needle%'"}},
        {"tag search (2% match)", Enums::RC_ApplyFilter, R"({"tags":{"value":"tag7","logic":false}})",
            {"SELECT recId FROM tTags WHERE value LIKE '%tag7%'"}},
        {"date range (1% match)", Enums::RC_ApplyFilter,
            R"({"date":{"dateType":4,"date1":"01.03.2005","date2":"29.05.2005"}})",
            {"SELECT recId FROM tDateTime WHERE value LIKE '2005%'"}},
        {"tag list", Enums::RC_GetTagsList, "16", {"SELECT value FROM tTags WHERE value LIKE '%'"}},
    };

    out << "book of 100000 records, 5 fields each, 5% hidden\n";
    // "floor": the LIKE scan through the stock sqlite3 library; "driver": the
    // same statements through the program's own driver and SQL functions.
    out << qSetFieldWidth(26) << Qt::left << "operation" << qSetFieldWidth(12) << Qt::right << "engine ms"
        << "floor ms"
        << "ratio"
        << "driver ms"
        << "found" << qSetFieldWidth(0) << "\n";
    for (const Case& c : cases) {
        // An untimed request goes first, so what the engine or SQLite does only on first use stays
        // out of the timed runs.
        ask(c.code, c.payload);
        const double engineMs = best([&] { ask(c.code, c.payload); });
        const double floorMs = best([&] {
            for (const char* sql : c.floor)
                bareScan(bare, sql);
        });
        const double driverMs = best([&] {
            for (const char* sql : c.floor) {
                QSqlQuery q(db);
                // Must be set before exec. It spares Qt from caching rows for moving backwards,
                // which would add to the driver's time.
                q.setForwardOnly(true);
                q.exec(sql);
                while (q.next())
                    q.value(0);
            }
        });
        // owner.last still holds the answer to the last timed request, because the floor and
        // driver passes do not go through the engine. The tag list comes as one string with
        // commas, so 51 names have 50 commas and count as 51.
        const int hits = c.code == Enums::RC_GetTagsList
            ? QJsonDocument::fromJson(owner.last.toUtf8()).object().value("data").toString().count(',') + 1
            : found(owner.last);
        // The width goes back to 0 before the remark and the line end, which would otherwise be
        // padded to 12 as well. With a floor of 20 ms, 45 ms prints a ratio of 2.25, and the
        // remark appears above 60 ms.
        out << qSetFieldWidth(26) << Qt::left << c.name << qSetFieldWidth(12) << Qt::right
            << QString::number(engineMs, 'f', 1) << QString::number(floorMs, 'f', 1)
            << QString::number(engineMs / floorMs, 'f', 2) << QString::number(driverMs, 'f', 1) << hits
            << qSetFieldWidth(0) << (engineMs <= 3 * floorMs ? "" : "  over 3x") << "\n";
    }
    // The engine was given a pointer to db, so it goes before the connection is closed.
    delete engine;
    sqlite3_close(bare);
    db.close();
}

void storedFile(QTextStream& out, const QString& folder)
{
    const int size = 20 * 1024 * 1024;
    QByteArray content(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run of the bench.
    QRandomGenerator random(7);
    // fillRange counts 32-bit numbers, hence size / 4. The size is a multiple of four, so no byte
    // stays unset.
    random.fillRange(reinterpret_cast<quint32*>(content.data()), size / 4);
    const QString source = QDir(folder).filePath("big.bin");
    QFile file(source);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    file.close();

    // The codec alone over the same number of 4096-byte pages.
    PageCodec codec(PageCodec::databaseKey(SQLiteCipherDriver::passwordBytes("bench")));
    QByteArray pages = content;
    auto* bytes = reinterpret_cast<uint8_t*>(pages.data());
    const int count = size / 4096;
    // Covers 5,120 pages, numbered from 2 because page 1 of an SQLite file carries the file
    // header. The pages are changed in place, so each round works on the output of the one before;
    // pages is used for timing alone and content stays as it was.
    const double encryptMs = best([&] {
        for (int p = 0; p < count; ++p)
            codec.encryptPage(uint32_t(p + 2), bytes + p * 4096, bytes + p * 4096, 4096);
    });
    const double decryptMs = best([&] {
        for (int p = 0; p < count; ++p)
            codec.decryptPage(uint32_t(p + 2), bytes + p * 4096, 4096);
    });

    const QString path = QDir(folder).filePath("protected.kdb");
    QSqlDatabase db = QSqlDatabase::addDatabase("KSQLITE", "files");
    db.setDatabaseName(path);
    // The password from which the codec above got its key. Like the options, it has to be set
    // before open() to take effect.
    db.setPassword("bench");
    db.setConnectOptions("QSQLITE_CREATE_KEY");
    if (!db.open() || !ProtectedFiles::CreateFileTables(&db)) {
        out << "cannot make the protected book\n";
        return;
    }
    Owner owner;
    Revo* engine = new Revo(&owner);
    engine->SetCurrentBook("files", &db);
    // Each round stores the file for a record of its own.
    int recId = 0;
    // The request carries the path of the source file and not its bytes, so reading the file
    // counts towards the engine's time. The three rounds use records 1, 2 and 3.
    const double addMs = best([&] {
        const QByteArray add
            = QJsonDocument(QJsonObject {{"recId", ++recId}, {"array", QJsonArray {source}}}).toJson();
        engine->HandleRequest(Enums::RC_AddFilesToEncryptedDb, add, QString(), 0);
    });
    // Record 1 was stored by the first round above.
    const QByteArray open = R"({"recId":1,"fileName":"big.bin"})";
    const double openMs
        = best([&] { engine->HandleRequest(Enums::RC_OpenEncryptedFile, open, QString(), 0); });
    // The answer carries the file as base64, about 28 million characters for 20 MB. Decoding it
    // here lies outside the timed part. A missing field decodes to nothing and counts as a
    // difference.
    const bool same = QByteArray::fromBase64(QJsonDocument::fromJson(owner.last.toUtf8())
                                                 .object()
                                                 .value("fileContent64")
                                                 .toString()
                                                 .toLatin1())
        == content;

    // The same row written and read by bare statements on the encrypted book.
    QSqlQuery q(db);
    // Record 100 is not used by the engine's rounds. Three equal rows result, and the SELECT below
    // takes one of them through LIMIT 1.
    const double insertMs = best([&] {
        q.prepare("INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) VALUES (100, 0, "
                  "?, 'b', '', ?)");
        q.addBindValue(size);
        q.addBindValue(content);
        q.exec();
        q.finish();
    });
    const double selectMs = best([&] {
        q.exec("SELECT content FROM files WHERE recId = 100 LIMIT 1");
        q.next();
        q.value(0).toByteArray();
        // Ends the SELECT after its single row, so that the statement does not stay active between
        // rounds.
        q.finish();
    });

    // Here a MB is 1,048,576 bytes: 20 MB in 400 ms gives 20 / 0.4 = 50.
    auto rate = [size](double msecs) { return QString::number(size / 1048576.0 / (msecs / 1000.0), 'f', 0); };
    // Compares speeds, so the ratio is the other way round from the one in searches(): 200 ms for
    // the engine against 100 ms for the floor prints 0.50. The remark appears once the engine
    // takes more than three times as long.
    auto line = [&](const char* what, double engineMs, double floorMs, const char* floorName) {
        out << "  " << what << " " << rate(engineMs) << " MB/s; " << floorName << " " << rate(floorMs)
            << " MB/s, ratio " << QString::number(floorMs / engineMs, 'f', 2)
            << (engineMs <= 3 * floorMs ? "" : "  below a third") << "\n";
    };
    out << "\n20 MB file in a protected book" << (same ? "" : " (content differs!)") << "\n";
    line("store (code 20)", addMs, encryptMs, "page codec encrypt");
    line("store (code 20)", addMs, insertMs, "bare INSERT through the encrypting driver");
    line("open (code 21) ", openMs, decryptMs, "page codec decrypt");
    line("open (code 21) ", openMs, selectMs, "bare SELECT through the encrypting driver");
    delete engine;
    db.close();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The driver has to be registered under this name before addDatabase("KSQLITE") is called in
    // the two functions below.
    QSqlDatabase::registerSqlDriver("KSQLITE", new QSqlDriverCreator<SQLiteCipherDriver>);
    usefulFunctions utilities;
    utilities.dateFormat = "dd.MM.yyyy";
    QTemporaryDir folder;
    QTextStream out(stdout);
    searches(out, folder.path());
    storedFile(out, folder.path());
    // Done after both functions have returned, when their QSqlDatabase and QSqlQuery objects are
    // gone; Qt warns when a connection is removed while still in use. The temporary folder is
    // deleted later, when main ends.
    QSqlDatabase::removeDatabase("search");
    QSqlDatabase::removeDatabase("files");
    return 0;
}
