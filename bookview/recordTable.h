#pragma once

#include <QVector>

#include "bookview/treeRecord.h"

// The tree's record table: records by id, kept in one array sorted by id
// rather than one allocation per record. A load appends its rows and then
// sorts once; later inserts (a new record) go in place.
class recordTable
{
public:
    // A record under its id; the id is the key, which a record stored for
    // an unknown id (the default record, recId -1) does not repeat.
    struct Entry
    {
        int key;
        treeRecord record;
    };
    using const_iterator = QVector<Entry>::const_iterator;
    using iterator = QVector<Entry>::iterator;

    void clear() { rows.clear(); }
    void reserve(int count) { rows.reserve(count); }
    int size() const { return rows.size(); }

    // A load: rows in any order, then finishLoad, after which a later row
    // with the same id has replaced the earlier one.
    void append(treeRecord&& record)
    {
        const int key = record.recId;
        rows.append({key, std::move(record)});
    }
    void finishLoad();

    // The record, or the default record.
    treeRecord value(int recId) const;
    // The stored record, or null; valid until the table changes.
    treeRecord* find(int recId);
    const treeRecord* find(int recId) const;
    // Stores the record under recId, replacing one with that id.
    void insert(int recId, const treeRecord& record);

    iterator begin() { return rows.begin(); }
    iterator end() { return rows.end(); }
    const_iterator begin() const { return rows.cbegin(); }
    const_iterator end() const { return rows.cend(); }

private:
    QVector<Entry> rows;
};
