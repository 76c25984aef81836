// The record editor opening on a record of 200 fields (every field type in
// turn), next to the engine's detail answer for the same record. Prints the
// best and the median of several runs, in milliseconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <sqlite3.h>

#include "core/Translator.h"
#include "core/usefulFunctions.h"
#include "engine/Revo.h"
#include "engine/RevoOwner.h"
#include "fieldeditors/RecordPageAccess.h"
#include "fieldeditors/editRecordDlg.h"
#include "storage/SQLiteCipherDriver.h"
#include "tests/fieldeditors/DetailFields.h"

namespace {

class LastAnswer : public QObject, public RevoWindowOwner
{
public:
    void Response(int, QString text) override { last = text; }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return booksPath; }
    void EngineMessage(const QString&, Enums::MessageType) override { }
    QString last;
    QString booksPath;
};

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
    void FieldPropertiesSaved(int, int) override { }
    QWidget page;
    FieldMap fields;
    QStringList titles;
};

const char* kSchema
    = "CREATE TABLE tMain (id INTEGER PRIMARY KEY AUTOINCREMENT, parId INTEGER, sequence INTEGER,"
      " createTime INTEGER, del INTEGER DEFAULT 0, value TEXT DEFAULT '', name TEXT DEFAULT '',"
      " color TEXT DEFAULT '', icon TEXT DEFAULT '', prevId INTEGER);"
      "CREATE TABLE tString (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', "
      "color TEXT DEFAULT '');"
      "CREATE TABLE tText (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', "
      "color TEXT DEFAULT '');"
      "CREATE TABLE tNumber (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', "
      "color TEXT DEFAULT '');"
      "CREATE TABLE tLink (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', "
      "color TEXT DEFAULT '');"
      "CREATE TABLE tDateTime (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', "
      "color TEXT DEFAULT '');"
      "CREATE TABLE tTags (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', "
      "color TEXT DEFAULT '');"
      "CREATE TABLE tEvent (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', "
      "color TEXT DEFAULT '',"
      " eventDate TEXT DEFAULT '', eventTime TEXT DEFAULT '', repeat INTEGER DEFAULT 0, state INTEGER "
      "DEFAULT 1,"
      " remindIn INTEGER DEFAULT 0, remindInUnit INTEGER DEFAULT 0, actual INTEGER DEFAULT 1, actualUnit "
      "INTEGER DEFAULT 1);"
      "CREATE TABLE tBookmarks (recId INTEGER);"
      "INSERT INTO tMain (id, parId, sequence, value) VALUES (1, 0, 1, 'Many fields');";

void makeBook(const QString& path, int fieldCount)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const char* tables[] = {"tString", "tText", "tNumber", "tDateTime", "tLink", "tTags"};
    const char* values[]
        = {"some text", "line one\nline two", "12,50", "20240131 0930", "Many fields", "a, b"};
    for (int seq = 1; seq <= fieldCount; ++seq) {
        const int kind = (seq - 1) % 7;
        QByteArray sql;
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

struct Stat
{
    double best;
    double median;
};

Stat stat(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.first(), v.at(v.size() / 2)};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Translator translator(QStringLiteral("en"));
    usefulFunctions useful;
    QSqlDatabase::registerSqlDriver(QStringLiteral("KSQLITE"), new QSqlDriverCreator<SQLiteCipherDriver>);
    QTextStream out(stdout);
    const int fieldCount = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    const int runs = 15;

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
    LastAnswer owner;
    owner.booksPath = dir.path();
    Revo engine(&owner);
    engine.SetCurrentBook(QStringLiteral("bench"), &db);

    QVector<double> detail, build, open;
    BenchPage page;
    for (int i = 0; i < 1000; ++i)
        page.titles << QStringLiteral("Record %1").arg(i);
    editRecordDlg dlg(&page, dir.filePath(QStringLiteral("KestBook1_0.ini")), QStringLiteral("bench"));
    QElapsedTimer t;
    for (int r = 0; r < runs; ++r) {
        t.start();
        engine.HandleRequest(Enums::RC_LoadDetail, "1", QString(), 0);
        detail << t.nsecsElapsed() / 1e6;
        page.fields = fieldsFromDetail(owner.last, QStringLiteral("Many fields"));

        t.start();
        if (r > 0)
            dlg.Clear();
        dlg.Init(1, page.fields);
        build << t.nsecsElapsed() / 1e6;
        dlg.show();
        QApplication::processEvents();
        open << t.nsecsElapsed() / 1e6;
        dlg.hide();
        QApplication::processEvents();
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
    return 0;
}
