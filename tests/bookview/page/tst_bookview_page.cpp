// The book page through the real request engine on a book written by the
// stock sqlite3 tool: the requests of each action, the tree and panels built
// from the answers, answers handled inside the emit that asked for them.
#include "bookview/bookmarks/ctrlBookmarks.h"
#include "bookview/detail/smartFrame.h"
#include "bookview/page/BookPageTimings.h"
#include "bookview/page/formBook.h"
#include "bookview/search/ctrlFilter.h"
#include "bookview/tree/smartTree.h"
#include "core/app/usefulFunctions.h"
#include "core/style/Style.h"
#include "core/text/Translator.h"
#include "engine/requests/Revo.h"
#include "engine/requests/RevoOwner.h"
#include "fieldeditors/files/ctrlFilebox.h"
#include "tests/bookview/BookPageRoad.h"
#include "tests/support/DamagedFile.h"
#include "tests/support/FakeBookPageHost.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TempBooks.h"
#include "tests/support/TreeItems.h"
#include "widgets/style/WidgetStyler.h"

#include <QComboBox>
#include <QDateEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// Runs a formBook against a Revo engine on a book file built from an SQL script anew for each
// test. The page's requests travel over a LocalRoad, which records them in `sent` and normally
// hands the answer back inside the emit, so a test can check the outcome right after the action.
// Answers can also be withheld or held back on the road, or written by hand and passed to
// HandleAnswer. Outcomes are compared in up to three places: the widgets, the recorded requests
// and the book file, while a fake host collects messages, hints and auto-close calls.
const QString Book = QStringLiteral("Book");

// Finds an item at whatever depth by its title. The result is null when the tree has no such
// record, which several tests use to prove a record absent.
QTreeWidgetItem* itemByKey(QTreeWidget* tree, const QString& key)
{
    return TreeItems::byKey(tree, key);
}

// Titles of the top level in the order shown, so that a comparison checks the order along with the
// set.
QStringList topKeys(QTreeWidget* tree)
{
    QStringList keys;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        keys << tree->topLevelItem(i)->text(0);
    return keys;
}

// A handler of ModalAnswerer: in the record editor, sets the title and saves.
std::function<void(QWidget*)> saveTitled(const QString& title)
{
    // The title is captured by value because the handler runs later, once the modal editor is
    // open. If a widget is not found nothing is saved, and the caller's check of the new title
    // fails instead of a null pointer being used.
    return [title](QWidget* w) {
        auto* key = w->findChild<QLineEdit*>("QLineEdit__1__0");
        auto* save = w->findChild<QPushButton*>("ctrl_Save");
        if (!key || !save)
            return;
        key->setText(title);
        save->click();
    };
}

// Both marks are required: italic alone or dark gray alone does not count as hidden.
bool looksHidden(QTreeWidgetItem* item)
{
    return item->font(0).italic() && item->foreground(0).color() == Qt::darkGray;
}
} // namespace

class TestBookviewPage : public QObject
{
    Q_OBJECT

    ProcessServices services;
    std::unique_ptr<TempBooks> books;
    std::unique_ptr<FakeBookPageHost> host;
    // Carries requests from the page to the engine and owns the engine. It also keeps a plain
    // pointer to the page, which deletePage() has to clear.
    std::unique_ptr<LocalRoad> road;
    QSqlDatabase db;
    // A plain pointer, deleted by deletePage() before the host it was built on goes away. A test
    // that wants a second page deletes the first one this way before it calls makePage() again.
    formBook* page = nullptr;

    QString dbPath() const { return books->bookDbPath(Book); }
    // Reads through the sqlite3 tool and not through `db`, so a check sees what has really reached
    // the file.
    QString sqlite(const QString& sql) const { return SqliteCli::value(dbPath(), sql); }

    // A page of the fixture book, wired to the engine; loaded unless asked.
    formBook* makePage(bool protectedBook = false, int selectId = -1, bool load = true)
    {
        // The road is attached before Load() because the answers are handled while Load() is still
        // running. The window and the page are shown first as well: isVisible() is false for
        // children of a page that is not shown, and the overlay tests depend on it.
        page = new formBook(host.get(), Book, protectedBook, selectId, false);
        road->attach(page);
        page->resize(900, 500);
        host->window.resize(900, 500);
        host->window.show();
        page->show();
        if (load)
            page->Load();
        return page;
    }
    void deletePage()
    {
        // Both pointers are cleared, so the road does not keep a deleted page and cleanup() can
        // call this again after a test that has already deleted its page; deleting null does
        // nothing.
        delete page;
        page = nullptr;
        road->page = nullptr;
    }
    // Looks a widget up by object name below the page. It gives null for an unknown name or
    // another type, and the callers use the result without a check.
    template <typename T> T* child(const char* name) { return page->findChild<T*>(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        services.setUp();
        // Needed before the first init(), which opens a connection.
        TestDb::registerDriver();
    }

    void init()
    {
        books = std::make_unique<TempBooks>();
        QVERIFY(FixtureBooks::make(dbPath(), "bookview/book.sql"));
        host = std::make_unique<FakeBookPageHost>(books->booksPath());
        // Defaults for the tests, set before a page exists; a test that needs others changes them
        // before makePage(). Two books keep the hint for an empty single book from appearing
        // unasked.
        host->settings.showDeleted = false;
        host->settings.expandOnClick = true;
        host->settings.rollUpInactive = true;
        host->bookCount = 2;
        host->currentBook = Book;
        // The sqlite3 tool opens the same file while this connection is alive, so a lock is waited
        // for, up to 2000 ms, instead of failing at once.
        db = TestDb::open(
            dbPath(), QStringLiteral("page_test"), QString(), QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
        QVERIFY(db.isOpen());
        road = std::make_unique<LocalRoad>();
        road->booksPath = books->booksPath();
        road->engine = std::make_unique<Revo>(static_cast<RevoWindowOwner*>(road.get()));
        // The road's unique_ptr owns the engine; a QObject parent would delete it a second time.
        road->engine->setParent(nullptr);
        road->engine->SetCurrentBook(Book, &db);
    }

    void cleanup()
    {
        // The order matters. The page uses the host and the road, so it goes first; the engine on
        // the road was given the address of `db`, so it goes before the connection is closed. The
        // member is then replaced by an empty handle, because removeDatabase() expects that no
        // copy of the connection is left. The folder with the book file goes last, when nothing
        // here has it open.
        deletePage();
        road.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("page_test"));
        host.reset();
        books.reset();
    }

    // ------------------------------------------------------------- built

    void builtPageSendsNothingAndDisablesRecordButtons()
    {
        // Shown but not loaded, so no record is known yet: the buttons and the field toolbox that
        // act on a record have to be off until the first answers bring one.
        makePage(false, -1, false);
        QVERIFY(road->sent.isEmpty());
        for (const char* name : {"btn_Edit", "btn_Bookmark"})
            QVERIFY(!child<QToolButton>(name)->isEnabled());
        QVERIFY(!child<QToolButton>("btn_Open")->isVisible());
        QVERIFY(!child<QToolButton>("btn_Properties")->isVisible());
        QVERIFY(!child<QTableWidget>("tbl_FieldToolbox")->isEnabled());
        QCOMPARE(child<QTableWidget>("tbl_FieldToolbox")->rowCount(), 7);
        QCOMPARE(child<QTableWidget>("tbl_FieldToolbox")->item(4, 0)->toolTip(), QStringLiteral("DateTime"));
    }

    void russianTexts()
    {
        services.translator().currentLanguage = QStringLiteral("ru");
        makePage(false, -1, false);
        // Set back before the texts are read: the page must have taken its Russian titles while it
        // was built and must keep them.
        services.translator().currentLanguage = QStringLiteral("en");
        QCOMPARE(child<QTabWidget>("tabs_TreeFilter")->tabText(0),
            services.translator().Tr(QStringLiteral("Tree"), QStringLiteral("ru")));
        // Guards the comparison above, which would also hold if the translator had no entry and
        // returned the English word.
        QVERIFY(child<QTabWidget>("tabs_TreeFilter")->tabText(0) != QStringLiteral("Tree"));
        QCOMPARE(child<QToolButton>("btn_Edit")->text(),
            services.translator().Tr(QStringLiteral("Edit"), QStringLiteral("ru")));
    }

    // ------------------------------------------------------------- load

    void loadShowsTree_data()
    {
        QTest::addColumn<bool>("showHidden");
        QTest::addColumn<QStringList>("top");
        QTest::newRow("hidden records left out") << false << QStringList {"Alpha", "Gamma"};
        QTest::newRow("hidden records shown") << true << QStringList {"Alpha", "Beta", "Gamma"};
    }
    void loadShowsTree()
    {
        QFETCH(bool, showHidden);
        QFETCH(QStringList, top);
        host->settings.showDeleted = showHidden;
        makePage();
        // The payload of the tree request is the bare word true or false, taken from the
        // showDeleted setting.
        QCOMPARE(road->sent.first().payload, showHidden ? QByteArray("true") : QByteArray("false"));
        smartTree* tree = page->tree();
        QCOMPARE(topKeys(tree), top);
        QCOMPARE(itemByKey(tree, "Beta") != nullptr, showHidden);
        // A visible child of a hidden record comes only with its parent.
        QCOMPARE(itemByKey(tree, "Beta child") != nullptr, showHidden);
        if (showHidden) {
            QVERIFY(looksHidden(itemByKey(tree, "Beta")));
            QVERIFY(!looksHidden(itemByKey(tree, "Beta child")));
        }
        // The first record is selected and expanded; its details are asked
        // for inside the handling of the tree answer.
        QCOMPARE(road->codes(), (QList<int> {Enums::RC_LoadTree, Enums::RC_LoadDetail}));
        QCOMPARE(road->sent.at(1).depth, 1);
        QCOMPARE(road->sent.at(1).payload, QByteArray("2"));
        // Alpha is record 2. From here on the same id has to turn up in the page, the label, the
        // detail pane and the files panel, as one selection feeds them all.
        QCOMPARE(page->currentRecordId(), 2);
        QVERIFY(itemByKey(tree, "Alpha")->isExpanded());
        QCOMPARE(child<QLabel>("labelIdDetail")->text(), QString::fromUtf8("— 2 —"));
        QVERIFY(child<QToolButton>("btn_Edit")->isEnabled());
        QVERIFY(child<QTableWidget>("tbl_FieldToolbox")->isEnabled());
        QCOMPARE(page->detail()->recId, 2);
        QCOMPARE(page->detail()->detailCount(), 1);
        QCOMPARE(page->filebox()->shownRecId(), 2);
        // Record 5 is A1. The list is filled although just two requests were sent, so the
        // bookmarks need no request of their own.
        QCOMPARE(page->bookmarks()->bookmarkIds, QList<int> {5});
        // Only String fields: the search panel shows its text row alone.
        QVERIFY(!child<QLineEdit>("editString")->isHidden());
        // isHidden() and not isVisible(): the search panel lies on a tab that is not current,
        // where isVisible() would be false for the shown row too.
        QVERIFY(child<QLineEdit>("editTags")->isHidden());
        QVERIFY(child<QComboBox>("boxDateType")->isHidden());
        QVERIFY(!host->progressVisible);
        QVERIFY(!page->findChild<QWidget*>("detailOverlay")->isVisible());
        QVERIFY(host->autoCloseCalls.isEmpty());
    }

    // The detail side is faded and the progress shown before code 11 leaves;
    // its answer, handled inside the emit, takes both away again.
    void detailRequestFadesBeforeItLeaves()
    {
        makePage(false, -1, false);
        bool overlayDuring = false, progressDuring = false;
        // The hook must be in place before the first request, hence the page made without loading.
        // It runs before the page handles the answer, so it sees the state in which the request
        // left.
        road->onAnswer = [&](int code, const QString&) {
            if (code == Enums::RC_LoadDetail) {
                overlayDuring = page->findChild<QWidget*>("detailOverlay")->isVisible();
                progressDuring = host->progressVisible;
            }
        };
        page->Load();
        QVERIFY(overlayDuring);
        QVERIFY(progressDuring);
        QVERIFY(!host->progressVisible);
        QVERIFY(!page->findChild<QWidget*>("detailOverlay")->isVisible());
    }

    void selectRecordGivenToPage()
    {
        // Record 6 lies deeper in the tree and is chosen in place of the first record, which the
        // default of -1 gives.
        makePage(false, 6);
        QCOMPARE(page->tree()->currentItem()->text(0), QStringLiteral("Deep"));
        QCOMPARE(road->payloadOf(Enums::RC_LoadDetail), QByteArray("6"));
    }

    void expandedStateKeptAcrossReload()
    {
        makePage();
        smartTree* tree = page->tree();
        // Alpha was expanded by being selected at load, A1 is expanded by hand, and Gamma is the
        // control: a reload that simply expanded the whole tree would fail on it. The items are
        // looked up again afterwards, so the test does not rely on the old ones outliving the
        // reload.
        itemByKey(tree, "A1")->setExpanded(true);
        page->Load();
        QVERIFY(itemByKey(tree, "Alpha")->isExpanded());
        QVERIFY(itemByKey(tree, "A1")->isExpanded());
        QVERIFY(!itemByKey(tree, "Gamma")->isExpanded());
    }

    void loadAnswerEdges_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("bookCount");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("hint");
        // A tree that is null and a tree that is absent are different answers: null leaves the
        // records shown, an absent key empties the tree. Text that is not JSON acts like the
        // absent key.
        QTest::newRow("null tree ignored")
            << QByteArray(R"({"columns":"a","tree":null,"filterTypes":""})") << 1 << false << false;
        QTest::newRow("missing tree, one book: empty tree and hint")
            << QByteArray(R"({"columns":"a","filterTypes":""})") << 1 << true << true;
        QTest::newRow("missing tree, two books: no hint")
            << QByteArray(R"({"columns":"a","filterTypes":""})") << 2 << true << false;
        QTest::newRow("not JSON") << QByteArray("garbage") << 2 << true << false;
    }
    void loadAnswerEdges()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, bookCount);
        QFETCH(bool, changed);
        QFETCH(bool, hint);
        makePage();
        // Changed after the normal load, and the hints are cleared, so that what is found below
        // comes from the handwritten answer alone.
        host->bookCount = bookCount;
        host->hints.clear();
        page->HandleAnswer(Enums::RC_LoadTree, answer);
        QCOMPARE(page->tree()->topLevelItemCount() == 0, changed);
        QCOMPARE(host->hints.contains("Drag record template button into tree"), hint);
    }

    // A book whose file does not read says so, and shows no empty tree in
    // place of its records.
    void damagedBookIsShownAsSuch()
    {
        QVERIFY(DamagedFile::spoilPage2(dbPath()));
        // With one book an empty tree would bring the template hint; its absence below shows that
        // the damaged book is not taken for an empty one.
        host->bookCount = 1;
        makePage();
        QCOMPARE(host->messages, QStringList {"The book's file is damaged and cannot be opened."});
        QCOMPARE(page->tree()->topLevelItemCount(), 0);
        QVERIFY(!host->hints.contains("Drag record template button into tree"));
    }

    // A tree that did not read for another reason leaves the tree shown as
    // it was and says why.
    void failedReloadKeepsTheTree()
    {
        makePage();
        const int shown = page->tree()->topLevelItemCount();
        // Without records to begin with, the unchanged count at the end would prove nothing.
        QVERIFY(shown > 0);
        host->messages.clear();
        page->HandleAnswer(Enums::RC_LoadTree, R"({"error":"disk I/O error","status":1})");
        QCOMPARE(host->messages, QStringList {"Error opening database: disk I/O error"});
        QCOMPARE(page->tree()->topLevelItemCount(), shown);
    }

    // After the empty-book hint the next selection change shows the field
    // hint a moment later (the period of BookPageTimings), once.
    void fieldHintFollowsTemplateHintOnce()
    {
        BookPageTimings quick;
        // 100 ms in place of the usual period. `scoped` stands before makePage() and lives to the
        // end of the test, so the page works with the short period throughout.
        quick.detailHint = 100;
        BookPageTimings::Scoped scoped(quick);
        // An empty tree and a single book together are what brings the first hint at load.
        QVERIFY(SqliteCli::run(dbPath(), "DELETE FROM tMain; DELETE FROM tBookmarks;"));
        host->bookCount = 1;
        makePage();
        QCOMPARE(host->hints, QStringList {"Drag record template button into tree"});
        // Stands in for a drop: the item is in the tree and current before createItem() asks the
        // book for the record, here at the top level (parent 0) with nothing before it (sequence
        // 0).
        auto* fresh = new QTreeWidgetItem(QStringList {"New record"});
        page->tree()->addTopLevelItem(fresh);
        page->tree()->setCurrentItem(fresh);
        page->createItem(0, 0, QString());
        QTRY_COMPARE_WITH_TIMEOUT(host->hints.size(), 2, 2000);
        QCOMPARE(host->hints.last(), QStringLiteral("Drag the desired field types into detail"));
        // Clearing and setting the same item makes a further selection change, the event that
        // started the hint the first time.
        page->tree()->clearSelection();
        page->tree()->setCurrentItem(fresh);
        // A timer of the same period started after the selection change
        // fires after any the page started: by then a second hint would
        // have come.
        bool passed = false;
        QTimer::singleShot(quick.detailHint, [&passed]() { passed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(passed, 10000);
        QCOMPARE(host->hints.size(), 2);
    }

    // ---------------------------------------------------------- records

    // A record dropped between A1 and A2, then one dropped behind A2: both
    // land where they were dropped because A2's new number is applied.
    void addedRecordsLandWhereDropped()
    {
        makePage();
        smartTree* tree = page->tree();
        QTreeWidgetItem* alpha = itemByKey(tree, "Alpha");
        auto* first = new QTreeWidgetItem(QStringList {"New record"});
        // Index 1 puts the item between A1, sequence 1, and A2, sequence 2. getPrevSeq() therefore
        // gives 1, the number the request has to carry.
        alpha->insertChild(1, first);
        tree->setCurrentItem(first);
        // Drops the requests made by loading and selecting, so that first() is the request to add.
        road->sent.clear();
        page->createItem(2, tree->getPrevSeq(alpha, first), QString());
        QCOMPARE(QJsonDocument::fromJson(road->sent.first().payload).object(),
            (QJsonObject {{"parentId", 2}, {"prevSeq", 1}, {"template", ""}}));
        // The item's user data is "id:sequence". The new record is 8 at place 2, and A2, record 4,
        // has moved from 2 to 3.
        QCOMPARE(first->data(0, Qt::UserRole).toString(), QStringLiteral("8:2"));
        QCOMPARE(itemByKey(tree, "A2")->data(0, Qt::UserRole).toString(), QStringLiteral("4:3"));
        QCOMPARE(page->currentRecordId(), 8);
        QCOMPARE(road->payloadOf(Enums::RC_LoadDetail), QByteArray("8"));

        auto* second = new QTreeWidgetItem(QStringList {"New record"});
        alpha->addChild(second);
        tree->setCurrentItem(second);
        page->createItem(2, tree->getPrevSeq(alpha, second), QString());
        // The second record was asked for behind A2's sequence 3 and ends up last. Had the tree
        // kept A2's old number 2, the request would have said 2 and record 9 would have landed
        // before A2, giving 5,8,9,4.
        QCOMPARE(SqliteCli::query(dbPath(), "SELECT id FROM tMain WHERE parId=2 ORDER BY sequence").join(","),
            QStringLiteral("5,8,4,9"));
    }

    void moveRecord_data()
    {
        QTest::addColumn<QString>("target"); // new parent of Gamma
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("kept");
        QTest::newRow("moved below Alpha") << "Alpha" << true << true;
        QTest::newRow("refused: the parent is gone from the book") << "A2" << true << false;
        QTest::newRow("no answer") << "Alpha" << false << false;
    }
    void moveRecord()
    {
        QFETCH(QString, target);
        QFETCH(bool, answered);
        QFETCH(bool, kept);
        makePage();
        smartTree* tree = page->tree();
        // Another user deleted A2 meanwhile.
        QVERIFY(SqliteCli::run(dbPath(), "DELETE FROM tMain WHERE id=4;"));
        QTreeWidgetItem* moved = itemByKey(tree, "Gamma");
        QTreeWidgetItem* parent = itemByKey(tree, target);
        // Called while the item is still in its old place, since that place is what a refused or
        // unanswered move goes back to. The two lines after it do by hand what a drag does to the
        // tree.
        tree->RememberMove(moved);
        tree->takeTopLevelItem(tree->indexOfTopLevelItem(moved));
        parent->insertChild(0, moved);
        // A dropped request leaves the book as it was, as the last check of this row shows: Gamma
        // is still at 0:3 in the file.
        if (!answered)
            road->dropped << Enums::RC_MoveRecord;
        // Record 1 goes below the new parent behind sequence 0, that is, in first place. With
        // Alpha as the parent the payload reads 1||;2||;0.
        page->moveItem(1, smartTree::getItemId(parent), 0);
        QCOMPARE(road->payloadOf(Enums::RC_MoveRecord),
            QStringLiteral("1||;%1||;0").arg(smartTree::getItemId(parent)).toUtf8());
        QCOMPARE(moved->parent() == parent, kept);
        if (kept) {
            // Gamma takes sequence 1 under Alpha and pushes A1 from 1 to 2. The tree has to show
            // both numbers without a reload, or the next drop would send a stale sequence.
            QCOMPARE(moved->data(0, Qt::UserRole).toString(), QStringLiteral("1:1"));
            QCOMPARE(itemByKey(tree, "A1")->data(0, Qt::UserRole).toString(), QStringLiteral("5:2"));
            QCOMPARE(sqlite("SELECT parId || ':' || sequence FROM tMain WHERE id=1"), QStringLiteral("2:1"));
        } else {
            // The tree had already been changed, so the page must undo it: Gamma is back behind
            // Alpha at the top level and is current again.
            QCOMPARE(topKeys(tree), (QStringList {"Alpha", "Gamma"}));
            QCOMPARE(tree->currentItem(), moved);
            QCOMPARE(sqlite("SELECT parId || ':' || sequence FROM tMain WHERE id=1"), QStringLiteral("0:3"));
        }
    }

    void hideAndRestore()
    {
        makePage();
        page->tree()->NavigateToItem(1);
        // Takes no id: it acts on the current record, which is why the test navigates first, and
        // the same call hides and restores. showDeleted is false here, yet the hidden item stays
        // in the tree in its new look, so the second call can reach it.
        page->hideRestoreRecord();
        QCOMPARE(road->payloadOf(Enums::RC_HideRestoreRecord), QByteArray("1"));
        QVERIFY(looksHidden(itemByKey(page->tree(), "Gamma")));
        QCOMPARE(sqlite("SELECT del FROM tMain WHERE id=1"), QStringLiteral("1"));
        page->hideRestoreRecord();
        QVERIFY(!looksHidden(itemByKey(page->tree(), "Gamma")));
        QCOMPARE(sqlite("SELECT del FROM tMain WHERE id=1"), QStringLiteral("0"));
    }

    void deleteRecord()
    {
        makePage();
        // Record 4 is A2, the one below A1. deleteRecord() takes the current record as well.
        page->tree()->NavigateToItem(4);
        page->deleteRecord();
        QCOMPARE(road->payloadOf(Enums::RC_DelRecord), QByteArray("4"));
        QVERIFY(!itemByKey(page->tree(), "A2"));
        QCOMPARE(sqlite("SELECT count(*) FROM tMain WHERE id=4"), QStringLiteral("0"));
        // The record shown above the deleted one is current now.
        QCOMPARE(page->currentRecordId(), 5);
        QCOMPARE(page->tree()->currentItem()->text(0), QStringLiteral("A1"));
    }

    void errorsGoToTheLogOnly()
    {
        makePage();
        const QString before = page->tree()->currentItem()->text(0);
        // Both answers are written by hand, with no request before them. An answer with an error
        // must not remove or restyle the item, and in contrast to a failed tree load it puts no
        // message before the user.
        page->HandleAnswer(Enums::RC_DelRecord, R"({"type":7,"error":"locked"})");
        page->HandleAnswer(Enums::RC_HideRestoreRecord, R"({"type":6,"error":"locked"})");
        QCOMPARE(page->tree()->currentItem()->text(0), before);
        QVERIFY(!looksHidden(page->tree()->currentItem()));
        QVERIFY(host->messages.isEmpty());
    }

    // ------------------------------------------------------- bookmarks

    void bookmarkButton()
    {
        makePage();
        page->tree()->NavigateToItem(1);
        auto* button = child<QToolButton>("btn_Bookmark");
        QVERIFY(!button->isChecked());
        // A real click, since the button's own checked state decides whether the bookmark is set
        // or taken away; the second click undoes the first.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(QJsonDocument::fromJson(road->payloadOf(Enums::RC_SetBookmark)).object(),
            (QJsonObject {{"recId", 1}, {"set", true}}));
        QVERIFY(page->bookmarks()->bookmarkIds.contains(1));
        QCOMPARE(sqlite("SELECT count(*) FROM tBookmarks WHERE recId=1"), QStringLiteral("1"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!page->bookmarks()->bookmarkIds.contains(1));
        QCOMPARE(sqlite("SELECT count(*) FROM tBookmarks WHERE recId=1"), QStringLiteral("0"));

        // A bookmark the book did not change leaves the list alone.
        page->HandleAnswer(Enums::RC_SetBookmark, R"({"type":17,"status":1,"recId":1,"set":true})");
        // Status 1 outweighs the "set":true in the same answer, so record 1 must not appear in the
        // list.
        QVERIFY(!page->bookmarks()->bookmarkIds.contains(1));
    }

    // ------------------------------------------------------ field props

    void fieldPropertyAnswer_data()
    {
        QTest::addColumn<int>("seq");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("detailReloaded");
        QTest::addColumn<bool>("eventsGathered");
        // Field 0 is the record's title, which the tree shows too; a change to it is drawn from
        // there with no new detail request. Other fields have the details loaded again, and type
        // 8, the event type, makes the host gather the book's events as well.
        QTest::newRow("key field: redrawn from the tree") << 0 << 1 << false << false;
        QTest::newRow("ordinary field") << 1 << 1 << true << false;
        QTest::newRow("event field") << 1 << 8 << true << true;
    }
    void fieldPropertyAnswer()
    {
        QFETCH(int, seq);
        QFETCH(int, type);
        QFETCH(bool, detailReloaded);
        QFETCH(bool, eventsGathered);
        makePage();
        road->sent.clear();
        // Keeps the engine out, so the answer passed in below is the one the page handles and the
        // codes counted after it come from that answer.
        road->dropped << Enums::RC_SetFieldProp;
        // The caller names just the changed property; the page adds the record, the sequence and
        // the type, and sends these numbers as strings.
        page->setFieldProp(2, Enums::FieldType(type), seq, {{"name", "Head"}});
        const QJsonObject payload = QJsonDocument::fromJson(road->payloadOf(Enums::RC_SetFieldProp)).object();
        QCOMPARE(payload,
            (QJsonObject {{"name", "Head"}, {"recId", "2"}, {"seq", QString::number(seq)},
                {"type", QString::number(type)}}));
        // The answer names neither record nor field, so the page has to know from its own request
        // what was changed: which field decides whether the details reload, and which type whether
        // the events are gathered.
        page->HandleAnswer(Enums::RC_SetFieldProp, R"({"type":14,"status":0})");
        QCOMPARE(road->codes().contains(Enums::RC_LoadDetail), detailReloaded);
        QCOMPARE(host->gatheredEvents == QStringList {Book}, eventsGathered);
        if (seq == 0)
            QCOMPARE(page->tree()->GetTreeRecord(2).header, QStringLiteral("Head"));
    }

    void addFieldRequest()
    {
        makePage();
        // The two additions below never reach the book, so the count of string fields at the end
        // depends on the deletion alone.
        road->dropped << Enums::RC_AddField;
        page->addField(2, Enums::FT_Event, 1, "1,8", "x");
        const QJsonObject payload = QJsonDocument::fromJson(road->payloadOf(Enums::RC_AddField)).object();
        QCOMPARE(payload.value("type").toInt(), 8);
        // An event field is sent with today's date as day.month.year; the string field added next
        // must go out without that key.
        QCOMPARE(payload.value("eventDate").toString(), QDate::currentDate().toString("dd.MM.yyyy"));
        page->addField(2, Enums::FT_String, 1, "1,1", "x");
        QVERIFY(!QJsonDocument::fromJson(road->payloadOf(Enums::RC_AddField)).object().contains("eventDate"));
        page->deleteField(2, Enums::FT_String, 1);
        // Record 2, then the type and the sequence, both 1 here. It was the record's one string
        // field, so the count drops to 0.
        QCOMPARE(road->payloadOf(Enums::RC_DelField), QByteArray("2||;1||;1"));
        QCOMPARE(sqlite("SELECT count(*) FROM tString WHERE recId=2"), QStringLiteral("0"));
    }

    // The record editor opens on the loaded record; its save renames the
    // record in the tree and in the book.
    void recordEditorSaves()
    {
        makePage();
        page->tree()->NavigateToItem(1);
        ModalAnswerer answerer;
        // Set before the editor is opened, because editRecordClicked() does not return until the
        // dialog has been answered.
        answerer.setHandler(saveTitled("Gamma renamed"));
        page->editRecordClicked();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(page->tree()->currentItem()->text(0), QStringLiteral("Gamma renamed"));
        QCOMPARE(sqlite("SELECT value FROM tMain WHERE id=1"), QStringLiteral("Gamma renamed"));
        // Cuts off what loading and navigating sent. After the save exactly one edit and one
        // reload of the details remain, in that order.
        QCOMPARE(road->codes().mid(road->codes().indexOf(Enums::RC_EditRecord)),
            (QList<int> {Enums::RC_EditRecord, Enums::RC_LoadDetail}));
    }

    // Answers that come late and crossed, as a busy served book's: a save of
    // Alpha answered after Gamma was selected, and the detail of A2, selected
    // between, answered before or after Gamma's. The pane shows Gamma's own
    // title and field, the editor opens on Gamma and its save writes Gamma.
    void lateAnswersKeepTheRecordShown_data()
    {
        QTest::addColumn<bool>("withSave");
        QTest::addColumn<bool>("newestFirst");
        QTest::newRow("late save, newest answer first") << true << true;
        QTest::newRow("late save, oldest answer first") << true << false;
        QTest::newRow("crossed details") << false << true;
    }
    void lateAnswersKeepTheRecordShown()
    {
        QFETCH(bool, withSave);
        QFETCH(bool, newestFirst);
        // Gives Gamma a field of its own, so that a pane filled from the wrong record differs in
        // its field and not just in its title.
        QSqlQuery(db).exec("INSERT INTO tString (recId, sequence, name, value, color)"
                           " VALUES (1, 1, 'Note', 'gamma own', '')");
        makePage();
        page->tree()->NavigateToItem(2);
        // From here answers pile up on the road until releaseAll() hands them over, newest or
        // oldest first. The page meanwhile goes on from Alpha to A2 to Gamma with no details for
        // the last two.
        road->holding = true;
        ModalAnswerer answerer;
        answerer.setHandler(saveTitled("Alpha renamed"));
        // The user gives up waiting: the save's answer comes after.
        if (withSave) {
            page->editRecordClicked();
            QCOMPARE(answerer.count(), 1);
        }
        page->tree()->NavigateToItem(4);
        page->tree()->NavigateToItem(1);
        road->releaseAll(newestFirst);
        road->holding = false;

        const QString alpha = withSave ? QStringLiteral("Alpha renamed") : QStringLiteral("Alpha");
        // Keyed by sequence: 0 is the title, 1 the first ordinary field. Both have to be Gamma's,
        // since either could have been overwritten by a late answer for another record.
        const FieldMap fields = page->detail()->recordFields;
        QVERIFY(fields.value(0) && fields.value(1));
        QCOMPARE(fields.value(0)->value, QStringLiteral("Gamma"));
        QCOMPARE(fields.value(1)->value, QStringLiteral("gamma own"));
        QCOMPARE(sqlite("SELECT value FROM tMain WHERE id=2"), alpha);
        QVERIFY(itemByKey(page->tree(), alpha));

        QString title, note;
        // Reads what the editor shows before it overwrites the title and saves, so the test can
        // tell which record the editor was opened on.
        answerer.setHandler([&](QWidget* w) {
            auto* key = w->findChild<QLineEdit*>("QLineEdit__1__0");
            auto* field = w->findChild<QLineEdit*>("QLineEdit__1__1");
            auto* save = w->findChild<QPushButton*>("ctrl_Save");
            if (!key || !field || !save)
                return;
            title = key->text();
            note = field->text();
            key->setText("Gamma saved");
            save->click();
        });
        page->editRecordClicked();
        // The count runs over the whole life of the answerer, so it includes the earlier save of
        // Alpha where there was one.
        QCOMPARE(answerer.count(), withSave ? 2 : 1);
        QCOMPARE(title, QStringLiteral("Gamma"));
        QCOMPARE(note, QStringLiteral("gamma own"));
        QCOMPARE(sqlite("SELECT value FROM tMain WHERE id=1"), QStringLiteral("Gamma saved"));
        QCOMPARE(sqlite("SELECT value FROM tMain WHERE id=2"), alpha);
        QCOMPARE(sqlite("SELECT value FROM tMain WHERE id=4"), QStringLiteral("A2"));
        // The whole table: Alpha's field and Gamma's, with no copy of one record's field saved
        // under the other.
        QCOMPARE(sqlite("SELECT group_concat(recId || ':' || value) FROM tString"),
            QStringLiteral("2:first,1:gamma own"));
    }

    // ---------------------------------------------------- protected book

    void autoCloseTimerFollowsSelection_data()
    {
        QTest::addColumn<bool>("protectedBook");
        QTest::newRow("book without password") << false;
        QTest::newRow("protected book") << true;
    }
    void autoCloseTimerFollowsSelection()
    {
        QFETCH(bool, protectedBook);
        makePage(protectedBook);
        page->tree()->NavigateToItem(1);
        // The editor is cancelled, so the calls checked below do not depend on a save.
        ModalAnswerer answerer(QDialogButtonBox::Cancel);
        page->editRecordClicked();
        QCOMPARE(answerer.titles().size(), 1); // the record editor ran
        if (!protectedBook) {
            QVERIFY(host->autoCloseCalls.isEmpty());
            return;
        }
        QVERIFY(host->autoCloseCalls.size() >= 4);
        // Earlier calls come from loading and selecting, and their exact number is left open. The
        // last two are fixed: off, then on, so the sequence ends switched on after the editor has
        // closed.
        QCOMPARE(host->autoCloseCalls.mid(host->autoCloseCalls.size() - 2), (QList<bool> {false, true}));
        QVERIFY(page->filebox()->inDatabase());
    }

    // ---------------------------------------------------------- splitter

    void splitterStateInBookIni()
    {
        makePage(false, -1, false);
        const QString ini = page->bookIniPath();
        QCOMPARE(ini, QDir(books->bookFolder(Book)).filePath("KestBook1_0.ini"));
        // The page writes its splitter state when it is deleted and not before, so the group must
        // still be absent here.
        QVERIFY(!QSettings(ini, QSettings::IniFormat).childGroups().contains("Splitters"));
        auto* splitter = child<QSplitter>("splitterVer");
        // Wider than the tree side's tabs need, which it keeps at the least.
        splitter->setSizes({300, 594});
        // Read back and not assumed, since QSplitter fits the requested sizes to the space and the
        // minimum widths it has.
        const QList<int> sizes = splitter->sizes();
        deletePage();
        QSettings written(ini, QSettings::IniFormat);
        QCOMPARE(written.childGroups(), QStringList {"Splitters"});
        written.beginGroup("Splitters");
        QCOMPARE(written.childKeys(), QStringList {"splitterVer"});

        // makePage() gives window and page the same size as before, which is what makes the stored
        // sizes comparable.
        makePage(false, -1, false);
        QCOMPARE(child<QSplitter>("splitterVer")->sizes(), sizes);
    }

    // ----------------------------------------------------------- tabs

    void filesTabTitle()
    {
        makePage();
        page->UpdateFilesCount();
        // The title is the bare word, with no number after it.
        QCOMPARE(child<QTabWidget>("tabs_Detail")->tabText(1), QStringLiteral("Files"));
    }

    // In a narrow page the tab titles are cut, not hidden behind scroll
    // arrows, and show whole as tool tips; so do the record titles the tree
    // cuts, and only those.
    void cutTitlesShowWhole_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("width");
        // Four rows: both languages, each at 400, where the record title has to be cut, and at
        // 1600, where it fits.
        for (const char* lang : {"en", "ru"})
            for (int width : {400, 1600})
                QTest::addRow("%s, %d", lang, width) << QString::fromLatin1(lang) << width;
    }
    void cutTitlesShowWhole()
    {
        QFETCH(QString, lang);
        QFETCH(int, width);
        const QString title = QStringLiteral("Minutes of the planning meeting for the works of the quarter");
        QSqlQuery update(db);
        // Alpha is renamed in the book before the page loads it, so the long title arrives by the
        // usual way.
        QVERIFY(update.exec(QStringLiteral("UPDATE tMain SET value = '%1' WHERE id = 2").arg(title)));
        services.translator().currentLanguage = lang;
        makePage();
        services.translator().currentLanguage = QStringLiteral("en");
        host->window.resize(width, 500);
        page->resize(width, 500);
        // The resize has to reach the layouts before tab and item rectangles are measured.
        QCoreApplication::processEvents();

        for (const char* name : {"tabs_TreeFilter", "tabs_Detail"}) {
            auto* tabs = child<QTabWidget>(name);
            QTabBar* bar = tabs->tabBar();
            // QTabBar's scroll arrows are tool buttons among its children; a visible one means
            // that the tabs were scrolled and not shortened.
            for (QToolButton* arrow : bar->findChildren<QToolButton*>())
                QVERIFY2(!arrow->isVisible(), name);
            for (int i = 0; i < tabs->count(); ++i) {
                // The whole tab must lie inside the bar, not just its start.
                QVERIFY2(bar->rect().contains(bar->tabRect(i)), qPrintable(tabs->tabText(i)));
                QCOMPARE(tabs->tabToolTip(i), tabs->tabText(i));
            }
        }

        smartTree* tree = page->tree();
        QTreeWidgetItem* cut = itemByKey(tree, title);
        QTreeWidgetItem* whole = itemByKey(tree, "Gamma");
        QVERIFY(cut && whole);
        // Compares the part of the item that lies in the viewport with the width the full title
        // needs. The next check ties the result to the page width, so neither the cut case nor the
        // whole case can silently drop out of the test.
        const bool isCut = tree->visualItemRect(cut).intersected(tree->viewport()->rect()).width()
            < tree->fontMetrics().horizontalAdvance(title);
        QCOMPARE(isCut, width < 1000);
        // Sends the tool tip event straight to the viewport, with no hovering or delay. An older
        // tip is hidden and waited for first, as it would otherwise be taken for the answer to
        // this event.
        auto tipOver = [tree](QTreeWidgetItem* item) {
            QToolTip::hideText();
            QTRY_VERIFY(!QToolTip::isVisible());
            const QPoint at = tree->visualItemRect(item).center();
            QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(tree->viewport(), &help);
        };
        tipOver(cut);
        if (isCut) {
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), title);
        } else {
            // Checked at once, since sendEvent() has already delivered the event.
            QVERIFY(!QToolTip::isVisible());
        }
        // Gamma's title is short enough for both widths, so it must not get a tip even in the
        // narrow page.
        tipOver(whole);
        QVERIFY(!QToolTip::isVisible());
    }

    // What the page hides is styled when first shown (before any layout
    // counts it), and the layout is the one the page styled whole gives.
    void hiddenPartsStyledWhenShown()
    {
        makePage();
        const int theme = host->Theme();
        // The expected sheets are taken from Style for the host's theme, so the test pins that a
        // widget was styled and not what the sheet says.
        QCOMPARE(child<QLineEdit>("editString")->styleSheet(), Style::LineEdit(theme, QString()));
        QCOMPARE(child<QComboBox>("boxStringType")->styleSheet(), Style::ComboBox(theme, false));
        QCOMPARE(child<QToolButton>("btn_Edit")->styleSheet(), Style::ToolButton(theme, "btn_Edit"));
        auto* tabs = child<QTabWidget>("tabs_TreeFilter");

        // A book with Tags and DateTime fields: the rows show on the search
        // tab, which is not the current one, with their sheets.
        page->filter()->CreateFilter({"1", "4", "6"});
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(child<QComboBox>("boxTagsType")->styleSheet(), Style::ComboBox(theme, false));
        QCOMPARE(child<QLineEdit>("editTags")->styleSheet(), Style::LineEdit(theme, QString()));
        QCOMPARE(child<QComboBox>("boxDateType")->styleSheet(), Style::ComboBox(theme, false));
        QCOMPARE(child<QLabel>("labelDate")->styleSheet(), Style::Label(theme));
        // This choice brings in date2, which has to carry its sheet although the search tab is
        // still not the current one.
        child<QComboBox>("boxDateType")->setCurrentIndex(4);
        QCOMPARE(child<QDateEdit>("date2")->styleSheet(), Style::DateEdit(theme));
        tabs->setCurrentIndex(1);
        QCOMPARE(child<QDateEdit>("date1")->styleSheet(), Style::DateEdit(theme));
        auto* open = child<QToolButton>("btn_Open");
        // The button stays hidden after a load, so it is shown by hand; being shown is what has to
        // give it its sheet.
        open->show();
        QCOMPARE(open->styleSheet(), Style::ToolButton(theme, "btn_Open"));

        // The least sizes are those of the page styled whole at once.
        deletePage();
        // A fresh page, because the rows and the button shown above would change the sizes
        // measured next.
        makePage();
        tabs = child<QTabWidget>("tabs_TreeFilter");
        auto* detailTabs = child<QTabWidget>("tabs_Detail");
        const QSize least = tabs->minimumSizeHint(), leastDetail = detailTabs->minimumSizeHint();
        // Styles the hidden parts as well. The sizes taken just before must not change, or the
        // layout would shift when a hidden part is first shown.
        WidgetStyler(theme).ApplyStylesheet(page->layout());
        // Shows that the call did reach a hidden widget; otherwise the equal sizes would say
        // nothing.
        QCOMPARE(child<QComboBox>("boxDateType")->styleSheet(), Style::ComboBox(theme, false));
        QCOMPARE(tabs->minimumSizeHint(), least);
        QCOMPARE(detailTabs->minimumSizeHint(), leastDetail);
    }

    void tabSwitch()
    {
        makePage();
        // Clicking the Filter tab with no search result clears the details.
        page->tabTreeClicked(1);
        QCOMPARE(page->detail()->lastDetail(), QString());
        // Back on the Tree tab from the Filter tab: the details are reloaded.
        child<QTabWidget>("tabs_TreeFilter")->setCurrentIndex(1);
        road->sent.clear();
        // The tab widget still stands on index 1 here, which is how the page can tell that the
        // click comes from the Filter tab. Alpha is still selected in the tree, so its id, 2, is
        // asked for again.
        page->tabTreeClicked(0);
        QCOMPARE(road->codes(), QList<int> {Enums::RC_LoadDetail});
        QCOMPARE(road->sent.first().payload, QByteArray("2"));
    }
};

QTEST_MAIN(TestBookviewPage)
#include "tst_bookview_page.moc"
