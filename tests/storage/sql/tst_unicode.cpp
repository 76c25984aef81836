// The Unicode SQL functions and the NOCASE collation, exercised on plain
// engine connections and through the "KSQLITE" driver.

#include "storage/sql/sqlite3_unicode.h"
#include "tests/support/TestDb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// A code point above U+FFFF becomes two UTF-16 units: cp(0x1F600) is the pair D83D DE00, so its
// QString has size 2.
QString cp(uint c)
{
    return QString::fromUcs4(&c, 1);
}

// One engine connection with the functions installed (or not).
class Conn
{
public:
    explicit Conn(bool install = true, const char* encoding = nullptr)
    {
        sqlite3_open(":memory:", &m_db);
        if (encoding)
            exec(QStringLiteral("PRAGMA encoding='%1'").arg(QLatin1String(encoding)));
        if (install)
            m_rc = sqlite3_unicode_init(m_db);
    }
    // SQLite refuses to close a connection that still has unfinalized statements, so tests that
    // prepare their own must finalize them before the Conn goes out of scope.
    ~Conn() { sqlite3_close(m_db); }
    // A copy would share the raw handle and close it a second time.
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    int initResult() const { return m_rc; }
    sqlite3* handle() const { return m_db; }

    // The first column of the first row; QVariant() for NULL, an error text
    // prefixed with "ERR:" when the statement fails.
    QVariant value(const QString& sql, const QVariantList& binds = {})
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare16_v2(m_db, sql.utf16(), -1, &st, nullptr) != SQLITE_OK)
            return error();
        for (int i = 0; i < binds.size(); ++i) {
            const QVariant& b = binds[i];
            // A null QString inside a variant counts as null and is bound as NULL, whereas an
            // empty but non-null string goes on to be bound as empty text. SQLite numbers its
            // parameters from 1, hence i + 1.
            if (b.isNull())
                sqlite3_bind_null(st, i + 1);
            else if (b.type() == QVariant::ByteArray)
                sqlite3_bind_blob(
                    st, i + 1, b.toByteArray().constData(), b.toByteArray().size(), SQLITE_TRANSIENT);
            else
                sqlite3_bind_text16(
                    st, i + 1, b.toString().utf16(), b.toString().size() * 2, SQLITE_TRANSIENT);
        }
        QVariant out;
        // One step only: it is enough to run an INSERT or CREATE to completion, and a query yields
        // no more than its first row.
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            switch (sqlite3_column_type(st, 0)) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                out = sqlite3_column_int64(st, 0);
                break;
            default:
                // Reals and blobs are read as text here too. Passing the length, in bytes and
                // therefore halved, keeps whatever follows a zero unit, so a test can see that a
                // function really stopped there.
                out = QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(st, 0)),
                    sqlite3_column_bytes16(st, 0) / 2);
            }
        } else if (rc != SQLITE_DONE) {
            // SQLITE_DONE leaves the result invalid, which is why tests check an INSERT with
            // isNull(). Other codes turn into the message, copied while the failed step is still
            // the connection's latest call.
            out = error();
        }
        sqlite3_finalize(st);
        return out;
    }

    // A failure is recorded and leaves exec alone; the calling test goes on with its next line.
    void exec(const QString& sql) { QCOMPARE(value(sql).toString().startsWith("ERR:"), false); }

    // Reads the first column of all rows as text, integers included, so a list of rowids or counts
    // is compared as strings.
    QStringList column(const QString& sql)
    {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare16_v2(m_db, sql.utf16(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(st, 0)),
                sqlite3_column_bytes16(st, 0) / 2);
        sqlite3_finalize(st);
        return out;
    }

private:
    QVariant error() const { return QString("ERR:") + QString::fromUtf8(sqlite3_errmsg(m_db)); }

    sqlite3* m_db = nullptr;
    // Stays -1 when the functions are not installed, a value that SQLite does not use as a result
    // code, so it cannot be mistaken for SQLITE_OK.
    int m_rc = -1;
};

// Counts the basic-plane characters that a function changes. Surrogates, and
// U+FEFF, U+FFFE and U+FFFF, which the engine itself alters when it converts
// text to UTF-16, are left out.
const char* kChangedCount
    = "WITH RECURSIVE n(c) AS (SELECT 1 UNION ALL SELECT c + 1 FROM n WHERE c < 65535) "
      "SELECT count(*) FROM n WHERE (c < 55296 OR c > 57343) AND c NOT IN (65279, 65534, 65535) "
      "AND %1(char(c)) IS NOT char(c)";

} // namespace

// Most tests build a private in-memory connection through Conn and compare one SQL result with a
// fixed table of expectations, so they share no state and can run in any order. LIKE is also
// checked against two independent judges with pseudo-random input: a small backtracking matcher
// and, for ASCII, the engine's built-in LIKE. The later tests cover the collation, separate
// connections and threads, and finally the same functions reached through the Qt driver, where the
// database is a file.
class TestUnicode : public QObject
{
    Q_OBJECT

private slots:
    void installs()
    {
        Conn c;
        QCOMPARE(c.initResult(), SQLITE_OK);
        // The version text is pinned here, in the busy test and in the driver test; a change to it
        // has to reach all three.
        QCOMPARE(c.value("SELECT unicode_version()"), QVariant("5.1.0.12"));
    }

    void initReportsTheEngineRefusal()
    {
        Conn c;
        sqlite3_stmt* st = nullptr;
        // Two result rows, so that after the first step the statement is still in progress and
        // holds on to the functions.
        QCOMPARE(sqlite3_prepare_v2(c.handle(), "SELECT upper('a') UNION ALL SELECT 'b'", -1, &st, nullptr),
            SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        // Functions cannot be replaced while a statement runs: the first
        // refusal comes back and the installed set keeps working.
        QCOMPARE(sqlite3_unicode_init(c.handle()), SQLITE_BUSY);
        // Ends the running statement, which also lets the destructor of c close the connection.
        sqlite3_finalize(st);
        QCOMPARE(c.value("SELECT upper('ё') || unicode_version()").toString(), QString("Ё5.1.0.12"));
    }

    void caseMapping_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        struct Row
        {
            // The order is the contract: the values after c must line up with names[] and out[] in
            // the loop below. In the last row, U+01C6 folds and lowers to itself, its upper form
            // is U+01C4 and its title form U+01C5.
            uint c, fold, lower, upper, title;
        };
        // Telling rows: the character and its four mappings.
        const Row rows[] = {
            {0x0041, 0x0061, 0x0061, 0x0041, 0x0041},
            {0x00DF, 0x00DF, 0x00DF, 0x00DF, 0x00DF},
            {0x1E9E, 0x00DF, 0x00DF, 0x1E9E, 0x1E9E},
            {0x0130, 0x0130, 0x0069, 0x0130, 0x0130},
            {0x0131, 0x0131, 0x0131, 0x0049, 0x0049},
            {0x03A3, 0x03C3, 0x03C3, 0x03A3, 0x03A3},
            {0x03C2, 0x03C3, 0x03C2, 0x03A3, 0x03A3},
            {0x00B5, 0x03BC, 0x00B5, 0x039C, 0x039C},
            {0x212A, 0x006B, 0x006B, 0x212A, 0x212A},
            {0x017F, 0x0073, 0x017F, 0x0053, 0x0053},
            {0x01C6, 0x01C6, 0x01C6, 0x01C4, 0x01C5},
        };
        // Turns each entry into four test rows, one for each function, so the eleven entries give
        // 44 rows with names such as "fold U+0041".
        for (const Row& r : rows) {
            const char* names[] = {"fold", "lower", "upper", "title"};
            const uint out[] = {r.fold, r.lower, r.upper, r.title};
            for (int i = 0; i < 4; ++i)
                QTest::addRow("%s U+%04X", names[i], r.c) << names[i] << cp(r.c) << cp(out[i]);
        }
        // The mapping is one character to one character. The sharp s has no single capital in
        // these tables, so it stays as it is instead of becoming SS.
        QTest::newRow("upper straße") << "upper" << QString("straße") << QString("STRAßE");
        // Letters are mapped without looking at their neighbours, so the sigma at the end of the
        // word becomes the ordinary small one, not the final form.
        QTest::newRow("lower no final sigma") << "lower" << QString("ΣΑΣ") << QString("σασ");
        // Title case applies to all letters of the text, not just the first of a word: the a after
        // the digraph becomes A as well.
        QTest::newRow("title maps every letter") << "title" << QString("ǆa ǆ") << QString("ǅA ǅ");
        QTest::newRow("upper cyrillic") << "upper" << QString("ёлка") << QString("ЁЛКА");
        QTest::newRow("upper greek tonos") << "upper" << QString("άλφα") << QString("ΆΛΦΑ");
        // Case pairs that appeared after 5.1.0 stay unchanged.
        QTest::newRow("lower U+037F") << "lower" << cp(0x037F) << cp(0x037F);
        QTest::newRow("upper U+03F3") << "upper" << cp(0x03F3) << cp(0x03F3);
        QTest::newRow("lower U+0524") << "lower" << cp(0x0524) << cp(0x0524);
        QTest::newRow("lower U+10C7") << "lower" << cp(0x10C7) << cp(0x10C7);
        QTest::newRow("lower cherokee") << "lower" << cp(0x13A0) << cp(0x13A0);
        QTest::newRow("fold cherokee") << "fold" << cp(0x13A0) << cp(0x13A0);
        QTest::newRow("lower U+A792") << "lower" << cp(0xA792) << cp(0xA792);
        QTest::newRow("upper U+0265") << "upper" << cp(0x0265) << cp(0x0265);
        QTest::newRow("upper georgian") << "upper" << cp(0x10D0) << cp(0x10D0);
        // Unlike the neighbouring rows this pair is in the tables, and its two halves lie far
        // apart: U+10A0 goes to U+2D00.
        QTest::newRow("lower georgian capital") << "lower" << cp(0x10A0) << cp(0x2D00);
        // Characters beyond the basic plane pass unchanged.
        QTest::newRow("lower deseret") << "lower" << cp(0x10400) + "A" << cp(0x10400) + "a";
        QTest::newRow("upper number") << "upper" << QString("12") << QString("12");
        QTest::newRow("empty") << "upper" << QString("") << QString("");
    }

    void caseMapping()
    {
        QFETCH(QString, function);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        Conn c;
        // The function name is pasted into the SQL because a name cannot be a bound parameter; the
        // input is bound, so it needs no quoting.
        QCOMPARE(c.value(QString("SELECT %1(?)").arg(function), {input}).toString(), expected);
    }

    void caseFunctionsOnOtherValues_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariant>("expected");
        // NULL has to come back as NULL, not as empty text, from all five functions.
        for (const char* f : {"fold", "lower", "upper", "title", "unaccent"})
            QTest::addRow("%s(NULL)", f) << QString("SELECT %1(NULL)").arg(f) << QVariant();
        QTest::newRow("number") << "SELECT upper(12)" << QVariant("12");
        QTest::newRow("real") << "SELECT lower(1.5)" << QVariant("1.5");
        QTest::newRow("result is text") << "SELECT typeof(upper(12))" << QVariant("text");
        // The argument is a, zero, b. The result must be "A" alone: value() reads the full length,
        // so a zero and a B left behind it would show up here.
        QTest::newRow("stops at zero unit") << "SELECT upper(char(97, 0, 98))" << QVariant("A");
        QTest::newRow("unaccent stops at zero") << "SELECT unaccent(char(233, 0, 233))" << QVariant("e");
        // An empty blob is a value and not NULL, so the answer is empty text.
        QTest::newRow("empty blob") << "SELECT upper(x'')" << QVariant("");
    }

    void caseFunctionsOnOtherValues()
    {
        QFETCH(QString, sql);
        QFETCH(QVariant, expected);
        Conn c;
        QCOMPARE(c.value(sql), expected);
    }

    void unaccent_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("latin") << QString("éÜ") << QString("eU");
        // Case survives: small yo becomes small ye and the capital becomes the capital. Folding is
        // a separate function.
        QTest::newRow("cyrillic") << QString("ёЁйї") << QString("еЕиі");
        QTest::newRow("greek") << QString("ά") << QString("α");
        QTest::newRow("stroke") << QString("ŁØđ") << QString("LOd");
        // One character may grow into several: three characters go in and six come out, so a
        // result buffer cannot be sized by the input length.
        QTest::newRow("ligatures") << QString("Æœﬁ") << QString("AEoefi");
        QTest::newRow("letterlike") << QString("№™") << QString("NoTM");
        // The middle character is U+2044, the fraction slash, not the ASCII slash, so a search for
        // 1/2 would not meet it.
        QTest::newRow("fraction") << QString("½") << QString("1\u20442");
        QTest::newRow("enclosed and roman") << QString("①ⅣＡ") << QString("1IVA");
        QTest::newRow("spaces") << QString("a\u00A0b\u2002c") << QString("a b c");
        QTest::newRow("ellipsis") << QString("…") << QString("...");
        // Dashes, the minus sign, quotation marks and the sharp s have no entry and must not be
        // turned into ASCII lookalikes.
        QTest::newRow("unchanged") << QString("ß\u2014\u2212«\u201C") << QString("ß\u2014\u2212«\u201C");
        // Only precomposed letters lose their accent. An e followed by separate combining marks
        // keeps them, so the two spellings of an accented letter give different results.
        QTest::newRow("combining marks stay") << QString("e\u0301\u0308") << QString("e\u0301\u0308");
        QTest::newRow("oeuvre") << QString("Œuvre") << QString("OEuvre");
        QTest::newRow("ligature with accent") << QString("ǽ") << QString("ae");
        // The character beyond the basic plane is copied whole, and the accented letter after it
        // is still handled.
        QTest::newRow("non-bmp unchanged") << cp(0x1D400) + "é" << cp(0x1D400) + "e";
        QTest::newRow("ascii") << QString("Hello, world!") << QString("Hello, world!");
        // The extreme case of growth: a single input character becomes 18, a length that
        // tableShape pins too.
        QTest::newRow("longest") << cp(0xFDFA) << QString::fromUtf8("صلى الله عليه وسلم");
    }

    void unaccent()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        Conn c;
        QCOMPARE(c.value("SELECT unaccent(?)", {input}).toString(), expected);
    }

    void tableSizes_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("changed");
        QTest::newRow("fold") << "fold" << 995;
        QTest::newRow("lower") << "lower" << 983;
        QTest::newRow("upper") << "upper" << 991;
        // The same number as for upper, although the two differ on twelve digraph letters, because
        // the differences cancel out. Of U+01C4, U+01C5 and U+01C6, upper changes the last two,
        // while title changes the first and the last: two of three either way.
        QTest::newRow("title") << "title" << 991;
    }

    void tableSizes()
    {
        QFETCH(QString, function);
        QFETCH(int, changed);
        Conn c;
        // Counts over the whole basic plane, so an entry lost or added by accident shows up even
        // where no single row tests that letter.
        QCOMPARE(c.value(QString(kChangedCount).arg(function)).toInt(), changed);
    }

    void tableShape()
    {
        Conn c;
        // Both ends are included: with 1 and 3 the query yields 1, 2, 3, since the last step runs
        // from c = 2. The callers fill in both numbers before they append the rest, which keeps
        // the '%04X' of printf out of reach of arg().
        const QString range
            = "WITH RECURSIVE n(c) AS (SELECT %1 UNION ALL SELECT c + 1 FROM n WHERE c < %2) ";
        // title differs from upper only for the twelve digraph letters.
        QCOMPARE(c.column(range.arg(1).arg(65535)
                     + "SELECT printf('%04X', c) FROM n WHERE (c < 55296 OR c > 57343) "
                       "AND title(char(c)) IS NOT upper(char(c))"),
            QStringList({"01C4", "01C5", "01C6", "01C7", "01C8", "01C9", "01CA", "01CB", "01CC", "01F1",
                "01F2", "01F3"}));
        // The nine code points form three families of capital, title and small letter, and all
        // three members of a family must share one title form.
        QCOMPARE(c.column(range.arg(0x1C4).arg(0x1CC)
                     + "SELECT DISTINCT printf('%04X', unicode(title(char(c)))) FROM n ORDER BY 1"),
            QStringList({"01C5", "01C8", "01CB"}));
        // No unaccent entry below U+0080 nor for the combining marks.
        QCOMPARE(
            c.value(range.arg(1).arg(0x7F) + "SELECT count(*) FROM n WHERE unaccent(char(c)) IS NOT char(c)")
                .toInt(),
            0);
        // U+0300 to U+036F is the block of combining marks; were any of them mapped, text in
        // decomposed form would start to change.
        QCOMPARE(c.value(range.arg(0x300).arg(0x36F)
                      + "SELECT count(*) FROM n WHERE unaccent(char(c)) IS NOT char(c)")
                     .toInt(),
            0);
        // The longest entry is U+FDFA with 18 units; every entry is one unit or more.
        QCOMPARE(c.column(range.arg(1).arg(65535)
                     + "SELECT printf('%04X %d', c, length(unaccent(char(c)))) FROM n "
                       "WHERE (c < 55296 OR c > 57343) ORDER BY length(unaccent(char(c))) DESC, c "
                       "LIMIT 1"),
            QStringList({"FDFA 18"}));
        // No character may vanish: an empty entry would make it disappear from the result. U+FEFF
        // is left out because the engine itself alters it during conversion to UTF-16.
        QCOMPARE(c.value(range.arg(1).arg(65535)
                      + "SELECT count(*) FROM n WHERE (c < 55296 OR c > 57343) AND c <> 65279 "
                        "AND length(unaccent(char(c))) = 0")
                     .toInt(),
            0);
        // Far more than the Latin letters: thousands of entries in all.
        QVERIFY(c.value(QString(kChangedCount).arg("unaccent")).toInt() > 4000);
    }

    void like_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QVariant>("escape"); // invalid: no ESCAPE clause
        QTest::addColumn<QVariant>("expected"); // 1, 0, null, or "ERR:..." text
        // Two different kinds of missing: none is an invalid variant and selects the LIKE form
        // without ESCAPE, while null is a valid string variant without a value and is bound as a
        // NULL escape.
        const QVariant none;
        const QVariant null = QVariant(QVariant::String);
        QTest::newRow("cyrillic yo") << "Ёлка"
                                     << "%ел%" << none << QVariant(1);
        QTest::newRow("acute") << "É"
                               << "e" << none << QVariant(1);
        QTest::newRow("pattern accented") << "cafe"
                                          << "CAFÉ" << none << QVariant(1);
        // LIKE compares single characters, and a ligature stands for the first letter of its
        // expansion: AE is reduced to A and folded to a.
        QTest::newRow("ligature first unit") << "Æ"
                                             << "a" << none << QVariant(1);
        // The pattern asks for two characters and the text has one, so the full expansion does not
        // match, though unaccent would give AE.
        QTest::newRow("ligature not two") << "Æ"
                                          << "ae" << none << QVariant(0);
        QTest::newRow("sharp s") << "ß"
                                 << "ss" << none << QVariant(0);
        QTest::newRow("capital sharp s") << cp(0x1E9E) << "ß" << none << QVariant(1);
        QTest::newRow("greek sigma forms") << "ΣΑΣ"
                                           << "σας" << none << QVariant(1);
        QTest::newRow("kelvin") << cp(0x212A) << "k" << none << QVariant(1);
        // Cut to 16 bits, U+1D400 would become U+D400, a Hangul syllable. The row fails if a code
        // point is narrowed that way.
        QTest::newRow("non-bmp not hangul") << cp(0x1D400) << cp(0xD400) << none << QVariant(0);
        QTest::newRow("non-bmp not latin") << cp(0x1D400) << "a" << none << QVariant(0);
        QTest::newRow("non-bmp itself") << "x" + cp(0x1F600) << "X" + cp(0x1F600) << none << QVariant(1);
        // Two UTF-16 units, yet a single underscore covers them; the A then has to meet the a.
        QTest::newRow("non-bmp is one char") << cp(0x1F600) + "a"
                                             << "_A" << none << QVariant(1);
        QTest::newRow("different letter") << "abc"
                                          << "abd" << none << QVariant(0);
        QTest::newRow("search upper") << "ПРИВЕТ, МИР"
                                      << "%мир%" << none << QVariant(1);
        QTest::newRow("empty percent") << ""
                                       << "%" << none << QVariant(1);
        QTest::newRow("empty underscore") << ""
                                          << "_" << none << QVariant(0);
        // The two percent signs may both match nothing or share out the b, but the underscore
        // still needs exactly one character, here the c.
        QTest::newRow("percent underscore") << "abc"
                                            << "a%%_" << none << QVariant(1);
        QTest::newRow("underscore is one char") << "ё"
                                                << "_" << none << QVariant(1);
        QTest::newRow("underscores count") << "ab"
                                           << "___" << none << QVariant(0);
        QTest::newRow("trailing text") << "abcd"
                                       << "abc" << none << QVariant(0);
        // The piece a_bc first fits "aXb" at the start and fails, since the next letter is a and
        // not c. The search must take up again and find "aXbc" at the end.
        QTest::newRow("backtracking") << "aXbaXbc"
                                      << "%a_bc" << none << QVariant(1);
        QTest::newRow("backtracking miss") << "aXbaXbd"
                                           << "%a_bc" << none << QVariant(0);
        // After the m, ss is found at index 2 and pp at index 8, which leaves the final i for the
        // underscore.
        QTest::newRow("several percents") << "mississippi"
                                          << "m%ss%pp_" << none << QVariant(1);
        QTest::newRow("escaped percent") << "10%"
                                         << "10!%" << QVariant("!") << QVariant(1);
        QTest::newRow("escaped percent miss") << "100"
                                              << "10!%" << QVariant("!") << QVariant(0);
        QTest::newRow("escaped underscore") << "a_b"
                                            << "a!_b" << QVariant("!") << QVariant(1);
        QTest::newRow("escaped underscore miss") << "axb"
                                                 << "a!_b" << QVariant("!") << QVariant(0);
        QTest::newRow("percent then escape") << "x50%"
                                             << "%!%" << QVariant("!") << QVariant(1);
        QTest::newRow("escaped escape") << "a!"
                                        << "a!!" << QVariant("!") << QVariant(1);
        // An escape with nothing after it makes the whole pattern fail, even though the a before
        // it equals the text.
        QTest::newRow("escape at end") << "a"
                                       << "a!" << QVariant("!") << QVariant(0);
        QTest::newRow("percent escape at end") << "ab"
                                               << "a%!" << QVariant("!") << QVariant(0);
        // The escape may be any single character; this one takes two bytes in UTF-8, so it must be
        // recognised by character and not by byte.
        QTest::newRow("unicode escape") << "5%"
                                        << "5ё%" << QVariant("ё") << QVariant(1);
        // The escape role wins over the wildcard role: "a%%" is now the letter a and a literal
        // percent sign, so the next row, with "ab", must not match.
        QTest::newRow("escape is percent") << "a%"
                                           << "a%%" << QVariant("%") << QVariant(1);
        QTest::newRow("escape is percent, literal") << "ab"
                                                    << "a%%" << QVariant("%") << QVariant(0);
        // An empty escape is an error, not the same as no ESCAPE clause.
        QTest::newRow("escape empty") << "a"
                                      << "a" << QVariant(QStringLiteral(""))
                                      << QVariant("ERR:ESCAPE expression must be a single character");
        QTest::newRow("escape two chars")
            << "a"
            << "a" << QVariant("!!") << QVariant("ERR:ESCAPE expression must be a single character");
        // A NULL escape yields NULL, without an error, whatever the text and the pattern are.
        QTest::newRow("escape null") << "a"
                                     << "a" << null << QVariant();
        // A default QString is null, so the test binds NULL here, in contrast to the "empty" rows,
        // which use "".
        QTest::newRow("text null") << QString() << "a" << none << QVariant();
        QTest::newRow("pattern null") << "a" << QString() << none << QVariant();
    }

    void like()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QVariant, escape);
        QFETCH(QVariant, expected);
        Conn c;
        const QVariant t = text.isNull() ? QVariant() : QVariant(text);
        const QVariant p = pattern.isNull() ? QVariant() : QVariant(pattern);
        QVariant got;
        if (escape.isValid())
            got = c.value("SELECT ? LIKE ? ESCAPE ?", {t, p, escape.isNull() ? QVariant() : escape});
        else
            got = c.value("SELECT ? LIKE ?", {t, p});
        QCOMPARE(got, expected);
        // The function form takes the pattern first and gives the same answer.
        if (escape.isValid() && !escape.isNull())
            QCOMPARE(c.value("SELECT like(?, ?, ?)", {p, t, escape}), expected);
        else if (!escape.isValid())
            QCOMPARE(c.value("SELECT like(?, ?)", {p, t}), expected);
    }

    // Random patterns and texts over characters that fold, unaccent or lie
    // beyond the basic plane, against a plain backtracking matcher built on
    // the engine's own one-character answers.
    void likeAgreesWithBacktracking()
    {
        Conn c;
        // The order matters: the three pattern characters must stay last, because the subjects are
        // drawn from all but the last three entries.
        const QVector<uint> alphabet = {'a', 'A', 'e', 0xE9, 0xC9, 'k', 'K', 0x212A, 0xDF, 0x1E9E, 0x451,
            0x401, 'x', 0x1F600, '%', '_', '!'};
        auto text
            = [](const QVector<uint>& chars) { return QString::fromUcs4(chars.constData(), chars.size()); };
        // Keyed by pattern character and text character. The engine decides which characters are
        // equal and the reference matcher decides only how wildcards combine, so this test judges
        // the wildcard logic alone.
        QHash<QPair<uint, uint>, bool> same;
        for (uint p : alphabet)
            for (uint t : alphabet) {
                // The wildcards and the escape need an escape of their own to stand for themselves
                // in a one-character pattern.
                const QString literal = (p == '%' || p == '_' || p == '!') ? "!" + cp(p) : cp(p);
                same[{p, t}] = c.value("SELECT like(?, ?, '!')", {literal, cp(t)}).toInt() == 1;
            }
        // Guards the table itself: if it came out all false or all true, the comparison below
        // would prove little.
        QVERIFY(same.value({'k', 0x212A}) && same.value({0xC9, 'e'}) && !same.value({'x', 'a'}));

        struct Token
        {
            int kind;
            uint c;
        }; // 0 literal, 1 "_", 2 "%", 3 escape at the end
        // A std::function because the lambda calls itself. Its running time can explode with many
        // percent signs, which is acceptable only because patterns have at most 6 characters and
        // subjects at most 8.
        std::function<bool(const QVector<Token>&, int, const QVector<uint>&, int)> match
            = [&](const QVector<Token>& p, int i, const QVector<uint>& t, int j) -> bool {
            if (i == p.size())
                return j == t.size();
            switch (p[i].kind) {
            case 2:
                // A percent sign either matches nothing and gives way to the next token, or
                // swallows one character and stays in place.
                return match(p, i + 1, t, j) || (j < t.size() && match(p, i, t, j + 1));
            case 1:
                return j < t.size() && match(p, i + 1, t, j + 1);
            case 0:
                return j < t.size() && same.value({p[i].c, t[j]}) && match(p, i + 1, t, j + 1);
            default:
                // A dangling escape fails whatever text is left, as the "escape at end" row
                // expects.
                return false;
            }
        };
        // The fixed seed gives the same patterns in each run, so a reported mismatch can be
        // repeated.
        QRandomGenerator random(5);
        sqlite3_stmt* st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(c.handle(), "SELECT like(?, ?, '!')", -1, &st, nullptr), SQLITE_OK);
        for (int round = 0; round < 4000; ++round) {
            QVector<uint> pattern;
            QVector<uint> subject;
            for (int n = random.bounded(7); n > 0; --n)
                pattern << alphabet[random.bounded(alphabet.size())];
            for (int n = random.bounded(9); n > 0; --n)
                subject << alphabet[random.bounded(alphabet.size() - 3)];
            QVector<Token> tokens;
            for (int i = 0; i < pattern.size(); ++i) {
                // The escape takes the next character with it, and ++i skips that one: "!%"
                // becomes a single literal token. As the last character it becomes the token that
                // never matches, so "a!" is a literal a followed by kind 3.
                if (pattern[i] == '!')
                    tokens << (i + 1 < pattern.size() ? Token {0, pattern[++i]} : Token {3, 0});
                else
                    tokens << Token {pattern[i] == '%' ? 2 : pattern[i] == '_' ? 1 : 0, pattern[i]};
            }
            // One statement for all rounds: the pattern it keeps must follow each new binding.
            const QByteArray p = text(pattern).toUtf8();
            const QByteArray t = text(subject).toUtf8();
            // SQLite rejects new bindings on a statement that has been stepped and not reset, so
            // this must come before the two binds. On the first round it does nothing.
            sqlite3_reset(st);
            sqlite3_bind_text(st, 1, p.constData(), p.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, t.constData(), t.size(), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(st), SQLITE_ROW);
            // Works on code points, not on UTF-16 units, so U+1F600 counts as one character here
            // as well.
            const bool expected = match(tokens, 0, subject, 0);
            if ((sqlite3_column_int(st, 0) == 1) != expected)
                QFAIL(qPrintable(QStringLiteral("'%1' LIKE '%2' should be %3")
                                     .arg(text(subject), text(pattern))
                                     .arg(expected)));
        }
        // Has to happen before c is destroyed, since an open statement would keep the connection
        // from closing.
        sqlite3_finalize(st);
    }

    // On ASCII the engine's own LIKE folds exactly as ours does, so it is an
    // independent judge: the listed shapes and random ones must agree.
    void likeAgreesWithTheEngineOnAscii_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("first of overlapping") << "aabaabaaab"
                                              << "%aab%aaab";
        // The mismatch comes at index 4, where the text has a and the pattern c. The match starts
        // at index 2, inside the part already read, so a search that resumes after that part would
        // miss it.
        QTest::newRow("border reused") << "abababc"
                                       << "%ababc%";
        QTest::newRow("border miss") << "abababd"
                                     << "%ababc%";
        // The closing piece bab needs indexes 1 to 3 and ab needs 0 and 1. They would share the b,
        // so there is no match; the next row has two more letters and room for both.
        QTest::newRow("last piece overlaps middle") << "abab"
                                                    << "%ab%bab";
        QTest::newRow("last piece after middle") << "ababab"
                                                 << "%ab%bab";
        QTest::newRow("end too short") << "ab"
                                       << "%abc";
        QTest::newRow("end exact") << "xABC"
                                   << "%abc";
        // The start ab and the end ba each fit, but together they need four characters and the
        // text has three.
        QTest::newRow("start and end share text") << "aba"
                                                  << "ab%ba";
        QTest::newRow("start and end apart") << "abba"
                                             << "ab%ba";
        // At index 1 the piece x_b meets "xbx" and fails; at index 3 it meets "xxb" and fits, and
        // the c is still to come after it.
        QTest::newRow("underscore piece first place") << "axbxxbyc"
                                                      << "%x_b%c";
        QTest::newRow("underscore piece leads") << "abcabd"
                                                << "%__d";
        QTest::newRow("underscore piece no literal") << "ab"
                                                     << "a%__";
        // The underscores use up b and c, so nothing is left for the closing c.
        QTest::newRow("underscore piece too short") << "abc"
                                                    << "a%__%c";
        QTest::newRow("underscores around literal") << "zzazz"
                                                    << "%_a_%";
        // Both statement forms run on this row: with the escape the percent sign and underscore
        // are literal and found, without it the pattern asks for exclamation marks that the text
        // lacks.
        QTest::newRow("escaped wildcards in pieces") << "a%b_c"
                                                     << "%!%b!_%";
        QTest::newRow("escaped wildcards are literal") << "axbyc"
                                                       << "%!%b!_%";
        QTest::newRow("no wildcard, case") << "AbC"
                                           << "aBc";
        QTest::newRow("percents only") << "abc"
                                       << "%%%";
        QTest::newRow("escape at end") << "a!"
                                       << "a!";
    }

    void likeAgreesWithTheEngineOnAscii()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        Conn ours;
        // Without the installation this connection keeps the built-in LIKE, which serves as the
        // judge.
        Conn engine(false);
        for (const char* sql : {"SELECT ? LIKE ? ESCAPE '!'", "SELECT ? LIKE ?"})
            QCOMPARE(ours.value(sql, {text, pattern}), engine.value(sql, {text, pattern}));

        // Seeded from the pattern, so data rows with different patterns explore different samples,
        // and the two rows of an equal pattern repeat the same one.
        QRandomGenerator random(uint(qHash(pattern)));
        const char alphabet[] = "abAB%_!";
        for (int round = 0; round < 300; ++round) {
            QString p;
            QString t;
            // Patterns of 0 to 7 characters are drawn from all seven symbols. The texts below have
            // 0 to 11 and use the first four, the letters only.
            for (int n = random.bounded(8); n > 0; --n)
                p += QLatin1Char(alphabet[random.bounded(7)]);
            for (int n = random.bounded(12); n > 0; --n)
                t += QLatin1Char(alphabet[random.bounded(4)]);
            for (const char* sql : {"SELECT ? LIKE ? ESCAPE '!'", "SELECT ? LIKE ?"})
                if (ours.value(sql, {t, p}) != engine.value(sql, {t, p}))
                    QFAIL(qPrintable(QStringLiteral("%1: '%2' LIKE '%3'").arg(QLatin1String(sql), t, p)));
        }
    }

    // The work of a match grows with the text and the pattern, not with
    // their product: a long literal that almost matches at every place of a
    // long text is found or refused in one pass.
    void likeWorkIsLinear_data()
    {
        QTest::addColumn<QString>("head"); // text: head repeated, then tail
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("patternHead"); // pattern: "%" patternHead repeated, patternTail
        QTest::addColumn<QString>("patternTail");
        QTest::addColumn<int>("expected");
        // The pattern is a run of a's ended by a b that the text does not contain, so each place
        // in the text looks promising until the last letter.
        QTest::newRow("contains, missing") << "a"
                                           << ""
                                           << "a"
                                           << "b%" << 0;
        QTest::newRow("contains, at the end") << "a"
                                              << "b"
                                              << "a"
                                              << "b%" << 1;
        QTest::newRow("two pieces, second missing") << "ab"
                                                    << ""
                                                    << "ab"
                                                    << "%abx" << 0;
        QTest::newRow("ends with, missing") << "a"
                                            << ""
                                            << "a"
                                            << "b" << 0;
        // A run of underscores has no literal to search for until the b, which never comes.
        QTest::newRow("underscore piece, literal absent") << "a"
                                                          << ""
                                                          << "_"
                                                          << "b%" << 0;
    }

    void likeWorkIsLinear()
    {
        QFETCH(QString, head);
        QFETCH(QString, tail);
        QFETCH(QString, patternHead);
        QFETCH(QString, patternTail);
        QFETCH(int, expected);
        Conn c;
        // Two sizes ten times apart: a cost that grew with the product would rise a hundredfold
        // between them and break the limit.
        for (const int n : {2000, 20000}) {
            const QString text = head.repeated(n) + tail;
            const QString pattern = "%" + patternHead.repeated(n / 10) + patternTail;
            // The counter keeps running across calls, so only the difference around this one query
            // is used.
            const sqlite3_uint64 before = sqlite3_unicode_like_comparisons();
            QCOMPARE(c.value("SELECT ? LIKE ?", {text, pattern}), QVariant(expected));
            const sqlite3_uint64 made = sqlite3_unicode_like_comparisons() - before;
            const sqlite3_uint64 sizes = sqlite3_uint64(text.size() + pattern.size());
            // For n = 2000 the first row has 2000 + 203 characters, so 8812 comparisons are
            // allowed. Restarting the run of 200 a's at each of some 1800 places would take about
            // 360000.
            if (made > 4 * sizes)
                QFAIL(qPrintable(QStringLiteral("%1 comparisons for %2 characters").arg(made).arg(sizes)));
        }
    }

    // Pattern and escape taken from the rows: each row is matched with its own.
    void likePatternChangesPerRow()
    {
        Conn c;
        c.exec("CREATE TABLE t(s TEXT, p TEXT, e TEXT, expected INTEGER)");
        // The first two rows differ only in the escape: with '!' the pattern wants a final percent
        // sign, which "10%" has; with '#' the '!' is an ordinary letter that "10%" lacks. A
        // pattern compiled for one row and kept for the next would give a wrong answer here.
        c.exec(
            "INSERT INTO t VALUES ('10%', '%0!%', '!', 1), ('10%', '%0!%', '#', 0), ('10!x', '%0!%', '#', 1),"
            " ('Ёлка', '%ЛК_', '!', 1), ('Ёлка', '%ЛК', '!', 0), ('needle', '%needle%', '!', 1),"
            " ('needle', '%needlf%', '!', 0), ('aXbaXbc', '%a_bc', '!', 1)");
        // Lists the rows whose answer differs from their own expectation, so an empty list is the
        // pass and a failure names the rowids.
        QCOMPARE(c.column("SELECT rowid FROM t WHERE like(p, s, e) IS NOT expected"), QStringList());
        QCOMPARE(c.column("SELECT rowid FROM t WHERE (s LIKE p) IS NOT (s LIKE p ESCAPE '!') AND p NOT LIKE "
                          "'%!%%' ESCAPE '!'"),
            QStringList());
    }

    void likeDecodesMalformedText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("expected");
        // A lead byte without its continuation still counts as one character, so a single
        // underscore covers it.
        QTest::newRow("truncated two-byte") << QByteArray("\xC3") << "_" << 1;
        // The literal is split because "\xC3a" would be read as one longer hex escape. The broken
        // sequence must not swallow the letter after it: two characters are expected.
        QTest::newRow("truncated, then ascii") << QByteArray("\xC3"
                                                             "a")
                                               << "__" << 1;
        QTest::newRow("truncated four-byte") << QByteArray("\xF0\x9F\x98") << "_" << 1;
        // C0 AF is a two-byte spelling of the slash that UTF-8 forbids. It decodes to U+FFFD, as
        // the next row shows, and must not pass for a real slash.
        QTest::newRow("overlong slash is not slash") << QByteArray("\xC0\xAF") << "/" << 0;
        QTest::newRow("overlong is replacement") << QByteArray("\xC0\xAF") << cp(0xFFFD) << 1;
        // These bytes spell U+D800, half of a surrogate pair, which is no character by itself.
        QTest::newRow("surrogate is replacement") << QByteArray("\xED\xA0\x80") << cp(0xFFFD) << 1;
        QTest::newRow("U+FFFF is replacement") << QByteArray("\xEF\xBF\xBF") << cp(0xFFFD) << 1;
        QTest::newRow("stray continuation") << QByteArray("\x80"
                                                          "b")
                                            << "_b" << 1;
        // The bytes spell U+110000, one past the last valid code point.
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << cp(0xFFFD) << 1;
    }

    void likeDecodesMalformedText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, pattern);
        QFETCH(int, expected);
        Conn c;
        // The bytes are bound as a blob and then cast, which hands them to LIKE as they are; a
        // text binding would go through QString and repair them first.
        QCOMPARE(c.value("SELECT CAST(? AS TEXT) LIKE ?", {bytes, pattern}), QVariant(expected));
    }

    void likePatternLimit()
    {
        Conn c;
        // 49999 letters and the percent sign make 50000 bytes, the longest pattern accepted; the
        // one more percent sign below brings the error.
        const QString fits = QString(49999, QLatin1Char('a')) + "%";
        QCOMPARE(c.value("SELECT ? LIKE ?", {"a" + QString(49998, 'a') + "xyz", fits}), QVariant(1));
        QCOMPARE(
            c.value("SELECT ? LIKE ?", {"a", fits + "%"}), QVariant("ERR:LIKE or GLOB pattern too complex"));
        // The limit counts bytes, not characters.
        QCOMPARE(c.value("SELECT 'x' LIKE ?", {QString(25001, QChar(0x451))}),
            QVariant("ERR:LIKE or GLOB pattern too complex"));
        QCOMPARE(c.value("SELECT 'x' LIKE ?", {QString(25000, QChar(0x451))}), QVariant(0));
        // Many wildcards against a long text finish without deep recursion.
        QString wild;
        // Gives 24002 bytes with the ending, well within the limit. A match needs 12000 a's
        // followed later by a b, so 3000 a's fail and 30000 with a final b succeed.
        for (int i = 0; i < 12000; ++i)
            wild += "%a";
        wild += "%b";
        QCOMPARE(c.value("SELECT ? LIKE ?", {QString(3000, 'a'), wild}), QVariant(0));
        QCOMPARE(c.value("SELECT ? LIKE ?", {QString(30000, 'a') + "b", wild}), QVariant(1));
    }

    void nocase_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        // All rows run in both encodings, since the collation is handed stored text and must order
        // it alike in either.
        for (const char* enc : {"UTF-8", "UTF-16"}) {
            // Fills in the name and the encoding and returns the test row, so that the calls below
            // stream just the two texts and the sign.
            auto row = [enc](const char* name) -> QTestData& {
                return QTest::addRow("%s %s", enc, name) << QByteArray(enc);
            };
            row("case equal") << "apple"
                              << "APPLE" << 0;
            // Without its umlaut the word compares as apfel, and f comes before p.
            row("umlaut before apple") << "Äpfel"
                                       << "apple" << -1;
            row("apple after umlaut") << "apple"
                                      << "Äpfel" << 1;
            row("cyrillic case") << "ёлка"
                                 << "ЁЛКА" << 0;
            row("yo and ye same letter") << "ёлка"
                                         << "Елка" << 0;
            row("prefix sorts first") << "app"
                                      << "apple" << -1;
            row("longer after prefix") << "APPLES"
                                       << "apple" << 1;
            row("letters differ") << "abc"
                                  << "abd" << -1;
            row("greek final sigma") << "ΣΑΣ"
                                     << "σας" << 0;
            // Were U+1D400 cut to U+D400, the first characters would tie and a against b would
            // give -1. The expected 1 shows that the whole code point is compared.
            row("non-bmp vs hangul") << cp(0x1D400) + "a" << cp(0xD400) + "bbb" << 1;
            row("non-bmp vs letter") << cp(0x1D400) << "A" << 1;
            row("non-bmp equal") << "x" + cp(0x1F600) << "X" + cp(0x1F600) << 0;
        }
    }

    void nocase()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        Conn c(true, encoding.constData());
        QCOMPARE(c.value("PRAGMA encoding").toString(), QString(encoding == "UTF-8" ? "UTF-8" : "UTF-16le"));
        c.exec("CREATE TABLE t(a TEXT, b TEXT)");
        QVERIFY(c.value("INSERT INTO t VALUES(?, ?)", {a, b}).isNull());
        // COLLATE binds to b alone, but an explicit collation on either operand governs the whole
        // comparison.
        const int lt = c.value("SELECT a < b COLLATE NOCASE FROM t").toInt();
        const int eq = c.value("SELECT a = b COLLATE NOCASE FROM t").toInt();
        const int gt = c.value("SELECT a > b COLLATE NOCASE FROM t").toInt();
        // Exactly one of the three may hold: for sign -1 the list is 1, 0, 0. Checking them
        // together catches operators that contradict each other.
        QCOMPARE(QList<int>({lt, eq, gt}), QList<int>({sign<0, sign == 0, sign> 0}));
    }

    void nocaseOrderAndIndex()
    {
        Conn c;
        c.exec("CREATE TABLE w(name TEXT COLLATE NOCASE UNIQUE)");
        for (const char* w : {"banana", "Äpfel", "apple", "Ёж", "елка", "Zebra", "éclair"})
            QVERIFY(c.value("INSERT INTO w VALUES(?)", {QString::fromUtf8(w)}).isNull());
        // Accented letters sort among their base letters, so éclair stands before Zebra, and Latin
        // comes before Cyrillic. The last two compare as еж and елка, where ж precedes л.
        QCOMPARE(c.column("SELECT name FROM w ORDER BY name"),
            QStringList({"Äpfel", "apple", "banana", "éclair", "Zebra", "Ёж", "елка"}));
        // The unique index uses the collation: a case variant is a duplicate.
        QVERIFY(c.value("INSERT INTO w VALUES('APPLE')").toString().startsWith("ERR:UNIQUE"));
        // The query names no collation; the one declared for the column applies.
        QCOMPARE(c.value("SELECT count(*) FROM w WHERE name = 'BANANA'"), QVariant(1));
    }

    void nocaseStopsAfterZeroInFirstText()
    {
        Conn c;
        c.exec("CREATE TABLE z(a TEXT, b TEXT)");
        // The texts differ in case before the zero and in x against y after it, so a comparison
        // that read on would not call them equal.
        c.exec("INSERT INTO z VALUES(char(97, 0, 120), char(65, 0, 121))");
        // Compared up to the zero, then by length: equal lengths compare equal.
        QCOMPARE(c.value("SELECT a = b COLLATE NOCASE FROM z"), QVariant(1));
    }

    void searchLikeTheRequestEngine()
    {
        Conn c;
        c.exec("CREATE TABLE tString(value TEXT)");
        for (const char* v : {"Новая ёлка", "Café au lait", "Straße", "plain"})
            c.value("INSERT INTO tString VALUES(?)", {QString::fromUtf8(v)});
        // The column is put through upper() and the word is not, so the lower-case finds below
        // depend on LIKE folding both sides.
        auto find = [&c](const QString& word) {
            return c.column("SELECT value FROM tString WHERE upper(value) LIKE '%' || '" + word
                + "' || '%' ORDER BY rowid");
        };
        QCOMPARE(find("елк"), QStringList({"Новая ёлка"}));
        QCOMPARE(find("ЁЛК"), QStringList({"Новая ёлка"}));
        QCOMPARE(find("cafe"), QStringList({"Café au lait"}));
        QCOMPARE(find("straße"), QStringList({"Straße"}));
        // The sharp s counts as one character and is never spelled out as two, so this spelling
        // finds nothing.
        QCOMPARE(find("strasse"), QStringList());
    }

    void perConnectionOnly()
    {
        Conn plain(false);
        Conn ours;
        QCOMPARE(ours.value("SELECT 'É' LIKE 'e'"), QVariant(1));
        // The engine's own functions stay on a connection without them.
        QCOMPARE(plain.value("SELECT 'É' LIKE 'e'"), QVariant(0));
        // The built-in upper() maps ASCII letters only, so the Cyrillic letter comes back as it
        // went in.
        QCOMPARE(plain.value("SELECT upper('ё')").toString(), QString("ё"));
        QVERIFY(plain.value("SELECT unicode_version()").toString().startsWith("ERR:"));
        {
            Conn other;
            QCOMPARE(other.value("SELECT upper('ё')").toString(), QString("Ё"));
        }
        // Opening and closing another connection changes nothing here.
        QCOMPARE(ours.value("SELECT upper('ё')").toString(), QString("Ё"));
        // Only LIKE changes its idea of equal letters; GLOB stays sensitive to case.
        QCOMPARE(ours.value("SELECT 'a' GLOB 'A'"), QVariant(0));
    }

    void connectionsInOtherThreads()
    {
        Conn ours;
        std::atomic<bool> stop {false};
        std::atomic<int> failures {0};
        std::vector<std::thread> threads;
        // Four threads keep opening, equipping and closing connections of their own while the main
        // thread runs matches on its own one. No connection is shared; what is tested is whatever
        // the functions hold in common.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                while (!stop) {
                    sqlite3* db = nullptr;
                    sqlite3_open(":memory:", &db);
                    if (sqlite3_unicode_init(db) != SQLITE_OK)
                        ++failures;
                    sqlite3_close(db);
                }
            });
        for (int i = 0; i < 300; ++i) {
            // Failures are counted instead of checked with QCOMPARE, because an early return would
            // destroy threads that are still joinable, and that terminates the program.
            if (ours.value("SELECT 'Ёлка' LIKE '%ел%' AND upper('é') = 'É'") != QVariant(1))
                ++failures;
        }
        // Must precede the joins, or the loops would never end. The threads also hold references
        // to stop and failures, so they have to finish before this function returns.
        stop = true;
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
    }

    void throughDriver_data()
    {
        QTest::addColumn<QString>("password");
        // A null password is also empty, so this row opens the book without a key option.
        QTest::newRow("plain book") << QString();
        QTest::newRow("encrypted book") << QString("пароль");
    }

    // Every connection the driver opens has the functions, keyed or not.
    void throughDriver()
    {
        QFETCH(QString, password);
        QTemporaryDir dir;
        {
            // Only the row with a password passes the option for creating a key; the other opens
            // with an empty option text.
            QSqlDatabase db = TestDb::open(dir.filePath("u.kdb"), "unicode", password,
                password.isEmpty() ? QString() : QString("QSQLITE_CREATE_KEY"));
            QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            QVERIFY(q.exec("CREATE TABLE w(name TEXT COLLATE NOCASE)"));
            QVERIFY(q.exec("INSERT INTO w VALUES('apple'), ('Äpfel'), ('Ёлка')"));
            // One query touches the version, the case mapping, LIKE and unaccent, so a driver
            // connection that lacked any part of the set would fail here.
            QVERIFY(q.exec("SELECT unicode_version(), upper('ёлка'), 'Ёлка' LIKE '%ел%', unaccent('Œuvre')"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QString("5.1.0.12"));
            QCOMPARE(q.value(1).toString(), QString("ЁЛКА"));
            QCOMPARE(q.value(2).toInt(), 1);
            QCOMPARE(q.value(3).toString(), QString("OEuvre"));
            QVERIFY(q.exec("SELECT name FROM w ORDER BY name"));
            QStringList names;
            while (q.next())
                names << q.value(0).toString();
            // The same order as on a plain connection: the umlaut does not move the word behind
            // apple.
            QCOMPARE(names, QStringList({"Äpfel", "apple", "Ёлка"}));
            // An error raised inside the function has to surface as a failed exec, with its own
            // text in databaseText().
            QVERIFY(!q.exec("SELECT 'a' LIKE 'a' ESCAPE ''"));
            QVERIFY2(q.lastError().databaseText().contains("ESCAPE expression must be a single character"),
                qPrintable(q.lastError().databaseText()));
        }
        // Runs after the inner scope has destroyed db and q; Qt warns that the connection is still
        // in use if it is removed while such objects exist.
        QSqlDatabase::removeDatabase("unicode");
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUnicode)
#include "tst_unicode.moc"
