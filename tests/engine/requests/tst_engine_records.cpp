/*
 * Sends add, move, hide or restore, delete and bookmark requests to the engine and checks two
 * things: the answer that comes back and what the database and the files folder hold afterwards.
 * Each test builds its own EngineTestBook, so no test depends on what another one stored. Requests
 * go in through jsonOf, answerOf or request, and the stored state is read back as text through
 * sqlite. The tests of refusals mostly dump the record table before the request and compare it
 * afterwards. Expected ids and sequences follow from the records the fixture starts with, so
 * changing the fixture changes many literals here.
 */
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "core/text/Translator.h"
#include "tests/engine/EngineTestBook.h"
#include "tests/support/FakeClock.h"

// Adding, moving, hiding, restoring and deleting records, and bookmarks.
class TestEngineRecords : public QObject
{
    Q_OBJECT

private:
    // The template travels as a string inside the payload, so its JSON is escaped and parsed a
    // second time by the engine. Without the third argument the key is still there with an empty
    // string, which means no template.
    static QByteArray addPayload(int parentId, int prevSeq, const QString& templ = QString())
    {
        QJsonObject obj {{"parentId", parentId}, {"prevSeq", prevSeq}, {"template", templ}};
        return QJsonDocument(obj).toJson(QJsonDocument::Compact);
    }
    // Gives "id:sequence" pairs on one line, such as "4:2 5:3 9:1". They are ordered by id and not
    // by sequence, so a record keeps its position in the text and a renumbering shows only in the
    // number behind the colon.
    static QString children(const EngineTestBook& book, int parentId)
    {
        return book
            .sqlite(QStringLiteral("SELECT id || ':' || sequence FROM tMain WHERE parId=%1 ORDER BY id")
                        .arg(parentId))
            .replace('\n', ' ');
    }
    // The sqlite_sequence table holds the last id given out for AUTOINCREMENT tables. With it in
    // the dump, an equal result proves that a refused request neither changed a record nor used up
    // an id.
    static QString tMainDump(const EngineTestBook& book)
    {
        return book.sqlite(QStringLiteral("SELECT * FROM tMain; SELECT * FROM sqlite_sequence"));
    }
    // Fits the answer to a move, which nests hashIdSeq inside "data". The answer to an add carries
    // hashIdSeq at the top level, so this helper would return an empty object for it.
    static QJsonObject hashOf(const QJsonObject& answer)
    {
        return answer.value("data").toObject().value("hashIdSeq").toObject();
    }

private slots:
    // ---- adding ----------------------------------------------------------

    void addAtFirstPlace()
    {
        // The expectations rest on this starting tree: 1, 2, 3 and 8 at the top with sequences 1,
        // 2, 3 and 5; 4 and 5 under 1 with sequences 1 and 2; 6 under 4; 7 under 2. The next new
        // id is therefore 9.
        EngineTestBook book;
        // The odd 789 milliseconds make sure that the creation time is stored to the millisecond
        // and not cut to whole seconds. The clock has to be replaced before the request is sent.
        const QDateTime now(QDate(2029, 2, 3), QTime(4, 5, 6, 789));
        FakeClock clock(now);
        const QString text = book.answerOf(Enums::RC_AddRecord, addPayload(1, 0));
        const QJsonObject obj = QJsonDocument::fromJson(text.toUtf8()).object();
        // With prevSeq 0 the new record takes sequence 1 and pushes 4 from 1 to 2 and 5 from 2 to
        // 3. The hash names only the pushed siblings; the new record's own number is in "seq".
        const QJsonObject expected {{"type", 5}, {"recId", 9}, {"seq", 1}, {"parId", 1},
            {"keyText", "New record"}, {"header", ""}, {"color", ""},
            {"hashIdSeq", QJsonObject {{"4", 2}, {"5", 3}}}};
        QCOMPARE(obj, expected);
        QCOMPARE(children(book, 1), QStringLiteral("4:2 5:3 9:1"));
        // The title lands in the value column, while name and color hold the header and color of a
        // template and stay empty here.
        QCOMPARE(book.sqlite("SELECT value, del, name, color FROM tMain WHERE id=9"),
            QStringLiteral("New record|0||"));
        const qint64 created = book.sqlite("SELECT createTime FROM tMain WHERE id=9").toLongLong();
        QCOMPARE(created, now.toMSecsSinceEpoch());
        QVERIFY(book.window.messages.isEmpty());
    }

    // A folder of the new record's id, left by an import cut before its
    // commit, does not become the new record's.
    void addedRecordHasNoLeftFiles()
    {
        EngineTestBook book;
        const QDir files(book.filesPath());
        // The highest id in the book is 8, so the folder "9" is in place before the record that
        // will own that name.
        QVERIFY(files.mkpath("9"));
        QFile left(files.filePath("9/left.txt"));
        QVERIFY(left.open(QIODevice::WriteOnly) && left.write("left") == 4);
        left.close();
        const QJsonObject obj
            = QJsonDocument::fromJson(book.answerOf(Enums::RC_AddRecord, addPayload(1, 0)).toUtf8()).object();
        QCOMPARE(obj.value("recId").toInt(), 9);
        QVERIFY(!files.exists("9"));
        // Only the folder of the new id is cleared; files of records already in the book have to
        // survive.
        QVERIFY(files.exists("8/note.txt"));
    }

    // The base position steps back to the nearest sequence in use anywhere in
    // the book; the siblings behind it are renumbered in sibling order.
    void addSequenceRule_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("parentId");
        QTest::addColumn<int>("prevSeq");
        QTest::addColumn<int>("newSeq");
        QTest::addColumn<QString>("siblings");
        // No record has sequence 5, 4 or 3 after the setup, so the base falls from 5 to 2 and the
        // new record gets 3. Record 12 follows and drops from 9 to 4.
        QTest::newRow("steps back over unused numbers")
            << "UPDATE tMain SET sequence=7 WHERE id=3; UPDATE tMain SET sequence=6 WHERE id=8;"
               "INSERT INTO tMain (id, parId, sequence) VALUES (10, 3, 1), (11, 3, 2), (12, 3, 9);"
            << 3 << 5 << 3 << "10:1 11:2 12:4 13:3";
        // No child of 1 has sequence 5, but record 8 at the top level does. The base therefore
        // stays at 5 and the new record gets 6, leaving a gap behind 5:2.
        QTest::newRow("number used elsewhere in the book") << "" << 1 << 5 << 6 << "4:1 5:2 9:6";
        // Records 10 and 12 share sequence 4. The new record takes 2, then 12 comes before 10
        // because of its higher id, giving 12:3 and 10:4.
        QTest::newRow("equal sequences, higher id first")
            << "INSERT INTO tMain (id, parId, sequence) VALUES (10, 3, 4), (11, 3, 1), (12, 3, 4);" << 3 << 1
            << 2 << "10:4 11:1 12:3 13:2";
        // Records 11 and 12 move from 5 and 9 to 3 and 4, directly behind the new 2. Record 10
        // stands before the insertion and keeps its number.
        QTest::newRow("gaps closed behind the insertion only")
            << "INSERT INTO tMain (id, parId, sequence) VALUES (10, 3, 1), (11, 3, 5), (12, 3, 9);" << 3 << 1
            << 2 << "10:1 11:3 12:4 13:2";
        // The hidden record 3 is pushed from 3 to 4 like a visible one. If it were skipped, it
        // would share sequence 3 with the new record.
        QTest::newRow("hidden siblings take part")
            << "UPDATE tMain SET del=1 WHERE id=3;" << 0 << 2 << 3 << "1:1 2:2 3:4 8:5 9:3";
    }
    // The new record's id is one above the highest present: 13 in the rows that insert 10 to 12,
    // otherwise 9. The sibling list covers both the place of the new record and the renumbering
    // behind it.
    void addSequenceRule()
    {
        QFETCH(QString, setup);
        QFETCH(int, parentId);
        QFETCH(int, prevSeq);
        QFETCH(int, newSeq);
        QFETCH(QString, siblings);
        EngineTestBook book;
        if (!setup.isEmpty())
            book.sqlite(setup);
        const QJsonObject obj = book.jsonOf(Enums::RC_AddRecord, addPayload(parentId, prevSeq));
        QCOMPARE(obj.value("seq").toInt(), newSeq);
        QCOMPARE(obj.value("parId").toInt(), parentId);
        QCOMPARE(children(book, parentId), siblings);
    }

    // The entry of type 1 gives the record its own header and color; the others become rows in the
    // table of their type. A field's sequence is its place in the whole array counted from 1, so
    // Author gets 2, Summary 4 and Return 5. The type 7 entry takes up place 3.
    void addFromTemplate()
    {
        EngineTestBook book;
        const QString templ = QStringLiteral(R"({"data":[{"type":1,"header":"Book","color":"#123456"},)"
                                             R"({"type":1,"header":"Author","color":"#111111"},)"
                                             R"({"type":7,"header":"Scan","color":""},)"
                                             R"({"type":2,"header":"Summary","color":""},)"
                                             R"({"type":8,"header":"Return","color":"#222222"}]})");
        const QJsonObject obj = book.jsonOf(Enums::RC_AddRecord, addPayload(0, 0, templ));
        QCOMPARE(obj.value("header").toString(), QStringLiteral("Book"));
        QCOMPARE(obj.value("color").toString(), QStringLiteral("#123456"));
        QCOMPARE(book.sqlite("SELECT name, color FROM tMain WHERE id=9"), QStringLiteral("Book|#123456"));
        QCOMPARE(book.sqlite("SELECT sequence, name, value, color FROM tString WHERE recId=9"),
            QStringLiteral("2|Author||#111111"));
        QCOMPARE(book.sqlite("SELECT sequence, name FROM tText WHERE recId=9"), QStringLiteral("4|Summary"));
        // Event rows keep the column defaults.
        QCOMPARE(book.sqlite("SELECT sequence, name, color, state, repeat, actual, actualUnit "
                             "FROM tEvent WHERE recId=9"),
            QStringLiteral("5|Return|#222222|1|0|1|1"));
        // Two delimiters fit three joined fields: Author, Summary and Return.
        QCOMPARE(book.answerOf(Enums::RC_LoadDetail, "9").count("||:"), 2);
    }

    // These texts cannot be read as a template at all, and the add goes through without one. A
    // readable template with an unknown field type is a different case and is refused, see
    // addRefused_data.
    void addWithBrokenTemplate_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::newRow("not JSON") << "{data:[";
        QTest::newRow("no data array") << R"({"data":"x"})";
        QTest::newRow("array") << R"([{"type":1}])";
    }
    // The record is created with an empty header and color, and its detail is empty because no
    // field row was stored for it.
    void addWithBrokenTemplate()
    {
        QFETCH(QString, templ);
        EngineTestBook book;
        const QJsonObject obj = book.jsonOf(Enums::RC_AddRecord, addPayload(0, 0, templ));
        QCOMPARE(obj.value("recId").toInt(), 9);
        QCOMPARE(obj.value("header").toString(), QString());
        QCOMPARE(obj.value("color").toString(), QString());
        QVERIFY(book.answerOf(Enums::RC_LoadDetail, "9").isEmpty());
    }

    void addDefaultsForMissingKeys()
    {
        EngineTestBook book;
        // The parentId is a string here, and reading it as a number yields the default 0 and not
        // 4. The absent prevSeq also counts as 0, so the record goes to the first place of the top
        // level.
        const QJsonObject obj = book.jsonOf(Enums::RC_AddRecord, R"({"parentId":"4"})");
        QCOMPARE(obj.value("parId").toInt(-1), 0);
        QCOMPARE(obj.value("seq").toInt(), 1);
        QCOMPARE(children(book, 0), QStringLiteral("1:2 2:3 3:4 8:5 9:1"));
    }

    // A refused or failed add answers failure and leaves the book unchanged.
    void addFailures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QString>("message");
        // The engine's texts join their parts with marks such as "||,", "||:" and "||;". A header
        // containing one would break the text apart at the wrong place, so the add fails. An empty
        // message column means that no window message is expected.
        QTest::newRow("delimiter in a header") << ""
                                               << R"({"data":[{"type":1,"header":"a||,b","color":""}]})"
                                               << "";
        QTest::newRow("delimiter in a field header")
            << ""
            << R"({"data":[{"type":1,"header":"a","color":""},{"type":2,"header":"x||:y"}]})"
            << "";
        QTest::newRow("argument delimiter") << ""
                                            << R"({"data":[{"type":1,"header":"a||;b","color":""}]})"
                                            << "";
        // The record's row can be written but its field cannot, since tText is gone. The unchanged
        // dump shows that the record is rolled back together with the failed field.
        QTest::newRow("field table missing")
            << "DROP TABLE tText;"
            << R"({"data":[{"type":1,"header":"K"},{"type":2,"header":"T"}]})"
            << "Database operation failed";
    }
    void addFailures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, templ);
        QFETCH(QString, message);
        EngineTestBook book;
        if (!setup.isEmpty())
            book.sqlite(setup);
        // Taken after the setup, because the setup may itself change what the dump reads.
        const QString before = tMainDump(book);
        const QJsonObject obj = book.jsonOf(Enums::RC_AddRecord, addPayload(1, 0, templ));
        QCOMPARE(obj.value("type").toInt(), 5);
        QCOMPARE(obj.value("status").toInt(), 1);
        QVERIFY(!obj.value("error").toString().isEmpty());
        // A view must not receive an id for a record that was not stored.
        QVERIFY(!obj.contains("recId"));
        QCOMPARE(tMainDump(book), before);
        QCOMPARE(book.window.messages, message.isEmpty() ? QStringList() : QStringList {message});
    }

    // An add that cannot be done as asked is refused before anything is
    // stored: under a record gone (deleted by another user, or never there),
    // at a place no sequence has, with a template the book cannot hold.
    void addRefused_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("error");
        QTest::newRow("under a deleted record")
            << "DELETE FROM tMain WHERE id=8;" << addPayload(8, 0) << "Parent record 8 does not exist";
        QTest::newRow("under a record never there")
            << "" << addPayload(99, 0) << "Parent record 99 does not exist";
        // The requested place itself is checked, before any stepping back: 2147483647 + 1 no
        // longer fits a 32-bit int. Stepping back first would have found sequence 5 and accepted
        // the add.
        QTest::newRow("behind the last sequence")
            << "" << addPayload(1, 2147483647) << "Sequence 2147483648 is out of range";
        // The new record itself would still fit at 2147483647, but record 3 behind it would need
        // 2147483648. This shows up only during the renumbering, hence the different start of the
        // error text.
        QTest::newRow("siblings pushed past the last sequence")
            << "UPDATE tMain SET sequence=2147483646 WHERE id=8; UPDATE tMain SET sequence=2147483647 WHERE "
               "id=3;"
            << addPayload(0, 2147483646) << "Cannot execute query: Sequence 2147483648 is out of range";
        QTest::newRow("template field of no type")
            << "" << addPayload(1, 0, R"({"data":[{"type":1,"header":"K"},{"type":99,"header":"T"}]})")
            << "Unknown field type 99";
        // The lowest 32-bit int checks that a negative type is refused like one that is too large,
        // and that the number comes back unaltered in the error.
        QTest::newRow("template field type past every enumeration")
            << "" << addPayload(1, 0, R"({"data":[{"type":1,"header":"K"},{"type":-2147483648}]})")
            << "Unknown field type -2147483648";
        // Qt's JSON parser silently keeps one value of a repeated key. The request is refused
        // instead, so that it does not depend on which of the two was kept.
        QTest::newRow("template repeats a key")
            << "" << addPayload(1, 0, R"({"data":[{"type":1}],"data":[{"type":1,"header":"K"}]})")
            << "The request names the key \"data\" twice";
        // The first value is an object with an empty key and an array inside. The search for
        // repeated keys has to get past such nesting and still see the second parentId at the
        // outer level.
        QTest::newRow("payload repeats a key") << "" << QByteArray(R"({"parentId":{"":[1]},"parentId":1})")
                                               << "The request names the key \"parentId\" twice";
    }
    void addRefused()
    {
        QFETCH(QString, setup);
        QFETCH(QByteArray, payload);
        QFETCH(QString, error);
        EngineTestBook book;
        if (!setup.isEmpty())
            book.sqlite(setup);
        const QString before = tMainDump(book);
        // The whole object is compared, so an extra key in the answer, such as recId, fails the
        // test too.
        QCOMPARE(book.jsonOf(Enums::RC_AddRecord, payload),
            (QJsonObject {{"type", 5}, {"status", 1}, {"error", error}}));
        QCOMPARE(tMainDump(book), before);
        // A field row whose record does not exist would never show in the tMain dump, so it is
        // looked for separately.
        QCOMPARE(book.sqlite("SELECT COUNT(*) FROM tText WHERE recId NOT IN (SELECT id FROM tMain)"),
            QStringLiteral("0"));
    }

    // Another user's delete through the engine, then an add under the
    // deleted record from a view that still shows it.
    void addUnderARecordJustDeleted()
    {
        EngineTestBook book;
        // Deleting 4 takes its child 6 along, which makes two ids.
        QCOMPARE(book.jsonOf(Enums::RC_DelRecord, "4").value("recIds").toArray().size(), 2);
        QCOMPARE(book.jsonOf(Enums::RC_AddRecord, addPayload(4, 0)),
            (QJsonObject {{"type", 5}, {"status", 1}, {"error", "Parent record 4 does not exist"}}));
        // Parent 0 is left out because it stands for the top level and has no row of its own.
        QCOMPARE(
            book.sqlite("SELECT COUNT(*) FROM tMain WHERE parId<>0 AND parId NOT IN (SELECT id FROM tMain)"),
            QStringLiteral("0"));
    }

    void addInsertFails()
    {
        EngineTestBook book;
        // Renaming keeps the eight records countable under tOld while every statement that names
        // tMain fails.
        book.sqlite("ALTER TABLE tMain RENAME TO tOld;");
        QFile logFile(QDir(QCoreApplication::applicationDirPath())
                          .filePath(EngineTestBook::Name + QStringLiteral(".log")));
        // An older log could already contain the expected words, so it is removed before logging
        // is turned on.
        logFile.remove();
        book.window.logOn = true;
        const QJsonObject obj = book.jsonOf(Enums::RC_AddRecord, addPayload(0, 0));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(logFile.readAll());
        logFile.close();
        // Removed before the checks, since a failing check leaves the function at once and would
        // leave the file behind.
        logFile.remove();
        QVERIFY2(logged.contains("  AddRecord ") && logged.contains("tMain"), qPrintable(logged));
        QCOMPARE(obj.value("status").toInt(), 1);
        QVERIFY2(obj.value("error").toString().contains("tMain"), qPrintable(obj.value("error").toString()));
        QCOMPARE(book.window.messages, QStringList {"Data write error"});
        QCOMPARE(book.window.messageTypes, QList<int> {Enums::MT_Error});
        QCOMPARE(book.sqlite("SELECT COUNT(*) FROM tOld"), QStringLiteral("8"));

        // A served book's engine answers the same and shows nothing.
        FakeServerOwner server;
        // The served engine works on the same database, where tMain is still missing, so it runs
        // into the same failure. Its answer arrives in the server's list and not in a window.
        server.database = &book.db;
        Revo* served = new Revo(&server);
        served->HandleRequest(Enums::RC_AddRecord, addPayload(0, 0), "k", 4);
        QCOMPARE(server.answers.size(), 1);
        QCOMPARE(
            QJsonDocument::fromJson(server.answers.first().text.toUtf8()).object().value("status").toInt(),
            1);
    }

    // Codes 5, 8 and 9 refuse to run when their transaction cannot begin.
    void transactionMustBegin_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("add") << 5 << addPayload(0, 0);
        QTest::newRow("move") << 8 << QByteArray("5||;0||;0");
        QTest::newRow("save") << 9 << QByteArray(R"({"recId":"5","s0_1":"Changed"})");
    }
    // SQLite does not nest transactions: while the one opened here is active, a second BEGIN on
    // the same connection fails. The engine has to report that and not write inside a transaction
    // it does not own.
    void transactionMustBegin()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, payload);
        EngineTestBook book;
        const QString before = tMainDump(book);
        QVERIFY(book.db.transaction());
        const QJsonObject obj = book.jsonOf(Enums::RCode(code), payload);
        QVERIFY(book.db.rollback());
        QCOMPARE(obj.value("type").toInt(), code);
        QCOMPARE(obj.value("status").toInt(), 1);
        QVERIFY(obj.value("error").toString().contains("transaction"));
        QCOMPARE(tMainDump(book), before);
    }

    // Texts of the answers are translated into the program's language.
    void translatedTexts()
    {
        // Must exist before the requests and stay in scope through them. The title is stored in
        // the language in use at the time of the add, as the check of the value column shows.
        Translator translator(QStringLiteral("ru"));
        translator.LoadLanguages();
        EngineTestBook book;
        QCOMPARE(book.jsonOf(Enums::RC_AddRecord, addPayload(0, 0)).value("keyText").toString(),
            QString::fromUtf8("Новая запись"));
        QCOMPARE(book.sqlite("SELECT value FROM tMain WHERE id=9"), QString::fromUtf8("Новая запись"));
        const QString wrong = QString::fromUtf8("Неверный формат запроса");
        QCOMPARE(book.jsonOf(Enums::RC_HideRestoreRecord, "x").value("error").toString(), wrong);
        QCOMPARE(book.jsonOf(Enums::RC_DelRecord, "x").value("error").toString(), wrong);
    }

    // ---- moving ----------------------------------------------------------

    void move_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("parentId");
        QTest::addColumn<QString>("siblings");
        QTest::addColumn<QJsonObject>("hash");
        // Record 2 is put back where it already was. It still appears in the hash with its old
        // number, 3 keeps 3, and 8 closes up from 5 to 4.
        QTest::newRow("behind its own previous sibling") << QByteArray("2||;0||;1") << 0 << "1:1 2:2 3:3 8:4"
                                                         << QJsonObject {{"2", 2}, {"3", 3}, {"8", 4}};
        QTest::newRow("first place of a new parent")
            << QByteArray("8||;1||;0") << 1 << "4:2 5:3 8:1" << QJsonObject {{"8", 1}, {"4", 2}, {"5", 3}};
        // The place behind sequence 2 is the last one under 1, so only the moved record is in the
        // hash.
        QTest::newRow("to the end of a parent")
            << QByteArray("3||;1||;2") << 1 << "3:3 4:1 5:2" << QJsonObject {{"3", 3}};
        // Record 1 lands behind 3 and gets 4. Record 8 is in the hash although its number stays 5:
        // the hash lists the siblings behind the insertion, whether or not their number changes.
        QTest::newRow("within the parent, forward")
            << QByteArray("1||;0||;3") << 0 << "1:4 2:2 3:3 8:5" << QJsonObject {{"1", 4}, {"8", 5}};
        QTest::newRow("non-numeric sequence counts as 0")
            << QByteArray("6||;0||;x") << 0 << "1:2 2:3 3:4 6:1 8:5"
            << QJsonObject {{"6", 1}, {"1", 2}, {"2", 3}, {"3", 4}, {"8", 5}};
    }
    // The moved id is cut from the payload, and its entry in the expected hash also gives the
    // expected updateSeq.
    void move()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, parentId);
        QFETCH(QString, siblings);
        QFETCH(QJsonObject, hash);
        EngineTestBook book;
        const QJsonObject obj = book.jsonOf(Enums::RC_MoveRecord, payload);
        QCOMPARE(obj.value("type").toInt(), 8);
        // The default -1 keeps a missing key from passing as 0, which is the success value here
        // and the number of the top level below.
        QCOMPARE(obj.value("status").toInt(-1), 0);
        const QJsonObject data = obj.value("data").toObject();
        const int id = QString::fromLatin1(payload).split("||;").first().toInt();
        QCOMPARE(data.value("id").toInt(), id);
        QCOMPARE(data.value("parentId").toInt(-1), parentId);
        QCOMPARE(data.value("updateSeq").toInt(), hash.value(QString::number(id)).toInt());
        QCOMPARE(hashOf(obj), hash);
        QCOMPARE(children(book, parentId), siblings);
    }

    // The old parent's children are not renumbered, so 5 keeps sequence 2 after 4 has left. Record
    // 6 still points to 4 and so moves along with it.
    void moveLeavesFormerSiblings()
    {
        EngineTestBook book;
        book.answerOf(Enums::RC_MoveRecord, "4||;0||;5");
        QCOMPARE(children(book, 1), QStringLiteral("5:2"));
        QCOMPARE(book.sqlite("SELECT parId FROM tMain WHERE id=6"), QStringLiteral("4"));
    }

    void moveRefused_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing record") << QByteArray("99||;0||;0") << "Record 99 does not exist";
        QTest::newRow("missing parent") << QByteArray("3||;99||;0") << "Parent record 99 does not exist";
        QTest::newRow("behind the last sequence")
            << QByteArray("3||;1||;2147483647") << "Sequence 2147483648 is out of range";
        QTest::newRow("under itself")
            << QByteArray("1||;1||;0") << "Record 1 cannot be moved into its own branch";
        // Record 6 lies under 4, which lies under 1. Checking only the direct parent of the target
        // would miss this loop, which would cut the whole branch off from the top level.
        QTest::newRow("under a grandchild")
            << QByteArray("1||;6||;0") << "Record 1 cannot be moved into its own branch";
        QTest::newRow("hidden parent's child under it")
            << QByteArray("2||;7||;0") << "Record 2 cannot be moved into its own branch";
    }
    void moveRefused()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, error);
        EngineTestBook book;
        const QString before = tMainDump(book);
        const QJsonObject obj = book.jsonOf(Enums::RC_MoveRecord, payload);
        QCOMPARE(obj, (QJsonObject {{"type", 8}, {"status", 1}, {"error", error}}));
        QCOMPARE(tMainDump(book), before);
    }

    void moveUnderAnUnrelatedBranchIsAllowed()
    {
        EngineTestBook book;
        // 6 lies under 4; moving 5 (a sibling of 4) under 6 is fine.
        QCOMPARE(book.jsonOf(Enums::RC_MoveRecord, "5||;6||;0").value("status").toInt(-1), 0);
        QCOMPARE(children(book, 6), QStringLiteral("5:1"));
    }

    // ---- hiding and restoring --------------------------------------------

    void hideAndRestore()
    {
        EngineTestBook book;
        // Only the flag of the record itself changes. The records below it, 4, 5 and 6, keep their
        // own 0.
        QCOMPARE(book.jsonOf(Enums::RC_HideRestoreRecord, "1"),
            (QJsonObject {{"type", 6}, {"recId", 1}, {"del", 1}}));
        QCOMPARE(book.sqlite("SELECT id || ':' || del FROM tMain WHERE id IN (1,4,5,6) ORDER BY id")
                     .replace('\n', ' '),
            QStringLiteral("1:1 4:0 5:0 6:0"));
        QCOMPARE(book.jsonOf(Enums::RC_HideRestoreRecord, "1"),
            (QJsonObject {{"type", 6}, {"recId", 1}, {"del", 0}}));
        QCOMPARE(book.sqlite("SELECT del FROM tMain WHERE id=1"), QStringLiteral("0"));

        // Neither 0 nor 1 is stored, and the answer is still a clean 0. The spaces around the id
        // in the payload are accepted.
        book.sqlite("UPDATE tMain SET del=5 WHERE id=3;");
        QCOMPARE(book.jsonOf(Enums::RC_HideRestoreRecord, " 3 ").value("del").toInt(-1), 0);
        QCOMPARE(children(book, 0), QStringLiteral("1:1 2:2 3:3 8:5"));
    }

    // Only a stored 0 counts as shown; every other stored value is shown again.
    void hideRestoreStoredValue_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("flag");
        QTest::newRow("0") << "0" << 1;
        QTest::newRow("text 0") << "'0'" << 1;
        QTest::newRow("1") << "1" << 0;
        QTest::newRow("2") << "2" << 0;
        QTest::newRow("-1") << "-1" << 0;
        // Turned into an int, 0.4 would become 0 and count as shown. The text, empty and NULL rows
        // hold the same trap, as they too convert to 0.
        QTest::newRow("fraction") << "0.4" << 0;
        QTest::newRow("text") << "'hidden'" << 0;
        QTest::newRow("empty text") << "''" << 0;
        QTest::newRow("no value") << "NULL" << 0;
    }
    void hideRestoreStoredValue()
    {
        QFETCH(QString, stored);
        QFETCH(int, flag);
        EngineTestBook book;
        book.sqlite(QStringLiteral("UPDATE tMain SET del=%1 WHERE id=2;").arg(stored));
        QCOMPARE(book.jsonOf(Enums::RC_HideRestoreRecord, "2"),
            (QJsonObject {{"type", 6}, {"recId", 2}, {"del", flag}}));
        // In SQLite, quote() puts text in quotation marks, so this also proves that the new flag
        // is stored as a number and not as text.
        QCOMPARE(book.sqlite("SELECT quote(del) FROM tMain WHERE id=2"), QString::number(flag));
    }

    void hideRestoreErrors_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing record") << QByteArray("99") << "Record 99 does not exist";
        // Read leniently this would be record 3, and the wrong record would be hidden.
        QTest::newRow("digits and a letter") << QByteArray("3a") << "Wrong request format";
        QTest::newRow("empty") << QByteArray() << "Wrong request format";
    }
    void hideRestoreErrors()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, error);
        EngineTestBook book;
        const QString before = tMainDump(book);
        // Unlike failed adds and moves, this error answer has no status key.
        QCOMPARE(
            book.jsonOf(Enums::RC_HideRestoreRecord, payload), (QJsonObject {{"type", 6}, {"error", error}}));
        QCOMPARE(tMainDump(book), before);
    }

    // ---- deleting --------------------------------------------------------

    void deleteBranch()
    {
        EngineTestBook book;
        const QJsonObject obj = book.jsonOf(Enums::RC_DelRecord, "1");
        // The ids come back as strings: the record itself, then everything below it down to the
        // grandchild 6.
        QCOMPARE(obj, (QJsonObject {{"type", 7}, {"recIds", QJsonArray {"1", "4", "5", "6"}}}));
        QCOMPARE(
            book.sqlite("SELECT id FROM tMain ORDER BY id").replace('\n', ' '), QStringLiteral("2 3 7 8"));
        // All field rows of the starting book belong to this branch, so every field table has to
        // be empty afterwards.
        QCOMPARE(book.sqlite("SELECT (SELECT COUNT(*) FROM tString) + (SELECT COUNT(*) FROM tText)"
                             " + (SELECT COUNT(*) FROM tNumber) + (SELECT COUNT(*) FROM tDateTime)"
                             " + (SELECT COUNT(*) FROM tEvent)"),
            QStringLiteral("0"));
        QCOMPARE(book.sqlite("SELECT recId FROM tTags"), QStringLiteral("2"));
        // Bookmarks and stored files of the deleted records go with them.
        QCOMPARE(book.sqlite("SELECT COUNT(*) FROM tBookmarks"), QStringLiteral("0"));
        QCOMPARE(book.sqlite("SELECT recId FROM files"), QStringLiteral("8"));
        QCOMPARE(book.sqlite("SELECT COUNT(*) FROM thumbnails"), QStringLiteral("0"));
        const QDir files(book.filesPath());
        QVERIFY(!files.exists("4"));
        QVERIFY(!files.exists("6"));
        QVERIFY(files.exists("8/note.txt"));
        // Siblings keep their numbers.
        QCOMPARE(children(book, 0), QStringLiteral("2:2 3:3 8:5"));
        QCOMPARE(book.jsonOf(Enums::RC_LoadTree, "true").value("bookmarks").toString(), QString());
    }

    // An id with no record is still answered like a successful delete, and a folder left under
    // that number is removed.
    void deleteMissingRecord()
    {
        EngineTestBook book;
        QDir().mkpath(QDir(book.filesPath()).filePath("99"));
        QCOMPARE(book.jsonOf(Enums::RC_DelRecord, "99"),
            (QJsonObject {{"type", 7}, {"recIds", QJsonArray {"99"}}}));
        QVERIFY(!QDir(book.filesPath()).exists("99"));
        QCOMPARE(book.sqlite("SELECT COUNT(*) FROM tMain"), QStringLiteral("8"));
    }

    // The files and thumbnails tables and the folder for files are optional; a delete has to work
    // without them. Both bookmarks, on 1 and 5, remain because neither record belongs to the
    // branch of 4.
    void deleteInPlainBookWithoutFilesFolder()
    {
        EngineTestBook book;
        book.sqlite("DROP TABLE files; DROP TABLE thumbnails;");
        QVERIFY(QDir(book.filesPath()).removeRecursively());
        QCOMPARE(book.jsonOf(Enums::RC_DelRecord, "4"),
            (QJsonObject {{"type", 7}, {"recIds", QJsonArray {"4", "6"}}}));
        QCOMPARE(book.sqlite("SELECT id FROM tMain ORDER BY id").replace('\n', ' '),
            QStringLiteral("1 2 3 5 7 8"));
        QCOMPARE(book.sqlite("SELECT recId FROM tBookmarks ORDER BY recId").replace('\n', ' '),
            QStringLiteral("1 5"));
    }

    // A record folder that is a link, or holds one, loses the link; what lies
    // behind it stays.
    void deleteNeverFollowsLinks()
    {
        // Three cases are set up: 4 is itself a link to a folder, 6 is a real folder with a link
        // inside, and 5 is a link to a target that does not exist.
        EngineTestBook book;
        QTemporaryDir outside;
        QVERIFY(QDir().mkpath(outside.filePath("a/inner")) && QDir().mkpath(outside.filePath("b")));
        for (const char* file : {"a/keep.txt", "a/inner/keep.txt", "b/keep.txt"}) {
            QFile f(outside.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QDir files(book.filesPath());
        // The book's real folder "4" has to go first, because a link cannot be created under a
        // name already taken.
        QVERIFY(QDir(files.filePath("4")).removeRecursively());
        QVERIFY(QFile::link(outside.filePath("a"), files.filePath("4")));
        QVERIFY(QDir().mkpath(files.filePath("6")));
        QVERIFY(QFile::link(outside.filePath("b"), files.filePath("6/elsewhere")));
        QVERIFY(QFile::link(outside.filePath("gone"), files.filePath("5")));

        QCOMPARE(book.jsonOf(Enums::RC_DelRecord, "1"),
            (QJsonObject {{"type", 7}, {"recIds", QJsonArray {"1", "4", "5", "6"}}}));
        // QFileInfo::exists follows a link and reports false for one whose target is missing. The
        // link left at "5" would go unnoticed without the isSymLink check.
        for (const char* id : {"4", "5", "6"})
            QVERIFY2(
                !QFileInfo(files.filePath(id)).isSymLink() && !QFileInfo::exists(files.filePath(id)), id);
        for (const char* file : {"a/keep.txt", "a/inner/keep.txt", "b/keep.txt"})
            QVERIFY2(QFileInfo::exists(outside.filePath(file)), file);
        QVERIFY(files.exists("8/note.txt"));
    }

    void deleteErrors()
    {
        EngineTestBook book;
        const QString before = tMainDump(book);
        QCOMPARE(book.jsonOf(Enums::RC_DelRecord, "1x"),
            (QJsonObject {{"type", 7}, {"error", "Wrong request format"}}));
        QCOMPARE(tMainDump(book), before);
        // 0 is the parent of the top level, not a record.
        QCOMPARE(book.jsonOf(Enums::RC_DelRecord, "0"),
            (QJsonObject {{"type", 7}, {"error", "Wrong request format"}}));
        QCOMPARE(tMainDump(book), before);
        QCOMPARE(book.sqlite("SELECT COUNT(*) FROM tString"), QStringLiteral("2"));
        QVERIFY(QDir(book.filesPath()).exists("4") && QDir(book.filesPath()).exists("8"));

        // A failing purge deletes nothing and removes no folder.
        book.sqlite("DROP TABLE tEvent;");
        // The purge fails at the missing tEvent. The two tString rows and the folder "4" are still
        // there afterwards, so the rows must be rolled back and no folder may go before the
        // database work has succeeded.
        const QJsonObject obj = book.jsonOf(Enums::RC_DelRecord, "1");
        QVERIFY(obj.value("error").toString().contains("tEvent"));
        QVERIFY(!obj.contains("recIds"));
        QCOMPARE(tMainDump(book), before);
        QCOMPARE(book.sqlite("SELECT COUNT(*) FROM tString"), QStringLiteral("2"));
        QVERIFY(QDir(book.filesPath()).exists("4"));
    }

    // ---- bookmarks -------------------------------------------------------

    void bookmarks()
    {
        EngineTestBook book;
        const QByteArray set = R"({"recId":3,"set":true})";
        QCOMPARE(book.jsonOf(Enums::RC_SetBookmark, set),
            (QJsonObject {{"type", 17}, {"status", 0}, {"recId", 3}, {"set", true}}));
        // Setting the same bookmark again adds a second row, hence the count of 2. Clearing it
        // once removes both and leaves the starting bookmarks 5 and 1 in their order.
        book.answerOf(Enums::RC_SetBookmark, set);
        QCOMPARE(book.sqlite("SELECT COUNT(*) FROM tBookmarks WHERE recId=3"), QStringLiteral("2"));
        QCOMPARE(book.jsonOf(Enums::RC_SetBookmark, R"({"recId":3,"set":false})"),
            (QJsonObject {{"type", 17}, {"status", 0}, {"recId", 3}, {"set", false}}));
        QCOMPARE(book.sqlite("SELECT recId FROM tBookmarks ORDER BY rowid").replace('\n', ' '),
            QStringLiteral("5 1"));
        // A bookmark goes only onto a record the book holds; one of a record
        // gone is cleared all the same.
        QCOMPARE(book.jsonOf(Enums::RC_SetBookmark, R"({"recId":77,"set":true})"),
            (QJsonObject {{"type", 17}, {"status", 1}, {"error", "Record 77 does not exist"}}));
        QCOMPARE(book.sqlite("SELECT COUNT(*) FROM tBookmarks WHERE recId=77"), QStringLiteral("0"));
        // Written directly into the table, because the engine has just refused to set a bookmark
        // on a missing record.
        book.sqlite("INSERT INTO tBookmarks (recId) VALUES (77);");
        QCOMPARE(
            book.jsonOf(Enums::RC_SetBookmark, R"({"recId":77,"set":false})").value("status").toInt(-1), 0);
        QCOMPARE(book.sqlite("SELECT COUNT(*) FROM tBookmarks WHERE recId=77"), QStringLiteral("0"));
    }

    // A payload without one of the two keys, or one that is no JSON object, gets no answer at all.
    // Keys with values of the wrong type are read as their defaults: "3" becomes 0 and "yes"
    // becomes false, so the request clears a bookmark of record 0 and changes nothing.
    void bookmarkOddPayloads_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("recId");
        QTest::addColumn<bool>("set");
        QTest::newRow("no set") << QByteArray(R"({"recId":3})") << false << 0 << false;
        QTest::newRow("no recId") << QByteArray(R"({"set":true})") << false << 0 << false;
        QTest::newRow("not JSON") << QByteArray("3") << false << 0 << false;
        QTest::newRow("text recId and set")
            << QByteArray(R"({"recId":"3","set":"yes"})") << true << 0 << false;
    }
    void bookmarkOddPayloads()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, answered);
        QFETCH(int, recId);
        QFETCH(bool, set);
        EngineTestBook book;
        const QList<EngineAnswer> answers = book.request(Enums::RC_SetBookmark, payload);
        QCOMPARE(answers.size(), answered ? 1 : 0);
        if (answered) {
            const QJsonObject obj = QJsonDocument::fromJson(answers.first().text.toUtf8()).object();
            // The defaults differ from the expected 0 and false, so a key missing from the answer
            // fails the test.
            QCOMPARE(obj.value("recId").toInt(-1), recId);
            QCOMPARE(obj.value("set").toBool(true), set);
        }
        QCOMPARE(book.sqlite("SELECT COUNT(*) FROM tBookmarks"), QStringLiteral("2"));
    }

    void bookmarkStatementFails()
    {
        EngineTestBook book;
        book.sqlite("DROP TABLE tBookmarks;");
        // Record 3 exists, so the request gets past that check and fails at the statement. The
        // answer then repeats recId and set with status 1 and has no error text.
        QCOMPARE(book.jsonOf(Enums::RC_SetBookmark, R"({"recId":3,"set":true})"),
            (QJsonObject {{"type", 17}, {"status", 1}, {"recId", 3}, {"set", true}}));
    }
};

// Runs the tests with a QCoreApplication, which applicationDirPath in addInsertFails relies on,
// and needs no display. The moc include below it is required because a class with Q_OBJECT is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestEngineRecords)
#include "tst_engine_records.moc"
