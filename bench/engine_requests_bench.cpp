// Hostile payloads of the request engine on a protected book of 10,000
// records: each request runs alone in a child process of this program, and
// its time and peak resident growth are printed beside the payload or the
// stored file it carries. Target: within 2 s, and a peak growth of at most
// twice the payload or the file.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "bench/BenchMemory.h"
#include "core/app/usefulFunctions.h"
#include "engine/files/ProtectedFiles.h"
#include "engine/requests/Revo.h"
#include "engine/requests/RevoOwner.h"
#include "storage/sql/DB.h"
#include "storage/sql/SQLiteCipherDriver.h"
#include "storage/sql/SqliteConnection.h"

namespace {

// Used by the parent to encrypt the book and by each child to open its copy, so both must agree.
const char* const kPassword = "bench";
const qint64 kMiB = 1 << 20;

// Keeps only the start and the size of the latest answer; a new one replaces the old.
class Owner : public QObject, public RevoWindowOwner
{
public:
    // A QString holds two bytes per UTF-16 unit, hence size() * 2; the UTF-8 form below counts its
    // bytes directly.
    void Response(int, QString text) override { keep(text.toUtf8().left(200), text.size() * 2); }
    void ResponseUtf8(int, QByteArray utf8) override { keep(utf8.left(200), utf8.size()); }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return QString(); }
    QString EngineDateFormat() const override { return usefulFunctions::ShortDateFormat(); }
    void EngineMessage(const QString&, Enums::MessageType) override { }

    QByteArray head;
    qint64 bytes = 0;

private:
    void keep(const QByteArray& start, qint64 size)
    {
        head = start;
        bytes = size;
    }
};

// Records 1..10000 under one another in threes, each with a String at
// sequence 2; record 5 holds a Text of 100,000 letters; record 7 holds stored
// files of 16, 64 and 600 MiB.
const char* kBook = R"(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO tMain (id, parId, sequence, createTime, del, value)
  SELECT i, CASE WHEN i < 3 THEN 0 ELSE i / 3 END, i % 3 + 1, 1700000000000 + i, 0, 'Record ' || i FROM n;
INSERT INTO tString (recId, sequence, name, value) SELECT id, 2, 'S', 'String ' || id FROM tMain;
INSERT INTO tTags (recId, sequence, name, value) SELECT id, 3, 'G', 'tag' || (id % 50) || ', common' FROM tMain;
INSERT INTO tText (recId, sequence, name, value) VALUES (5, 4, 'T', printf('%.*c', 100000, 'a'));
INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) VALUES
  (7, 1, 16777216, 'f16.bin', 'bin', randomblob(16777216)),
  (7, 1, 67108864, 'f64.bin', 'bin', randomblob(67108864)),
  (7, 1, 629145600, 'f600.bin', 'bin', randomblob(629145600));
COMMIT;
)";

// Returns the handle even when opening fails, so the caller has to check isOpen(). The connection
// stays registered as "book" until removeDatabase() is called after the last handle is gone.
QSqlDatabase openBook(const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("KSQLITE", "book");
    db.setDatabaseName(path);
    db.setPassword(kPassword);
    db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=2000;");
    if (!db.open())
        fprintf(stderr, "open failed: %s\n", qPrintable(db.lastError().text()));
    return db;
}

QByteArray json(const QJsonObject& obj)
{
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

struct Case
{
    const char* name;
    Enums::RCode code;
    qint64 carried; // the stored file's bytes, or 0: the payload's
    // A function and not the bytes themselves: the parent also calls cases() for the names and
    // sizes, and only the child that runs a case builds its large payload.
    std::function<QByteArray()> payload;
};

std::vector<Case> cases()
{
    // The 900 names x0 to x899 are in no record; "tag7" belongs to the ids with id % 50 = 7, which
    // is 200 of the 10,000.
    auto tags = [] {
        QStringList t;
        for (int i = 0; i < 900; ++i)
            t << QStringLiteral("x%1").arg(i);
        t << "tag7";
        return json({{"tags", QJsonObject {{"value", t.join(',')}, {"logic", false}}}});
    };
    // Record 7 holds none of these names, so the request carries 60,000 that have no stored file.
    auto names = [] {
        QJsonArray files;
        for (int i = 0; i < 60000; ++i)
            files.append(QJsonObject {{"fileName", QStringLiteral("name%1.png").arg(i)}});
        return json({{"recId", 7}, {"files", files}});
    };
    // The large payloads are written in one allocation each, so that no
    // freed copy is left in the process for the request to reuse.
    auto filled = [](const QByteArray& head, const QByteArray& unit, qint64 count, const QByteArray& tail) {
        QByteArray payload;
        // Reserving the full length keeps the appends from reallocating. The cast to int needs
        // totals below 2 GiB.
        payload.reserve(int(head.size() + unit.size() * count + tail.size()));
        payload.append(head);
        for (qint64 i = 0; i < count; ++i)
            payload.append(unit);
        payload.append(tail);
        return payload;
    };
    // Returns a closure that holds the size by value, so nothing is allocated until runCase()
    // calls it.
    auto value = [filled](qint64 size) {
        return [filled, size] { return filled(R"({"recId":"5","s0_0":")", "a", size, R"("})"); };
    };
    auto fieldName = [filled](qint64 size) {
        return [filled, size] {
            return filled(R"({"recId":"5","type":"1","seq":"2","name":")", "a", size, R"("})");
        };
    };
    // Base64 of "zzz" repeated: size bytes of content.
    auto update = [filled](qint64 size) {
        // Four letters carry three bytes, and dividing by 3 leaves whole groups without padding.
        // For 16 MiB that is 5,592,405 groups, a payload of about 21.3 MiB, and the ratio is taken
        // against the payload.
        return [filled, size] {
            return filled(R"({"recId":7,"fileName":"f16.bin","fileTime":"2","fileContent64":")", "enp6",
                size / 3, R"("})");
        };
    };
    // These payloads are only a few bytes long, so the cases that use them name the stored file's
    // size as carried.
    auto open = [](const char* name) { return [name] { return json({{"recId", 7}, {"fileName", name}}); }; };
    // A case is known to the child only by its index here. Parent and child are the same program
    // and build the same list, so the order agrees.
    return {
        {"10: 901 tags joined by OR", Enums::RC_ApplyFilter, 0, tags},
        {"10: 40,001 letters vs a Text of 100,000", Enums::RC_ApplyFilter, 0,
            [] {
                // 40,000 times "a" and then "b" never matches a Text of "a" alone. A plain
                // left-to-right comparison would fail only at the last letter for each of 60,000
                // starting points, about 2.4 billion steps.
                return json({{"string", QJsonObject {{"value", QString(40000, 'a') + "b"}, {"logic", 2}}}});
            }},
        {"19: 60,000 file names", Enums::RC_GetRecordThumbnail, 0, names},
        {"9: value of 16 MiB", Enums::RC_EditRecord, 0, value(16 * kMiB)},
        {"9: value of 48 MiB", Enums::RC_EditRecord, 0, value(48 * kMiB)},
        {"14: name of 16 MiB", Enums::RC_SetFieldProp, 0, fieldName(16 * kMiB)},
        {"22: content of 16 MiB", Enums::RC_UpdateFileInEncryptedDb, 0, update(16 * kMiB)},
        {"22: content of 48 MiB", Enums::RC_UpdateFileInEncryptedDb, 0, update(48 * kMiB)},
        {"21: stored file of 64 MiB", Enums::RC_OpenEncryptedFile, 64 * kMiB, open("f64.bin")},
        {"21: stored file of 600 MiB (refused)", Enums::RC_OpenEncryptedFile, 600 * kMiB, open("f600.bin")},
    };
}

// The child: one request on a copy of the book; prints "ms peakMiB payloadMiB head".
int runCase(const QString& path, int index)
{
    const Case c = cases().at(size_t(index));
    QSqlDatabase db = openBook(path);
    // Nothing has gone to standard output yet, so the parent finds too few parts and prints the
    // case as failed, with the message from openBook().
    if (!db.isOpen())
        return 2;
    Owner owner;
    auto* engine = new Revo(&owner);
    engine->SetCurrentBook("bench", &db);
    // Built before the memory baseline is taken, so the payload itself is not part of the measured
    // rise.
    QByteArray payload = c.payload();
    // Without the reset, VmHWM could still show an earlier peak, from opening the book or building
    // the payload.
    BenchMemory::resetPeakRss();
    const long before = BenchMemory::statusKiB("VmRSS");
    QElapsedTimer t;
    t.start();
    engine->HandleRequest(c.code, payload, QString(), 0);
    const double ms = t.nsecsElapsed() / 1e6;
    const long peak = BenchMemory::statusKiB("VmHWM");
    // The parent splits this line at spaces, so the three numbers come first. Line breaks in the
    // answer become spaces to keep it on one line.
    printf("%.1f %.1f %.1f %s\n", ms, (peak - before) / 1024.0, payload.size() / double(kMiB),
        owner.head.left(90).replace('\n', ' ').constData());
    delete engine;
    db.close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QSqlDatabase::registerSqlDriver("KSQLITE", new QSqlDriverCreator<SQLiteCipherDriver>);
    usefulFunctions utilities;
    utilities.dateFormat = "dd.MM.yyyy";
    const QStringList args = app.arguments();
    // Child mode: program name, "--case", path of the copy and index make four arguments. The
    // driver is registered above because both modes need it.
    if (args.size() == 4 && args.at(1) == "--case") {
        const int rc = runCase(args.at(2), args.at(3).toInt());
        // The handle inside runCase() is gone by now, so the connection can be removed.
        QSqlDatabase::removeDatabase("book");
        return rc;
    }

    QTemporaryDir folder;
    QTextStream out(stdout);
    const QString path = QDir(folder.path()).filePath("hostile.kdb");
    {
        // The tables made in a plain book, which the key then encrypts.
        QSqlDatabase db = QSqlDatabase::addDatabase("KSQLITE", "book");
        db.setDatabaseName(path);
        // Each later step runs only if made is still true, so the first failure skips the rest and
        // leads to the message below.
        bool made = db.open() && DB::CreateSystemTables(&db);
        db.close();
        db.setPassword(kPassword);
        // Connect options and password take effect on opening, which is why the connection is
        // closed before each change. This option serves one opening only and is replaced below.
        db.setConnectOptions("QSQLITE_CREATE_KEY");
        made = made && db.open();
        db.close();
        db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=2000;");
        char* error = nullptr;
        made = made && db.open() && ProtectedFiles::CreateFileTables(&db)
            && sqlite3_exec(sqliteConnectionOf(db), kBook, nullptr, nullptr, &error) == SQLITE_OK;
        if (!made) {
            // error stays null unless the SQL script itself failed, so an empty text is printed in
            // its place.
            out << "cannot make the book: " << db.lastError().text() << " " << (error ? error : "") << "\n";
            return 1;
        }
        // Closed before the loop copies the file, so that no open connection is still working on
        // it.
        db.close();
    }
    QSqlDatabase::removeDatabase("book");
    const QString copy = QDir(folder.path()).filePath("copy.kdb");

    out << "protected book of 10000 records; one request per process\n";
    out << qSetFieldWidth(42) << Qt::left << "request" << qSetFieldWidth(10) << Qt::right << "ms"
        << "peak MiB"
        << "carries"
        << "ratio" << qSetFieldWidth(0) << "  answer\n";
    const std::vector<Case> all = cases();
    for (size_t i = 0; i < all.size(); ++i) {
        // QFile::copy() does not overwrite, so the old copy has to go first. A new copy per case
        // keeps one request's changes out of the next.
        QFile::remove(copy);
        QFile::copy(path, copy);
        QProcess child;
        child.start(app.applicationFilePath(), {"--case", copy, QString::number(i)});
        // -1 waits without a time limit, so a request far over the target is still measured to its
        // end.
        child.waitForFinished(-1);
        const QString line = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        const QStringList parts = line.split(' ');
        // A child that stopped early has not printed its three numbers; the loop goes on with the
        // next case.
        if (parts.size() < 3) {
            out << all[i].name << ": failed " << child.readAllStandardError() << "\n";
            continue;
        }
        const double ms = parts.at(0).toDouble();
        const double peak = parts.at(1).toDouble();
        // The child prints its payload size with one decimal, so one of a few KiB arrives as 0.0;
        // the check below then gives a ratio of 0 instead of dividing by zero.
        const double carries = all[i].carried ? all[i].carried / double(kMiB) : parts.at(2).toDouble();
        const double ratio = carries > 0 ? peak / carries : 0;
        // The searches and code 19 are held to the time only.
        const bool memoryCase
            = all[i].code != Enums::RC_ApplyFilter && all[i].code != Enums::RC_GetRecordThumbnail;
        // Marked as over beyond 2,000 ms or, for the memory cases, a ratio above 2: a peak of 40
        // MiB for a 16 MiB payload gives 2.50 and is marked. The answer's start may hold spaces,
        // so the remaining parts are joined again.
        out << qSetFieldWidth(42) << Qt::left << all[i].name << qSetFieldWidth(10) << Qt::right
            << QString::number(ms, 'f', 1) << QString::number(peak, 'f', 1)
            << QString::number(carries, 'f', 2) << QString::number(ratio, 'f', 2) << qSetFieldWidth(0)
            << ((ms > 2000 || (memoryCase && ratio > 2)) ? "  over" : "") << "  "
            << parts.mid(3).join(' ').left(60) << "\n";
        out.flush();
    }
    return 0;
}
