/*
 * Qt Test cases that build small widget trees in code, run WidgetStyler or LayoutWalk over them
 * and compare the result with what is expected of each widget. Most expected sheets come from
 * calling the Style functions with the same theme, so the checks are about which sheet a widget
 * gets, not about the text of the sheets. The walks start from a layout and are expected to reach
 * nested layouts, frames, tab and stack pages, splitter panes and scroll contents. Two further
 * tests cover tool button sizing and the count badge drawn onto the bell icon, the latter through
 * the utilities object that initTestCase sets up for the whole run.
 */
#include <QtTest>

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/app/usefulFunctions.h"
#include "core/images/Res.h"
#include "core/style/Style.h"
#include "tests/support/FakeAppHost.h"
#include "tests/support/ProcessServices.h"
#include "widgets/layout/LayoutWalk.h"
#include "widgets/style/WidgetStyler.h"

// Classes of the book page that the walk recognises by name.
class smartTree : public QTreeWidget
{
    Q_OBJECT
};
// Q_OBJECT gives the subclass a class name of its own in the meta-object, which is what lets it be
// told from a plain QFrame. The walk is expected to leave such a frame without a sheet but still
// style the widgets inside it.
class smartFrame : public QFrame
{
    Q_OBJECT
};
// Treated in two ways: the walk gives it the ordinary list sheet, while PinkStylesheet must leave
// it alone although it derives from QListWidget.
class tagListwidget : public QListWidget
{
    Q_OBJECT
};

namespace {
// A window that is its own host, as the main window is.
class WindowHost : public QWidget, public FakeAppHost
{
public:
    // The same object is both a node in the widget tree and the host, so climbing the parents from
    // a child can end at the host itself.
    QWidget* HostWindow() override { return this; }
};

// Creates the widget without a parent and lets the layout adopt it. The layout must already sit on
// a widget, or in a layout that does, for the new widget to be owned at once. That is why the
// callers write new QHBoxLayout(barFrame) or call addLayout before adding anything.
template <typename W> W* add(QLayout* layout, const QString& name)
{
    auto* w = new W;
    w->setObjectName(name);
    layout->addWidget(w);
    return w;
}
} // namespace

class TestStyleWalk : public QObject
{
    Q_OBJECT

    ProcessServices services;
    // Borrowed from services and set once in initTestCase. Only numberBadge uses it, and it must
    // not be used after cleanupTestCase has reset the services.
    usefulFunctions* uf = nullptr;

private slots:
    // Qt Test runs this once before the first test function. The services have to be set up before
    // useful() is asked for its object.
    void initTestCase()
    {
        services.setUp(ProcessServices::Utilities);
        uf = &services.useful();
    }
    void cleanupTestCase() { services.reset(); }

    // The value 5 goes to WidgetStyler directly here, and the expected sheets are built with 5 as
    // well. Mapping an unlisted number to the standard theme is tested on the host route instead,
    // in stylerTakesTheHostsTheme.
    void walkStylesByKind_data()
    {
        QTest::addColumn<int>("theme");
        QTest::newRow("blue") << 1;
        QTest::newRow("standard") << 0;
        QTest::newRow("other value") << 5;
    }

    // Builds one widget of each kind, walks the top layout once and then checks every result.
    // Sheets that must survive are set before the walk. All widgets end up below root, so its
    // destructor frees them.
    void walkStylesByKind()
    {
        QFETCH(int, theme);
        QWidget root;
        auto* top = new QVBoxLayout(&root);

        auto* label = add<QLabel>(top, "caption");
        auto* small = add<QLabel>(top, "ll_note");
        // A sheet set beforehand shows that the walk leaves this label alone; caption, with an
        // ordinary name, gets the label sheet.
        small->setStyleSheet("QLabel {color: red;}");
        auto* barLabel = add<QLabel>(top, "btn_UpTitle");
        auto* ok = add<QPushButton>(top, "ctrl_Ok");
        // Pairs with ctrl_Ok above: same class, different name. Only ctrl_Ok is expected to get a
        // push button sheet, while this one stays empty.
        auto* plainPush = add<QPushButton>(top, "pushButton");
        auto* tool = add<QToolButton>(top, "tool_Book");
        auto* line = add<QLineEdit>(top, "edit");
        auto* text = add<QTextEdit>(top, "text");
        auto* plain = add<QPlainTextEdit>(top, "plain");
        auto* combo = add<QComboBox>(top, "combo");
        auto* spin = add<QSpinBox>(top, "spin");
        auto* dspin = add<QDoubleSpinBox>(top, "dspin");
        auto* date = add<QDateEdit>(top, "date");
        auto* time = add<QTimeEdit>(top, "time");
        auto* browser = add<QTextBrowser>(top, "browser");
        auto* list = add<QListWidget>(top, "list");
        auto* tagList = add<tagListwidget>(top, "tags");
        auto* tree = add<QTreeWidget>(top, "tree");
        auto* recordTree = add<smartTree>(top, "records");
        auto* table = add<QTableWidget>(top, "table");
        // A bare QWidget is styled by name only: modalTop gets the modal sheet, while area keeps
        // its own blue one.
        auto* modal = add<QWidget>(top, "modalTop");
        auto* plainWidget = add<QWidget>(top, "area");
        plainWidget->setStyleSheet("QWidget {color: blue;}");

        auto* barFrame = add<QFrame>(top, "btn_UpFrame");
        auto* inFrame = add<QLineEdit>(new QHBoxLayout(barFrame), "inFrame");
        auto* rule = add<QFrame>(top, "horLine1");
        auto* detail = add<smartFrame>(top, "detail");
        auto* inDetail = add<QLabel>(new QHBoxLayout(detail), "inDetail");

        // The colour swatch must keep its background, and the walk must stop at it: inColour stays
        // without a sheet although a line edit elsewhere would get one.
        auto* colour = add<QWidget>(top, "lineColor");
        colour->setStyleSheet("QWidget {background: #123456;}");
        auto* inColour = add<QLineEdit>(new QHBoxLayout(colour), "inColour");

        // A layout inside a layout has no widget of its own, so this covers the step from a layout
        // item to a child layout.
        auto* nested = new QHBoxLayout;
        top->addLayout(nested);
        auto* inNested = add<QSpinBox>(nested, "inNested");

        auto* tabs = add<QTabWidget>(top, "tabs");
        auto* page = new QWidget;
        // The modal name is deliberate: a tab page stays unstyled even with it, whereas the
        // splitter pane modalBottom further down does get the modal sheet.
        page->setObjectName("modalPage");
        auto* onPage = add<QLineEdit>(new QVBoxLayout(page), "onPage");
        tabs->addTab(page, "Page");

        auto* stack = add<QStackedWidget>(top, "stack");
        auto* stackPage = new QWidget;
        auto* onStack = add<QComboBox>(new QVBoxLayout(stackPage), "onStack");
        stack->addWidget(stackPage);

        auto* splitter = add<QSplitter>(top, "split");
        // Has no object name, so it can get its sheet only through its class.
        auto* splitText = new QTextEdit;
        splitter->addWidget(splitText);
        auto* splitPane = new QWidget;
        splitPane->setObjectName("modalBottom");
        auto* inSplitPane = add<QLineEdit>(new QVBoxLayout(splitPane), "inSplitPane");
        splitter->addWidget(splitPane);

        auto* scroll = add<QScrollArea>(top, "scroll_Area");
        auto* contents = new QWidget;
        // The contents widget is styled by its name. The second area's contents, named contents,
        // stay without a sheet, yet the label inside them is still reached.
        contents->setObjectName("scrollDetailWidgetContents_1");
        auto* inScroll = add<QLineEdit>(new QVBoxLayout(contents), "inScroll");
        scroll->setWidget(contents);
        auto* scroll2 = add<QScrollArea>(top, "other_Area");
        auto* contents2 = new QWidget;
        contents2->setObjectName("contents");
        auto* inScroll2 = add<QLabel>(new QVBoxLayout(contents2), "inScroll2");
        scroll2->setWidget(contents2);

        // The only call under test here. It receives the layout and not root, so everything
        // checked below was found through layout items and containers.
        WidgetStyler(theme).ApplyStylesheet(top);

        QCOMPARE(label->styleSheet(), Style::Label(theme));
        QCOMPARE(small->styleSheet(), QStringLiteral("QLabel {color: red;}"));
        // The name adds to the label sheet instead of replacing it: both sheets, joined by one
        // space, in this order.
        QCOMPARE(barLabel->styleSheet(), Style::Label(theme) + " " + Style::LabelBtnUp(theme));
        QCOMPARE(ok->styleSheet(), Style::PushButton(theme, "ctrl_Ok"));
        QCOMPARE(plainPush->styleSheet(), QString());
        QCOMPARE(tool->styleSheet(), Style::ToolButton(theme, "tool_Book"));
        // The second argument is the marker colour; an empty string is the unmarked sheet, which
        // markers() expects back after a marker is cleared.
        QCOMPARE(line->styleSheet(), Style::LineEdit(theme, QString()));
        QCOMPARE(text->styleSheet(), Style::TextEdit(theme, false));
        QCOMPARE(plain->styleSheet(), Style::TextEdit(theme, false));
        QCOMPARE(combo->styleSheet(), Style::ComboBox(theme, false));
        QCOMPARE(spin->styleSheet(), Style::SpinBox(theme, false));
        QCOMPARE(dspin->styleSheet(), Style::SpinBox(theme, false));
        QCOMPARE(date->styleSheet(), Style::DateEdit(theme));
        QCOMPARE(time->styleSheet(), Style::TimeEdit(theme));
        QCOMPARE(browser->styleSheet(), Style::TextBrowser(theme));
        QCOMPARE(list->styleSheet(), Style::ListWidget(theme, false));
        QCOMPARE(tagList->styleSheet(), Style::ListWidget(theme, false));
        QCOMPARE(tree->styleSheet(), Style::TreeWidget(theme));
        QCOMPARE(recordTree->styleSheet(), Style::TreeWidget(theme));
        QCOMPARE(table->styleSheet(), Style::TableWidget(theme));
        QCOMPARE(modal->styleSheet(), Style::WidgetModal(theme));
        QCOMPARE(plainWidget->styleSheet(), QStringLiteral("QWidget {color: blue;}"));

        QCOMPARE(barFrame->styleSheet(), Style::FrameBtnUp(theme));
        QCOMPARE(inFrame->styleSheet(), Style::LineEdit(theme, QString()));
        QCOMPARE(rule->styleSheet(), Style::HorLine(theme));
        QCOMPARE(detail->styleSheet(), QString());
        QCOMPARE(inDetail->styleSheet(), Style::Label(theme));

        QCOMPARE(colour->styleSheet(), QStringLiteral("QWidget {background: #123456;}"));
        QCOMPARE(inColour->styleSheet(), QString());
        QCOMPARE(inNested->styleSheet(), Style::SpinBox(theme, false));

        QCOMPARE(tabs->styleSheet(), Style::TabWidget(theme));
        QCOMPARE(page->styleSheet(), QString()); // pages are walked, not styled
        QCOMPARE(onPage->styleSheet(), Style::LineEdit(theme, QString()));
        QCOMPARE(stack->styleSheet(), QString());
        QCOMPARE(onStack->styleSheet(), Style::ComboBox(theme, false));

        QCOMPARE(splitter->styleSheet(), Style::Splitter(theme));
        QCOMPARE(splitText->styleSheet(), Style::TextEdit(theme, false));
        QCOMPARE(splitPane->styleSheet(), Style::WidgetModal(theme));
        QCOMPARE(inSplitPane->styleSheet(), Style::LineEdit(theme, QString()));

        QCOMPARE(scroll->styleSheet(), Style::ScrollArea());
        QCOMPARE(contents->styleSheet(), Style::ScrollWidgetContents(theme));
        QCOMPARE(inScroll->styleSheet(), Style::LineEdit(theme, QString()));
        QCOMPARE(contents2->styleSheet(), QString());
        QCOMPARE(inScroll2->styleSheet(), Style::Label(theme));
    }

    // Pages and dialogs take the theme of their host's settings, given the
    // host or found among the widgets that hold them; Blue without a host.
    void stylerTakesTheHostsTheme_data()
    {
        // Here the stored number and the resulting theme differ on purpose: a stored 5 must come
        // out as 0.
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("theme");
        QTest::newRow("blue") << 1 << 1;
        QTest::newRow("standard") << 0 << 0;
        QTest::newRow("other value is standard") << 5 << 0;
    }

    // Checks the theme by three routes: from the host itself, from a dialog below it, and from an
    // input inside that dialog. The last part covers a widget tree that has no host.
    void stylerTakesTheHostsTheme()
    {
        QFETCH(int, stored);
        QFETCH(int, theme);
        // Must be declared before the dialog, which is its child and also lives on the stack.
        // Locals are destroyed in reverse order, so the dialog detaches itself first; the other
        // way round the host would delete a stack object.
        WindowHost host;
        host.settings.theme = stored;
        QCOMPARE(int(host.Theme()), theme);
        QCOMPARE(WidgetStyler::ForHost(&host).Theme(), theme);

        // A dialog over the window and an input inside it.
        QDialog dialog(&host);
        auto* layout = new QVBoxLayout(&dialog);
        auto* edit = add<QLineEdit>(layout, "edit");
        // The cast gives both sides of QCOMPARE the same type. The host part is the second base of
        // WindowHost, so the conversion has to go through the class and not through a raw address.
        QCOMPARE(WidgetStyler::HostOf(edit), static_cast<AppHost*>(&host));
        WidgetStyler::ForWidget(&dialog).ApplyStylesheet(layout);
        QCOMPARE(edit->styleSheet(), Style::LineEdit(theme, QString()));
        // Starts from the input, two levels below the host, and replaces the plain sheet with the
        // pink one in the same theme.
        WidgetStyler::ForWidget(edit).PinkStylesheet(edit, true);
        QCOMPARE(edit->styleSheet(), Style::LineEdit(theme, "#ffaaaa"));

        // Nothing above is a host: the default settings' theme.
        QWidget alone;
        auto* inside = new QLineEdit(&alone);
        QVERIFY(!WidgetStyler::HostOf(inside));
        QCOMPARE(WidgetStyler::ForWidget(inside).Theme(), int(Enums::Blue));
        QCOMPARE(WidgetStyler::ForHost(nullptr).Theme(), int(Enums::Blue));
    }

    // The walk that leaves hidden widgets to their first show: what a layout
    // counts is styled at once, a hidden widget once it is shown (to its
    // parent, so before any layout counts it), unless given a sheet meanwhile.
    void walkWhenShown()
    {
        const int theme = Enums::Blue;
        QWidget root;
        auto* top = new QVBoxLayout(&root);
        auto* label = add<QLabel>(top, "caption");
        auto* hiddenEdit = add<QLineEdit>(top, "edit");
        // An explicit hide() is what sets this widget apart from caption. Neither is on screen
        // while root is unshown, but only a widget marked hidden is left for later.
        hiddenEdit->hide();
        auto* ownSheet = add<QComboBox>(top, "combo");
        ownSheet->hide();
        auto* hiddenFrame = add<QFrame>(top, "btn_UpFrame");
        auto* inHiddenFrame = add<QLineEdit>(new QHBoxLayout(hiddenFrame), "inFrame");
        hiddenFrame->hide();
        auto* tabs = add<QTabWidget>(top, "tabs");
        // The first tab added becomes the current one, so the page added second is hidden by the
        // tab widget without any hide() here.
        tabs->addTab(new QWidget, "First");
        auto* page = new QWidget;
        auto* pageLayout = new QVBoxLayout(page);
        auto* onHiddenPage = add<QLineEdit>(pageLayout, "onPage");
        // Hidden below widgets the walk styles: left to their first show too.
        auto* hiddenOnPage = add<QComboBox>(pageLayout, "hiddenOnPage");
        hiddenOnPage->hide();
        auto* hiddenInFrame = add<QLineEdit>(hiddenFrame->layout(), "hiddenInFrame");
        hiddenInFrame->hide();
        tabs->addTab(page, "Second");
        // Guards the setup: the checks on onPage mean nothing unless this page really is hidden
        // when the walk runs.
        QVERIFY(page->isHidden());

        // Run twice on purpose. The second pass must not attach a second helper to a widget that
        // is already waiting, hence the count of exactly one shownStyler below.
        WidgetStyler(theme).ApplyStylesheetWhenShown(top);
        WidgetStyler(theme).ApplyStylesheetWhenShown(top);
        QCOMPARE(label->styleSheet(), Style::Label(theme));
        QCOMPARE(hiddenEdit->styleSheet(), QString());
        QCOMPARE(ownSheet->styleSheet(), QString());
        QCOMPARE(hiddenEdit->findChildren<QObject*>("shownStyler").size(), 1);
        // A widget that holds others, and a tab page (counted while hidden).
        QCOMPARE(hiddenFrame->styleSheet(), Style::FrameBtnUp(theme));
        QCOMPARE(inHiddenFrame->styleSheet(), Style::LineEdit(theme, QString()));
        QCOMPARE(onHiddenPage->styleSheet(), Style::LineEdit(theme, QString()));
        QCOMPARE(hiddenOnPage->styleSheet(), QString());
        QCOMPARE(hiddenInFrame->styleSheet(), QString());
        // The page and the frame around these two are still hidden, so show() does not bring them
        // on screen. The sheet must arrive anyway, because being shown to the parent is enough.
        hiddenOnPage->show();
        hiddenInFrame->show();
        QCOMPARE(hiddenOnPage->styleSheet(), Style::ComboBox(theme, false));
        QCOMPARE(hiddenInFrame->styleSheet(), Style::LineEdit(theme, QString()));

        // Shown while the window is not: styled already.
        hiddenEdit->show();
        QCOMPARE(hiddenEdit->styleSheet(), Style::LineEdit(theme, QString()));
        QCOMPARE(hiddenEdit->findChildren<QObject*>("shownStyler").size(), 1); // goes later
        // A deferred delete normally waits for the event loop, which does not run here. Sending
        // those events by hand lets the helper go, so the next check can find none.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(hiddenEdit->findChildren<QObject*>("shownStyler").isEmpty());
        // Set after the walk but before the first show, so the waiting helper must notice it and
        // leave it. Showing root does not reveal the combo box, since it was hidden explicitly;
        // its own show() is what triggers the helper.
        ownSheet->setStyleSheet("QComboBox {color: red;}");
        root.show();
        ownSheet->show();
        QCOMPARE(ownSheet->styleSheet(), QStringLiteral("QComboBox {color: red;}"));

        // The plain walk styles hidden widgets at once.
        QWidget other;
        auto* layout = new QVBoxLayout(&other);
        auto* hidden = add<QLineEdit>(layout, "edit");
        hidden->hide();
        WidgetStyler(theme).ApplyStylesheet(layout);
        QCOMPARE(hidden->styleSheet(), Style::LineEdit(theme, QString()));
    }

    // Apart from the final count, the calls pass by returning normally: a null layout, an empty
    // layout and a null widget are all accepted input.
    void walkAcceptsNullAndEmpty()
    {
        WidgetStyler(Enums::Blue).ApplyStylesheet(nullptr);
        QWidget w;
        auto* layout = new QVBoxLayout(&w);
        WidgetStyler(Enums::Blue).ApplyStylesheet(layout);
        WidgetStyler(Enums::Blue).applyWidgetStyleSheet(nullptr);
        LayoutWalk::EnableLayoutControls(nullptr, false);
        QCOMPARE(layout->count(), 0);
    }

    // Switches the pink and yellow markers on and off for single widgets. The expected sheets use
    // theme 1, the number of the blue data rows. Clearing a marker must restore the unmarked
    // sheet, not an empty one.
    void markers()
    {
        QLineEdit line;
        WidgetStyler(Enums::Blue).PinkStylesheet(&line, true);
        QCOMPARE(line.styleSheet(), Style::LineEdit(1, "#ffaaaa"));
        WidgetStyler(Enums::Blue).PinkStylesheet(&line, false);
        QCOMPARE(line.styleSheet(), Style::LineEdit(1, QString()));
        WidgetStyler(Enums::Blue).YellowSs(&line, true);
        QCOMPARE(line.styleSheet(), Style::LineEdit(1, "#fff899"));
        WidgetStyler(Enums::Blue).YellowSs(&line, false);
        QCOMPARE(line.styleSheet(), Style::LineEdit(1, QString()));

        QListWidget list;
        WidgetStyler(Enums::Blue).PinkStylesheet(&list, true);
        QCOMPARE(list.styleSheet(), Style::ListWidget(1, true));
        QComboBox combo;
        WidgetStyler(Enums::Blue).PinkStylesheet(&combo, true);
        QCOMPARE(combo.styleSheet(), Style::ComboBox(1, true));
        QPlainTextEdit plain;
        WidgetStyler(Enums::Blue).PinkStylesheet(&plain, true);
        QCOMPARE(plain.styleSheet(), Style::TextEdit(1, true));
        QDoubleSpinBox spin;
        WidgetStyler(Enums::Blue).PinkStylesheet(&spin, true);
        QCOMPARE(spin.styleSheet(), Style::SpinBox(1, true));

        // Only the exact classes and name parts are marked.
        tagListwidget tags;
        // The dummy sheet makes any write visible: had the marker replaced or cleared it, the
        // comparison would fail.
        tags.setStyleSheet("x {}");
        WidgetStyler(Enums::Blue).PinkStylesheet(&tags, true);
        QCOMPARE(tags.styleSheet(), QStringLiteral("x {}"));
        QLabel label;
        WidgetStyler(Enums::Blue).PinkStylesheet(&label, true);
        QCOMPARE(label.styleSheet(), QString());
        QTextEdit text;
        // Yellow is narrower than pink in what is tested here: a line edit takes it, a text edit
        // stays untouched.
        WidgetStyler(Enums::Blue).YellowSs(&text, true);
        QCOMPARE(text.styleSheet(), QString());
        WidgetStyler(Enums::Blue).PinkStylesheet(nullptr, true);
        WidgetStyler(Enums::Blue).YellowSs(nullptr, true);
    }

    void enableLayoutControls()
    {
        QWidget root;
        auto* top = new QVBoxLayout(&root);
        auto* a = add<QLineEdit>(top, "a");
        auto* nested = new QHBoxLayout;
        top->addLayout(nested);
        auto* b = add<QPushButton>(nested, "b");
        auto* frame = add<QFrame>(top, "frame");
        auto* c = add<QSpinBox>(new QVBoxLayout(frame), "c");
        // A child of root that was never added to the layout, so it shows that the walk follows
        // the layout and not the child list. It is declared after root and therefore destroyed
        // before it.
        QLineEdit outside(&root);

        LayoutWalk::EnableLayoutControls(top, false);
        // Covers a direct item, an item of a nested layout, a container and a widget inside that
        // container. Qt disables children together with their parent, so c has to follow frame in
        // both directions.
        for (QWidget* w : QList<QWidget*> {a, b, frame, c})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(outside.isEnabled());
        LayoutWalk::EnableLayoutControls(top, true);
        for (QWidget* w : QList<QWidget*> {a, b, frame, c})
            QVERIFY(w->isEnabled());
    }

    // Each row gives a button style with the width factor and tooltip it should lead to. Only the
    // icon-only style expects a tooltip, as the caption is not visible there.
    void adjustButtons_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("tooltip");
        QTest::newRow("icon only") << int(Qt::ToolButtonIconOnly) << 1.5 << true;
        QTest::newRow("text only") << int(Qt::ToolButtonTextOnly) << 2.5 << false;
        QTest::newRow("text beside") << int(Qt::ToolButtonTextBesideIcon) << 2.5 << false;
        QTest::newRow("text under") << int(Qt::ToolButtonTextUnderIcon) << 1.5 << false;
    }

    void adjustButtons()
    {
        QFETCH(int, style);
        QFETCH(double, factor);
        QFETCH(bool, tooltip);
        const QSize iconSize(40, 40);
        // Smaller than the requested 40 by 40, so a button that keeps this icon can be told from
        // one whose icon was redrawn.
        QPixmap small(16, 16);
        small.fill(Qt::red);

        QToolButton withSource;
        withSource.setText("Books");
        // An old tooltip must not survive: it becomes the button text for the icon-only style and
        // is emptied for the others.
        withSource.setToolTip("old");
        withSource.setIcon(QIcon(small));
        withSource.setProperty("iconSource", ":/number/img/number/n1g.png");
        QToolButton withoutSource;
        withoutSource.setText("Longer caption");
        withoutSource.setIcon(QIcon(small));

        WidgetStyler::AdjustButtons(Qt::ToolButtonStyle(style), iconSize, {&withSource, &withoutSource});

        for (QToolButton* b : {&withSource, &withoutSource}) {
            QCOMPARE(int(b->toolButtonStyle()), style);
            QCOMPARE(b->iconSize(), iconSize);
            QCOMPARE(b->toolTip(), tooltip ? b->text() : QString());
            // The size hint depends on the button style and icon size, so the minimum width has to
            // be worked out after both are set. The product is cut to a whole number: a hint of 45
            // with factor 1.5 gives 67.
            QCOMPARE(b->minimumWidth(), int(b->sizeHint().width() * factor));
        }
        // Redrawn from its source at the requested height; the other keeps its small icon.
        QCOMPARE(withSource.icon().actualSize(iconSize), iconSize);
        // QIcon does not enlarge a pixmap beyond its own size, so an icon that was not redrawn
        // still reports 16 by 16.
        QCOMPARE(withoutSource.icon().actualSize(iconSize), QSize(16, 16));
    }
    // The count badge is scaled into the bell's corner: every count shows its
    // own digit, wholly inside the icon.
    void numberBadge()
    {
        const QString bell = QStringLiteral(":/field/img/field/field_bell.png");
        // Both this image and the generated ones are converted to one format, so that comparing
        // pixels shows differences in the drawing and not in storage.
        const QImage plain = QImage(bell).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!plain.isNull());
        const QSize size = plain.size();
        auto icon = [&](int count) {
            return uf->MakeNumberIcon(bell, count, true)
                .toImage()
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        // Counts the pixels that differ and, if box is given, returns the smallest rectangle
        // around them. Both images must have the same size, since the loops run over the first
        // one. Differences at (3,4) and (5,4) give a count of 2 and a box 3 wide and 1 high;
        // identical images give 0 and a null rectangle.
        auto differing = [](const QImage& a, const QImage& b, QRect* box) {
            int count = 0;
            QRect bounds;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    if (a.pixel(x, y) != b.pixel(x, y)) {
                        ++count;
                        bounds |= QRect(x, y, 1, 1);
                    }
            if (box)
                *box = bounds;
            return count;
        };
        // The badge pictures at the icon's size: what the icon must show of them.
        auto badge = [&](const QString& path) {
            // Stretched to the full size of the bell without keeping proportions, so its pixels
            // can be counted on the same scale as the finished icon.
            return QImage(path).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        // With a count of zero no badge is drawn and the bell must come back unchanged, pixel for
        // pixel.
        QCOMPARE(icon(0), plain);
        QList<QImage> icons;
        // Ten is included because it stands for all higher counts, and its icon is compared again
        // at the end.
        for (int count = 1; count <= 10; ++count) {
            const QImage made = icon(count);
            QCOMPARE(made.size(), size);
            // The whole disc shows, in the lower right corner of the bell.
            const QImage disc = badge(Res::NumberIcon(count, true));
            // Counts the pixels that are more than half opaque, leaving out the faint edge left by
            // smooth scaling.
            int opaque = 0;
            for (int y = 0; y < disc.height(); ++y)
                for (int x = 0; x < disc.width(); ++x)
                    opaque += qAlpha(disc.pixel(x, y)) > 128;
            QRect box;
            const int changed = differing(made, plain, &box);
            // At least 80 percent in whole numbers: with 200 opaque pixels, 160 must have changed.
            // The margin allows for badge pixels that happen to match the bell beneath them.
            QVERIFY2(changed * 10 >= opaque * 8,
                qPrintable(QStringLiteral("%1: %2 of %3").arg(count).arg(changed).arg(opaque)));
            // Every changed pixel must lie right of the first third and below the top third. In an
            // icon 48 pixels square, the box may start at column 16 and row 16 at the earliest.
            QVERIFY2(box.left() >= size.width() / 3 && box.top() >= size.height() / 3,
                qPrintable(QString::number(count)));
            icons << made;
        }
        // Each count its own picture: the digits that tell them apart show.
        for (int a = 0; a < icons.size(); ++a)
            for (int b = a + 1; b < icons.size(); ++b) {
                // The list starts at zero and the counts at one, hence the plus one. The
                // difference between two badge pictures sets how much their finished icons should
                // differ, so a lost or clipped digit shows up as too small a difference.
                const int apart = differing(
                    badge(Res::NumberIcon(a + 1, true)), badge(Res::NumberIcon(b + 1, true)), nullptr);
                const int shown = differing(icons.at(a), icons.at(b), nullptr);
                QVERIFY2(shown * 10 >= apart * 8,
                    qPrintable(
                        QStringLiteral("%1 and %2: %3 of %4").arg(a + 1).arg(b + 1).arg(shown).arg(apart)));
            }
        // From ten on, one badge for all.
        QCOMPARE(icon(250), icons.last());
    }
};

// Widgets need a QApplication, which this macro creates before running the slots. The moc file is
// included below because the Q_OBJECT classes are declared in this source file and not in a
// header.
QTEST_MAIN(TestStyleWalk)
#include "tst_stylewalk.moc"
