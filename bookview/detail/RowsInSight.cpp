/*
 * Keeps the scroll area around the pane wide enough for the texts registered with add. A layout
 * request of the pane runs fit, which asks the rooms of the rows not hidden and sets the area's
 * minimum width; a resize of the viewport invalidates the rows' layouts, since outOfSight changes
 * with it.
 */
#include "bookview/detail/RowsInSight.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

RowsInSight::RowsInSight(QWidget* pane_)
    : QObject(pane_)
    , pane(pane_)
{
    pane->installEventFilter(this);
}

void RowsInSight::add(QWidget* row, std::function<int()> room)
{
    rooms.append({row, std::move(room)});
}

QScrollArea* RowsInSight::area() const
{
    QWidget* view = pane->parentWidget();
    auto* area = view ? qobject_cast<QScrollArea*>(view->parentWidget()) : nullptr;
    return area && area->widget() == pane ? area : nullptr;
}

int RowsInSight::outOfSight() const
{
    const QScrollArea* scroll = area();
    // A pane of 400 in a viewport of 320 gives 80.
    return scroll ? qMax(0, pane->width() - scroll->viewport()->width()) : 0;
}

void RowsInSight::fit()
{
    QScrollArea* scroll = area();
    if (!scroll)
        return;
    // The viewport is watched from the first fit that finds it, as the pane may have no scroll
    // area when this object is made.
    if (viewport != scroll->viewport()) {
        viewport = scroll->viewport();
        viewport->installEventFilter(this);
    }
    int least = 0;
    // Runs backwards, so that removing an entry does not shift those still to come.
    for (int i = rooms.size() - 1; i >= 0; --i) {
        const QPointer<QWidget>& row = rooms.at(i).first;
        if (!row)
            rooms.removeAt(i);
        else if (!row->isHidden())
            least = qMax(least, rooms.at(i).second());
    }
    // Beside the vertical bar, which shows when the rows are taller.
    const int width
        = least ? least + scroll->verticalScrollBar()->sizeHint().width() + 2 * scroll->frameWidth() : 0;
    if (scroll->minimumWidth() != width)
        scroll->setMinimumWidth(width);
}

bool RowsInSight::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pane && event->type() == QEvent::LayoutRequest) {
        fit();
    } else if (watched == viewport && event->type() == QEvent::Resize) {
        // The rows keep their width while the part in sight changes.
        for (QWidget* row : pane->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (QLayout* layout = row->layout())
                layout->invalidate();
    }
    return QObject::eventFilter(watched, event);
}
