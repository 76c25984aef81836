/*
 * Checks the style sheets that the Style functions build for the Blue and Standard themes, and the
 * drop indicator that KestStyle paints. Some tests compare the sheet texts, others apply them to
 * widgets and measure pixels of the grabbed image, since a sheet can hold the right words and
 * still not take effect. allSheets feeds the tests that must hold for every listed sheet, one data
 * row each. Tests that change the application's style sheet, palette or message handler keep the
 * old value and put it back, because all of them run in one process.
 */
#include <QtTest>

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStyleOption>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/book/Enums.h"
#include "core/style/Style.h"
#include "tests/support/ProcessServices.h"
#include "widgets/style/KestStyle.h"
#include "widgets/style/WidgetStyler.h"

#include <QVBoxLayout>

namespace {
// Lives outside the test class because a Qt message handler is a plain function and cannot capture
// anything. It is cleared before each sheet and theme is tried.
QStringList g_warnings;

// Keeps warnings and critical messages that mention "style" in any letter case, which covers Qt's
// complaint about a style sheet it could not parse. Other messages are dropped while this handler
// is installed.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if ((type == QtWarningMsg || type == QtCriticalMsg) && message.contains("style", Qt::CaseInsensitive))
        g_warnings.append(message);
}

using SheetOf = std::function<QString(int)>;

// Every style function by name, with the theme as its one free argument.
QList<QPair<QString, SheetOf>> allSheets()
{
    // The data rows refer to these entries by position and the tests fetch the list anew, so the
    // order must be the same on every call. The names show up as row names, and
    // otherThemesAreStandard picks out two of them by their text, so renaming an entry can change
    // what is tested.
    return {
        {"GlobalStyle", [](int t) { return Style::GlobalStyle(t); }},
        {"LineEdit", [](int t) { return Style::LineEdit(t, QString()); }},
        {"LineEditColour", [](int t) { return Style::LineEdit(t, "#fff899"); }},
        {"TextEdit", [](int t) { return Style::TextEdit(t, false); }},
        {"TextEditInvalid", [](int t) { return Style::TextEdit(t, true); }},
        {"ComboBox", [](int t) { return Style::ComboBox(t, false); }},
        {"ComboBoxInvalid", [](int t) { return Style::ComboBox(t, true); }},
        {"SpinBox", [](int t) { return Style::SpinBox(t, false); }},
        {"SpinBoxInvalid", [](int t) { return Style::SpinBox(t, true); }},
        {"ListWidget", [](int t) { return Style::ListWidget(t, false); }},
        {"ListWidgetInvalid", [](int t) { return Style::ListWidget(t, true); }},
        {"DateEdit", [](int t) { return Style::DateEdit(t); }},
        {"TimeEdit", [](int t) { return Style::TimeEdit(t); }},
        {"Label", [](int t) { return Style::Label(t); }},
        {"LabelBtnUp", [](int t) { return Style::LabelBtnUp(t); }},
        {"TextBrowser", [](int t) { return Style::TextBrowser(t); }},
        {"TabWidget", [](int t) { return Style::TabWidget(t); }},
        {"TreeWidget", [](int t) { return Style::TreeWidget(t); }},
        {"TableWidget", [](int t) { return Style::TableWidget(t); }},
        {"PushCtrl", [](int t) { return Style::PushButton(t, "ctrl_Ok"); }},
        {"PushObj", [](int t) { return Style::PushButton(t, "obj_x"); }},
        {"PushBtn", [](int t) { return Style::PushButton(t, "btn_x"); }},
        {"PushGoto", [](int t) { return Style::PushButton(t, "goto_x"); }},
        {"ToolTool", [](int t) { return Style::ToolButton(t, "tool_x"); }},
        {"ToolBtn", [](int t) { return Style::ToolButton(t, "btn_x"); }},
        {"ToolRadio", [](int t) { return Style::ToolButton(t, "radio_x"); }},
        {"ToolNone", [](int t) { return Style::ToolButton(t, "plain"); }},
        {"WidgetModal", [](int t) { return Style::WidgetModal(t); }},
        {"FrameBtnUp", [](int t) { return Style::FrameBtnUp(t); }},
        {"HorLine", [](int t) { return Style::HorLine(t); }},
        {"ScrollArea", [](int) { return Style::ScrollArea(); }},
        {"ScrollWidgetContents", [](int t) { return Style::ScrollWidgetContents(t); }},
        {"Splitter", [](int t) { return Style::Splitter(t); }},
        {"SemiTransparentWidget", [](int t) { return Style::SemiTransparentWidget(t); }},
    };
}

// Shows the widget and reads the pixel in the middle of its picture. In an empty edit field no
// text is there, so this is the background actually painted. The middle is taken from the image's
// own size, which may differ from 120 by 40 on a scaled screen.
QColor centreColour(QWidget& w)
{
    w.resize(120, 40);
    w.show();
    QCoreApplication::processEvents();
    const QImage img = w.grab().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}
// WCAG contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        // Undoes the sRGB curve to get linear light: a straight line near black, a power curve
        // above it. The weights in the next line add up to 1, so black gives 0 and white gives 1.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a);
    const double y = luminance(b);
    // Taking the larger value on top makes the order of the two colours irrelevant. Equal colours
    // give 1, and black against white gives 1.05 / 0.05 = 21, the highest possible ratio.
    return (qMax(x, y) + 0.05) / (qMin(x, y) + 0.05);
}

// The strongest contrast against `background` of a pixel inside `area`: for
// text, its solid strokes; for a rule, its line.
double strongest(const QImage& image, const QRect& area, const QColor& background)
{
    // 1 is the lowest ratio there is, so an area that lies wholly outside the image yields 1 and
    // fails any threshold above it.
    double best = 1;
    // Clipping keeps pixelColor within the image. QRect's bottom and right are the last row and
    // column inside it, hence the `<=` in both loops.
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = qMax(best, contrast(image.pixelColor(x, y), background));
    // Text edges are blended with the background and would lower an average; the maximum finds the
    // fully coloured core of a stroke or line.
    return best;
}
} // namespace

class TestStyle : public QObject
{
    Q_OBJECT
private slots:
    // Under the Blue theme, as the program sets it up, texts and separators
    // stand out from what they are drawn on by at least 4.5:1, and the menu's
    // hover highlight is plain to see.
    void blueContrast()
    {
        Settings settings;
        settings.theme = Enums::Blue;
        // Both belong to the whole application, so they are saved here and restored at the end;
        // otherwise the later tests would draw their widgets under Blue.
        const QString oldSheet = qApp->styleSheet();
        const QPalette oldPalette = qApp->palette();
        qApp->setStyleSheet(settings.GetStyle());
        qApp->setPalette(settings.GetPalette());

        QMenu menu;
        QAction* hovered = menu.addAction(QStringLiteral("Settings"));
        QAction* plain = menu.addAction(QStringLiteral("Help"));
        QAction* separator = menu.addSeparator();
        menu.addAction(QStringLiteral("Exit"));
        // The menu is never shown, so it must be polished by hand before its size hint is taken;
        // otherwise the hint could be measured without the sheet's fonts and padding. The resize
        // then gives the action rectangles used below their final places.
        menu.ensurePolished();
        menu.resize(menu.sizeHint());
        menu.setActiveAction(hovered);
        const QImage shot = menu.grab().toImage();
        const QRect plainRow = menu.actionGeometry(plain);
        // Three pixels in from the right end of a row that is not hovered, well past its short
        // text, there is only the menu's background.
        const QColor menuBackground = shot.pixelColor(plainRow.right() - 3, plainRow.center().y());
        QVERIFY2(strongest(shot, plainRow, menuBackground) >= 4.5, "menu text");
        QVERIFY2(strongest(shot, menu.actionGeometry(separator), menuBackground) >= 4.5, "separator");
        const QRect hoveredRow = menu.actionGeometry(hovered);
        // Eight pixels in from the left, the sample is meant to fall on the highlight ahead of the
        // text.
        const QColor highlight = shot.pixelColor(hoveredRow.left() + 8, hoveredRow.center().y());
        // The highlight is a filled area and not text, so a ratio of 3 is enough here, while the
        // words on it must still reach 4.5.
        QVERIFY2(contrast(highlight, menuBackground) >= 3, qPrintable(highlight.name()));
        // The inset of 20 pixels at the sides and 2 above and below keeps out the menu's
        // background around the highlight, whose contrast could otherwise be taken for that of the
        // text.
        QVERIFY2(strongest(shot, hoveredRow.adjusted(20, 2, -20, -2), highlight) >= 4.5, "hovered text");

        // The toolbar's book title, and a label on a dialog's area.
        ProcessServices services(ProcessServices::Utilities);
        QWidget area;
        // The object names are part of the test: the sheets select by them, as in the
        // QWidget#modalCenter rule that containersAndShortTexts looks for.
        area.setObjectName(QStringLiteral("modalCenter"));
        auto* layout = new QVBoxLayout(&area);
        auto* title = new QLabel(QStringLiteral("Household accounts"), &area);
        title->setObjectName(QStringLiteral("btn_Up"));
        title->setAlignment(Qt::AlignCenter);
        auto* label = new QLabel(QStringLiteral("Font size"), &area);
        label->setObjectName(QStringLiteral("labelFontSize"));
        layout->addWidget(title);
        layout->addWidget(label);
        // Two calls are made, one for the area itself and one for the layout that holds the two
        // labels.
        WidgetStyler(Enums::Blue).applyWidgetStyleSheet(&area);
        WidgetStyler(Enums::Blue).ApplyStylesheet(layout);
        area.resize(300, 120);
        area.show();
        QCoreApplication::processEvents();
        for (QLabel* l : {title, label}) {
            const QImage image = l->grab().toImage();
            // The background right beside the text, at its height.
            const QColor behind = image.pixelColor(3, image.height() / 2);
            // The area measured starts at x 4, just right of the pixel taken as background at x 3,
            // and stays clear of the label's edges, so a border cannot pass for text.
            QVERIFY2(strongest(image, image.rect().adjusted(4, 2, -4, -2), behind) >= 4.5,
                qPrintable(l->objectName()));
        }

        qApp->setStyleSheet(oldSheet);
        qApp->setPalette(oldPalette);
    }

    void otherThemesAreStandard_data()
    {
        QTest::addColumn<int>("index");
        const auto sheets = allSheets();
        for (int i = 0; i < sheets.size(); ++i)
            QTest::newRow(qPrintable(sheets.at(i).first)) << i;
    }

    void otherThemesAreStandard()
    {
        QFETCH(int, index);
        const auto entry = allSheets().at(index);
        // Theme 0 is the reference. The numbers 2 and -1 stand for values outside the two themes
        // and must fall back to the same sheet instead of giving an empty or mixed one.
        const QString standard = entry.second(0);
        QCOMPARE(entry.second(2), standard);
        QCOMPARE(entry.second(-1), standard);
        QCOMPARE(entry.second(Enums::Standard), standard);
        // ScrollArea takes no theme at all, and goto_ buttons look alike in both. For every other
        // entry Blue must differ, so a new sheet that ignores the theme has to be named here too.
        const bool same = entry.first == "ScrollArea" || entry.first == "PushGoto";
        QCOMPARE(entry.second(Enums::Blue) == standard, same);
    }

    // Uses the same rows, since both tests need only an index into allSheets.
    void sheetsParse_data() { otherThemesAreStandard_data(); }

    void sheetsParse()
    {
        QFETCH(int, index);
        const auto entry = allSheets().at(index);
        for (int theme : {0, 1}) {
            g_warnings.clear();
            // The handler is replaced for the whole process and put back before the check, because
            // a failing QVERIFY2 leaves the function at once and would otherwise leave it
            // installed.
            QtMessageHandler old = qInstallMessageHandler(collectWarnings);
            {
                // The inner scope destroys the widgets while the handler is still in place, so
                // complaints made during their teardown are collected as well. The child is there
                // because a sheet set on a parent also applies to its children.
                QWidget parent;
                auto* child = new QLineEdit(&parent);
                Q_UNUSED(child);
                parent.setStyleSheet(entry.second(theme));
                parent.show();
                QCoreApplication::processEvents();
            }
            qInstallMessageHandler(old);
            QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
        }
    }

    void lineEditBackgrounds()
    {
        QVERIFY(Style::LineEdit(1, "").contains(
            "QLineEdit {border-radius: 1px; border: 1px solid #c5cdd6; "
            "border-right: 1px solid #ffffff; border-bottom: 1px solid #ffffff; "
            "background: #f6ffff; }"));
        QVERIFY(Style::LineEdit(1, "").contains(
            "QLineEdit:read-only, QLineEdit:disabled {color: black; background: #e8f2fc; }"));
        QVERIFY(Style::LineEdit(0, "").contains("border: 1px solid #c0c0c0; border-right: 1px solid #fff; "
                                                "border-bottom: 1px solid #fff; background: #f6f6f6; }"));
        QVERIFY(Style::LineEdit(0, "").contains("{color: black; background: #f0f0f0; }"));
        QVERIFY(Style::LineEdit(0, "").startsWith("QLineEdit {padding: 0px 1px 0px 2px; }"));
        // A colour passed in replaces both backgrounds, the normal one and the one for read-only
        // or disabled fields: hence two matches and neither of Blue's own colours. An empty
        // string, as in the checks above, keeps the theme's colours.
        const QString yellow = Style::LineEdit(1, "#fff899");
        QCOMPARE(yellow.count("background: #fff899;"), 2);
        QVERIFY(!yellow.contains("#f6ffff") && !yellow.contains("#e8f2fc"));
    }

    void invalidMarksArePink()
    {
        for (int theme : {0, 1}) {
            for (const QString& sheet :
                {Style::TextEdit(theme, true), Style::SpinBox(theme, true), Style::ListWidget(theme, true)}) {
                QVERIFY(sheet.contains("background: #ffaaaa;"));
                // A leftover %1 or %2 would mean that a placeholder in the sheet's text was never
                // filled in.
                QVERIFY(!sheet.contains("%1") && !sheet.contains("%2"));
                // The theme's normal background must be gone, not just joined by the pink one,
                // since a later rule with the old colour could win over it.
                QVERIFY(!sheet.contains(theme == 1 ? "background: #f6ffff" : "background: #f6f6f6"));
            }
            const QString combo = Style::ComboBox(theme, true);
            // An invalid combo box also turns its disabled text pink, where a valid one uses grey,
            // so the mark stays visible when the box is disabled.
            QVERIFY(combo.contains("QComboBox:disabled {color: #ffaaaa; }"));
            QCOMPARE(combo.count("; background: #ffaaaa; }"), 2); // closed and open
            QVERIFY(!combo.contains("%"));
            const QString plain = Style::ComboBox(theme, false);
            QVERIFY(plain.contains("QComboBox:disabled {color: #bbbbbb; }"));
            QVERIFY(!plain.contains("#ffaaaa"));
        }
        QVERIFY(
            Style::ComboBox(1, false).contains("QComboBox QAbstractItemView {border-radius: 1px; border: 1px "
                                               "solid #858379; background: #ffffff;"));
        QVERIFY(Style::ComboBox(0, false).contains("background: #f4f0df;"));
        QVERIFY(Style::ComboBox(1, false).contains(
            "background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #eaf5ff, stop: 0.3 #e2ecf7, "
            "stop: 1 #d4dee7); }"));
    }

    void pushButtonPrefixes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("styled");
        QTest::addColumn<bool>("disabledRule");
        QTest::newRow("ctrl_") << "ctrl_Ok" << true << true;
        // Prefixes are matched with case and only at the start of the name, as this row and the
        // last one show; a name that fails to match gets an empty sheet, not a default one.
        QTest::newRow("Ctrl_ differs in case") << "Ctrl_Ok" << false << false;
        QTest::newRow("obj_") << "obj_Add" << true << true;
        // Only ctrl_ and obj_ buttons carry a rule for the disabled state; btn_ and goto_ buttons
        // are styled without one.
        QTest::newRow("btn_") << "btn_Find" << true << false;
        QTest::newRow("goto_") << "goto_Record" << true << false;
        QTest::newRow("none") << "pushButton" << false << false;
        QTest::newRow("prefix inside") << "my_ctrl_Ok" << false << false;
    }

    void pushButtonPrefixes()
    {
        QFETCH(QString, name);
        QFETCH(bool, styled);
        QFETCH(bool, disabledRule);
        for (int theme : {0, 1}) {
            const QString sheet = Style::PushButton(theme, name);
            QCOMPARE(!sheet.isEmpty(), styled);
            QCOMPARE(sheet.contains("QPushButton:disabled"), disabledRule);
            if (styled)
                QVERIFY(sheet.startsWith("QPushButton {") && sheet.contains("QPushButton:pressed {"));
        }
        // Ties the theme number to the function behind it: 1 gives the Blue sheet and 0 the
        // Standard one, for names with and without a known prefix.
        QCOMPARE(Style::pushButton_Blue(name), Style::PushButton(1, name));
        QCOMPARE(Style::pushButton_Standard(name), Style::PushButton(0, name));
    }

    void buttonDetails()
    {
        QVERIFY(Style::PushButton(1, "btn_x")
                    .startsWith("QPushButton {padding: 0px 6px 1px 6px; border-radius: 1px; "
                                "border-top: 1px solid #e9f3fd;"));
        QVERIFY(Style::PushButton(1, "ctrl_x").contains("QPushButton:disabled {color: #93b0ca; }"));
        QVERIFY(Style::PushButton(0, "ctrl_x").contains("QPushButton:disabled {color: #aaaaaa; }"));
        QVERIFY(Style::PushButton(0, "ctrl_x")
                    .contains("padding: 4px 12px 3px 12px; color: #000000; "
                              "border-top-color: #666666"));
        // Theme and name both differ here, yet the sheets are equal, so for goto_ buttons nothing
        // but the prefix counts.
        QCOMPARE(Style::PushButton(1, "goto_a"), Style::PushButton(0, "goto_b"));

        // Under Standard, each tool button sheet tested begins with this rule, and a name without
        // a known prefix gets the rule alone. Under Blue it is absent, so such a name gets an
        // empty sheet.
        const QString popup = "QToolButton[popupMode=\"2\"] { padding-right: 6px; }";
        QCOMPARE(Style::ToolButton(1, "plain"), QString());
        QCOMPARE(Style::ToolButton(0, "plain"), popup);
        for (const char* name : {"tool_a", "btn_a", "radio_a"}) {
            // The newline is part of the expected text: it separates the popup rule from the
            // prefix's own rules.
            QVERIFY(Style::ToolButton(0, name).startsWith(popup + "\n"));
            QVERIFY(!Style::ToolButton(1, name).contains("popupMode"));
            QVERIFY(Style::ToolButton(1, name).startsWith("QToolButton {"));
        }
        QVERIFY(
            Style::ToolButton(1, "radio_a")
                .contains(
                    "QToolButton:checked, QToolButton:pressed {padding: 1px -2px 1px -2px; color: #000; "
                    "border-top-color: #c5cdd6; border-right-color: #ffffff; border-bottom-color: #ffffff; "
                    "border-left-color: #c5cdd6; background: #f6ffff; }"));
        QVERIFY(Style::ToolButton(1, "btn_a").contains("QToolButton:disabled {color: #abb9b9; }"));
        QVERIFY(!Style::ToolButton(1, "tool_a").contains(":disabled"));
    }

    void containersAndShortTexts()
    {
        QCOMPARE(Style::ScrollArea(),
            QStringLiteral("QScrollArea#scroll_Area {border-radius: 1px; border: 1px solid "
                           "#858379; background: #f4f0df; }"));
        QCOMPARE(Style::ScrollWidgetContents(1), QStringLiteral("QWidget {background-color: #e2ecf7;}"));
        QCOMPARE(Style::ScrollWidgetContents(0), QStringLiteral("QWidget {background-color: #d6d6d6;}"));
        // Eight digits put the opacity first: 66 is 102 of 255, or 40 percent, and the remaining
        // six are the colour that ScrollWidgetContents uses for the same theme.
        QCOMPARE(Style::SemiTransparentWidget(1), QStringLiteral("QWidget {background-color: #66e2ecf7;}"));
        QCOMPARE(Style::SemiTransparentWidget(0), QStringLiteral("QWidget {background-color: #66d6d6d6;}"));
        QVERIFY(Style::TabWidget(0).contains("QWidget#tab {"));
        QVERIFY(!Style::TabWidget(1).contains("QWidget#tab {"));
        // qt_tabwidget_stackedwidget is the name Qt itself gives to the page stack inside a
        // QTabWidget, so this rule works only as long as the spelling matches Qt's.
        QVERIFY(Style::TabWidget(1).contains("QWidget#qt_tabwidget_stackedwidget {"));
        const QString modal = Style::WidgetModal(1);
        QVERIFY(modal.indexOf("QWidget#modalTop {background: #c7d8ed; }")
            < modal.indexOf("QWidget#modalCenter {background: #c7d8ed; }"));
        QVERIFY(modal.contains("QWidget#modalBottom {background: #c7d8ed; }"));
        QVERIFY(Style::Splitter(1).contains("QSplitter::handle:vertical {height: 6px; }"));
        QVERIFY(Style::Splitter(0).contains("QSplitter::handle:vertical {height: 4px; }"));
        QVERIFY(Style::DateEdit(1).contains("image: url(:/ctrl/img/ctrl/btn_down.png)"));
        QVERIFY(Style::DateEdit(0).contains("QDateEdit::down-arrow:disabled {image: "
                                            "url(:/ctrl/img/ctrl/btn_down_dis.png); }"));
        QVERIFY(Style::DateEdit(0).contains("min-width: 51px"));
        QVERIFY(Style::TextBrowser(0).contains(
            "QTextBrowser#htmlDetail {border: none; background: transparent; }"));
        QVERIFY(
            Style::HorLine(0).contains("border-top: 1px solid qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, "
                                       "stop: 0 transparent, stop: 0.5 #c0c0c0, stop: 1 transparent)"));
    }

    void globalSheet()
    {
        for (int theme : {0, 1}) {
            const QString sheet = Style::GlobalStyle(theme);
            // The sheet is returned with these words still in it, to be replaced by real font
            // values. Each occurs once, so a replacement changes one place only.
            QCOMPARE(sheet.count("FONT_NAME"), 1);
            QCOMPARE(sheet.count("FONT_SIZE"), 1);
            QCOMPARE(sheet.count("FONT_P1"), 1);
            QVERIFY(sheet.startsWith("QWidget {font: FONT_SIZEpt \"FONT_NAME\"; }"));
            QVERIFY(sheet.contains("QPushButton#ctrl_Ok, QPushButton#ctrl_Save, QPushButton#ctrl_Cancel, "
                                   "QPushButton#ctrl_Close {"));
            // A state such as :pressed belongs to a single selector and not to the whole list, so
            // it has to be repeated after each button's name.
            QVERIFY(sheet.contains("QPushButton#ctrl_Ok:pressed, QPushButton#ctrl_Save:pressed, "
                                   "QPushButton#ctrl_Cancel:pressed, QPushButton#ctrl_Close:pressed {"));
            QVERIFY(sheet.contains("QScrollBar::add-line, QScrollBar::sub-line {height: 0px; }"));
        }
        // Menus are styled under Blue alone; these are the rules whose effect blueContrast
        // measures on a real menu.
        QVERIFY(Style::GlobalStyle(1).contains("QMenu::item:default {font-weight: bold; }"));
        QVERIFY(!Style::GlobalStyle(0).contains("QMenu"));
    }

    void sheetsTakeEffect_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("invalid");
        QTest::newRow("blue") << 1 << "#f6ffff" << false;
        QTest::newRow("standard") << 0 << "#f6f6f6" << false;
        // Has to be run under one theme only, since the pink is the same in both, as
        // invalidMarksArePink checks.
        QTest::newRow("invalid") << 1 << "#ffaaaa" << true;
    }

    void sheetsTakeEffect()
    {
        QFETCH(int, theme);
        QFETCH(QString, colour);
        QFETCH(bool, invalid);
        QLineEdit edit;
        // A line edit is marked by passing the colour itself, while a text edit takes a flag and
        // picks its own pink; both must end up with the same pixel.
        edit.setStyleSheet(Style::LineEdit(theme, invalid ? "#ffaaaa" : ""));
        QCOMPARE(centreColour(edit), QColor(colour));
        QTextEdit text;
        text.setStyleSheet(Style::TextEdit(theme, invalid));
        QCOMPARE(centreColour(text), QColor(colour));
    }

    void dropIndicator()
    {
        KestStyle style;
        QTreeWidget tree;
        QListWidget list;
        const QColor ours(90, 108, 217);

        // Calls the style directly and paints on a white 100 by 60 image, so no view has to be
        // shown or dragged over. The widget passed in serves only to let the style decide whether
        // to use its own indicator.
        auto paint = [&](const QWidget* w, const QRect& rect) {
            QImage img(100, 60, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::white);
            QPainter p(&img);
            QStyleOption opt;
            opt.rect = rect;
            style.drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &opt, &p, w);
            // Painting must end before the image is returned, because the painter still refers to
            // it.
            p.end();
            return img;
        };

        // Onto an item: a translucent rounded frame.
        QImage onto = paint(&tree, QRect(10, 10, 60, 30));
        // The point lies on the top edge of the rectangle, where the frame must have the full
        // colour.
        QCOMPARE(onto.pixelColor(35, 10), ours);
        const QColor inside = onto.pixelColor(35, 25);
        QVERIFY2(inside != QColor(Qt::white) && inside.blue() > inside.red(), qPrintable(inside.name()));
        // Alpha 30 over white takes red from 255 to about 255 - 165 * 30 / 255 = 236, while an
        // opaque fill would give 90. Blue falls only to about 251, which is why it must exceed red
        // above.
        QVERIFY(inside.red() > 200); // alpha 30 over white
        // The rectangle ends at y 39, so y 50 checks that nothing is painted outside it.
        QCOMPARE(onto.pixelColor(35, 50), QColor(Qt::white));

        // Between items: a dot at the left end and a line.
        QImage between = paint(&tree, QRect(10, 30, 60, 0));
        // A rectangle of height 0 is what marks a drop between items; the same call with height 30
        // gave the frame above.
        QCOMPARE(between.pixelColor(40, 30), ours);
        // The dot's ring left of where the line starts (x 13).
        const QColor dot = between.pixelColor(7, 30);
        // The tolerance of 40 leaves room for pixels blended at the ring's edge. White would still
        // fail, as its red of 255 is 165 away from 90.
        QVERIFY2(qAbs(dot.red() - 90) < 40 && qAbs(dot.blue() - 217) < 40, qPrintable(dot.name()));
        // This point left of the dot and the next one, ten pixels below the line, must stay white,
        // which limits how far the indicator spreads.
        QCOMPARE(between.pixelColor(2, 30), QColor(Qt::white));
        QCOMPARE(between.pixelColor(40, 40), QColor(Qt::white));

        // A list keeps the base style's indicator; no widget likewise.
        QVERIFY(paint(&list, QRect(10, 30, 60, 0)).pixelColor(40, 30) != ours);
        // The widget may be null, so the style has to cope with that before asking what kind of
        // view it is drawing for.
        QVERIFY(paint(nullptr, QRect(10, 30, 60, 0)).pixelColor(40, 30) != ours);
    }
};

QTEST_MAIN(TestStyle)
#include "tst_style.moc"
