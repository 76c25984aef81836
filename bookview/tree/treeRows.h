#pragma once

#include <QString>
#include <QVarLengthArray>

#include <cstring>

#include "bookview/tree/recordTable.h"

// Reads the rows of a load-tree answer where they stand, without splitting
// the text into strings: rows are joined by "||:", cells by "||,". Empty rows
// are skipped, empty cells kept, as the answer's splits do. The text is
// UTF-16 (QChar) or the answer's UTF-8 bytes (char): the delimiters are
// ASCII, which no byte of a longer UTF-8 sequence can be.
class treeRows
{
public:
    template <typename Char> struct Cell
    {
        const Char* data;
        qsizetype size;
    };
    template <typename Char> using Cells = QVarLengthArray<Cell<Char>, 16>;

    // Calls row(cells) for every non-empty row of the text; returns their
    // count.
    template <typename Char, typename RowFn>
    static int forEachRow(const Char* text, qsizetype size, RowFn&& row);

    // The cells of one row (already cut from the others at "||:").
    static void splitCells(const QString& row, Cells<QChar>& cells);

    // Appends a row of exactly cellCount cells, at least seven, whose id,
    // parent and sequence are integers, to the table; false (and nothing
    // appended) for any other row.
    template <typename Char>
    static bool readRecord(const Cells<Char>& cells, int cellCount, recordTable& table);

    // QString::toInt's reading of a cell (blanks around, sign), without
    // copying the common form.
    template <typename Char> static int toInt(Cell<Char> cell, bool* ok);

    // "<id>:<seq>" and its reading: part 0 or 1 as QString::toInt reads it,
    // 0 unless the text has exactly one colon.
    static QString userData(int recId, int seq);
    static int userDataPart(const QString& text, int part);

private:
    static ushort code(QChar c) { return c.unicode(); }
    static ushort code(char c) { return static_cast<unsigned char>(c); }
    // Position of the next '|' at or after i, or size.
    static qsizetype nextBar(const QChar* p, qsizetype i, qsizetype size)
    {
        while (i < size && p[i] != QLatin1Char('|'))
            ++i;
        return i;
    }
    static qsizetype nextBar(const char* p, qsizetype i, qsizetype size)
    {
        // Most cells are a few bytes long: those are looked at in place, the
        // library's search takes the rest.
        for (const qsizetype near = qMin(size, i + 16); i < near; ++i)
            if (p[i] == '|')
                return i;
        const void* bar = i < size ? memchr(p + i, '|', size_t(size - i)) : nullptr;
        return bar ? static_cast<const char*>(bar) - p : size;
    }
    // toInt's reading of any other form.
    template <typename Char> Q_NEVER_INLINE static int longInt(Cell<Char> cell, bool* ok)
    {
        return text(cell).toInt(ok);
    }
    static QString text(Cell<QChar> cell) { return QString(cell.data, int(cell.size)); }
    static QString text(Cell<char> cell);
    template <typename Char> static bool isDelimiter(const Char* p, qsizetype at, qsizetype size, char kind)
    {
        return at + 2 < size && code(p[at + 1]) == '|' && code(p[at + 2]) == ushort(kind);
    }
};

template <typename Char, typename RowFn> int treeRows::forEachRow(const Char* p, qsizetype size, RowFn&& row)
{
    Cells<Char> cells;
    int count = 0;
    qsizetype rowStart = 0;
    qsizetype cellStart = 0;
    qsizetype i = 0;
    // "||:" and "||," never overlap, so one scan for the earlier of the two
    // cuts the text as splitting rows first and cells after would.
    while (true) {
        i = nextBar(p, i, size);
        const bool end = i >= size;
        if (!end && isDelimiter(p, i, size, ',')) {
            cells.append({p + cellStart, i - cellStart});
            i += 3;
            cellStart = i;
            continue;
        }
        if (end || isDelimiter(p, i, size, ':')) {
            const qsizetype stop = end ? size : i;
            if (stop > rowStart) {
                cells.append({p + cellStart, stop - cellStart});
                ++count;
                row(static_cast<const Cells<Char>&>(cells));
            }
            cells.clear();
            if (end)
                break;
            i += 3;
            rowStart = cellStart = i;
            continue;
        }
        ++i;
    }
    return count;
}

template <typename Char> int treeRows::toInt(Cell<Char> cell, bool* ok)
{
    const Char* p = cell.data;
    const qsizetype size = cell.size;
    const bool negative = size > 1 && code(p[0]) == '-';
    qsizetype i = negative ? 1 : 0;
    // Up to nine digits cannot overflow; everything else goes the long way.
    if (size > i && size - i <= 9) {
        unsigned value = 0;
        for (; i < size; ++i) {
            const unsigned digit = unsigned(code(p[i])) - '0';
            if (digit > 9)
                return longInt(cell, ok);
            value = value * 10 + digit;
        }
        *ok = true;
        return negative ? -int(value) : int(value);
    }
    return longInt(cell, ok);
}

template <typename Char>
bool treeRows::readRecord(const Cells<Char>& cells, int cellCount, recordTable& table)
{
    if (cells.size() != cellCount || cells.size() < 7)
        return false;
    bool idOk = false, parOk = false, seqOk = false;
    const int recId = toInt(cells[0], &idOk);
    const int parId = toInt(cells[1], &parOk);
    const int seq = toInt(cells[2], &seqOk);
    if (!idOk || !parOk || !seqOk)
        return false;
    bool delOk = false;
    const bool del = toInt(cells[4], &delOk) != 0;
    table.append(recId, parId, seq, del, cells[3].data, cells[3].size, cells[5].data, cells[5].size,
        cells[6].data, cells[6].size);
    return true;
}
