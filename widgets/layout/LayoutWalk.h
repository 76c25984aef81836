#pragma once

#include <functional>

class QLayout;
class QWidget;

// Walks the widgets of a layout: the visit behind the style walk, and the
// enabling of all the controls of a layout at once.
class LayoutWalk
{
public:
    LayoutWalk() = delete;

    // Visits every widget of a layout and its nested layouts, in order; the
    // layout of a widget is visited after it when `visit` returns true.
    static void forEachLayoutWidget(QLayout* layout, const std::function<bool(QWidget*)>& visit);
    static void EnableLayoutControls(QLayout* layout, bool enable);
};
