/*
 * Keeps the records in one array sorted by id, so that lookups are binary searches. A load runs
 * clear, append for each row and then finishLoad, which sorts and drops duplicates; find, value,
 * title by id and insert rely on that order and must wait for it. Titles are slices of one shared
 * byte buffer, and headers and colours are indexes into shared texts, so a row can be read only
 * with its own table.
 */
#include "bookview/tree/recordTable.h"

#include <algorithm>

namespace {
bool byKey(const recordTable::Row& a, const recordTable::Row& b)
{
    return a.recId < b.recId;
}
bool keyBelow(const recordTable::Row& a, int key)
{
    return a.recId < key;
}
} // namespace

recordTable::recordTable()
{
    clear();
}

void recordTable::clear()
{
    rows.clear();
    titles.clear();
    // Slot 0 must hold the empty text, since textIndex and cellIndex return 0 for it without a
    // lookup.
    texts = {QString()};
    textIndexes.clear();
    lastCells[0] = lastCells[1] = LastCell();
}

void recordTable::finishLoad()
{
    // The remembered cells point into the text of the answer being loaded, so they are forgotten
    // here, as that text need not outlive the load.
    lastCells[0] = lastCells[1] = LastCell();
    // Books answer in id order; anything else is sorted, keeping equal ids
    // in their order so that the last one wins.
    if (!std::is_sorted(rows.cbegin(), rows.cend(), byKey))
        std::stable_sort(rows.begin(), rows.end(), byKey);
    auto out = rows.begin();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        auto next = it + 1;
        // Only the last row of a run of equal ids is kept: ids 3, 3, 5 skip the first 3, then move
        // the second 3 to slot 0 and 5 to slot 1.
        if (next != rows.end() && next->recId == it->recId)
            continue;
        if (out != it)
            *out = *it;
        ++out;
    }
    rows.erase(out, rows.end());
    titles.squeeze();
}

quint32 recordTable::putTitle(const char* title, qsizetype size)
{
    const auto at = quint32(titles.size());
    titles.append(title, int(size));
    return at;
}

quint32 recordTable::putTitle(const QChar* title, qsizetype size)
{
    // The offset counts bytes while size counts QChars, so append takes the stored size from the
    // growth of the buffer: one é adds two bytes.
    const auto at = quint32(titles.size());
    titles.append(QString::fromRawData(title, int(size)).toUtf8());
    return at;
}

quint32 recordTable::textIndex(const QString& text)
{
    if (text.isEmpty())
        return 0;
    auto found = textIndexes.constFind(text);
    if (found != textIndexes.cend())
        return found.value();
    const auto index = quint32(texts.size());
    texts.append(text);
    textIndexes.insert(text, index);
    return index;
}

QString recordTable::title(const Row& row) const
{
    return QString::fromUtf8(titles.constData() + row.titleAt, int(row.titleSize));
}

QString recordTable::title(int recId) const
{
    const Row* found = find(recId);
    return found ? title(*found) : QString();
}

treeRecord recordTable::recordOf(const Row& row) const
{
    treeRecord r;
    r.recId = row.recId;
    r.parId = row.parId;
    r.seq = row.seq;
    r.keyText = title(row);
    r.del = row.del != 0;
    r.header = texts.at(int(row.header));
    r.color = texts.at(int(row.color));
    return r;
}

treeRecord recordTable::value(int recId) const
{
    const Row* found = find(recId);
    return found ? recordOf(*found) : treeRecord();
}

recordTable::Row* recordTable::find(int recId)
{
    auto it = std::lower_bound(rows.begin(), rows.end(), recId, keyBelow);
    return it != rows.end() && it->recId == recId ? &*it : nullptr;
}

const recordTable::Row* recordTable::find(int recId) const
{
    auto it = std::lower_bound(rows.cbegin(), rows.cend(), recId, keyBelow);
    return it != rows.cend() && it->recId == recId ? &*it : nullptr;
}

void recordTable::insert(int recId, const treeRecord& record)
{
    Row row;
    row.recId = recId;
    row.parId = record.parId;
    row.seq = record.seq;
    row.del = record.del ? 1 : 0;
    row.header = textIndex(record.header);
    row.color = textIndex(record.color);
    auto it = std::lower_bound(rows.begin(), rows.end(), recId, keyBelow);
    const bool found = it != rows.end() && it->recId == recId;
    // An unchanged title keeps its bytes; a changed one is added behind the
    // others (a reload starts the buffer again).
    const QByteArray utf8 = record.keyText.toUtf8();
    if (found && int(it->titleSize) == utf8.size()
        && memcmp(titles.constData() + it->titleAt, utf8.constData(), size_t(utf8.size())) == 0) {
        row.titleAt = it->titleAt;
        row.titleSize = it->titleSize;
    } else {
        row.titleAt = quint32(titles.size());
        row.titleSize = quint32(utf8.size());
        titles.append(utf8);
    }
    // A new row goes in at the lower bound, which keeps the array sorted without another sort.
    if (found)
        *it = row;
    else
        rows.insert(it, row);
}
