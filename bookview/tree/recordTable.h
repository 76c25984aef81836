#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <cstring>
#include <iterator>

#include "bookview/tree/treeRecord.h"

// The tree's record table: records by id, kept in one array sorted by id
// rather than one allocation per record. A record is a few numbers: its
// title is a slice of one buffer of UTF-8 bytes, its header and colour are
// indexes into the few distinct texts of the book. A load appends its rows
// and then sorts once; later inserts (a new record) go in place.
class recordTable
{
public:
    struct Row
    {
        int recId;
        int parId;
        int seq;
        quint32 titleAt;
        quint32 titleSize : 31;
        quint32 del : 1;
        quint32 header;
        quint32 color;
    };
    // A record under its id, as iteration gives it (built on the way).
    struct Entry
    {
        int key;
        treeRecord record;
    };

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Entry;

        const_iterator(const recordTable* table, int at)
            : table(table)
            , at(at)
        {
        }
        Entry operator*() const { return {table->rows.at(at).recId, table->recordOf(table->rows.at(at))}; }
        const_iterator& operator++()
        {
            ++at;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at == other.at; }
        bool operator!=(const const_iterator& other) const { return at != other.at; }

    private:
        const recordTable* table;
        int at;
    };

    recordTable();

    void clear();
    void reserve(int count) { rows.reserve(count); }
    int size() const { return rows.size(); }

    // A load: rows in any order, then finishLoad, after which a later row
    // with the same id has replaced the earlier one. Header and colour are
    // cells of the answer's text (QChar or UTF-8 char), the title too.
    template <typename Char>
    void append(int recId, int parId, int seq, bool del, const Char* title, qsizetype titleSize,
        const Char* header, qsizetype headerSize, const Char* color, qsizetype colorSize);
    void finishLoad();

    // The record, or the default record.
    treeRecord value(int recId) const;
    // The stored row, or null; valid until the table changes.
    Row* find(int recId);
    const Row* find(int recId) const;
    // Stores the record under recId, replacing one with that id.
    void insert(int recId, const treeRecord& record);
    // The record's title; empty for an unknown id.
    QString title(int recId) const;
    QString title(const Row& row) const;

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, rows.size()); }
    // The rows themselves, in id order.
    const QVector<Row>& Rows() const { return rows; }
    QVector<Row>& Rows() { return rows; }

private:
    treeRecord recordOf(const Row& row) const;
    quint32 putTitle(const char* title, qsizetype size);
    quint32 putTitle(const QChar* title, qsizetype size);
    quint32 textIndex(const QString& text);
    // The index of a header or colour cell; the cell of the previous row
    // is remembered, so that a run of equal cells costs a comparison each.
    template <typename Char> quint32 cellIndex(const Char* cell, qsizetype size, int slot);

    QVector<Row> rows;
    // Every title's bytes, one after the other.
    QByteArray titles;
    // Headers and colours; index 0 is the empty text.
    QVector<QString> texts;
    QHash<QString, quint32> textIndexes;
    struct LastCell
    {
        const void* data = nullptr;
        qsizetype size = -1;
        quint32 index = 0;
    };
    LastCell lastCells[2];
};

template <typename Char> quint32 recordTable::cellIndex(const Char* cell, qsizetype size, int slot)
{
    if (size == 0)
        return 0;
    LastCell& last = lastCells[slot];
    if (last.size == size && last.data && memcmp(last.data, cell, size_t(size) * sizeof(Char)) == 0)
        return last.index;
    const QString text = sizeof(Char) == 1 ? QString::fromUtf8(reinterpret_cast<const char*>(cell), int(size))
                                           : QString(reinterpret_cast<const QChar*>(cell), int(size));
    last = {cell, size, textIndex(text)};
    return last.index;
}

template <typename Char>
void recordTable::append(int recId, int parId, int seq, bool del, const Char* title, qsizetype titleSize,
    const Char* header, qsizetype headerSize, const Char* color, qsizetype colorSize)
{
    Row row;
    row.recId = recId;
    row.parId = parId;
    row.seq = seq;
    row.titleSize = 0;
    row.titleAt = putTitle(title, titleSize);
    row.titleSize = quint32(titles.size() - int(row.titleAt));
    row.del = del ? 1 : 0;
    row.header = cellIndex(header, headerSize, 0);
    row.color = cellIndex(color, colorSize, 1);
    rows.append(row);
}
