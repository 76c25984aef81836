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
    connect(tabs, &QTabWidget::currentChanged, this, &TabsWidth::refit);
    refit();
}

TabsWidth* TabsWidth::Keep(QTabWidget* tabs)
{
    return new TabsWidth(tabs);
}

void TabsWidth::refit()
{
    // The pages' stack asks for the widest of its pages but those ignored.
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget* page = tabs->widget(i);
        QSizePolicy policy = page->sizePolicy();
        const QSizePolicy::Policy across
            = i == tabs->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        if (policy.horizontalPolicy() != across) {
            policy.setHorizontalPolicy(across);
            page->setSizePolicy(policy);
        }
    }
    // The tab widget's own least width leaves out the minimum set here.
    const int width = qMax(tabs->tabBar()->sizeHint().width(), tabs->minimumSizeHint().width());
    if (tabs->minimumWidth() != width)
        tabs->setMinimumWidth(width);
}

bool TabsWidth::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // A changed title, or a page's changed least width, reaches the tab
    // widget as a layout request.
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
