/*
 * Tests how fields of a record are added, deleted and given properties. Each test opens its own
 * book from a fixture, mostly lays out rows through the stock SQLite tool, sends one or more
 * requests to the engine and reads the rows back with the same tool, so the engine's work is
 * judged from outside its connection. Layouts are short texts: writeFields takes
 * letter:sequence:value, while readFields gives sequence:letter:value. Refused or failing requests
 * must answer with a failure and leave the rows as they were.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QtTest>

#include "tests/engine/EngineTestBook.h"
#include "tests/support/LargestAllocation.h"
#include "tests/support/SqliteCli.h"

namespace {

// Seeds each book with records 1 and 2. The tests use 9 as the id of a record that does not exist.
const QString kFixture = QStringLiteral("engine/fields.sql");

// Field table of each letter used in layouts.
QString tableOf(QChar letter)
{
    // Requests name the same tables by number: 1 is S, 2 X, 3 N, 4 D, 5 L, 6 G and 8 E. Type 7,
    // the File type, has no field table and so no letter here.
    switch (letter.toLatin1()) {
    case 'S':
        return QStringLiteral("tString");
    case 'X':
        return QStringLiteral("tText");
    case 'N':
        return QStringLiteral("tNumber");
    case 'D':
        return QStringLiteral("tDateTime");
    case 'L':
        return QStringLiteral("tLink");
    case 'G':
        return QStringLiteral("tTags");
    case 'E':
        return QStringLiteral("tEvent");
    // An unknown letter gives an empty table name, which makes the INSERT built from it invalid,
    // so a mistyped layout shows up as an SQL error.
    default:
        return QString();
    }
}

// Writes the fields of a record with the stock tool, in the order given:
// "S:1:a X:4:b" is a String field valued "a" at sequence 1, then a Text field.
void writeFields(const EngineTestBook& book, int recId, const QString& layout)
{
    // The token S:1:a for record 1 becomes an INSERT into tString of the values 1, 1 and 'a'.
    // Blanks part the tokens and colons their pieces, so a value can contain neither, nor a single
    // quote. The statements run in order, so a later token gets the higher row id within its
    // table.
    QString sql;
    for (const QString& token : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList p = token.split(QLatin1Char(':'));
        sql += QStringLiteral("INSERT INTO %1 (recId, sequence, value) VALUES (%2, %3, '%4');\n")
                   .arg(tableOf(p.at(0).at(0)))
                   .arg(recId)
                   .arg(p.at(1), p.at(2));
    }
    QString error;
    // A failed check returns from this helper only. The test is marked as failed, but its function
    // runs on.
    QVERIFY2(SqliteCli::run(book.dbPath(), sql, &error), qPrintable(error));
}

// The record's fields as the stock tool reads them: "seq:letter:value",
// ordered by sequence, then letter.
QString readFields(const EngineTestBook& book, int recId)
{
    // One SELECT for each table, tagged with its letter and joined by UNION ALL, which keeps equal
    // rows where a plain UNION would merge them and hide a duplicate.
    QStringList parts;
    for (const char* letter : {"S", "X", "N", "D", "L", "G", "E"})
        parts << QStringLiteral("SELECT sequence AS s, '%1' AS t, value AS v FROM %2 WHERE recId = %3")
                     .arg(QLatin1String(letter), tableOf(QLatin1Char(*letter)))
                     .arg(recId);
    // The order is complete down to the value, so fields sharing a sequence come out in a fixed
    // order: N before S for two fields at 3, for instance.
    const QStringList rows = SqliteCli::query(book.dbPath(),
        QStringLiteral("SELECT s || ':' || t || ':' || v FROM (%1) ORDER BY s, t, v;")
            .arg(parts.join(QStringLiteral(" UNION ALL "))));
    return rows.join(QLatin1Char(' '));
}

QByteArray json(const QJsonObject& obj)
{
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Answers are compared with these as whole objects, so a success that also carried an error member
// would fail.
const QJsonObject kSuccess12 {{"type", 12}, {"status", 0}};
const QJsonObject kSuccess14 {{"type", 14}, {"status", 0}};

} // namespace

// Holds no state: each slot builds its own book, so the tests can run alone or in any order.
class FieldsTest : public QObject
{
    Q_OBJECT

private slots:
    void addRenumbers_data();
    void addRenumbers();
    void addEventStoresDefaults();
    void addRefusals_data();
    void addRefusals();
    void addRollsBackFailedRenumbering();
    void addRefusedWithoutTransaction();
    void deleteField_data();
    void deleteField();
    void deleteFailureAnswersMinusOne();
    void keyFieldProperties();
    void largeNameHoldsLittleBesideItsPayload();
    void eventProperties_data();
    void eventProperties();
    void propertyFailures_data();
    void propertyFailures();
};

// The new field takes prevSeq + 1, and the later fields in the tables named by types follow from
// prevSeq + 2 without gaps. In the first row prevSeq is 2: the new N field gets 3 and X moves from
// 5 to 4, while S and D at 1 and 2 stay. The row names state the case that each layout adds.
void FieldsTest::addRenumbers_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("prevSeq");
    QTest::addColumn<QString>("types");
    QTest::addColumn<QString>("after");

    QTest::newRow("behind 2 moves the later field") << "S:1:a D:2:b X:5:c" << 3 << 2 << "1,4,3,2"
                                                    << "1:S:a 2:D:b 3:N:new 4:X:c";
    QTest::newRow("first place renumbers all") << "S:1:a X:3:b" << 1 << 0 << "1,2"
                                               << "1:S:new 2:S:a 3:X:b";
    QTest::newRow("behind the last renumbers nothing") << "S:1:a X:2:b" << 2 << 2 << "1,2"
                                                       << "1:S:a 2:X:b 3:X:new";
    // Only type 3 is listed, so the S field is not renumbered and shares sequence 3 with the new
    // one.
    QTest::newRow("table left out keeps its number") << "S:3:a" << 3 << 2 << "3"
                                                     << "3:N:new 3:S:a";
    // Both fields stand at 4. The list names S before X, yet X gets 4 and S gets 5.
    QTest::newRow("equal sequences, later table first") << "S:4:a X:4:b" << 5 << 2 << "1,2"
                                                        << "3:L:new 4:X:b 5:S:a";
    // The second token was inserted later and has the higher row id, so it takes 4 and the first
    // goes to 5.
    QTest::newRow("equal sequences, higher row id first") << "S:4:first S:4:second" << 2 << 2 << "1,2"
                                                          << "3:X:new 4:S:second 5:S:first";
    // Sequences 7 and 9 become 3 and 4: the fields are counted on from the new one instead of
    // being shifted by one.
    QTest::newRow("gaps behind the new field close") << "S:1:a S:7:b X:9:c" << 4 << 1 << "1,2,4"
                                                     << "1:S:a 2:D:new 3:S:b 4:X:c";
    // A word, an empty part and the File type name no table, and they neither stop the request nor
    // count. Only type 1 remains, so X keeps its 2 while a moves to 3.
    QTest::newRow("parts without a table are skipped") << "S:2:a X:2:b" << 1 << 1 << "x,,7,1"
                                                       << "2:S:new 2:X:b 3:S:a";
    QTest::newRow("empty record") << "" << 6 << 0 << "6"
                                  << "1:G:new";
    // Type 1 stands three times in the list, yet a goes from 2 to 3 and b from 3 to 4, one step
    // each.
    QTest::newRow("a type named twice moves its fields once") << "S:1:x S:2:a S:3:b" << 1 << 1 << "1,1,2,1"
                                                              << "1:S:x 2:S:new 3:S:a 4:S:b";
}

void FieldsTest::addRenumbers()
{
    QFETCH(QString, before);
    QFETCH(int, type);
    QFETCH(int, prevSeq);
    QFETCH(QString, types);
    QFETCH(QString, after);

    EngineTestBook book(kFixture);
    QVERIFY(book.isOpen());
    writeFields(book, 1, before);
    // A second record with a gap at 2 in the same table. Renumbering that forgot to filter by
    // record would move its fields, and the last check would see it.
    writeFields(book, 2, "S:1:other S:3:other");

    const QString answer = book.answerOf(Enums::RC_AddField,
        json({{"recId", 1}, {"type", type}, {"prevSeq", prevSeq}, {"fieldTypesStr", types},
            {"value", "new"}}));
    QCOMPARE(parsed(answer), kSuccess12);
    QCOMPARE(readFields(book, 1), after);
    QCOMPARE(readFields(book, 2), QStringLiteral("1:S:other 3:S:other"));
}

void FieldsTest::addEventStoresDefaults()
{
    EngineTestBook book(kFixture);
    // The quotes and the comma have to survive both the JSON and the statement unchanged.
    const QString value = QStringLiteral("say \"hi\", then go");
    QCOMPARE(book.jsonOf(Enums::RC_AddField,
                 json({{"recId", 2}, {"type", 8}, {"prevSeq", 0}, {"fieldTypesStr", "8"}, {"value", value},
                     {"eventDate", "14.12.2026"}})),
        kSuccess12);
    // The empty places in the expected row are the name, the colour and the event time. Behind
    // them come the stored defaults: repeat 0, state 1, a reminder of 0 in unit 0, and 1 for both
    // actual and its unit.
    QCOMPARE(SqliteCli::query(book.dbPath(),
                 "SELECT recId, sequence, name, value, color, eventDate, eventTime, repeat, state, "
                 "remindIn, remindInUnit, actual, actualUnit FROM tEvent;"),
        QStringList {"2|1||" + value + "||14.12.2026||0|1|0|0|1|1"});

    // Without "eventDate" the date stays empty; a Number field keeps its text.
    QCOMPARE(book.jsonOf(Enums::RC_AddField, json({{"recId", 2}, {"type", 8}, {"prevSeq", 1}})), kSuccess12);
    QCOMPARE(
        book.jsonOf(Enums::RC_AddField, json({{"recId", 2}, {"type", 3}, {"prevSeq", 2}, {"value", "0"}})),
        kSuccess12);
    // The quote function prints an empty text as two quotes and a missing value as NULL, so the
    // check tells the two apart.
    QCOMPARE(
        SqliteCli::query(book.dbPath(), "SELECT sequence, quote(eventDate) FROM tEvent ORDER BY sequence;"),
        QStringList({"1|'14.12.2026'", "2|''"}));
    // The Number field lands at 3, behind the two events, since sequences run across the tables of
    // a record.
    QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT sequence || '=' || value FROM tNumber;"),
        QStringLiteral("3=0"));
}

// An error of * accepts any message that is not empty; the other rows demand the exact text.
void FieldsTest::addRefusals_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("error");

    // Type 7 is a known type without a field table, so its message differs from that of an unknown
    // type.
    QTest::newRow("File field") << json({{"recId", 1}, {"type", 7}, {"prevSeq", 0}, {"fieldTypesStr", "1,7"}})
                                << "Table name is empty";
    QTest::newRow("unknown type") << json({{"recId", 1}, {"type", 99}, {"prevSeq", 0}})
                                  << "Unknown field type 99";
    QTest::newRow("type past the enumeration")
        << json({{"recId", 1}, {"type", 2147483647}, {"prevSeq", 0}}) << "Unknown field type 2147483647";
    QTest::newRow("negative type") << json({{"recId", 1}, {"type", -3}, {"prevSeq", 0}})
                                   << "Unknown field type -3";
    // A JSON number with a fraction does not convert to an integer and reads as the default 0, the
    // same result as for a payload that is not JSON at all.
    QTest::newRow("fractional type") << json({{"recId", 1}, {"type", 1.5}, {"prevSeq", 0}})
                                     << "Unknown field type 0";
    QTest::newRow("not JSON") << QByteArray("type=1") << "Unknown field type 0";
    // The new sequence would be 2147483647 + 1. It has to be worked out in more than 32 bits to be
    // reported as 2147483648 instead of wrapping round to a negative number.
    QTest::newRow("behind the last sequence") << json({{"recId", 1}, {"type", 1}, {"prevSeq", 2147483647}})
                                              << "Sequence 2147483648 is out of range";
    QTest::newRow("record gone") << json({{"recId", 9}, {"type", 1}, {"prevSeq", 0}, {"value", "x"}})
                                 << "Record 9 does not exist";
    // A missing recId reads as 0, and no record has that id.
    QTest::newRow("no record") << json({{"type", 1}, {"prevSeq", 0}, {"value", "x"}})
                               << "Record 0 does not exist";
    QTest::newRow("repeated key") << QByteArray(R"({"recId":1,"type":1,"value":{"a":[1]},"value":"x"})")
                                  << "The request names the key \"value\" twice";
    // This and the next two rows use the separators of the engine's text lists. A stored value
    // that contained one would be cut there by whoever splits the text.
    QTest::newRow("delimiter in value")
        << json({{"recId", 1}, {"type", 1}, {"prevSeq", 0}, {"fieldTypesStr", "1"}, {"value", "a||;b"}})
        << "*";
    QTest::newRow("row delimiter in value")
        << json({{"recId", 1}, {"type", 2}, {"prevSeq", 0}, {"fieldTypesStr", "1"}, {"value", "a||:b"}})
        << "*";
    QTest::newRow("delimiter in event date")
        << json({{"recId", 1}, {"type", 8}, {"prevSeq", 0}, {"eventDate", "1||,2"}}) << "*";
}

void FieldsTest::addRefusals()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, error);

    EngineTestBook book(kFixture);
    writeFields(book, 1, "S:1:a");
    const QJsonObject answer = book.jsonOf(Enums::RC_AddField, payload);
    // The defaults of -1 keep a missing member from being mistaken for a number that was sent.
    QCOMPARE(answer.value("type").toInt(-1), 12);
    QCOMPARE(answer.value("status").toInt(-1), 1);
    if (error == QLatin1String("*"))
        QVERIFY(!answer.value("error").toString().isEmpty());
    else
        QCOMPARE(answer.value("error").toString(), error);
    QCOMPARE(readFields(book, 1), QStringLiteral("1:S:a"));
}

void FieldsTest::addRollsBackFailedRenumbering()
{
    EngineTestBook book(kFixture);
    writeFields(book, 1, "S:1:a X:2:b");
    // Makes the renumbering of the X field fail. In SQLite, ABORT undoes only the statement that
    // raised it and leaves the transaction open, so anything else the request had already changed
    // is restored only if the engine rolls back.
    QVERIFY(SqliteCli::run(book.dbPath(),
        "CREATE TRIGGER block BEFORE UPDATE ON tText "
        "BEGIN SELECT RAISE(ABORT, 'renumbering blocked'); END;"));
    const QJsonObject answer = book.jsonOf(
        Enums::RC_AddField, json({{"recId", 1}, {"type", 1}, {"prevSeq", 0}, {"fieldTypesStr", "1,2"}}));
    QCOMPARE(answer.value("status").toInt(), 1);
    QVERIFY2(answer.value("error").toString().startsWith("Db operation failed: "),
        qPrintable(answer.value("error").toString()));
    QVERIFY(answer.value("error").toString().contains("renumbering blocked"));
    QCOMPARE(readFields(book, 1), QStringLiteral("1:S:a 2:X:b"));

    // A failing insert.
    QVERIFY(SqliteCli::run(book.dbPath(),
        "CREATE TRIGGER refuse BEFORE INSERT ON tNumber "
        "BEGIN SELECT RAISE(ABORT, 'insert refused'); END;"));
    // The first trigger is still in place, so the list names types 1 and 3 and leaves tText alone;
    // the failure can then come only from the insert. The two error prefixes tell a failed insert
    // from a failed renumbering.
    const QJsonObject insert = book.jsonOf(
        Enums::RC_AddField, json({{"recId", 1}, {"type", 3}, {"prevSeq", 0}, {"fieldTypesStr", "1,3"}}));
    QCOMPARE(insert.value("status").toInt(), 1);
    QVERIFY2(insert.value("error").toString().startsWith("Write data error: "),
        qPrintable(insert.value("error").toString()));
    QVERIFY(insert.value("error").toString().contains("insert refused"));
    QCOMPARE(readFields(book, 1), QStringLiteral("1:S:a 2:X:b"));
}

void FieldsTest::addRefusedWithoutTransaction()
{
    EngineTestBook book(kFixture);
    writeFields(book, 1, "S:1:a");
    // SQLite does not nest transactions, so with this one open on the shared connection the engine
    // cannot begin its own and has to refuse.
    QVERIFY(book.db.transaction());
    const QJsonObject answer = book.jsonOf(
        Enums::RC_AddField, json({{"recId", 1}, {"type", 1}, {"prevSeq", 0}, {"fieldTypesStr", "1"}}));
    QCOMPARE(answer.value("type").toInt(), 12);
    QCOMPARE(answer.value("status").toInt(), 1);
    QVERIFY(answer.value("error").toString().startsWith("Cannot start transaction"));
    {
        // Read through book.db, because changes made inside the open transaction would not be
        // visible to the stock tool. The block destroys the query before the rollback, so that no
        // statement is still active on the connection by then. One row at sequence 1 means that
        // nothing was added or moved.
        QSqlQuery q(book.db);
        QVERIFY(q.exec("SELECT COUNT(*), MIN(sequence) FROM tString WHERE recId = 1") && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QCOMPARE(q.value(1).toInt(), 1);
    }
    QVERIFY(book.db.rollback());
    QCOMPARE(readFields(book, 1), QStringLiteral("1:S:a"));
}

// The payload is record, type and sequence. The answer repeats the sequence, or is -1 when the
// table or the record cannot be used; it does not tell whether a row was deleted.
void FieldsTest::deleteField_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("after");

    const QString all = "1:S:a 2:X:b 3:N:c 4:L:d 5:G:e";
    // Unlike adding, deleting does not renumber: the fields at 4 and 5 keep their places.
    QTest::newRow("middle field leaves a gap") << QByteArray("1||;3||;3") << "3"
                                               << "1:S:a 2:X:b 4:L:d 5:G:e";
    // No field of type 1 stands at 9, yet the sequence is repeated as for a deletion. A missing
    // record, in contrast, gives -1.
    QTest::newRow("missing sequence") << QByteArray("1||;1||;9") << "9" << all;
    QTest::newRow("wrong table") << QByteArray("1||;2||;1") << "1" << all;
    QTest::newRow("File type") << QByteArray("1||;7||;3") << "-1" << all;
    QTest::newRow("unknown type") << QByteArray("1||;0||;3") << "-1" << all;
    QTest::newRow("type past the enumeration") << QByteArray("1||;99||;1") << "-1" << all;
    QTest::newRow("negative type") << QByteArray("1||;-1||;1") << "-1" << all;
    QTest::newRow("record gone") << QByteArray("9||;1||;1") << "-1" << all;
    QTest::newRow("extra parts ignored") << QByteArray("1||;6||;5||;x") << "5"
                                         << "1:S:a 2:X:b 3:N:c 4:L:d";
    // The id a is no number and ends like a missing record, with -1. In the next row z reads as
    // sequence 0, which matches no field and is repeated as 0.
    QTest::newRow("non-number record") << QByteArray("a||;1||;1") << "-1" << all;
    QTest::newRow("non-number sequence") << QByteArray("1||;1||;z") << "0" << all;
    // A null string in the answer column stands for no answer at all, which the test tells apart
    // through isNull.
    QTest::newRow("two parts: no answer") << QByteArray("1||;1") << QString() << all;
}

void FieldsTest::deleteField()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, answer);
    QFETCH(QString, after);

    EngineTestBook book(kFixture);
    writeFields(book, 1, "S:1:a X:2:b N:3:c L:4:d G:5:e");
    const QList<EngineAnswer> answers = book.request(Enums::RC_DelField, payload);
    if (answer.isNull()) {
        QVERIFY(answers.isEmpty());
    } else {
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().code, 13);
        QCOMPARE(answers.first().text, answer);
    }
    QCOMPARE(readFields(book, 1), after);
}

void FieldsTest::deleteFailureAnswersMinusOne()
{
    EngineTestBook book(kFixture);
    // Without its table the DELETE for type 6 cannot run, which forces a database error for a
    // request that is otherwise valid.
    QVERIFY(SqliteCli::run(book.dbPath(), "DROP TABLE tTags;"));
    QCOMPARE(book.answerOf(Enums::RC_DelField, "1||;6||;2"), QStringLiteral("-1"));
}

void FieldsTest::keyFieldProperties()
{
    EngineTestBook book(kFixture);
    writeFields(book, 1, "S:1:a");
    // Sequence 0 addresses the record's own row in tMain instead of a field row. The numbers in
    // this request travel as text, unlike those for adding a field.
    const QString answer = book.answerOf(Enums::RC_SetFieldProp,
        json({{"recId", "1"}, {"type", "1"}, {"seq", "0"}, {"name", "Heading"}, {"color", "#abcdef"}}));
    QCOMPARE(parsed(answer), kSuccess14);
    // Indented form: one member per line, four blanks.
    QVERIFY2(answer.contains("\n    \"status\": 0"), qPrintable(answer));
    // Record 2 must stay without a name and colour, which shows that the update is limited to one
    // id.
    QCOMPARE(SqliteCli::query(book.dbPath(), "SELECT id, value, name, color FROM tMain ORDER BY id;"),
        QStringList({"1|First|Heading|#abcdef", "2|Second||"}));
    // The String field of the same record keeps its empty name and colour, so sequence 0 did not
    // touch it.
    QCOMPARE(
        SqliteCli::value(book.dbPath(), "SELECT name || '/' || color FROM tString;"), QStringLiteral("/"));

    // Only the named property changes; a field row by record and sequence.
    QCOMPARE(book.jsonOf(
                 Enums::RC_SetFieldProp, json({{"recId", "1"}, {"type", "1"}, {"seq", "0"}, {"color", ""}})),
        kSuccess14);
    // The extra member result belongs to no property here and must not disturb the update.
    QCOMPARE(book.jsonOf(Enums::RC_SetFieldProp,
                 json({{"recId", "1"}, {"type", "1"}, {"seq", "1"}, {"name", "Author"}, {"color", "#010203"},
                     {"result", "2"}})),
        kSuccess14);
    // The second request named only the colour, so Heading is kept. An empty colour is a value to
    // store and not a property left out.
    QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT name || '/' || color FROM tMain WHERE id = 1;"),
        QStringLiteral("Heading/"));
    // The value a is still there: setting properties must not touch what the field holds.
    QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT name || '/' || color || '/' || value FROM tString;"),
        QStringLiteral("Author/#010203/a"));

    // A field that does not exist: the statement runs and matches nothing.
    QCOMPARE(book.jsonOf(
                 Enums::RC_SetFieldProp, json({{"recId", "1"}, {"type", "2"}, {"seq", "9"}, {"name", "x"}})),
        kSuccess14);
}

// A large name is stored as the text it came as, without a copy of it in
// another form; one with a delimiter is refused.
void FieldsTest::largeNameHoldsLittleBesideItsPayload()
{
    EngineTestBook book(kFixture);
    writeFields(book, 1, "S:1:a");
    // 4194304 letters and one character outside ASCII, which takes two bytes in UTF-8, so a
    // conversion that treats the text byte by byte would be noticed.
    const QString name = QString(4 << 20, 'n') + QChar(0x451);
    const QByteArray request = json({{"recId", "1"}, {"type", "1"}, {"seq", "1"}, {"name", name}});
    qint64 growth = 0;
    QJsonObject answer;
    {
        // Starts after the name and the request were built, so that only memory taken while
        // handling the request counts.
        LargestAllocation watch;
        answer = book.jsonOf(Enums::RC_SetFieldProp, request);
        growth = watch.peakGrowth();
    }
    QCOMPARE(answer, kSuccess14);
    QSqlQuery q(book.db);
    QVERIFY(q.exec("SELECT typeof(name), name FROM tString WHERE recId = 1 AND sequence = 1") && q.next());
    // Tells a text from a blob: the name must be stored as text, not merely as the same bytes.
    QCOMPARE(q.value(0).toString(), QStringLiteral("text"));
    QVERIFY(q.value(1).toString() == name);
    // Ends the SELECT, so that it is no longer active on the connection when the next request
    // comes.
    q.finish();
    // The limit is twice the request, a little over 8 MiB. The name in UTF-16 alone takes 2 *
    // 4194305 = 8388610 bytes, which leaves no room for another copy beside it. Where allocations
    // cannot be watched the check is passed over, except on the build server, where its absence
    // counts as a failure.
    if (LargestAllocation::Available())
        QVERIFY2(growth < 2 * request.size(),
            qPrintable(QStringLiteral("%1 for a payload of %2").arg(growth).arg(request.size())));
    else if (qgetenv("CI") == "true")
        QFAIL("the allocations are watched only in the sanitizer build");

    // The delimiter comes after 100000 other characters, so the whole name has to be searched and
    // not just its beginning.
    const QJsonObject refused = book.jsonOf(Enums::RC_SetFieldProp,
        json({{"recId", "1"}, {"type", "1"}, {"seq", "1"}, {"name", QString(100000, 'x') + "||:"}}));
    QCOMPARE(refused.value("status").toInt(-1), 1);
    // SQLite counts characters here and QString counts UTF-16 units; the two agree because the
    // last character needs only one unit. The earlier name must still be in place.
    QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT length(name) FROM tString WHERE recId = 1;"),
        QString::number(name.size()));
}

// The properties are laid over the row that eventProperties inserts: Old, #000000 and the settings
// 3, 10, 1, 4 and 2. A property that is not named keeps its value from there. The closing typeof
// must say integer, although the settings are sent as text.
void FieldsTest::eventProperties_data()
{
    QTest::addColumn<QJsonObject>("properties");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("eventDate");

    // Row: name|color|repeat|remindIn|remindInUnit|actual|actualUnit|typeof(repeat)
    QTest::newRow("all properties") << QJsonObject {{"name", "Due"}, {"color", "#ff0000"}, {"repeat", "2"},
        {"remindIn", "15"}, {"remindInUnit", "0"}, {"actual", "3"}, {"actualUnit", "2"}}
                                    << "Due|#ff0000|2|15|0|3|2|integer"
                                    << "01.01.2027";
    QTest::newRow("label and colour only keep the reminder")
        << QJsonObject {{"name", "Renamed"}, {"color", ""}} << "Renamed||3|10|1|4|2|integer"
        << "01.01.2027";
    // A negative number is accepted and stored as it came.
    QTest::newRow("one reminder setting")
        << QJsonObject {{"remindIn", "-5"}} << "Old|#000000|3|-5|1|4|2|integer"
        << "01.01.2027";
    // A new repeat mode travels with the date in its form.
    QTest::newRow("repeat with its date")
        << QJsonObject {{"repeat", "2"}, {"eventDate", "1"}} << "Old|#000000|2|10|1|4|2|integer"
        << "1";
    QTest::newRow("daily without date")
        << QJsonObject {{"repeat", "1"}, {"eventDate", ""}} << "Old|#000000|1|10|1|4|2|integer"
        << "";
}

void FieldsTest::eventProperties()
{
    QFETCH(QJsonObject, properties);
    QFETCH(QString, row);
    QFETCH(QString, eventDate);

    EngineTestBook book(kFixture);
    QVERIFY(SqliteCli::run(book.dbPath(),
        "INSERT INTO tEvent (recId, sequence, name, value, color, eventDate, repeat, remindIn, "
        "remindInUnit, actual, actualUnit) VALUES (1, 2, 'Old', 'Pay', '#000000', '01.01.2027', "
        "3, 10, 1, 4, 2);"));
    // Adds the address of the event to the properties of the row: record 1, type 8, sequence 2,
    // the place used by the INSERT above.
    QJsonObject payload = properties;
    payload.insert("recId", "1");
    payload.insert("type", "8");
    payload.insert("seq", "2");
    QCOMPARE(book.jsonOf(Enums::RC_SetFieldProp, json(payload)), kSuccess14);
    QCOMPARE(SqliteCli::value(book.dbPath(),
                 "SELECT name || '|' || color || '|' || repeat || '|' || remindIn || '|' || "
                 "remindInUnit || '|' || actual || '|' || actualUnit || '|' || typeof(repeat) "
                 "FROM tEvent;"),
        row);
    // The value has to stay as inserted. The state was not named in the INSERT, so 1 is the
    // column's default and must not change either.
    QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT value || '|' || eventDate || '|' || state FROM tEvent;"),
        QStringLiteral("Pay|%1|1").arg(eventDate));
}

// Only the start of each message is fixed. An empty start accepts any text, but the test also
// demands that something follows it.
void FieldsTest::propertyFailures_data()
{
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QString>("errorStart");

    // The name is valid and the repeat mode is not. Neither may be stored, so one bad property
    // refuses the whole request.
    QTest::newRow("reminder setting not a number")
        << QJsonObject {{"recId", "1"}, {"type", "8"}, {"seq", "2"}, {"name", "New"}, {"repeat", "x"}}
        << "Db operation failed: ";
    QTest::newRow("reminder setting with fraction") << QJsonObject {{"recId", "1"}, {"type", "8"},
        {"seq", "2"}, {"actual", "1.5"}} << "Db operation failed: ";
    QTest::newRow("reminder setting empty") << QJsonObject {{"recId", "1"}, {"type", "8"}, {"seq", "2"},
        {"actualUnit", ""}} << "Db operation failed: ";
    // Sequence 0 leads to the record's row in tMain, which has no repeat column, so the valid name
    // is not stored either.
    QTest::newRow("key field has no reminder columns") << QJsonObject {{"recId", "1"}, {"type", "8"},
        {"seq", "0"}, {"name", "New"}, {"repeat", "1"}} << "Db operation failed: ";
    QTest::newRow("File field") << QJsonObject {{"recId", "1"}, {"type", "7"}, {"seq", "2"}, {"name", "New"}}
                                << "Db operation failed: ";
    QTest::newRow("delimiter in label")
        << QJsonObject {{"recId", "1"}, {"type", "8"}, {"seq", "2"}, {"name", "a||,b"}} << "";
    QTest::newRow("delimiter in event date")
        << QJsonObject {{"recId", "1"}, {"type", "8"}, {"seq", "2"}, {"repeat", "0"}, {"eventDate", "1||;2"}}
        << "";
    QTest::newRow("delimiter in key field label")
        << QJsonObject {{"recId", "1"}, {"type", "1"}, {"seq", "0"}, {"name", "a||:b"}} << "";
    QTest::newRow("type of no field") << QJsonObject {{"recId", "1"}, {"type", "99"}, {"seq", "2"},
        {"name", "New"}} << "Unknown field type ";
    // The type is checked even for sequence 0, where it is not needed to find the row.
    QTest::newRow("negative type") << QJsonObject {{"recId", "1"}, {"type", "-7"}, {"seq", "0"},
        {"name", "New"}} << "Unknown field type ";
    // A missing record is refused, whereas a missing field of an existing record counts as
    // success, as the last step of keyFieldProperties shows.
    QTest::newRow("record gone") << QJsonObject {{"recId", "9"}, {"type", "8"}, {"seq", "2"}, {"name", "New"}}
                                 << "Record 9 ";
    QTest::newRow("key field of a record gone")
        << QJsonObject {{"recId", "9"}, {"type", "1"}, {"seq", "0"}, {"name", "New"}} << "Record 9 ";
}

void FieldsTest::propertyFailures()
{
    QFETCH(QJsonObject, payload);
    QFETCH(QString, errorStart);

    EngineTestBook book(kFixture);
    QVERIFY(SqliteCli::run(
        book.dbPath(), "INSERT INTO tEvent (recId, sequence, name, repeat) VALUES (1, 2, 'Old', 3);"));
    // Both tables are captured because a request with sequence 0 writes to tMain and the others to
    // tEvent.
    const QString before
        = SqliteCli::query(book.dbPath(), "SELECT * FROM tEvent; SELECT * FROM tMain;").join('\n');
    const QString answer = book.answerOf(Enums::RC_SetFieldProp, json(payload));
    const QJsonObject obj = parsed(answer);
    QCOMPARE(obj.value("type").toInt(), 14);
    QCOMPARE(obj.value("status").toInt(), 1);
    QVERIFY(obj.value("error").toString().startsWith(errorStart));
    QVERIFY(obj.value("error").toString().size() > errorStart.size());
    // Failures use the same indented form as successes, with each member on its own line behind
    // four blanks.
    QVERIFY2(answer.contains("\n    \"error\": "), qPrintable(answer));
    QCOMPARE(
        SqliteCli::query(book.dbPath(), "SELECT * FROM tEvent; SELECT * FROM tMain;").join('\n'), before);
}

QTEST_GUILESS_MAIN(FieldsTest)
#include "tst_engine_fields.moc"
