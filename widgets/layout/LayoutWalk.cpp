/*
 * Walks a layout depth first, going below a widget only when the visitor agrees; enabling controls
 * is one such walk.
 */
#include "widgets/layout/LayoutWalk.h"

#include <QLayout>
#include <QWidget>

void LayoutWalk::EnableLayoutControls(QLayout* layout, bool enable)
{
    forEachLayoutWidget(layout, [enable](QWidget* widget) {
        widget->setEnabled(enable);
        // Going on below sets nested controls one by one, so a child disabled on its own is
        // enabled too.
        return true;
    });
}

void LayoutWalk::forEachLayoutWidget(QLayout* layout, const std::function<bool(QWidget*)>& visit)
{
    if (!layout)
        return;
    // The count is read again after every item: a visit may change the layout.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!item)
            continue;
        if (QLayout* nested = item->layout())
            forEachLayoutWidget(nested, visit);
        QWidget* widget = item->widget();
        if (widget && visit(widget))
            forEachLayoutWidget(widget->layout(), visit);
    }
}
