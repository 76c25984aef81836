#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QScrollArea;
class QWidget;

// The part of the detail pane that its scroll area's view shows without a
// sideways scroll. The texts that go under their captions where a row is
// narrow (the title, a String's or Tags' line) show whole in that part: the
// view is kept at least as wide as the widest of them needs, and the rows
// are placed again when the view's width changes while the pane keeps its
// own, as it does when the view is narrower than the widest date.
class RowsInSight : public QObject
{
public:
    explicit RowsInSight(QWidget* pane);

    // A text's least room in its row, counted while `row` is not hidden.
    void add(QWidget* row, std::function<int()> room);
    // The width of the pane the view does not show.
    int outOfSight() const;
    // Sets the view's least width from the rooms.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollArea* area() const;

    QWidget* pane;
    QList<QPair<QPointer<QWidget>, std::function<int()>>> rooms;
    QPointer<QWidget> viewport;
};
