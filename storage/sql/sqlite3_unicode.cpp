#include "storage/sql/sqlite3_unicode.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

#include "storage/sql/sqlite3_unicode_tables.inc"

constexpr int kMaxPatternBytes = SQLITE3_UNICODE_MAX_PATTERN_BYTES;
constexpr uint32_t kReplacement = 0xFFFD;
constexpr unsigned short kUnchanged = 0xFFFF;

// Two-stage look-up: index[c >> shift] names a block; the block's position
// array (block size + 1 bytes) gives the start of c's entry in the block's
// data; an entry of one unit 0xFFFF means "unchanged".
struct CharTable
{
    const unsigned char* index;
    const unsigned char* pos;
    const unsigned short* start;
    const unsigned short* data;
    unsigned shift;
};

const CharTable kFold = {ku_fold_index, ku_fold_pos, ku_fold_start, ku_fold_data, 5};
const CharTable kLower = {ku_lower_index, ku_lower_pos, ku_lower_start, ku_lower_data, 5};
const CharTable kUpper = {ku_case_index, ku_case_pos, ku_upper_start, ku_upper_data, 6};
const CharTable kTitle = {ku_case_index, ku_case_pos, ku_title_start, ku_title_data, 6};
const CharTable kUnaccent = {ku_unaccent_index, ku_unaccent_pos, ku_unaccent_start, ku_unaccent_data, 5};

// The entry of unit c, or nullptr when c maps to itself.
const unsigned short* entry(const CharTable& t, unsigned short c, unsigned* len)
{
    const unsigned size = 1u << t.shift;
    const unsigned block = t.index[c >> t.shift];
    const unsigned char* pos = t.pos + block * (size + 1);
    const unsigned off = c & (size - 1);
    const unsigned a = pos[off];
    const unsigned n = pos[off + 1] - a;
    const unsigned short* e = t.data + t.start[block] + a;
    if (n == 1 && e[0] == kUnchanged)
        return nullptr;
    *len = n;
    return e;
}

unsigned short mapUnit(const CharTable& t, unsigned short c)
{
    unsigned n = 0;
    const unsigned short* e = entry(t, c, &n);
    return e ? e[0] : c;
}

// Comparison key of LIKE and NOCASE. Characters beyond the basic plane keep
// their whole code point so that they never equal a basic-plane letter.
uint32_t compareKey(uint32_t cp)
{
    if (cp > 0xFFFF)
        return cp;
    unsigned short k = static_cast<unsigned short>(cp);
    if (k >= 0x80)
        k = mapUnit(kUnaccent, k);
    return mapUnit(kFold, k);
}

// Reads one character of UTF-8 from [p, end) and advances p. Malformed and
// over-long sequences, surrogates, U+FFFE and U+FFFF read as U+FFFD.
uint32_t readUtf8(const unsigned char*& p, const unsigned char* end)
{
    const unsigned lead = *p++;
    if (lead < 0x80)
        return lead;
    unsigned need;
    uint32_t c;
    uint32_t min;
    if (lead >= 0xC0 && lead < 0xE0) {
        need = 1;
        c = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        need = 2;
        c = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        need = 3;
        c = lead & 0x07;
        min = 0x10000;
    } else {
        return kReplacement; // stray continuation byte or invalid lead
    }
    for (unsigned i = 0; i < need; ++i) {
        if (p >= end || (*p & 0xC0) != 0x80)
            return kReplacement;
        c = (c << 6) | (*p++ & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
        return kReplacement;
    return c;
}

// Reads one character of UTF-16 (machine byte order) from units [i, n).
uint32_t readUtf16(const unsigned char* base, int& i, int n)
{
    auto unit = [base](int k) {
        uint16_t u;
        std::memcpy(&u, base + 2 * k, 2);
        return u;
    };
    const uint32_t c = unit(i++);
    if (c >= 0xD800 && c < 0xDC00 && i < n) {
        const uint32_t d = unit(i);
        if (d >= 0xDC00 && d < 0xE000) {
            ++i;
            return 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        }
    }
    return c;
}

// Keys of the ASCII characters, looked up instead of the two-stage tables.
struct AsciiKeys
{
    AsciiKeys()
    {
        for (unsigned c = 0; c < 128; ++c)
            key[c] = compareKey(c);
    }
    uint32_t key[128];
};

const AsciiKeys kAscii;

// compareKey(readUtf8(p, end)), with ASCII read from the table.
inline uint32_t readKey(const unsigned char*& p, const unsigned char* end)
{
    const unsigned b = *p;
    if (b < 0x80) {
        ++p;
        return kAscii.key[b];
    }
    return compareKey(readUtf8(p, end));
}

// Steps over one character of UTF-8 as readUtf8 would.
inline void skipChar(const unsigned char*& p, const unsigned char* end)
{
    if (*p < 0x80)
        ++p;
    else
        readUtf8(p, end);
}

// ---- LIKE ------------------------------------------------------------------

// Key comparisons made by LIKE on this thread (see sqlite3_unicode_like_comparisons).
thread_local uint64_t likeComparisons = 0;

inline bool sameKey(uint32_t a, uint32_t b)
{
    ++likeComparisons;
    return a == b;
}

struct PatternToken
{
    enum Kind : uint32_t { Literal, AnyOne, Broken } kind;
    uint32_t key;
};

// A run of tokens between two "%" (or an end of the pattern). A run of
// literals alone carries its failure table, so that it is found in one pass
// over the text.
struct PatternPiece
{
    std::vector<PatternToken> tokens;
    bool literalOnly = true;
    std::vector<uint32_t> failure; // for literalOnly: longest proper border of tokens[0..i]
};

// A pattern read once into pieces and kept with the statement for the rows
// that follow; the source bytes and escape tell whether it still applies.
// pieces.size() is the number of "%" plus one.
struct CompiledPattern
{
    std::string source;
    bool hasEscape = false;
    uint32_t escape = 0;
    bool broken = false; // an escape at the end: it never matches
    std::vector<PatternPiece> pieces;

    bool matches(const unsigned char* p, const unsigned char* pe, bool esc, uint32_t e) const
    {
        return esc == hasEscape && (!esc || e == escape) && source.size() == static_cast<size_t>(pe - p)
            && std::memcmp(source.data(), p, source.size()) == 0;
    }
};

void buildFailure(PatternPiece& piece)
{
    const std::vector<PatternToken>& t = piece.tokens;
    piece.failure.assign(t.size(), 0);
    uint32_t k = 0;
    for (size_t i = 1; i < t.size(); ++i) {
        while (k > 0 && t[i].key != t[k].key)
            k = piece.failure[k - 1];
        if (t[i].key == t[k].key)
            ++k;
        piece.failure[i] = k;
    }
}

// Reads the pattern [p, pe); the escape character makes the next character
// literal ("%" and "_" included). An escape at the end never matches.
void compilePattern(
    CompiledPattern& out, const unsigned char* p, const unsigned char* pe, bool hasEscape, uint32_t escape)
{
    out.source.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(pe - p));
    out.hasEscape = hasEscape;
    out.escape = escape;
    out.broken = false;
    out.pieces.assign(1, PatternPiece());
    while (p < pe) {
        uint32_t c = readUtf8(p, pe);
        PatternPiece& piece = out.pieces.back();
        if (hasEscape && c == escape) {
            if (p >= pe) {
                out.broken = true;
                break;
            }
            c = readUtf8(p, pe);
            piece.tokens.push_back({PatternToken::Literal, compareKey(c)});
        } else if (c == '%') {
            out.pieces.emplace_back();
        } else if (c == '_') {
            piece.tokens.push_back({PatternToken::AnyOne, 0});
            piece.literalOnly = false;
        } else {
            piece.tokens.push_back({PatternToken::Literal, compareKey(c)});
        }
    }
    for (size_t i = 1; i + 1 < out.pieces.size(); ++i)
        if (out.pieces[i].literalOnly)
            buildFailure(out.pieces[i]);
}

// Matches the piece at s exactly and advances s past it; false when the
// text ends first or a literal differs.
bool matchAt(const PatternPiece& piece, const unsigned char*& s, const unsigned char* se)
{
    for (const PatternToken& t : piece.tokens) {
        if (s >= se)
            return false;
        if (t.kind == PatternToken::AnyOne)
            skipChar(s, se);
        else if (!sameKey(t.key, readKey(s, se)))
            return false;
    }
    return true;
}

// Finds the first place at or after s where a piece of literals matches and
// moves s past it, reading each character of the text once.
bool findLiterals(const PatternPiece& piece, const unsigned char*& s, const unsigned char* se)
{
    const std::vector<PatternToken>& t = piece.tokens;
    const uint32_t m = static_cast<uint32_t>(t.size());
    uint32_t k = 0;
    while (s < se) {
        const uint32_t key = readKey(s, se);
        while (k > 0 && !sameKey(t[k].key, key))
            k = piece.failure[k - 1];
        if (sameKey(t[k].key, key) && ++k == m)
            return true;
    }
    return false;
}

// Finds the first place at or after s where a piece holding "_" matches
// and moves s past it. A place is tried only where the text holds the
// piece's first literal.
bool findWithAnyOne(const PatternPiece& piece, const unsigned char*& s, const unsigned char* se)
{
    size_t lead = 0;
    while (lead < piece.tokens.size() && piece.tokens[lead].kind == PatternToken::AnyOne)
        ++lead;
    const bool hasLiteral = lead < piece.tokens.size();
    const unsigned char* start = s;
    const unsigned char* at = s; // lead characters after start
    for (size_t i = 0; i < lead; ++i) {
        if (at >= se)
            return false;
        skipChar(at, se);
    }
    for (;;) {
        while (hasLiteral) {
            if (at >= se)
                return false;
            const unsigned char* next = at;
            if (sameKey(readKey(next, se), piece.tokens[lead].key))
                break;
            at = next;
            skipChar(start, se);
        }
        const unsigned char* p = start;
        if (matchAt(piece, p, se)) {
            s = p;
            return true;
        }
        if (at >= se)
            return false;
        skipChar(at, se);
        skipChar(start, se);
    }
}

// True when the text [s, se) ends with the piece (and is long enough).
bool matchesEnd(const PatternPiece& piece, const unsigned char* s, const unsigned char* se)
{
    const size_t m = piece.tokens.size();
    if (m == 0)
        return true;
    // The starts of the last m characters, kept in a ring.
    std::vector<const unsigned char*> starts(m);
    size_t count = 0;
    while (s < se) {
        starts[count % m] = s;
        skipChar(s, se);
        ++count;
    }
    if (count < m)
        return false;
    const unsigned char* from = starts[count % m];
    return matchAt(piece, from, se) && from == se;
}

// Matches text [s, se) against the pattern: the first piece at the start,
// the last at the end, each one between at its first place after the one
// before it. That first place leaves the most text to the pieces that
// follow, so the answer is the one a full search gives; literal pieces are
// found in time linear in the text.
bool likeMatch(const CompiledPattern& pattern, const unsigned char* s, const unsigned char* se)
{
    if (pattern.broken)
        return false;
    const std::vector<PatternPiece>& pieces = pattern.pieces;
    if (!matchAt(pieces.front(), s, se))
        return false;
    if (pieces.size() == 1)
        return s == se;
    for (size_t i = 1; i + 1 < pieces.size(); ++i) {
        const PatternPiece& piece = pieces[i];
        if (piece.tokens.empty())
            continue;
        if (!(piece.literalOnly ? findLiterals(piece, s, se) : findWithAnyOne(piece, s, se)))
            return false;
    }
    return matchesEnd(pieces.back(), s, se);
}

// Character count of a UTF-8 text, up to its end or the first zero byte.
int utf8Length(const unsigned char* z, const unsigned char* end)
{
    int n = 0;
    while (z < end && *z) {
        readUtf8(z, end);
        ++n;
    }
    return n;
}

const unsigned char* textEnd(const unsigned char* z, int bytes)
{
    const void* zero = std::memchr(z, 0, static_cast<size_t>(bytes));
    return zero ? static_cast<const unsigned char*>(zero) : z + bytes;
}

void deletePattern(void* p)
{
    delete static_cast<CompiledPattern*>(p);
}

void likeFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const unsigned char* pattern = sqlite3_value_text(argv[0]);
    const int patternBytes = sqlite3_value_bytes(argv[0]);
    const unsigned char* text = sqlite3_value_text(argv[1]);
    const int textBytes = sqlite3_value_bytes(argv[1]);
    if (patternBytes > kMaxPatternBytes) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    bool hasEscape = false;
    uint32_t escape = 0;
    if (argc == 3) {
        const unsigned char* e = sqlite3_value_text(argv[2]);
        if (!e)
            return; // NULL escape: NULL result
        const unsigned char* eEnd = textEnd(e, sqlite3_value_bytes(argv[2]));
        if (utf8Length(e, eEnd) != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = readUtf8(e, eEnd);
        hasEscape = true;
    }
    if (!pattern || !text)
        return;
    const unsigned char* patternEnd = textEnd(pattern, patternBytes);
    const auto* kept = static_cast<const CompiledPattern*>(sqlite3_get_auxdata(ctx, 0));
    if (kept && kept->matches(pattern, patternEnd, hasEscape, escape)) {
        sqlite3_result_int(ctx, likeMatch(*kept, text, textEnd(text, textBytes)) ? 1 : 0);
        return;
    }
    try {
        std::unique_ptr<CompiledPattern> fresh(new CompiledPattern);
        compilePattern(*fresh, pattern, patternEnd, hasEscape, escape);
        sqlite3_result_int(ctx, likeMatch(*fresh, text, textEnd(text, textBytes)) ? 1 : 0);
        // Kept for the next row; the engine drops it when the pattern changes.
        sqlite3_set_auxdata(ctx, 0, fresh.release(), deletePattern);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    }
}

// ---- Case and accent functions --------------------------------------------

// The UTF-16 text of a value up to its first zero unit; null for SQL NULL.
const uint16_t* utf16Arg(sqlite3_value* v, int* units)
{
    *units = 0;
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return nullptr;
    static const uint16_t kEmpty[1] = {0};
    const auto* z = static_cast<const uint16_t*>(sqlite3_value_text16(v));
    if (!z)
        return kEmpty; // zero-length blob; an OOM here fails the statement
    const int n = sqlite3_value_bytes16(v) / 2;
    int k = 0;
    while (k < n && z[k])
        ++k;
    *units = k;
    return z;
}

void mapFunc(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const auto* t = static_cast<const CharTable*>(sqlite3_user_data(ctx));
    int n = 0;
    const uint16_t* in = utf16Arg(argv[0], &n);
    if (!in)
        return;
    auto* out = static_cast<uint16_t*>(sqlite3_malloc64(2 * static_cast<sqlite3_uint64>(n) + 2));
    if (!out) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    for (int i = 0; i < n; ++i)
        out[i] = mapUnit(*t, in[i]);
    sqlite3_result_text16(ctx, out, 2 * n, sqlite3_free);
}

void unaccentFunc(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    int n = 0;
    const uint16_t* in = utf16Arg(argv[0], &n);
    if (!in)
        return;
    sqlite3_uint64 total = 0;
    for (int i = 0; i < n; ++i) {
        unsigned len = 1;
        entry(kUnaccent, in[i], &len);
        total += len;
    }
    if (total > 0x3FFFFFFF) {
        sqlite3_result_error_toobig(ctx);
        return;
    }
    auto* out = static_cast<uint16_t*>(sqlite3_malloc64(2 * total + 2));
    if (!out) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    uint16_t* w = out;
    for (int i = 0; i < n; ++i) {
        unsigned len = 0;
        if (const unsigned short* e = entry(kUnaccent, in[i], &len)) {
            std::memcpy(w, e, 2 * len);
            w += len;
        } else {
            *w++ = in[i];
        }
    }
    sqlite3_result_text16(ctx, out, static_cast<int>(2 * total), sqlite3_free);
}

void versionFunc(sqlite3_context* ctx, int, sqlite3_value**)
{
    sqlite3_result_text(ctx, "5.1.0.12", -1, SQLITE_STATIC);
}

// ---- NOCASE ----------------------------------------------------------------

int collateUtf8(void*, int n1, const void* a, int n2, const void* b)
{
    const auto* p1 = static_cast<const unsigned char*>(a);
    const auto* p2 = static_cast<const unsigned char*>(b);
    const unsigned char* e1 = p1 + n1;
    const unsigned char* e2 = p2 + n2;
    const int shorter = n1 < n2 ? n1 : n2;
    const unsigned char* l1 = p1 + shorter;
    const unsigned char* l2 = p2 + shorter;
    while (p1 < l1 && p2 < l2) {
        const uint32_t k1 = readKey(p1, e1);
        const uint32_t k2 = readKey(p2, e2);
        if (k1 != k2)
            return static_cast<int>(k1) - static_cast<int>(k2);
        if (p1 < e1 && *p1 == 0)
            break;
    }
    return n1 - n2;
}

int collateUtf16(void*, int n1, const void* a, int n2, const void* b)
{
    const auto* z1 = static_cast<const unsigned char*>(a);
    const auto* z2 = static_cast<const unsigned char*>(b);
    const int u1 = n1 / 2;
    const int u2 = n2 / 2;
    const int shorter = u1 < u2 ? u1 : u2;
    int i1 = 0;
    int i2 = 0;
    while (i1 < shorter && i2 < shorter) {
        const uint32_t k1 = compareKey(readUtf16(z1, i1, u1));
        const uint32_t k2 = compareKey(readUtf16(z2, i2, u2));
        if (k1 != k2)
            return static_cast<int>(k1) - static_cast<int>(k2);
        if (i1 < u1 && z1[2 * i1] == 0 && z1[2 * i1 + 1] == 0)
            break;
    }
    return n1 - n2;
}

} // namespace

extern "C" sqlite3_uint64 sqlite3_unicode_like_comparisons(void)
{
    return likeComparisons;
}

extern "C" int sqlite3_unicode_init(sqlite3* db)
{
    struct Function
    {
        const char* name;
        int args;
        const void* table;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    };
    static const Function kFunctions[] = {
        {"unicode_version", 0, nullptr, versionFunc},
        {"like", 2, nullptr, likeFunc},
        {"like", 3, nullptr, likeFunc},
        {"fold", 1, &kFold, mapFunc},
        {"lower", 1, &kLower, mapFunc},
        {"upper", 1, &kUpper, mapFunc},
        {"title", 1, &kTitle, mapFunc},
        {"unaccent", 1, nullptr, unaccentFunc},
    };
    for (const Function& f : kFunctions) {
        const int rc = sqlite3_create_function(db, f.name, f.args, SQLITE_ANY | SQLITE_DETERMINISTIC,
            const_cast<void*>(f.table), f.fn, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, collateUtf8);
    return sqlite3_create_collation(db, "NOCASE", SQLITE_UTF16, nullptr, collateUtf16);
}
