/*
 * Composes the Qt style sheet texts for the program's widget kinds in two themes, where theme 1 is
 * blue and every other number is standard. Small helpers turn declaration lists into rules and
 * rules into sheets, drawing shared colours, edges and gradients from one constant table per
 * theme. The public methods keep no state and touch no widget: they return text that the caller
 * has to apply. Button sheets are picked by the prefix of the object name, so renaming a button
 * can change its look. Field sheets are first built with numbered placeholders for the
 * backgrounds, which are filled in last.
 */
#include "core/style/Style.h"

#include <QStringList>

namespace {

// Blue text on the theme's backgrounds (the darkest is #c7d8ed), and the dark
// line of a Blue separator: at least 4.5:1 against every one of them.
const char* const BlueText = "#45596c";

// The declarations of one rule, in their written order.
struct Decls : QStringList
{
    // Has to be spelled out: declaring the list constructor below removes the implicit default
    // one, which Pieces needs for its members.
    Decls() = default;
    // Deliberately not explicit, so that a plain braced list of texts can be passed to rule() or
    // assigned to a member of Pieces.
    Decls(std::initializer_list<QString> list)
        : QStringList(list)
    {
    }
};

// qlineargradient over the given stops; the first is the stop at 0, the last
// the stop at 1, the others carry their own position ("0.3 #e2ecf7").
QString gradient(bool vertical, const QStringList& stops)
{
    // The coordinates are fractions of the painted box: y2 at 1 runs the colours from top to
    // bottom, x2 at 1 from left to right.
    QString text = vertical ? QStringLiteral("qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1")
                            : QStringLiteral("qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0");
    for (int i = 0; i < stops.size(); ++i) {
        text += QStringLiteral(", stop: ");
        // The stops {"#f6ffff", "0.5 #ccc", "#ddd"} become "stop: 0 #f6ffff, stop: 0.5 #ccc, stop:
        // 1 #ddd". A middle stop gets no position here, so it must bring one, and the first and
        // last must not. A single stop counts as the first.
        if (i == 0)
            text += QStringLiteral("0 ");
        else if (i == stops.size() - 1)
            text += QStringLiteral("1 ");
        text += stops.at(i);
    }
    return text + QLatin1Char(')');
}

// Top to bottom; also used for left and right borders, whose colour changes along their height.
QString v(const QStringList& stops)
{
    return gradient(true, stops);
}

// Left to right; used for lines that fade out at both ends and for the handle of a vertical scroll
// bar.
QString h(const QStringList& stops)
{
    return gradient(false, stops);
}

// One rule: "selector {a; b; }". A tail (a whole declaration with its own
// leading blank and semicolon, or a placeholder for one) follows the last
// declaration.
QString rule(const QString& selector, const Decls& decls, const QString& tail = QString())
{
    // With "QLabel:disabled" and {"color: #aaa"} this gives "QLabel:disabled {color: #aaa; }". The
    // semicolons between and after the declarations are added here, so a declaration must not end
    // in one of its own. A tail comes after the last semicolon and therefore has to bring its own.
    return selector + QStringLiteral(" {") + decls.join(QStringLiteral("; ")) + QLatin1Char(';') + tail
        + QStringLiteral(" }");
}

// The order of the rules is kept and matters: between two equally specific rules that set the same
// property, Qt lets the later one win.
QString sheet(const QStringList& rules)
{
    return rules.join(QLatin1Char('\n'));
}

// Declaration groups shared by many rules, per theme.
struct Pieces
{
    // Sunken edge of the entry fields. The shorthand for the whole border comes first and the
    // lighter right and bottom edges after it; the other way round, the shorthand would overwrite
    // them.
    Decls fieldBorder;
    // Four edges without a background, so a rule using them adds its own. Shared by push buttons,
    // combo boxes and the standard radio_ tool buttons.
    Decls raisedEdges;
    // Unlike raisedEdges this group brings its background along, so LabelBtnUp and FrameBtnUp need
    // nothing more for the bar look.
    Decls bar;
    // Used twice: by GlobalStyle for four dialog buttons selected by name, and by pushButtonSheet
    // for a button whose name starts with "ctrl_". A change here reaches both.
    Decls dialogButton;
    // Holds just what differs from dialogButton; the minimum height and corner radius carry on
    // from the resting rule.
    Decls dialogButtonPressed;
    Decls dialogButtonDisabled;
    Decls separator;
    // This and the members below are bare values without a property name, so the user of one
    // writes "background: " or "color: " in front.
    QString raised;
    QString pressed;
    QString selection;
    // Serves also as the text colour of selected rows in lists, trees and tables, so it has to
    // stay readable on the selection gradient.
    QString fieldBackground;
    // Background of fields that are disabled or read-only, and of the text browser.
    QString mutedBackground;
};

Pieces bluePieces()
{
    Pieces p;
    p.fieldBorder = {
        "border: 1px solid #c5cdd6", "border-right: 1px solid #ffffff", "border-bottom: 1px solid #ffffff"};
    p.raisedEdges = {"border-top: 1px solid #e9f3fd",
        "border-right: 1px solid " + v({"#f6ffff", "0.5 #ccc", "#ddd"}), "border-bottom: 1px solid #d8e1eb",
        "border-left: 1px solid " + v({"#e9f1f1", "0.5 #e9f1f1", "#ddd"})};
    p.bar = {"border-top-left-radius: 1px", "border-top-right-radius: 1px", "border-top: 1px solid #f6ffff",
        "border-right: 1px solid #d4dee7", "border-bottom: 1px solid #c9d3db",
        "border-left: 1px solid " + v({"#f6ffff", "0.5 #eaf5ff", "#d4dee7"}),
        "background: " + v({"#eaf5ff", "0.3 #e2ecf7", "#d4dee7"})};
    p.dialogButton = {"padding: 2px 12px 5px 12px", "min-height: 19px", "border-top-left-radius: 1px",
        "border-top-right-radius: 1px", "color: #444444", "border-top: 1px solid #e7efef",
        "border-right: 1px solid #b6c6d9", "border-bottom: 1px solid #acbccd",
        "border-left: 1px solid " + v({"#e9f1f1", "0.5 #d1e3f9", "#b6c6d9"}),
        "background: " + v({"#d6e9ff", "0.4 #c7d8ed", "#b6c6d9"})};
    // The padding moves one pixel from bottom to top: 2 + 5 at rest and 3 + 4 when pressed both
    // make 7, so the caption sinks while the button keeps its height. The other pressed rules for
    // buttons shift their padding in the same way.
    p.dialogButtonPressed = {"padding: 3px 12px 4px 12px", "color: #000000", "border-top-color: #8e9ca9",
        "border-right-color: transparent", "border-left-color: transparent", "border-bottom-color: #a2b1c1",
        "background: " + v({"#a2b1c1", "0.1 #c2d4e7", "0.5 #b3c2d5", "#a2b1c1"})};
    p.dialogButtonDisabled = {"color: #93b0ca"};
    // The content height is forced to zero, so what shows is the top and bottom borders, one dark
    // and one light pixel. With margins of 5 and 4 the line takes 11 pixels in height.
    p.separator = {"margin: 5px 0px 4px 0px", "min-height: 0px", "max-height: 0px",
        "border-top: 1px solid " + h({"transparent", QStringLiteral("0.5 ") + BlueText, "transparent"}),
        "border-bottom: 1px solid " + h({"transparent", "0.5 #ffffff", "transparent"})};
    p.raised = v({"#eaf5ff", "0.3 #e2ecf7", "#d4dee7"});
    p.pressed = v({"#b8c0c7", "0.15 #dce5ed", "0.4 #d4dde5", "#b8c0c7"});
    p.selection = v({"#418dec", "#2b70c4"});
    p.fieldBackground = "#f6ffff";
    p.mutedBackground = "#e8f2fc";
    return p;
}

Pieces standardPieces()
{
    Pieces p;
    p.fieldBorder
        = {"border: 1px solid #c0c0c0", "border-right: 1px solid #fff", "border-bottom: 1px solid #fff"};
    p.raisedEdges = {"border-top: 1px solid #ffffff",
        "border-right: 1px solid " + v({"#f6f6f6", "0.5 #ccc", "#ddd"}), "border-bottom: 1px solid #ccc",
        "border-left: 1px solid " + v({"#f9f9f9", "0.5 #f9f9f9", "#ddd"})};
    p.bar = {"border-top-left-radius: 1px", "border-top-right-radius: 1px", "border-top: 1px solid #f6f6f6",
        "border-right: 1px solid " + v({"#e6e6e6", "0.5 #c6c6c6", "#c3c3c3"}),
        "border-bottom: 1px solid #c6c6c6", "border-left: 1px solid " + v({"#f9f9f9", "#d6d6d6"}),
        "background: " + v({"#f0f0f0", "0.3 #e6e6e6", "#c9c9c9"})};
    // Vertical padding again adds up to 7, as 3 + 4 here and 4 + 3 when pressed, the same sum as
    // in the blue theme, so dialog buttons do not change height between themes.
    p.dialogButton = {"padding: 3px 12px 4px 12px", "min-height: 19px", "color: #444444",
        "border-radius: 1px", "border-top: 1px solid #f3f3f3",
        "border-right: 1px solid " + v({"#d3d3d3", "0.6 #a9a9a9", "#bbbbbb"}),
        "border-bottom: 1px solid #b9b9b9", "border-left: 1px solid " + v({"#f3f3f3", "#d0d0d0"}),
        "background: " + v({"#f3f3f3", "0.5 #c9c9c9", "#b9b9b9"})};
    p.dialogButtonPressed = {"padding: 4px 12px 3px 12px", "color: #000000", "border-top-color: #666666",
        "border-right: 1px solid transparent", "border-bottom-color: #999999",
        "border-left: 1px solid transparent",
        "background: " + v({"#666666", "0.1 #aaaaaa", "0.2 #bbbbbb", "0.5 #aaaaaa", "#999999"})};
    p.dialogButtonDisabled = {"color: #aaaaaa"};
    p.separator = {"margin: 5px 0px 4px 0px", "min-height: 0px", "max-height: 0px",
        "border-top: 1px solid " + h({"transparent", "0.5 #c0c0c0", "transparent"}),
        "border-bottom: 1px solid " + h({"transparent", "0.5 #ffffff", "transparent"})};
    p.raised = v({"#f9f9f9", "0.4 #eeeeee", "#d9d9d9"});
    p.pressed = v({"#888888", "0.1 #cccccc", "0.2 #dddddd", "0.5 #cccccc", "#bbbbbb"});
    // The selection gradient is the same in both themes; the text drawn on it differs slightly,
    // since it takes the theme's field background.
    p.selection = v({"#418dec", "#2b70c4"});
    p.fieldBackground = "#f6f6f6";
    p.mutedBackground = "#f0f0f0";
    return p;
}

bool isBlue(int theme)
{
    // The single place where a theme number is interpreted; 0, negative and unknown numbers fall
    // to the standard theme.
    return theme == 1;
}

const Pieces& pieces(int theme)
{
    // Both tables are built on the first call, whichever theme it asks for, and live until the
    // program ends, so callers may hold the returned reference.
    static const Pieces blue = bluePieces();
    static const Pieces standard = standardPieces();
    return isBlue(theme) ? blue : standard;
}

// Returns a Decls, which rule() accepts, where the + of QStringList would give a plain list. The
// left operand is taken by value and serves as the result, so the shared groups in Pieces stay
// unchanged. The right-hand declarations come later in the rule and win over equal properties on
// the left.
Decls operator+(Decls a, const Decls& b)
{
    for (const QString& d : b)
        a.append(d);
    return a;
}

// Backgrounds of the field kinds: normal and read-only/disabled.
QString fieldSheet(int theme, bool invalid, const QString& text)
{
    // Expects a text with the placeholders %1 for the normal and %2 for the muted background.
    // Values already built into the text must not contain a percent sign followed by a digit, or
    // they would be taken for placeholders.
    const Pieces& p = pieces(theme);
    // Both placeholders get the same colour, so a field marked invalid keeps its mark when it is
    // read-only or disabled.
    if (invalid)
        return text.arg(QStringLiteral("#ffaaaa"), QStringLiteral("#ffaaaa"));
    return text.arg(p.fieldBackground, p.mutedBackground);
}

// The prefix is compared with case and the first match decides. A name with none of the four
// prefixes yields an empty text, which leaves the button to the sheets of its parents and the
// application.
QString pushButtonSheet(int theme, const QString& name)
{
    const bool blue = isBlue(theme);
    const Pieces& p = pieces(theme);
    if (name.startsWith(QLatin1String("ctrl_")))
        return sheet({rule("QPushButton", p.dialogButton), rule("QPushButton:pressed", p.dialogButtonPressed),
            rule("QPushButton:disabled", p.dialogButtonDisabled)});
    if (name.startsWith(QLatin1String("obj_"))) {
        // Pressing recolours the edges without touching their width, and the transparent sides
        // still take up their pixel, so the button does not change size.
        const Decls pressedEdges = blue
            ? Decls {"border-top-color: #b8c0c7", "border-right-color: transparent",
                "border-bottom-color: #b8c0c7", "border-left-color: transparent"}
            : Decls {"border-top-color: #888888", "border-right-color: transparent",
                "border-bottom-color: #bbbbbb", "border-left-color: transparent"};
        return sheet({rule("QPushButton",
                          Decls {"padding: 1px 4px 1px 4px", "color: #000", "border-radius: 1px"}
                              + p.raisedEdges + Decls {"background: " + p.raised}),
            rule("QPushButton:pressed",
                Decls {"padding: 2px 4px 0px 4px"} + pressedEdges + Decls {"background: " + p.pressed}),
            rule("QPushButton:disabled", {"color: #bbbbbb"})});
    }
    if (name.startsWith(QLatin1String("btn_"))) {
        // Of the pressed edges just the top one depends on the theme for this kind; the rest are
        // written directly into the rule below.
        const QString top = blue ? "border-top-color: #b8c0c7" : "border-top-color: #888888";
        return sheet({rule("QPushButton",
                          Decls {"padding: 0px 6px 1px 6px", "border-radius: 1px"} + p.raisedEdges
                              + Decls {"background: " + p.raised}),
            rule("QPushButton:pressed",
                {"padding: 1px 6px 0px 6px", top, "border-right-color: transparent",
                    "border-bottom-color: #bbbbbb", "border-left-color: transparent",
                    "background: " + p.pressed})});
    }
    if (name.startsWith(QLatin1String("goto_"))) {
        // The standard table is taken on purpose of the rule below whatever the theme, so these
        // buttons look the same in both.
        const Pieces& s = pieces(0);
        return sheet({rule("QPushButton",
                          Decls {"padding: 1px 4px 1px 4px", "border-radius: 1px"} + s.raisedEdges
                              + Decls {"background: " + s.raised}),
            rule("QPushButton:pressed",
                {"padding: 2px 4px 0px 4px", "border-top-color: #888888", "border-right-color: transparent",
                    "border-bottom-color: #bbbbbb", "border-left-color: transparent",
                    "background: " + s.pressed})});
    }
    return QString();
}

// `type` selects the buttons: "QToolButton" in a button's own sheet, or a
// narrower selector in a sheet set on their container.
QString toolButtonSheet(int theme, const QString& name, const QString& type = QStringLiteral("QToolButton"))
{
    const bool blue = isBlue(theme);
    const Pieces& p = pieces(theme);
    // A state belongs to one selector, so it is added on both sides of the comma:
    // "QToolButton:checked, QToolButton:pressed". A checked button thus keeps the look of a held
    // one.
    const QString down = type + QStringLiteral(":checked, ") + type + QStringLiteral(":pressed");
    if (name.startsWith(QLatin1String("tool_"))) {
        // The blue form spells out its colours; its vertical padding sums to 4 in both states, 1 +
        // 3 at rest and 2 + 2 when down.
        if (blue)
            return sheet(
                {rule(type,
                     {"border-top-left-radius: 1px", "border-top-right-radius: 1px", "color: #444444",
                         "padding: 1px 0px 3px 0px", "border-top: 1px solid #e7efef",
                         "border-right: 1px solid #b6c6d9", "border-bottom: 1px solid #acbccd",
                         "border-left: 1px solid " + v({"#e9f1f1", "0.5 #d6e9ff", "#b6c6d9"}),
                         "background: " + v({"#d6e9ff", "0.4 #c7d8ed", "#b6c6d9"})}),
                    rule(down,
                        {"color: #000000", "padding: 2px 0px 2px 0px", "border-top-color: #8e9ca9",
                            "border-right-color: transparent", "border-left-color: transparent",
                            "border-bottom-color: #a2b1c1",
                            "background: " + v({"#a2b1c1", "0.1 #c2d4e7", "0.5 #b3c2d5", "#a2b1c1"})})});
        // The bottom edge is transparent at rest but still one pixel wide. The rule for the down
        // state can then colour it without moving the contents, and the padding keeps its sum of 4
        // as 2 + 2 and 3 + 1.
        return sheet({rule(type,
                          {"border-radius: 1px", "color: #444444", "padding: 2px 0px 2px 0px",
                              "border-top: 1px solid #f6f6f6",
                              "border-right: 1px solid " + v({"#eeeeee", "0.5 #d6d6d6", "#e0e0e0"}),
                              "border-bottom: 1px solid transparent",
                              "border-left: 1px solid " + v({"#f9f9f9", "0.5 #fefefe", "#e3e3e3"}),
                              "background: " + v({"#f6f6f6", "0.4 #eeeeee", "#dddddd"})}),
            rule(down,
                {"color: #000000", "padding: 3px 0px 1px 0px", "border-top-color: #777777",
                    "border-right-color: transparent", "border-left-color: transparent",
                    "border-bottom-color: #bbbbbb", "background: " + p.pressed})});
    }
    if (name.startsWith(QLatin1String("btn_"))) {
        // The bar group brings edges and background, so the rule for the down state has to replace
        // the background as well as the edge colours.
        if (blue)
            return sheet({rule(type, Decls {"padding: 1px 6px 3px 6px", "color: #444444"} + p.bar),
                rule(down,
                    {"padding: 2px 6px 2px 6px", "color: #000000", "border-top-color: #afbbbb",
                        "border-right-color: " + v({"#e1eaf0", "0.2 #c9dada", "#afbbbb"}),
                        "border-bottom-color: #afbbbb", "border-left-color: transparent",
                        "background: " + v({"#afbbbb", "0.1 #e1eaf0", "0.5 #c9dada", "#afbbbb"})}),
                rule(type + QStringLiteral(":disabled"), {"color: #abb9b9"})});
        // The disabled rule stands last: it is as specific as the one for checked buttons, so a
        // button that is both checked and disabled takes the disabled text colour over the checked
        // background.
        return sheet({rule(type, Decls {"padding: 2px 6px 2px 6px", "color: #444444"} + p.bar),
            rule(down,
                {"padding: 3px 6px 1px 6px", "color: #000000", "border-top-color: #888888",
                    "border-right-color: " + v({"#999999", "0.2 #cccccc", "#bbbbbb"}),
                    "border-bottom-color: #bbbbbb", "border-left-color: transparent",
                    "background: " + p.pressed}),
            rule(type + QStringLiteral(":disabled"), {"color: #bbbbbb"})});
    }
    if (name.startsWith(QLatin1String("radio_"))) {
        // Shared by both themes and placed last in either sheet, so that its text colour also
        // holds for a disabled button that is checked.
        const QString disabled = rule(type + QStringLiteral(":disabled"), {"color: #bbbbbb"});
        if (blue)
            return sheet({rule(type,
                              {"padding: 0px -2px 2px -2px", "color: #666", "border-top-left-radius: 1px",
                                  "border-top-right-radius: 1px", "border-top: 1px solid #e9f3fd",
                                  "border-right: #d4dee7", "border-bottom: 1px solid #d8e1eb",
                                  "border-left: 1px solid " + v({"#e9f3fd", "0.5 #eaf5ff", "#d4dee7"}),
                                  "background: " + p.raised}),
                rule(down,
                    {"padding: 1px -2px 1px -2px", "color: #000", "border-top-color: #c5cdd6",
                        "border-right-color: #ffffff", "border-bottom-color: #ffffff",
                        "border-left-color: #c5cdd6", "background: #f6ffff"}),
                disabled});
        // Padding may be negative here to tighten the button; the vertical sum stays at -1, from
        // -1 + 0 at rest and 0 - 1 when down.
        return sheet({rule(type,
                          Decls {"padding: -1px -2px 0px -2px", "color: #666", "border-top-left-radius: 1px",
                              "border-top-right-radius: 1px"}
                              + p.raisedEdges + Decls {"background: " + p.raised}),
            rule(down,
                {"padding: 0px -2px -1px -2px", "color: #000", "border-top-color: #c0c0c0",
                    "border-right-color: #ffffff", "border-bottom-color: #ffffff",
                    "border-left-color: #c0c0c0", "background: #f6f6f6"}),
            disabled});
    }
    return QString();
}

} // namespace

// The returned text still contains the words FONT_SIZE, FONT_NAME and FONT_P1, which must be
// replaced before it is applied. The unit "pt" follows the sizes directly, so their replacements
// have to be bare numbers.
QString Style::GlobalStyle(int theme)
{
    const bool blue = isBlue(theme);
    const Pieces& p = pieces(theme);
    // Selected by object name, which outranks rules that name just the widget type, such as the
    // font rule for QWidget.
    const QStringList dialogButtons = {
        "QPushButton#ctrl_Ok", "QPushButton#ctrl_Save", "QPushButton#ctrl_Cancel", "QPushButton#ctrl_Close"};
    // Adds the state to each name before joining: ":pressed" gives "QPushButton#ctrl_Ok:pressed,
    // QPushButton#ctrl_Save:pressed" and so on. Added once to the joined text, it would apply to
    // the last button alone, and the others would look pressed at rest.
    auto withState = [&dialogButtons](const QString& state) {
        QStringList names;
        for (const QString& name : dialogButtons)
            names.append(name + state);
        return names.join(QStringLiteral(", "));
    };
    QStringList rules = {
        rule("QWidget", {"font: FONT_SIZEpt \"FONT_NAME\""}),
        rule("QLabel#ll_", {"font-size: FONT_P1pt"}),
        rule("QScrollBar", {"border-radius: 2px", "margin: 0px", "background: " + p.fieldBackground}),
        rule("QScrollBar::add-page, QScrollBar::sub-page", {"background: transparent"}),
        rule("QScrollBar::add-line, QScrollBar::sub-line", {"height: 0px"}),
        blue ? rule("QScrollBar::handle:vertical",
            {"border-radius: 2px", "min-height: 40px",
                "background: " + h({"#eaf5ff", "0.4 #dae5ed", "#c4cdd3"})})
             : rule("QScrollBar::handle:vertical",
                 {"border-radius: 1px", "min-height: 40px",
                     "background: " + h({"#e9e9e9", "0.4 #dddddd", "#b9b9b9"})}),
        blue ? rule("QScrollBar::handle:horizontal",
            {"border-radius: 2px", "min-width: 40px",
                "background: " + v({"#eaf5ff", "0.4 #dae5ed", "#c4cdd3"})})
             : rule("QScrollBar::handle:horizontal",
                 {"border-radius: 1px", "min-width: 40px",
                     "background: " + v({"#e9e9e9", "0.4 #dddddd", "#b9b9b9"})}),
        rule(dialogButtons.join(QStringLiteral(", ")), p.dialogButton),
        rule(withState(":pressed"), p.dialogButtonPressed),
        rule(withState(":disabled"), p.dialogButtonDisabled),
        rule("QToolButton::selected:item, QPushButton::selected:item", {"outline:none"}),
    };
    // The standard theme gets no menu rules from this sheet. In the blue one a selected item has a
    // left padding of 23 plus a border of 1, equal to the 24 of an unselected item, so its text
    // does not jump sideways.
    if (blue) {
        rules
            << rule("QMenu",
                   {"padding: 1px", "border-radius: 1px", "border: 1px solid #ffffff",
                       "border-right-color: #636c76", "border-bottom-color: #636c76"})
            // A menu gives its separator only the box's own height: a line
            // drawn as borders inside margins would not show at all.
            << rule("QMenu::separator",
                   {"height: 1px", "margin: 4px 6px 4px 6px",
                       "background: " + h({"transparent", QStringLiteral("0.5 ") + BlueText, "transparent"})})
            << rule("QMenu::item",
                   {"background-color: transparent", "padding: 2px 2px 2px 24px", "margin: 1px 16px 1px 2px"})
            << rule("QMenu::item:selected",
                   {"background-color: #2b70c4", "padding: 2px 2px 2px 23px", "margin: 1px 16px 1px 2px",
                       "color: white", "border-radius: 2px", "border: 1px solid #1f5aa6"})
            << rule("QMenu::item:default", {"font-weight: bold"});
    }
    return sheet(rules);
}

// Takes a colour text instead of an invalid flag; an empty one means the theme's own backgrounds.
QString Style::LineEdit(int theme, const QString& color)
{
    const Pieces& p = pieces(theme);
    // The two QLineEdit rules set different properties and both apply. The read-only and disabled
    // rule overrides the background because a state makes a selector more specific.
    const QString text = sheet({rule("QLineEdit", {"padding: 0px 1px 0px 2px"}),
        rule("QLineEdit", Decls {"border-radius: 1px"} + p.fieldBorder + Decls {"background: %1"}),
        rule("QLineEdit:read-only, QLineEdit:disabled", {"color: black", "background: %2"})});
    // The colour fills both placeholders, so it also shows on a read-only or disabled field. Both
    // are replaced in one pass, so a percent sign inside the colour is not expanded again.
    if (!color.isEmpty())
        return text.arg(color, color);
    return text.arg(p.fieldBackground, p.mutedBackground);
}

QString Style::TextEdit(int theme, bool invalid)
{
    const Pieces& p = pieces(theme);
    // Read-only is matched here as a property value, not as a state. Qt evaluates such selectors
    // when it polishes the widget, so changing the property later may need the sheet set again to
    // show.
    return fieldSheet(theme, invalid,
        sheet({rule("QPlainTextEdit, QTextEdit",
                   Decls {"border-radius: 1px"} + p.fieldBorder + Decls {"background: %1"}),
            rule("QPlainTextEdit[readOnly=\"true\"]", {"color: black", "background: %2"}),
            rule("QTextEdit[readOnly=\"true\"]", {"color: black", "background: %2"})}));
}

QString Style::SpinBox(int theme, bool invalid)
{
    const Pieces& p = pieces(theme);
    // The step buttons shrink to zero width, which leaves the whole box to the number.
    return fieldSheet(theme, invalid,
        sheet({rule("QSpinBox, QDoubleSpinBox",
                   Decls {"border-radius: 1px", "padding: 0px"} + p.fieldBorder + Decls {"background: %1"}),
            rule("QSpinBox:disabled, QDoubleSpinBox:disabled", {"color: #666", "background: %2"}),
            rule("QSpinBox:read-only, QDoubleSpinBox:read-only", {"color: #666", "background: %2"}),
            rule("QDoubleSpinBox::up-button, QSpinBox::up-button", {"width: 0px", "border: none"}),
            rule("QDoubleSpinBox::down-button, QSpinBox::down-button", {"width: 0px", "border: none"})}));
}

QString Style::ListWidget(int theme, bool invalid)
{
    const Pieces& p = pieces(theme);
    // The selection is named for both the active and the inactive state, so the chosen row keeps
    // its colours when the window loses focus.
    return fieldSheet(theme, invalid,
        sheet({rule("QListWidget", Decls {"border-radius: 1px"} + p.fieldBorder + Decls {"background: %1"}),
            rule("QListWidget:disabled", {"color: black", "background: %2"}),
            rule("QListWidget::selected:item", {"outline:none"}),
            rule("QListView::item", {"border-radius: 1px", "padding: 2px 0px 2px 0px"}),
            rule("QListView::item:selected:active, QListView::item:selected:!active",
                {"color: " + p.fieldBackground, "background: " + p.selection}),
            rule("QListView::selected:item", {"outline:none"})}));
}

QString Style::ComboBox(int theme, bool invalid)
{
    const bool blue = isBlue(theme);
    const Pieces& p = pieces(theme);
    // Here %1 and %2 are tails after the last semicolon, so what replaces them is a whole
    // declaration with blank and semicolon, while %3 is a bare colour. The open state keeps the
    // height: 0 + 2 becomes 1 + 1 in blue, and -1 + 1 becomes 0 + 0 in standard.
    const QString text = sheet({blue
            ? rule(
                "QComboBox", Decls {"border-radius: 1px", "padding: 0px 0px 2px 4px"} + p.raisedEdges, "%1")
            : rule(
                "QComboBox", Decls {"border-radius: 1px", "padding: -1px 0px 1px 4px"} + p.raisedEdges, "%1"),
        blue ? rule("QComboBox:on",
            {"padding: 1px 0px 1px 4px", "border-top-color: #b8c0c7", "border-right-color: transparent",
                "border-bottom-color: #b8c0c7", "border-left-color: transparent"},
            "%2")
             : rule("QComboBox:on",
                 {"padding: 0px 0px 0px 4px", "border-top-color: #888888", "border-right-color: transparent",
                     "border-bottom-color: #bbbbbb", "border-left-color: transparent"},
                 "%2"),
        rule("QComboBox:disabled", {"color: %3"}),
        rule("QComboBox::drop-down", {"width: 0px", "border: none"}),
        rule("QComboBox QAbstractItemView",
            {"border-radius: 1px", "border: 1px solid #858379",
                blue ? "background: #ffffff" : "background: #f4f0df",
                "selection-background-color: " + p.selection}),
        rule("QComboBox::selected:item", {"outline:none"})});
    // The invalid colour replaces the gradients of both the closed and the open box, so the mark
    // stays while the list is down.
    if (invalid)
        return text.arg(QStringLiteral(" background: #ffaaaa;"), QStringLiteral(" background: #ffaaaa;"),
            QStringLiteral("#ffaaaa"));
    return text.arg(
        " background: " + p.raised + ";", " background: " + p.pressed + ";", QStringLiteral("#bbbbbb"));
}

// Has no invalid form, so the backgrounds go straight into the rules and no placeholders are
// involved.
QString Style::DateEdit(int theme)
{
    const bool blue = isBlue(theme);
    const Pieces& p = pieces(theme);
    // In the drop-down rules "border: none" must come before "border-right", since it clears the
    // four edges and would remove the dividing line if it followed.
    return sheet({rule("QDateEdit",
                      Decls {"border-radius: 1px"} + p.fieldBorder
                          + Decls {"background: " + p.fieldBackground}),
        rule("QDateEdit:disabled", {"color: black", "background: " + p.mutedBackground}),
        blue ? rule("QDateEdit::drop-down",
            {"min-width: 51px", "border: none", "border-right: 1px solid #d4dee7", "background: " + p.raised})
             : rule("QDateEdit::drop-down",
                 {"min-width: 51px", "background: " + p.raised, "border: none",
                     "border-right: 1px solid " + v({"#f6f6f6", "0.5 #cccccc", "#dddddd"})}),
        blue ? rule("QDateEdit::drop-down:pressed", {"background: " + p.pressed})
             : rule("QDateEdit::drop-down:pressed",
                 {"background: " + v({"#666666", "0.1 #aaaaaa", "0.2 #bbbbbb", "0.5 #aaaaaa", "#999999"})}),
        rule("QDateEdit::down-arrow", {"image: url(:/ctrl/img/ctrl/btn_down.png)"}),
        rule("QDateEdit::down-arrow:disabled", {"image: url(:/ctrl/img/ctrl/btn_down_dis.png)"}),
        rule("QDateEdit QAbstractItemView", {"selection-background-color: " + p.selection}),
        rule("QDateEdit::selected:item", {"outline:none"})});
}

QString Style::TimeEdit(int theme)
{
    const Pieces& p = pieces(theme);
    // The up and down buttons get zero width as in SpinBox, but this sheet has no background for a
    // disabled or read-only field.
    return sheet({rule("QTimeEdit",
                      Decls {"border-radius: 1px", "padding: 0px"} + p.fieldBorder
                          + Decls {"background: " + p.fieldBackground}),
        rule("QTimeEdit::up-button", {"width: 0px", "border: none"}),
        rule("QTimeEdit::down-button", {"width: 0px", "border: none"})});
}

QString Style::Label(int theme)
{
    const bool blue = isBlue(theme);
    return sheet(
        {rule("QLabel",
             {"padding: 0px 1px 0px 1px", blue ? QStringLiteral("color: ") + BlueText : "color: #555"}),
            rule("QLabel:disabled", {blue ? "color: #93b0ca" : "color: #aaa"})});
}

QString Style::LabelBtnUp(int theme)
{
    // Same bar as FrameBtnUp, with bold text, so a label and a frame side by side look like one
    // strip.
    return rule("QLabel", Decls {"font-weight: bold"} + pieces(theme).bar);
}

QString Style::TextBrowser(int theme)
{
    const Pieces& p = pieces(theme);
    // The browser named htmlDetail drops border and background and lets its parent show through;
    // its rule wins because a selector with an object name is more specific.
    return sheet(
        {rule("QTextBrowser",
             Decls {"border-radius: 1px"} + p.fieldBorder + Decls {"background: " + p.mutedBackground}),
            rule("QTextBrowser#htmlDetail", {"border: none", "background: transparent"})});
}

QString Style::TabWidget(int theme)
{
    const bool blue = isBlue(theme);
    // Light edge, dark edge, tab padding, selected background, selected side
    // margin, colour and top margin of the other tabs.
    const QString light = blue ? "#ffffff" : "#f6f6f6";
    // Colours the right edge of each tab, while the other three take the light colour.
    const QString dark = blue ? "#c5cdd6" : "#c0c0c0";
    const QString padding = blue ? "2px 6px 4px 6px" : "1px 6px 1px 6px";
    const QString selected = blue ? "#e2ecf7" : "#d6d6d6";
    // With -1 the selected standard tab reaches one pixel over each neighbour; the blue one stays
    // within its own width.
    const QString sideMargin = blue ? "0px" : "-1px";
    const QString otherColour = blue ? BlueText : "#666666";
    // Pushes the unselected tabs down, so the selected one stands higher by 1 pixel in blue and 2
    // in standard.
    const QString otherTop = blue ? "1px" : "2px";
    // The pane is moved up by one pixel to meet the tab bar, and the selected tab drops its bottom
    // border, so that tab and page join without a line between them.
    QStringList rules = {rule("QTabWidget::selected:item", {"outline:none"}),
        rule("QTabWidget::pane", {"border-radius: 1px", "border-top: 1px solid " + light, "top: -1px"}),
        rule("QTabBar::tab",
            {"border-top-left-radius: 1px", "border-top-right-radius: 1px", "padding: " + padding,
                "color: #000", "min-width: 32px", "margin-left: 0px", "border-top: 1px solid " + light,
                "border-right: 1px solid " + dark, "border-bottom: 1px solid " + light,
                "border-left: 1px solid " + light}),
        rule("QTabBar::tab:selected, QTabBar::tab:hover", {"background: " + selected}),
        rule("QTabBar::tab:selected",
            {"border-bottom: 0px", "margin-left: " + sideMargin, "margin-right: " + sideMargin}),
        rule("QTabBar::tab:!selected", {"color: " + otherColour, "margin-top: " + otherTop})};
    // These rules take back the overlap where there is no neighbour: at the left of the first tab,
    // at the right of the last, and on both sides of a single one. The single-tab rule is no more
    // specific than the one for a selected tab, so it must come after it.
    rules << rule("QTabBar::tab:first:selected", {"margin-left: 0px"})
          << rule("QTabBar::tab:last:selected", {"margin-right: 0px"})
          << rule("QTabBar::tab:only-one", {"margin-top: 0px", "margin-left: 0px", "margin-right: 0px"})
          << rule("QTabBar::selected:item", {"outline:none"});
    if (blue) {
        // qt_tabwidget_stackedwidget is the object name Qt itself gives to the page stack inside a
        // QTabWidget. The page background repeats the colour of the selected tab.
        rules << rule("QWidget#qt_tabwidget_stackedwidget",
            {"border-radius: 1px", "border-left: 1px solid #ffffff", "border-right: 1px solid #c5cdd6",
                "border-bottom: 1px solid #c5cdd6", "background: #e2ecf7"});
    } else {
        // One list serves two selectors in the standard theme: the page stack and a page widget
        // named "tab".
        const Decls page = {"border-radius: 1px", "border-left: 1px solid #f6f6f6",
            "border-right: 1px solid #c0c0c0", "border-bottom: 1px solid #c0c0c0", "background: #d6d6d6"};
        rules << rule("QWidget#tab", page) << rule("QWidget#qt_tabwidget_stackedwidget", page);
    }
    return sheet(rules);
}

QString Style::TreeWidget(int theme)
{
    const bool blue = isBlue(theme);
    const Pieces& p = pieces(theme);
    // Used for the alternate rows and for the thin line right of each item, so the line shows on
    // normal rows and merges into alternate ones. The rows alternate just in views that have this
    // switched on.
    const QString alternate = blue ? QStringLiteral("#f0f8f8") : QStringLiteral("#efefef");
    return sheet(
        {rule("QTreeWidget",
             Decls {"border-radius: 1px"} + p.fieldBorder + Decls {"background: " + p.fieldBackground}),
            rule("QTreeWidget:disabled", {"color: black", "background: " + p.mutedBackground}),
            rule("QTreeView", {"border-radius: 1px", "alternate-background-color: " + alternate}),
            rule("QTreeView::item", {"padding: 2px", "border: none", "border-right: 1px solid " + alternate}),
            rule("QTreeView::item:selected", {"color: " + p.fieldBackground, "background: " + p.selection}),
            rule("QTreeView::selected:item", {"outline:none"})});
}

QString Style::TableWidget(int theme)
{
    const bool blue = isBlue(theme);
    const Pieces& p = pieces(theme);
    // A QTableWidget is also a QTableView, so the later QTableView rule matches it with equal
    // weight and its background wins. That literal has to agree with the theme's field background,
    // as it does now: #f6ffff in blue and #f6f6f6 in standard.
    return sheet(
        {rule("QTableWidget",
             Decls {"border-radius: 1px"} + p.fieldBorder + Decls {"background: " + p.fieldBackground}),
            rule("QTableWidget:disabled", {"color: black", "background: " + p.mutedBackground}),
            rule("QHeaderView", {"background: " + p.fieldBackground}),
            blue ? rule("QHeaderView::section",
                {QStringLiteral("color: ") + BlueText, "padding: 1 4 1 4px", "border: none",
                    "background: #e2ecf7"})
                 : rule("QHeaderView::section",
                     {"color: #666666", "padding: 1 4 1 4px", "border: none", "background: #e3e3e3"}),
            blue ? rule("QTableView",
                {"background: #f6ffff", "border-radius: 1px", "alternate-background-color: #f0f8f8",
                    "gridline-color: #e5ecec"})
                 : rule("QTableView",
                     {"background: #f6f6f6", "border-radius: 1px", "alternate-background-color: #eee",
                         "gridline-color: #e3e3e3"}),
            rule("QTableView::item:selected",
                {"border-radius: 1px", "color: " + p.fieldBackground, "background: " + p.selection})});
}

QString Style::PushButton(int theme, const QString& objectName)
{
    // The theme is settled here; the private methods pass a fixed 1 or 0 on to pushButtonSheet.
    return isBlue(theme) ? pushButton_Blue(objectName) : pushButton_Standard(objectName);
}

QString Style::ToolButton(int theme, const QString& objectName)
{
    return isBlue(theme) ? toolButton_Blue(objectName) : toolButton_Standard(objectName);
}

QString Style::pushButton_Blue(const QString& objectName)
{
    return pushButtonSheet(1, objectName);
}

QString Style::pushButton_Standard(const QString& objectName)
{
    return pushButtonSheet(0, objectName);
}

QString Style::toolButton_Blue(const QString& objectName)
{
    return toolButtonSheet(1, objectName);
}

QString Style::toolButton_Standard(const QString& objectName)
{
    // Popup mode 2 is InstantPopup, a button that opens its menu at once. The property makes this
    // selector outrank the plain QToolButton rule that follows, so a resting tool_ button gets 6
    // pixels at the right instead of 0.
    QString text = QStringLiteral("QToolButton[popupMode=\"2\"] { padding-right: 6px; }");
    const QString own = toolButtonSheet(0, objectName);
    // For a name without a known prefix the popup rule stands alone, so the standard theme returns
    // a rule where the blue one returns an empty text.
    if (!own.isEmpty())
        text += QLatin1Char('\n') + own;
    return text;
}

// Meant for the container of the buttons: one sheet there reaches the children named "tool_", in
// place of a sheet on each button.
QString Style::BookColumn(int theme)
{
    const QString type = QStringLiteral("QToolButton#tool_");
    // Matches the container and every widget below it; the button rules still win, as their
    // selector carries an object name.
    QStringList rules = {rule(QStringLiteral("QWidget"), {"background-color: transparent"})};
    if (!isBlue(theme))
        rules << rule(type + QStringLiteral("[popupMode=\"2\"]"), {"padding-right: 6px"});
    // The second argument picks the tool_ branch and the third narrows its selectors, so that
    // other tool buttons in the container are not restyled.
    rules << toolButtonSheet(theme, QStringLiteral("tool_"), type);
    return sheet(rules);
}

QString Style::WidgetModal(int theme)
{
    const QString background
        = isBlue(theme) ? QStringLiteral("background: #c7d8ed") : QStringLiteral("background: #d6d6d6");
    // The three parts of the dialog share one colour, so no seam shows between them.
    return sheet({rule("QWidget#modalTop", {background}), rule("QWidget#modalCenter", {background}),
        rule("QWidget#modalBottom", {background})});
}

QString Style::FrameBtnUp(int theme)
{
    // The QFrame selector also matches derived classes such as QLabel, so labels inside the frame
    // take on the bar look unless a sheet of their own says otherwise.
    return rule("QFrame", pieces(theme).bar);
}

QString Style::HorLine(int theme)
{
    // The selector is QWidget, so a plain widget can serve as the line; child widgets would be
    // squeezed to zero height as well.
    return rule("QWidget", pieces(theme).separator);
}

QString Style::ScrollArea()
{
    // Takes no theme: the colours are the same in both, and the rule applies just to a scroll area
    // named scroll_Area.
    return QStringLiteral(
        "QScrollArea#scroll_Area {border-radius: 1px; border: 1px solid #858379; background: #f4f0df; }");
}

QString Style::ScrollWidgetContents(int theme)
{
    // These are the page colours of TabWidget, so scrolled contents blend into the tab page around
    // them.
    return isBlue(theme) ? QStringLiteral("QWidget {background-color: #e2ecf7;}")
                         : QStringLiteral("QWidget {background-color: #d6d6d6;}");
}

QString Style::Splitter(int theme)
{
    // The height is set for the vertical handle alone; the second rule makes handles of either
    // direction transparent.
    return sheet({rule("QSplitter::handle:vertical", {isBlue(theme) ? "height: 6px" : "height: 4px"}),
        rule("QSplitter::handle", {"background: transparent"})});
}

QString Style::SemiTransparentWidget(int theme)
{
    // With eight digits the first two are the opacity: 0x66 is 102 of 255, or 40 percent. The
    // remaining six repeat the colours of ScrollWidgetContents.
    return isBlue(theme) ? QStringLiteral("QWidget {background-color: #66e2ecf7;}")
                         : QStringLiteral("QWidget {background-color: #66d6d6d6;}");
}
