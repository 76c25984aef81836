/*
 * Reads a load-tree answer by a single scan over its bytes, which accepts just a flat object of
 * plain strings, and hands whatever the scan rejects to QJsonDocument. A number, boolean or null
 * as a value ends the scan, so the status, damage and null flags are set on the second path alone.
 */
#include "bookview/tree/treeAnswer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A JSON string at p without escapes or control characters: its contents'
// bounds, p moved past its closing quote. False for anything else.
bool plainString(const char*& p, const char* end, const char** start, const char** stop)
{
    if (p >= end || *p != '"')
        return false;
    const char* s = p + 1;
    // The first quote is taken as the closing one. If it was escaped, a backslash stands before it
    // and the text is rejected, so the wrong end is never used.
    const auto* quote = static_cast<const char*>(memchr(s, '"', size_t(end - s)));
    if (!quote || memchr(s, '\\', size_t(quote - s)))
        return false;
    // A control character (below 0x20) anywhere, eight bytes at a time: a
    // byte below n sets its top bit in (x - n per byte) & ~x.
    const char* c = s;
    for (; quote - c >= 8; c += 8) {
        quint64 x;
        memcpy(&x, c, 8);
        // A line feed, 0x0A, gives 0xEA and is caught; bytes from 0x80 up, as in UTF-8 letters,
        // are masked out by ~x. A borrow into the next byte starts only at a byte below 0x20,
        // which is a hit already.
        if ((x - 0x2020202020202020ULL) & ~x & 0x8080808080808080ULL)
            return false;
    }
    for (; c < quote; ++c)
        if (static_cast<unsigned char>(*c) < 0x20)
            return false;
    *start = s;
    *stop = quote;
    p = quote + 1;
    return true;
}

// May stop at end, so callers compare p with end before they read a byte.
void skipBlanks(const char*& p, const char* end)
{
    while (p < end && isBlank(*p))
        ++p;
}
} // namespace

treeAnswer treeAnswer::read(const QByteArray& json)
{
    treeAnswer out;
    if (readPlain(json, out))
        return out;
    // The scan may have filled some members before it gave up; they must not mix with the
    // document's.
    out = treeAnswer();
    const QJsonObject obj = QJsonDocument::fromJson(json).object();
    const QJsonValue columns = obj.value(QStringLiteral("columns"));
    const QJsonValue tree = obj.value(QStringLiteral("tree"));
    const QJsonValue filterTypes = obj.value(QStringLiteral("filterTypes"));
    // A missing member is undefined, not null, and does not set the flag.
    out.hasNull = columns.isNull() || tree.isNull() || filterTypes.isNull();
    out.columns = columns.toString();
    out.tree = tree.toString();
    out.filterTypes = filterTypes.toString();
    out.bookmarks = obj.value(QStringLiteral("bookmarks")).toString();
    out.failed = obj.value(QStringLiteral("status")).toInt(0) == 1;
    out.damaged = obj.value(QStringLiteral("damaged")).toBool(false);
    out.error = obj.value(QStringLiteral("error")).toString();
    return out;
}

bool treeAnswer::readPlain(const QByteArray& json, treeAnswer& out)
{
    const char* p = json.constData();
    const char* end = p + json.size();
    skipBlanks(p, end);
    if (p >= end || *p++ != '{')
        return false;
    unsigned seen = 0;
    skipBlanks(p, end);
    if (p < end && *p == '}') {
        ++p;
    } else {
        while (true) {
            const char *keyStart, *keyStop, *valueStart, *valueStop;
            skipBlanks(p, end);
            if (!plainString(p, end, &keyStart, &keyStop))
                return false;
            skipBlanks(p, end);
            if (p >= end || *p++ != ':')
                return false;
            skipBlanks(p, end);
            if (!plainString(p, end, &valueStart, &valueStop))
                return false;
            const QByteArray key = QByteArray::fromRawData(keyStart, int(keyStop - keyStart));
            QString* member = nullptr;
            // Stays 0 for an unknown key, whose text is checked and then skipped, even when
            // repeated.
            unsigned bit = 0;
            if (key == "columns")
                member = &out.columns, bit = 1;
            else if (key == "tree")
                bit = 2;
            else if (key == "filterTypes")
                member = &out.filterTypes, bit = 4;
            else if (key == "bookmarks")
                member = &out.bookmarks, bit = 8;
            // The tree's bytes are wrapped without a copy, so the answer's buffer must outlive
            // treeUtf8; the other members are decoded into their own strings.
            if (bit) {
                // A repeated member is left to the document's own rules.
                if (seen & bit)
                    return false;
                seen |= bit;
                if (member)
                    *member = QString::fromUtf8(valueStart, int(valueStop - valueStart));
                else
                    out.treeUtf8 = QByteArray::fromRawData(valueStart, int(valueStop - valueStart));
            }
            skipBlanks(p, end);
            if (p < end && *p == ',') {
                // The next round demands a key, so a comma before the closing brace is rejected.
                ++p;
                continue;
            }
            if (p < end && *p == '}') {
                ++p;
                break;
            }
            return false;
        }
    }
    skipBlanks(p, end);
    if (p != end)
        return false;
    // An answer without a tree member still needs a non-null array here, since null says that the
    // rows are in `tree`.
    if (out.treeUtf8.isNull())
        out.treeUtf8 = QByteArray("");
    return true;
}
