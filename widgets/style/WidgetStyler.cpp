/*
 * Chooses a style sheet for a widget from its class name and object name, and applies it over
 * whole layouts. The walk hands each widget to applyWidgetStyleSheet, which sets the sheet and,
 * for containers, starts a further walk into their contents. deferHidden carries the mode of the
 * current walk into those nested ones. In the deferring mode a hidden widget may get a ShownStyler
 * instead, which styles it at its first show. The pink and yellow markers replace the sheet of a
 * single entry, outside the walk.
 */
#include "widgets/style/WidgetStyler.h"

#include "core/app/AppHost.h"
#include "core/style/Style.h"
#include "widgets/layout/LayoutWalk.h"

#include <QEvent>
#include <QIcon>
#include <QLayout>
#include <QObject>
#include <QPixmap>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

WidgetStyler::WidgetStyler(int theme)
    : theme(theme)
{
}

WidgetStyler WidgetStyler::ForHost(AppHost* host)
{
    return WidgetStyler(ThemeOf(host));
}

WidgetStyler WidgetStyler::ForWidget(const QWidget* widget)
{
    return ForHost(HostOf(widget));
}

Enums::Theme WidgetStyler::ThemeOf(AppHost* host)
{
    return host ? host->Theme() : Enums::Blue;
}

AppHost* WidgetStyler::HostOf(const QWidget* widget)
{
    // The widget itself is tried first. parentWidget() also leads out of a window, so a dialog
    // finds the host through the window it was given as parent.
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget())
        if (auto* host = dynamic_cast<AppHost*>(w))
            return host;
    return nullptr;
}

namespace {
// Setting a style sheet repolishes the widget; the same sheet again changes
// nothing, so it is not set again (a rebuilt column of hundreds of buttons
// would otherwise repolish them all).
void setSheet(QWidget* widget, const QString& sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// Gives a hidden widget its sheet once it is shown (to its parent: from then
// on layouts count it), unless it was given another sheet meanwhile.
class ShownStyler : public QObject
{
public:
    // As a child of the widget it dies with it, so the bare pointer stays valid. The theme is the
    // one of the walk that deferred the widget.
    ShownStyler(QWidget* widget, int theme)
        : QObject(widget)
        , widget(widget)
        , theme(theme)
        , sheetWhenHidden(widget->styleSheet())
    {
        // deferUntilShown looks for this name, so that repeated walks over a widget still hidden
        // do not pile up stylers.
        setObjectName(QStringLiteral("shownStyler"));
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget && (event->type() == QEvent::ShowToParent || event->type() == QEvent::Show)) {
            // The filter goes first, so that events raised by the styling or a following Show do
            // not come back here.
            widget->removeEventFilter(this);
            if (widget->styleSheet() == sheetWhenHidden)
                WidgetStyler(theme).applyWidgetStyleSheet(widget);
            // The object is still running its own event filter, so it can't be deleted on the
            // spot.
            deleteLater();
        }
        return false;
    }

private:
    QWidget* widget;
    int theme;
    QString sheetWhenHidden;
};
} // namespace

void WidgetStyler::ApplyStylesheet(QLayout* layout)
{
    walk(layout, false);
}

void WidgetStyler::ApplyStylesheetWhenShown(QLayout* layout)
{
    walk(layout, true);
}

void WidgetStyler::walk(QLayout* layout, bool hiddenWhenShown)
{
    // Walks nest: applyWidgetStyleSheet calls walkBelow, which comes back here. Restoring the
    // outer mode keeps the rest of the outer walk as it was, and leaves the mode false for a
    // direct applyWidgetStyleSheet call after the outermost walk.
    const bool outer = deferHidden;
    deferHidden = hiddenWhenShown;
    LayoutWalk::forEachLayoutWidget(layout, [this, hiddenWhenShown](QWidget* widget) {
        if (widget->objectName() == QLatin1String("lineColor"))
            return false;
        if (!(hiddenWhenShown && deferUntilShown(widget)))
            applyWidgetStyleSheet(widget);
        return true;
    });
    deferHidden = outer;
}

// A widget that holds others is styled at once (the walk goes on into it),
// and so are the pages of tab and stacked widgets, which their layout counts
// while hidden (they are not reached as widgets of a layout).
bool WidgetStyler::deferUntilShown(QWidget* widget)
{
    // isHidden() is also true for a new widget that has simply not been shown yet. The attribute
    // tells that the visibility was set explicitly, so widgets of a page still being built are
    // styled at once.
    const bool hidden = widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
    // A widget that retains its size is counted by its layout while hidden, so its sheet already
    // matters to the measurements.
    if (!hidden || widget->layout() || widget->sizePolicy().retainSizeWhenHidden())
        return false;
    for (const char* holder : {"QTabWidget", "QStackedWidget", "QSplitter", "QScrollArea"})
        if (widget->inherits(holder))
            return false;
    if (!widget->findChild<ShownStyler*>(QStringLiteral("shownStyler"), Qt::FindDirectChildrenOnly))
        new ShownStyler(widget, theme);
    return true;
}

// The first matching branch wins, and a class that matches none keeps the sheet it has. Most
// branches compare the whole class name, so a subclass with a meta-object of its own falls through
// them; the `contains` branches take in such subclasses as long as the name keeps the fragment.
void WidgetStyler::applyWidgetStyleSheet(QWidget* widget)
{
    if (!widget)
        return;
    const QString cls = QString::fromLatin1(widget->metaObject()->className());
    const QString name = widget->objectName();

    if (cls == QLatin1String("QWidget")) {
        if (name.startsWith(QLatin1String("modal")))
            setSheet(widget, Style::WidgetModal(theme));
    } else if (cls == QLatin1String("QTabWidget")) {
        setSheet(widget, Style::TabWidget(theme));
        auto* tabs = static_cast<QTabWidget*>(widget);
        // Pages get no sheet themselves here; only what their layouts hold is styled.
        for (int i = 0; i < tabs->count(); ++i)
            if (QWidget* page = tabs->widget(i))
                walkBelow(page->layout());
    } else if (cls == QLatin1String("QStackedWidget")) {
        auto* stack = static_cast<QStackedWidget*>(widget);
        for (int i = 0; i < stack->count(); ++i)
            if (QWidget* page = stack->widget(i))
                walkBelow(page->layout());
    } else if (cls == QLatin1String("QSplitter")) {
        setSheet(widget, Style::Splitter(theme));
        auto* splitter = static_cast<QSplitter*>(widget);
        for (int i = 0; i < splitter->count(); ++i) {
            if (QWidget* child = splitter->widget(i)) {
                // A splitter's children sit in no layout, so each is styled here itself before its
                // contents are walked.
                applyWidgetStyleSheet(child);
                walkBelow(child->layout());
            }
        }
    } else if (cls == QLatin1String("QScrollArea")) {
        setSheet(widget, Style::ScrollArea());
        if (QWidget* contents = static_cast<QScrollArea*>(widget)->widget()) {
            if (contents->objectName().startsWith(QLatin1String("scrollDetailWidgetContents")))
                setSheet(contents, Style::ScrollWidgetContents(theme));
            walkBelow(contents->layout());
        }
    } else if (cls == QLatin1String("QFrame")) {
        if (name.startsWith(QLatin1String("btn_Up")))
            setSheet(widget, Style::FrameBtnUp(theme));
        else if (name.startsWith(QLatin1String("horLine")))
            setSheet(widget, Style::HorLine(theme));
        walkBelow(widget->layout());
    } else if (cls == QLatin1String("smartFrame")) {
        walkBelow(widget->layout());
    } else if (cls.contains(QLatin1String("ListWidget"), Qt::CaseInsensitive)) {
        // The false is the `invalid` flag of PinkStylesheet, here and in the entry branches below:
        // a walk over a marked entry puts the unmarked sheet back.
        setSheet(widget, Style::ListWidget(theme, false));
    } else if (cls == QLatin1String("QTreeWidget") || cls == QLatin1String("smartTree")) {
        setSheet(widget, Style::TreeWidget(theme));
    } else if (cls == QLatin1String("QTableWidget")) {
        setSheet(widget, Style::TableWidget(theme));
    } else if (cls == QLatin1String("QLabel")) {
        if (!name.startsWith(QLatin1String("ll_"))) {
            QString sheet = Style::Label(theme);
            if (name.startsWith(QLatin1String("btn_Up")))
                sheet += QLatin1Char(' ') + Style::LabelBtnUp(theme);
            // The sheet is put together in full before it is set, so that setSheet can compare it
            // with the one in place and skip a repeated walk.
            setSheet(widget, sheet);
        }
    } else if (cls == QLatin1String("QPushButton")) {
        setSheet(widget, Style::PushButton(theme, name));
    } else if (cls == QLatin1String("QToolButton")) {
        setSheet(widget, Style::ToolButton(theme, name));
    } else if (cls == QLatin1String("QLineEdit")) {
        setSheet(widget, Style::LineEdit(theme, QString()));
    } else if (cls.contains(QLatin1String("TextEdit"))) {
        setSheet(widget, Style::TextEdit(theme, false));
    } else if (cls.contains(QLatin1String("ComboBox"))) {
        setSheet(widget, Style::ComboBox(theme, false));
    } else if (cls.contains(QLatin1String("SpinBox"))) {
        setSheet(widget, Style::SpinBox(theme, false));
    } else if (cls == QLatin1String("QDateEdit")) {
        setSheet(widget, Style::DateEdit(theme));
    } else if (cls == QLatin1String("QTimeEdit")) {
        setSheet(widget, Style::TimeEdit(theme));
    } else if (cls == QLatin1String("QTextBrowser")) {
        setSheet(widget, Style::TextBrowser(theme));
    }
}

// With `invalid` false the entry gets the same unmarked sheet as from the walk. Classes not listed
// are left alone, and the list branch takes only a plain QListWidget, unlike the walk's.
void WidgetStyler::PinkStylesheet(QWidget* widget, bool invalid)
{
    if (!widget)
        return;
    const QString cls = QString::fromLatin1(widget->metaObject()->className());
    if (cls == QLatin1String("QListWidget"))
        widget->setStyleSheet(Style::ListWidget(theme, invalid));
    else if (cls == QLatin1String("QLineEdit"))
        widget->setStyleSheet(Style::LineEdit(theme, invalid ? QStringLiteral("#ffaaaa") : QString()));
    else if (cls.contains(QLatin1String("TextEdit")))
        widget->setStyleSheet(Style::TextEdit(theme, invalid));
    else if (cls.contains(QLatin1String("ComboBox")))
        widget->setStyleSheet(Style::ComboBox(theme, invalid));
    else if (cls.contains(QLatin1String("SpinBox")))
        widget->setStyleSheet(Style::SpinBox(theme, invalid));
}

void WidgetStyler::YellowSs(QWidget* widget, bool on)
{
    if (!widget || QLatin1String(widget->metaObject()->className()) != QLatin1String("QLineEdit"))
        return;
    // Pink and yellow share the line edit's one sheet, so the last call decides: turning yellow
    // off also clears a pink mark.
    widget->setStyleSheet(Style::LineEdit(theme, on ? QStringLiteral("#fff899") : QString()));
}

void WidgetStyler::AdjustButtons(Qt::ToolButtonStyle style, QSize iconSize, QList<QToolButton*> buttons)
{
    // Styles with the text alone or beside the icon get the larger factor: a measured width of 40
    // becomes a minimum of 100, against 60 for the other styles.
    const double factor
        = (style == Qt::ToolButtonTextOnly || style == Qt::ToolButtonTextBesideIcon) ? 2.5 : 1.5;
    for (QToolButton* button : buttons) {
        if (!button)
            continue;
        button->setToolButtonStyle(style);
        button->setIconSize(iconSize);
        // QIcon does not enlarge its pixmaps, so an icon with only small ones reports less than
        // the size asked. It is then rebuilt from the source image; without a readable source the
        // button keeps its icon.
        if (button->icon().actualSize(iconSize).height() < iconSize.height()) {
            const QString source = button->property("iconSource").toString();
            if (!source.isEmpty()) {
                const QPixmap pixmap(source);
                if (!pixmap.isNull())
                    button->setIcon(QIcon(pixmap.scaledToWidth(iconSize.height(), Qt::SmoothTransformation)));
            }
        }
        // Any other style clears the tip, so one left from an icons-only look does not stay; a tip
        // set elsewhere is replaced as well.
        button->setToolTip(style == Qt::ToolButtonIconOnly ? button->text() : QString());
        // Measured only now, as the width depends on the style and icon set above.
        button->adjustSize();
        button->setMinimumWidth(int(button->width() * factor));
    }
}
