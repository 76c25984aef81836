// The bookmarks list on its own (rows, selection and its signals, removal
// and the neighbour rule) and on the book page through the real request
// engine: bookmarks set, cleared, selected and opened.
#include "bookview/bookmarks/ctrlBookmarks.h"
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "tests/bookview/BookPageFixture.h"
#include "tests/support/FakeBookPageHost.h"
#include "tests/support/ModalAnswerer.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
QStringList rowTexts(const QTableWidget* table)
{
    QStringList t;
    for (int row = 0; row < table->rowCount(); ++row)
        t << table->item(row, 0)->text();
    return t;
}

QList<int> rowIds(const QTableWidget* table)
{
    QList<int> ids;
    for (int row = 0; row < table->rowCount(); ++row)
        ids << table->item(row, 0)->data(Qt::UserRole).toInt();
    return ids;
}

// Id of the selected row, -1 without one.
int selectedId(const QTableWidget* table)
{
    const auto items = table->selectedItems();
    return items.isEmpty() ? -1 : items.first()->data(Qt::UserRole).toInt();
}

QList<int> ints(const QSignalSpy& spy)
{
    QList<int> values;
    for (const QList<QVariant>& args : spy)
        values << args.at(0).toInt();
    return values;
}
} // namespace

class TestBookviewBookmarks : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeBookPageHost> host;
    std::unique_ptr<ctrlBookmarks> list;

    QTableWidget* table() const { return list->findChild<QTableWidget*>("tblBookmarks"); }
    QToolButton* remove() const { return list->findChild<QToolButton*>("btn_Remove"); }

    // Rows 1 to 5 ("r1" .. "r5"), the given row current and selected.
    void fiveRows(int currentRow)
    {
        list->SetBookmarks({"1", "2", "3", "4", "5"}, {"r1", "r2", "r3", "r4", "r5"});
        if (currentRow >= 0)
            table()->selectRow(currentRow);
    }

private slots:
    void init()
    {
        host = std::make_unique<FakeBookPageHost>();
        list = std::make_unique<ctrlBookmarks>(nullptr, host.get());
        list->resize(300, 400);
        list->show();
    }

    void cleanup()
    {
        list.reset();
        host.reset();
    }

    void built()
    {
        QCOMPARE(remove()->text(), QStringLiteral("Remove"));
        QVERIFY(!remove()->isEnabled());
        QCOMPARE(list->GetCurrentRecId(), -1);
        QCOMPARE(table()->verticalHeader()->defaultSectionSize(),
            list->findChild<QLineEdit*>("widget4height")->sizeHint().height());
    }

    // Newest first; loading emits nothing; unequal lists keep the rows.
    void setBookmarks()
    {
        QSignalSpy selected(list.get(), &ctrlBookmarks::SelectedBookmarkChanged);
        list->SetBookmarks({"7", "3"}, {"Seven", "Three"});
        QCOMPARE(rowTexts(table()), (QStringList {"Seven", "Three"}));
        QCOMPARE(rowIds(table()), (QList<int> {7, 3}));
        QCOMPARE(list->bookmarkIds, (QList<int> {7, 3}));
        table()->selectRow(1);
        selected.clear();
        list->SetBookmarks({"4"}, {"Four"});
        QCOMPARE(selected.count(), 0);
        QCOMPARE(rowTexts(table()), QStringList {"Four"});
        list->SetBookmarks({"1", "2"}, {"One"});
        QCOMPARE(list->bookmarkIds, QList<int>());
        QCOMPARE(rowTexts(table()), QStringList {"Four"});
    }

    void addBookmark()
    {
        list->SetBookmarks({"7"}, {"Seven"});
        QSignalSpy selected(list.get(), &ctrlBookmarks::SelectedBookmarkChanged);
        list->AddBookmark(9, "Nine");
        QCOMPARE(rowTexts(table()), (QStringList {"Nine", "Seven"}));
        QCOMPARE(selectedId(table()), 9);
        QCOMPARE(list->GetCurrentRecId(), 9);
        QCOMPARE(ints(selected), QList<int> {9});
        QVERIFY(list->bookmarkIds.contains(9));
        QVERIFY(remove()->isEnabled());
    }

    void delBookmark_data()
    {
        QTest::addColumn<int>("currentRow"); // -1 none
        QTest::addColumn<int>("recId");
        QTest::addColumn<bool>("selectNeighbour");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<int>("selected"); // id, -1 none
        QTest::addColumn<QList<int>>("emitted");
        QTest::newRow("third, shown: second selected")
            << 2 << 3 << true << QList<int> {1, 2, 4, 5} << 2 << QList<int> {2};
        QTest::newRow("last, shown: the one above")
            << 4 << 5 << true << QList<int> {1, 2, 3, 4} << 4 << QList<int> {4};
        QTest::newRow("first, shown: no neighbour")
            << 0 << 1 << true << QList<int> {2, 3, 4, 5} << -1 << QList<int> {-1};
        QTest::newRow("second, shown: no neighbour")
            << 1 << 2 << true << QList<int> {1, 3, 4, 5} << -1 << QList<int> {-1};
        QTest::newRow("not the current row, list not shown")
            << 0 << 4 << false << QList<int> {1, 2, 3, 5} << 1 << QList<int> {};
        QTest::newRow("current row, list not shown")
            << 2 << 3 << false << QList<int> {1, 2, 4, 5} << -1 << QList<int> {};
        QTest::newRow("no current row") << -1 << 2 << true << QList<int> {1, 3, 4, 5} << -1 << QList<int> {};
        QTest::newRow("id no row holds")
            << 1 << 42 << true << QList<int> {1, 2, 3, 4, 5} << 2 << QList<int> {};
    }
    void delBookmark()
    {
        QFETCH(int, currentRow);
        QFETCH(int, recId);
        QFETCH(bool, selectNeighbour);
        QFETCH(QList<int>, rows);
        QFETCH(int, selected);
        QFETCH(QList<int>, emitted);
        fiveRows(currentRow);
        QSignalSpy spy(list.get(), &ctrlBookmarks::SelectedBookmarkChanged);
        list->DelBookmark(recId, selectNeighbour);
        QCOMPARE(rowIds(table()), rows);
        QCOMPARE(selectedId(table()), selected);
        QCOMPARE(list->GetCurrentRecId(), selected);
        QCOMPARE(ints(spy), emitted);
        QCOMPARE(list->bookmarkIds, rows);
    }

    // A row the list holds twice loses the current one first.
    void delBookmarkPrefersTheCurrentRow()
    {
        list->SetBookmarks({"1", "2", "1"}, {"first", "two", "again"});
        table()->selectRow(2);
        list->DelBookmark(1, false);
        QCOMPARE(rowTexts(table()), (QStringList {"first", "two"}));
    }

    // The list changes only with the answer; Remove without a selection does nothing.
    void removeAndDoubleClick()
    {
        fiveRows(-1);
        QSignalSpy removed(list.get(), &ctrlBookmarks::RemoveBookmark);
        QSignalSpy doubled(list.get(), &ctrlBookmarks::BookmarkDoubleClicked);
        remove()->setEnabled(true);
        QTest::mouseClick(remove(), Qt::LeftButton);
        QCOMPARE(removed.count(), 0);

        const QPoint third = table()->visualItemRect(table()->item(2, 0)).center();
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, third);
        QVERIFY(remove()->isEnabled());
        QTest::mouseClick(remove(), Qt::LeftButton);
        QCOMPARE(ints(removed), QList<int> {3});
        QCOMPARE(table()->rowCount(), 5);

        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, third);
        QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, third);
        QCOMPARE(ints(doubled), QList<int> {3});

        table()->clearSelection();
        QVERIFY(!remove()->isEnabled());
    }

    void findAndSelect()
    {
        fiveRows(0);
        QSignalSpy spy(list.get(), &ctrlBookmarks::SelectedBookmarkChanged);
        list->FindAndSelect(4);
        QCOMPARE(selectedId(table()), 4);
        QCOMPARE(ints(spy), QList<int> {4});
        // No row holds it: the selection stays and is reported once more.
        list->FindAndSelect(42);
        QCOMPARE(selectedId(table()), 4);
        QCOMPARE(ints(spy), (QList<int> {4, 4}));
        table()->clearSelection();
        spy.clear();
        list->FindAndSelect(42);
        QCOMPARE(ints(spy), QList<int> {-1});
    }

    // A saved title relabels the rows of that record, not the current row.
    void savedTitleRelabelsItsRows()
    {
        fiveRows(1);
        list->UpdateKeyValue(4, "renamed");
        QCOMPARE(rowTexts(table()), (QStringList {"r1", "r2", "r3", "renamed", "r5"}));
        list->SetBookmarks({}, {});
        list->UpdateKeyValue(4, "nothing");
        QCOMPARE(table()->rowCount(), 0);
    }
};

// --------------------------------------------------- on the book page

class TestBookviewBookmarksPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<BookPageFixture> book;
    formBook* page = nullptr;

    QTableWidget* table() const { return page->bookmarks()->findChild<QTableWidget*>("tblBookmarks"); }
    QToolButton* bookmarkButton() const { return page->findChild<QToolButton*>("btn_Bookmark"); }
    QTabWidget* tabs() const { return page->findChild<QTabWidget*>("tabs_TreeFilter"); }
    QString sqlite(const QString& sql) const { return book->sqlite(sql); }
    void clickTab(int index)
    {
        QTabBar* bar = tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    void makePage(bool showDeleted)
    {
        book->host->settings.showDeleted = showDeleted;
        page = book->makePage();
    }

private slots:
    // Bookmarks, newest last in the table: 5 (book.sql), then 3 (hidden),
    // 7 (under the hidden 3), 99 (no such record), 2, 1, and 1 again.
    void init()
    {
        book = std::make_unique<BookPageFixture>(
            QStringLiteral("Book"), "INSERT INTO tBookmarks (recId) VALUES (3), (7), (99), (2), (1), (1);");
        QVERIFY(book->ready());
    }

    void cleanup()
    {
        book.reset();
        page = nullptr;
    }

    // Only records the tree shows are listed, each once, newest first.
    void loadListsWhatTheTreeShows_data()
    {
        QTest::addColumn<bool>("showDeleted");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("hidden left out")
            << false << QStringList {"Gamma", "Alpha", "A1"} << QList<int> {1, 2, 5};
        QTest::newRow("hidden shown") << true << QStringList {"Gamma", "Alpha", "Beta child", "Beta", "A1"}
                                      << QList<int> {1, 2, 7, 3, 5};
    }
    void loadListsWhatTheTreeShows()
    {
        QFETCH(bool, showDeleted);
        QFETCH(QStringList, titles);
        QFETCH(QList<int>, ids);
        makePage(showDeleted);
        QCOMPARE(rowTexts(table()), titles);
        QCOMPARE(page->bookmarks()->bookmarkIds, ids);
    }

    // Set on the Tree tab: a new top row, selected; the button follows the
    // record. Cleared with the button while another row is current: that
    // record's row goes, the current row stays, nothing is selected anew.
    void setAndClearWithTheButton()
    {
        makePage(false);
        page->tree()->NavigateToItem(4);
        QVERIFY(!bookmarkButton()->isChecked());
        QTest::mouseClick(bookmarkButton(), Qt::LeftButton);
        QCOMPARE(sqlite("SELECT count(*) FROM tBookmarks WHERE recId=4"), QStringLiteral("1"));
        QCOMPARE(rowTexts(table()), (QStringList {"A2", "Gamma", "Alpha", "A1"}));
        QCOMPARE(selectedId(table()), 4);
        QCOMPARE(page->currentRecordId(), 4);
        QVERIFY(bookmarkButton()->isChecked());
        page->tree()->NavigateToItem(1);
        QVERIFY(bookmarkButton()->isChecked());
        page->tree()->NavigateToItem(6);
        QVERIFY(!bookmarkButton()->isChecked());

        page->tree()->NavigateToItem(5);
        QVERIFY(bookmarkButton()->isChecked());
        QSignalSpy selected(page->bookmarks(), &ctrlBookmarks::SelectedBookmarkChanged);
        QTest::mouseClick(bookmarkButton(), Qt::LeftButton);
        QCOMPARE(sqlite("SELECT count(*) FROM tBookmarks WHERE recId=5"), QStringLiteral("0"));
        QCOMPARE(rowTexts(table()), (QStringList {"A2", "Gamma", "Alpha"}));
        QCOMPARE(selectedId(table()), 4);
        QCOMPARE(selected.count(), 0);
        QVERIFY(!bookmarkButton()->isChecked());
        QCOMPARE(page->currentRecordId(), 5);
    }

    // Selecting a row shows its record; Remove on the Bookmarks tab clears
    // it in the book and selects the neighbour above the third row.
    void selectAndRemoveOnTheTab()
    {
        makePage(false);
        clickTab(2);
        QCOMPARE(tabs()->currentIndex(), 2);
        QTableWidget* t = table();
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(2, 0)).center());
        QCOMPARE(page->currentRecordId(), 5);
        QCOMPARE(page->tree()->currentItem()->text(0), QStringLiteral("A1"));
        QTest::mouseClick(page->bookmarks()->findChild<QToolButton*>("btn_Remove"), Qt::LeftButton);
        QCOMPARE(sqlite("SELECT count(*) FROM tBookmarks WHERE recId=5"), QStringLiteral("0"));
        QCOMPARE(rowTexts(t), (QStringList {"Gamma", "Alpha"}));
        QCOMPARE(selectedId(t), 2);
        QCOMPARE(page->currentRecordId(), 2);

        // The first row removed: nothing selected, the tree's record stays.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(0, 0)).center());
        QCOMPARE(page->currentRecordId(), 1);
        QTest::mouseClick(page->bookmarks()->findChild<QToolButton*>("btn_Remove"), Qt::LeftButton);
        QCOMPARE(rowTexts(t), QStringList {"Alpha"});
        QCOMPARE(selectedId(t), -1);
        QCOMPARE(page->currentRecordId(), 1);
    }

    // The Bookmarks tab with no current row selects the tree record's row.
    void tabSelectsTheTreeRecord()
    {
        makePage(false);
        page->tree()->NavigateToItem(2);
        QCOMPARE(page->bookmarks()->GetCurrentRecId(), -1);
        clickTab(2);
        QCOMPARE(selectedId(table()), 2);
        QCOMPARE(page->bookmarks()->GetCurrentRecId(), 2);
        // Not bookmarked: nothing selected.
        clickTab(0);
        page->tree()->NavigateToItem(4);
        table()->clearSelection();
        table()->setCurrentItem(nullptr);
        clickTab(2);
        QCOMPARE(selectedId(table()), -1);
    }

    // With the window active the keyboard follows the tabs. The Bookmarks
    // tab seen once while the tree's record has no bookmark; then a record
    // found on the Filter tab and clicked, the Tree tab, the Bookmarks tab:
    // that record's row is selected, or none when it has no bookmark, and
    // the page stays on that record, also back on the Tree tab.
    void tabsFromASearchKeepTheRecord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("recId");
        QTest::addColumn<int>("selected");
        QTest::newRow("bookmarked, last row") << "A1" << 5 << 5;
        QTest::newRow("bookmarked, middle row") << "Alpha" << 2 << 2;
        QTest::newRow("not bookmarked") << "Deep" << 6 << -1;
    }
    void tabsFromASearchKeepTheRecord()
    {
        QFETCH(QString, text);
        QFETCH(int, recId);
        QFETCH(int, selected);
        makePage(false);
        QWidget* window = page->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const auto keyboardIn = [](QWidget* part) {
            return part->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == part;
        };

        // The tree's record A2 has no bookmark.
        QVERIFY(page->tree()->NavigateToItem(4));
        QTreeWidget* tree = page->tree();
        QTest::mouseClick(
            tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->currentItem()).center());
        QVERIFY(keyboardIn(tree));
        clickTab(2);
        QVERIFY(keyboardIn(page->bookmarks()));
        QCOMPARE(selectedId(table()), -1);
        QCOMPARE(page->bookmarks()->GetCurrentRecId(), -1);
        QCOMPARE(page->currentRecordId(), 4);

        clickTab(1);
        QCOMPARE(tabs()->currentIndex(), 1);
        auto* input = page->findChild<QLineEdit*>("editString");
        QTest::mouseClick(input, Qt::LeftButton);
        QTest::keyClicks(input, text);
        QTest::mouseClick(page->findChild<QToolButton*>("btn_Apply"), Qt::LeftButton);
        auto* results = page->findChild<QTableWidget*>("tableFilterRes");
        QTRY_COMPARE(results->rowCount(), 1);
        QTest::mouseClick(
            results->viewport(), Qt::LeftButton, {}, results->visualItemRect(results->item(0, 0)).center());
        QCOMPARE(page->currentRecordId(), recId);
        QVERIFY(keyboardIn(results));

        clickTab(0);
        QCOMPARE(tabs()->currentIndex(), 0);
        QVERIFY(keyboardIn(tree));
        QCOMPARE(page->currentRecordId(), recId);
        clickTab(2);
        QCOMPARE(tabs()->currentIndex(), 2);
        QVERIFY(keyboardIn(page->bookmarks()));
        QCOMPARE(selectedId(table()), selected);
        QCOMPARE(page->bookmarks()->GetCurrentRecId(), selected);
        QCOMPARE(page->currentRecordId(), recId);
        QCOMPARE(tree->currentItem()->text(0), text);

        clickTab(0);
        QCOMPARE(page->currentRecordId(), recId);
        QCOMPARE(tree->currentItem()->text(0), text);
        clickTab(2);
        QCOMPARE(selectedId(table()), selected);
        QCOMPARE(page->currentRecordId(), recId);
    }

    // A double click opens the record editor on that record; a save
    // relabels the row of the saved record, not the current row.
    void openedAndRenamed()
    {
        makePage(false);
        page->bookmarks()->FindAndSelect(2);
        QCOMPARE(page->currentRecordId(), 2);
        page->tree()->NavigateToItem(5);
        ModalAnswerer answerer;
        answerer.setHandler(renameInEditor());
        page->editRecordClicked();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(rowTexts(table()), (QStringList {"Gamma", "Alpha", "A1 renamed"}));

        clickTab(2);
        QTableWidget* t = table();
        const QPoint first = t->visualItemRect(t->item(0, 0)).center();
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, first);
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, first);
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(sqlite("SELECT value FROM tMain WHERE id=1"), QStringLiteral("Gamma renamed"));
        QCOMPARE(rowTexts(t), (QStringList {"Gamma renamed", "Alpha", "A1 renamed"}));
    }

    // Deleting a branch drops the bookmarks of all its records.
    void deletedRecordsLeaveTheList()
    {
        makePage(false);
        page->tree()->NavigateToItem(2);
        page->deleteRecord();
        QCOMPARE(rowTexts(table()), QStringList {"Gamma"});
        QCOMPARE(page->bookmarks()->bookmarkIds, QList<int> {1});
    }

    // An answer for a record the tree does not show, or one already listed,
    // adds no row; a refused change puts the button back.
    void answersTheTreeCannotShow()
    {
        makePage(false);
        page->HandleAnswer(Enums::RC_SetBookmark, R"({"type":17,"status":0,"recId":7,"set":true})");
        page->HandleAnswer(Enums::RC_SetBookmark, R"({"type":17,"status":0,"recId":99,"set":true})");
        page->HandleAnswer(Enums::RC_SetBookmark, R"({"type":17,"status":0,"recId":1,"set":true})");
        QCOMPARE(rowTexts(table()), (QStringList {"Gamma", "Alpha", "A1"}));

        page->tree()->NavigateToItem(4);
        bookmarkButton()->setChecked(true);
        page->HandleAnswer(Enums::RC_SetBookmark, R"({"type":17,"status":1,"recId":4,"set":true})");
        QVERIFY(!bookmarkButton()->isChecked());
        QCOMPARE(table()->rowCount(), 3);
    }
};

int main(int argc, char** argv)
{
    return runTestClasses<TestBookviewBookmarks, TestBookviewBookmarksPage>(argc, argv);
}

#include "tst_bookview_bookmarks.moc"
