// A string member read in place agrees with the JSON parser on every text it
// takes: the same value, and the same members in the rest.
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "engine/requests/JsonStringMember.h"

// Runs texts through the in-place reader and checks what it returns against QJsonDocument. One
// table of rows drives two slots: one takes the member "k" alone, the other collects string
// members by size, and both decode the raw bytes with unescape() before comparing. A text that is
// refused at any step ends its row before the comparison of values. The nesting test stands apart
// from the table and checks one fixed value.
class TestJsonStringMember : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithTheParser_data()
    {
        QTest::addColumn<QByteArray>("text");
        // A false row does not tell which of the two steps refused the text.
        QTest::addColumn<bool>("taken"); // take() and unescape() both succeed
        QTest::newRow("plain") << QByteArray("{\"a\":1,\"k\":\"QUJD\",\"b\":\"x\"}") << true;
        QTest::newRow("blanks around")
            << QByteArray(" {\n \"k\" : \"v\" ,\"a\":[1,{\"k\":2}]\t}\r\n") << true;
        // The value decodes to a/b\c"d, a newline, é and U+1F600, the last from the pair D83D
        // DE00.
        QTest::newRow("escapes") << QByteArray("{\"k\":\"a\\/b\\\\c\\\"d\\n\\u00e9\\ud83d\\ude00\"}") << true;
        QTest::newRow("utf-8") << QByteArray("{\"k\":\"\xD1\x91\xF0\x9F\x98\x80\"}") << true;
        QTest::newRow("escaped key") << QByteArray("{\"\\u006b\":\"v\"}") << true;
        QTest::newRow("nested same key") << QByteArray("{\"o\":{\"k\":\"in\"},\"k\":\"out\"}") << true;
        // Brackets inside strings must not count as nesting, and the escaped quote must not end
        // its string.
        QTest::newRow("brackets in strings")
            << QByteArray("{\"o\":[\"}]\\\"\",{\"x\":\"{\"}],\"k\":\"v\"}") << true;
        QTest::newRow("empty value") << QByteArray("{\"k\":\"\"}") << true;
        QTest::newRow("missing") << QByteArray("{\"a\":\"v\"}") << false;
        QTest::newRow("named twice") << QByteArray("{\"k\":\"v\",\"k\":\"w\"}") << false;
        QTest::newRow("not a string") << QByteArray("{\"k\":5}") << false;
        QTest::newRow("array") << QByteArray("[\"k\",\"v\"]") << false;
        QTest::newRow("unterminated") << QByteArray("{\"k\":\"v") << false;
        // The member is complete before the x, so the text has to be checked to its very end.
        QTest::newRow("trailing text") << QByteArray("{\"k\":\"v\"}x") << false;
        QTest::newRow("missing colon") << QByteArray("{\"k\" \"v\"}") << false;
        QTest::newRow("trailing comma") << QByteArray("{\"k\":\"v\",}") << false;
        QTest::newRow("bad escape") << QByteArray("{\"k\":\"\\x41\"}") << false;
        QTest::newRow("short unicode escape") << QByteArray("{\"k\":\"\\u00\"}") << false;
        QTest::newRow("lone high surrogate") << QByteArray("{\"k\":\"\\ud83dx\"}") << false;
        QTest::newRow("lone low surrogate") << QByteArray("{\"k\":\"\\ude00\"}") << false;
        // C0 AF spends two bytes on 2F, a slash, which fits in one.
        QTest::newRow("overlong utf-8") << QByteArray("{\"k\":\"\xC0\xAF\"}") << false;
        QTest::newRow("cut utf-8") << QByteArray("{\"k\":\"\xE2\x82\"}") << false;
        // These three bytes would decode to U+D800, half of a surrogate pair.
        QTest::newRow("encoded surrogate") << QByteArray("{\"k\":\"\xED\xA0\x80\"}") << false;
        QTest::newRow("control character") << QByteArray("{\"k\":\"a\x01\"}") << true;
    }

    void agreesWithTheParser()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, taken);
        QByteArray rest;
        QByteArray raw;
        QByteArray value;
        const bool found = JsonStringMember::take(text, "k", &rest, &raw);
        // unescape() runs only after take() succeeds, so raw is not read after a refusal.
        QCOMPARE(found && JsonStringMember::unescape(raw, &value), taken);
        if (!taken)
            return;
        QJsonParseError error;
        const QJsonObject whole = QJsonDocument::fromJson(text, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(value, whole.value("k").toString().toUtf8());
        QJsonObject emptied = whole;
        // The rest keeps the member with an empty string: the plain row should leave a as 1, k as
        // "" and b as "x".
        emptied.insert("k", QString(""));
        QCOMPARE(QJsonDocument::fromJson(rest).object(), emptied);
        // A value without escapes is the payload's own bytes.
        if (!raw.contains('\\'))
            QCOMPARE(value.constData(), raw.constData());
    }

    // Every long string member at once: the same values and rest as the
    // parser's, for the texts that take() reads.
    void largeMembersAgreeWithTheParser_data() { agreesWithTheParser_data(); }

    void largeMembersAgreeWithTheParser()
    {
        QFETCH(QByteArray, text);
        QByteArray rest;
        QHash<QString, QByteArray> raws;
        // The 2 is the least raw size to take, so the one-byte "x" of the plain row must stay in
        // the rest.
        if (!JsonStringMember::takeLarge(text, 2, &rest, &raws))
            return;
        QJsonParseError restError;
        QJsonObject restObject = QJsonDocument::fromJson(rest, &restError).object();
        // A fault outside the taken strings shows only when the rest is parsed.
        bool allRead = restError.error == QJsonParseError::NoError;
        QHash<QString, QByteArray> values;
        for (auto it = raws.cbegin(); it != raws.cend(); ++it) {
            QVERIFY(it.value().size() >= 2);
            allRead = allRead && JsonStringMember::unescape(it.value(), &values[it.key()]);
        }
        if (!allRead)
            return;
        // What reads whole here, the parser reads whole, with the same values.
        QJsonParseError error;
        const QJsonObject whole = QJsonDocument::fromJson(text, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            QCOMPARE(it.value(), whole.value(it.key()).toString().toUtf8());
            // Putting the taken values back must rebuild the whole object, so a member lost or
            // changed in the rest fails the last comparison.
            restObject.insert(it.key(), whole.value(it.key()));
        }
        QCOMPARE(restObject, whole);
    }

    // Deep nesting is stepped over without recursion.
    void deepNesting()
    {
        // QJsonDocument refuses nesting this deep, so the value is compared with a literal.
        const QByteArray text
            = "{\"a\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + ",\"k\":\"v\"}";
        QByteArray rest;
        QByteArray raw;
        QVERIFY(JsonStringMember::take(text, "k", &rest, &raw));
        QCOMPARE(raw, QByteArray("v"));
    }
};

QTEST_GUILESS_MAIN(TestJsonStringMember)
#include "tst_engine_json_member.moc"
