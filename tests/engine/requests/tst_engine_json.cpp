#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <limits>

#include "engine/requests/JsonWriter.h"
#include "engine/requests/PayloadJson.h"

// The rows of repeatedKeys (outside the class: the meta-object compiler
// reads no raw strings).
void addRepeatedKeyRows();

// The engine's own JSON scan of request payloads and its writer of answers.
class TestEngineJson : public QObject
{
    Q_OBJECT

private slots:
    // Keys compare as the parser keeps them: after unescaping, per object.
    void repeatedKeys_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("repeated");
        QTest::addColumn<QString>("key");
        addRepeatedKeyRows();
    }
    void repeatedKeys()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, repeated);
        QFETCH(QString, key);
        bool found = false;
        const QString named = PayloadJson::repeatedKey(json, &found);
        QCOMPARE(found, repeated);
        QCOMPARE(named, key);
        QString error;
        const QJsonObject obj = PayloadJson::objectOf(json, &error);
        QCOMPARE(error.isEmpty(), !repeated);
        if (repeated)
            QVERIFY(obj.isEmpty());
    }

    // Depth is no recursion and length no more than a pass: a payload of
    // a million levels and one of many keys are scanned at once.
    void deepAndLongPayloads()
    {
        const int depth = 1000000;
        QByteArray deep = QByteArray(depth, '[') + R"({"a":1,"a":2})" + QByteArray(depth, ']');
        bool found = false;
        QCOMPARE(PayloadJson::repeatedKey(deep, &found), QStringLiteral("a"));
        QVERIFY(found);
        deep = QByteArray(depth, '{');
        PayloadJson::repeatedKey(deep, &found);
        QVERIFY(!found);

        QByteArray many("{");
        for (int i = 0; i < 200000; ++i)
            many += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ',';
        many += "\"k17\":0}";
        QCOMPARE(PayloadJson::repeatedKey(many, &found), QStringLiteral("k17"));
        QVERIFY(found);
    }

    // The growth of the answer's buffer in 64 bits: sizes near the bound of
    // an int and of a qint64 give a refusal, never a wrapped size.
    void growthArithmetic_data()
    {
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 limit = JsonWriter::MaxBytes;
        QTest::addColumn<qint64>("capacity");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("more");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<qint64>("grown");
        QTest::newRow("fits") << qint64(100) << qint64(10) << qint64(50) << limit << qint64(100);
        QTest::newRow("doubles") << qint64(100) << qint64(90) << qint64(50) << limit << qint64(200);
        QTest::newRow("more than double") << qint64(100) << qint64(90) << qint64(500) << limit << qint64(590);
        QTest::newRow("doubling stops at the bound")
            << qint64(1000) << qint64(900) << qint64(200) << qint64(1500) << qint64(1500);
        QTest::newRow("exactly the bound")
            << qint64(10) << qint64(0) << qint64(1500) << qint64(1500) << qint64(1500);
        QTest::newRow("one past the bound")
            << qint64(10) << qint64(0) << qint64(1501) << qint64(1500) << qint64(-1);
        // The escape room of a title of 357,913,942 bytes: 6 times it is past
        // an int.
        QTest::newRow("six times a large title")
            << qint64(12288) << qint64(100) << 6 * qint64(357913942) << limit << qint64(-1);
        QTest::newRow("just under the int bound")
            << qint64(12288) << qint64(100) << limit - 100 << limit << limit;
        QTest::newRow("sum past a qint64") << qint64(12288) << max - 10 << qint64(100) << max << qint64(-1);
        QTest::newRow("doubling past a qint64") << max / 2 + 1 << max / 2 + 1 << qint64(1) << max << max;
        QTest::newRow("negative more") << qint64(100) << qint64(10) << qint64(-1) << limit << qint64(-1);
    }
    void growthArithmetic()
    {
        QFETCH(qint64, capacity);
        QFETCH(qint64, used);
        QFETCH(qint64, more);
        QFETCH(qint64, bound);
        QFETCH(qint64, grown);
        QCOMPARE(JsonWriter::grownCapacity(capacity, used, more, bound), grown);
    }

    // A writer with a small bound stops whole at it: what would pass it is
    // left out and reported, nothing is written past the buffer.
    void writerStopsAtItsBound()
    {
        JsonWriter out(4, 40);
        out.raw("{\"t\":\"", 6);
        const QByteArray text = QByteArray(10, '"') + "\n\x01";
        QCOMPARE(JsonWriter::escapedSize(text.constData(), text.size()), qint64(10 * 2 + 2 + 6));
        out.escapedUtf8(text.constData(), text.size());
        QVERIFY(!out.overflowed());
        QCOMPARE(out.size(), qint64(34));
        out.escapedUtf8("abcdefg", 7);
        QVERIFY(out.overflowed());
        QByteArray whole("{\"t\":\"");
        for (int i = 0; i < 10; ++i)
            whole += "\\\"";
        whole += "\\n\\u0001";
        QCOMPARE(out.take(), whole);
    }

    void escapedSizeOfText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << "plain";
        QTest::newRow("escapes") << "\"\\\n\r\t\x01\x1f";
        QTest::newRow("two-byte") << QString::fromUtf8("Привет");
        QTest::newRow("three-byte") << QString::fromUtf8("✓✓");
        QTest::newRow("pair") << QString::fromUtf8("\xf0\x9f\x98\x80x");
    }
    void escapedSizeOfText()
    {
        QFETCH(QString, text);
        const QByteArray utf8 = text.toUtf8();
        JsonWriter out(0);
        out.escaped(text);
        QCOMPARE(JsonWriter::escapedSize(text), out.size());
        QCOMPARE(JsonWriter::escapedSize(utf8.constData(), utf8.size()), out.size());
        // The escaped text reads back as the text, written at one pass and
        // run by run near a bound.
        JsonWriter near(0, 6 * utf8.size() - 1);
        near.escapedUtf8(utf8.constData(), utf8.size());
        QVERIFY(!near.overflowed());
        const QByteArray written = out.take();
        QCOMPARE(near.take(), written);
        QCOMPARE(QJsonDocument::fromJson("[\"" + written + "\"]").array().at(0).toString(), text);
    }
};

void addRepeatedKeyRows()
{
    QTest::newRow("smallest leak") << QByteArray(R"({"":{"":" "},"":true})") << true << "";
    QTest::newRow("plain") << QByteArray(R"({"a":1,"b":2,"a":3})") << true << "a";
    QTest::newRow("first value an array") << QByteArray(R"({"a":[1,{"b":2}],"a":0})") << true << "a";
    QTest::newRow("in a nested object") << QByteArray(R"({"a":{"b":1,"b":2}})") << true << "b";
    QTest::newRow("in an object in an array") << QByteArray(R"([1,{"x":1},{"y":[],"y":1}])") << true << "y";
    QTest::newRow("escaped equal to plain") << QByteArray(R"({"a":1,"\u0061":2})") << true << "a";
    QTest::newRow("escaped slash") << QByteArray(R"({"/":1,"\/":2})") << true << "/";
    QTest::newRow("escaped pair equal to raw UTF-8")
        << QByteArray("{\"\\ud83d\\ude00\":1,\"\xf0\x9f\x98\x80\":2}") << true
        << QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("escaped quote in a key") << QByteArray(R"({"a\"b":1,"a\u0022b":2})") << true << "a\"b";
    QTest::newRow("after a deep value") << QByteArray(R"({"k":[[[{"k":{"k":1}}]]],"k":2})") << true << "k";
    QTest::newRow("same key in sibling objects") << QByteArray(R"([{"a":1},{"a":2}])") << false << "";
    QTest::newRow("same key at two depths") << QByteArray(R"({"a":{"a":{"a":1}}})") << false << "";
    QTest::newRow("key text as a value") << QByteArray(R"({"a":"a","b":"a"})") << false << "";
    QTest::newRow("keys differing in case") << QByteArray(R"({"a":1,"A":2})") << false << "";
    QTest::newRow("escape of another letter") << QByteArray(R"({"a":1,"\u0062":2})") << false << "";
    QTest::newRow("braces inside strings") << QByteArray(R"({"a":"}{\"a\":","b":"\\"})") << false << "";
    QTest::newRow("not JSON") << QByteArray("1||;2||;3") << false << "";
    QTest::newRow("string without an end") << QByteArray(R"({"a":1,"a)") << false << "";
}

QTEST_GUILESS_MAIN(TestEngineJson)
#include "tst_engine_json.moc"
