// Records in branches nobody opened since the load: the page reaches them
// from a bookmark, a search result and the tree's own walks, moves and adds
// records into such a branch, deletes and exports one, and keeps a branch
// opened through them expanded across a reload.
#include "bookview/bookmarks/ctrlBookmarks.h"
#include "bookview/page/formBook.h"
#include "bookview/search/ctrlFilter.h"
#include "bookview/tree/smartTree.h"
#include "management/archive/kestZip.h"
#include "tests/bookview/BookPageRoad.h"
#include "tests/bookview/DragDelivery.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TreeItems.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// Below Gamma (collapsed at the load, which expands Alpha):
//   20 G1 (1) with 21 G deep (1), 22 G2 (2); G deep is bookmarked and
//   holds the text "needle".
const QString ClosedBranch = QStringLiteral(
    "INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color) VALUES"
    " (20, 1, 1, 1700000000020, 0, 'G1', '', ''),"
    " (21, 20, 1, 1700000000021, 0, 'G deep', '', ''),"
    " (22, 1, 2, 1700000000022, 0, 'G2', '', '');"
    "INSERT INTO tString (recId, sequence, name, value, color) VALUES (21, 1, 'Note', 'needle', '');"
    "INSERT INTO tBookmarks (recId) VALUES (21);");
} // namespace

class TestBookviewClosedBranch : public QObject
{
    Q_OBJECT

    std::unique_ptr<PageTestServices> services;
    std::unique_ptr<BookPageFixture> fx;

    smartTree* tree() const { return fx->page->tree(); }
    // The item of a record the test has just reached, without building any.
    QTreeWidgetItem* built(const QString& key) const
    {
        const auto found = tree()->findItems(key, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    QString titlesUnder(int parentId) const
    {
        QTreeWidgetItem* parent = tree()->itemFor(parentId);
        if (!parent)
            return QStringLiteral("(no item %1)").arg(parentId);
        tree()->buildChildren(parent);
        QStringList titles;
        for (int i = 0; i < parent->childCount(); ++i)
            titles << parent->child(i)->text(0);
        return titles.join(QLatin1Char(','));
    }
    QString stored(const QString& sql) const { return fx->sqlite(sql); }
    void clickTab(int index)
    {
        QTabBar* bar = fx->page->findChild<QTabWidget*>("tabs_TreeFilter")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    void clickRow(QTableWidget* table, const QString& text)
    {
        const QList<QTableWidgetItem*> rows = table->findItems(text, Qt::MatchExactly);
        QCOMPARE(rows.size(), 1);
        QTest::mouseClick(
            table->viewport(), Qt::LeftButton, {}, table->visualItemRect(rows.first()).center());
    }

private slots:
    void initTestCase() { services = std::make_unique<PageTestServices>(); }
    void init()
    {
        fx = std::make_unique<BookPageFixture>(QStringLiteral("Book"), ClosedBranch);
        QVERIFY(fx->ready());
        fx->host->lastPath = fx->books.appPath();
        fx->makePage();
        tree()->setAnimated(false);
    }
    void cleanup() { fx.reset(); }

    // The load builds what shows; a collapsed branch shows that it can
    // expand and gets its items when it does.
    void aClosedBranchIsBuiltWhenItExpands()
    {
        QTreeWidgetItem* gamma = built("Gamma");
        QVERIFY(gamma);
        QCOMPARE(gamma->childCount(), 0);
        QVERIFY(tree()->model()->hasChildren(tree()->model()->index(1, 0)));
        QVERIFY(!built("G1"));
        gamma->setExpanded(true);
        QCOMPARE(gamma->childCount(), 2);
        QTreeWidgetItem* g1 = built("G1");
        QVERIFY(g1);
        QCOMPARE(g1->childCount(), 0);
        QCOMPARE(g1->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        QVERIFY(!built("G deep"));
        // A record without children shows no mark.
        QVERIFY(!tree()->model()->hasChildren(tree()->model()->index(1, 0, tree()->model()->index(1, 0))));
        // The record editor's completer offers every title, built or not.
        QCOMPARE(tree()->RecordTitles(),
            (QStringList {"Alpha", "A1", "Deep", "A2", "Gamma", "G1", "G deep", "G2"}));
    }

    void aBookmarkOpensItsRecord()
    {
        QVERIFY(!built("G deep"));
        clickTab(2);
        clickRow(fx->page->bookmarks()->findChild<QTableWidget*>("tblBookmarks"), "G deep");
        QCOMPARE(fx->page->currentRecordId(), 21);
        QVERIFY(tree()->currentItem());
        QCOMPARE(tree()->currentItem()->text(0), QStringLiteral("G deep"));
        QCOMPARE(smartTree::getItemId(tree()->currentItem()->parent()), 20);
        QCOMPARE(titlesUnder(1), QStringLiteral("G1,G2"));
    }

    void aSearchResultOpensItsRecord()
    {
        QVERIFY(!built("G deep"));
        clickTab(1);
        fx->page->filter()->findChild<QLineEdit*>("editString")->setText("needle");
        QTest::mouseClick(fx->page->filter()->findChild<QToolButton*>("btn_Apply"), Qt::LeftButton);
        clickRow(fx->page->filter()->findChild<QTableWidget*>("tableFilterRes"), "G deep");
        QCOMPARE(fx->page->currentRecordId(), 21);
        QCOMPARE(tree()->currentItem()->text(0), QStringLiteral("G deep"));
    }

    // A2 dragged onto the collapsed Gamma goes behind Gamma's children.
    void aRecordMovesIntoAClosedBranch()
    {
        tree()->setCurrentItem(built("A2"));
        std::unique_ptr<QMimeData> mime(tree()->model()->mimeData({tree()->currentIndex()}));
        QSignalSpy moved(tree(), &smartTree::MoveItem);
        DragDelivery::deliver(mime.get(), tree(), tree()->viewport(),
            tree()->visualItemRect(built("Gamma")).center(), Qt::CopyAction | Qt::MoveAction);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.at(0).at(1).toInt(), 1);
        QCOMPARE(moved.at(0).at(2).toInt(), 2);
        QCOMPARE(titlesUnder(1), QStringLiteral("G1,G2,A2"));
        QCOMPARE(stored("SELECT parId || ':' || sequence FROM tMain WHERE id=4"), QStringLiteral("1:3"));
        QCOMPARE(titlesUnder(20), QStringLiteral("G deep"));
        TreeItems::buildAll(tree());
        for (const char* key : {"A2", "G1", "G deep", "G2"})
            QCOMPARE(tree()->findItems(key, Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
    }

    // A toolbox record dropped on the collapsed Gamma: the new record is
    // Gamma's last child.
    void aNewRecordGoesIntoAClosedBranch()
    {
        std::unique_ptr<QMimeData> mime(formBook::ToolboxMimeData(formBook::RecordToolbox, 1, QString()));
        mime->setData("kestBook/rtoolbox", "0");
        QSignalSpy added(tree(), &smartTree::NewItem);
        DragDelivery::deliver(
            mime.get(), fx->page, tree()->viewport(), tree()->visualItemRect(built("Gamma")).center());
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.at(0).at(0).toInt(), 1);
        QCOMPARE(added.at(0).at(1).toInt(), 2);
        QCOMPARE(titlesUnder(1), QStringLiteral("G1,G2,New record"));
        QCOMPARE(
            stored("SELECT group_concat(id) FROM (SELECT id FROM tMain WHERE parId=1 ORDER BY sequence)"),
            QStringLiteral("20,22,23"));
    }

    // G1, reached without opening Gamma, deleted with its branch.
    void aRecordOfAClosedBranchIsDeleted()
    {
        QVERIFY(tree()->NavigateToItem(20));
        QCOMPARE(fx->page->currentRecordId(), 20);
        fx->page->deleteRecord();
        QCOMPARE(stored("SELECT count(*) FROM tMain WHERE id IN (20, 21)"), QStringLiteral("0"));
        QCOMPARE(titlesUnder(1), QStringLiteral("G2"));
        QVERIFY(!tree()->itemFor(21));
        QVERIFY(!tree()->NavigateToItem(21));
    }

    // The Export entry on G1, reached without opening Gamma, packs its
    // branch.
    void aRecordOfAClosedBranchIsExported()
    {
        QVERIFY(tree()->NavigateToItem(20));
        const QString archive = QDir(fx->books.appPath()).filePath("g1.kbook");
        QStringList seen;
        ModalAnswerer answerer;
        answerer.setHandler([&](QWidget* w) {
            if (w->objectName() != QLatin1String("modalExport"))
                return;
            seen << w->findChild<QLineEdit*>("editName")->text();
            w->findChild<QLineEdit*>("editPath")->setText(archive);
            w->findChild<QPushButton*>("ctrl_Ok")->click();
        });
        tree()->findChild<QAction*>(QStringLiteral("actionExport"))->trigger();
        QCOMPARE(seen, QStringList {"G1"});
        QTemporaryDir out;
        QVERIFY(kestZip::UnzipFolder(archive, out.path()));
        QCOMPARE(SqliteCli::value(out.filePath("KestBook1_0.kdb"),
                     "SELECT group_concat(id || ':' || parId || ':' || value, ' ') FROM "
                     "(SELECT id, parId, value FROM tMain ORDER BY id)"),
            QStringLiteral("20:0:G1 21:20:G deep"));
    }

    // Gamma and G1 opened through a walk stay open across a reload; the
    // reload builds them again.
    void anOpenedBranchStaysOpenAcrossAReload()
    {
        tree()->itemFor(20)->setExpanded(true);
        tree()->itemFor(1)->setExpanded(true);
        fx->page->Load();
        QTreeWidgetItem* g1 = built("G1");
        QVERIFY(g1);
        QVERIFY(g1->isExpanded());
        QVERIFY(g1->parent()->isExpanded());
        QVERIFY(built("G deep"));
        // One below a collapsed parent is not kept.
        tree()->itemFor(1)->setExpanded(false);
        fx->page->Load();
        QVERIFY(!built("G1"));
        QVERIFY(!tree()->itemFor(20)->isExpanded());
    }
};

QTEST_MAIN(TestBookviewClosedBranch)
#include "tst_bookview_closedbranch.moc"
