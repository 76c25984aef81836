// The Control page: the book list and tables read from the Books folder, the
// details pane of the selection, selecting from outside and its first-book
// hint, opening from the list, and the Password button's signal.
#include "core/secrets/StoredPassword.h"
#include "core/text/Translator.h"
#include "management/books/sdiBooks.h"
#include "tests/management/BookCatalogueProbe.h"
#include "tests/management/ControlPageFixture.h"
#include "tests/management/ManagementTestBooks.h"
#include "tests/support/FakeControlHost.h"
#include "tests/support/ProcessServices.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace ManagementTestBooks;

// Builds the Control page on a Books folder filled by hand and checks what its list, tables,
// details pane, menus and signals make of it. A test writes its book folders first and calls
// makePage after that, because the page reads the folder while it is being set up; later changes
// on disk need LoadBooks. The page, the folder and the fake host are members of the fixture: init
// makes a fresh folder, and cleanup drops page and folder again. BookCatalogueProbe gives access
// to the page's tables, while the host records hints, open calls and menu rebuilds.
class TestManagementPage : public QObject, private ControlPageFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void emptyFolder();
    void listAndTables();
    void inactivityLimits_data();
    void inactivityLimits();
    void rescanForgetsOldNames();
    void details_data();
    void details();
    void clearingSelectionEmptiesDetails();
    void selectBookFromOutside();
    void openFromList();
    void contextMenuOnlyOverItems();
    void passwordButtonAsksTheWindow();
    void russianKeepsFormTexts();
    void commandRowsShowWholeButtons_data();
    void commandRowsShowWholeButtons();

private:
    sdiBooks* makePage() { return ControlPageFixture::makePage(QSize(800, 600)); }
    // Searches the whole widget tree by object name and class and gives null when either does not
    // match. The tests use the result without a check, so the names passed here have to follow the
    // form's object names.
    template <class W> W* child(const char* name) const { return page->findChild<W*>(QLatin1String(name)); }
};

void TestManagementPage::initTestCase()
{
    setUpProcess();
}

void TestManagementPage::cleanupTestCase()
{
    tearDownProcess();
}

// QtTest calls this before each test function and also before each data row, so the rows of one
// table never see each other's books.
void TestManagementPage::init()
{
    makeFolder();
}

void TestManagementPage::cleanup()
{
    // The page goes first, while the folder it has read still exists. Two tests delete the page
    // themselves and set the pointer to null, so this also runs with no page left.
    dropPage();
    dropFolder();
}

void TestManagementPage::emptyFolder()
{
    makePage();
    QCOMPARE(list()->count(), 0);
    QVERIFY(BookCatalogueProbe::ownBooks(page).isEmpty() && BookCatalogueProbe::remoteBooks(page).isEmpty()
        && BookCatalogueProbe::autostartBooks(page).isEmpty());
    QVERIFY(BookCatalogueProbe::selectedBook(page).isEmpty());
    // These commands work on a selected book, and with an empty list there is none. The name is
    // the failure message, so a failing pass of the loop shows which button it was.
    for (const char* name : {"btn_Edit", "btn_Edit2", "btn_Optimize", "btn_Password", "btn_Export"})
        QVERIFY2(!child<QToolButton>(name)->isEnabled(), name);
    QVERIFY(child<QToolButton>("btn_Create")->isEnabled());
    // findChildren also returns line edits that Qt nests in compound widgets such as spin boxes;
    // the prefix keeps the check to the fields named by the form.
    for (QLineEdit* line : page->findChildren<QLineEdit*>())
        if (line->objectName().startsWith(QLatin1String("line")))
            QVERIFY2(line->text().isEmpty(), qPrintable(line->objectName()));
    QVERIFY(!child<QTabWidget>("tabWidget_Monitor")->isVisible());

    // The Control button of an empty program points at the Create button.
    page->SelectBook(QString());
    // Comparing the complete list shows that the call gave exactly one hint and that building the
    // page gave none.
    QCOMPARE(host->hints, QStringList {QStringLiteral("Create new book")});
}

void TestManagementPage::listAndTables()
{
    // This book has a database and no ini file, so what the tables later hold for it are the
    // defaults.
    touchDb(*app, QStringLiteral("beta"));
    writeIni(*app, QStringLiteral("Alpha"), {{"Type", 1}, {"CheckEvents", true}});
    writeIni(*app, QStringLiteral("gamma"), {{"Type", 2}, {"AutoStart", true}});
    writeIni(*app, QStringLiteral("delta"), {{"Type", 2}, {"AutoStart", false}});
    writeIni(*app, QStringLiteral("local without autostart key"), {{"Type", 1}});
    // The two connections store their password in different forms, here as bare qCompress output
    // and below through StoredPassword::Write. Both have to come back as the plain text.
    writeIni(*app, QStringLiteral("office"),
        {{"Type", 3}, {"Login", "anna"}, {"Dw", qCompress(QByteArray("s3cret"))}});
    writeIni(
        *app, QStringLiteral("home"), {{"Type", 3}, {"Login", "bob"}, {"Dw", StoredPassword::Write("k:y")}});
    writeIni(*app, QStringLiteral("no type"), {{"CheckEvents", true}});
    // The lower case work folder names stay out of the list, while "_Import" below is an ordinary
    // book, so the exclusion depends on case. The two spellings are separate folders only on a
    // case-sensitive file system.
    writeIni(*app, QStringLiteral("_import"), {{"Type", 1}});
    touchDb(*app, QStringLiteral("_export"));
    writeIni(*app, QStringLiteral("_Import"), {{"Type", 1}});
    writeIni(*app, QStringLiteral(".hidden"), {{"Type", 1}});
    app->bookFolder(QStringLiteral("only a folder"));
    makePage();

    // The order ignores case: "_" (0x5F) comes before a lower case "a" (0x61), which puts
    // "_Import" ahead of "Alpha", and "beta" stands between "Alpha" and "delta". The work folders,
    // the dot folder and the folder without book files are missing.
    QCOMPARE(listTexts(),
        (QStringList {"_Import", "Alpha", "beta", "delta", "gamma", "home", "local without autostart key",
            "no type", "office"}));
    const QMap<QString, int> types {{"_Import", 1}, {"Alpha", 1}, {"beta", 1}, {"delta", 2}, {"gamma", 2},
        {"home", 3}, {"no type", 1}, {"office", 3}};
    for (auto it = types.begin(); it != types.end(); ++it) {
        // Taking first() needs a match to exist; the comparison of the list texts above has
        // already made sure of that.
        const auto item = list()->findItems(it.key(), Qt::MatchExactly).first();
        QCOMPARE(item->data(Qt::UserRole).toInt(), it.value());
        QVERIFY(!item->icon().isNull());
    }
    // The first entry is selected.
    QCOMPARE(BookCatalogueProbe::selectedBook(page), QStringLiteral("_Import"));

    // A database without ini file, and an ini file without type, get "Type" 1.
    QCOMPARE(iniValue(*app, "beta", "Type").toInt(), 1);
    QCOMPARE(iniValue(*app, "no type", "Type").toInt(), 1);
    // Adding the missing type must keep the keys that were already in the file.
    QCOMPARE(iniValue(*app, "no type", "CheckEvents").toBool(), true);
    QVERIFY(!QFileInfo::exists(app->booksPath() + "/only a folder/KestBook1_0.ini"));

    // "office" and "home" are the type 3 books. They live in this table alone, which is why
    // "office" must be absent from the own books.
    QCOMPARE(BookCatalogueProbe::remoteBooks(page).keys().size(), 2);
    QCOMPARE(BookCatalogueProbe::remoteBooks(page).value("office").login, QStringLiteral("anna"));
    QCOMPARE(BookCatalogueProbe::remoteBooks(page).value("office").password, QStringLiteral("s3cret"));
    QCOMPARE(BookCatalogueProbe::remoteBooks(page).value("home").password, QStringLiteral("k:y"));
    QVERIFY(!BookCatalogueProbe::ownBooks(page).contains("office"));

    QStringList own = BookCatalogueProbe::ownBooks(page).keys();
    // Sorting makes the comparison independent of the table's key order. This sort respects case,
    // unlike the list: "A" (0x41) is before "_" (0x5F), so "Alpha" now precedes "_Import".
    own.sort();
    QCOMPARE(own,
        (QStringList {
            "Alpha", "_Import", "beta", "delta", "gamma", "local without autostart key", "no type"}));
    // The defaults of a book without settings. Its autoStart is true and it is still missing from
    // the autostart table checked below, because its type is 1; "delta" is missing there because
    // its AutoStart is false.
    const bookOwn beta = BookCatalogueProbe::ownBooks(page).value("beta");
    QCOMPARE(beta.type, 1);
    QCOMPARE(beta.autoStart, true);
    QCOMPARE(beta.checkEvents, false);
    QCOMPARE(beta.autoArchive, 0);
    QCOMPARE(beta.inactivityMinutes, quint16(30));
    QCOMPARE(beta.fileStorage, 1);
    QCOMPARE(BookCatalogueProbe::ownBooks(page).value("Alpha").checkEvents, true);
    // Only network books marked for automatic start.
    QCOMPARE(BookCatalogueProbe::autostartBooks(page).keys(), QStringList {"gamma"});

    // Work folders and hidden folders are taken names too; files as well.
    QFile(app->booksPath() + "/loose file").open(QIODevice::WriteOnly);
    // "loose file" was created after the page had loaded, so finding it here shows that the names
    // come from the folder as it is now and not from the tables of the last load.
    const QStringList taken = page->getExistNames();
    for (const char* name : {"_import", "_export", "only a folder", "loose file", "beta"})
        QVERIFY2(taken.contains(QLatin1String(name)), name);
    // A folder whose name starts with a dot is not among the taken names, although the work
    // folders are.
    QVERIFY(!taken.contains(".hidden"));
}

void TestManagementPage::inactivityLimits_data()
{
    // The same stored value is read in two ways: "inList" is expected in the table filled by the
    // folder scan, "atStart" from readBookProperties.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("inList");
    QTest::addColumn<int>("atStart");
    // Without a stored value the two readers have different defaults, 30 and 60.
    QTest::newRow("absent") << QVariant() << 30 << 60;
    QTest::newRow("45") << QVariant("45") << 45 << 45;
    QTest::newRow("0") << QVariant("0") << 1 << 1;
    // Text that is no number counts as 0 and is then raised to the lower limit of 1, as in the row
    // above.
    QTest::newRow("no number") << QVariant("soon") << 1 << 1;
    QTest::newRow("5000") << QVariant("5000") << 720 << 720;
    // The scan limits -5 itself and gets 1. The start value behaves as if cut to 16 bits first: -5
    // becomes 65531, which is above the upper limit and ends at 720.
    QTest::newRow("negative") << QVariant("-5") << 1 << 720;
    // The opposite case: the scan limits 65537 to 720, while 65537 - 65536 = 1 is already within
    // the limits at start.
    QTest::newRow("65537 wraps at start") << QVariant("65537") << 720 << 1;
}

void TestManagementPage::inactivityLimits()
{
    QFETCH(QVariant, stored);
    QFETCH(int, inList);
    QFETCH(int, atStart);
    QVariantMap props {{"Type", 2}, {"OnChange", 1}};
    // An invalid variant stands for a missing key, so nothing is written and the reader's default
    // applies.
    if (stored.isValid())
        props.insert("Inactivity", stored);
    writeIni(*app, QStringLiteral("served"), props);
    makePage();
    QCOMPARE(int(BookCatalogueProbe::ownBooks(page).value("served").inactivityMinutes), inList);
    const bookOwn started = page->readBookProperties(QStringLiteral("served"));
    QCOMPARE(int(started.inactivityMinutes), atStart);
    QCOMPARE(started.type, 2);
    QCOMPARE(started.changeReaction, 1);
    // The file has no AutoStart key, and this reader answers false, whereas the scan in
    // listAndTables gives true for "beta", which was given no key either.
    QCOMPARE(started.autoStart, false);
    QCOMPARE(started.name, QStringLiteral("served"));
}

void TestManagementPage::rescanForgetsOldNames()
{
    // "Old" is entered in the own and the autostart table and "Gone" in the remote one, so each of
    // the three has a name to forget.
    writeIni(*app, QStringLiteral("Old"), {{"Type", 2}, {"AutoStart", true}});
    writeIni(*app, QStringLiteral("Gone"), {{"Type", 3}});
    makePage();
    QVERIFY(BookCatalogueProbe::autostartBooks(page).contains("Old"));
    QVERIFY(QDir(app->booksPath()).rename("Old", "New"));
    QVERIFY(QDir(app->booksPath() + "/Gone").removeRecursively());
    // The argument is the book to select once the folder has been read again.
    page->LoadBooks(QStringLiteral("New"));
    QCOMPARE(listTexts(), QStringList {"New"});
    QVERIFY(!BookCatalogueProbe::ownBooks(page).contains("Old")
        && BookCatalogueProbe::ownBooks(page).contains("New"));
    QVERIFY(!BookCatalogueProbe::autostartBooks(page).contains("Old")
        && BookCatalogueProbe::autostartBooks(page).contains("New"));
    QVERIFY(!BookCatalogueProbe::remoteBooks(page).contains("Gone"));
    QCOMPARE(BookCatalogueProbe::selectedBook(page), QStringLiteral("New"));

    // A name that is not listed selects nothing, even one differing in case.
    page->LoadBooks(QStringLiteral("new"));
    // The list holds "New" and the load asked for "new". There is no falling back to the first
    // entry, as happens when the page is first built.
    QVERIFY(list()->selectedItems().isEmpty());
    QVERIFY(BookCatalogueProbe::selectedBook(page).isEmpty());
}

void TestManagementPage::details_data()
{
    // Only type 1 has expectations that depend on checkEvents; for the other types the column is
    // just filled.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("checkEvents");
    QTest::newRow("local, events in background") << 1 << true;
    QTest::newRow("local, events not processed") << 1 << false;
    QTest::newRow("network") << 2 << false;
    QTest::newRow("connection") << 3 << false;
}

void TestManagementPage::details()
{
    QFETCH(int, type);
    QFETCH(bool, checkEvents);
    // This name sorts before "Book" and takes the initial selection, so selecting "Book" is a real
    // change that has to refill the details pane.
    writeIni(*app, QStringLiteral("A first"), {{"Type", 1}});
    if (type == 3)
        writeIni(*app, QStringLiteral("Book"),
            {{"Type", 3}, {"Login", "anna"}, {"Dw", StoredPassword::Write("hidden pw")}});
    else
        writeIni(*app, QStringLiteral("Book"),
            {{"Type", type}, {"CheckEvents", checkEvents}, {"AutoArchive", 2}, {"AutoStart", false}});
    makePage();
    select(QStringLiteral("Book"));
    QCOMPARE(BookCatalogueProbe::selectedBook(page), QStringLiteral("Book"));

    auto* stack = child<QStackedWidget>("stackedWidget");
    // isVisible is true only when the widget and all its parents are shown, so these checks also
    // cover the stacked page or tab around a widget.
    auto shown = [this](const char* name) { return child<QWidget>(name)->isVisible(); };
    auto enabled = [this](const char* name) { return child<QWidget>(name)->isEnabled(); };
    QAction* deleteAction = page->findChild<QAction*>(QStringLiteral("action_Delete"));
    QVERIFY(!enabled("btn_Optimize2"));
    QVERIFY(enabled("btn_Edit"));

    if (type == 3) {
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageConn"));
        QCOMPARE(child<QLineEdit>("lineRemoteName")->text(), QStringLiteral("Book"));
        QCOMPARE(child<QLineEdit>("lineRemoteLogin")->text(), QStringLiteral("anna"));
        QVERIFY(!enabled("btn_Export"));
        QVERIFY(!enabled("btn_Optimize"));
        QVERIFY(!shown("tabWidget_Monitor"));
        // isHidden looks at the button's own state. A button that is out of sight merely because
        // its parent is hidden would not pass.
        QVERIFY(child<QWidget>("btn_Password")->isHidden());
        QVERIFY(deleteAction->isEnabled());
        // The password is shown nowhere.
        for (QLineEdit* line : page->findChildren<QLineEdit*>())
            QVERIFY(!line->text().contains("hidden pw"));
        return;
    }
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageBook"));
    QCOMPARE(child<QLineEdit>("lineName")->text(), QStringLiteral("Book"));
    // The ini file written above holds AutoArchive 2, which the pane shows as this word.
    QCOMPARE(child<QLineEdit>("lineAutoArchive")->text(), QStringLiteral("weekly"));
    QCOMPARE(
        child<QLineEdit>("lineType")->text(), type == 2 ? QStringLiteral("server") : QStringLiteral("local"));
    QVERIFY(enabled("btn_Export"));
    QVERIFY(enabled("btn_Optimize"));
    QCOMPARE(shown("btn_Password"), type == 1);
    QCOMPARE(shown("labelOwnEvents"), type == 1);
    QCOMPARE(shown("lineEvents"), type == 1);
    QCOMPARE(shown("tabWidget_Monitor"), type == 2);
    QCOMPARE(shown("labelHost"), type == 2);
    QCOMPARE(shown("lineHost"), type == 2);
    QCOMPARE(shown("horLine_BeforeHost"), type == 2);
    // Deleting is offered for a local book, as for a connection above, and refused for a network
    // book.
    QCOMPARE(deleteAction->isEnabled(), type != 2);
    // A network book not served here can be started, not stopped.
    QCOMPARE(enabled("btn_Start"), type == 2);
    QVERIFY(!enabled("btn_Stop"));
    if (type == 1)
        QCOMPARE(child<QLineEdit>("lineEvents")->text(),
            checkEvents ? QStringLiteral("in background") : QStringLiteral("don't process"));
}

void TestManagementPage::clearingSelectionEmptiesDetails()
{
    writeIni(*app, QStringLiteral("Served"), {{"Type", 2}});
    makePage();
    // The only book is selected on loading. These two checks prove that the pane was filled,
    // otherwise the empty fields below would show nothing; type 2 is needed for the monitor tabs
    // to be visible at all.
    QVERIFY(child<QWidget>("tabWidget_Monitor")->isVisible());
    QVERIFY(!child<QLineEdit>("lineName")->text().isEmpty());
    list()->clearSelection();
    QVERIFY(BookCatalogueProbe::selectedBook(page).isEmpty());
    for (const char* name :
        {"lineName", "lineEvents", "lineAutoArchive", "lineType", "lineHost", "lineAutostart", "lineIdleTime",
            "lineChangeReact", "lineFileStorage", "lineYaLogin", "lineYaCatalog"})
        QVERIFY2(child<QLineEdit>(name)->text().isEmpty(), name);
    QVERIFY(!child<QWidget>("tabWidget_Monitor")->isVisible());
    for (const char* name : {"btn_Edit", "btn_Edit2", "btn_Optimize", "btn_Password", "btn_Export"})
        QVERIFY2(!child<QWidget>(name)->isEnabled(), name);
}

void TestManagementPage::selectBookFromOutside()
{
    writeIni(*app, QStringLiteral("Alpha"), {{"Type", 1}});
    writeIni(*app, QStringLiteral("Beta"), {{"Type", 1}});
    makePage();
    page->SelectBook(QStringLiteral("Beta"));
    QCOMPARE(BookCatalogueProbe::selectedBook(page), QStringLiteral("Beta"));
    // A name differing in case is not found and the selection stays as it was, unlike LoadBooks,
    // which clears it for an unknown name.
    page->SelectBook(QStringLiteral("alpha"));
    QCOMPARE(BookCatalogueProbe::selectedBook(page), QStringLiteral("Beta"));
    page->SelectBook(QString());
    QCOMPARE(BookCatalogueProbe::selectedBook(page), QStringLiteral("Beta"));
    // The empty name passed above brings the hint only when the list has no books, compare
    // emptyFolder.
    QVERIFY(host->hints.isEmpty());
}

void TestManagementPage::openFromList()
{
    writeIni(*app, QStringLiteral("Alpha"), {{"Type", 1}});
    writeIni(*app, QStringLiteral("Beta"), {{"Type", 1}});
    makePage();
    select(QStringLiteral("Beta"));
    const auto item = list()->currentItem();
    const QRect rect = list()->visualItemRect(item);
    // Item rectangles are in viewport coordinates, so the events go to the viewport. The single
    // click must not open the book: one open call is expected after both.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(host->openCalls.size(), 1);
    QCOMPARE(host->openCalls.first().name, QStringLiteral("Beta"));
    QCOMPARE(host->openCalls.first().recId, -1);
    QCOMPARE(host->menuRebuilds, 1);

    // The menu action has to lead to the same result as the double click, one more open call for
    // the selected book and one more menu rebuild.
    page->findChild<QAction*>(QStringLiteral("action_Open"))->trigger();
    QCOMPARE(host->openCalls.size(), 2);
    QCOMPARE(host->openCalls.last().name, QStringLiteral("Beta"));
    QCOMPARE(host->menuRebuilds, 2);
}

void TestManagementPage::contextMenuOnlyOverItems()
{
    writeIni(*app, QStringLiteral("Alpha"), {{"Type", 2}});
    makePage();
    auto* menu = page->findChild<QMenu*>(QStringLiteral("contextMenu"));
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << a->text();
    // A separator would appear as an empty text, so this comparison fixes the entries, their order
    // and the absence of separators.
    QCOMPARE(entries, (QStringList {"Open", "Edit", "Export", "Delete"}));
    QCOMPARE(menu->defaultAction()->text(), QStringLiteral("Open"));

    int shownCount = 0;
    // QMenu::exec stays in an event loop of its own until the menu closes. The zero timer fires
    // inside such a loop and closes the menu, so the test can go on.
    connect(menu, &QMenu::aboutToShow, this, [&] {
        ++shownCount;
        QTimer::singleShot(0, menu, &QMenu::close);
    });
    // With a single short row in the list, a point 3 pixels above the lower edge of the viewport
    // lies on no item.
    const QPoint below(5, list()->viewport()->height() - 3);
    emit list()->customContextMenuRequested(below);
    QCOMPARE(shownCount, 0);
    emit list()->customContextMenuRequested(list()->visualItemRect(list()->item(0)).center());
    QCOMPARE(shownCount, 1);
    // A network book is not deleted from the menu.
    QVERIFY(!page->findChild<QAction*>(QStringLiteral("action_Delete"))->isEnabled());
}

void TestManagementPage::passwordButtonAsksTheWindow()
{
    writeIni(*app, QStringLiteral("Diary"), {{"Type", 1}});
    makePage();
    // The spy records only what is emitted after its creation, so it has to exist before the
    // click.
    QSignalSpy spy(page, &sdiBooks::PasswordRequested);
    auto* button = child<QToolButton>("btn_Password");
    QVERIFY(button->isVisible() && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(BookCatalogueProbe::selectedBook(page), QStringLiteral("Diary"));
}

void TestManagementPage::russianKeepsFormTexts()
{
    // The language is set before makePage, because the texts are compared right after the page is
    // built.
    Translator translator(QStringLiteral("ru"));
    translator.LoadLanguages();
    translator.currentLanguage = QStringLiteral("ru");
    writeIni(*app, QStringLiteral("Served"), {{"Type", 2}});
    makePage();
    QCOMPARE(child<QToolButton>("btn_Start")->text(), translator.Tr("Start"));
    // The comparison above would also pass if Tr merely returned its key; this one proves that a
    // translated text was loaded.
    QVERIFY(child<QToolButton>("btn_Start")->text() != QLatin1String("Start"));
    QCOMPARE(child<QToolButton>("btn_Create")->text(), translator.Tr("Create"));
    // These form texts are expected in English even in Russian, while their neighbours are
    // translated.
    QCOMPARE(child<QToolButton>("btn_LogRefresh")->text(), QStringLiteral("Refresh"));
    QCOMPARE(child<QToolButton>("btn_MessageToAll")->text(), QStringLiteral("Message to all"));
    QCOMPARE(child<QTableWidget>("tbl_Monitor")->horizontalHeaderItem(0)->text(), QStringLiteral("Time"));
    QCOMPARE(child<QTabWidget>("tabWidget_Monitor")->tabText(0), translator.Tr("Monitor"));
    QCOMPARE(child<QLineEdit>("lineType")->text(), translator.Tr("server"));
    // The translator is a local object and is gone before cleanup runs, so the page is deleted
    // here to end first. The null pointer keeps cleanup from deleting it a second time.
    delete page;
    page = nullptr;
}

void TestManagementPage::commandRowsShowWholeButtons_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("width");
    // True demands a text on every button. False demands nothing either way: the row may show
    // texts or icons as long as it fits.
    QTest::addColumn<bool>("texts");
    // The page's widths in the first window (600 wide) and in a 1024 and a
    // 1366 screen; the widest shows every text.
    for (const char* lang : {"ru", "en"})
        for (int width : {590, 1010, 1356})
            QTest::addRow("%s, %d", lang, width) << QString::fromLatin1(lang) << width << (width > 1300);
}

// Each command row keeps its buttons whole in the width its tab has: a
// button that shows its text shows all of it, else it shows its icon alone
// and its text as tool tip.
void TestManagementPage::commandRowsShowWholeButtons()
{
    QFETCH(QString, lang);
    QFETCH(int, width);
    QFETCH(bool, texts);
    Translator translator(lang);
    translator.LoadLanguages();
    translator.currentLanguage = lang;
    writeIni(*app, QStringLiteral("Diary"), {{"Type", 1}});
    makePage();
    select(QStringLiteral("Diary"));
    host->window.resize(width, 600);
    page->resize(width, 560);
    // Layout changes arrive as posted events; without handling them here the buttons would still
    // have the sizes from before the resize.
    QCoreApplication::processEvents();
    for (const char* name :
        {"btn_Create", "btn_Import", "btn_Export", "btn_Edit", "btn_Optimize", "btn_Password"}) {
        auto* b = child<QToolButton>(name);
        QVERIFY2(b->isVisible(), name);
        // The size hint follows the button's current style, so a button showing its icon alone is
        // measured against the smaller size.
        QVERIFY2(b->width() >= b->sizeHint().width(),
            qPrintable(QStringLiteral("%1: %2 of %3").arg(name).arg(b->width()).arg(b->sizeHint().width())));
        // A button can be wide enough and still be cut off at the edge of its row, so its whole
        // rectangle is compared with the parent's.
        const QRect inRow(b->mapTo(b->parentWidget(), QPoint(0, 0)), b->size());
        QVERIFY2(b->parentWidget()->rect().contains(inRow), name);
        if (b->toolButtonStyle() == Qt::ToolButtonIconOnly)
            QCOMPARE(b->toolTip(), b->text());
        else
            QVERIFY2(b->toolTip().isEmpty(), name);
        if (texts)
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }
    // As in russianKeepsFormTexts, the page must end before the local translator does.
    delete page;
    page = nullptr;
}

// Supplies main with the application object that widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestManagementPage)
#include "tst_management_page.moc"
