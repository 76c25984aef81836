/*
 * Lifts long string values out of a JSON object before it is parsed, so that the parser sees them
 * as empty strings. A light scan, membersOf(), records where each top-level value lies; emptied()
 * then builds the shortened text, and rawOf() gives the bytes between a value's quotes as a view
 * into the caller's text. That text must therefore outlive the raw values. The scan checks only
 * what it needs to find the members, and leaves other values in the shortened text for the parser
 * to judge.
 */
#include "engine/requests/JsonStringMember.h"

#include "engine/requests/PayloadJson.h"

#include <QJsonDocument>
#include <QSet>

#include <vector>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void skipSpace(const char*& p, const char* end)
{
    while (p < end && isSpace(*p))
        ++p;
}

// Steps over a string whose opening quote p is on; false when it never ends.
bool skipString(const char*& p, const char* end)
{
    for (++p; p < end; ++p) {
        if (*p == '\\') {
            // The byte after a backslash is passed over unseen, so an escaped quote does not end
            // the string.
            if (++p >= end)
                return false;
        } else if (*p == '"') {
            ++p;
            return true;
        }
    }
    return false;
}

// Steps over one value of any kind, nested ones counted without recursion;
// what the value holds is left to the parser of the rest.
bool skipValue(const char*& p, const char* end)
{
    if (p >= end)
        return false;
    if (*p == '"')
        return skipString(p, end);
    if (*p != '{' && *p != '[') {
        const char* start = p;
        while (p < end && !isSpace(*p) && *p != ',' && *p != '}' && *p != ']' && *p != '"' && *p != '{'
            && *p != '[' && *p != ':')
            ++p;
        // Nothing stepped over means the value is absent, as in {"a":,}.
        return p > start;
    }
    // Both kinds of bracket share one count: {"a":[1]} goes 1, 2, 1, 0. A mismatched pair such as
    // [} passes here and stays in the text for the parser.
    qint64 depth = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            // Strings are stepped over whole, so brackets inside them are not counted.
            if (!skipString(p, end))
                return false;
            continue;
        }
        ++p;
        if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 0)
            return true;
    }
    return false;
}

// Expects a code point up to 0x10FFFF that is no surrogate; unescape() sees to that. Example: 0xE9
// takes two bytes, 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
void appendUtf8(uint c, QByteArray* out)
{
    if (c < 0x80) {
        out->append(char(c));
    } else if (c < 0x800) {
        out->append(char(0xC0 | (c >> 6)));
        out->append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->append(char(0xE0 | (c >> 12)));
        out->append(char(0x80 | ((c >> 6) & 0x3F)));
        out->append(char(0x80 | (c & 0x3F)));
    } else {
        out->append(char(0xF0 | (c >> 18)));
        out->append(char(0x80 | ((c >> 12) & 0x3F)));
        out->append(char(0x80 | ((c >> 6) & 0x3F)));
        out->append(char(0x80 | (c & 0x3F)));
    }
}

// Four hexadecimal digits at p.
bool hex4(const char* p, const char* end, uint* value)
{
    if (end - p < 4)
        return false;
    uint v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= uint(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= uint(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= uint(c - 'A' + 10);
        else
            return false;
    }
    *value = v;
    return true;
}

// The length of the well-formed UTF-8 character at p, or 0.
int utf8Length(const unsigned char* p, const unsigned char* end)
{
    // The caller guarantees at least one byte at p.
    const unsigned lead = *p;
    int need;
    uint c;
    uint min;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong forms, and leads from 0xF5 on lie past 0x10FFFF, so
    // neither is accepted.
    if (lead >= 0xC2 && lead < 0xE0) {
        need = 1;
        c = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        need = 2;
        c = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        need = 3;
        c = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // The lead and `need` more bytes must all lie before the end.
    if (end - p <= need)
        return 0;
    for (int i = 1; i <= need; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms, values past Unicode's range and surrogates. E2 82 AC gives 0x20AC,
    // above its minimum of 0x800, and returns 3; E0 80 80 gives 0 and is refused.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return need + 1;
}

} // namespace

// Turns the bytes between a string's quotes into UTF-8; false on a bad escape or malformed UTF-8,
// with the output untouched. The result is assigned at the very end, so `raw` and `*utf8` may be
// the same object, as in readObject().
bool JsonStringMember::unescape(const QByteArray& raw, QByteArray* utf8)
{
    const auto* p = reinterpret_cast<const unsigned char*>(raw.constData());
    const auto* const end = p + raw.size();
    // Plain bytes are checked in place; the first escape starts a copy.
    const unsigned char* plain = p;
    bool copying = false;
    QByteArray out;
    while (p < end) {
        if (*p != '\\') {
            const int n = utf8Length(p, end);
            if (n == 0)
                return false;
            p += n;
            continue;
        }
        if (!copying) {
            out.reserve(raw.size());
            copying = true;
        }
        // Brings over the plain run before this escape, which is empty when two escapes follow
        // each other.
        out.append(reinterpret_cast<const char*>(plain), int(p - plain));
        if (++p >= end)
            return false;
        const char e = char(*p++);
        switch (e) {
        case '"':
        case '\\':
        case '/':
            out.append(e);
            break;
        case 'b':
            out.append('\b');
            break;
        case 'f':
            out.append('\f');
            break;
        case 'n':
            out.append('\n');
            break;
        case 'r':
            out.append('\r');
            break;
        case 't':
            out.append('\t');
            break;
        case 'u': {
            const char* at = reinterpret_cast<const char*>(p);
            const char* stop = reinterpret_cast<const char*>(end);
            uint c = 0;
            if (!hex4(at, stop, &c))
                return false;
            p += 4;
            if (c >= 0xD800 && c < 0xDC00) {
                uint low = 0;
                if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !hex4(at + 6, stop, &low) || low < 0xDC00
                    || low > 0xDFFF)
                    return false;
                p += 6;
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                return false;
            }
            appendUtf8(c, &out);
            break;
        }
        default:
            return false;
        }
        // The next plain run starts after the whole escape.
        plain = p;
    }
    // Without an escape nothing is copied: the result shares the input's data, and if that is a
    // view, so is the result.
    if (!copying) {
        *utf8 = raw;
        return true;
    }
    out.append(reinterpret_cast<const char*>(plain), int(p - plain));
    *utf8 = out;
    return true;
}

namespace {

// A member of the object: its name, unescaped, and where its value lies.
struct Member
{
    // May itself be a view into the scanned text, when the name has no escapes.
    QByteArray name;
    const char* value;
    const char* end;
};

// The members of the JSON object `text`, in order; false when the text is
// not an object of well-formed members.
bool membersOf(const QByteArray& text, std::vector<Member>* members)
{
    const char* const begin = text.constData();
    const char* const end = begin + text.size();
    const char* p = begin;
    skipSpace(p, end);
    if (p >= end || *p++ != '{')
        return false;
    for (bool first = true;; first = false) {
        skipSpace(p, end);
        // An empty object is fine, but a closing brace after a comma is not: {} passes and
        // {"a":1,} fails.
        if (p < end && *p == '}' && first) {
            ++p;
            break;
        }
        if (p >= end || *p != '"')
            return false;
        const char* keyStart = p + 1;
        if (!skipString(p, end))
            return false;
        QByteArray name;
        if (!JsonStringMember::unescape(QByteArray::fromRawData(keyStart, int(p - 1 - keyStart)), &name))
            return false;
        skipSpace(p, end);
        if (p >= end || *p++ != ':')
            return false;
        skipSpace(p, end);
        const char* value = p;
        if (!skipValue(p, end))
            return false;
        members->push_back({name, value, p});
        skipSpace(p, end);
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        if (p < end && *p == '}') {
            ++p;
            break;
        }
        return false;
    }
    skipSpace(p, end);
    // Anything but white space after the object makes the scan fail.
    return p == end;
}

bool isString(const Member& m)
{
    // skipValue() has stepped over at least one byte, so there is one to look at.
    return *m.value == '"';
}

// The text with the values of these string members emptied.
QByteArray emptied(const QByteArray& text, const std::vector<const Member*>& taken)
{
    // `taken` must be in text order, since each copy runs on from the previous value. Both quotes
    // are kept: with a taken, {"a":"xyz","b":1} becomes {"a":"","b":1}.
    QByteArray rest;
    const char* from = text.constData();
    for (const Member* m : taken) {
        rest.append(from, int(m->value + 1 - from));
        from = m->end - 1;
    }
    rest.append(from, int(text.constData() + text.size() - from));
    return rest;
}

QByteArray rawOf(const Member& m)
{
    return QByteArray::fromRawData(m.value + 1, int(m.end - 1 - (m.value + 1)));
}

} // namespace

// Fails when the key is missing, occurs twice or has a value that is no string. `*raw` is still
// escaped and unchecked, and points into `text`.
bool JsonStringMember::take(const QByteArray& text, const QByteArray& key, QByteArray* rest, QByteArray* raw)
{
    std::vector<Member> members;
    if (!membersOf(text, &members))
        return false;
    const Member* found = nullptr;
    for (const Member& m : members) {
        if (m.name != key)
            continue;
        if (found || !isString(m))
            return false;
        found = &m;
    }
    if (!found)
        return false;
    *raw = rawOf(*found);
    *rest = emptied(text, {found});
    return true;
}

bool JsonStringMember::takeLarge(
    const QByteArray& text, int minBytes, QByteArray* rest, QHash<QString, QByteArray>* raws)
{
    std::vector<Member> members;
    if (!membersOf(text, &members))
        return false;
    QSet<QByteArray> names;
    std::vector<const Member*> taken;
    for (const Member& m : members) {
        if (names.contains(m.name))
            return false; // the parser would keep one of them: left to it
        names.insert(m.name);
        // The length is that of the escaped bytes without the two quotes, so \n counts as two.
        if (isString(m) && m.end - m.value - 2 >= minBytes)
            taken.push_back(&m);
    }
    raws->clear();
    for (const Member* m : taken)
        raws->insert(QString::fromUtf8(m->name), rawOf(*m));
    *rest = emptied(text, taken);
    return true;
}

// Values of at least `minBytes` arrive unescaped in `inPlace`, and the returned object holds empty
// strings in their place. Those without escapes still point into `payload`, which has to outlive
// them.
QJsonObject JsonStringMember::readObject(
    const QByteArray& payload, int minBytes, QHash<QString, QByteArray>* inPlace, QString* error)
{
    QByteArray rest;
    bool taken = takeLarge(payload, minBytes, &rest, inPlace);
    for (QByteArray& raw : *inPlace)
        taken = taken && unescape(raw, &raw);
    // One value that cannot be unescaped gives up the whole shortcut: `inPlace` is emptied and the
    // full payload is parsed, so a value is not reported in one place and missing from the other.
    if (!taken)
        inPlace->clear();
    return PayloadJson::objectOf(taken ? rest : payload, error);
}
