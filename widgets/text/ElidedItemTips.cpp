/*
 * Shows an item's full text as a tool tip when the view has too little room for it. The filter
 * catches the viewport's tool-tip event, and tipAt decides whether there is a text to show.
 */
#include "widgets/text/ElidedItemTips.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>

ElidedItemTips::ElidedItemTips(QAbstractItemView* view)
    : QObject(view)
    , view(view)
{
    // The viewport gets the tool-tip events, in the coordinates indexAt expects.
    view->viewport()->installEventFilter(this);
}

QString ElidedItemTips::tipAt(const QPoint& pos) const
{
    if (!view)
        return QString();
    const QModelIndex index = view->indexAt(pos);
    // An item with a tip of its own is left to the view.
    if (!index.isValid() || !index.data(Qt::ToolTipRole).toString().isEmpty())
        return QString();
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return QString();
    // What the item would take whole against what it has in sight.
    const QRect shown = view->visualRect(index).intersected(view->viewport()->rect());
    // With a hint of 200 and 150 pixels in sight the text is shown; parts scrolled out of the
    // viewport count as out of sight.
    if (view->sizeHintForIndex(index).width() <= shown.width())
        return QString();
    return text;
}

bool ElidedItemTips::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip || !view || watched != view->viewport())
        return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = tipAt(help->pos());
    if (tip.isEmpty())
        return false;
    // Text that looks like markup would be rendered by the tool tip, so it is escaped to show
    // literally.
    const QString plain = Qt::mightBeRichText(tip)
        ? QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tip.toHtmlEscaped())
        : tip;
    QToolTip::showText(
        help->globalPos(), plain, view->viewport(), view->visualRect(view->indexAt(help->pos())));
    return true;
}
