// The main window: start-up, toolbar, book buttons, pages, hint, message
// boxes, progress overlay, tray and quitting, record templates.
#include "bookview/page/formBook.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/style/Style.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "management/books/sdiBooks.h"
#include "network/client/netThread.h"
#include "shell/book/BookButton.h"
#include "shell/news/sdiPromo.h"
#include "shell/remote/RemoteBookLink.h"
#include "shell/window/Const.h"
#include "shell/window/MainWindow.h"
#include "shell/window/PopUp.h"
#include "shell/window/TitleLabel.h"
#include "shell/window/WindowPlacement.h"
#include "shell/window/WindowTray.h"
#include "tests/management/BookCatalogueProbe.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/shell/RemoteLinkProbe.h"
#include "tests/support/FileAccessWatch.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/SyscallTrace.h"
#include "tests/support/TempBooks.h"
#include "tests/support/TestFiles.h"
#include "widgets/dialogs/panelProgress.h"

#include <QAccessible>
#include <QAction>
#include <QDataStream>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Qt 5 does not register QMargins as a metatype, yet QTest::addColumn and QFETCH in the placement
// tests carry it through QVariant. The macro specialises a template in the global namespace, so it
// has to stand here, outside the unnamed namespace, and before the first use as a column type.
Q_DECLARE_METATYPE(QMargins)

namespace {
// WriteOnly creates a missing file and empties an existing one, but makes no folders, so the
// parent folder has to exist. With no content given the result is an empty file. QVERIFY in a
// helper returns only from the helper: the test is marked as failed but goes on in the caller. The
// file is closed when f goes out of scope.
void touch(const QString& path, const QByteArray& content = QByteArray())
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Sets the given keys and leaves others already in the file as they are; tests that write the same
// ini twice depend on that. A key with a slash goes into a section, so "Properties/Type" becomes
// Type under [Properties]. The values reach the disk at the latest when ini is destroyed on
// return, so a window made after the call reads them.
void writeIni(const QString& path, const QVariantMap& values)
{
    QSettings ini(path, QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        ini.setValue(it.key(), it.value());
}

// The names come in the order in which findChildren walks the object tree, not by position on the
// screen. A test that compares this list therefore also pins the order in which the column keeps
// its buttons as children.
QStringList bookButtonTexts(MainWindow& w)
{
    QStringList names;
    for (QToolButton* b : w.findChildren<QToolButton*>(QStringLiteral("tool_")))
        names << b->text();
    return names;
}

// Matches the complete text of the button, case included, and not the shortened text a narrow
// column may draw. Gives nullptr when no book has that name, so a caller that is not sure of the
// button checks before using it.
QToolButton* bookButton(MainWindow& w, const QString& name)
{
    for (QToolButton* b : w.findChildren<QToolButton*>(QStringLiteral("tool_")))
        if (b->text() == name)
            return b;
    return nullptr;
}

// Chooses an action inside a running event loop and returns the loop's exit
// code (99 when the action did not end it within five seconds).
int execWith(QAction* action)
{
    // The zero timer fires only once exec() is running. Triggering the action before that would
    // lose its exit request, because QCoreApplication::exit() does nothing without a running event
    // loop.
    QTimer::singleShot(0, action, &QAction::trigger);
    // Without this fallback an action that fails to quit would hang the whole test program. With
    // it the caller's comparison with 0 fails on 99.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
    return QCoreApplication::exec();
}

// The bytes QWidget::saveGeometry writes (version 3.0) for an unmaximised
// window on the first screen.
QByteArray storedGeometry(
    const QRect& normal, const QMargins& frame, int screenWidth = 800, bool maximized = false)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixes the encoding whatever Qt version builds the test. A QRect is streamed as four 32-bit
    // numbers, left, top, right and bottom, so each rectangle takes 16 bytes.
    out.setVersion(QDataStream::Qt_4_0);
    // A maximised window's frame is the screen's.
    const QRect outer = maximized ? QRect(0, 0, screenWidth, 600) : normal.marginsAdded(frame);
    // The order and the width of each field are the format, which is why every value has an
    // explicit type. With normal = (100, 60, 640x520) and a 2 px frame, outer is (98, 58,
    // 644x524); a reader gets the frame margins back from the difference of the two rectangles.
    out << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << outer << normal << qint32(0) << quint8(maximized)
        << quint8(0) << qint32(screenWidth) << normal;
    return bytes;
}

// Finds a toolbar button by its object name, which stays the same in every language, unlike its
// text. Gives nullptr when there is none.
QToolButton* tool(MainWindow& w, const char* name)
{
    return w.findChild<QToolButton*>(QLatin1String(name));
}

// How a book button looks when it carries the theme's tool button sheet
// itself: a plain button in the same place, state and content.
QImage ownSheetLook(QToolButton* b, int theme, bool checked)
{
    // The reference is a child of the same parent, so it inherits the same font, palette and
    // surroundings as the real button. It lives on the stack and leaves its parent again when the
    // function returns, after the picture has been taken.
    QToolButton reference(b->parentWidget());
    // A name other than "tool_" keeps this helper button out of the searches that collect the book
    // buttons.
    reference.setObjectName(QStringLiteral("reference"));
    reference.setStyleSheet(Style::ToolButton(theme, QStringLiteral("tool_")));
    // The text is taken over unchanged, which gives the same picture only for names without an
    // ampersand. A plain QToolButton reads "&" as a shortcut mark, so ampersandIsNoShortcut()
    // builds its own reference with "&&".
    reference.setText(b->text());
    reference.setToolButtonStyle(b->toolButtonStyle());
    reference.setIconSize(b->iconSize());
    reference.setIcon(b->icon());
    reference.setCheckable(true);
    reference.setChecked(checked);
    // The same size is needed because the pictures are compared pixel by pixel, and images of
    // different sizes are never equal.
    reference.setGeometry(b->geometry());
    reference.show();
    return reference.grab().toImage();
}
} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills
// the table for the test of the same name, and init() and cleanup() run around every row. Each
// test thus gets a fresh books folder and makes its own window, mostly through makeWindow(), while
// the process-wide services stay for the whole run. The tests look inside the window through the
// probe classes.
class TestShellWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstStartCreatesBooksAndCentresWindow();
    void firstBookHint_data();
    void firstBookHint();
    void toolbarButtons_data();
    void toolbarButtons();
    void iconOnlyStyleShowsTooltips();
    void toolbarKeepsEveryButton_data();
    void toolbarKeepsEveryButton();
    void titleFollowsLanguage_data();
    void titleFollowsLanguage();
    void bookButtonsFromFolder();
    void bookButtonIcons_data();
    void bookButtonIcons();
    void bookButtonsLookOfTheme_data();
    void bookButtonsLookOfTheme();
    void leftColumnAsWideAsWidestButton();
    void leftColumnBoundedAndElided();
    void leftColumnScrollBarBesideButtons();
    void leftColumnNamesStayReadable_data();
    void leftColumnNamesStayReadable();
    void bookButtonSwitchesPages();
    void controlButtonSwitchesPages();
    void leavingControlPage_data();
    void leavingControlPage();
    void bookNamesShownAsPlainText();
    void ampersandIsNoShortcut();
    void dirFallsBackToBooks();
    void madeFoldersAreSynced();
    void startArgumentReleasesSize();
    void placementFit_data();
    void placementFit();
    void placementReadsStoredBytes_data();
    void placementReadsStoredBytes();
    void restoredWindowFitsTheScreen_data();
    void restoredWindowFitsTheScreen();
    void windowStoredInsideComesBackExactly();
    void storedMaximisedComesBackMaximised();

    void messageKinds_data();
    void messageKinds();
    void messageTextFormats_data();
    void messageTextFormats();
    void questionAnswers_data();
    void questionAnswers();
    void questionStandardTexts();
    void multiChoice_data();
    void multiChoice();
    void multiChoiceNeedsAClick();

    void progressFreezesWindow();

    void trayMenu();
    void trayDoubleClickTogglesWindow();
    void firstCloseHidesAndRemembers();
    void closedMaximisedComesBackMaximised();
    void closeWithoutTrayMinimises();
    void exitWritesKeysAndClosesBook();
    void exitEndsClientThread();
    void hintPlacedBelowPoint();
    void hintIsOwnedAndQuiet();

    void templateCatalogue_data();
    void templateCatalogue();

private:
    // Declared outside the slots section, so Qt Test does not take it for a test. The fixture
    // keeps ownership of the window it returns; the pointer is valid until window is reset or
    // replaced.
    MainWindow* makeWindow(const QVariantMap& ini = {}, const QString& startArgument = QString());

    // Set up once for the program and shared by all tests. A test that changes something in it,
    // such as the translator's language, relies on init() to set it again for the next one.
    ProcessServices services;
    // The folder of one test. It is declared before window, so that even without cleanup() the
    // window would be destroyed first.
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<MainWindow> window;
};

void TestShellWindow::initTestCase()
{
    services.setUp();
}

void TestShellWindow::cleanupTestCase()
{
    services.reset();
}

// Everything here has to be in place before a window is made, because the MainWindow constructor
// already works with the Books folder and the settings file. Forcing the tray to be available
// makes the closing tests independent of the desktop they run on, and the language is set again
// because titleFollowsLanguage() changes it.
void TestShellWindow::init()
{
    app = std::make_unique<TempBooks>();
    QVERIFY(app->isValid());
    services.setAppFolder(app->appPath());
    MainWindow::SetTrayAvailability(1);
    services.translator().currentLanguage = QStringLiteral("en");
}

void TestShellWindow::cleanup()
{
    // The window goes first, while its folder still exists and the services still point there. The
    // other way round its destructor would run with the ground taken away.
    window.reset();
    app.reset();
    services.setAppFolder(QString());
    MainWindow::SetTrayAvailability(-1);
}

MainWindow* TestShellWindow::makeWindow(const QVariantMap& ini, const QString& startArgument)
{
    // Tests get English unless they ask for something else, since a missing "Lg" means Russian.
    // The caller's values are inserted afterwards and insert() replaces an equal key, so {"Lg",
    // "ru"} wins over this one.
    QVariantMap values {{QStringLiteral("Lg"), QStringLiteral("en")}};
    for (auto it = ini.begin(); it != ini.end(); ++it)
        values.insert(it.key(), it.value());
    writeIni(app->globalIniPath(), values);
    // The settings file has to be written by now, because the constructor reads it. The assignment
    // builds the new window before it deletes an old one, so a test that restarts the program
    // within one test calls window.reset() first to avoid two windows at once.
    window = std::make_unique<MainWindow>();
    // The window is shown before Init(), so tests that use makeWindow() can ask for isVisible()
    // and for positions on the screen. The first-start test calls Init() on a window never shown
    // and has to use isVisibleTo() instead.
    window->show();
    window->Init(startArgument);
    return window.get();
}

// ---------------------------------------------------------- start-up

void TestShellWindow::firstStartCreatesBooksAndCentresWindow()
{
    // With the folder gone, the constructor alone can be what creates it. No settings file is
    // written either, so the window starts with the defaults, Russian included.
    QDir(app->booksPath()).removeRecursively();
    QVERIFY(!QFileInfo::exists(app->booksPath()));
    window = std::make_unique<MainWindow>();
    QVERIFY(QFileInfo(app->booksPath()).isDir());
    QCOMPARE(MainWindowProbe::booksPath(*window), QDir(app->booksPath()).absolutePath());
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Half of the available area, but at least 600x500. On an 800x600 area the halves are 400 and
    // 300, so both minimums apply and the window is 600x500; on 1920x1080 it would be 960x540.
    QCOMPARE(window->size(), QSize(qMax(area.width() / 2, 600), qMax(area.height() / 2, 500)));
    // One pixel of difference is allowed for the rounding of halves. The check is dropped where
    // the minimum width applies, as on an 800 px wide area, where half the width is 400.
    QVERIFY(qAbs(window->geometry().center().x() - area.center().x()) <= 1 || area.width() / 2 < 600);
    // The system language is English here; "Lg" (default "ru") drives the
    // title as well as the rest.
    QCOMPARE(window->windowTitle(), QStringLiteral("Книга Кест 1.0.2"));
    QCOMPARE(tool(*window, "btn_Control")->text(), QStringLiteral("Управление"));

    window->Init(QString());
    // The window has not been shown, so isVisible() would be false for all its children.
    // isVisibleTo() tells whether the panel would appear if the window did.
    QVERIFY(MainWindowProbe::newsPanel(*window)
        && MainWindowProbe::newsPanel(*window)->isVisibleTo(window.get()));
    QVERIFY(MainWindowProbe::controlPage(*window)
        && !MainWindowProbe::controlPage(*window)->isVisibleTo(window.get()));
    QVERIFY(window->CurrentBook().isEmpty());
    QVERIFY(!MainWindowProbe::book(*window)->page());
}

void TestShellWindow::firstBookHint_data()
{
    QTest::addColumn<bool>("withBook");
    QTest::newRow("no books") << false;
    QTest::newRow("a book") << true;
}

// Covers both sides of one rule: the hint appears only when there is no book to open. The row
// without books also fixes where the hint stands, how long it stays and that it follows the
// window.
void TestShellWindow::firstBookHint()
{
    QFETCH(bool, withBook);
    if (withBook)
        touch(app->bookDbPath(QStringLiteral("Diary")));
    MainWindow* w = makeWindow();
    PopUp* hint = MainWindowProbe::popUp(*w);
    QVERIFY(hint);
    if (!withBook) {
        // The hint may come only after the event loop has run, so the check is repeated for up to
        // five seconds, the default of QTRY_VERIFY.
        QTRY_VERIFY(hint->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("Go to Control to create first book"));
        QCOMPARE(hint->displayTimerInterval(), 10000);
        QVERIFY(hint->isDisplayTimerActive());
        // Just below the Control button, covering no button of the toolbar.
        QToolButton* control = tool(*w, "btn_Control");
        const QPoint below = control->mapToGlobal(QPoint(0, control->height()));
        // The hint starts level with the lower edge of the button and 10 px to the right of its
        // left edge. For a button at (100, 50) on the screen that is 60 px high, that is (110,
        // 110).
        QCOMPARE(hint->geometry().topLeft(), below + QPoint(10, 0));
        for (const char* name : {"btn_Control", "btn_Events", "btn_Work", "btn_Settings"}) {
            QToolButton* b = tool(*w, name);
            // Both rectangles are in screen coordinates. The hint is a window of its own while the
            // buttons are children of the toolbar, so their own geometries could not be compared.
            QVERIFY2(!QRect(b->mapToGlobal(QPoint(0, 0)), b->size()).intersects(hint->geometry()), name);
        }
        // It goes with the window when that moves.
        const QPoint before = hint->pos();
        w->move(w->pos() + QPoint(40, 25));
        QTRY_COMPARE(hint->pos(), before + QPoint(40, 25));
    } else {
        // Gives a hint that is only waiting for the event loop the chance to appear. Without this
        // the check below could pass simply because it came too early.
        QCoreApplication::processEvents();
        QVERIFY(!hint->isVisible());
    }
    QCOMPARE(MainWindowProbe::bookCount(*w), withBook ? 1 : 0);
}

// The empty text in each menu list stands for the separator, which toolbarButtons() turns into an
// empty string when it reads the actual menu.
void TestShellWindow::toolbarButtons_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("menu");
    QTest::newRow("en") << QStringLiteral("en") << QStringList {"Control", "Events", "Network", "Tools"}
                        << QStringList {"Settings", "Help", "About", "", "Exit"};
    QTest::newRow("ru") << QStringLiteral("ru") << QStringList {"Управление", "События", "Сеть", "Сервис"}
                        << QStringList {"Настройки", "Справка", "О программе", "", "Выход"};
}

void TestShellWindow::toolbarButtons()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, menu);
    MainWindow* w = makeWindow({{QStringLiteral("Lg"), lang}});
    auto* bar = w->findChild<QToolBar*>(QStringLiteral("toolBar"));
    QVERIFY(bar);
    QVERIFY(!bar->isMovable());
    QCOMPARE(w->toolBarArea(bar), Qt::TopToolBarArea);

    // The three arrays run in parallel with each other and with the texts column, so a button
    // added here needs an entry in all of them, and the loop bound of 4 has to grow with them. No
    // book is open, and in that state the second and third button are disabled.
    const char* names[] = {"btn_Control", "btn_Events", "btn_Work", "btn_Settings"};
    const bool enabled[] = {true, false, false, true};
    const bool checkable[] = {true, true, false, false};
    for (int i = 0; i < 4; ++i) {
        QToolButton* b = tool(*w, names[i]);
        QVERIFY2(b, names[i]);
        QCOMPARE(b->parentWidget(), bar);
        QCOMPARE(b->text(), texts.at(i));
        QCOMPARE(b->isEnabled(), enabled[i]);
        QCOMPARE(b->isCheckable(), checkable[i]);
        QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QVERIFY(!b->isChecked());
    }
    // The bar is kept exactly 6 px higher than the Control button wants to be, so a button with a
    // size hint of 50 px gives a bar of 56 px. The title label beside the buttons gets the
    // button's height without the extra.
    QCOMPARE(bar->height(), tool(*w, "btn_Control")->sizeHint().height() + 6);
    auto* title = w->findChild<QLabel*>(QStringLiteral("btn_Up"));
    QVERIFY(title);
    QVERIFY(title->text().isEmpty());
    QCOMPARE(title->height(), tool(*w, "btn_Control")->sizeHint().height());

    // Restyling again and again keeps the buttons as wide as before, and all
    // of them fit into the toolbar of the smallest window.
    const int controlWidth = tool(*w, "btn_Control")->minimumWidth();
    for (int i = 0; i < 3; ++i)
        w->UpdateButtons();
    QCOMPARE(tool(*w, "btn_Control")->minimumWidth(), controlWidth);
    w->resize(600, 500);
    QTRY_COMPARE(w->width(), 600);
    for (const char* name : names)
        QVERIFY2(tool(*w, name)->isVisible(), name);
    // Also after a wide window (maximised, then restored), while the bar
    // still holds the buttons of the wide one.
    w->resize(1400, 500);
    QTRY_COMPARE(w->width(), 1400);
    w->resize(600, 500);
    QTRY_COMPARE(w->width(), 600);
    // Lets the layout work that the resize has queued finish, so that the loop reads final
    // positions and not those of the wide window.
    QCoreApplication::processEvents();
    for (const char* name : names) {
        QToolButton* b = tool(*w, name);
        QVERIFY2(b->isVisible(), name);
        // A button can count as visible and still be cut off at the end of the bar. Mapping its
        // rectangle into the bar's coordinates and asking for containment catches that case too.
        QVERIFY2(bar->rect().contains(QRect(b->mapTo(bar, QPoint(0, 0)), b->size())), name);
    }

    QToolButton* tools = tool(*w, "btn_Settings");
    // With InstantPopup a press anywhere on the button opens the menu, so the button needs no
    // action of its own.
    QCOMPARE(tools->popupMode(), QToolButton::InstantPopup);
    QStringList shown;
    for (QAction* a : tools->menu()->actions())
        shown << (a->isSeparator() ? QString() : a->text());
    QCOMPARE(shown, menu);
}

void TestShellWindow::iconOnlyStyleShowsTooltips()
{
    touch(app->bookDbPath(QStringLiteral("Garden")));
    // The settings value 0 is the style with icons only. The names disappear from the toolbar, so
    // they have to be available as tool tips.
    MainWindow* w = makeWindow({{QStringLiteral("IStyle"), 0}});
    QCOMPARE(tool(*w, "btn_Control")->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(tool(*w, "btn_Control")->toolTip(), QStringLiteral("Control"));
    QCOMPARE(tool(*w, "btn_Settings")->toolTip(), QStringLiteral("Tools"));
    // Book buttons always show their names beside the icon.
    QToolButton* book = bookButton(*w, QStringLiteral("Garden"));
    QVERIFY(book);
    QCOMPARE(book->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // A short name is drawn whole, and a book button has a tool tip only when its name had to be
    // cut.
    QVERIFY(book->toolTip().isEmpty());
}

// Every toolbar button stays in the bar, none behind the overflow arrow, and
// the window keeps its width, whatever the language, button style, font size
// and the length of the open book's name.
void TestShellWindow::toolbarKeepsEveryButton_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("fontSize");
    // Two languages, four styles and three font sizes give 24 rows. The values are built into the
    // row's name, so a failure tells which combination it was.
    for (const char* lang : {"en", "ru"})
        for (int style = 0; style <= 3; ++style)
            for (int size : {6, 12, 32})
                QTest::addRow("%s, style %d, %dpt", lang, style, size)
                    << QString::fromLatin1(lang) << style << size;
}

void TestShellWindow::toolbarKeepsEveryButton()
{
    QFETCH(QString, lang);
    QFETCH(int, style);
    QFETCH(int, fontSize);
    // Far too long for the toolbar at any of the tested sizes, so the title has to be cut in every
    // row. If the name fitted, the checks at the end of the test would fail.
    const QString name = QStringLiteral("Research and development notes of the whole department and "
                                        "of every project it ran from 2019 to 2026, with minutes");
    touch(app->bookDbPath(name));
    MainWindow* w = makeWindow(
        {{QStringLiteral("Lg"), lang}, {QStringLiteral("IStyle"), style}, {QStringLiteral("FS"), fontSize}});
    // Taken before the book is opened. A title label that asked for the full width of the name
    // would raise the window's minimum width and so push the window wider, which the comparison
    // after the click would show.
    const int width = w->width();
    QTest::mouseClick(bookButton(*w, name), Qt::LeftButton);
    QCOMPARE(w->CurrentBook(), name);
    QCoreApplication::processEvents();

    QCOMPARE(w->width(), width);
    auto* bar = w->findChild<QToolBar*>(QStringLiteral("toolBar"));
    for (const char* objectName : {"btn_Control", "btn_Events", "btn_Work", "btn_Settings"}) {
        QToolButton* b = tool(*w, objectName);
        QVERIFY2(b->isVisible(), objectName);
        const QRect inBar(b->mapTo(bar, QPoint(0, 0)), b->size());
        QVERIFY2(bar->rect().contains(inBar), objectName);
        if (b->toolButtonStyle() == Qt::ToolButtonIconOnly)
            QCOMPARE(b->toolTip(), b->text());
    }
    // The name is the one Qt itself gives to the arrow that opens the hidden part of a toolbar. Qt
    // may not have made the button at all or may keep it hidden; either means that nothing
    // overflowed.
    auto* overflow = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(!overflow || !overflow->isVisible());

    // The title shows what fits of the name, and the whole name as tool tip.
    auto* title = w->findChild<TitleLabel*>(QStringLiteral("btn_Up"));
    QCOMPARE(title->fullText(), name);
    // The shown text must be shorter than the name and end with the ellipsis character. Both are
    // checked, since a title that merely lost its end would mislead the reader without the mark.
    QVERIFY(title->text() != name);
    QVERIFY(title->text().endsWith(QChar(0x2026)));
    QCOMPARE(title->toolTip(), name);
}

void TestShellWindow::titleFollowsLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    QTest::newRow("en") << "en"
                        << "KestBook 1.0.2";
    QTest::newRow("ru") << "ru"
                        << "Книга Кест 1.0.2";
}

void TestShellWindow::titleFollowsLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QString, title);
    // The system language is the other one.
    services.translator().currentLanguage
        = lang == QLatin1String("en") ? QStringLiteral("ru") : QStringLiteral("en");
    MainWindow* w = makeWindow({{QStringLiteral("Lg"), lang}});
    QCOMPARE(w->windowTitle(), title);
    QCOMPARE(MainWindowProbe::tray(*w)->icon()->toolTip(), title);
}

// ------------------------------------------------------- book buttons

void TestShellWindow::bookButtonsFromFolder()
{
    writeIni(QDir(app->bookFolder("beta")).filePath("KestBook1_0.ini"), {{"Properties/Type", 1}});
    writeIni(QDir(app->bookFolder("Alpha")).filePath("KestBook1_0.ini"), {{"Properties/Type", 1}});
    touch(app->bookDbPath(QStringLiteral("_import")));
    touch(app->bookDbPath(QStringLiteral("_export")));
    touch(app->bookDbPath(QStringLiteral("gamma")));
    app->bookFolder(QStringLiteral("none"));
    touch(QDir(app->booksPath()).filePath(QStringLiteral("loose-file.kdb")));

    MainWindow* w = makeWindow();
    QCOMPARE(bookButtonTexts(*w), (QStringList {"Alpha", "beta", "gamma"}));
    QCOMPARE(MainWindowProbe::bookCount(*w), 3);
    for (QToolButton* b : w->findChildren<QToolButton*>(QStringLiteral("tool_"))) {
        QVERIFY(b->isCheckable());
        QVERIFY(!b->isChecked());
        QCOMPARE(b->contextMenuPolicy(), Qt::PreventContextMenu);
    }

    // A rebuild picks up a new folder and leaves no button checked.
    touch(app->bookDbPath(QStringLiteral("Delta")));
    w->CreateMenuBooks();
    // The order ignores case. Comparing by character code would put capitals first and give Alpha,
    // Delta, beta, gamma, so only the added "Delta" brings the difference to light; the three
    // names before it sort the same both ways.
    QCOMPARE(bookButtonTexts(*w), (QStringList {"Alpha", "beta", "Delta", "gamma"}));
    QCOMPARE(MainWindowProbe::bookCount(*w), 4);

    // A kept button follows a change of type; a removed folder's button goes,
    // and Tab follows the column's order.
    bookButton(*w, QStringLiteral("beta"))->setChecked(true);
    writeIni(QDir(app->bookFolder("beta")).filePath("KestBook1_0.ini"), {{"Properties/Type", 2}});
    QVERIFY(QDir(app->bookFolder("Alpha")).removeRecursively());
    w->CreateMenuBooks();
    // Read directly after the call with no event loop in between, so the button of the removed
    // folder must be out of the window's children by the time CreateMenuBooks() returns.
    QCOMPARE(bookButtonTexts(*w), (QStringList {"beta", "Delta", "gamma"}));
    QToolButton* beta = bookButton(*w, QStringLiteral("beta"));
    QVERIFY(!beta->isChecked());
    // The button remembers the resource path of its icon in this property. A QIcon cannot be asked
    // for it, so the property is the plain way to see that a kept button took up the new type.
    QCOMPARE(beta->property("iconSource").toString(), QStringLiteral(":/book/img/book/net.png"));
    QCOMPARE(beta->nextInFocusChain(), bookButton(*w, QStringLiteral("Delta")));
    QCOMPARE(MainWindowProbe::bookCount(*w), 3);
}

void TestShellWindow::bookButtonIcons_data()
{
    QTest::addColumn<QString>("iniText");
    QTest::addColumn<QString>("icon");
    const QString local = QStringLiteral(":/book/img/book/book.png");
    QTest::newRow("type 2") << "[Properties]\nType=2\n"
                            << ":/book/img/book/net.png";
    QTest::newRow("type 3") << "[Properties]\nType=3\n"
                            << ":/book/img/book/connect.png";
    QTest::newRow("type 1") << "[Properties]\nType=1\n" << local;
    QTest::newRow("no Type key") << "[Properties]\nAutoStart=false\n" << local;
    QTest::newRow("not a number") << "[Properties]\nType=abc\n" << local;
    // The null string, as opposed to an empty one, tells bookButtonIcons() to write no ini file at
    // all but only a database. A missing, unreadable or unknown type ends in the same icon as type
    // 1.
    QTest::newRow("no ini, database only") << QString() << local;
}

void TestShellWindow::bookButtonIcons()
{
    QFETCH(QString, iniText);
    QFETCH(QString, icon);
    const QString folder = app->bookFolder(QStringLiteral("Shared"));
    // isNull() and not isEmpty() makes the choice, so a row with an empty but non-null text would
    // still get an ini file.
    if (iniText.isNull())
        touch(QDir(folder).filePath(QStringLiteral("KestBook1_0.kdb")));
    else
        touch(QDir(folder).filePath(QStringLiteral("KestBook1_0.ini")), iniText.toUtf8());
    MainWindow* w = makeWindow();
    QToolButton* b = bookButton(*w, QStringLiteral("Shared"));
    QVERIFY(b);
    QCOMPARE(b->property("iconSource").toString(), icon);
    QVERIFY(!b->icon().isNull());
    // The icon is the picture of that resource.
    const QImage expected = QIcon(icon).pixmap(16, 16).toImage();
    // Icons have no comparison by content, so both are drawn at the same size and compared as
    // images. This also catches a button that has the right path in its property but shows another
    // picture.
    QCOMPARE(b->icon().pixmap(16, 16).toImage(), expected);
}

void TestShellWindow::bookButtonsLookOfTheme_data()
{
    QTest::addColumn<int>("theme");
    QTest::newRow("Blue") << int(Enums::Blue);
    QTest::newRow("Standard") << int(Enums::Standard);
}

// The column styles its buttons: each looks as the theme's tool button sheet
// draws it, the open book's as a checked one, also after a switch.
void TestShellWindow::bookButtonsLookOfTheme()
{
    // Four books with three different icons, so that the comparison covers each kind of button and
    // not only the local one.
    QFETCH(int, theme);
    touch(app->bookDbPath(QStringLiteral("Garden")));
    touch(app->bookDbPath(QStringLiteral("Recipes")));
    writeIni(QDir(app->bookFolder("Office share")).filePath("KestBook1_0.ini"), {{"Properties/Type", 2}});
    writeIni(QDir(app->bookFolder("Remote friend")).filePath("KestBook1_0.ini"), {{"Properties/Type", 3}});
    MainWindow* w = makeWindow({{QStringLiteral("Theme"), theme}});
    QCOMPARE(bookButtonTexts(*w).size(), 4);
    // Compares each button, styled through the column, with a button that carries the sheet
    // itself. The column may set its sheet in one place for all buttons, as long as not a single
    // pixel differs.
    for (QToolButton* b : w->findChildren<QToolButton*>(QStringLiteral("tool_")))
        QVERIFY2(b->grab().toImage() == ownSheetLook(b, theme, false), qPrintable(b->text()));

    QToolButton* garden = bookButton(*w, QStringLiteral("Garden"));
    QToolButton* recipes = bookButton(*w, QStringLiteral("Recipes"));
    QTest::mouseClick(garden, Qt::LeftButton);
    QCOMPARE(w->CurrentBook(), QStringLiteral("Garden"));
    // Makes the next line meaningful: if the theme drew checked and unchecked buttons alike, a
    // button that was never marked as open would pass as well.
    QVERIFY(garden->grab().toImage() != ownSheetLook(garden, theme, false));
    QVERIFY(garden->grab().toImage() == ownSheetLook(garden, theme, true));

    QTest::mouseClick(recipes, Qt::LeftButton);
    QCOMPARE(w->CurrentBook(), QStringLiteral("Recipes"));
    QVERIFY(recipes->grab().toImage() == ownSheetLook(recipes, theme, true));
    QVERIFY(garden->grab().toImage() == ownSheetLook(garden, theme, false));
}

void TestShellWindow::leftColumnAsWideAsWidestButton()
{
    touch(app->bookDbPath(QStringLiteral("A")));
    touch(app->bookDbPath(QStringLiteral("Longer name")));
    MainWindow* w = makeWindow();
    auto* column = w->findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    // The expected width is worked out from the buttons' own size hints and not written as a
    // number, so the test holds for any font the platform supplies.
    int widest = 0;
    for (QToolButton* b : w->findChildren<QToolButton*>(QStringLiteral("tool_")))
        widest = qMax(widest, b->sizeHint().width());
    QVERIFY(widest > 0);
    QCOMPARE(column->width(), widest);
    for (QToolButton* b : w->findChildren<QToolButton*>(QStringLiteral("tool_")))
        QCOMPARE(b->width(), widest);
    QCOMPARE(w->GetLeftMenuWidth(), widest);

    // A larger font makes larger icons, a higher toolbar and a wider column.
    const int oldToolbar = w->findChild<QToolBar*>(QStringLiteral("toolBar"))->height();
    // Changing the setting alone redraws nothing. UpdateButtons() reads it again and works out the
    // icons, the toolbar height and the column width anew.
    MainWindowProbe::globalSettings(*w).SetFontSize(24);
    w->UpdateButtons();
    QVERIFY(w->findChild<QToolBar*>(QStringLiteral("toolBar"))->height() > oldToolbar);
    QCOMPARE(w->findChild<QToolBar*>(QStringLiteral("toolBar"))->height(),
        tool(*w, "btn_Control")->sizeHint().height() + 6);
    QVERIFY(column->width() > widest);
}

void TestShellWindow::leftColumnBoundedAndElided()
{
    const QString shortName = QStringLiteral("Garden");
    const QString longName = QStringLiteral("<b>Minutes<b> of every meeting the housing cooperative held");
    touch(app->bookDbPath(shortName));
    touch(app->bookDbPath(longName));
    MainWindow* w = makeWindow();
    const int width = w->width();
    auto* column = w->findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    // The cast is not checked at run time. It relies on the column's buttons named "tool_" being
    // BookButton objects, which is what gives access to fullWidth() and shownText().
    auto* longButton = static_cast<BookButton*>(bookButton(*w, longName));
    auto* shortButton = static_cast<BookButton*>(bookButton(*w, shortName));
    // Makes sure that the test tests something: the name alone would need more than half of the
    // window, so a column narrower than a third can only come from the limit.
    QVERIFY(longButton->fullWidth() > w->width() / 2);
    QVERIFY(column->width() < w->width() / 3);
    QCOMPARE(longButton->width(), shortButton->width());

    // The long name is cut, with the whole name (not read as markup) as tool tip.
    QVERIFY(longButton->shownText().endsWith(QChar(0x2026)));
    // chopped(1) takes off the ellipsis, and what remains must be the beginning of the name. Names
    // are cut at the end, never in the middle.
    QVERIFY(longName.startsWith(longButton->shownText().chopped(1)));
    QTextDocument tip;
    // The name contains tags, and Qt shows a tool tip that looks like markup as rich text. Reading
    // the tip as HTML and asking for its plain text gives what the user sees: an escaped
    // "&lt;b&gt;" comes back as "<b>", while an unescaped tag would vanish from the text.
    tip.setHtml(longButton->toolTip());
    QCOMPARE(tip.toPlainText(), longName);
    QCOMPARE(shortButton->shownText(), shortName);
    QVERIFY(shortButton->toolTip().isEmpty());

    // Opening it leaves the window as wide as it was.
    QTest::mouseClick(longButton, Qt::LeftButton);
    QCOMPARE(w->CurrentBook(), longName);
    QCoreApplication::processEvents();
    QCOMPARE(w->width(), width);
}

void TestShellWindow::leftColumnScrollBarBesideButtons()
{
    // Gives "Book 00" to "Book 49", more than the window's height can hold. The two digits with a
    // leading zero make the alphabetical order the same as the numerical one.
    for (int i = 0; i < 50; ++i)
        touch(app->bookDbPath(QStringLiteral("Book %1").arg(i, 2, 10, QLatin1Char('0'))));
    MainWindow* w = makeWindow();
    auto* column = w->findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    QScrollBar* bar = column->verticalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    const int barLeft = bar->mapTo(column, QPoint(0, 0)).x();
    int shown = 0;
    for (QToolButton* b : w->findChildren<QToolButton*>(QStringLiteral("tool_"))) {
        // Buttons scrolled out of view have an empty visible region and are left out. The count
        // checked after the loop keeps the test from passing when every button was skipped.
        if (b->visibleRegion().isEmpty())
            continue;
        ++shown;
        // The right edge of the button, mapped into the column, must not go beyond the left edge
        // of the scroll bar; otherwise the bar would cover the end of the names.
        QVERIFY2(b->mapTo(column, QPoint(b->width(), 0)).x() <= barLeft, qPrintable(b->text()));
    }
    QVERIFY(shown > 3);

    // Going to the Control page and back keeps room for the bar.
    QTest::mouseClick(tool(*w, "btn_Control"), Qt::LeftButton);
    QCOMPARE(w->GetLeftMenuWidth(), 0);
    // The column has no width at this moment. QTest sends the click to the button itself and not
    // to a place on the screen, so it arrives nevertheless and brings the column back.
    QTest::mouseClick(bookButton(*w, QStringLiteral("Book 07")), Qt::LeftButton);
    QTRY_VERIFY(bar->isVisible());
    for (QToolButton* b : w->findChildren<QToolButton*>(QStringLiteral("tool_")))
        QVERIFY(b->mapTo(column, QPoint(b->width(), 0)).x() <= bar->mapTo(column, QPoint(0, 0)).x());
}

// -------------------------------------------------------------- pages

// However large the font, a cut name keeps enough of itself to be told
// apart, and its whole as tool tip.
void TestShellWindow::leftColumnNamesStayReadable_data()
{
    QTest::addColumn<int>("fontSize");
    for (int size : {12, 24, 32})
        QTest::addRow("%dpt", size) << size;
}

void TestShellWindow::leftColumnNamesStayReadable()
{
    QFETCH(int, fontSize);
    // Latin and Cyrillic names, one with an ampersand and one short. The letters differ in width,
    // so a limit that suits one script may cut too much from another.
    const QStringList names {QStringLiteral("Research notes"), QStringLiteral("R&D notes"),
        QStringLiteral("Рабочие заметки отдела"), QStringLiteral("Garden")};
    for (const QString& name : names)
        touch(app->bookDbPath(name));
    MainWindow* w = makeWindow({{QStringLiteral("FS"), fontSize}});
    w->resize(1024, 600);
    QCoreApplication::processEvents();
    for (const QString& name : names) {
        auto* b = static_cast<BookButton*>(bookButton(*w, name));
        QVERIFY2(b && b->isVisible(), qPrintable(name));
        const QString shown = b->shownText();
        if (shown == name) {
            QVERIFY(b->toolTip().isEmpty());
            continue;
        }
        // The size includes the ellipsis, hence the minus one. A name shown as "Rese…" has five
        // characters, four of them its own, and passes; "Res…" keeps only three and fails.
        QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() - 1 >= 4,
            qPrintable(QStringLiteral("%1 shown as %2").arg(name, shown)));
        QVERIFY(name.startsWith(shown.chopped(1)));
        QCOMPARE(b->toolTip(), BookButton::PlainToolTip(name));
    }
    // The short names show whole at every size.
    QCOMPARE(static_cast<BookButton*>(bookButton(*w, QStringLiteral("Garden")))->shownText(),
        QStringLiteral("Garden"));
}

void TestShellWindow::bookButtonSwitchesPages()
{
    touch(app->bookDbPath(QStringLiteral("Alpha")));
    touch(app->bookDbPath(QStringLiteral("Beta")));
    MainWindow* w = makeWindow();
    QToolButton* alpha = bookButton(*w, QStringLiteral("Alpha"));
    QToolButton* beta = bookButton(*w, QStringLiteral("Beta"));

    QTest::mouseClick(alpha, Qt::LeftButton);
    QCOMPARE(w->CurrentBook(), QStringLiteral("Alpha"));
    QVERIFY(MainWindowProbe::book(*w)->page() && MainWindowProbe::book(*w)->page()->isVisible());
    QCOMPARE(MainWindowProbe::book(*w)->page()->bookName(), QStringLiteral("Alpha"));
    QVERIFY(!MainWindowProbe::newsPanel(*w)->isVisible());
    QVERIFY(alpha->isChecked());
    QVERIFY(!beta->isChecked());
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("btn_Up"))->text(), QStringLiteral("Alpha"));

    // Clicking the open book's button again keeps it checked and reopens nothing.
    formBook* page = MainWindowProbe::book(*w)->page();
    QTest::mouseClick(alpha, Qt::LeftButton);
    QVERIFY(alpha->isChecked());
    QCOMPARE(MainWindowProbe::book(*w)->page(), page);

    // The page left goes before the next is built, within the click: the
    // next open does not wait for it.
    const QPointer<formBook> left = page;
    QTest::mouseClick(beta, Qt::LeftButton);
    QCOMPARE(w->CurrentBook(), QStringLiteral("Beta"));
    QVERIFY(beta->isChecked());
    QVERIFY(!alpha->isChecked());
    QVERIFY(left.isNull());

    // While a dialog is open (so the page may be running it), it goes later.
    {
        // The dialog is shown and not executed, so the test keeps control while a modal widget is
        // active. The inner block ends its life before the rest of the test goes on.
        QDialog dialog(w);
        dialog.setModal(true);
        dialog.show();
        QTRY_VERIFY(QApplication::activeModalWidget() == &dialog);
        const QPointer<formBook> shown = MainWindowProbe::book(*w)->page();
        QTest::mouseClick(alpha, Qt::LeftButton);
        QCOMPARE(w->CurrentBook(), QStringLiteral("Alpha"));
        QVERIFY(shown);
        QVERIFY(!shown->isVisible());
        // Waiting here runs the event loop, and the old page goes then, although the dialog is
        // still open. Its deletion is put off until the click has returned, not until the dialog
        // closes.
        QTRY_VERIFY(shown.isNull());
    }

    w->openPromo();
    QVERIFY(MainWindowProbe::newsPanel(*w)->isVisible());
    QVERIFY(!MainWindowProbe::book(*w)->page()->isVisible());
    QVERIFY(!beta->isChecked());
}

void TestShellWindow::controlButtonSwitchesPages()
{
    touch(app->bookDbPath(QStringLiteral("Alpha")));
    touch(app->bookDbPath(QStringLiteral("Beta")));
    MainWindow* w = makeWindow();
    QTest::mouseClick(bookButton(*w, QStringLiteral("Beta")), Qt::LeftButton);
    // Remembered before the column is collapsed, to be compared after the return from the Control
    // page. It has to be above zero, or the later comparison would prove nothing.
    const int width = w->GetLeftMenuWidth();
    QVERIFY(width > 0);

    QToolButton* control = tool(*w, "btn_Control");
    // Follows the page object itself. The window lets go of the page during the click, while the
    // object may live until the event loop has run, so the first is checked at once and the second
    // with waiting.
    const QPointer<formBook> page = MainWindowProbe::book(*w)->page();
    QVERIFY(page);
    QTest::mouseClick(control, Qt::LeftButton);
    QVERIFY(control->isChecked());
    QVERIFY(control->isEnabled());
    QVERIFY(MainWindowProbe::controlPage(*w)->isVisible());
    // The closed book's page goes with its book (and its memory with it),
    // not at the next open, which would wait for it.
    QVERIFY(!MainWindowProbe::book(*w)->page());
    QTRY_VERIFY(page.isNull());
    QVERIFY(!MainWindowProbe::newsPanel(*w)->isVisible());
    QVERIFY(w->CurrentBook().isEmpty());
    QCOMPARE(w->GetLeftMenuWidth(), 0);
    QVERIFY(w->findChild<QLabel*>(QStringLiteral("btn_Up"))->text().isEmpty());
    for (QToolButton* b : w->findChildren<QToolButton*>(QStringLiteral("tool_")))
        QVERIFY(!b->isChecked());
    // The book that was open is selected on the Control page.
    QCOMPARE(BookCatalogueProbe::selectedBook(MainWindowProbe::controlPage(*w)), QStringLiteral("Beta"));

    // Leaving the Control page opens the selected book at the old width.
    QTest::mouseClick(control, Qt::LeftButton);
    QVERIFY(!control->isChecked());
    QCOMPARE(w->CurrentBook(), QStringLiteral("Beta"));
    QVERIFY(MainWindowProbe::book(*w)->page()->isVisible());
    QVERIFY(!MainWindowProbe::controlPage(*w)->isVisible());
    QCOMPARE(w->GetLeftMenuWidth(), width);
    QVERIFY(bookButton(*w, QStringLiteral("Beta"))->isChecked());
}

// The two rows differ in what the second click can lead to. Without any book there is nowhere to
// go and the button stays pressed; with books but none selected it comes up, yet the Control page
// stays in view.
void TestShellWindow::leavingControlPage_data()
{
    QTest::addColumn<bool>("withBooks");
    QTest::newRow("no books: Control stays checked") << false;
    QTest::newRow("books, none selected: Control unchecked") << true;
}

void TestShellWindow::leavingControlPage()
{
    QFETCH(bool, withBooks);
    if (withBooks)
        touch(app->bookDbPath(QStringLiteral("Alpha")));
    MainWindow* w = makeWindow();
    QToolButton* control = tool(*w, "btn_Control");
    QTest::mouseClick(control, Qt::LeftButton);
    QVERIFY(MainWindowProbe::controlPage(*w)->isVisible());
    // Row -1 clears the selection, so the click that follows finds no book to open.
    MainWindowProbe::controlPage(*w)->findChild<QListWidget*>()->setCurrentRow(-1);
    QVERIFY(BookCatalogueProbe::selectedBook(MainWindowProbe::controlPage(*w)).isEmpty());

    QTest::mouseClick(control, Qt::LeftButton);
    // The button is checkable, so Qt has already unchecked it by the time the click is handled. In
    // the row without books the window must therefore check it again.
    QCOMPARE(control->isChecked(), !withBooks);
    QVERIFY(MainWindowProbe::controlPage(*w)->isVisible());
    QVERIFY(w->CurrentBook().isEmpty());
}

void TestShellWindow::bookNamesShownAsPlainText()
{
    // Holds both a tag and an entity. Read as rich text it would appear as a bold "Bold & co" and
    // no longer match the folder's name.
    const QString name = QStringLiteral("<b>Bold &amp; co");
    touch(app->bookDbPath(name));
    MainWindow* w = makeWindow();
    QToolButton* b = bookButton(*w, name);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
    auto* title = w->findChild<TitleLabel*>(QStringLiteral("btn_Up"));
    QCOMPARE(title->fullText(), name);
    // text() returns a copy, so removing the ellipsis changes nothing in the label. If the name
    // fitted whole there is nothing to remove, and the check holds in that case too.
    QVERIFY(name.startsWith(title->text().remove(QChar(0x2026))));
    QCOMPARE(title->textFormat(), Qt::PlainText);
}

void TestShellWindow::ampersandIsNoShortcut()
{
    const QString name = QStringLiteral("R&D notes");
    touch(app->bookDbPath(name));
    MainWindow* w = makeWindow();
    // Shortcuts are delivered only in an active window. Without activation Alt+D would do nothing
    // in any case, and the check after the key press would pass for no reason.
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto* b = static_cast<BookButton*>(bookButton(*w, name));
    // A plain QToolButton turns the "&D" in its text into the shortcut Alt+D and shows "RD notes".
    // The book button must keep the text as the name and take no shortcut from it.
    QVERIFY(b->shortcut().isEmpty());
    QCOMPARE(b->shownText(), name);
    // Screen readers read the name itself, as it is drawn.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(b);
    QVERIFY(reader);
    QCOMPARE(reader->text(QAccessible::Name), name);
    QTest::keyClick(w, Qt::Key_D, Qt::AltModifier);
    QCoreApplication::processEvents();
    QVERIFY(w->CurrentBook().isEmpty());

    // Drawn as a button whose text is the name itself.
    QToolButton literal(b->parentWidget());
    literal.setObjectName(b->objectName());
    literal.setStyleSheet(b->styleSheet());
    literal.setText(QStringLiteral("R&&D notes"));
    literal.setToolButtonStyle(b->toolButtonStyle());
    literal.setIconSize(b->iconSize());
    literal.setIcon(b->icon());
    literal.setCheckable(true);
    literal.setGeometry(b->geometry());
    literal.show();
    QCOMPARE(b->grab().toImage(), literal.grab().toImage());

    // The reference button still lies over this one, with the same geometry. The click is sent to
    // b directly, so it does not land on the reference.
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(w->CurrentBook(), name);
    // The toolbar makes room for a name that can be shown whole.
    QTRY_COMPARE(w->findChild<TitleLabel*>(QStringLiteral("btn_Up"))->text(), name);
}

// The second argument decides whether a missing folder is made. Without it the answer is the Books
// folder itself and nothing appears on the disk; with it the folder is created, and from then on
// both forms give the same path.
void TestShellWindow::dirFallsBackToBooks()
{
    MainWindow* w = makeWindow();
    const QString books = QDir(app->booksPath()).absolutePath();
    QCOMPARE(w->Dir(QStringLiteral("Missing"), false).absolutePath(), books);
    QVERIFY(!QFileInfo::exists(QDir(books).filePath(QStringLiteral("Missing"))));
    QCOMPARE(
        w->Dir(QStringLiteral("Made"), true).absolutePath(), QDir(books).filePath(QStringLiteral("Made")));
    QVERIFY(QFileInfo(QDir(books).filePath(QStringLiteral("Made"))).isDir());
    QCOMPARE(
        w->Dir(QStringLiteral("Made"), false).absolutePath(), QDir(books).filePath(QStringLiteral("Made")));
}

// The Books folder made at the first start and a book's folder made on
// demand reach the disk: the folder holding each new name is synced.
void TestShellWindow::madeFoldersAreSynced()
{
    const auto made = [](const QString& path) {
        return path.endsWith(QLatin1String("/Books")) || path.endsWith(QLatin1String("/Books/Made"));
    };
    // The test runs twice. The outer run starts this same test as a child process under a system
    // call trace; the child takes this branch, does the work and returns, so that it does not
    // start a trace of its own.
    if (SyscallTrace::InChild()) {
        // The folder has to be gone before the first mark, so that the window makes it within the
        // traced stretch between "start" and "done".
        QVERIFY(QDir(app->booksPath()).removeRecursively());
        SyscallTrace::Mark("start");
        MainWindow* w = makeWindow();
        const QString folder = w->Dir(QStringLiteral("Made"), true).absolutePath();
        SyscallTrace::Mark("done");
        QCOMPARE(folder, QDir(app->booksPath()).absoluteFilePath(QStringLiteral("Made")));
        return;
    }
    QTemporaryDir root;
    const SyscallTrace::Trace trace = SyscallTrace::RunThisTest(root.path());
    KB_REQUIRE_MARKED_TRACE(trace);
    const auto under = SyscallTrace::Under(root.path());
    const auto matters = [under, made](const QString& path) { return under(path) && made(path); };
    // Both folders are made in the traced run.
    const QStringList folders = trace.names("mkdir") + trace.names("mkdirat");
    QVERIFY2(!folders.filter(QRegularExpression("/Books$")).isEmpty()
            && !folders.filter(QRegularExpression("/Books/Made$")).isEmpty(),
        qPrintable(folders.join('\n')));
    const QStringList names = trace.unsyncedNames(matters, trace.from, trace.done);
    QVERIFY2(names.isEmpty(), qPrintable(names.join('\n')));
}

// With a start argument the window must end up free to be resized: minimum 0x0 and Qt's "no limit"
// value as maximum. These are the same values HideProgress() leaves behind.
void TestShellWindow::startArgumentReleasesSize()
{
    MainWindow* w = makeWindow({}, QStringLiteral("anything"));
    QCOMPARE(w->minimumSize(), QSize(0, 0));
    QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(!w->IsProgressVisible());
    QVERIFY(w->CurrentBook().isEmpty());
}

// ---------------------------------------------------------- placement

void TestShellWindow::placementFit_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("fitted");
    // Left, top, right and bottom: the wide top is the title bar. Stored rectangles are without
    // the frame, so an expected position is never closer to the area's edge than these margins.
    const QMargins titled(4, 24, 4, 4);
    // 1366x768 and 1024x600 screens less a 30 px taskbar at the bottom.
    const QRect wide(0, 0, 1366, 738);
    const QRect small(0, 0, 1024, 570);
    QTest::newRow("inside: unchanged")
        << QRect(325, 100, 700, 500) << titled << wide << QSize(600, 500) << QRect(325, 100, 700, 500);
    QTest::newRow("frame touching every edge: unchanged")
        << QRect(4, 24, 1016, 542) << titled << small << QSize() << QRect(4, 24, 1016, 542);
    // The area ends at 738. Less 4 for the lower frame and 500 for the height, the top comes to
    // 234; moving suffices, so the size stays.
    QTest::newRow("too low: moved up")
        << QRect(325, 273, 700, 500) << titled << wide << QSize(600, 500) << QRect(325, 234, 700, 500);
    // The same sideways: 1366 - 4 - 700 = 662.
    QTest::newRow("too far right: moved left")
        << QRect(900, 100, 700, 500) << titled << wide << QSize(600, 500) << QRect(662, 100, 700, 500);
    // Width 1024 - 4 - 4 = 1016 and height 570 - 24 - 4 = 542, placed at the frame's left and top
    // margins. Shrinking stops there, as both are above or at what the minimum asks for.
    QTest::newRow("too large: shrunk to fit with the frame")
        << QRect(55, 36, 1100, 900) << titled << small << QSize(600, 500) << QRect(4, 24, 1016, 542);
    QTest::newRow("too high only: width kept")
        << QRect(100, 20, 700, 900) << titled << small << QSize(600, 500) << QRect(100, 24, 700, 542);
    // The height that would fit is 480 - 28 = 452, below the minimum of 500, so 500 wins and the
    // window reaches out at the bottom. The top is then set to 24, which keeps the title bar
    // within reach. The width fits, and 800 - 4 - 700 = 96 gives the left edge.
    QTest::newRow("larger than the area even at the minimum: title bar inside") << QRect(300, 200, 700,
        520) << titled << QRect(0, 0, 800, 480) << QSize(600, 500) << QRect(96, 24, 700, 500);
    QTest::newRow("off to the left") << QRect(-2000, 100, 700, 500) << titled << wide << QSize()
                                     << QRect(4, 100, 700, 500);
    QTest::newRow("off below") << QRect(200, 1500, 700, 500) << titled << wide << QSize()
                               << QRect(200, 234, 700, 500);
    QTest::newRow("negative position")
        << QRect(-50, -10, 700, 500) << titled << wide << QSize() << QRect(4, 24, 700, 500);
    // The area does not start at zero here. Its top of 30 plus the title bar of 24 gives 54, so
    // the fitting has to work from the area's own corner.
    QTest::newRow("taskbar at the top") << QRect(100, 10, 700, 500) << titled << QRect(0, 30, 1366, 738)
                                        << QSize() << QRect(100, 54, 700, 500);
    QTest::newRow("taskbar at the left") << QRect(20, 100, 700, 500) << titled << QRect(60, 0, 1306, 768)
                                         << QSize() << QRect(64, 100, 700, 500);
    // The area starts at x = 1366, where the second screen begins, so the left edge becomes 1366 +
    // 4 = 1370.
    QTest::newRow("a second screen's area")
        << QRect(100, 100, 700, 500) << titled << QRect(1366, 0, 1024, 738) << QSize()
        << QRect(1370, 100, 700, 500);
    QTest::newRow("no frame") << QRect(0, 0, 1024, 600) << QMargins() << QRect(0, 0, 1024, 570) << QSize()
                              << QRect(0, 0, 1024, 570);
}

void TestShellWindow::placementFit()
{
    QFETCH(QRect, stored);
    QFETCH(QMargins, frame);
    QFETCH(QRect, available);
    QFETCH(QSize, minimum);
    QFETCH(QRect, fitted);
    QCOMPARE(WindowPlacement::Fit(stored, frame, available, minimum), fitted);
}

void TestShellWindow::placementReadsStoredBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QRect>("normal");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<bool>("maximized");
    // Written by Qt 5.15 for a window at (100, 120) 300x200 with a 2 px frame.
    const QByteArray qt
        = QByteArray::fromHex("01d9d0cb00030000"
                              "0000006200000076000001910000014100000064000000780000018f0000013f"
                              "00000000"
                              "0000"
                              "00000320"
                              "00000064000000780000018f0000013f");
    QByteArray maximized = qt;
    // Byte 44 is the flag for a maximised window. Counting as storedGeometry() writes the fields:
    // 4 + 2 + 2 bytes of header, two rectangles of 16 and a 4-byte screen number make 44.
    maximized[44] = 1;
    QByteArray otherMagic = qt;
    otherMagic[0] = 2;
    QTest::newRow("Qt's bytes") << qt << true << QRect(100, 120, 300, 200) << QMargins(2, 2, 2, 2) << false;
    // The rectangles are the same as in the row before, yet the margins are expected to be empty.
    // With a maximised window the outer rectangle belongs to the screen, so its distance from the
    // normal one says nothing about the frame.
    QTest::newRow("maximised") << maximized << true << QRect(100, 120, 300, 200) << QMargins() << true;
    // 30 bytes end in the middle of the second rectangle, so the header can be read but the rest
    // cannot. Such data must be refused as a whole instead of giving a half-read rectangle.
    QTest::newRow("cut short") << qt.left(30) << false << QRect() << QMargins() << false;
    QTest::newRow("another magic number") << otherMagic << false << QRect() << QMargins() << false;
    QTest::newRow("text") << QByteArray("1100x900") << false << QRect() << QMargins() << false;
}

void TestShellWindow::placementReadsStoredBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QRect, normal);
    QFETCH(QMargins, frame);
    QFETCH(bool, maximized);
    const WindowPlacement::Stored stored = WindowPlacement::Read(bytes);
    QCOMPARE(stored.valid, valid);
    // With refused data the other fields have no meaning, so they are not compared.
    if (!valid)
        return;
    QCOMPARE(stored.normal, normal);
    QCOMPARE(stored.frameMargins(), frame);
    QCOMPARE(stored.maximized, maximized);
    QVERIFY(!stored.fullScreen);
}

// At the offscreen platform's screen (800x600, a 2 px frame on windows).
void TestShellWindow::restoredWindowFitsTheScreen_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QRect>("expected"); // empty: the first start's place
    const QMargins frame(2, 2, 2, 2);
    QTest::newRow("inside") << storedGeometry(QRect(100, 60, 640, 520), frame) << QRect(100, 60, 640, 520);
    // The screen is 600 high: 600 - 2 for the frame - 500 for the height = 98.
    QTest::newRow("too low") << storedGeometry(QRect(100, 300, 640, 500), frame) << QRect(100, 98, 640, 500);
    // The stored size exceeds the screen in both directions. 800 - 4 = 796 and 600 - 4 = 596
    // remain, starting right after the 2 px frame.
    QTest::newRow("too large, from a larger screen")
        << storedGeometry(QRect(55, 36, 1100, 900), frame, 1280) << QRect(2, 2, 796, 596);
    QTest::newRow("off to the left") << storedGeometry(QRect(-900, 40, 640, 500), frame)
                                     << QRect(2, 40, 640, 500);
    QTest::newRow("damaged bytes") << QByteArray::fromHex("01d9d0cb0003") << QRect();
}

void TestShellWindow::restoredWindowFitsTheScreen()
{
    QFETCH(QByteArray, stored);
    QFETCH(QRect, expected);
    MainWindow* w = makeWindow({{QStringLiteral("Si"), stored}});
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Holds for every row, damaged bytes included: the window with its frame lies within the
    // available area. The message spells out the frame, since QVERIFY alone would only say that
    // the condition was false.
    QVERIFY2(area.contains(w->frameGeometry()),
        qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                       .arg(w->frameGeometry().x())
                       .arg(w->frameGeometry().y())
                       .arg(w->frameGeometry().width())
                       .arg(w->frameGeometry().height())));
    // An empty rectangle marks the row whose bytes cannot be read. The window then gets the size
    // of a first start, as if nothing had been stored.
    if (expected.isEmpty()) {
        QCOMPARE(w->size(), QSize(qMax(area.width() / 2, 600), qMax(area.height() / 2, 500)));
        return;
    }
    QCOMPARE(w->geometry(), expected);
}

// The bytes of the last session, written by Qt, give the same window back.
void TestShellWindow::windowStoredInsideComesBackExactly()
{
    MainWindow* w = makeWindow();
    // Chosen to fit with its 2 px frame on the 800x600 screen: 120 + 610 + 2 = 732 and 70 + 505 +
    // 2 = 577. Nothing needs fitting, so any change after the restart would be an error of the
    // round trip. It also differs from the 600x500 of a first start.
    w->setGeometry(120, 70, 610, 505);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE(w->geometry(), QRect(120, 70, 610, 505));
    const QByteArray stored = w->saveGeometry();
    window.reset();
    w = makeWindow({{QStringLiteral("Si"), stored}});
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->geometry(), QRect(120, 70, 610, 505));
    // Comparing the saved bytes goes further than the geometry: a window that drifted by its frame
    // at each start would be noticed here.
    QCOMPARE(w->saveGeometry(), stored);
}

// Maximised again; made normal, it has its stored size, moved into the
// screen (its frame, not stored with a maximised window, counted as none).
void TestShellWindow::storedMaximisedComesBackMaximised()
{
    // The frame argument has no effect here, because storedGeometry() replaces the outer rectangle
    // by the screen's when the window is maximised.
    MainWindow* w = makeWindow({{QStringLiteral("Si"),
        storedGeometry(QRect(300, 250, 700, 520), QMargins(2, 2, 2, 2), 1280, true)}});
    QTRY_VERIFY(w->isMaximized());
    w->showNormal();
    QTRY_VERIFY(!w->isMaximized());
    QTRY_COMPARE(w->size(), QSize(700, 520));
    // With no frame counted, the 700x520 window is moved to 800 - 700 = 100 and 600 - 520 = 80.
    QCOMPARE(w->pos(), QPoint(100, 80));
}

// ------------------------------------------------------ message boxes

void TestShellWindow::messageKinds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::newRow("error") << 0 << "KestBook 1.0.2" << int(QMessageBox::Critical);
    QTest::newRow("warning") << 1 << "Warning" << int(QMessageBox::Warning);
    QTest::newRow("information") << 2 << "Information" << int(QMessageBox::Information);
    QTest::newRow("3 as information") << 3 << "Information" << int(QMessageBox::Information);
    QTest::newRow("alert, its own picture") << 4 << "Alert" << int(QMessageBox::NoIcon);
    QTest::newRow("7 as information") << 7 << "Information" << int(QMessageBox::Information);
}

void TestShellWindow::messageKinds()
{
    QFETCH(int, type);
    QFETCH(QString, title);
    QFETCH(int, icon);
    MainWindow* w = makeWindow();
    QStringList titles;
    QList<int> icons;
    QList<QWidget*> parents;
    QList<QImage> pixmaps;
    ModalAnswerer answerer(QDialogButtonBox::Ok);
    // The box blocks msgBox() until it is answered, so its properties can only be read from this
    // handler while it is open; the lists are compared once all the boxes are gone. A QVERIFY in
    // here leaves only the handler, and the test itself goes on.
    answerer.setHandler([&](QWidget* box) {
        auto* m = qobject_cast<QMessageBox*>(box);
        QVERIFY(m);
        titles << m->windowTitle();
        icons << int(m->icon());
        parents << m->parentWidget();
        pixmaps << m->iconPixmap().toImage();
        QCOMPARE(m->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    });
    // Three forms of the call, one box each: with the title that belongs to the kind, with a title
    // given by the caller, and with another parent. Only the last may change the parent, and only
    // the second the title.
    w->msgBox(QStringLiteral("Saved <b>Diary</b>"), Enums::MessageType(type));
    w->msgBox(QStringLiteral("Own title"), QStringLiteral("text"), Enums::MessageType(type));
    QWidget other;
    w->msgBox(QStringLiteral("text"), Enums::MessageType(type), &other);
    QCOMPARE(answerer.count(), 3);
    QCOMPARE(answerer.texts().first(), QStringLiteral("Saved <b>Diary</b>"));
    QCOMPARE(titles, (QStringList {title, QStringLiteral("Own title"), title}));
    QCOMPARE(icons, (QList<int> {icon, icon, icon}));
    if (type == 4) {
        // The alert picture is one of the program's resources.
        const QImage alert = QPixmap(QStringLiteral(":/img/img/alert.png")).toImage();
        QVERIFY(!alert.isNull());
        for (const QImage& shown : pixmaps)
            QCOMPARE(shown, alert);
    }
    QCOMPARE(parents, (QList<QWidget*> {w, w, &other}));
}

// The program's own texts keep their bold names and line breaks; a text
// with any other markup (a served book's error, a file name) shows as typed
// and loads nothing it names, in every form of box.
void TestShellWindow::messageTextFormats_data()
{
    // Only bare bold tags and line breaks make a text rich. One other tag, a bold tag with an
    // attribute, or a lone "<" makes the whole text plain, and an escape without any tag stays
    // plain as well, so the user sees it letter by letter.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("format");
    QTest::newRow("plain") << "Optimization completed." << int(Qt::PlainText);
    QTest::newRow("bold name, escaped inside")
        << "Delete book <b>&lt;img src=&quot;x&quot;&gt;</b>?" << int(Qt::RichText);
    QTest::newRow("line breaks") << "Password set<br/><br/>a.png: cannot copy" << int(Qt::RichText);
    QTest::newRow("a picture") << "Error: <img src=\"CANARY\">" << int(Qt::PlainText);
    QTest::newRow("a style sheet") << "<link rel=\"stylesheet\" href=\"CANARY\"><b>x</b>"
                                   << int(Qt::PlainText);
    QTest::newRow("bold with a style")
        << "<b style=\"background-image: url(CANARY)\">x</b>" << int(Qt::PlainText);
    QTest::newRow("an unclosed tag") << "a <b" << int(Qt::PlainText);
    QTest::newRow("a comparison") << "1 < 2 and 3 > 2" << int(Qt::PlainText);
    QTest::newRow("an escape without markup") << "a &lt;b&gt; c" << int(Qt::PlainText);
}

void TestShellWindow::messageTextFormats()
{
    QFETCH(QString, text);
    QFETCH(int, format);
    QTemporaryDir temp;
    FileAccessWatch watch(temp.filePath("canaries"));
    QVERIFY(watch.ok());
    // Puts the path of a watched picture in place of the word, so that the watch notices if a box
    // opens the file. Rows without the word stay as they are.
    text.replace("CANARY", watch.add("canary.png", TestFiles::png(4, 4)));
    MainWindow* w = makeWindow();
    QList<int> formats;
    QStringList shown;
    ModalAnswerer answerer;
    answerer.setHandler([&](QWidget* box) {
        auto* m = qobject_cast<QMessageBox*>(box);
        formats << int(m->textFormat());
        shown << m->text();
        // Drawn, so that rich text would ask for its pictures.
        m->grab();
        m->buttons().first()->click();
    });
    // The four ways to open a box get the same text. Each must choose the same format and keep the
    // text unchanged, so a new form of box should be added here too.
    w->msgBox(text, Enums::MT_Error);
    w->msgBox(QStringLiteral("Title"), text, Enums::MT_Alert);
    w->Question(QStringLiteral("Confirmation"), text, false);
    w->msgMulti(QStringLiteral("Alert"), text, QMessageBox::Question, {QStringLiteral("OK")}, w);
    QCOMPARE(watch.touched(), QStringList());
    QCOMPARE(shown, (QStringList {text, text, text, text}));
    QCOMPARE(formats, (QList<int> {format, format, format, format}));
}

// Enter takes the default button, whichever it is, while Escape means No in both cases. A question
// about deleting can thus be left with Escape without harm even when Yes is the default.
void TestShellWindow::questionAnswers_data()
{
    QTest::addColumn<bool>("defaultYes");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("answer");
    QTest::newRow("Enter, default No") << false << int(Qt::Key_Return) << int(QMessageBox::No);
    QTest::newRow("Enter, default Yes") << true << int(Qt::Key_Return) << int(QMessageBox::Yes);
    QTest::newRow("Escape, default Yes") << true << int(Qt::Key_Escape) << int(QMessageBox::No);
    QTest::newRow("Escape, default No") << false << int(Qt::Key_Escape) << int(QMessageBox::No);
}

void TestShellWindow::questionAnswers()
{
    QFETCH(bool, defaultYes);
    QFETCH(int, key);
    QFETCH(int, answer);
    MainWindow* w = makeWindow();
    QStringList buttons;
    ModalAnswerer answerer;
    answerer.setHandler([&](QWidget* box) {
        auto* m = qobject_cast<QMessageBox*>(box);
        buttons << m->button(QMessageBox::Yes)->text() << m->button(QMessageBox::No)->text();
        QCOMPARE(m->icon(), QMessageBox::Information);
        // The key goes to the box and not to a button, so what happens depends on the default and
        // escape buttons the box was given.
        QTest::keyClick(m, Qt::Key(key));
    });
    const int result = w->Question(QStringLiteral("Confirmation"), QStringLiteral("Delete?"),
        QStringLiteral("Delete"), QStringLiteral("Keep"), defaultYes);
    QCOMPARE(result, answer);
    QCOMPARE(buttons, (QStringList {"Delete", "Keep"}));
    QCOMPARE(answerer.titles(), QStringList {QStringLiteral("Confirmation")});
}

void TestShellWindow::questionStandardTexts()
{
    // The form without button texts takes them from the program's language. Russian is used
    // because English words could also come from Qt's own untranslated buttons.
    MainWindow* w = makeWindow({{QStringLiteral("Lg"), QStringLiteral("ru")}});
    QStringList buttons;
    QWidget* parent = nullptr;
    ModalAnswerer answerer;
    answerer.setHandler([&](QWidget* box) {
        auto* m = qobject_cast<QMessageBox*>(box);
        buttons << m->button(QMessageBox::Yes)->text() << m->button(QMessageBox::No)->text();
        parent = m->parentWidget();
        m->button(QMessageBox::Yes)->click();
    });
    QCOMPARE(w->Question(QStringLiteral("t"), QStringLiteral("q"), false), int(QMessageBox::Yes));
    QCOMPARE(buttons, (QStringList {QStringLiteral("Да"), QStringLiteral("Нет")}));
    QCOMPARE(parent, w);
}

void TestShellWindow::multiChoice_data()
{
    QTest::addColumn<int>("click");
    QTest::newRow("first") << 0;
    QTest::newRow("second") << 1;
    QTest::newRow("third") << 2;
}

void TestShellWindow::multiChoice()
{
    QFETCH(int, click);
    MainWindow* w = makeWindow();
    const QStringList labels {"Cancel", "Restore", "Quit"};
    ModalAnswerer answerer;
    answerer.setHandler([&](QWidget* box) {
        auto* m = qobject_cast<QMessageBox*>(box);
        QCOMPARE(m->buttons().size(), 3);
        // Buttons are found by their text, since QMessageBox may arrange them in an order other
        // than that of the labels. The answer must be the position in the labels, whatever the
        // arrangement.
        for (QAbstractButton* b : m->buttons())
            if (b->text() == labels.at(click))
                b->click();
    });
    QCOMPARE(
        w->msgMulti(QStringLiteral("Connection"), QStringLiteral("Lost"), QMessageBox::Warning, labels, w),
        click);

    // Equal labels answer with the first of them.
    answerer.setHandler([](QWidget* box) {
        auto* m = qobject_cast<QMessageBox*>(box);
        m->buttons().last()->click();
    });
    QCOMPARE(
        w->msgMulti(QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Question, {"Same", "Same"}, w), 0);
}

void TestShellWindow::multiChoiceNeedsAClick()
{
    MainWindow* w = makeWindow();
    // Stays at -1 if the handler never reaches the box with two buttons, so the final comparison
    // tells "not tested" apart from "Escape closed the box", which gives 0.
    int escapesIgnored = -1;
    ModalAnswerer answerer;
    answerer.setHandler([&](QWidget* box) {
        auto* m = qobject_cast<QMessageBox*>(box);
        if (m->buttons().size() > 1) {
            QTest::keyClick(m, Qt::Key_Escape);
            escapesIgnored = m->isVisible() ? 1 : 0;
            m->buttons().at(1)->click();
        } else {
            // With one label there is no choice to be made, so Escape may close the box and the
            // answer is 0, the position of that label.
            QTest::keyClick(m, Qt::Key_Escape);
        }
    });
    QCOMPARE(
        w->msgMulti(QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Question, {"Retry", "Close"}, w),
        1);
    QCOMPARE(escapesIgnored, 1);
    // With a single label Escape counts as its click.
    QCOMPARE(
        w->msgMulti(QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Question, {"OK"}, nullptr), 0);
}

// --------------------------------------------------- progress overlay

void TestShellWindow::progressFreezesWindow()
{
    MainWindow* w = makeWindow();
    w->resize(800, 600);
    // The size has to have arrived before the overlay is shown, because ShowProgress() freezes the
    // window at the size it has at that moment.
    QTRY_COMPARE(w->size(), QSize(800, 600));
    QVERIFY(!w->IsProgressVisible());
    w->ShowProgress(true, false, false);
    QVERIFY(w->IsProgressVisible());
    // Equal minimum and maximum sizes are what holds the window. QWidget::resize() keeps to these
    // limits, so the later attempt at 900x700 leaves it at 800x600.
    QCOMPARE(w->minimumSize(), QSize(800, 600));
    QCOMPARE(w->maximumSize(), QSize(800, 600));
    QCOMPARE(w->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(MainWindowProbe::progress(*w).panel()->geometry(), QRect(QPoint(0, 0), w->size()));
    QVERIFY(MainWindowProbe::progress(*w).panel()->isVisible());
    // The flags of this call leave the cancel part hidden; the call with (false, false, true)
    // further down shows it.
    QVERIFY(!MainWindowProbe::progress(*w)
                 .panel()
                 ->findChild<QFrame*>(QStringLiteral("frameCancel"))
                 ->isVisible());
    w->resize(900, 700);
    QCOMPARE(w->size(), QSize(800, 600));

    w->SetProgressTitle(QStringLiteral("Compacting"));
    QCOMPARE(MainWindowProbe::progress(*w).panel()->findChild<QLabel*>(QStringLiteral("labelTitle"))->text(),
        QStringLiteral("Compacting"));

    // Has to give back both limits as well as hide the panel. If one stayed, the user could never
    // resize the window again after the first long operation.
    w->HideProgress();
    QVERIFY(!w->IsProgressVisible());
    QVERIFY(!MainWindowProbe::progress(*w).panel()->isVisible());
    QCOMPARE(w->minimumSize(), QSize(0, 0));
    QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    w->resize(900, 700);
    QTRY_COMPARE(w->size(), QSize(900, 700));

    // A fresh show starts with an empty label again.
    w->ShowProgress(false, false, true);
    QVERIFY(MainWindowProbe::progress(*w)
                .panel()
                ->findChild<QLabel*>(QStringLiteral("labelTitle"))
                ->text()
                .isEmpty());
    QVERIFY(MainWindowProbe::progress(*w)
                .panel()
                ->findChild<QFrame*>(QStringLiteral("frameCancel"))
                ->isVisible());
    // The overlay can also end by its own fading. The window must then report no progress,
    // although HideProgress() was not called.
    MainWindowProbe::progress(*w).panel()->Fade();
    QVERIFY(!w->IsProgressVisible());
}

// --------------------------------------------------------------- tray

void TestShellWindow::trayMenu()
{
    MainWindow* w = makeWindow({{QStringLiteral("Lg"), QStringLiteral("ru")}});
    QVERIFY(MainWindowProbe::tray(*w)->icon());
    QVERIFY(MainWindowProbe::tray(*w)->icon()->isVisible());
    QCOMPARE(MainWindowProbe::tray(*w)->icon()->toolTip(), QStringLiteral("Книга Кест 1.0.2"));
    // The same menu object, not one with equal entries, so the actions triggered through the probe
    // in other tests are the ones the icon offers.
    QCOMPARE(MainWindowProbe::tray(*w)->icon()->contextMenu(), MainWindowProbe::tray(*w)->menu());
    QStringList texts;
    for (QAction* a : MainWindowProbe::tray(*w)->menu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(texts, (QStringList {"Открыть", "-", "Выход"}));
    const QImage expected = QIcon(QStringLiteral(":/img/img/kbook_tray.png")).pixmap(24).toImage();
    QCOMPARE(MainWindowProbe::tray(*w)->icon()->icon().pixmap(24).toImage(), expected);
    // Two missing pictures would compare as equal in the line above, so the expected one must
    // really exist.
    QVERIFY(!expected.isNull());
}

void TestShellWindow::trayDoubleClickTogglesWindow()
{
    MainWindow* w = makeWindow();
    QVERIFY(w->isVisible());
    // The signal is emitted by the test, since no real tray can be clicked here. Single, middle
    // and right clicks must leave the window alone; only the double click toggles it, and it does
    // so in both directions.
    emit MainWindowProbe::tray(*w)->icon()->activated(QSystemTrayIcon::Trigger);
    emit MainWindowProbe::tray(*w)->icon()->activated(QSystemTrayIcon::MiddleClick);
    emit MainWindowProbe::tray(*w)->icon()->activated(QSystemTrayIcon::Context);
    QVERIFY(w->isVisible());
    emit MainWindowProbe::tray(*w)->icon()->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(!w->isVisible());
    emit MainWindowProbe::tray(*w)->icon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!w->isVisible());
    emit MainWindowProbe::tray(*w)->icon()->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(w->isVisible());
    QVERIFY(!w->isMaximized());
    QVERIFY(!w->isMinimized());
}

void TestShellWindow::firstCloseHidesAndRemembers()
{
    MainWindow* w = makeWindow();
    QVERIFY(MainWindowProbe::globalSettings(*w).firstStart);
    // close() returns false because the window refuses the close event and hides instead. The
    // program thus keeps running in the tray.
    QVERIFY(!w->close());
    QVERIFY(!w->isVisible());
    // A separate QSettings object shows that the key was written during the close and does not
    // wait for the program to end.
    QSettings ini(app->globalIniPath(), QSettings::IniFormat);
    QVERIFY(ini.contains(QStringLiteral("First")));
    QCOMPARE(ini.value(QStringLiteral("First")).toBool(), false);
    QVERIFY(!MainWindowProbe::globalSettings(*w).firstStart);

    // "Open" brings it back; a second close only hides.
    MainWindowProbe::tray(*w)->menu()->actions().first()->trigger();
    QVERIFY(w->isVisible());
    QVERIFY(!w->close());
    QVERIFY(!w->isVisible());

    // The next start knows the tray message was shown.
    window.reset();
    window = std::make_unique<MainWindow>();
    QVERIFY(!MainWindowProbe::globalSettings(*window).firstStart);
}

void TestShellWindow::closedMaximisedComesBackMaximised()
{
    MainWindow* w = makeWindow();
    w->showMaximized();
    QTRY_VERIFY(w->isMaximized());
    w->close();
    QVERIFY(!w->isVisible());
    // The state before the close has to be remembered, since showing a hidden window as a normal
    // one would lose the maximised size.
    emit MainWindowProbe::tray(*w)->icon()->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(w->isVisible());
    QVERIFY(w->isMaximized());

    // "Open" on a visible window applies the last close's state too.
    w->showNormal();
    QTRY_VERIFY(!w->isMaximized());
    MainWindowProbe::tray(*w)->menu()->actions().first()->trigger();
    QVERIFY(w->isMaximized());
}

void TestShellWindow::closeWithoutTrayMinimises()
{
    // Has to be set before the window is made. With no tray a hidden window could not be brought
    // back, so closing must minimise it and leave it visible to the task bar.
    MainWindow::SetTrayAvailability(0);
    MainWindow* w = makeWindow();
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QTRY_VERIFY(w->isMinimized());
    QSettings ini(app->globalIniPath(), QSettings::IniFormat);
    // The key records that the tray message was shown. No message appeared here, so a later start
    // with a tray can still show it.
    QVERIFY(!ini.contains(QStringLiteral("First")));
}

void TestShellWindow::exitWritesKeysAndClosesBook()
{
    touch(app->bookDbPath(QStringLiteral("Alpha")));
    MainWindow* w = makeWindow({{QStringLiteral("Theme"), 0}});
    QTest::mouseClick(bookButton(*w, QStringLiteral("Alpha")), Qt::LeftButton);
    QCOMPARE(w->CurrentBook(), QStringLiteral("Alpha"));
    MainWindowProbe::lastPath(*w) = QStringLiteral("/tmp/chosen");
    // The running window keeps theme 0, and the new choice waits in nextTheme. Exit writes it as
    // "Theme", and the window made at the end starts with 1.
    MainWindowProbe::globalSettings(*w).nextTheme = 1;
    // Different from the size of a first start, 600x500 on a small screen, so the restart below
    // can only get it from the file.
    w->resize(640, 520);

    QAction* exit = MainWindowProbe::tray(*w)->menu()->actions().last();
    QCOMPARE(exit->text(), QStringLiteral("Exit"));
    // Quitting ends an event loop, so the action needs a running one. The window outlives it, as
    // the fixture owns it, and its state can still be compared with what was written.
    QCOMPARE(execWith(exit), 0);

    QVERIFY(w->CurrentBook().isEmpty());
    QSettings ini(app->globalIniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Si")).toByteArray(), w->saveGeometry());
    QCOMPARE(ini.value(QStringLiteral("St")).toByteArray(), w->saveState(0));
    QCOMPARE(ini.value(QStringLiteral("LP")).toString(), QStringLiteral("/tmp/chosen"));
    QCOMPARE(ini.value(QStringLiteral("Theme")).toInt(), 1);
    QVERIFY(QFileInfo::exists(app->bookDbPath(QStringLiteral("Alpha"))));

    // The next start restores that geometry and last folder.
    window.reset();
    // Init() is not called: the last folder, the size and the theme are restored by the
    // constructor alone.
    window = std::make_unique<MainWindow>();
    QCOMPARE(MainWindowProbe::lastPath(*window), QStringLiteral("/tmp/chosen"));
    QCOMPARE(window->size(), QSize(640, 520));
    QCOMPARE(MainWindowProbe::globalSettings(*window).theme, 1);
}

void TestShellWindow::exitEndsClientThread()
{
    MainWindow* w = makeWindow();
    // The thread is already running when its constructor returns. The test never deletes it: once
    // it is put into the link, ending and deleting it is up to the exit path.
    auto* client = new netThread(QStringLiteral("Remote"), false, false);
    QVERIFY(client->isRunning());
    QPointer<netThread> alive(client);
    RemoteBookLinkProbe::client(*MainWindowProbe::book(*w)->link()) = client;
    // The Tools menu's Exit takes the same way out.
    QAction* exit = tool(*w, "btn_Settings")->menu()->actions().last();
    QCOMPARE(exit->text(), QStringLiteral("Exit"));
    QCOMPARE(execWith(exit), 0);
    // Two separate things: the link has let go of its client, and the object itself is deleted. If
    // only the first held, a thread without an owner would go on running while the program ends.
    QVERIFY(!MainWindowProbe::book(*w)->link()->hasClient());
    QVERIFY(!alive);
}

void TestShellWindow::hintPlacedBelowPoint()
{
    MainWindow* w = makeWindow();
    w->ShowHint(QStringLiteral("Drop a field here"), 300, 200, 4000, false);
    QVERIFY(MainWindowProbe::popUp(*w)->isVisible());
    // The hint stands 27 px below the given point, 200 + 27 = 227, and keeps its x. The given
    // point itself thus stays uncovered.
    QCOMPARE(MainWindowProbe::popUp(*w)->geometry().topLeft(), QPoint(300, 227));
    QCOMPARE(MainWindowProbe::popUp(*w)->displayTimerInterval(), 4000);
    w->HideHint();
    // HideHint() stops the display timer at once, but the window goes only after the 200 ms fade.
    // That is why the last check waits, with a limit well above the fade.
    QVERIFY(!MainWindowProbe::popUp(*w)->isDisplayTimerActive());
    QCOMPARE(MainWindowProbe::popUp(*w)->fade().duration(), 200);
    QTRY_VERIFY_WITH_TIMEOUT(!MainWindowProbe::popUp(*w)->isVisible(), 1500);
}

// The hint window belongs to the main window: stacked with it (not above
// other programs), never active, and the main window keeps the focus.
void TestShellWindow::hintIsOwnedAndQuiet()
{
    touch(app->bookDbPath(QStringLiteral("Alpha")));
    MainWindow* w = makeWindow();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QToolButton* control = tool(*w, "btn_Control");
    // Gives the focus a known owner, so that the end of the test can tell whether the hint took
    // it.
    control->setFocus();
    const QPoint p = control->mapToGlobal(QPoint(control->width(), 0));
    w->ShowHint(QStringLiteral("Notice"), p.x(), p.y(), 5000, false);
    // Waits until the hint has faded in completely. Checking the active window and the focus
    // earlier could miss a change that comes while it appears.
    QTRY_COMPARE(MainWindowProbe::popUp(*w)->getPopupOpacity(), 1.0f);
    QCOMPARE(MainWindowProbe::popUp(*w)->windowHandle()->transientParent(), w->windowHandle());
    QVERIFY(!(MainWindowProbe::popUp(*w)->windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(MainWindowProbe::popUp(*w)->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    QCOMPARE(QApplication::activeWindow(), w);
    QCOMPARE(QApplication::focusWidget(), control);
}

// ------------------------------------------------- record templates

void TestShellWindow::templateCatalogue_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("descriptions");
    const QString contact = QStringLiteral(
        R"({"data":[{"type":1,"header":"Contact","color":""},{"type":1,"header":"Phone","color":"#ff0000"},{"type":4,"header":"Birthday","color":""}]})");
    // Five fields, of which two survive. The one with an empty header gives only its type,
    // "String", with no space before it; the types 7 and 0 and the field without a type are left
    // out; type 8 gives "Due Event". A separator stands only between the fields kept.
    const QString skipped = QStringLiteral(
        R"({"data":[{"type":1,"header":"","color":""},{"type":7,"header":"Scan","color":""},{"type":0,"header":"Zero","color":""},{"header":"NoType"},{"type":8,"header":"Due","color":""}]})");
    QTest::newRow("none") << QStringList() << QStringList();
    QTest::newRow("contact") << QStringList {contact}
                             << QStringList {"Contact String<br/>Phone String<br/>Birthday DateTime"};
    QTest::newRow("empty header, File and 0 skipped")
        << QStringList {skipped} << QStringList {"String<br/>Due Event"};
    // An unreadable template keeps its place with an empty description. Dropping it would shift
    // the descriptions against the stored texts.
    QTest::newRow("not JSON") << QStringList {QStringLiteral("plain words")} << QStringList {""};
}

void TestShellWindow::templateCatalogue()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, descriptions);
    // Written before makeWindow(), which adds its own keys to the same file and leaves these
    // untouched.
    Settings::WriteTemplates(app->globalIniPath(), stored);
    MainWindow* w = makeWindow();
    QCOMPARE(MainWindowProbe::templates(*w).texts, stored);
    QCOMPARE(MainWindowProbe::templates(*w).descriptions, descriptions);
    // Texts, descriptions and icons belong together by position, so the three lists must have the
    // same length, also when there is no template at all.
    QCOMPARE(MainWindowProbe::templates(*w).icons.size(), stored.size());
    for (const QIcon& icon : MainWindowProbe::templates(*w).icons)
        QVERIFY(!icon.isNull());
    QVERIFY(!MainWindowProbe::templates(*w).plainIcon.isNull());
}

// Supplies main() and creates the QApplication before the fixture, which the widgets need. The moc
// output is included below it because the class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_MAIN(TestShellWindow)
#include "tst_shell_window.moc"
