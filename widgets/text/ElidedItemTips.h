#pragma once

#include <QObject>
#include <QPointer>

class QAbstractItemView;

// Shows the whole text of an item that its view cuts (elides) as the item's
// tool tip. Items with a tool tip of their own keep it; items shown whole
// get none.
class ElidedItemTips : public QObject
{
public:
    explicit ElidedItemTips(QAbstractItemView* view);

    // The text shown as tool tip at that point of the viewport; empty where
    // the item there is shown whole, has a tool tip of its own, or is none.
    QString tipAt(const QPoint& pos) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractItemView> view;
};
