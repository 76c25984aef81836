/*
 * Draws the drop indicator of tree widgets in its own colour and shape, and hands everything else
 * to the proxied style.
 */
#include "widgets/style/KestStyle.h"

#include <QPainter>
#include <QStyleOption>
#include <QWidget>

void KestStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    // The class is told by its name, so any widget whose meta-object name contains "tree" in
    // whatever case counts. Without a widget there is no name to test, and the proxied style
    // draws.
    if (element != PE_IndicatorItemViewItemDrop || !widget || !option || !painter
        || !QString::fromLatin1(widget->metaObject()->className())
                .contains(QLatin1String("tree"), Qt::CaseInsensitive)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QColor color(90, 108, 217);
    QColor fill = color;
    fill.setAlpha(30);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, 4));
    painter->setBrush(QBrush(fill, Qt::SolidPattern));
    const QRect r = option->rect;
    // A rect with height frames the item dropped on; one without height is a place between items,
    // drawn as a small circle with a line to its right.
    if (r.height() != 0) {
        painter->drawRoundedRect(QRect(r.left(), r.top(), r.width() - 3, r.height()), 3, 3, Qt::AbsoluteSize);
    } else {
        painter->drawEllipse(QRect(QPoint(r.left() - 3, r.top() - 3), QPoint(r.left() + 2, r.top() + 2)));
        painter->drawLine(r.left() + 3, r.top(), r.right() - 3, r.top());
    }
    painter->restore();
}
