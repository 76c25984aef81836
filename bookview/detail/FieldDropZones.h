#pragma once

#include <QList>
#include <QPair>
#include <QPoint>

// The bands of the detail pane where a dropped field goes below a row, in
// the pane's own coordinates: from a third of a row's height above a row's
// lower edge to two thirds below it. With `lastReachesTo` not -1 the last
// row's band reaches down to there less a quarter of a row (the rows end
// with a stretch).
class FieldDropZones
{
public:
    void Measure(const QList<int>& rowBottoms, int rowHeight, int lastReachesTo);
    // The row below which a drop at `pos` goes, -1 for none; the pane's
    // edges (10 px at the left, 20 at the right of `paneWidth`) take none.
    int RowAt(QPoint pos, int paneWidth) const;
    int RowHeight() const { return rowHeight; }

private:
    QList<QPair<int, int>> zones;
    int rowHeight = 0;
};
