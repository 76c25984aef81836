/*
 * Asks the engine for two answers, the record tree and the field detail of one record, and
 * compares them with values worked out by hand. Each test builds its own EngineTestBook, often
 * reshapes its tables with SQL, then sends a request either straight through the book or through
 * servedAnswers, which puts a served engine on the same database. Tree answers are JSON objects
 * whose parts are flat strings, while detail answers are bare strings. In both, "||," parts cells
 * and "||:" parts rows. The fixture's records and fields are shared knowledge: changing them
 * shifts the expected lists throughout.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "tests/engine/EngineTestBook.h"
#include "tests/support/DamagedFile.h"

// The record tree answer (code 4) and the record detail answer (code 11).
class TestEngineTree : public QObject
{
    Q_OBJECT

private:
    // The answers of a served book's engine on the book to a request of
    // client "client" with packet number 3.
    static QList<EngineAnswer> servedAnswers(
        EngineTestBook& book, Enums::RCode code, const QByteArray& payload)
    {
        // The server has to be filled in before the engine is built on it, and it is declared
        // first so that it outlives the engine. The answers are read straight after HandleRequest
        // with no event loop in between, so the tests rely on them being collected during the
        // call.
        FakeServerOwner server;
        server.bookName = EngineTestBook::Name;
        server.booksPath = book.books.booksPath();
        server.database = &book.db;
        Revo served(&server);
        // Without a parent, the engine's lifetime is governed by this scope alone, and server does
        // not count it among its children.
        served.setParent(nullptr);
        served.HandleRequest(code, payload, QStringLiteral("client"), 3);
        return server.answers;
    }

    // Cells follow the order of the columns part: id, parId, sequence, value, del, name, color. In
    // row 1 that gives id 1, parent 0, place 1, text "Alpha", not hidden, name "Title" and colour
    // #ff0000. Row 7 has the hidden record 2 as its parent and is still listed, so a row is left
    // out for its own del value and not for that of its parent.
    static const QStringList& shownRows()
    {
        static const QStringList rows {
            QStringLiteral("1||,0||,1||,Alpha||,0||,Title||,#ff0000"),
            QStringLiteral("3||,0||,3||,Gamma||,0||,||,"), // NULL label and colour
            QStringLiteral("4||,1||,1||,Alpha one||,0||,||,"),
            QStringLiteral("5||,1||,2||,Alpha two||,0||,||,"),
            QStringLiteral("6||,4||,1||,Deep||,0||,||,"),
            QStringLiteral("7||,2||,1||,Beta child||,0||,||,"),
            QStringLiteral("8||,0||,5||,Delta||,0||,||,"),
        };
        return rows;
    }

private slots:
    void treeOfTheFixture_data()
    {
        QTest::addColumn<bool>("showHidden");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("without hidden") << false << shownRows();
        // The hidden row may be appended at the end because both lists are sorted before they are
        // compared.
        QTest::newRow("with hidden") << true
                                     << (QStringList(shownRows())
                                            << QStringLiteral("2||,0||,2||,Beta||,1||,||,"));
    }
    void treeOfTheFixture()
    {
        QFETCH(bool, showHidden);
        QFETCH(QStringList, rows);
        EngineTestBook book;
        // The payload is the bare word "true" or "false", not a JSON object.
        const QString text = book.answerOf(Enums::RC_LoadTree, showHidden ? "true" : "false");
        const QJsonObject tree = QJsonDocument::fromJson(text.toUtf8()).object();

        // QJsonObject returns its keys in alphabetical order, so the expected list must be kept
        // that way.
        QCOMPARE(tree.keys(), (QStringList {"bookmarks", "columns", "filterTypes", "tree"}));
        for (const QString& key : tree.keys())
            QVERIFY2(tree.value(key).isString(), qPrintable(key));
        QCOMPARE(tree.value("columns").toString(), QStringLiteral("id,parId,sequence,value,del,name,color"));
        // The Tags field of hidden record 2 counts; there is no Link field.
        QCOMPARE(tree.value("filterTypes").toString(), QStringLiteral("1,2,3,4,6,8"));
        QCOMPARE(tree.value("bookmarks").toString(), QStringLiteral("1,5"));
        // sortedRows puts the answer's rows in sorted order, so the expected ones need the same
        // sorting. The test therefore says nothing about the order in which the engine sends rows.
        rows.sort();
        QCOMPARE(sortedRows(tree.value("tree").toString()), rows);
        QVERIFY(!text.contains('\n')); // compact
    }

    // The tree travels inside a JSON string: quotes, backslashes, control
    // characters and non-ASCII text come back exactly as stored.
    void treeTextsNeedingEscapes()
    {
        EngineTestBook book;
        book.sqlite(QString::fromUtf8("UPDATE tMain SET value='Say \"hi\" \\ a/b' || char(9) || "
                                      "char(1) || char(10) || 'Привет ✓', color='\"' WHERE id=3"));
        const QJsonObject tree = book.jsonOf(Enums::RC_LoadTree, "false");
        QVERIFY(
            sortedRows(tree.value("tree").toString())
                .contains(QString::fromUtf8("3||,0||,3||,Say \"hi\" \\ a/b\t\x01\nПривет ✓||,0||,||,\"")));
    }

    // The window and a served book's server get the tree answer as the bytes
    // the engine wrote, checked against the JSON worked out by hand.
    void treeAnswerBytes()
    {
        EngineTestBook book;
        // Emptying the field tables makes filterTypes an empty string, and two records are enough
        // to show the row separator. Record 9 is hidden and appears because the request says
        // "true". Its unset name and colour come out as empty cells.
        book.sqlite(QString::fromUtf8(
            "DELETE FROM tMain; DELETE FROM tString; DELETE FROM tText; DELETE FROM tNumber; "
            "DELETE FROM tDateTime; DELETE FROM tTags; DELETE FROM tEvent; DELETE FROM tBookmarks; "
            "INSERT INTO tMain (id, parId, sequence, value, del, name, color) VALUES (7, 0, 2, "
            "'Say \"hi\" \\ a/b' || char(9) || char(1) || char(10) || 'Привет ✓', 0, NULL, '\"');"
            "INSERT INTO tMain (id, parId, sequence, value, del) VALUES (9, 7, 1, 'x', 1);"
            "INSERT INTO tBookmarks (recId) VALUES (7);"));
        const QByteArray expected
            = QByteArray("{\"bookmarks\":\"7\",\"columns\":\"id,parId,sequence,value,del,name,color\","
                         "\"filterTypes\":\"\",\"tree\":\"7||,0||,2||,Say \\\"hi\\\" \\\\ a/b\\t\\u0001\\n"
                         "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x9c\x93||,0||,||,\\\"||:"
                         "9||,7||,1||,x||,1||,||,\"}");
        const QList<EngineAnswer> answers = book.request(Enums::RC_LoadTree, "true");
        QCOMPARE(answers.size(), 1);
        QVERIFY(answers[0].asBytes);
        QCOMPARE(answers[0].utf8, expected);

        const QList<EngineAnswer> served = servedAnswers(book, Enums::RC_LoadTree, "true");
        QCOMPARE(served.size(), 1);
        QVERIFY(served[0].asBytes);
        QCOMPARE(served[0].utf8, expected);
        // The key and packet number handed to HandleRequest must come back with the answer, since
        // they tie it to the client's request.
        QCOMPARE(served[0].clientKey, QStringLiteral("client"));
        QCOMPARE(int(served[0].clientPN), 3);
    }

    void emptyBook()
    {
        EngineTestBook book;
        // With no records left, the columns part is still filled in, and the other three are empty
        // strings.
        book.sqlite("DELETE FROM tMain; DELETE FROM tString; DELETE FROM tText; DELETE FROM "
                    "tNumber; DELETE FROM tDateTime; DELETE FROM tTags; DELETE FROM tEvent; "
                    "DELETE FROM tBookmarks;");
        const QJsonObject tree = book.jsonOf(Enums::RC_LoadTree, "true");
        QCOMPARE(tree.value("columns").toString(), QStringLiteral("id,parId,sequence,value,del,name,color"));
        QCOMPARE(tree.value("tree").toString(), QString());
        QCOMPARE(tree.value("filterTypes").toString(), QString());
        QCOMPARE(tree.value("bookmarks").toString(), QString());
    }

    void fieldTypesAscending()
    {
        EngineTestBook book;
        // Types go in as 8, 1, 4 with rising sequence values, and the answer must read 1,4,8.
        // Neither insertion order nor sequence decides, only the type number.
        book.sqlite("DELETE FROM tString; DELETE FROM tText; DELETE FROM tNumber; DELETE FROM "
                    "tDateTime; DELETE FROM tTags; DELETE FROM tEvent;"
                    "INSERT INTO tEvent (recId, sequence) VALUES (3, 2);"
                    "INSERT INTO tString (recId, sequence) VALUES (3, 3);"
                    "INSERT INTO tDateTime (recId, sequence) VALUES (3, 4);");
        QCOMPARE(book.jsonOf(Enums::RC_LoadTree, "false").value("filterTypes").toString(),
            QStringLiteral("1,4,8"));
    }

    void bookmarksNewestFirst()
    {
        EngineTestBook book;
        book.sqlite("DELETE FROM tBookmarks");
        // Record 8 is bookmarked twice and is expected twice: setting 5, 8, 2, 8 reads back as
        // 8,2,8,5. A repeated bookmark adds an entry and does not move the earlier one.
        for (int id : {5, 8, 2, 8})
            book.request(
                Enums::RC_SetBookmark, QStringLiteral(R"({"recId":%1,"set":true})").arg(id).toUtf8());
        QCOMPARE(book.jsonOf(Enums::RC_LoadTree, "false").value("bookmarks").toString(),
            QStringLiteral("8,2,8,5"));
    }

    void largeTree()
    {
        EngineTestBook book;
        // The recursive query yields 1 to 300, giving rows R1 to R300 at the top level. The first
        // new id is expected to be 9, one past the fixture's highest id 8, although the old rows
        // were deleted just before.
        book.sqlite("DELETE FROM tMain; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 "
                    "FROM n WHERE i<300) INSERT INTO tMain (parId, sequence, value) "
                    "SELECT 0, i, 'R' || i FROM n;");
        const QStringList rows
            = book.jsonOf(Enums::RC_LoadTree, "false").value("tree").toString().split("||:");
        // Exactly 300 pieces also shows that no separator follows the last row, since a trailing
        // one would add an empty piece.
        QCOMPARE(rows.size(), 300);
        QVERIFY(rows.contains(QStringLiteral("9||,0||,1||,R1||,0||,||,")));
    }

    void failingStatementsGiveEmptyParts()
    {
        EngineTestBook book;
        // Each part of the answer fails on its own: without tBookmarks that part is empty, without
        // tNumber just type 3 drops out of filterTypes, and the seven visible records still
        // arrive.
        book.sqlite("DROP TABLE tBookmarks; DROP TABLE tNumber;");
        const QJsonObject tree = book.jsonOf(Enums::RC_LoadTree, "false");
        QCOMPARE(tree.value("bookmarks").toString(), QString());
        QCOMPARE(tree.value("filterTypes").toString(), QStringLiteral("1,2,4,6,8"));
        QCOMPARE(sortedRows(tree.value("tree").toString()).size(), 7);
    }

    // A book whose file is damaged under an open connection answers a
    // failure that says so, to the window and to a served book's client
    // alike, never an empty tree.
    void damagedBookAnswersFailure_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated to half") << "truncate";
        QTest::newRow("page 2 header spoiled") << "page 2";
    }
    void damagedBookAnswersFailure()
    {
        QFETCH(QString, damage);
        EngineTestBook book;
        // The damage is done after the book has been constructed, so the engine meets it in the
        // middle of use and not while opening.
        QVERIFY(damage == "truncate" ? DamagedFile::truncateToHalf(book.dbPath())
                                     : DamagedFile::spoilPage2(book.dbPath()));
        const QList<EngineAnswer> served = servedAnswers(book, Enums::RC_LoadTree, "true");
        QCOMPARE(served.size(), 1);

        for (const QByteArray& text : {book.answerOf(Enums::RC_LoadTree, "true").toUtf8(), served[0].utf8}) {
            const QJsonObject answer = QJsonDocument::fromJson(text).object();
            QCOMPARE(answer.value("status").toInt(), 1);
            QCOMPARE(answer.value("damaged").toBool(), true);
            QVERIFY(!answer.value("error").toString().isEmpty());
            QVERIFY(!answer.contains("tree"));
        }
    }

    // A field is its type number followed by cells that each start with a one-character tag: 0 for
    // sequence, 1 for name, 2 for value, 3 for colour. So "3||,04||,1Price||,242||,3" is type 3 at
    // sequence 4, named Price, with value 42 and no colour. Event rows go on with letter tags.
    void detail_data()
    {
        QTest::addColumn<QByteArray>("recId");
        QTest::addColumn<QString>("answer");
        QTest::newRow("all kinds") << QByteArray("1")
                                   << QStringLiteral(
                                          "1||,02||,1Author||,2||,3#00ff00"
                                          "||:2||,03||,1Notes||,2Line one\nLine two||,3"
                                          "||:3||,04||,1Price||,242||,3"
                                          "||:8||,05||,1Due||,2Pay||,3||,i1||,g2||,f0||,e15||,d3||,c1"
                                          "||,b0930||,a01.02.2027");
        // Tables in type order: the String row comes before the Text row.
        QTest::newRow("type order") << QByteArray("5")
                                    << QStringLiteral("1||,04||,1Code||,2X1||,3||:2||,03||,1Memo||,2m||,3");
        QTest::newRow("hidden record")
            << QByteArray("2") << QStringLiteral("6||,02||,1Tags||,2red, blue||,3");
        QTest::newRow("no fields") << QByteArray("3") << QString();
        // A record that does not exist gives the same empty answer as one without fields, so the
        // caller cannot tell the two apart from this text.
        QTest::newRow("missing record") << QByteArray("999") << QString();
    }
    void detail()
    {
        QFETCH(QByteArray, recId);
        QFETCH(QString, answer);
        EngineTestBook book;
        QCOMPARE(book.answerOf(Enums::RC_LoadDetail, recId), answer);
    }

    void detailNullCellsAndMissingTable()
    {
        EngineTestBook book;
        // A NULL cell keeps its tag and loses its text: the name becomes a bare "1", the colour a
        // bare "3" and eventTime a bare "b". The dropped table removes its own row and leaves the
        // rows after it in place.
        book.sqlite("DROP TABLE tNumber; UPDATE tString SET name=NULL, color=NULL WHERE recId=1;"
                    "UPDATE tEvent SET eventTime=NULL WHERE recId=1;");
        QCOMPARE(book.answerOf(Enums::RC_LoadDetail, "1"),
            QStringLiteral("1||,02||,1||,2||,3"
                           "||:2||,03||,1Notes||,2Line one\nLine two||,3"
                           "||:8||,05||,1Due||,2Pay||,3||,i1||,g2||,f0||,e15||,d3||,c1"
                           "||,b||,a01.02.2027"));
    }
};

// Supplies a main with a QCoreApplication and no GUI. The moc include after it is needed because a
// class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestEngineTree)
#include "tst_engine_tree.moc"
