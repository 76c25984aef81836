/*
 * Keeps the rows sorted by key with one row per key, which the binary searches in find and insert
 * rely on. Lookups can miss appended rows until finishLoad has run.
 */
#include "bookview/recordTable.h"

#include <algorithm>

namespace {
bool byKey(const recordTable::Entry& a, const recordTable::Entry& b)
{
    return a.key < b.key;
}
bool keyBelow(const recordTable::Entry& a, int key)
{
    return a.key < key;
}
} // namespace

void recordTable::finishLoad()
{
    // Books answer in id order; anything else is sorted, keeping equal ids
    // in their order so that the last one wins.
    if (!std::is_sorted(rows.cbegin(), rows.cend(), byKey))
        std::stable_sort(rows.begin(), rows.end(), byKey);
    auto out = rows.begin();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        auto next = it + 1;
        // Skips a row when the next has the same key: keys 3, 3, 5 leave the second 3 and the 5.
        if (next != rows.end() && next->key == it->key)
            continue;
        // Before the first duplicate both iterators coincide, and a self-move could empty the
        // record.
        if (out != it)
            *out = std::move(*it);
        ++out;
    }
    rows.erase(out, rows.end());
}

treeRecord recordTable::value(int recId) const
{
    const treeRecord* found = find(recId);
    return found ? *found : treeRecord();
}

treeRecord* recordTable::find(int recId)
{
    auto it = std::lower_bound(rows.begin(), rows.end(), recId, keyBelow);
    return it != rows.end() && it->key == recId ? &it->record : nullptr;
}

const treeRecord* recordTable::find(int recId) const
{
    auto it = std::lower_bound(rows.cbegin(), rows.cend(), recId, keyBelow);
    return it != rows.cend() && it->key == recId ? &it->record : nullptr;
}

void recordTable::insert(int recId, const treeRecord& record)
{
    // The first key not below recId: either its own row or the place where inserting keeps the
    // order.
    auto it = std::lower_bound(rows.begin(), rows.end(), recId, keyBelow);
    if (it != rows.end() && it->key == recId)
        it->record = record;
    else
        rows.insert(it, {recId, record});
}
