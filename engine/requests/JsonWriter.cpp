#include "engine/requests/JsonWriter.h"

#include <climits>
#include <cstring>

namespace {

// Bytes copied as they are into JSON string contents: everything but control
// characters, quote and backslash (bytes of longer UTF-8 sequences included).
struct VerbatimBytes
{
    bool verbatim[256] = {};
    constexpr VerbatimBytes()
    {
        for (int c = 0x20; c < 0x100; ++c)
            verbatim[c] = c != '"' && c != '\\';
    }
    constexpr bool operator[](unsigned char c) const { return verbatim[c]; }
};
constexpr VerbatimBytes kVerbatim;

// The length of the escape of a byte that is not copied as it is.
int escapeLength(unsigned char c)
{
    switch (c) {
    case '"':
    case '\\':
    case '\n':
    case '\r':
    case '\t':
        return 2;
    default:
        return 6;
    }
}

} // namespace

JsonWriter::JsonWriter(qint64 reserve, qint64 limit)
    : m_limit(qBound(qint64(0), limit, MaxBytes))
{
    m_text.resize(int(qBound(qint64(0), reserve, m_limit)));
}

qint64 JsonWriter::grownCapacity(qint64 capacity, qint64 used, qint64 more, qint64 limit)
{
    if (capacity < 0 || used < 0 || more < 0 || limit < 0 || used > limit || more > limit - used)
        return -1;
    const qint64 needed = used + more;
    if (needed <= capacity)
        return capacity;
    // Doubled, without passing the limit.
    const qint64 doubled = capacity > limit / 2 ? limit : 2 * capacity;
    return qMax(needed, doubled);
}

bool JsonWriter::ensure(qint64 more)
{
    if (m_overflowed)
        return false;
    const qint64 capacity = grownCapacity(m_text.size(), m_size, more, m_limit);
    if (capacity < 0) {
        m_overflowed = true;
        return false;
    }
    if (capacity > m_text.size())
        m_text.resize(int(capacity));
    return true;
}

void JsonWriter::raw(const char* ascii, qint64 size)
{
    if (!ensure(size))
        return;
    memcpy(m_text.data() + m_size, ascii, size_t(size));
    m_size += size;
}

void JsonWriter::integer(qint64 value)
{
    char digits[24];
    char* end = digits + sizeof digits;
    char* d = end;
    // The magnitude in unsigned arithmetic also covers the smallest value.
    quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        *--d = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--d = '-';
    raw(d, end - d);
}

namespace {

// Writes the escape of a byte that is not copied as it is; returns the end.
char* writeEscape(char* p, unsigned char c)
{
    static const char hex[] = "0123456789abcdef";
    *p++ = '\\';
    switch (c) {
    case '"':
    case '\\':
        *p++ = char(c);
        break;
    case '\n':
        *p++ = 'n';
        break;
    case '\r':
        *p++ = 'r';
        break;
    case '\t':
        *p++ = 't';
        break;
    default:
        for (char d : {'u', '0', '0', hex[c >> 4], hex[c & 15]})
            *p++ = d;
    }
    return p;
}

// The end of the run of bytes from `i` that are copied as they are.
qint64 verbatimRunEnd(const unsigned char* in, qint64 i, qint64 size)
{
    while (i < size && kVerbatim[in[i]])
        ++i;
    return i;
}

} // namespace

void JsonWriter::escapedUtf8(const char* text, qint64 size)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    // When the bound leaves room for the worst case (every byte escaped to
    // six), the text goes in at one pass without a check per run: the bulk
    // of every book.
    if (size >= 0 && !m_overflowed && size <= (m_limit - m_size) / 6 && ensure(6 * size)) {
        char* const start = m_text.data();
        char* p = start + m_size;
        for (qint64 i = 0; i < size;) {
            const qint64 run = verbatimRunEnd(in, i, size);
            memcpy(p, text + i, size_t(run - i));
            p += run - i;
            i = run;
            if (i < size)
                p = writeEscape(p, in[i++]);
        }
        m_size = p - start;
        return;
    }
    // Near the bound: each run and escape in turn, until one does not fit.
    for (qint64 i = 0; i < size && !m_overflowed;) {
        const qint64 run = verbatimRunEnd(in, i, size);
        raw(text + i, run - i);
        i = run;
        if (i < size && ensure(6)) {
            char* const at = m_text.data() + m_size;
            m_size += writeEscape(at, in[i]) - at;
        }
        ++i;
    }
}

void JsonWriter::escaped(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    escapedUtf8(bytes.constData(), bytes.size());
}

QByteArray JsonWriter::take()
{
    m_text.resize(int(m_size));
    return std::move(m_text);
}

qint64 JsonWriter::escapedSize(const char* text, qint64 size)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    qint64 total = 0;
    for (qint64 i = 0; i < size; ++i)
        total += kVerbatim[in[i]] ? 1 : escapeLength(in[i]);
    return total;
}

qint64 JsonWriter::escapedSize(const QString& text)
{
    const ushort* units = text.utf16();
    const qint64 size = text.size();
    qint64 total = 0;
    for (qint64 i = 0; i < size; ++i) {
        const ushort u = units[i];
        if (u < 0x80)
            total += kVerbatim[uchar(u)] ? 1 : escapeLength(uchar(u));
        else if (u < 0x800)
            total += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            total += 4;
            ++i;
        } else
            total += 3; // also a lone surrogate, written as a replacement character
    }
    return total;
}
