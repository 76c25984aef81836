// Drops on the record tree (records moved, records created from the record
// toolbox, branch imports) through the real drop handlers, and the tree's
// context menu.
#include "bookview/page/formBook.h"
#include "bookview/tree/smartContextMenu.h"
#include "bookview/tree/smartTree.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "tests/bookview/BookPageRoad.h"
#include "tests/bookview/DragDelivery.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/TreeItems.h"

#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {
// The tests tell the two templates apart by the name of the record made from them, which is the
// header of the first column: H1 or H2. The second column of Template2, N, ends up as one row in
// tNumber, which toolboxDragLandsOnTheTree() counts.
const QString Template1 = QStringLiteral("{\"data\":[{\"color\":\"\",\"header\":\"H1\",\"type\":1}]}");
const QString Template2 = QStringLiteral("{\"data\":[{\"color\":\"#00ff00\",\"header\":\"H2\",\"type\":1},{"
                                         "\"color\":\"\",\"header\":\"N\",\"type\":3}]}");

// BelowAll and Top are measured from the viewport alone, so they also work on an empty tree; the
// other positions need a record with a visible row. The data tables carry the value as int and the
// tests cast it back with Where(where).
enum Where { On, Above, Below, Indent, BelowAll, BelowLast, Top };

// The records of the fixture book gone: an empty tree.
const QString NoRecords = QStringLiteral("DELETE FROM tString; DELETE FROM tBookmarks; DELETE FROM tMain;");

// Builds what a drag from the record toolbox carries, but with a template index of the test's
// choosing. The real function fills in the formats first and setData() then replaces the index, so
// values a toolbox row would not give, such as "2" or "x", can be dropped too. The caller owns the
// result.
QMimeData* toolboxMime(const QByteArray& index)
{
    QMimeData* mime = formBook::ToolboxMimeData(formBook::RecordToolbox, 1, QString());
    mime->setData("kestBook/rtoolbox", index);
    return mime;
}
} // namespace

// Each test gets a fresh book and page from init(), drops mime data on the tree's viewport or
// triggers one of its actions, and then compares three things: the signal the tree emitted, the
// items in the view, and the rows in the book file. The fixture starts with seven records, so the
// next new one gets id 8. Sequences count from 1 under each parent, and a prevSeq of 0 means
// "before the first".
class TestBookviewTreeDrop : public QObject
{
    Q_OBJECT

    std::unique_ptr<PageTestServices> services;
    // Declared after the services so that it is destroyed before them; cleanup() empties it after
    // each test anyway.
    std::unique_ptr<BookPageFixture> fx;

    // Asks the page each time instead of keeping a pointer, because some tests delete the page and
    // make another one.
    smartTree* tree() const { return fx->page->tree(); }
    // A point of the viewport relative to the record titled `key`.
    QPoint point(const QString& key, Where where) const
    {
        // These two cases come before the item lookup, since on an empty tree there is no record
        // for `key` to find.
        if (where == BelowAll)
            return QPoint(tree()->viewport()->width() / 2, tree()->viewport()->height() - 3);
        if (where == Top)
            return QPoint(tree()->viewport()->width() / 2, 3);
        QTreeWidgetItem* item = fx->item(key);
        // The rectangle is only meaningful for a row that is laid out. A record below a collapsed
        // parent has an empty one, so callers expand the parent first.
        const QRect r = tree()->visualItemRect(item);
        switch (where) {
        case Above:
            // One pixel inside the edge: still on this row, but close enough to its border to
            // count as between two rows.
            return QPoint(r.center().x(), r.top() + 1);
        case Below:
            return QPoint(r.center().x(), r.bottom() - 1);
        case Indent:
            // The item's rectangle starts after the indentation, so four pixels to the left of it
            // is level with the row but off the item.
            return QPoint(r.left() - 4, r.center().y());
        case BelowLast: // where a new row would lie
            // Half a row below the bottom edge. A last row covering y 40 to 59 gives 59 + 10 = 69,
            // the middle of the empty strip from 60 to 79.
            return QPoint(r.center().x(), r.bottom() + r.height() / 2);
        default:
            return r.center();
        }
    }
    // Drags the record titled `key` within the tree to the point.
    Qt::DropAction move(const QString& key, QPoint to)
    {
        tree()->setCurrentItem(fx->item(key));
        // The model hands over ownership of the mime data, and here no drag object takes it, so
        // the test has to free it.
        std::unique_ptr<QMimeData> mime(tree()->model()->mimeData({tree()->currentIndex()}));
        // The tree itself is passed as the second argument, where drops from a toolbox pass the
        // page. moves() then finds the tree in InternalMove mode, while dragEnterFormats() finds
        // it in DragDrop.
        return DragDelivery::deliver(
            mime.get(), tree(), tree()->viewport(), to, Qt::CopyAction | Qt::MoveAction);
    }
    // Opens the context menu at the point; returns the texts of its enabled
    // entries (empty when no menu opened), running `act` while it is open.
    QStringList menuAt(QPoint pos, std::function<void(QMenu*)> act = {})
    {
        QStringList texts;
        bool looked = false;
        // The timer is armed before the menu opens because an open menu can keep treeContextMenu()
        // from returning. The function then runs while the menu is up. When no menu opens, it runs
        // in the wait below and finds no popup.
        QTimer::singleShot(30, [&] {
            looked = true;
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Disabled entries stay in the list, in parentheses, for example "(Export)".
            // Separators are left out, so an entry's index counts real entries only: "Hide" is
            // number 4.
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    texts << (a->isEnabled() ? a->text() : QStringLiteral("(%1)").arg(a->text()));
            // Runs after the texts are gathered, so the returned list shows the menu as it opened,
            // even when `act` changes an entry.
            if (act)
                act(menu);
            menu->close();
        });
        tree()->treeContextMenu(pos);
        // The lambda refers to locals of this function, so the function waits until it has run
        // before returning them.
        if (!QTest::qWaitFor([&] { return looked; }))
            QTest::qFail("the menu was never looked at", __FILE__, __LINE__);
        return texts;
    }
    // The actions are found below the tree by object name, so a test can trigger one without
    // opening the menu.
    QAction* action(const char* name) const { return tree()->findChild<QAction*>(QLatin1String(name)); }
    // The titles of the items below the record `parentId` (0: the top level).
    QString titlesUnder(int parentId) const
    {
        QTreeWidgetItem* parent = parentId == 0 ? tree()->invisibleRootItem() : tree()->itemFor(parentId);
        // A readable marker instead of a null dereference: the comparison in the test then fails
        // and names the missing id.
        if (!parent)
            return QStringLiteral("(no item %1)").arg(parentId);
        // Children are built on demand, so a record that was never expanded may not have its items
        // yet. Without this call the list could come out too short.
        tree()->buildChildren(parent);
        QStringList titles;
        for (int i = 0; i < parent->childCount(); ++i)
            titles << parent->child(i)->text(0);
        return titles.join(QLatin1Char(','));
    }

private slots:
    void initTestCase() { services = std::make_unique<PageTestServices>(); }
    void init()
    {
        fx = std::make_unique<BookPageFixture>();
        QVERIFY(fx->ok);
        // Given to the host before makePage(), so the page finds them from the start. Texts, tips
        // and icons are parallel lists of the same length.
        fx->host->templates = QStringList {Template1, Template2};
        fx->host->templateTips = QStringList {"one", "two"};
        fx->host->templateIcons = {QIcon(), QIcon()};
        fx->makePage();
        // The children of Alpha are drop targets in many rows. If Alpha were collapsed, A1 and A2
        // would have no rectangle and point() would aim nowhere useful.
        QVERIFY(fx->item("Alpha")->isExpanded());
    }
    void cleanup() { fx.reset(); }

    void dragEnterFormats_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("field type") << QStringList {"kestBook/ftoolbox"} << false;
        QTest::newRow("text") << QStringList {"text/plain"} << false;
        QTest::newRow("record toolbox")
            << QStringList {"kestBook/rtoolbox", "application/x-qabstractitemmodeldatalist"} << true;
        QTest::newRow("import") << QStringList {"kestBook/rimport",
            "application/x-qabstractitemmodeldatalist"}
                                << true;
    }
    void dragEnterFormats()
    {
        QFETCH(QStringList, formats);
        QFETCH(bool, accepted);
        QMimeData mime;
        // The program hands this to the drag, which owns it; here the test does.
        const std::unique_ptr<QMimeData> toolbox(
            formBook::ToolboxMimeData(formBook::RecordToolbox, 0, QString()));
        // The item view format carries Qt's own encoding of the dragged cells, so its bytes are
        // copied from real toolbox data. The other formats just get "0", which for the record
        // toolbox means the first template.
        for (const QString& f : formats)
            mime.setData(
                f, f == "application/x-qabstractitemmodeldatalist" ? toolbox->data(f) : QByteArray("0"));
        QSignalSpy added(tree(), &smartTree::NewItem);
        // An accepted import asks for the archive: the chooser is cancelled.
        ModalAnswerer answerer;
        DragDelivery::deliver(&mime, fx->page, tree()->viewport(), point("Gamma", On));
        // One dialog for the import row and none for the others: the refused formats must not open
        // anything either.
        QCOMPARE(answerer.count(), accepted && formats.contains("kestBook/rimport") ? 1 : 0);
        QCOMPARE(DragDelivery::accepted, accepted);
        // Holds for refused drags as well, so every row checks it.
        QCOMPARE(tree()->dragDropMode(), QAbstractItemView::DragDrop);
        // Of the four rows only "record toolbox" emits NewItem. The import is accepted but ends at
        // the cancelled chooser.
        QCOMPARE(added.size(), accepted && !formats.contains("kestBook/rimport") ? 1 : 0);
    }

    // ------------------------------------------------------ new records

    // Every drop position: the signal's place, the ids under the parent in
    // the book, the titles under it in the view, and the same after the book
    // is opened again.
    void newRecord_data()
    {
        QTest::addColumn<QString>("sql"); // changes to the fixture book
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("where");
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<int>("parentId");
        QTest::addColumn<int>("prevSeq");
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QString>("order"); // ids under the parent, from the book
        QTest::addColumn<QString>("titles"); // under the parent, in the view
        // A2 has sequence 2, so a drop below it reports parent 2 and prevSeq 2. The children 5,4
        // become 5,4,8.
        QTest::newRow("plain record below the last child")
            << QString() << "A2" << int(Below) << QByteArray("-1") << 2 << 2 << QString() << "5,4,8"
            << "A1,A2,New record";
        QTest::newRow("second template on a record without children")
            << QString() << "Gamma" << int(On) << QByteArray("1") << 1 << 0 << Template2 << "8"
            << "New record";
        // The drop lands on Alpha itself, yet prevSeq is 2: the sequence of its last child A2, not
        // Alpha's own.
        QTest::newRow("on a record with children: its last child")
            << QString() << "Alpha" << int(On) << QByteArray("-1") << 2 << 2 << QString() << "5,4,8"
            << "A1,A2,New record";
        QTest::newRow("first template above the first child")
            << QString() << "A1" << int(Above) << QByteArray("0") << 2 << 0 << Template1 << "8,5,4"
            << "New record,A1,A2";
        // Record 3 is at the top level of the book but has no title in the view. The row above
        // Gamma is Alpha with sequence 1, so prevSeq is 1 and the new record goes straight after
        // Alpha, ahead of record 3: 2,8,3,1.
        QTest::newRow("between two top-level records")
            << QString() << "Gamma" << int(Above) << QByteArray("-1") << 0 << 1 << QString() << "2,8,3,1"
            << "Alpha,New record,Gamma";
        // The row belongs to A1, a child of Alpha, but a point in the indentation leaves that
        // level: parent 0 and prevSeq 0 put the record before Alpha.
        QTest::newRow("in the indentation: first top-level record")
            << QString() << "A1" << int(Indent) << QByteArray("0") << 0 << 0 << Template1 << "8,2,3,1"
            << "New record,Alpha,Gamma";
        QTest::newRow("just below the last row")
            << QString() << "Gamma" << int(BelowLast) << QByteArray("-1") << 0 << 3 << QString() << "2,3,1,8"
            << "Alpha,Gamma,New record";
        QTest::newRow("below all items")
            << QString() << "Gamma" << int(BelowAll) << QByteArray("-1") << 0 << 3 << QString() << "2,3,1,8"
            << "Alpha,Gamma,New record";
        QTest::newRow("on an empty tree, where the new row lies")
            << NoRecords << QString() << int(Top) << QByteArray("-1") << 0 << 0 << QString() << "8"
            << "New record";
        QTest::newRow("on an empty tree, below")
            << NoRecords << QString() << int(BelowAll) << QByteArray("-1") << 0 << 0 << QString() << "8"
            << "New record";
        // Two templates have the indexes 0 and 1. Index 2 falls back to a plain record with an
        // empty template text instead of dropping nothing.
        QTest::newRow("index beyond the templates")
            << QString() << "Gamma" << int(On) << QByteArray("2") << 1 << 0 << QString() << "8"
            << "New record";
        // QByteArray::toInt() yields 0 for text that is not a number, which fits the first
        // template expected here.
        QTest::newRow("no number") << QString() << "Gamma" << int(On) << QByteArray("x") << 1 << 0
                                   << Template1 << "8"
                                   << "New record";
    }
    void newRecord()
    {
        QFETCH(QString, sql);
        QFETCH(QString, key);
        QFETCH(int, where);
        QFETCH(QByteArray, index);
        QFETCH(int, parentId);
        QFETCH(int, prevSeq);
        QFETCH(QString, templateText);
        QFETCH(QString, order);
        QFETCH(QString, titles);
        // Rows with SQL need another book, so the one from init() is thrown away and the page is
        // built on the changed data. The templates have to be set again because the host is new as
        // well.
        if (!sql.isEmpty()) {
            fx.reset();
            fx = std::make_unique<BookPageFixture>(QStringLiteral("Book"), sql);
            QVERIFY(fx->ok);
            fx->host->templates = QStringList {Template1, Template2};
            fx->makePage();
            QCOMPARE(tree()->topLevelItemCount(), 0);
        }
        QSignalSpy added(tree(), &smartTree::NewItem);
        std::unique_ptr<QMimeData> mime(toolboxMime(index));
        DragDelivery::deliver(mime.get(), fx->page, tree()->viewport(), point(key, Where(where)));
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.at(0).at(0).toInt(), parentId);
        QCOMPARE(added.at(0).at(1).toInt(), prevSeq);
        QCOMPARE(added.at(0).at(2).toString(), templateText);
        // The page asked for the record; the new item is the record's, current.
        QTreeWidgetItem* current = tree()->currentItem();
        // The drop has to run the whole way before this line: signal, request to the engine,
        // reply, and the new item made current.
        QCOMPARE(current->text(0), QStringLiteral("New record"));
        // The id is 8 in the emptied book too, so ids of deleted records are not handed out again.
        QCOMPARE(smartTree::getItemId(current), 8);
        QCOMPARE(fx->page->currentRecordId(), 8);
        QCOMPARE(titlesUnder(parentId), titles);
        // The inner SELECT does the sorting, since group_concat() itself simply joins the rows in
        // the order it receives them.
        QCOMPARE(
            fx->sqlite(QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM tMain WHERE parId=%1 "
                                      "ORDER BY sequence)")
                           .arg(parentId)),
            order);
        if (!templateText.isEmpty())
            QCOMPARE(fx->sqlite("SELECT name FROM tMain WHERE id=8"),
                templateText == Template1 ? QStringLiteral("H1") : QStringLiteral("H2"));
        // The book opened again shows the records where the drop put them.
        delete fx->page;
        // The fixture still holds the pointer, so it is cleared before anything else can use the
        // deleted page.
        fx->page = nullptr;
        BookPageFixture::flushDeletes();
        fx->makePage();
        // The first check saw the item the drop inserted, this one the items read back from the
        // book. A difference would mean view and storage disagree on the position.
        QCOMPARE(titlesUnder(parentId), titles);
    }

    // The whole road: a press and a move on the record toolbox start the
    // drag that lands on the tree.
    void toolboxDragLandsOnTheTree()
    {
        DragDelivery drag;
        drag.target = tree()->viewport();
        // The drop point is set here; the mouse move further down only has to start the drag, not
        // reach the tree.
        drag.at = point("Gamma", On);
        auto* records = fx->child<QTableWidget>("tbl_RecordToolbox");
        const QPoint p = records->visualItemRect(records->item(2, 0)).center();
        records->setCurrentCell(2, 0);
        // Thirty pixels is well beyond Qt's default start distance of ten, so the move counts as a
        // drag and not as a click.
        DragDelivery::pressAndMove(records->viewport(), p, p + QPoint(0, 30));
        QCOMPARE(drag.drags, 1);
        // Toolbox row 2 gives the template with index 1, hence a record named H2 below Gamma,
        // which has id 1.
        QCOMPARE(fx->sqlite("SELECT parId || ':' || name FROM tMain WHERE id=8"), QStringLiteral("1:H2"));
        QCOMPARE(
            fx->sqlite("SELECT count(*) || ':' || name FROM tNumber WHERE recId=8"), QStringLiteral("1:N"));
    }

    // ------------------------------------------------------ imports

    void importDrops_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("where");
        QTest::addColumn<int>("parentId");
        QTest::addColumn<int>("prevSeq");
        // A drop on A1 makes it the parent, id 5, and reports 1 as the previous sequence.
        QTest::newRow("on an item") << "A1" << int(On) << 5 << 1;
        QTest::newRow("below all items") << "Gamma" << int(BelowAll) << 0 << 3;
        QTest::newRow("just below the last row") << "Gamma" << int(BelowLast) << 0 << 3;
        // Only the strip below the last row counts as top level. A point still inside Gamma's row,
        // near its lower edge, makes Gamma the parent: 1 and 3.
        QTest::newRow("just below a top-level item") << "Gamma" << int(Below) << 1 << 3;
        QTest::newRow("above an item with a previous sibling") << "A2" << int(Above) << 2 << 1;
        // An import reports 1 above A1, where a new record at the same point reports 0. The two
        // kinds of drop have separate expectations, so a change for one must not be copied to the
        // other unseen.
        QTest::newRow("above a first child") << "A1" << int(Above) << 2 << 1;
        QTest::newRow("below a child") << "A2" << int(Below) << 2 << 2;
        QTest::newRow("in the indentation") << "A2" << int(Indent) << 0 << 2;
    }
    void importDrops()
    {
        QFETCH(QString, key);
        QFETCH(int, where);
        QFETCH(int, parentId);
        QFETCH(int, prevSeq);
        QSignalSpy imports(tree(), &smartTree::ImportIntoTree);
        const int items = tree()->topLevelItemCount();
        std::unique_ptr<QMimeData> mime(formBook::ToolboxMimeData(formBook::ImportItem, 0, QString()));
        // The drop opens the archive chooser, which is cancelled here.
        QStringList chooser;
        ModalAnswerer answerer;
        answerer.setHandler([&](QWidget* w) {
            if (qobject_cast<QFileDialog*>(w))
                chooser << w->windowTitle();
        });
        DragDelivery::deliver(mime.get(), fx->page, tree()->viewport(), point(key, Where(where)));
        QCOMPARE(chooser, QStringList {QStringLiteral("Choose a file")});
        // The signal is emitted once and the chooser opens once; since the chooser is cancelled,
        // neither the view nor the book may change.
        QCOMPARE(imports.size(), 1);
        QCOMPARE(imports.at(0).at(0).toInt(), parentId);
        QCOMPARE(imports.at(0).at(1).toInt(), prevSeq);
        QCOMPARE(tree()->topLevelItemCount(), items);
        QCOMPARE(fx->sqlite("SELECT count(*) FROM tMain"), QStringLiteral("7"));
    }

    void importOnAnEmptyTree()
    {
        // Empties only the view by building it from no rows. The book keeps its records, unlike in
        // the newRecord() rows that use NoRecords.
        tree()->CreateTree({"id", "parId", "sequence", "value", "del", "name", "color"}, {}, -1);
        QSignalSpy imports(tree(), &smartTree::ImportIntoTree);
        QSignalSpy added(tree(), &smartTree::NewItem);
        std::unique_ptr<QMimeData> mime(formBook::ToolboxMimeData(formBook::ImportItem, 0, QString()));
        DragDelivery::deliver(mime.get(), fx->page, tree()->viewport(), QPoint(20, 20));
        QCOMPARE(imports.size(), 0);
        QCOMPARE(added.size(), 0);
    }

    // ------------------------------------------------------ moves

    void moves_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("where");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("parentId");
        QTest::addColumn<int>("prevSeq");
        QTest::addColumn<QString>("stored"); // parId:sequence of the moved record
        // A1 already has the child Deep with sequence 1, so Gamma becomes 5:2.
        QTest::newRow("on a record: its last child") << "Gamma"
                                                     << "A1" << int(On) << 1 << 5 << 1 << "5:2";
        QTest::newRow("on a record without children") << "A2"
                                                      << "Gamma" << int(On) << 4 << 1 << 0 << "1:1";
        // Placed after Alpha with its sequence 1, so A2 is stored as 0:2 and the records behind it
        // have to make room.
        QTest::newRow("between the first two top-level records")
            << "A2"
            << "Gamma" << int(Above) << 4 << 0 << 1 << "0:2";
        QTest::newRow("just below the last row: the last top-level record")
            << "A2"
            << "Gamma" << int(BelowLast) << 4 << 0 << 3 << "0:4";
        // Deep lies below A1, which lies below Alpha. Moving Alpha there would cut the branch off
        // from the root, so the signal carries Alpha's present place, parent 0 and prevSeq 0, and
        // the stored 0:1 stays.
        QTest::newRow("on an own descendant: stays") << "Alpha"
                                                     << "Deep" << int(On) << 2 << 0 << 0 << "0:1";
    }
    void moves()
    {
        QFETCH(QString, key);
        QFETCH(QString, target);
        QFETCH(int, where);
        QFETCH(int, id);
        QFETCH(int, parentId);
        QFETCH(int, prevSeq);
        QFETCH(QString, stored);
        // Expanded before the point is taken: this gives Deep a row, and it pushes A2 and Gamma
        // down.
        fx->item("A1")->setExpanded(true);
        QSignalSpy moved(tree(), &smartTree::MoveItem);
        const QPoint to = point(target, Where(where));
        // An item view in Qt removes the dragged rows itself when its drag ends as a MoveAction.
        // The drop therefore reports CopyAction although the record has moved.
        QCOMPARE(move(key, to), Qt::CopyAction);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.at(0).at(0).toInt(), id);
        QCOMPARE(moved.at(0).at(1).toInt(), parentId);
        QCOMPARE(moved.at(0).at(2).toInt(), prevSeq);
        QCOMPARE(tree()->dragDropMode(), QAbstractItemView::InternalMove);
        QTreeWidgetItem* item = fx->item(key);
        QCOMPARE(tree()->currentItem(), item);
        // A top-level item has no parent item, which matches parent id 0 in the book.
        QCOMPARE(item->parent() ? smartTree::getItemId(item->parent()) : 0, parentId);
        QCOMPARE(fx->sqlite(QStringLiteral("SELECT parId || ':' || sequence FROM tMain WHERE id=%1").arg(id)),
            stored);
        // Only one item for the record, whatever happened.
        TreeItems::buildAll(tree());
        // A leftover copy could sit in a branch that is not built yet, so the whole tree is built
        // before counting.
        QCOMPARE(tree()->findItems(key, Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
    }

    // ------------------------------------------------------ context menu

    void menuEntries()
    {
        QCOMPARE(menuAt(point("Gamma", On)),
            (QStringList {"Edit", "Properties", "Save as template", "Export", "Hide", "Delete ?"}));
        // Empty space and an item without record data open nothing.
        QCOMPARE(menuAt(point("Gamma", BelowAll)), QStringList());
        tree()->addTopLevelItem(new QTreeWidgetItem(QStringList {"New record"}));
        // The item was added by hand and carries a title but no record, so the click hits a row
        // and still opens no menu.
        QCOMPARE(menuAt(point("New record", On)), QStringList());
    }

    void entriesEmitTheirSignals()
    {
        QSignalSpy edit(tree(), &smartTree::EditRecord);
        QSignalSpy props(tree(), &smartTree::OpenRecordProperties);
        QSignalSpy save(tree(), &smartTree::SaveAsTemplate);
        QSignalSpy exported(tree(), &smartTree::ExportBranch);
        tree()->setCurrentItem(fx->item("A1"));
        // Emptied so that the one template found afterwards can only be the one saved here.
        fx->host->templates.clear();
        fx->host->templateTips.clear();
        fx->host->templateIcons.clear();
        action("actionSaveAsTemplate")->trigger();
        // Export opens the export dialog, which is cancelled here.
        QStringList dialogs;
        ModalAnswerer answerer;
        answerer.setHandler([&](QWidget* w) { dialogs << w->objectName(); });
        action("actionExport")->trigger();
        QCOMPARE(dialogs, QStringList {QStringLiteral("modalExport")});
        QCOMPARE(save.size(), 1);
        QCOMPARE(fx->host->templates.size(), 1);
        QCOMPARE(exported.size(), 1);
        // The signal carries the id and title of the current record, A1 with id 5.
        QCOMPARE(exported.at(0).at(0).toInt(), 5);
        QCOMPARE(exported.at(0).at(1).toString(), QStringLiteral("A1"));
        // Triggering two entries must not set off their neighbours.
        QCOMPARE(edit.size(), 0);
        QCOMPARE(props.size(), 0);
    }

    void hideAndRestoreFromTheMenu()
    {
        // The right-button press has made the record current.
        tree()->setCurrentItem(fx->item("Gamma"));
        const QPoint at = point("Gamma", On);
        QStringList texts = menuAt(at, [this](QMenu*) { action("actionHideRestore")->trigger(); });
        // Still "Hide", because the texts were gathered before the action ran. value() returns an
        // empty string if the list is too short, so a missing entry fails the comparison instead
        // of crashing.
        QCOMPARE(texts.value(4), QStringLiteral("Hide"));
        QCOMPARE(fx->sqlite("SELECT del FROM tMain WHERE id=1"), QStringLiteral("1"));
        // The existing item changes its look at once; the page is not loaded again.
        QVERIFY(fx->item("Gamma")->font(0).italic());
        // Without a reload the menu now offers to restore it.
        QCOMPARE(menuAt(at).value(4), QStringLiteral("Restore"));
        action("actionHideRestore")->trigger();
        QCOMPARE(fx->sqlite("SELECT del FROM tMain WHERE id=1"), QStringLiteral("0"));
    }

    void deleteAsks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("fallback");
        QTest::addColumn<QString>("left");
        QTest::newRow("declined") << "A2" << int(QMessageBox::No) << -1 << "7";
        // Alpha takes A1, Deep and A2 with it: 7 - 4 = 3. No row lies above Alpha, so the fallback
        // is -1.
        QTest::newRow("first top-level record") << "Alpha" << int(QMessageBox::Yes) << -1 << "3";
        // The fallback is the row shown above, not the previous sibling: with A1 expanded, Deep
        // with id 6 lies directly above A2.
        QTest::newRow("below an expanded sibling") << "A2" << int(QMessageBox::Yes) << 6 << "6";
        QTest::newRow("first child: its parent") << "A1" << int(QMessageBox::Yes) << 2 << "5";
    }
    void deleteAsks()
    {
        QFETCH(QString, key);
        QFETCH(int, answer);
        QFETCH(int, fallback);
        QFETCH(QString, left);
        fx->item("A1")->setExpanded(true);
        fx->host->questionAnswer = answer;
        // A value none of the rows expects, so the declined case can show that the fallback was
        // left alone.
        tree()->fallbackId = -7;
        tree()->setCurrentItem(fx->item(key));
        action("actionDelete")->trigger();
        QCOMPARE(fx->host->questions, QStringList {"Delete record?"});
        QCOMPARE(tree()->fallbackId, answer == QMessageBox::Yes ? fallback : -7);
        QCOMPARE(fx->sqlite("SELECT count(*) FROM tMain"), left);
    }

    // Shift held: "Delete" without the question mark, and no question.
    void shiftDeletesAtOnce()
    {
        QTest::keyPress(tree(), Qt::Key_Shift);
        QCOMPARE(action("actionDelete")->text(), QStringLiteral("Delete"));
        tree()->setCurrentItem(fx->item("Gamma"));
        QStringList texts = menuAt(point("Gamma", On), [this](QMenu* menu) {
            // Released while the menu is open: the question comes back.
            QTest::keyRelease(menu, Qt::Key_Shift);
            // A failing comparison returns from this lambda only; menuAt() goes on and closes the
            // menu.
            QCOMPARE(action("actionDelete")->text(), QStringLiteral("Delete ?"));
            // Pressed again because the delete below has to run with Shift held. The key goes to
            // the menu, since an open popup receives the keyboard.
            QTest::keyPress(menu, Qt::Key_Shift);
        });
        QCOMPARE(texts.last(), QStringLiteral("Delete"));
        action("actionDelete")->trigger();
        QVERIFY(fx->host->questions.isEmpty());
        QCOMPARE(fx->sqlite("SELECT count(*) FROM tMain WHERE id=1"), QStringLiteral("0"));
        // Releasing the key brings the question mark back, which shows that the state follows the
        // key and not the last delete.
        QTest::keyRelease(tree(), Qt::Key_Shift);
        QCOMPARE(action("actionDelete")->text(), QStringLiteral("Delete ?"));
    }

    void exportDisabledForARemoteBook()
    {
        fx->host->workLocal = false;
        delete fx->page;
        fx->page = nullptr;
        // The page is made again after the flag changed, because the entry's state is settled
        // while the page is set up. Setting the flag back below does not enable it.
        fx->makePage(false);
        QVERIFY(!action("actionExport")->isEnabled());
        fx->host->workLocal = true;
        QVERIFY(!action("actionExport")->isEnabled());
    }
};

QTEST_MAIN(TestBookviewTreeDrop)
#include "tst_bookview_treedrop.moc"
