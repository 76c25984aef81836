#include "widgets/layout/TabsWidth.h"

#include <QEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>

namespace {
// The least width of a tab widget with every title whole.
int wholeWidth(const QTabWidget* tabs)
{
    return qMax(tabs->tabBar()->sizeHint().width(), tabs->minimumSizeHint().width());
}

// Whether the splitter holds each of its panes at its least width with the
// titles of its tab widgets whole.
bool holdsWholeTitles(const QSplitter* splitter)
{
    int needed = 0;
    int shown = 0;
    for (int i = 0; i < splitter->count(); ++i) {
        const QWidget* pane = splitter->widget(i);
        if (pane->isHidden())
            continue;
        const auto* tabs = qobject_cast<const QTabWidget*>(pane);
        needed += tabs ? wholeWidth(tabs) : qMax(pane->minimumSizeHint().width(), pane->minimumWidth());
        ++shown;
    }
    return needed + qMax(0, shown - 1) * splitter->handleWidth() <= splitter->width();
}
} // namespace

TabsWidth::TabsWidth(QTabWidget* tabs_)
    : QObject(tabs_)
    , tabs(tabs_)
{
    tabs->installEventFilter(this);
    tabs->tabBar()->installEventFilter(this);
    if (auto* splitter = qobject_cast<QSplitter*>(tabs->parentWidget()))
        splitter->installEventFilter(this);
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
    // The tab widget's own least width leaves out the minimum set here. In a
    // splitter too narrow for every pane with its titles whole, the titles
    // are cut (elided) rather than the panes laid over each other.
    const auto* splitter = qobject_cast<const QSplitter*>(tabs->parentWidget());
    const int width
        = !splitter || holdsWholeTitles(splitter) ? wholeWidth(tabs) : tabs->minimumSizeHint().width();
    if (tabs->minimumWidth() != width)
        tabs->setMinimumWidth(width);
}

bool TabsWidth::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // A changed title, or a page's changed least width, reaches the tab
    // widget as a layout request; another pane's, the splitter.
    case QEvent::LayoutRequest:
    case QEvent::Polish:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Show:
    // The splitter's width.
    case QEvent::Resize:
        if (watched == tabs || watched == tabs->tabBar() || watched == tabs->parentWidget())
            refit();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
