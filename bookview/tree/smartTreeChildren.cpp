/*
 * Groups the table's rows by parent in three passes: count the children, lay the runs end to end,
 * fill them in table order. A later read sorts the parent's run in place once and hands out a
 * copy.
 */
#include "bookview/tree/smartTreeChildren.h"

#include "bookview/tree/recordTable.h"

#include <algorithm>

void treeChildren::build(const recordTable& table)
{
    clear();
    const QVector<recordTable::Row>& rows = table.Rows();
    for (const recordTable::Row& r : rows)
        ++runs[r.parId].count;
    int start = 0;
    for (Run& run : runs) {
        run.start = start;
        start += run.count;
        // The count restarts as the fill position and ends at its old value; counts of 2 and 3
        // give starts 0 and 2.
        run.count = 0;
        run.sorted = false;
    }
    all.resize(rows.size());
    for (const recordTable::Row& r : rows) {
        Run& run = runs[r.parId];
        all[run.start + run.count++] = {r.seq, r.recId};
    }
}

void treeChildren::clear()
{
    runs.clear();
    all.clear();
}

QVector<treeChildren::Child> treeChildren::of(int parId) const
{
    auto found = runs.find(parId);
    if (found == runs.end())
        return {};
    Run& run = *found;
    Child* begin = all.data() + run.start;
    if (!run.sorted) {
        std::sort(begin, begin + run.count,
            [](const Child& a, const Child& b) { return a.seq != b.seq ? a.seq < b.seq : a.id > b.id; });
        run.sorted = true;
    }
    return QVector<Child>(begin, begin + run.count);
}
