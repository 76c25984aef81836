// The record tree on its own: rows of a load-tree answer in, items out;
// selection on load, expanded state, roll-up, the add and move answers.
#include "bookview/tree/smartTree.h"
#include "bookview/tree/treeAnswer.h"
#include "bookview/tree/treeItem.h"
#include "tests/support/FakeBookPageHost.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TreeItems.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// row() and the line lambda in recordTableFromEachForm write their cells in this order, so a
// change to the list has to be made in both.
const QStringList Columns {"id", "parId", "sequence", "value", "del", "name", "color"};

// Cells are joined with "||,", so row(4, 2, 2, "A2") gives "4||,2||,2||,A2||,0||,||,": seven
// cells, the last two, header and colour, empty. Without a del argument the record is not hidden.
QString row(int id, int parId, int seq, const QString& key, const QString& del = "0")
{
    return QStringList {
        QString::number(id), QString::number(parId), QString::number(seq), key, del, QString(), QString()}
        .join("||,");
}

// Alpha(2:1) [A1(5:1) [Deep(6:1)], A2(4:2)], Beta(3:2) [Beta child(7:1)], Gamma(1:3)
QStringList bookRows()
{
    // The rows stand out of sequence order on purpose: Gamma comes first with sequence 3, and A2
    // comes before A1. A load that kept the order of the rows would render differently from the
    // tree sketched above. The position of A1, index 4, matters too, since
    // expandedStateAcrossReloads overwrites it by index.
    return {row(1, 0, 3, "Gamma"), row(2, 0, 1, "Alpha"), row(3, 0, 2, "Beta"), row(4, 2, 2, "A2"),
        row(5, 2, 1, "A1"), row(6, 5, 1, "Deep"), row(7, 3, 1, "Beta child")};
}

// The tree as text: "key[user data]" per item, "~" before a hidden-looking
// one, children in parentheses.
QString render(QTreeWidgetItem* item)
{
    QString text;
    // Children are asked for before they are counted below. An item outside a tree, such as the
    // clone in itemUserData, has a null treeWidget(), so the cast gives null and its existing
    // children are taken as they are.
    if (auto* tree = qobject_cast<smartTree*>(item->treeWidget()))
        tree->buildChildren(item);
    // Both signs are needed, italic font and dark gray text; an item with just one of them is
    // rendered without "~" and fails the comparison.
    const bool hidden = item->font(0).italic() && item->foreground(0).color() == Qt::darkGray;
    text += (hidden ? "~" : "") + item->text(0) + "[" + item->data(0, Qt::UserRole).toString() + "]";
    if (item->childCount()) {
        QStringList children;
        // One stack frame per level is fine for the small trees here, but the tests with 100000
        // levels have to look at single items and not call render().
        for (int i = 0; i < item->childCount(); ++i)
            children << render(item->child(i));
        text += "(" + children.join(",") + ")";
    }
    return text;
}

// Joins the top-level items with commas in the order the widget holds them, so the text checks
// order as well as content. An empty tree gives an empty string.
QString render(QTreeWidget& tree)
{
    QStringList top;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        top << render(tree.topLevelItem(i));
    return top.join(",");
}

// The iterator walks parents before children and also goes below collapsed items, so the keys come
// in tree order and an expanded item under a closed parent would be listed. Unlike render(), this
// does not ask for children to be built.
QStringList expandedKeys(QTreeWidget& tree)
{
    QStringList keys;
    QTreeWidgetItemIterator it(&tree);
    for (; *it; ++it)
        if ((*it)->isExpanded())
            keys << (*it)->text(0);
    return keys;
}

// Callers use the result straight away, so the key has to be a title that the loaded rows contain.
// Where titles repeat, the key would not tell the items apart.
QTreeWidgetItem* itemByKey(smartTree& tree, const QString& key)
{
    return TreeItems::byKey(&tree, key);
}

// Compact output has no blanks between members, which is why the "blanks around" case of
// treeAnswerMembers is written by hand.
QString json(const QJsonObject& obj)
{
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}
} // namespace

// Qt Test runs init() and cleanup() around every data row, so no row sees the items, settings or
// fallback id left by another. A slot ending in _data supplies the table for the slot of the same
// name.
class TestBookviewTree : public QObject
{
    Q_OBJECT

    ProcessServices services;
    // Declared before the tree, which is built with a raw pointer to it, so that the tree is
    // destroyed first even without cleanup().
    std::unique_ptr<FakeBookPageHost> host;
    std::unique_ptr<smartTree> tree;

private slots:
    void initTestCase() { services.setUp(); }
    void init()
    {
        host = std::make_unique<FakeBookPageHost>();
        // Both settings start switched on. Tests that need other values change them on the host
        // after the tree exists, so the tree is expected to consult the host when it acts, not to
        // keep what it saw at construction.
        host->settings.expandOnClick = true;
        host->settings.rollUpInactive = true;
        tree = std::make_unique<smartTree>(host.get());
        tree->setColumnCount(1);
        tree->resize(300, 400);
        tree->show();
        // The window has to be on screen before the tests ask for item rectangles or send clicks.
        // If this check fails, Qt Test does not run the test function.
        QVERIFY(QTest::qWaitForWindowExposed(tree.get()));
    }
    void cleanup()
    {
        // The tree goes first because it was given a pointer to the host.
        tree.reset();
        host.reset();
    }

    // "expected" is in the form render() writes, title[id:sequence], so a case checks order,
    // nesting, numbers and hidden look in one comparison.
    void createTree_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("expected");
        QTest::newRow("siblings in sequence order") << QStringList {row(1, 0, 3, "c"), row(2, 0, 1, "a"),
            row(3, 0, 2, "b")} << "a[2:1],b[3:2],c[1:3]";
        QTest::newRow("levels below")
            << bookRows() << "Alpha[2:1](A1[5:1](Deep[6:1]),A2[4:2]),Beta[3:2](Beta child[7:1]),Gamma[1:3]";
        // The second row has five delimiters and so six cells, one fewer than Columns; it is
        // dropped while the good row beside it still loads.
        QTest::newRow("row with six cells skipped")
            << QStringList {row(1, 0, 1, "a"), "2||,0||,2||,b||,0||,"} << "a[1:1]";
        // Replacing the first character turns the id cell "2" into "12a", which must not be read
        // as 12.
        QTest::newRow("non-numeric id skipped")
            << QStringList {row(1, 0, 1, "a"), QString(row(2, 0, 2, "b")).replace(0, 1, "12a")} << "a[1:1]";
        // The del cell of b, "yes", is no number and counts as not hidden. Record c is shown
        // without "~" although its parent a has it: the look is not passed down to children.
        QTest::newRow("hidden look; a hidden cell that is no number is not hidden") << QStringList {
            row(1, 0, 1, "a", "1"), row(2, 0, 2, "b", "yes"), row(3, 1, 1, "c")} << "~a[1:1](c[3:1]),b[2:2]";
        QTest::newRow("child of a record not shown has no item")
            << QStringList {row(1, 0, 1, "a"), row(7, 3, 1, "orphan")} << "a[1:1]";
        QTest::newRow("a later row replaces one with the same id")
            << QStringList {row(1, 0, 1, "old"), row(1, 0, 2, "new")} << "new[1:2]";
        // Both records have sequence 1, so the id decides, and 2 goes before 1. Sorting by
        // sequence alone would leave the order to chance or to the order of the rows.
        QTest::newRow("equal sequences: higher id first, as the engine renumbers")
            << QStringList {row(1, 0, 1, "a"), row(2, 0, 1, "b")} << "b[2:1],a[1:1]";
        QTest::newRow("a record that is its own parent is never reached")
            << QStringList {row(1, 0, 1, "a"), row(5, 5, 1, "loop")} << "a[1:1]";
        // Records 5, 6 and 7 name each other as parents in a ring. None of them hangs from parent
        // 0, so a walk down from the top does not enter the ring and cannot loop in it.
        QTest::newRow("a parent cycle is never reached") << QStringList {row(1, 0, 1, "a"), row(5, 6, 1, "x"),
            row(6, 7, 1, "y"), row(7, 5, 1, "z")} << "a[1:1]";
        // Parent 0 means the top level, so a record with id 0 and parent 0 is both a top-level
        // record and its own child. It must come out as a leaf, with a beside it and not under it.
        QTest::newRow("record 0 under itself shows once")
            << QStringList {row(0, 0, 1, "zero"), row(1, 0, 2, "a")} << "zero[0:1],a[1:2]";
        // Record 4 has a parent that is in the rows, but that parent hangs from the missing 99, so
        // the whole branch is left out.
        QTest::newRow("negative and missing parents are never reached") << QStringList {row(1, 0, 1, "a"),
            row(2, -1, 1, "negative"), row(3, 99, 1, "missing"), row(4, 3, 1, "under missing")}
                                                                        << "a[1:1]";
        // The answer's text is read in place: bars that are no delimiter,
        // empty rows, numbers as QString::toInt reads them.
        QTest::newRow("bars inside a title") << QStringList {row(1, 0, 1, "a|b"), row(2, 0, 2, "x||y"),
            row(3, 0, 3, "end|"), row(4, 0, 4, "|")}
                                             << "a|b[1:1],x||y[2:2],end|[3:3],|[4:4]";
        // Joined into one text, these rows begin and end with the row delimiter, so the text forms
        // meet an empty piece at both ends.
        QTest::newRow("empty rows are skipped")
            << QStringList {QString(), row(1, 0, 1, "a"), QString()} << "a[1:1]";
        // The emoji takes two QString units and four UTF-8 bytes, so a reader that mixed up
        // offsets of the two forms would cut the title. The empty title of the second row is kept
        // and gives "[2:2]".
        QTest::newRow("titles beyond ASCII") << QStringList {row(1, 0, 1, QString::fromUtf8("Über ёлка 😀")),
            row(2, 0, 2, "")} << QString::fromUtf8("Über ёлка 😀[1:1],[2:2]");
        // " 0" reads as parent 0, "+2" as 2 and "-1" as a sequence that sorts before it, so d
        // comes ahead of c. The id 9999999999 does not fit an int, and its row is dropped.
        QTest::newRow("numbers: blanks and sign as toInt, overflow skipped") << QStringList {
            "3||, 0||,+2||,c||,0||,||,", "4||,0||,-1||,d||,0||,||,",
            "9999999999||,0||,5||,e||,0||,||,"} << "d[4:-1],c[3:2]";
    }
    // Each table row through the three ways in: the row list, the answer's
    // text, and its UTF-8 bytes.
    void createTree()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, expected);
        tree->CreateTree(Columns, rows, -1);
        QCOMPARE(render(*tree), expected);

        // In the joined text a title ending in a bar stands right before a delimiter: "end|"
        // becomes "end|||,0". The first bar belongs to the title and the next two to the
        // delimiter.
        const QString text = rows.join("||:");
        // Emptied between the loads, so that a form that built nothing cannot pass on the items of
        // the form before it.
        tree->clear();
        tree->CreateTreeFromText(Columns, text, -1);
        QCOMPARE(render(*tree), expected);
        tree->clear();
        tree->CreateTreeFromUtf8(Columns, text.toUtf8(), -1);
        QCOMPARE(render(*tree), expected);
    }

    // The returned number counts the non-empty pieces between row delimiters, whether or not they
    // make a record: "x" has one cell and builds no item, yet it counts, giving 2 with the good
    // row after it.
    void textRowCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("only delimiters") << "||:||:" << 0;
        QTest::newRow("a bad row still counts") << "x||:" + row(1, 0, 1, "a") << 2;
    }
    void textRowCount()
    {
        QFETCH(QString, text);
        QFETCH(int, rows);
        QCOMPARE(tree->CreateTreeFromText(Columns, text, -1), rows);
        QCOMPARE(tree->CreateTreeFromUtf8(Columns, text.toUtf8(), -1), rows);
    }

    // The load-tree answer read straight from its bytes gives what the JSON
    // document gives, and every form the plain reading does not take goes to
    // the document.
    void treeAnswerMembers_data()
    {
        // "plain" says whether the answer is expected to be taken straight from the bytes, which
        // shows in treeUtf8 being set, or by way of the JSON document.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("plain");
        const QString tree = row(1, 0, 1, "a") + "||:" + row(2, 1, 1, QString::fromUtf8("ё"));
        QJsonObject obj {{"bookmarks", "2,1"}, {"columns", Columns.join(",")}, {"filterTypes", "1,3"},
            {"tree", tree}, {"type", 4}};
        QTest::newRow("engine's form, a number among the members") << json(obj).toUtf8() << false;
        // With the number gone the object holds nothing but strings. It stays out for the escapes
        // case below as well, so there the escapes alone cause the change to the document.
        obj.remove("type");
        QTest::newRow("texts only") << json(obj).toUtf8() << true;
        QTest::newRow("blanks around")
            << " { \"tree\" : \"" + tree.toUtf8() + "\" , \"columns\":\"a\" } " << true;
        // Quote, backslash and line break are written as escapes in JSON, so the bytes of the
        // member are no longer the text itself and cannot be handed on as they stand.
        obj["tree"] = tree + "||:" + row(3, 0, 2, "say \"hi\" \\ \n");
        QTest::newRow("escapes in a title") << json(obj).toUtf8() << false;
        QTest::newRow("columns null")
            << QByteArray("{\"columns\":null,\"tree\":\"\",\"filterTypes\":\"\"}") << false;
        QTest::newRow("a member twice") << QByteArray("{\"tree\":\"a\",\"tree\":\"b\"}") << false;
        QTest::newRow("not JSON") << QByteArray("{\"tree\":\"a\"") << false;
        QTest::newRow("trailing text") << QByteArray("{\"tree\":\"a\"} x") << false;
        QTest::newRow("control character") << QByteArray("{\"tree\":\"a\tb\"}") << false;
        // This answer is plain although it has no tree member, so treeUtf8 has to be empty but not
        // null.
        QTest::newRow("empty object") << QByteArray("{}") << true;
    }
    void treeAnswerMembers()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, plain);
        const treeAnswer answer = treeAnswer::read(json);
        // isNull() and not isEmpty(): an empty tree text read plainly is a valid result, and a
        // null array is the sign that the document was used.
        QCOMPARE(!answer.treeUtf8.isNull(), plain);
        // The expected values come from Qt's own parser and not from the table. If the input does
        // not parse, the object is empty and the members have to be empty texts.
        const QJsonObject obj = QJsonDocument::fromJson(json).object();
        QCOMPARE(answer.columns, obj.value("columns").toString());
        QCOMPARE(answer.filterTypes, obj.value("filterTypes").toString());
        QCOMPARE(answer.bookmarks, obj.value("bookmarks").toString());
        // The tree text is in one of two places: as bytes in treeUtf8 after a plain reading,
        // otherwise as a string in tree.
        QCOMPARE(plain ? QString::fromUtf8(answer.treeUtf8) : answer.tree, obj.value("tree").toString());
        // A missing member gives an undefined value, for which isNull() is false, so hasNull
        // speaks only of members written as null. A null bookmarks member is not counted here.
        QCOMPARE(answer.hasNull,
            obj.value("columns").isNull() || obj.value("tree").isNull() || obj.value("filterTypes").isNull());
    }

    // The tree's own items keep id and sequence beside the item, but show
    // every user data exactly as it was set, in the view, in copies and in
    // drag streams.
    void itemUserData_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("seq");
        QTest::newRow("id:seq") << QVariant("12:3") << 12 << 3;
        QTest::newRow("negative") << QVariant("-1:-2") << -1 << -2;
        // The numbers are read as 7 and 3, but the stored value must come back as "007:3"; writing
        // it anew from the numbers would give "7:3".
        QTest::newRow("leading zero kept as written") << QVariant("007:3") << 7 << 3;
        QTest::newRow("not numbers") << QVariant("a:b") << 0 << 0;
        QTest::newRow("three parts") << QVariant("1:2:3") << 0 << 0;
        QTest::newRow("no colon") << QVariant("12") << 0 << 0;
        QTest::newRow("empty") << QVariant("") << 0 << 0;
        QTest::newRow("none") << QVariant() << 0 << 0;
        // A QVariant holding the number 5 is no "id:seq" text, so both numbers are 0, while the
        // value must still come back as a number and not as a string.
        QTest::newRow("a number") << QVariant(5) << 0 << 0;
    }
    void itemUserData()
    {
        QFETCH(QVariant, value);
        QFETCH(int, id);
        QFETCH(int, seq);
        tree->CreateTree(Columns, bookRows(), 1);
        QTreeWidgetItem* item = itemByKey(*tree, "A1");
        // Created after the load, so the counts below cover just the two edits made here.
        QSignalSpy changed(tree.get(), &QTreeWidget::itemChanged);
        item->setData(0, Qt::UserRole, value);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(item->data(0, Qt::UserRole), value);
        // Reads the value through the model index as well, the way a view does, and not just
        // through the item.
        tree->setCurrentItem(item);
        QCOMPARE(tree->currentIndex().data(Qt::UserRole), value);
        QCOMPARE(smartTree::getItemId(item), id);
        QCOMPARE(smartTree::getItemSeq(item), seq);

        // A change of text must send its own signal and leave the user data alone; the clone and
        // the stream below are checked for both.
        item->setText(0, "renamed");
        QCOMPARE(changed.count(), 2);
        // The clone belongs to no tree, so the unique_ptr owns it and its children. It has to
        // bring Deep along, although nothing can ask a tree to build children for it.
        std::unique_ptr<QTreeWidgetItem> copy(item->clone());
        QCOMPARE(copy->text(0), QStringLiteral("renamed"));
        QCOMPARE(copy->data(0, Qt::UserRole), value);
        // toString() turns 5 into "5" and an invalid value into an empty text, so the "none" case
        // expects "renamed[](Deep[6:1])".
        QCOMPARE(render(copy.get()), QStringLiteral("renamed[%1](Deep[6:1])").arg(value.toString()));

        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << *item;
        // Read back into an ordinary QTreeWidgetItem, so the stream has to hold the user data in
        // Qt's own item format and not in one that just the tree's items understand.
        QTreeWidgetItem plain;
        QDataStream in(bytes);
        in >> plain;
        QCOMPARE(plain.text(0), QStringLiteral("renamed"));
        QCOMPARE(plain.data(0, Qt::UserRole), value);
    }

    void emptyRowsSelectNothing()
    {
        // Loaded first so that there is a selection and a record table for the empty load to
        // clear.
        tree->CreateTree(Columns, bookRows(), -1);
        QVERIFY(tree->currentItem());
        tree->CreateTree(Columns, {}, -1);
        QCOMPARE(tree->topLevelItemCount(), 0);
        QVERIFY(tree->selectedItems().isEmpty());
        // A recId of -1 is the answer for an unknown record; record 2 was in the first load and
        // must be gone from the table too.
        QCOMPARE(tree->GetTreeRecord(2).recId, -1);
        // A load of no rows must not leave the widget with updates switched off, since it would
        // then stop repainting.
        QVERIFY(tree->updatesEnabled());
    }

    // With -1 for both ids the first record shown is chosen, which is Alpha by sequence and not
    // Gamma, the first row. An id that is not in the rows, 99, leads to the fallback id, and if
    // that is missing too nothing is selected.
    void selectionOnLoad_data()
    {
        QTest::addColumn<int>("selectId");
        QTest::addColumn<int>("fallbackId");
        QTest::addColumn<bool>("expandOnClick");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("expanded");
        QTest::newRow("first record, expanded") << -1 << -1 << true << "Alpha" << QStringList {"Alpha"};
        QTest::newRow("first record, not expanded") << -1 << -1 << false << "Alpha" << QStringList {};
        QTest::newRow("the record asked for, its ancestors opened")
            << 6 << -1 << true << "Deep" << QStringList {"Alpha", "A1"};
        QTest::newRow("gone: the fallback") << 99 << 1 << true << "Gamma" << QStringList {};
        QTest::newRow("both gone: nothing") << 99 << 98 << true << "" << QStringList {};
    }
    void selectionOnLoad()
    {
        QFETCH(int, selectId);
        QFETCH(int, fallbackId);
        QFETCH(bool, expandOnClick);
        QFETCH(QString, selected);
        QFETCH(QStringList, expanded);
        // Set before CreateTree, because the load makes the selection and may expand the selected
        // item.
        host->settings.expandOnClick = expandOnClick;
        tree->fallbackId = fallbackId;
        tree->CreateTree(Columns, bookRows(), selectId);
        const QList<QTreeWidgetItem*> items = tree->selectedItems();
        QCOMPARE(items.isEmpty() ? QString() : items.first()->text(0), selected);
        QCOMPARE(expandedKeys(*tree), expanded);
    }

    void expandedStateAcrossReloads()
    {
        // The extra row gives "Beta child" a child of its own, so that there is something to
        // expand under the closed Beta.
        const QStringList rows0 = bookRows() << row(8, 7, 1, "BC child");
        tree->CreateTree(Columns, rows0, 1);
        itemByKey(*tree, "Alpha")->setExpanded(true);
        itemByKey(*tree, "A1")->setExpanded(true);
        itemByKey(*tree, "Beta child")->setExpanded(true); // below a collapsed item
        // "Beta child" was expanded but hidden under a collapsed parent, and its state is not
        // carried over. Alpha and A1, open from the top down, come back open.
        tree->CreateTree(Columns, rows0, 1);
        QCOMPARE(expandedKeys(*tree), (QStringList {"Alpha", "A1"}));

        // A1 got another sequence number: it comes back collapsed.
        QStringList rows = bookRows();
        rows[4] = row(5, 2, 7, "A1");
        tree->CreateTree(Columns, rows, 1);
        QCOMPARE(expandedKeys(*tree), QStringList {"Alpha"});
    }

    // Beta is clicked while Alpha and A1 are open. Rolling up closes A1 as well as Alpha, not just
    // the top of the branch. The last case has roll-up switched on and shows that it does nothing
    // when expanding on click is off.
    void rollUpOnClick_data()
    {
        QTest::addColumn<bool>("expandOnClick");
        QTest::addColumn<bool>("rollUp");
        QTest::addColumn<QStringList>("expanded");
        QTest::newRow("expand and roll up") << true << true << QStringList {"Beta"};
        QTest::newRow("expand only") << true << false << QStringList {"Alpha", "A1", "Beta"};
        QTest::newRow("neither") << false << true << QStringList {"Alpha", "A1"};
    }
    void rollUpOnClick()
    {
        QFETCH(bool, expandOnClick);
        QFETCH(bool, rollUp);
        QFETCH(QStringList, expanded);
        // Off while the tree is loaded and opened by hand; the settings under test are put in
        // place just before the click.
        host->settings.expandOnClick = false;
        // Without the expand animation the view takes clicks at once.
        tree->setAnimated(false);
        tree->CreateTree(Columns, bookRows(), 1);
        itemByKey(*tree, "Alpha")->setExpanded(true);
        itemByKey(*tree, "A1")->setExpanded(true);
        host->settings.expandOnClick = expandOnClick;
        host->settings.rollUpInactive = rollUp;
        // Taken after the expanding, since the open branch moves Beta down: Alpha, A1, Deep and A2
        // stand above it.
        const QRect rect = tree->visualItemRect(itemByKey(*tree, "Beta"));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(expandedKeys(*tree), expanded);
    }

    void rollUpCollapsesSiblingsOfANestedItem()
    {
        QStringList rows = bookRows();
        // Gives A2 a child, so that it can be open and then be closed.
        rows << row(8, 4, 1, "A2 child");
        tree->CreateTree(Columns, rows, 1);
        for (const char* key : {"Alpha", "A1", "A2", "Beta"})
            itemByKey(*tree, key)->setExpanded(true);
        // Called directly, without a click. The path to A1 stays open, while its sibling A2 and
        // its parent's sibling Beta are closed.
        tree->rollupIfNeeded(itemByKey(*tree, "A1"));
        QCOMPARE(expandedKeys(*tree), (QStringList {"Alpha", "A1"}));
    }

    // The drop put a fresh item at its place; the answer gives it the record
    // and the following siblings their new numbers.
    void addAnswerRenumbersFollowingSiblings_data()
    {
        QTest::addColumn<bool>("withHash");
        QTest::newRow("numbers from the answer") << true;
        QTest::newRow("numbers worked out by the tree") << false;
    }
    void addAnswerRenumbersFollowingSiblings()
    {
        QFETCH(bool, withHash);
        tree->CreateTree(Columns, bookRows(), 5);
        QTreeWidgetItem* alpha = itemByKey(*tree, "Alpha");
        // An ordinary item without id or sequence, as a drop leaves it. Alpha owns it after
        // insertChild, which puts it between A1 and A2.
        auto* fresh = new QTreeWidgetItem(QStringList {"New record"});
        alpha->insertChild(1, fresh);
        // The answer carries the new id 8 but nothing that points to the item, so the fresh item
        // has to be current when the answer arrives.
        tree->setCurrentItem(fresh);
        QSignalSpy selections(tree.get(), &QTreeWidget::itemSelectionChanged);

        QJsonObject answer {{"type", 5}, {"recId", 8}, {"parId", 2}, {"seq", 2}, {"keyText", "New record"},
            {"header", ""}, {"color", ""}};
        // With the hash, record 4 is told its number 3. Without it the tree has to count on from
        // the new record's 2 and arrive at the same 3 for A2.
        if (withHash)
            answer.insert("hashIdSeq", QJsonObject {{"4", 3}});
        tree->HandleAnswer(Enums::RC_AddRecord, json(answer));

        QCOMPARE(render(alpha), QStringLiteral("Alpha[2:1](A1[5:1](Deep[6:1]),New record[8:2],A2[4:3])"));
        QCOMPARE(tree->GetTreeRecord(4).seq, 3);
        QCOMPARE(tree->GetTreeRecord(8).keyText, QStringLiteral("New record"));
        QCOMPARE(tree->currentItem(), fresh);
        QVERIFY(fresh->isSelected());
        // The same item is current before and after, yet the selection signal has to come at least
        // twice, so listeners hear of the item again once it has its record.
        QVERIFY(selections.count() >= 2);
        // The next drop behind A2 names A2's new number.
        QCOMPARE(tree->getPrevSeq(alpha, nullptr), 0);
        // Stands at index 3, after A1, the new record and A2, so its previous sibling is A2, and 3
        // is the number set by the answer and not the loaded 2.
        alpha->addChild(new QTreeWidgetItem(QStringList {"later"}));
        QCOMPARE(tree->getPrevSeq(alpha, alpha->child(3)), 3);
    }

    void moveAnswer()
    {
        tree->CreateTree(Columns, bookRows(), 1);
        QTreeWidgetItem* gamma = itemByKey(*tree, "Gamma");
        // Called before the item is taken out, while its old parent and position can still be read
        // from the tree.
        tree->RememberMove(gamma);
        tree->takeTopLevelItem(2);
        itemByKey(*tree, "Alpha")->insertChild(0, gamma);
        // The hash maps record ids to new sequences: the moved record gets 1, and A1 and A2 shift
        // to 2 and 3. Id 99 belongs to no record and must not add one to the table, which is
        // checked below.
        const QJsonObject data {{"id", 1}, {"updateSeq", 1}, {"parentId", 2},
            {"hashIdSeq", QJsonObject {{"1", 1}, {"5", 2}, {"4", 3}, {"99", 4}}}};
        tree->HandleAnswer(Enums::RC_MoveRecord, json({{"type", 8}, {"status", 0}, {"data", data}}));
        QCOMPARE(render(itemByKey(*tree, "Alpha")),
            QStringLiteral("Alpha[2:1](Gamma[1:1],A1[5:2](Deep[6:1]),A2[4:3])"));
        QCOMPARE(tree->GetTreeRecord(1).parId, 2);
        QCOMPARE(tree->GetTreeRecord(99).recId, -1);
        QVERIFY(!tree->HasPendingMove());
    }

    void refusedMoveIsUndone()
    {
        tree->CreateTree(Columns, bookRows(), 1);
        // The rendered text holds places and numbers but no expanded state, so that is checked
        // separately at the end.
        const QString before = render(*tree);
        QTreeWidgetItem* alpha = itemByKey(*tree, "Alpha");
        alpha->setExpanded(true);
        tree->RememberMove(alpha);
        // Taking an item out of a QTreeWidget loses its expanded state, so undoing the move has to
        // open Alpha again as well as put it back.
        tree->takeTopLevelItem(0);
        itemByKey(*tree, "Gamma")->addChild(alpha);
        // Status 1 is a refusal, in contrast to the 0 in moveAnswer. The record table must still
        // give parent 0 for Alpha, although the item was under Gamma for a while.
        tree->HandleAnswer(Enums::RC_MoveRecord, json({{"type", 8}, {"status", 1}, {"error", "refused"}}));
        QCOMPARE(render(*tree), before);
        QCOMPARE(tree->currentItem(), alpha);
        QVERIFY(alpha->isExpanded());
        QCOMPARE(tree->GetTreeRecord(2).parId, 0);
    }

    void itemUpdates()
    {
        tree->CreateTree(Columns, {}, -1);
        // Renaming an unknown record reports false and must not create an entry, which the next
        // check confirms.
        QVERIFY(!tree->UpdateKeyValue(1, "x"));
        QCOMPARE(tree->GetTreeRecord(1).recId, -1);

        tree->CreateTree(Columns, bookRows(), 1);
        // -1 names no record, so no item may take on the hidden look.
        tree->HideRestoreRecord(-1, true);
        QVERIFY(!render(*tree).contains("~"));
        tree->HideRestoreRecord(1, true);
        QVERIFY(render(*tree).endsWith("~Gamma[1:3]"));
        QVERIFY(tree->GetTreeRecord(1).del);
        tree->HideRestoreRecord(1, false);
        // The comma is part of the check: "~Gamma[1:3]" also ends in "Gamma[1:3]", so without it a
        // mark left behind would go unnoticed.
        QVERIFY(render(*tree).endsWith(",Gamma[1:3]"));

        // The tags have to stay in the title as plain characters. Gamma was selected on load, so
        // it is also the current item compared next.
        QVERIFY(tree->UpdateKeyValue(1, "<b>Gamma</b>"));
        QCOMPARE(itemByKey(*tree, "<b>Gamma</b>"), tree->currentItem());
        // The unknown id 77 gives an empty string in its place, so the keys keep the positions of
        // the ids asked for.
        QCOMPARE(tree->GetRecordKeys({"1", "77", "5"}), (QStringList {"<b>Gamma</b>", "", "A1"}));

        // The property "name" ends up in the record's header, not in its keyText.
        QVERIFY(tree->UpdateKeyFieldProp(1, {{"name", "Head"}, {"color", "#00ff00"}}));
        QCOMPARE(tree->GetTreeRecord(1).header, QStringLiteral("Head"));
        QCOMPARE(tree->GetTreeRecord(1).color, QStringLiteral("#00ff00"));
    }

    // The answer's three forms (UTF-8 bytes, one text, split rows) give the
    // same items and the same record table: titles beyond ASCII and with
    // bars, headers and colours shared between records, and a rename that
    // a reload undoes.
    void recordTableFromEachForm_data()
    {
        QTest::addColumn<int>("form");
        QTest::newRow("UTF-8 bytes") << 0;
        QTest::newRow("one text") << 1;
        QTest::newRow("rows") << 2;
    }
    void recordTableFromEachForm()
    {
        QFETCH(int, form);
        // Like row(), but with header and colour filled in, which the shared record table checks
        // need.
        const auto line = [](int id, int parId, int seq, const QString& key, const QString& del,
                              const QString& header, const QString& color) {
            return QStringList {
                QString::number(id), QString::number(parId), QString::number(seq), key, del, header, color}
                .join("||,");
        };
        // The ids come in the order 3, 1, 2, 4, so neither the order of the items nor that of the
        // table can simply follow the rows. Records 3 and 1 share header and colour, and record 4
        // has an empty title.
        const QStringList rows {line(3, 0, 1, QString::fromUtf8("Ёлка|1"), "0", "Head", "#ff0000"),
            line(1, 3, 1, QString::fromUtf8("Über"), "1", "Head", "#ff0000"),
            line(2, 3, 2, QString::fromUtf8("日本 😀"), "0", QString::fromUtf8("Kopf ä"), ""),
            line(4, 0, 2, "", "0", "", "#00ff00")};
        const QString text = rows.join("||:");
        // Used for the first load and again for the reload at the end, so both go through the form
        // under test; record 1 is selected each time.
        const auto load = [&] {
            if (form == 0)
                tree->CreateTreeFromUtf8(Columns, text.toUtf8(), 1);
            else if (form == 1)
                tree->CreateTreeFromText(Columns, text, 1);
            else
                tree->CreateTree(Columns, rows, 1);
        };
        load();
        const QString expected = QString::fromUtf8("Ёлка|1[3:1](~Über[1:1],日本 😀[2:2]),[4:2]");
        QCOMPARE(render(*tree), expected);
        QCOMPARE(tree->currentItem()->text(0), QString::fromUtf8("Über"));
        const treeRecord one = tree->GetTreeRecord(1);
        QCOMPARE(one.parId, 3);
        QCOMPARE(one.seq, 1);
        QVERIFY(one.del);
        QCOMPARE(one.header, QStringLiteral("Head"));
        QCOMPARE(one.color, QStringLiteral("#ff0000"));
        QCOMPARE(tree->GetTreeRecord(2).header, QString::fromUtf8("Kopf ä"));
        QCOMPARE(tree->GetTreeRecord(2).color, QString());
        QCOMPARE(tree->GetTreeRecord(4).color, QStringLiteral("#00ff00"));
        // Listed by id although the rows came in another order, with the entry's key equal to the
        // record's own id.
        QStringList listed;
        for (const recordTable::Entry& e : tree->Records())
            listed << QStringLiteral("%1=%2/%3").arg(e.key).arg(e.record.recId).arg(e.record.keyText);
        QCOMPARE(listed,
            (QStringList {QString::fromUtf8("1=1/Über"), QString::fromUtf8("2=2/日本 😀"),
                QString::fromUtf8("3=3/Ёлка|1"), "4=4/"}));

        QSignalSpy changed(tree.get(), &QTreeWidget::itemChanged);
        QVERIFY(tree->UpdateKeyValue(1, QString::fromUtf8("Neu ü")));
        // One rename, one signal; the change must not be announced twice.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(tree->currentItem()->text(0), QString::fromUtf8("Neu ü"));
        QCOMPARE(tree->GetTreeRecord(1).keyText, QString::fromUtf8("Neu ü"));
        // Renaming record 1 must leave its header alone, as well as the title of record 3, which
        // has the same header and colour.
        QCOMPARE(tree->GetTreeRecord(1).header, QStringLiteral("Head"));
        QCOMPARE(tree->GetRecordKeys({"1", "3"}),
            (QStringList {QString::fromUtf8("Neu ü"), QString::fromUtf8("Ёлка|1")}));
        // The rows still hold the old title, so the reload must bring it back in the items and in
        // the table; a renamed text kept from before would show here.
        load();
        QCOMPARE(render(*tree), expected);
        QCOMPARE(tree->GetTreeRecord(1).keyText, QString::fromUtf8("Über"));
    }

    void navigateSkipsItemsWithoutRecord()
    {
        tree->CreateTree(Columns, bookRows(), 1);
        // Without user data A1 has no record id. Record 6 lies below it and is no longer found,
        // while A2, the sibling after it, still is.
        itemByKey(*tree, "A1")->setData(0, Qt::UserRole, QVariant());
        QVERIFY(!tree->NavigateToItem(6));
        // A search that finds nothing also clears the selection; Gamma does not stay selected.
        QVERIFY(tree->selectedItems().isEmpty());
        QVERIFY(tree->NavigateToItem(4));
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("A2"));
    }

    // Records each under the one before, deeper than a stack has frames
    // for: the tree is built, its deepest record found and shown, its levels
    // expanded, rebuilt (saving and restoring that state, tearing the old
    // items down), and torn down.
    void deepChainRebuildsAndTearsDown()
    {
        const int depth = 100000;
        QStringList rows;
        rows.reserve(depth + 1);
        // Record 1 has parent 0 and each later one has the record before it as parent, so an id is
        // also its level.
        for (int id = 1; id <= depth; ++id)
            rows << row(id, id - 1, 1, QString::number(id));
        // A cycle and a self parent below the chain change nothing.
        rows << row(depth + 1, depth + 1, 1, "self") << row(depth + 2, depth + 3, 1, "x")
             << row(depth + 3, depth + 2, 1, "y");
        tree->setAnimated(false);
        tree->CreateTree(Columns, rows, depth);
        QVERIFY(tree->currentItem());
        QCOMPARE(tree->currentItem()->text(0), QString::number(depth));
        QCOMPARE(tree->topLevelItemCount(), 1);
        // The user data is "id:sequence", so the deepest record is looked up as "100000:1".
        QVERIFY(tree->findByUserDataTopLevel(QVariant(QStringLiteral("%1:1").arg(depth))));
        QVERIFY(tree->NavigateToItem(1));
        QTreeWidgetItem* item = tree->topLevelItem(0);
        // Opens levels 1 to 99, the state that the rebuild below has to save and restore.
        for (int level = 1; level < 100 && item; ++level) {
            item->setExpanded(true);
            item = item->child(0);
        }
        tree->CreateTree(Columns, rows, depth / 2);
        QCOMPARE(tree->currentItem()->text(0), QString::number(depth / 2));
        // The 99 levels opened above are open again after the rebuild, and no more than those,
        // although the selected record sits at level 50000.
        QCOMPARE(expandedKeys(*tree).size(), 99);
        QVERIFY(tree->topLevelItem(0)->child(0)->child(0)->isExpanded());
        tree->collapseItemAndChildren(tree->topLevelItem(0));
        QVERIFY(!tree->topLevelItem(0)->isExpanded());
        tree->updateTreeWidgetData();
        QTreeWidgetItem* copy = tree->topLevelItem(0)->clone();
        // The clone belongs to no tree and has to be freed here. An ordinary delete of a
        // QTreeWidgetItem deletes children from within the destructor, one nested call per level,
        // which this depth would not survive.
        treeItem::deleteBranches({copy});
        tree->CreateTree(Columns, rows, depth);
        // Destroyed here and not in cleanup(), so that tearing down the full chain is part of this
        // test; the later reset of an empty pointer does nothing.
        tree.reset();
    }

    // Deleting a record takes its whole branch; a deep one too.
    void deleteTakesADeepBranch()
    {
        const int depth = 100000;
        QStringList rows {row(1, 0, 1, "top"), row(2, 0, 2, "second")};
        // Record 3 hangs from "second" and each later one from the record before it, which makes
        // one branch of 99997 records below record 2.
        for (int id = 3; id < depth; ++id)
            rows << row(id, id == 3 ? 2 : id - 1, 1, QString::number(id));
        tree->setAnimated(false);
        // Record 2 is selected on load because UpdateAfterDel removes the current item.
        tree->CreateTree(Columns, rows, 2);
        tree->UpdateAfterDel();
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("top"));
    }

    void deleteRemovesCurrentItem()
    {
        // A2 is current. The record to select after the deletion is the one shown directly above
        // it, so the result depends on whether A1 is open.
        tree->CreateTree(Columns, bookRows(), 4);
        QCOMPARE(tree->GetSelectRecIdAfterDel(), 5); // A1, collapsed
        itemByKey(*tree, "A1")->setExpanded(true);
        QCOMPARE(tree->GetSelectRecIdAfterDel(), 6); // Deep is shown above A2
        tree->NavigateToItem(5);
        QCOMPARE(tree->GetSelectRecIdAfterDel(), 2); // a first child: its parent
        tree->UpdateAfterDel();
        // Deep goes with its parent A1. A2 keeps its sequence 2: a deletion does not renumber the
        // siblings that remain.
        QCOMPARE(render(itemByKey(*tree, "Alpha")), QStringLiteral("Alpha[2:1](A2[4:2])"));
    }
};

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestBookviewTree)
#include "tst_bookview_tree.moc"
