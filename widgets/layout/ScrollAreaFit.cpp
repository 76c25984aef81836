/*
 * Sets a scroll area's minimum size from its widget's least size, the frame, the scroll bar and a
 * share of the screen. The object belongs to the area and filters events of both the area and its
 * widget. The widget must be in place before Keep, since only the constructor installs its filter.
 */
#include "widgets/layout/ScrollAreaFit.h"

#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

ScrollAreaFit::ScrollAreaFit(QScrollArea* area_, int screenPercent_)
    : QObject(area_)
    , area(area_)
    , screenPercent(screenPercent_)
{
    area->installEventFilter(this);
    if (area->widget())
        area->widget()->installEventFilter(this);
    refit();
}

ScrollAreaFit* ScrollAreaFit::Keep(QScrollArea* area, int screenPercent)
{
    return new ScrollAreaFit(area, screenPercent);
}

void ScrollAreaFit::refit()
{
    QWidget* rows = area->widget();
    if (!rows)
        return;
    const QSize least = rows->minimumSizeHint().expandedTo(rows->minimumSize());
    const int frame = 2 * area->frameWidth();
    // The scroll bar's room is kept whether it shows or not: the rows never
    // lose width to it when they grow past the height.
    const int bar
        = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area->verticalScrollBar());
    int height = least.height() + frame;
    // The cap covers the frame too: with 1000 pixels free and 75 percent, a need of 900 becomes
    // 750.
    if (const QScreen* screen = area->screen())
        height = qMin(height, screen->availableGeometry().height() * screenPercent / 100);
    area->setMinimumSize(least.width() + frame + bar, height);
}

bool ScrollAreaFit::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // The widget posts this when its layout is invalidated, so its hints may have changed.
        if (watched == area->widget())
            refit();
        break;
    case QEvent::Show:
    case QEvent::StyleChange:
        if (watched == area)
            refit();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
