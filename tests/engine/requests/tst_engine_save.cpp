/*
 * Sends edit requests to the engine and reads the book back through SQL to see what was stored. A
 * request is a JSON object holding "recId" and keys such as s4_1, where the first number is the
 * field's sequence (0 is the title) and the second its type, which picks the table. Each test
 * opens its own EngineTestBook, so its changes reach no other test. Refusals are checked by
 * dumping the tables before and after with values() and comparing the two texts, since a refused
 * save must leave nothing behind, not even the good values sent along with the bad one.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QtTest>

#include "tests/engine/EngineTestBook.h"
#include "tests/support/LargestAllocation.h"

#include <QSqlQuery>

// Saving a record's values (code 9).
class TestEngineSave : public QObject
{
    Q_OBJECT

private:
    // Takes a QJsonObject, which holds a key once and sorts its keys. A request that repeats a key
    // or isn't JSON has to be written out as raw bytes instead, as invalidRecId_data does.
    static QByteArray payload(const QJsonObject& obj)
    {
        return QJsonDocument(obj).toJson(QJsonDocument::Compact);
    }
    // Dumps five tables as one text, so that a single comparison shows whether a save touched
    // them. A table left out of the list could change unseen. tEvent is read with *, which takes
    // in its repeat and reminder columns too.
    static QString values(const EngineTestBook& book)
    {
        return book.sqlite(
            "SELECT id, value FROM tMain; SELECT recId, sequence, value FROM tString;"
            "SELECT recId, sequence, value FROM tText; SELECT recId, sequence, value FROM tNumber;"
            "SELECT * FROM tEvent;");
    }
    // An event field's value is itself a JSON text. payload() then puts it into the request as a
    // string, so its quotes are escaped a second time.
    static QString eventText(
        const QString& date, const QString& time, const QString& state, const QString& value)
    {
        return QString::fromUtf8(QJsonDocument(
            QJsonObject {{"date", date}, {"time", time}, {"state", state},
                {"value", value}}).toJson(QJsonDocument::Compact));
    }

private slots:
    // Large values take another road from the payload to the book: what is
    // stored is the same text, stored as text.
    void largeValuesStoredAsSent_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("stored");
        QTest::newRow("letters, title") << QString(200000, 'a') << "s0_1" << true;
        QTest::newRow("letters, string") << QString(200000, 'b') << "s4_1" << true;
        // Ten UTF-16 units repeated 20,000 times give the same 200,000 as the plain rows. The last
        // two units are a surrogate pair, one character outside the basic plane, which a
        // conversion in pieces must not split.
        QTest::newRow("escaped and non-ASCII")
            << (QStringLiteral("q\"\\/\n\t") + QChar(0xE9) + QChar(0x451) + QChar(0xD83D) + QChar(0xDE00))
                   .repeated(20000)
            << "s3_2" << true;
        // The delimiter stands behind 200,000 letters, so a check that looked only at the start of
        // a large value would let it through.
        QTest::newRow("delimiter at the end") << QString(200000, 'c') + "||;"
                                              << "s0_1" << false;
        QTest::newRow("other delimiter") << QString(200000, 'c') + "||,"
                                         << "s4_1" << false;
    }

    // A refused value must leave the tables as they were; a stored one is read back through a
    // query of its own, not through the engine's answer.
    void largeValuesStoredAsSent()
    {
        QFETCH(QString, value);
        QFETCH(QString, key);
        QFETCH(bool, stored);
        EngineTestBook book;
        const QString before = values(book);
        const QJsonObject answer = book.jsonOf(Enums::RC_EditRecord, payload({{"recId", "5"}, {key, value}}));
        // A missing status reads as -1, so an answer without one can't pass for success.
        QCOMPARE(answer.value("status").toInt(-1), stored ? 0 : 1);
        if (!stored) {
            QCOMPARE(values(book), before);
            return;
        }
        // The text holds the table and its condition together. The title lives in tMain under the
        // record's id, the fields in their type's table under recId and sequence: s3_2 is sequence
        // 3 in tText.
        const QString table = key == "s0_1" ? "tMain WHERE id=5"
            : key == "s4_1"                 ? "tString WHERE recId=5 AND sequence=4"
                                            : "tText WHERE recId=5 AND sequence=3";
        QSqlQuery q(book.db);
        QVERIFY(q.exec("SELECT typeof(value), value FROM " + table));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("text"));
        // QVERIFY prints only the expression when it fails, not two texts of 200,000 characters.
        QVERIFY(q.value(1).toString() == value);
    }

    // A large value goes to the book without a copy in another form.
    void largeValueHoldsLittleBesideItsPayload()
    {
        KB_REQUIRE_ALLOCATION_WATCH();
        EngineTestBook book;
        // Built before the watch starts, so the memory for making the request isn't counted. The
        // 4,194,304 letters take one byte each in UTF-8, and keys and punctuation add 23 more.
        const QByteArray request = payload({{"recId", "5"}, {"s3_2", QString(4 << 20, 'm')}});
        qint64 growth = 0;
        QJsonObject answer;
        {
            // The inner scope limits the watch to the one request. The answer and the growth are
            // declared outside it because they are checked after the watch has ended.
            LargestAllocation watch;
            answer = book.jsonOf(Enums::RC_EditRecord, request);
            growth = watch.peakGrowth();
        }
        QCOMPARE(answer.value("status").toInt(-1), 0);
        // For this request the bound is 2 * 4,194,327 = 8,388,654 bytes, so it follows the
        // payload's size if the text is made longer.
        QVERIFY2(growth < 2 * request.size(),
            qPrintable(QStringLiteral("%1 for a payload of %2").arg(growth).arg(request.size())));
        QCOMPARE(book.sqlite("SELECT length(value) FROM tText WHERE recId=5 AND sequence=3"),
            QString::number(4 << 20));
    }

    void savesTitleAndFieldsTogether()
    {
        EngineTestBook book;
        const QJsonObject answer = book.jsonOf(Enums::RC_EditRecord,
            payload({{"recId", "5"}, {"s0_1", "Renamed"}, {"s4_1", "X2"}, {"s3_2", "memo\ntext"}}));
        // The whole object is compared, so a successful save answers its type and status and
        // nothing else.
        QCOMPARE(answer, (QJsonObject {{"type", 9}, {"status", 0}}));
        QCOMPARE(book.sqlite("SELECT value FROM tMain WHERE id=5"), QStringLiteral("Renamed"));
        QCOMPARE(book.sqlite("SELECT value FROM tString WHERE recId=5"), QStringLiteral("X2"));
        QCOMPARE(book.sqlite("SELECT value FROM tText WHERE recId=5"), QStringLiteral("memo\ntext"));
        // Fields not named keep their values.
        QCOMPARE(book.sqlite("SELECT value FROM tText WHERE recId=1"), QStringLiteral("Line one\nLine two"));
        // Rows are parted by "||:" and cells by "||,". In the first row, 1 matches the type in
        // s4_1, 04 is sequence 4, 1Code the field's name and 2X2 the new value. The delimiters
        // aren't escaped here, which is why values that contain them are refused.
        QCOMPARE(book.answerOf(Enums::RC_LoadDetail, "5"),
            QStringLiteral("1||,04||,1Code||,2X2||,3||:2||,03||,1Memo||,2memo\ntext||,3"));
    }

    void storedAsSent_data()
    {
        QTest::addColumn<QString>("value");
        // Quotes, a column's name and SQL code would each change the meaning of a statement if the
        // value were pasted into it; all must come back as plain text.
        QTest::newRow("double quotes") << R"(say "hi" "")";
        QTest::newRow("column name") << "name";
        QTest::newRow("SQL text") << "x'); DROP TABLE tMain; --";
        QTest::newRow("unicode") << QString::fromUtf8("Привет, мир ✓");
        QTest::newRow("empty") << "";
    }
    void storedAsSent()
    {
        QFETCH(QString, value);
        EngineTestBook book;
        // One value goes to the title and to a field in the same request. The title's key is s0_3,
        // not s0_1: with sequence 0 the text lands in tMain although type 3 is a number's type
        // elsewhere.
        QCOMPARE(
            book.jsonOf(Enums::RC_EditRecord, payload({{"recId", "1"}, {"s0_3", value}, {"s2_1", value}}))
                .value("status")
                .toInt(-1),
            0);
        QCOMPARE(book.sqlite("SELECT value FROM tMain WHERE id=1"), value);
        QCOMPARE(book.sqlite("SELECT value FROM tString WHERE recId=1 AND sequence=2"), value);
        // Eight records remain: the table still exists and the save neither added nor removed a
        // row.
        QCOMPARE(book.sqlite("SELECT COUNT(*) FROM tMain"), QStringLiteral("8"));
    }

    void invalidRecId_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("error");
        // The id has to be a JSON string. The number 5 is refused, and the message ends empty
        // because there is no text to quote.
        QTest::newRow("number") << QByteArray(R"({"recId":5,"s0_1":"x"})") << "Invalid recId: ";
        QTest::newRow("missing") << QByteArray(R"({"s0_1":"x"})") << "Invalid recId: ";
        QTest::newRow("text") << QByteArray(R"({"recId":"5b","s0_1":"x"})") << "Invalid recId: 5b";
        QTest::newRow("not JSON") << QByteArray("5") << "Invalid recId: ";
        // A well-formed id passes the first check and fails on the lookup, so it gets another
        // message. The same goes for -1 below.
        QTest::newRow("record gone") << QByteArray(R"({"recId":"42","s0_1":"x","s2_1":"y"})")
                                     << "Record 42 does not exist";
        QTest::newRow("negative record")
            << QByteArray(R"({"recId":"-1","s0_1":"x"})") << "Record -1 does not exist";
        // The first of the two values is an array, so the check must step over nested values and
        // still notice that the key comes again.
        QTest::newRow("repeated key") << QByteArray(R"({"recId":"1","s0_1":["x"],"s0_1":"y"})")
                                      << "The request names the key \"s0_1\" twice";
        // The request's own keys are unique here; the repeat is inside the event's JSON text,
        // which is checked in the same way.
        QTest::newRow("event text repeats a key")
            << QByteArray(R"({"recId":"1","s5_8":"{\"value\":{\"a\":[1]},\"value\":\"x\"}"})")
            << "The request names the key \"value\" twice";
    }
    void invalidRecId()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, error);
        EngineTestBook book;
        const QString before = values(book);
        QCOMPARE(book.jsonOf(Enums::RC_EditRecord, request),
            (QJsonObject {{"type", 9}, {"status", 1}, {"error", error}}));
        QCOMPARE(values(book), before);
    }

    // Keys that name no field are skipped; the rest is saved.
    void ignoredKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("File type") << "s3_7";
        QTest::newRow("no underscore") << "s3";
        QTest::newRow("three parts") << "s0_1_2";
        QTest::newRow("type 0") << "s2_0";
        QTest::newRow("type 9") << "s2_9";
        // The largest 32-bit signed integer: it parses as a number, so only a check against the
        // known types can turn it away.
        QTest::newRow("type past every enumeration") << "s2_2147483647";
        QTest::newRow("negative type") << "s2_-5";
        // A sequence that can't be read must not count as 0, because 0 means the title.
        // ignoredKeys() therefore checks that the title is still Alpha.
        QTest::newRow("letters in the sequence") << "sx_1";
        QTest::newRow("empty sequence") << "s_1";
        QTest::newRow("letters in the type") << "s0_a";
    }
    void ignoredKeys()
    {
        QFETCH(QString, key);
        EngineTestBook book;
        // The odd key travels with a valid one, s4_3. The save must succeed and store 43, which
        // shows that the odd key was skipped and didn't stop the request.
        QCOMPARE(
            book.jsonOf(Enums::RC_EditRecord, payload({{"recId", "1"}, {key, "IGNORED"}, {"s4_3", "43"}}))
                .value("status")
                .toInt(-1),
            0);
        QCOMPARE(book.sqlite("SELECT value FROM tNumber WHERE recId=1"), QStringLiteral("43"));
        QCOMPARE(book.sqlite("SELECT value FROM tMain WHERE id=1"), QStringLiteral("Alpha"));
        QVERIFY(!values(book).contains("IGNORED"));
    }

    void eventValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("switched off")
            << eventText("15.03.2027", "1745", "0", "Call \"Bob\"") << "Call \"Bob\"|15.03.2027|1745|0";
        // The date is stored as the text that was sent: "3" stays "3" and is not completed to a
        // full date.
        QTest::newRow("active, no time") << eventText("3", "", "1", "Rent") << "Rent|3||1";
        QTest::newRow("state not a number") << eventText("1.1", "0800", "on", "x") << "x|1.1|0800|0";
        // A text that isn't JSON is not taken as the comment. The save succeeds, with value, date
        // and time empty and the state 0.
        QTest::newRow("not JSON") << "plain comment"
                                  << "|||0";
    }
    void eventValue()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        EngineTestBook book;
        QCOMPARE(book.jsonOf(Enums::RC_EditRecord, payload({{"recId", "1"}, {"s5_8", text}}))
                     .value("status")
                     .toInt(-1),
            0);
        QCOMPARE(book.sqlite("SELECT value, eventDate, eventTime, state FROM tEvent WHERE recId=1"), stored);
        // Repeat, reminder and period settings are not touched.
        QCOMPARE(book.sqlite("SELECT name, repeat, remindIn, remindInUnit, actual, actualUnit "
                             "FROM tEvent WHERE recId=1"),
            QStringLiteral("Due|3|15|0|2|1"));
    }

    // A failing statement rolls the whole save back, and the error told is
    // that statement's own, not one an earlier operation left on the
    // connection (a rollback that found no transaction, as after a refused
    // attach on a full disk).
    void eventTypeOnTitleFails_data()
    {
        QTest::addColumn<bool>("earlierError");
        QTest::newRow("fresh connection") << false;
        QTest::newRow("after a failed rollback") << true;
    }
    void eventTypeOnTitleFails()
    {
        QFETCH(bool, earlierError);
        EngineTestBook book;
        if (earlierError) {
            // With no transaction open the rollback fails and leaves its error on the connection.
            // The save that follows must not report that old error.
            QVERIFY(!book.db.rollback());
            QVERIFY(book.db.lastError().isValid());
        }
        const QString before = values(book);
        // Sequence 0 with type 8 aims an event at the title, and the error names eventDate. As the
        // keys are sorted, s0_1 stands before the failing s0_8 and s2_1 after it, so both sides of
        // the failure are covered.
        const QJsonObject answer = book.jsonOf(Enums::RC_EditRecord,
            payload({{"recId", "1"}, {"s0_1", "Changed"}, {"s0_8", eventText("1", "", "1", "x")},
                {"s2_1", "changed too"}}));
        QCOMPARE(answer.value("status").toInt(), 1);
        QVERIFY2(answer.value("error").toString().startsWith("Db operation failed: "),
            qPrintable(answer.value("error").toString()));
        QVERIFY2(answer.value("error").toString().contains("eventDate"),
            qPrintable(answer.value("error").toString()));
        QCOMPARE(values(book), before);
        QCOMPARE(book.sqlite("SELECT value FROM tMain WHERE id=1"), QStringLiteral("Alpha"));
    }

    void nothingToChange_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("only recId") << QByteArray(R"({"recId":"1"})");
        // The key is well formed, but record 1 has no field with sequence 9. This counts as
        // success, and no row is made for it.
        QTest::newRow("missing field") << QByteArray(R"({"recId":"1","s9_1":"y"})");
    }
    void nothingToChange()
    {
        QFETCH(QByteArray, request);
        EngineTestBook book;
        const QString before = values(book);
        QCOMPARE(book.jsonOf(Enums::RC_EditRecord, request), (QJsonObject {{"type", 9}, {"status", 0}}));
        QCOMPARE(values(book), before);
    }

    void delimitersRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("row delimiter in the title") << "s0_1"
                                                    << "a||:b";
        QTest::newRow("cell delimiter in a field") << "s2_1"
                                                   << "a||,b";
        QTest::newRow("argument delimiter") << "s3_2"
                                            << "||;";
        // The delimiter is inside the event's JSON text. Its key sorts after s4_3, so here the
        // good value comes before the refused one.
        QTest::newRow("in an event comment") << "s5_8" << eventText("1", "", "1", "x||,y");
        QTest::newRow("in an event date") << "s5_8" << eventText("1||:2", "", "1", "x");
    }
    void delimitersRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        EngineTestBook book;
        const QString before = values(book);
        const QJsonObject answer
            = book.jsonOf(Enums::RC_EditRecord, payload({{"recId", "1"}, {"s4_3", "99"}, {key, value}}));
        QCOMPARE(answer.value("type").toInt(), 9);
        QCOMPARE(answer.value("status").toInt(), 1);
        // The error names "||," in each row, whichever delimiter the value held.
        QVERIFY(answer.value("error").toString().contains("||,"));
        QCOMPARE(values(book), before);
    }

    // A text that no answer could carry (escaped, within the answer limit)
    // is refused before it is stored; the tree of texts that fit one by one
    // but not together answers a failure instead of writing past its end.
    void textTooLargeForAnAnswer()
    {
        EngineTestBook book;
        // A failing QCOMPARE returns from the function at once. The destructor lifts the limit on
        // that path too, so later tests don't run with 4000 bytes.
        struct LimitBack
        {
            ~LimitBack() { Revo::SetAnswerLimit(0); }
        } limitBack;
        Revo::SetAnswerLimit(4000);
        const QString before = values(book);
        const QString quotes(2001, QLatin1Char('"')); // 4002 bytes escaped
        QCOMPARE(
            book.jsonOf(Enums::RC_EditRecord, payload({{"recId", "1"}, {"s4_3", "7"}, {"s0_1", quotes}})),
            (QJsonObject {{"type", 9}, {"status", 1},
                {"error", "The text is larger than an answer can carry (4000 bytes)"}}));
        QCOMPARE(values(book), before);
        // 1999 quotes take 3998 bytes escaped and fit. Records 1 and 3 each get such a title, and
        // together they need 7996 bytes, too many for the tree.
        QCOMPARE(book.jsonOf(Enums::RC_EditRecord, payload({{"recId", "1"}, {"s0_1", quotes.left(1999)}}))
                     .value("status")
                     .toInt(-1),
            0);
        QCOMPARE(book.jsonOf(Enums::RC_EditRecord, payload({{"recId", "3"}, {"s0_1", quotes.left(1999)}}))
                     .value("status")
                     .toInt(-1),
            0);
        const QJsonObject tree = book.jsonOf(Enums::RC_LoadTree, "true");
        // The tree was loaded under the limit; it is lifted now so that the second load below can
        // carry both titles.
        Revo::SetAnswerLimit(0);
        QCOMPARE(tree.value("status").toInt(-1), 1);
        QCOMPARE(tree.value("error").toString(),
            QStringLiteral("The tree is larger than an answer can carry (4000 bytes)"));
        QVERIFY(!tree.contains("tree"));
        // Parsing the answer has removed the escapes, so each title is again a run of exactly 1999
        // quotes and matches once.
        QCOMPARE(
            book.jsonOf(Enums::RC_LoadTree, "true").value("tree").toString().count(quotes.left(1999)), 2);
    }

    void delimiterCharactersAloneAreFine()
    {
        EngineTestBook book;
        // The two bars are followed by a blank, so none of "||,", "||:" and "||;" occurs although
        // all their characters do.
        QCOMPARE(book.jsonOf(Enums::RC_EditRecord, payload({{"recId", "1"}, {"s0_1", "a|| :b;,|"}}))
                     .value("status")
                     .toInt(-1),
            0);
        QCOMPARE(book.sqlite("SELECT value FROM tMain WHERE id=1"), QStringLiteral("a|| :b;,|"));
    }
};

QTEST_GUILESS_MAIN(TestEngineSave)
#include "tst_engine_save.moc"
