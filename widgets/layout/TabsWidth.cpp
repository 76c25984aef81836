#include "widgets/layout/TabsWidth.h"

#include <QEvent>
#include <QTabBar>
#include <QTabWidget>

TabsWidth::TabsWidth(QTabWidget* tabs_)
    : QObject(tabs_)
    , tabs(tabs_)
{
    tabs->installEventFilter(this);
    tabs->tabBar()->installEventFilter(this);
    refit();
}

TabsWidth* TabsWidth::Keep(QTabWidget* tabs)
{
    return new TabsWidth(tabs);
}

void TabsWidth::refit()
{
    const int width = tabs->tabBar()->sizeHint().width();
    if (tabs->minimumWidth() != width)
        tabs->setMinimumWidth(width);
}

bool TabsWidth::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // A changed title reaches the tab widget as a layout request.
    case QEvent::LayoutRequest:
    case QEvent::Polish:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Show:
        if (watched == tabs || watched == tabs->tabBar())
            refit();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
