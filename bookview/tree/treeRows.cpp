/*
 * Cuts a UTF-16 row into cells and converts record numbers to and from their "<id>:<seq>" text.
 * Cells point into the caller's string, which must stay alive and unchanged while they are in use.
 * Numbers are read back through toInt, and byte cells become strings in text.
 */
#include "bookview/tree/treeRows.h"

void treeRows::splitCells(const QString& row, Cells<QChar>& cells)
{
    cells.clear();
    const QChar* p = row.constData();
    const qsizetype size = row.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (p[i] == QLatin1Char('|') && isDelimiter(p, i, size, ',')) {
            cells.append({p + start, i - start});
            // The delimiter is three characters long; with the loop's own step, i lands on start.
            start = i + 3;
            i += 2;
        }
    }
    // No delimiter follows the last cell, so even an empty row yields one empty cell.
    cells.append({p + start, size - start});
}

QString treeRows::userData(int recId, int seq)
{
    // Digits written backwards from the end of a buffer that holds two ints.
    QChar buffer[24];
    int at = 24;
    const auto put = [&buffer, &at](int value) {
        const bool negative = value < 0;
        // Negating as unsigned keeps the smallest int defined, since no int holds its magnitude.
        unsigned int u = negative ? 0u - unsigned(value) : unsigned(value);
        do {
            buffer[--at] = QLatin1Char(char('0' + u % 10));
            u /= 10;
        } while (u);
        if (negative)
            buffer[--at] = QLatin1Char('-');
    };
    // The sequence goes first because digits run backwards: 12 and -3 are stored as 3, -, :, 2, 1
    // and read "12:-3".
    put(seq);
    buffer[--at] = QLatin1Char(':');
    put(recId);
    return QString(buffer + at, 24 - at);
}

int treeRows::userDataPart(const QString& text, int part)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0 || text.indexOf(QLatin1Char(':'), colon + 1) >= 0)
        return 0;
    bool ok = false;
    const QChar* p = text.constData();
    const Cell<QChar> cell
        = part == 0 ? Cell<QChar> {p, colon} : Cell<QChar> {p + colon + 1, text.size() - colon - 1};
    const int value = toInt(cell, &ok);
    return ok ? value : 0;
}

// ASCII, the common case, is widened as Latin-1, which costs half of
// decoding UTF-8.
QString treeRows::text(Cell<char> cell)
{
    const char* p = cell.data;
    const char* end = p + cell.size;
    quint64 high = 0;
    for (; end - p >= 8; p += 8) {
        quint64 x;
        memcpy(&x, p, 8);
        high |= x;
    }
    for (; p < end; ++p)
        high |= static_cast<unsigned char>(*p);
    // The tail's bytes were gathered in the lowest byte, which the mask covers too.
    if (high & 0x8080808080808080ULL)
        return QString::fromUtf8(cell.data, int(cell.size));
    return QString::fromLatin1(cell.data, int(cell.size));
}
