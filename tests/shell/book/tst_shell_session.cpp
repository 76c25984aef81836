// The open book without a window: books of a temporary books folder opened
// through the password loop, the request engine bound to the open book
// only, connections for other callers and the book types of the ini files.
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "engine/requests/Revo.h"
#include "shell/book/AutoCloseTimer.h"
#include "shell/book/BookSession.h"
#include "tests/storage/SpyVfs.h"
#include "tests/support/BookSchema.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TempBooks.h"

#include <QFile>
#include <QSettings>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

// QTest::addColumn and QFETCH carry the outcome through Qt's meta-type system, so the enum is
// declared to it here, at global scope as the macro requires.
Q_DECLARE_METATYPE(BookOpener::Outcome)

namespace {

// Keeps the codes of the engine's answers and its messages.
struct AnswerSink
{
    // Filled by the handlers connected in init(). engineAnswers() empties the codes before each
    // request, but the messages pile up for the whole test, so one check at its end covers every
    // step.
    QList<int> codes;
    QStringList messages;
};

// Overwrites `count` bytes of the file from `offset`.
bool overwrite(const QString& path, qint64 offset, int count)
{
    // ReadWrite keeps the rest of the content, where WriteOnly alone would truncate the file. A
    // failed open or seek, or a short write, gives false.
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(QByteArray(count, '\xa5')) == count;
}

} // namespace

// Runs a BookSession against real book files. The folder and its three books are built once for
// all tests, while the session and the sink are new for each, so a test has to leave the shared
// books usable for the next one. Data rows drive the password loop, the connections for other
// callers and the book types; the remaining tests walk one session through opening, requests and
// closing.
class TestShellSession : public QObject
{
    Q_OBJECT

    const QString Plain = QStringLiteral("Plain");
    const QString Secret = QStringLiteral("Secret");
    const QString Damaged = QStringLiteral("Damaged");
    const QString Password = QStringLiteral("s3cret pass");

    ProcessServices services;
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<AnswerSink> sink;
    std::unique_ptr<BookSession> session;
    // Only its address matters: the session gets it through a callback, so it has to outlive the
    // session, which cleanup() destroys after each test.
    QObject page;

    // The prompt gives the answers in turn, then cancels.
    static BookUnlocker::Prompt answering(QStringList answers, int* prompts)
    {
        // Mutable because each call takes an answer off the lambda's own copy of the list. The
        // counter is the caller's and has to live as long as the prompt is used.
        return [answers, prompts](QString* password) mutable {
            // The cancelling call counts too: with the single answer "wrong", the second call
            // finds the list empty and returns false, leaving the count at 2.
            ++*prompts;
            if (answers.isEmpty())
                return false;
            *password = answers.takeFirst();
            return true;
        };
    }

    // True only when exactly one answer, with the request's own code, has arrived by the time
    // request() returns. Silence, another code or a second answer all give false, so a negated
    // check means "not answered properly" rather than strictly "silent".
    bool engineAnswers(Enums::RCode code)
    {
        sink->codes.clear();
        session->request(code, QByteArray("true"));
        return sink->codes == QList<int> {int(code)};
    }

private slots:
    void initTestCase()
    {
        // Counts the opens of the book files.
        SpyVfs::install();
        services.setUp();
        // The tests leave the book files as they are.
        app = std::make_unique<TempBooks>();
        services.setAppFolder(app->appPath());
        QVERIFY(BookSchema::create(app->bookDbPath(Plain)));
        QVERIFY(BookSchema::create(app->bookDbPath(Secret)));
        // Protected only after its tables exist, so the schema is created without a password and
        // then lies behind it.
        QVERIFY(FixtureBooks::protect(app->bookDbPath(Secret), Password));
        QVERIFY(BookSchema::create(app->bookDbPath(Damaged)));
        // An SQLite file starts with a 100-byte header. Writing over bytes 100 to 499 leaves that
        // header whole and ruins the start of the first page's content, so the file still looks
        // like a database but cannot be read as one.
        QVERIFY(overwrite(app->bookDbPath(Damaged), 100, 400));
    }

    void cleanupTestCase()
    {
        app.reset();
        services.setAppFolder(QString());
    }

    void init()
    {
        sink = std::make_unique<AnswerSink>();
        session = std::make_unique<BookSession>(app->booksPath(), nullptr);
        // Started before the handlers below are connected, so the sink holds nothing emitted
        // during the start itself.
        session->start([this] { return &page; }, [] { return 1; }, [] { return false; });
        // The handlers hold a plain pointer and do not own the sink, so it has to outlive the
        // session that emits to it.
        AnswerSink* s = sink.get();
        connect(session.get(), &BookSession::answered, this, [s](int code, QByteArray) { s->codes << code; });
        connect(session.get(), &BookSession::engineMessage, this,
            [s](const QString& text, Enums::MessageType) { s->messages << text; });
    }

    void cleanup()
    {
        // A failed QVERIFY or QCOMPARE returns from the test at once and may skip its own close.
        // Connection names are global to the process, so one left behind would reach into the next
        // test.
        for (const QString& name : {Plain, Secret, Damaged})
            session->closeDatabase(name);
        // The session goes before the sink its handlers write to.
        session.reset();
        sink.reset();
    }

    // The password loop's outcome, and the database and the engine bound
    // to the book only when it opened.
    void opening_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<BookOpener::Outcome>("outcome");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("password");

        QTest::newRow("plain: no prompt")
            << Plain << QStringList {} << BookOpener::Opened << 0 << false << "";
        // Both answers are used up, and the password reported back is the one that opened the
        // book, not the first one typed.
        QTest::newRow("protected: wrong, then right")
            << Secret << QStringList {"wrong", Password} << BookOpener::Opened << 2 << false << Password;
        // The second prompt finds no answer and cancels. The outcome stays that of the last
        // attempt, and the rejected "wrong" is not reported as the password.
        QTest::newRow("protected: cancelled")
            << Secret << QStringList {"wrong"} << BookOpener::WrongPassword << 2 << true << "";
        // An answer is on offer but must stay unused: damage is not to be mistaken for a missing
        // password.
        QTest::newRow("damaged: no prompt")
            << Damaged << QStringList {"x"} << BookOpener::Damaged << 0 << false << "";
    }

    void opening()
    {
        QFETCH(QString, book);
        QFETCH(QStringList, answers);
        QFETCH(BookOpener::Outcome, outcome);
        QFETCH(int, prompts);
        QFETCH(bool, cancelled);
        QFETCH(QString, password);

        int asked = 0;
        const BookUnlocker::Outcome result = session->openDatabase(book, answering(answers, &asked));
        QCOMPARE(result.result.outcome, outcome);
        QCOMPARE(asked, prompts);
        QCOMPARE(result.asked, prompts > 0);
        QCOMPARE(result.cancelled, cancelled);
        QCOMPARE(result.password, password);
        // The caller gets no handle that would keep the connection in use.
        QVERIFY(!result.result.database.isValid());

        // A single flag decides the checks below: an opened book is bound to both the database and
        // the engine and has no message, while any other outcome binds neither and has one.
        const bool opened = outcome == BookOpener::Opened;
        QCOMPARE(session->database().isOpen(), opened);
        QCOMPARE(session->engine()->currentBookName(), opened ? book : QString());
        QCOMPARE(result.result.message.isEmpty(), opened);
        if (opened) {
            // The connection carries the book's name, which is why the checks after closing can
            // look it up by that name.
            QCOMPARE(session->database().connectionName(), book);
            // The query lives only inside this block, so it no longer uses the connection when the
            // book is closed below.
            QSqlQuery q(session->database());
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM tMain")));
        }
        // Also runs for the rows that failed to open, where closing has to be harmless and no
        // connection may remain.
        session->closeDatabase(book);
        QVERIFY(!QSqlDatabase::contains(book));
        QVERIFY(!session->database().isValid());
    }

    // A protected book of an older version opens once: the attempt that
    // opens it gives it the missing columns and the indexes, and the session
    // works on the connection that attempt handed over.
    void olderProtectedBookOpensOnce()
    {
        const QString older = QStringLiteral("Older");
        const QString file = app->bookDbPath(older);
        // Just two tables, both short of columns, and no indexes; everything else checked below
        // has to be added by the opening.
        QVERIFY(SqliteCli::run(file, QStringLiteral(R"(
            CREATE TABLE tMain (id INTEGER PRIMARY KEY AUTOINCREMENT, parId INTEGER, sequence INTEGER,
              del INTEGER DEFAULT 0, value TEXT DEFAULT '', name TEXT DEFAULT '', color TEXT DEFAULT '', icon TEXT DEFAULT '');
            CREATE TABLE tEvent (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '',
              color TEXT DEFAULT '', eventDate TEXT DEFAULT '', repeat INTEGER DEFAULT 0);
            INSERT INTO tMain (id, parId, sequence, value) VALUES (1, 0, 1, 'old record');
        )")));
        QVERIFY(FixtureBooks::protect(file, Password));

        // The counter runs on across tests, so only the difference from here is meaningful.
        const int opensBefore = SpyVfs::mainOpens();
        int asked = 0;
        QVERIFY(session->openDatabase(older, answering({Password}, &asked)).result.opened());
        QCOMPARE(asked, 1);
        // One open without the password, one with it; none after.
        QCOMPARE(SpyVfs::mainOpens() - opensBefore, 2);

        const QSqlDatabase db = session->database();
        QVERIFY(db.isOpen());
        // Gives the first column of each row as text. A query that fails gives an empty list,
        // which then fails the comparison.
        const auto column = [&](const QString& sql) {
            QStringList names;
            QSqlQuery q(db);
            if (q.exec(sql))
                while (q.next())
                    names << q.value(0).toString();
            return names;
        };
        // The eight original columns keep their order and the two added ones, prevId and
        // createTime, follow them.
        QCOMPARE(column("SELECT name FROM pragma_table_info('tMain')"),
            QStringList({"id", "parId", "sequence", "del", "value", "name", "color", "icon", "prevId",
                "createTime"}));
        // Seven original columns, then six added ones.
        QCOMPARE(column("SELECT name FROM pragma_table_info('tEvent')"),
            QStringList({"recId", "sequence", "name", "value", "color", "eventDate", "repeat", "eventTime",
                "remindIn", "remindInUnit", "actual", "actualUnit", "state"}));
        // Two tables became nine. The pattern leaves out SQLite's own sqlite_sequence, which
        // AUTOINCREMENT brings along.
        QCOMPARE(column("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 't%'"),
            QStringList {"9"});
        QCOMPARE(column("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
            QStringList({"tDateTime_recId", "tEvent_recId", "tLink_recId", "tMain_parId_sequence",
                "tNumber_recId", "tString_recId", "tTags_recId", "tText_recId"}));
        // Requests are answered only for a named book, so the name is set before the engine is
        // tried.
        session->setName(older);
        QVERIFY(engineAnswers(Enums::RC_LoadTree));
        // Still two: loading the tree used the connection already open and did not open the file
        // again.
        QCOMPARE(SpyVfs::mainOpens() - opensBefore, 2);
        QVERIFY(sink->messages.isEmpty());
        session->setName(QString());
        session->closeDatabase(older);
    }

    // Requests reach the engine while the named book's database is open,
    // also after another book was closed; never after its own close.
    void requestsFollowTheOpenBook()
    {
        int asked = 0;
        QVERIFY(session->openDatabase(Plain, answering({}, &asked)).result.opened());
        QVERIFY(!engineAnswers(Enums::RC_LoadTree)); // no book shown yet
        session->setName(Plain);
        QVERIFY(engineAnswers(Enums::RC_LoadTree));

        // This book was never opened here; closing it by name must leave the open one alone.
        session->closeDatabase(Secret);
        QVERIFY(session->database().isOpen());
        QVERIFY(engineAnswers(Enums::RC_LoadTree));

        // Started by hand, so that the check after the close shows the close itself stopped it.
        session->autoCloseTimer()->start();
        QVERIFY(session->autoCloseTimer()->isActive());
        session->closeDatabase(Plain);
        QVERIFY(!session->autoCloseTimer()->isActive());
        QVERIFY(!QSqlDatabase::contains(Plain));
        // The session's name is still Plain, so it is the closed database, not a missing name,
        // that stops the request.
        QVERIFY(!engineAnswers(Enums::RC_LoadTree));
        QVERIFY(session->engine()->currentBookName().isEmpty());
        QVERIFY(sink->messages.isEmpty());
    }

    // A connection for another caller: what is shown of a failure, and
    // whether the connection stays.
    void connectionForOtherCallers_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("kept");

        QTest::newRow("plain, kept") << Plain << "" << false << true << false << true;
        QTest::newRow("plain, closed after") << Plain << "" << true << true << false << false;
        QTest::newRow("protected, its password") << Secret << Password << false << true << false << true;
        QTest::newRow("protected, no password") << Secret << "" << true << false << true << false;
        QTest::newRow("damaged, closed after") << Damaged << "" << true << false << true << false;
        // Fails without a message, unlike the wrong password and the damaged file, and leaves no
        // connection behind.
        QTest::newRow("no such folder") << "Nowhere"
                                        << "" << true << false << false << false;
    }

    void connectionForOtherCallers()
    {
        QFETCH(QString, book);
        QFETCH(QString, password);
        QFETCH(bool, closeAfter);
        QFETCH(bool, ok);
        QFETCH(bool, shown);
        QFETCH(bool, kept);

        QStringList failures;
        // Starts as the opposite of the expected result, so the check passes only if the call
        // really sets it.
        bool opened = !ok;
        {
            // The handle stays inside this block, because a connection should not be removed while
            // a handle to it is alive.
            const QSqlDatabase db = session->openConnection(book, password, closeAfter, false, &opened,
                [&](const QString& message) { failures << message; });
            QCOMPARE(opened, ok);
            // With closeAfter the call reports success but hands back a closed database: the row
            // "plain, closed after" expects opened to be true and isOpen() false.
            QCOMPARE(db.isOpen(), ok && !closeAfter);
        }
        QCOMPARE(failures.size(), shown ? 1 : 0);
        if (shown)
            QVERIFY(!failures.first().isEmpty());
        QCOMPARE(QSqlDatabase::contains(book), kept);
        // Not the session's book.
        QVERIFY(!session->database().isValid());
        // Called for every row, including those that kept nothing, so releasing an absent
        // connection has to be harmless.
        BookSession::releaseConnection(book);
        QVERIFY(!QSqlDatabase::contains(book));
    }

    void bookType_data()
    {
        QTest::addColumn<QString>("book");
        // Keys are in the "group/key" form of QSettings. An empty map means that no ini file is
        // written.
        QTest::addColumn<QVariantMap>("ini");
        QTest::addColumn<int>("type");

        const QVariantMap none;
        QTest::newRow("no folder") << "Nowhere" << none << -1;
        QTest::newRow("no ini file") << Plain << none << int(Enums::BT_Local);
        // The ini file exists but lacks the type, which has to count as local, just like having no
        // file.
        QTest::newRow("no type") << "Login" << QVariantMap {{"Properties/Login", "me"}}
                                 << int(Enums::BT_Local);
        QTest::newRow("served") << "Served" << QVariantMap {{"Properties/Type", 2}} << int(Enums::BT_Network);
        QTest::newRow("connection") << "Remote" << QVariantMap {{"Properties/Type", 3}}
                                    << int(Enums::BT_Connection);
        QTest::newRow("empty name") << "" << none << -1;
    }

    void bookType()
    {
        QFETCH(QString, book);
        QFETCH(QVariantMap, ini);
        QFETCH(int, type);

        if (!ini.isEmpty()) {
            // Destroyed at the end of this block, which writes the values to disk before the
            // session reads them.
            QSettings file(QDir(app->bookFolder(book)).filePath("KestBook1_0.ini"), QSettings::IniFormat);
            for (auto it = ini.begin(); it != ini.end(); ++it)
                file.setValue(it.key(), it.value());
        }
        QCOMPARE(session->bookType(book), type);
        // Both calls have to agree: -1 is the type exactly when there is no folder.
        QCOMPARE(session->hasFolder(book), type != -1);
    }
};

QTEST_MAIN(TestShellSession)
#include "tst_shell_session.moc"
