#pragma once

#include <QList>
#include <QSize>
#include <Qt>

#include "core/book/Enums.h"

class AppHost;
class QLayout;
class QToolButton;
class QWidget;

// Gives widgets the style sheets of a colour theme: the style walk over a
// layout, the sheet of one widget by its class and name, and the markers of
// an entry that cannot be read (pink) or that is ready (yellow). Also the
// tool-button look of the settings.
//
// Pages and dialogs take the theme in force from their host, through
// ForHost or, where they hold none, ForWidget.
class WidgetStyler
{
public:
    explicit WidgetStyler(int theme);

    // A styler of the theme the host hands out; without a host, of the
    // default settings' theme (Blue).
    static WidgetStyler ForHost(AppHost* host);
    // A styler of the host the widget lives under (HostOf).
    static WidgetStyler ForWidget(const QWidget* widget);
    // The theme the host hands out; Blue without a host.
    static Enums::Theme ThemeOf(AppHost* host);
    // The nearest of the widget and the widgets that hold it that is a host
    // (the main window); null when none is.
    static AppHost* HostOf(const QWidget* widget);
    // The theme this styler gives.
    int Theme() const { return theme; }

    // Every widget of the layout, its nested layouts and its widgets' own
    // layouts, skipping a "lineColor" widget and what it holds.
    void ApplyStylesheet(QLayout* layout);
    // The same walk, except that a hidden widget without widgets of its own
    // (which no layout counts while hidden) takes its sheet when it is first
    // shown: a sheet given to a polished widget polishes it again, and a
    // widget that stays hidden need not pay for that.
    void ApplyStylesheetWhenShown(QLayout* layout);
    void applyWidgetStyleSheet(QWidget* widget);
    void PinkStylesheet(QWidget* widget, bool invalid);
    void YellowSs(QWidget* widget, bool on);

    // The buttons take the style and icon size (an icon smaller than the
    // size is scaled from its "iconSource" image), the text as tool tip when
    // icons only, and a minimum width above their measured one.
    static void AdjustButtons(Qt::ToolButtonStyle style, QSize iconSize, QList<QToolButton*> buttons);

private:
    // The style walk; with hiddenWhenShown, hidden widgets as in
    // ApplyStylesheetWhenShown, down to the layouts of the widgets it styles.
    void walk(QLayout* layout, bool hiddenWhenShown);
    // The walk below a widget being styled, in the mode of the walk it is in.
    void walkBelow(QLayout* layout) { walk(layout, deferHidden); }
    // True when the widget is left to its first show (and set up for it).
    bool deferUntilShown(QWidget* widget);

    int theme;
    bool deferHidden = false;
};
