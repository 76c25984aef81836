/*
 * Sends numeric request codes with raw payloads to an engine and checks which are answered,
 * refused or silently dropped, and that a dropped or refused request leaves the book as it was.
 * Most tests build a fresh EngineTestBook, whose window collects the answers in a list; the served
 * tests put an engine on a FakeServerOwner, which also records the client key and number that came
 * with the request. Changes are found by comparing a text dump of the tables before and after. The
 * replay of stored inputs differs: its book and engine live in members across all rows, so each
 * input meets the state left by the ones before it.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>
#include <sqlite3.h>

#include "core/book/RequestCodes.h"
#include "storage/sql/SqliteConnection.h"
#include "tests/engine/EngineTestBook.h"
#include "tests/support/LargestAllocation.h"
#include "tests/support/TestPaths.h"

// Decoding and dispatch of requests, the answer-less cases and the return of
// answers to both kinds of owner.
class TestEngineDispatch : public QObject
{
    Q_OBJECT

private:
    // The book and served engine that the stored fuzz inputs run on.
    FakeServerOwner replayServer;
    // Empty until the first replayed input builds it, then kept for the remaining rows.
    std::unique_ptr<EngineTestBook> replayBook;
    // A plain pointer without ownership: replayServer is the engine's QObject parent and deletes
    // it.
    Revo* replayEngine = nullptr;

    // Turns the listed tables into one text, so that equal dumps mean equal rows. A change in a
    // table that is not named here does not show, nor does a change to a stored file beyond its
    // record and name; a test that depends on either has to extend the query.
    static QString dump(const EngineTestBook& book)
    {
        return book.sqlite(QStringLiteral(
            "SELECT * FROM tMain; SELECT * FROM tString; SELECT * FROM tText; "
            "SELECT * FROM tEvent; SELECT * FROM tBookmarks; SELECT recId, fileName FROM files;"));
    }

private slots:
    void ownerAndIdentity()
    {
        FakeWindowOwner window;
        // The owner becomes the QObject parent, so the engine goes when the owner leaves scope.
        // That is why the tests create engines with new and do not delete them.
        Revo* engine = new Revo(&window);
        QCOMPARE(engine->parent(), &window);

        FakeServerOwner server;
        // Set before the engine is built, which then has to report this name as its current book.
        server.bookName = QStringLiteral("Served");
        Revo* served = new Revo(&server);
        QCOMPARE(served->parent(), &server);
        QCOMPARE(served->currentBookName(), QStringLiteral("Served"));
    }

    // The executed codes run from 4 to 23 with a gap at 15. The rows take the gap itself, the
    // neighbours 3 and 24 on either side, and some codes further away, with payloads that would
    // suit a real request.
    void ignoredCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("15") << 15 << QByteArray("1");
        QTest::newRow("15 json") << 15 << QByteArray(R"({"recId":1})");
        QTest::newRow("3") << 3 << QByteArray("1");
        QTest::newRow("24") << 24 << QByteArray("true");
        QTest::newRow("2 login") << 2 << QByteArray("{}");
        QTest::newRow("110") << 110 << QByteArray("7");
        QTest::newRow("0") << 0 << QByteArray();
    }
    void ignoredCodes()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, payload);
        EngineTestBook book;
        const QString before = dump(book);
        // The list must be empty: an ignored code gets no answer at all, not even one with a
        // failure status.
        QVERIFY(book.request(Enums::RCode(code), payload).isEmpty());
        QCOMPARE(dump(book), before);
    }

    // The payload is plain text rather than strict JSON. False in either case, 0 and an empty
    // payload hide the hidden records; the other words here, even yes, show them.
    void treeTruthValue_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("showsHidden");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("TRUE") << QByteArray("TRUE") << true;
        QTest::newRow("yes") << QByteArray("yes") << true;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("FALSE") << QByteArray("FALSE") << false;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // The length 8 counts the five letters, the NUL and two more bytes. The value ends at the
        // NUL, so what is read is false; without the length the bytes behind the NUL would not
        // reach the engine.
        QTest::newRow("false NUL junk") << QByteArray("false\0xx", 8) << false;
    }
    void treeTruthValue()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, showsHidden);
        EngineTestBook book;
        const QJsonObject tree = book.jsonOf(Enums::RC_LoadTree, payload);
        // Rows of the tree are parted by ||: and the columns inside a row by ||, so splitting at
        // the first gives whole rows that can be compared as text.
        const QStringList rows = tree.value(QStringLiteral("tree")).toString().split("||:");
        QCOMPARE(rows.contains(QStringLiteral("2||,0||,2||,Beta||,1||,||,")), showsHidden);
    }

    // The payload must be one whole number. Surrounding blanks and a plus sign are accepted, but a
    // letter on either side or a second list part leaves the request without an answer.
    void detailPayload_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("answered");
        QTest::newRow("5") << QByteArray("5") << true;
        QTest::newRow("blanks") << QByteArray(" 5 ") << true;
        QTest::newRow("sign") << QByteArray("+5") << true;
        // Four bytes: the 5, the NUL and 99. Splitting the literal keeps the digits apart from the
        // NUL escape. The number ends at the NUL, so record 5 is meant.
        QTest::newRow("NUL and more") << QByteArray("5\0"
                                                    "99",
            4) << true;
        QTest::newRow("5a") << QByteArray("5a") << false;
        QTest::newRow("a5") << QByteArray("a5") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("5||;6") << QByteArray("5||;6") << false;
    }
    void detailPayload()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, answered);
        EngineTestBook book;
        const QList<EngineAnswer> answers = book.request(Enums::RC_LoadDetail, payload);
        QCOMPARE(answers.size(), answered ? 1 : 0);
        if (answered) {
            QCOMPARE(answers.first().code, int(Enums::RC_LoadDetail));
            // The same text is expected for each accepted spelling, since all of them name record
            // 5.
            QCOMPARE(
                answers.first().text, QStringLiteral("1||,04||,1Code||,2X1||,3||:2||,03||,1Memo||,2m||,3"));
        }
    }

    void argumentLists()
    {
        EngineTestBook book;
        const QString before = dump(book);
        // Moving and deleting both need three parts. Two parts or an empty payload drop the
        // request, again without an answer.
        QVERIFY(book.request(Enums::RC_MoveRecord, "5||;0").isEmpty());
        QVERIFY(book.request(Enums::RC_MoveRecord, "").isEmpty());
        QVERIFY(book.request(Enums::RC_DelField, "1||;1").isEmpty());
        QCOMPARE(dump(book), before);

        // Parts after the third are ignored.
        const QJsonObject moved = book.jsonOf(Enums::RC_MoveRecord, "5||;0||;2||;x");
        // The default of -1 keeps a missing status from passing as 0, the value for success.
        QCOMPARE(moved.value("status").toInt(-1), 0);
        // The parts are record 5, parent 0 and previous sequence 2, so the record lands at 2 + 1 =
        // 3 under parent 0.
        QCOMPARE(book.sqlite("SELECT parId, sequence FROM tMain WHERE id=5"), QStringLiteral("0|3"));

        // Three parts are executed.
        QCOMPARE(book.request(Enums::RC_DelField, "1||;1||;2").size(), 1);
    }

    // A payload that its handler takes whole is not copied on the way: a
    // large one that is not JSON costs next to nothing.
    void payloadHandedOnWhole_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("save") << int(Enums::RC_EditRecord);
        QTest::newRow("search") << int(Enums::RC_ApplyFilter);
        QTest::newRow("file update") << int(Enums::RC_UpdateFileInEncryptedDb);
        QTest::newRow("file delete") << int(Enums::RC_DeleteFileInEncryptedDb);
    }

    void payloadHandedOnWhole()
    {
        KB_REQUIRE_ALLOCATION_WATCH();
        QFETCH(int, code);
        EngineTestBook book;
        // 4 << 20 is 4194304 bytes, and the growth allowed below is 1 << 20, or 1048576. A single
        // copy of the payload, let alone one widened to UTF-16, would go over it. The payload is
        // built before the watch starts, so its own memory is not counted.
        const QByteArray payload(4 << 20, 'x');
        qint64 growth = 0;
        {
            LargestAllocation watch;
            book.engine->HandleRequest(Enums::RCode(code), payload, QString(), 0);
            growth = watch.peakGrowth();
        }
        // One answer shows that the payload got as far as a handler; had it been dropped on the
        // way, the small growth would prove nothing.
        QCOMPARE(book.window.answers.size(), 1);
        QVERIFY2(growth < (1 << 20), qPrintable(QString::number(growth)));
    }

    void windowAnswerIsSynchronous()
    {
        EngineTestBook book;
        book.engine->HandleRequest(Enums::RC_HideRestoreRecord, "3", QStringLiteral("ignored"), 9);
        // Checked straight after the call without running an event loop, so the answer has to be
        // delivered before HandleRequest returns.
        QCOMPARE(book.window.answers.size(), 1);
        QCOMPARE(book.window.answers.first().code, int(Enums::RC_HideRestoreRecord));
        const QJsonObject obj = QJsonDocument::fromJson(book.window.answers.first().text.toUtf8()).object();
        QCOMPARE(obj.value("type").toInt(), 6);
    }

    void servedAnswersGoToTheirClient()
    {
        EngineTestBook book;
        FakeServerOwner server;
        server.bookName = EngineTestBook::Name;
        server.booksPath = book.books.booksPath();
        // The served engine works on the same open database as the book's own engine, yet answers
        // through its own owner.
        server.database = &book.db;
        Revo* engine = new Revo(&server);

        engine->HandleRequest(Enums::RC_LoadDetail, "5", QStringLiteral("192.168.0.7:50111"), 17);
        // The numbers 200 and 255 lie past 127, so passing them through a signed byte on the way
        // would turn them negative.
        engine->HandleRequest(Enums::RC_HideRestoreRecord, "3", QStringLiteral("relay-key-1"), 200);
        engine->HandleRequest(Enums::RC_LoadDetail, "x", QStringLiteral("other"), 3); // no answer
        engine->HandleRequest(Enums::RC_DelRecord, "8", QStringLiteral("relay-key-2"), 255);

        // Four requests but three answers: the detail request with payload x is dropped, so index
        // 2 belongs to the deletion.
        QCOMPARE(server.answers.size(), 3);
        QCOMPARE(server.answers.at(0).clientKey, QStringLiteral("192.168.0.7:50111"));
        QCOMPARE(int(server.answers.at(0).clientPN), 17);
        QCOMPARE(server.answers.at(0).code, int(Enums::RC_LoadDetail));
        QCOMPARE(server.answers.at(1).clientKey, QStringLiteral("relay-key-1"));
        QCOMPARE(int(server.answers.at(1).clientPN), 200);
        QCOMPARE(server.answers.at(1).code, int(Enums::RC_HideRestoreRecord));
        QCOMPARE(server.answers.at(2).clientKey, QStringLiteral("relay-key-2"));
        QCOMPARE(int(server.answers.at(2).clientPN), 255);
        // The book's own window must hear nothing of requests made by clients of the server.
        QVERIFY(book.window.answers.isEmpty());

        // The served engine removes the deleted record's folder in its book.
        QVERIFY(!QDir(QDir(book.filesPath()).filePath("8")).exists());
    }

    // Every row of the table of request codes with the payload of a real
    // request: executed on the open book (one answer, of its code), dropped
    // in another form, answered while no book is open as its row says. No
    // other code is executed.
    void everyRequestCodeIsExecuted()
    {
        // Keyed by code. A row added to RequestCodes::Rows needs a sample here, or the check at
        // the head of the loop fails and names the code.
        const QHash<int, QByteArray> samples {
            {4, "true"},
            {5, R"({"parentId":0,"prevSeq":0,"template":""})"},
            {6, "3"},
            {7, "8"},
            {8, "5||;0||;2"},
            {9, R"({"recId":"1","s0_1":"x"})"},
            {10, R"({"string":{"value":"a","logic":1}})"},
            {11, "5"},
            {12, R"({"recId":1,"type":1,"prevSeq":0,"value":"x"})"},
            {13, "1||;1||;2"},
            {14, R"({"recId":"1","type":"1","seq":"0","name":"n"})"},
            {16, "16"},
            {17, R"({"recId":1,"set":true})"},
            {18, "1"},
            {19, R"({"recId":1,"files":[]})"},
            {20, R"({"recId":1,"array":[]})"},
            {21, R"({"recId":1,"fileName":"none.txt"})"},
            {22, R"({"recId":1,"fileName":"none.txt","fileTime":1,"fileContent64":"eA=="})"},
            {23, R"({"recId":1,"fileName":"none.txt"})"},
        };
        for (const RequestCodes::Row& row : RequestCodes::Rows) {
            const int code = int(row.code);
            const QString at = QStringLiteral("code %1").arg(code);
            QVERIFY2(samples.contains(code), qPrintable(at + ": no sample request"));
            {
                // Each code gets a fresh book, because several samples move or delete records that
                // a later sample may need.
                EngineTestBook book;
                const QList<EngineAnswer> answers = book.request(row.code, samples.value(code));
                QVERIFY2(answers.size() == 1, qPrintable(at));
                QCOMPARE(answers.first().code, code);
                // The payload a is neither a number, a JSON object nor a list of three parts, so
                // it fits no form that is checked. Rows marked Any have no wrong form and are left
                // out.
                if (row.payload != RequestCodes::Payload::Any) {
                    // Taken after the valid request, which may itself have changed the book; only
                    // the malformed one must change nothing.
                    const QString before = dump(book);
                    QVERIFY2(book.request(row.code, "a").isEmpty(), qPrintable(at));
                    QCOMPARE(dump(book), before);
                }
            }
            FakeWindowOwner window;
            Revo* unbound = new Revo(&window);
            unbound->HandleRequest(row.code, samples.value(code), QString(), 0);
            // The table decides between a failure answer and silence, so a change to a row's
            // noBook value changes what is expected here.
            const bool fails = row.noBook == RequestCodes::NoBook::AnswerFailure;
            QVERIFY2(window.answers.size() == (fails ? 1 : 0), qPrintable(at));
            if (fails)
                QCOMPARE(QJsonDocument::fromJson(window.answers.first().text.toUtf8())
                             .object()
                             .value("status")
                             .toInt(),
                    1);
        }

        EngineTestBook book;
        const QString before = dump(book);
        // Runs from below zero to well past the last known code; those that the table knows are
        // skipped. One book serves the whole loop because none of these requests may alter it,
        // which the dump behind the loop confirms.
        for (int code = -1; code <= 1100; ++code) {
            if (RequestCodes::find(code))
                continue;
            // Two payload forms are tried, so that a code is not taken for unknown merely because
            // its payload had the wrong shape.
            for (const QByteArray& payload : {QByteArray("1"), QByteArray(R"({"recId":1})")})
                QVERIFY2(book.request(Enums::RCode(code), payload).isEmpty(),
                    qPrintable(QStringLiteral("code %1").arg(code)));
        }
        QCOMPARE(dump(book), before);
    }

    // A payload whose object names a key twice, the first value an object
    // or an array (which the parser would leak), is refused for every code
    // that reads JSON; nothing changes. The suite runs with leak detection.
    void repeatedKeyIsRefused_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("key");
        QTest::newRow("5") << 5 << QByteArray(R"({"parentId":{"":{"":" "}},"parentId":0})") << "parentId";
        QTest::newRow("9") << 9 << QByteArray(R"({"recId":"1","s0_1":{"":" "},"s0_1":"x"})") << "s0_1";
        QTest::newRow("10") << 10 << QByteArray(R"({"string":{"value":[1],"value":"a","logic":1}})")
                            << "value";
        QTest::newRow("12") << 12
                            << QByteArray(R"({"recId":1,"type":1,"prevSeq":0,"value":[[]],"\u0076alue":"x"})")
                            << "value";
        QTest::newRow("14") << 14 << QByteArray(R"({"recId":"1","type":"1","seq":"0","name":{},"name":"n"})")
                            << "name";
        QTest::newRow("17") << 17 << QByteArray(R"({"recId":1,"set":true,"":{"":" "},"":true})") << "";
        // The repeated key sits in an object inside an array, so the search has to go below the
        // top level, as it must for code 10.
        QTest::newRow("19") << 19 << QByteArray(R"({"recId":1,"files":[{"fileName":[],"fileName":"a"}]})")
                            << "fileName";
        QTest::newRow("20") << 20 << QByteArray(R"({"recId":1,"array":[],"array":[]})") << "array";
        // The order is turned round here: the plain number comes first, the object second, and
        // another key stands between them.
        QTest::newRow("21") << 21 << QByteArray(R"({"recId":1,"fileName":"a","recId":{}})") << "recId";
        QTest::newRow("22")
            << 22
            << QByteArray(
                   R"({"recId":1,"fileName":"none.txt","fileTime":1,"fileContent64":["eA=="],"fileContent64":"eA=="})")
            << "fileContent64";
        QTest::newRow("23") << 23 << QByteArray(R"({"recId":1,"fileName":{"a":1},"fileName":"none.txt"})")
                            << "fileName";
    }
    void repeatedKeyIsRefused()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, payload);
        QFETCH(QString, key);
        EngineTestBook book;
        const QString before = dump(book);
        // The whole object is compared, so the answer must name the key as decoded and carry no
        // other member.
        QCOMPARE(book.jsonOf(Enums::RCode(code), payload),
            (QJsonObject {{"type", code}, {"status", 1},
                {"error", QStringLiteral("The request names the key \"%1\" twice").arg(key)}}));
        QCOMPARE(dump(book), before);
    }

    // The inputs of the request engine's fuzz target (its seeds and every
    // input that found a fault), replayed one after the other on one book as
    // a served book's client sends them: each runs clean under the
    // sanitizers, leaves no transaction open and no row without its record.
    void storedFuzzInputsRunClean_data()
    {
        QTest::addColumn<QByteArray>("input");
        const QDir folder(TestPaths::data(QStringLiteral("fuzz/engine")));
        // Sorted by name to keep the order fixed: the inputs share one book, and what one of them
        // does can depend on those before it.
        const QStringList names = folder.entryList(QDir::Files, QDir::Name);
        // A missing or misplaced folder must fail here instead of leaving nothing to replay.
        QVERIFY(names.size() >= 20);
        for (const QString& name : names) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QTest::newRow(qPrintable(name)) << file.readAll();
        }
    }
    void storedFuzzInputsRunClean()
    {
        QFETCH(QByteArray, input);
        // Two bytes come before the payload, and the first picks the code: 27 % 20 is 7, and 4 + 7
        // gives 11, so the codes stay within 4 to 23. The cast to uchar below keeps bytes from 128
        // up from giving a negative remainder. The second byte is skipped, as there is one book.
        QVERIFY(input.size() >= 2);
        // Built once. The server borrows the path and database of replayBook, so the book has to
        // exist before these fields are set and the engine is made.
        if (!replayBook) {
            replayBook = std::make_unique<EngineTestBook>();
            replayServer.bookName = EngineTestBook::Name;
            replayServer.booksPath = replayBook->books.booksPath();
            replayServer.database = &replayBook->db;
            replayEngine = new Revo(&replayServer);
        }
        EngineTestBook& book = *replayBook;
        Revo* engine = replayEngine;
        // As the fuzz target reads an input: the code less 4, the book, the
        // payload.
        engine->HandleRequest(
            Enums::RCode(4 + uchar(input.at(0)) % 20), input.mid(2), QStringLiteral("k"), 1);
        // SQLite turns autocommit off while a transaction is open, so a nonzero result means that
        // the request ended whatever it began.
        QVERIFY(sqlite3_get_autocommit(sqliteConnectionOf(book.db)));
        // Six counts, one per line, each of which must be 0: child records without a parent, then
        // strings, events, bookmarks and files without a record, then sequences outside the signed
        // 32-bit range. Records with parId 0 are excluded from the first because they are
        // top-level ones and have no parent row.
        QCOMPARE(
            book.sqlite("SELECT COUNT(*) FROM tMain WHERE parId<>0 AND parId NOT IN (SELECT id FROM tMain);"
                        "SELECT COUNT(*) FROM tString WHERE recId NOT IN (SELECT id FROM tMain);"
                        "SELECT COUNT(*) FROM tEvent WHERE recId NOT IN (SELECT id FROM tMain);"
                        "SELECT COUNT(*) FROM tBookmarks WHERE recId NOT IN (SELECT id FROM tMain);"
                        "SELECT COUNT(*) FROM files WHERE recId NOT IN (SELECT id FROM tMain);"
                        "SELECT COUNT(*) FROM tMain WHERE sequence > 2147483647 OR sequence < -2147483648;")
                .split('\n'),
            QStringList({"0", "0", "0", "0", "0", "0"}));
    }

    // What is expected when no book can be reached: some codes answer with a failure, others stay
    // silent. The answered column has to agree with the silence or failure that the request table
    // gives for the same code.
    void noOpenDatabase_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("answered");
        QTest::newRow("4") << 4 << QByteArray("true") << false;
        QTest::newRow("5") << 5 << QByteArray(R"({"parentId":0,"prevSeq":0,"template":""})") << true;
        QTest::newRow("6") << 6 << QByteArray("1") << false;
        QTest::newRow("7") << 7 << QByteArray("1") << false;
        QTest::newRow("8") << 8 << QByteArray("1||;0||;0") << true;
        // The number of parts is checked before the database matters, so this stays silent
        // although code 8 otherwise answers.
        QTest::newRow("8 too few arguments") << 8 << QByteArray("1||;0") << false;
        QTest::newRow("9") << 9 << QByteArray(R"({"recId":"1","s0_1":"x"})") << true;
        QTest::newRow("10") << 10 << QByteArray(R"({"string":{"value":"a","logic":1}})") << true;
        QTest::newRow("11") << 11 << QByteArray("1") << false;
        QTest::newRow("12") << 12 << QByteArray(R"({"recId":1,"type":1,"prevSeq":0,"value":"x"})") << true;
        QTest::newRow("13") << 13 << QByteArray("1||;1||;2") << false;
        QTest::newRow("14") << 14 << QByteArray(R"({"recId":"1","type":"1","seq":"0","name":"n"})") << true;
        QTest::newRow("16") << 16 << QByteArray("16") << true;
        QTest::newRow("17") << 17 << QByteArray(R"({"recId":1,"set":true})") << true;
        QTest::newRow("18") << 18 << QByteArray("1") << true;
        // From here on the payloads carry little more than the record id: the failure has to come
        // before any other member is missed.
        QTest::newRow("19") << 19 << QByteArray(R"({"recId":1})") << true;
        QTest::newRow("20") << 20 << QByteArray(R"({"recId":1})") << true;
        QTest::newRow("21") << 21 << QByteArray(R"({"recId":1})") << true;
        QTest::newRow("22") << 22 << QByteArray(R"({"recId":1})") << true;
        QTest::newRow("23") << 23 << QByteArray(R"({"recId":1})") << true;
    }
    void noOpenDatabase()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, payload);
        QFETCH(bool, answered);

        FakeWindowOwner window;
        // First way to have no database: an engine whose owner never had a book.
        Revo* unbound = new Revo(&window);
        unbound->HandleRequest(Enums::RCode(code), payload, QString(), 0);

        EngineTestBook book;
        // Second way: the engine was made on an open book whose connection is then closed under
        // it.
        book.db.close();
        book.request(Enums::RCode(code), payload);

        // Both ways are held to the same rule, so a caller cannot tell them apart by the kind of
        // answer.
        for (const QList<EngineAnswer>& answers : {window.answers, book.window.answers}) {
            QCOMPARE(answers.size(), answered ? 1 : 0);
            if (!answered)
                continue;
            const QJsonObject obj = QJsonDocument::fromJson(answers.first().text.toUtf8()).object();
            QCOMPARE(answers.first().code, code);
            QCOMPARE(obj.value("type").toInt(), code);
            QCOMPARE(obj.value("status").toInt(), 1);
            QVERIFY(!obj.value("error").toString().isEmpty());
        }
        // The book still holds its eight records, so none of the requests reached the table.
        QCOMPARE(book.sqlite("SELECT COUNT(*) FROM tMain"), QStringLiteral("8"));
    }
};

QTEST_GUILESS_MAIN(TestEngineDispatch)
#include "tst_engine_dispatch.moc"
