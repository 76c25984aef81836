/*
 * Turns the lower edges of rows into vertical bands and looks a point up in them; RowAt answers
 * from the last Measure, which replaces all bands.
 */
#include "bookview/detail/FieldDropZones.h"

void FieldDropZones::Measure(const QList<int>& rowBottoms, int rowHeight_, int lastReachesTo)
{
    rowHeight = rowHeight_;
    zones.clear();
    const int h = rowHeight;
    for (int i = 0; i < rowBottoms.size(); ++i) {
        const int b = rowBottoms.at(i);
        // With h 24 and b 100 the band is 93 to 117; RowAt leaves out both ends, so y from 94 to
        // 116 hits.
        const int top = b + 1 - h / 3;
        int bottom = b + 1 + (2 * h) / 3;
        if (i == rowBottoms.size() - 1 && lastReachesTo != -1)
            bottom = lastReachesTo - h / 4;
        zones.append({top, bottom});
    }
}

int FieldDropZones::RowAt(QPoint pos, int paneWidth) const
{
    const int x = pos.x();
    const int y = pos.y();
    if (x <= 10 || x >= paneWidth - 20)
        return -1;
    for (int i = 0; i < zones.size(); ++i) {
        if (zones.at(i).first < y && y < zones.at(i).second)
            return i;
    }
    return -1;
}
