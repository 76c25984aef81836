/*
 * Sends search and tag list requests to the engine and checks the JSON answers against fixture
 * books. Small builders make the groups of a search (text, tags, date), query() joins them into a
 * payload, and parsed() and foundIds() reduce the answer to a sorted list of ids. Two kinds of
 * nothing are kept apart: an answer without "data" means that nothing matched, an empty "data"
 * that the matches were hidden or gone. initTestCase opens one book that several tests share, so
 * these must leave it as they found it; tests that alter tables open their own.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "storage/sql/SqliteConnection.h"
#include "storage/sql/sqlite3_unicode.h"
#include "tests/engine/EngineTestBook.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/StatementWork.h"

namespace {

// The logic says where to look: 1 in titles, 2 in text fields, 3 everywhere but text fields, 0
// everywhere. The rows of search_data show that an unknown number such as 99 works like 0.
QJsonObject text(const QString& value, int logic)
{
    return QJsonObject {{"value", value}, {"logic", logic}};
}

// Here the logic is a JSON boolean, not a number: true asks for all the tags, false for at least
// one.
QJsonObject tags(const QString& value, bool all)
{
    return QJsonObject {{"value", value}, {"logic", all}};
}

// Types 1 to 4 are on the day, since, before and within a period, with the edges included. Only
// the period needs date2; left out, it is sent as an empty text.
QJsonObject date(int type, const QString& date1, const QString& date2 = QString())
{
    return QJsonObject {{"dateType", type}, {"date1", date1}, {"date2", date2}};
}

// Types 5 and 6 take day and month as texts instead of dates. For type 5, "0" or an empty text
// leaves that part open; type 6 looks at the month alone.
QJsonObject dayMonth(int type, const QString& day, const QString& month)
{
    return QJsonObject {{"dateType", type}, {"day", day}, {"month", month}};
}

// Groups go in by name, so a second group of the same name would replace the first.
QByteArray query(std::initializer_list<QPair<QString, QJsonValue>> groups)
{
    QJsonObject obj;
    for (const auto& g : groups)
        obj.insert(g.first, g.second);
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

// An answer that isn't JSON becomes an empty object. Its status then reads as -1, which fails the
// tests that expect 0.
QJsonObject parsed(const QString& answer)
{
    return QJsonDocument::fromJson(answer.toUtf8()).object();
}

// Stands in the expected column for an answer without "data"; it can't be mistaken for a list of
// ids or for the empty text.
const char* const kNoData = "no data";

// The ids of a search answer, ascending, joined by ","; kNoData without "data".
QString foundIds(const QJsonObject& answer)
{
    if (!answer.contains("data"))
        return QString::fromLatin1(kNoData);
    QList<int> found;
    for (const QJsonValue& v : answer.value("data").toArray())
        found.append(v.toObject().value("id").toInt());
    // Sorted as numbers, so 10 comes after 2. Duplicates stay in, so a record listed twice would
    // fail the comparison.
    std::sort(found.begin(), found.end());
    QStringList texts;
    for (const int id : found)
        texts << QString::number(id);
    return texts.join(',');
}

} // namespace

class SearchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void search_data();
    void search();
    void datesReadInTheOwnersFormat_data();
    void datesReadInTheOwnersFormat();
    void exactAnswers();
    void manyTags_data();
    void manyTags();
    void tagSearchWorkDoesNotGrowWithTags();
    void searchThatCannotRunIsAnError_data();
    void searchThatCannotRunIsAnError();
    void tagList_data();
    void tagList();
    void tagListFailure();

private:
    // Declared before searchBook and so destroyed after it, the same order that cleanupTestCase
    // follows.
    ProcessServices utilities;
    // Read only, so shared by the rows of the search table.
    std::unique_ptr<EngineTestBook> searchBook;
};

void SearchTest::initTestCase()
{
    utilities.setUp(ProcessServices::Utilities);
    // The rows of search_data write their dates in this format. datesReadInTheOwnersFormat also
    // relies on it as the format that must not win.
    utilities.useful().dateFormat = QStringLiteral("dd.MM.yyyy");
    searchBook = std::make_unique<EngineTestBook>(
        QStringLiteral("engine/search.sql"), FixtureBooks::FileTables::Without);
}

void SearchTest::cleanupTestCase()
{
    searchBook.reset();
    utilities.reset();
}

void SearchTest::search_data()
{
    QTest::addColumn<QByteArray>("payload");
    // Found ids in ascending order, joined by ","; kNoData for an answer
    // without "data"; empty for an empty "data".
    QTest::addColumn<QString>("ids");

    const QString S = "string", T = "tags", D = "date";
    // Titles
    QTest::newRow("title, any case") << query({{S, text("ann", 1)}}) << "1,2";
    QTest::newRow("title, upper case") << query({{S, text("ANN", 1)}}) << "1,2";
    QTest::newRow("title, hidden too") << query({{"showDeleted", true}, {S, text("ann", 1)}}) << "1,2,10";
    // Hidden records match but are left out of the answer, so "data" is there and empty, unlike a
    // search that matches nothing.
    QTest::newRow("only hidden ones found") << query({{S, text("hidden", 1)}}) << "";
    QTest::newRow("Cyrillic lower") << query({{S, text("ёлка", 1)}}) << "3";
    QTest::newRow("Cyrillic upper") << query({{S, text("ЁЛКА НОВОГОДНЯЯ", 1)}}) << "3";
    // Titles are compared without regard to accents as well as case: елка finds ёлка. Tags are
    // stricter, see the row for arger below.
    QTest::newRow("Cyrillic without diaeresis") << query({{S, text("елка", 1)}}) << "3";
    QTest::newRow("German sharp s") << query({{S, text("straße", 1)}}) << "4";
    QTest::newRow("German sharp s, upper") << query({{S, text("STRAßE", 1)}}) << "4";
    QTest::newRow("German umlaut") << query({{S, text("ärger", 1)}}) << "15";
    QTest::newRow("Greek upper with accent") << query({{S, text("ΩΡΑΊΟ", 1)}}) << "5";
    QTest::newRow("Greek without accent") << query({{S, text("σπιτι", 1)}}) << "5";
    QTest::newRow("Greek final sigma") << query({{S, text("ΛΌΓΟΣ", 1)}}) << "16";
    // Percent and underscore are wildcards in an SQL LIKE pattern. Here they must match only
    // themselves, or "%" alone would find every title.
    QTest::newRow("literal percent") << query({{S, text("100%", 1)}}) << "6";
    QTest::newRow("percent alone") << query({{S, text("%", 1)}}) << "6";
    QTest::newRow("literal underscore") << query({{S, text("snake_case", 1)}}) << "8";
    QTest::newRow("underscore alone") << query({{S, text("_", 0)}}) << "8";
    QTest::newRow("backslash is plain text") << query({{S, text("\\", 0)}}) << kNoData;
    // Where the text is looked for
    QTest::newRow("text fields only") << query({{S, text("secret", 2)}}) << "11";
    QTest::newRow("except text: title") << query({{S, text("secret", 3)}}) << "13";
    QTest::newRow("except text: string") << query({{S, text("alpha", 3)}}) << "11";
    // Only a text field of record 11 holds this word, as opposed to alpha in the row above, so
    // leaving text fields out finds nothing.
    QTest::newRow("except text: not in text") << query({{S, text("gamma", 3)}}) << kNoData;
    QTest::newRow("everywhere") << query({{S, text("secret", 0)}}) << "11,13";
    QTest::newRow("everywhere: title and string") << query({{S, text("plain", 0)}}) << "11,13";
    QTest::newRow("found thrice, listed once") << query({{S, text("twice", 0)}}) << "12";
    QTest::newRow("unknown logic is everywhere") << query({{S, text("secret", 99)}}) << "11,13";
    QTest::newRow("numbers and links not searched") << query({{S, text("777", 0)}}) << kNoData;
    // Tags
    QTest::newRow("tags AND in one field") << query({{T, tags("work,home", true)}}) << "20";
    QTest::newRow("tags OR") << query({{T, tags("work,home", false)}}) << "20,21";
    QTest::newRow("tags OR with hidden")
        << query({{"showDeleted", true}, {T, tags("work", false)}}) << "20,21,26";
    // Whole tags are compared: art must not find the party of record 22, nor may part in the next
    // row.
    QTest::newRow("whole tag only") << query({{T, tags("art", false)}}) << "23";
    QTest::newRow("part of a tag") << query({{T, tags("part", false)}}) << kNoData;
    QTest::newRow("whole tag, other") << query({{T, tags("party", false)}}) << "22";
    QTest::newRow("tag upper case, blanks stored") << query({{T, tags("ART", false)}}) << "23";
    QTest::newRow("tag after blank and comma") << query({{T, tags(" music ", true)}}) << "23";
    QTest::newRow("Cyrillic tag") << query({{T, tags("семья", false)}}) << "24";
    QTest::newRow("umlaut tag, upper") << query({{T, tags("ÄRGER", false)}}) << "24";
    QTest::newRow("tag without its accent") << query({{T, tags("arger", false)}}) << kNoData;
    QTest::newRow("only commas") << query({{T, tags(",,", false)}}) << kNoData;
    QTest::newRow("only blanks") << query({{T, tags(" , ", false)}}) << kNoData;
    QTest::newRow("empty parts skipped") << query({{T, tags("work,,home", true)}}) << "20";
    QTest::newRow("text and tags") << query({{S, text("house", 1)}, {T, tags("work", false)}}) << "20,21";
    QTest::newRow("tags percent literal") << query({{T, tags("%", false)}}) << kNoData;
    // Dates
    QTest::newRow("date, with and without time") << query({{D, date(1, "15.03.2024")}}) << "30,31";
    // Record 34 holds two dates, 01.01.2020 and 01.01.2024, and is found by either. That is why it
    // also appears both in the since rows and in the before rows.
    QTest::newRow("date of the first of two") << query({{D, date(1, "01.01.2020")}}) << "34";
    QTest::newRow("date of the second of two") << query({{D, date(1, "01.01.2024")}}) << "34";
    QTest::newRow("since, edge included") << query({{D, date(2, "31.12.2023")}}) << "30,31,34,35,36";
    QTest::newRow("since") << query({{D, date(2, "01.01.2024")}}) << "30,31,34,36";
    QTest::newRow("before, edge included") << query({{D, date(3, "31.12.2023")}}) << "34,35";
    QTest::newRow("before, nothing") << query({{D, date(3, "31.12.2019")}}) << kNoData;
    QTest::newRow("period") << query({{D, date(4, "01.01.2024", "29.02.2024")}}) << "34,36";
    QTest::newRow("period, edges included")
        << query({{D, date(4, "29.02.2024", "15.03.2024")}}) << "30,31,36";
    QTest::newRow("period of one day") << query({{D, date(4, "15.03.2024", "15.03.2024")}}) << "30,31";
    QTest::newRow("period reversed") << query({{D, date(4, "15.03.2024", "01.01.2024")}}) << kNoData;
    QTest::newRow("period without end") << query({{D, date(4, "01.01.2024")}}) << kNoData;
    QTest::newRow("month of any year") << query({{D, dayMonth(5, "0", "3")}}) << "30,31";
    QTest::newRow("day of any month") << query({{D, dayMonth(5, "15", "0")}}) << "30,31";
    QTest::newRow("day and month") << query({{D, dayMonth(5, "29", "2")}}) << "36";
    // A day that no calendar has is a valid question with no match, so the status stays 0.
    QTest::newRow("day and month that never are") << query({{D, dayMonth(5, "31", "2")}}) << kNoData;
    QTest::newRow("neither day nor month") << query({{D, dayMonth(5, "0", "")}}) << kNoData;
    QTest::newRow("empty day, month") << query({{D, dayMonth(5, "", "12")}}) << "35";
    QTest::newRow("month") << query({{D, dayMonth(6, "", "12")}}) << "35";
    QTest::newRow("month 0") << query({{D, dayMonth(6, "", "0")}}) << kNoData;
    QTest::newRow("month not a number") << query({{D, dayMonth(6, "", "abc")}}) << kNoData;
    QTest::newRow("date in another format") << query({{D, date(1, "2024-03-15")}}) << kNoData;
    // The text alone would find five records, but an unknown date type makes the whole search find
    // nothing. Type 0 differs: the date group is then ignored and the text decides.
    QTest::newRow("date type 7 with matching text")
        << query({{S, text("date", 1)}, {D, date(7, "15.03.2024")}}) << kNoData;
    QTest::newRow("date type -1") << query({{D, date(-1, "15.03.2024")}}) << kNoData;
    QTest::newRow("date type 0 takes no part")
        << query({{S, text("date", 1)}, {D, date(0, "15.03.2024")}}) << "30,31,33,34,37";
    QTest::newRow("text and date") << query({{S, text("date", 1)}, {D, date(1, "15.03.2024")}}) << "30,31";
    // No group
    QTest::newRow("only the flag") << query({{"showDeleted", true}}) << kNoData;
    QTest::newRow("not JSON") << QByteArray("string=ann") << kNoData;
}

void SearchTest::search()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, ids);

    EngineTestBook* book = searchBook.get();
    QVERIFY(book->isOpen());

    const QJsonObject answer = parsed(book->answerOf(Enums::RC_ApplyFilter, payload));
    QCOMPARE(answer.value("type").toInt(), 10);
    QCOMPARE(answer.value("status").toInt(-1), 0);
    QVERIFY(!answer.contains("error"));
    if (ids == QLatin1String(kNoData)) {
        QVERIFY2(!answer.contains("data"), qPrintable(QJsonDocument(answer).toJson()));
        return;
    }
    QVERIFY(answer.value("data").isArray());
    QList<int> found;
    for (const QJsonValue& v : answer.value("data").toArray()) {
        const QJsonObject row = v.toObject();
        found.append(row.value("id").toInt());
        // The title is read from the book by a separate SQLite run, so the answer's text is
        // checked against the stored one and not against the engine's own reading.
        QCOMPARE(SqliteCli::value(book->dbPath(),
                     QStringLiteral("SELECT value FROM tMain WHERE id = %1;").arg(found.last())),
            row.value("value").toString());
    }
    std::sort(found.begin(), found.end());
    QStringList texts;
    for (const int id : found)
        texts << QString::number(id);
    QCOMPARE(texts.join(','), ids);
}

void SearchTest::datesReadInTheOwnersFormat_data()
{
    QTest::addColumn<bool>("served");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("ids");

    const QString D = "date";
    QTest::newRow("window, year first")
        << false << "yyyy-MM-dd" << query({{D, date(1, "2024-03-15")}}) << "30,31";
    QTest::newRow("window, not the utility object's format")
        << false << "yyyy-MM-dd" << query({{D, date(1, "15.03.2024")}}) << kNoData;
    // A served engine takes the format from its server object, a windowed one from the window. In
    // both cases a date in the utility object's format must find nothing.
    QTest::newRow("served, month first")
        << true << "MM/dd/yyyy" << query({{D, date(1, "03/15/2024")}}) << "30,31";
    QTest::newRow("served, period month first")
        << true << "MM/dd/yyyy" << query({{D, date(4, "02/29/2024", "03/15/2024")}}) << "30,31,36";
    QTest::newRow("served, not a client's other format")
        << true << "MM/dd/yyyy" << query({{D, date(1, "15.03.2024")}}) << kNoData;
}

// The dates of a search are read in the short date format of the program
// that runs the engine (its owner's), whatever the utility object holds.
void SearchTest::datesReadInTheOwnersFormat()
{
    QFETCH(bool, served);
    QFETCH(QString, format);
    QFETCH(QByteArray, payload);
    QFETCH(QString, ids);

    EngineTestBook* book = searchBook.get();
    QVERIFY(book->isOpen());
    // Guards the rows that expect no match: they prove something only while the utility object
    // really holds the other format.
    QCOMPARE(utilities.useful().dateFormat, QStringLiteral("dd.MM.yyyy"));
    QString answer;
    if (served) {
        FakeServerOwner server;
        server.database = &book->db;
        server.dateFormat = format;
        auto* engine = new Revo(&server); // the owner's child
        engine->HandleRequest(Enums::RC_ApplyFilter, payload, "k", 4);
        QCOMPARE(server.answers.size(), 1);
        answer = server.answers.first().text;
    } else {
        book->window.dateFormat = format;
        answer = book->answerOf(Enums::RC_ApplyFilter, payload);
        // The book is shared, so the format is cleared right after the request, before a failing
        // check can leave the function early.
        book->window.dateFormat.clear();
    }
    const QJsonObject parsedAnswer = parsed(answer);
    QCOMPARE(parsedAnswer.value("status").toInt(-1), 0);
    QCOMPARE(foundIds(parsedAnswer), ids);
}

void SearchTest::exactAnswers()
{
    // A book of its own, because a record is deleted from it below.
    EngineTestBook book(QStringLiteral("engine/search.sql"), FixtureBooks::FileTables::Without);
    // The search text was in capitals, but the answer carries the title as it is stored.
    QCOMPARE(parsed(book.answerOf(Enums::RC_ApplyFilter, query({{"string", text("STRAßE", 0)}}))),
        (QJsonObject {{"type", 10}, {"status", 0},
            {"data", QJsonArray {QJsonObject {{"id", 4}, {"value", "Straße"}}}}}));
    QCOMPARE(parsed(book.answerOf(Enums::RC_ApplyFilter, query({{"showDeleted", false}}))),
        (QJsonObject {{"type", 10}, {"status", 0}}));
    QCOMPARE(parsed(book.answerOf(Enums::RC_ApplyFilter, query({{"string", text("Hidden", 1)}}))),
        (QJsonObject {{"type", 10}, {"status", 0}, {"data", QJsonArray()}}));
    // A record whose rows are gone from tMain drops out of the result.
    QVERIFY(SqliteCli::run(book.dbPath(), "DELETE FROM tMain WHERE id = 11;"));
    // The match is still found in tText, so the answer has a "data" array; it is empty because
    // tMain has no title left for record 11.
    QCOMPARE(parsed(book.answerOf(Enums::RC_ApplyFilter, query({{"string", text("secret", 2)}}))),
        (QJsonObject {{"type", 10}, {"status", 0}, {"data", QJsonArray()}}));
}

// Tags that the book does not hold, to pad a search.
static QString fillerTags(int count)
{
    QStringList tags;
    for (int i = 0; i < count; ++i)
        tags << QStringLiteral("none%1").arg(i);
    return tags.join(',');
}

void SearchTest::manyTags_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("ids");
    // The one tag that is held comes last, so a search that stopped at some maximum would miss it.
    QTest::newRow("OR, one of 1,500 held") << fillerTags(1499) + ",home" << false << "20,21";
    QTest::newRow("OR, 1,500, none held") << fillerTags(1500) << false << kNoData;
    // If tags past a limit were dropped, only work and home might remain and record 20 would be
    // found by mistake.
    QTest::newRow("AND, two of 1,500 held") << "work,home," + fillerTags(1498) << true << kNoData;
    // Repeats and another case add no new condition: 1,501 entries come down to work and home,
    // which record 20 holds in one field.
    QTest::newRow("AND, the same tag 1,500 times")
        << QStringLiteral("work,").repeated(1500) + "HOME" << true << "20";
}

// Any number of tags is searched: none is dropped, and the search is not
// reported as having found nothing.
void SearchTest::manyTags()
{
    QFETCH(QString, value);
    QFETCH(bool, all);
    QFETCH(QString, ids);
    const QJsonObject answer
        = parsed(searchBook->answerOf(Enums::RC_ApplyFilter, query({{"tags", tags(value, all)}})));
    QCOMPARE(answer.value("status").toInt(-1), 0);
    QCOMPARE(foundIds(answer), ids);
}

// The work of a tag search grows with the book, not with the number of tags
// times the book.
void SearchTest::tagSearchWorkDoesNotGrowWithTags()
{
    // Counts the SQLite steps of one search. The tag work is added to the fillers, so 90 makes 91
    // tags and 900 makes 901, and both searches should find records 20 and 21.
    auto stepsFor = [this](int count) {
        StatementWork work(sqliteConnectionOf(searchBook->db));
        const QJsonObject answer = parsed(searchBook->answerOf(
            Enums::RC_ApplyFilter, query({{"tags", tags(fillerTags(count) + ",work", false)}})));
        return answer.value("status").toInt(-1) == 0 && foundIds(answer) == "20,21" ? work.steps() : -1;
    };
    const qint64 few = stepsFor(90);
    const qint64 many = stepsFor(900);
    QVERIFY(few > 0);
    // About ten times the tags may cost less than twice the steps. Scanning the book once for each
    // tag would cost roughly ten times as many.
    QVERIFY2(
        many < 2 * few, qPrintable(QStringLiteral("%1 steps for 91 tags, %2 for 901").arg(few).arg(many)));
}

void SearchTest::searchThatCannotRunIsAnError_data()
{
    QTest::addColumn<QString>("sql"); // run on the book first
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("error"); // a part of the answer's error
    // The error names this length, two bytes below the pattern limit. One more letter is enough to
    // pass it.
    const QString fits = QString(SQLITE3_UNICODE_MAX_PATTERN_BYTES - 2, QLatin1Char('a'));
    QTest::newRow("text past the pattern limit") << QString() << query({{"string", text(fits + "a", 0)}})
                                                 << QString::number(SQLITE3_UNICODE_MAX_PATTERN_BYTES - 2);
    // Half as many percent signs plus one are well within the limit as typed. Each takes two bytes
    // once escaped: for a length of 100, 51 signs make 102.
    QTest::newRow("escaped text past the pattern limit")
        << QString() << query({{"string", text(QString(fits.size() / 2 + 1, QLatin1Char('%')), 0)}})
        << QString::number(SQLITE3_UNICODE_MAX_PATTERN_BYTES - 2);
    QTest::newRow("tags table missing")
        << "DROP TABLE tTags;" << query({{"tags", tags("work", false)}}) << "tTags";
    QTest::newRow("text table missing")
        << "DROP TABLE tText;" << query({{"string", text("secret", 2)}}) << "tText";
    QTest::newRow("date table missing")
        << "DROP TABLE tDateTime;" << query({{"date", date(1, "15.03.2024")}}) << "tDateTime";
}

// A search that can't be run must not look like one that found nothing, so status 1, a telling
// error and no "data" are all required.
void SearchTest::searchThatCannotRunIsAnError()
{
    QFETCH(QString, sql);
    QFETCH(QByteArray, payload);
    QFETCH(QString, error);
    EngineTestBook book(QStringLiteral("engine/search.sql"), FixtureBooks::FileTables::Without);
    QVERIFY(sql.isEmpty() || SqliteCli::run(book.dbPath(), sql));
    const QJsonObject answer = parsed(book.answerOf(Enums::RC_ApplyFilter, payload));
    QCOMPARE(answer.value("type").toInt(), 10);
    QCOMPARE(answer.value("status").toInt(), 1);
    QVERIFY2(answer.value("error").toString().contains(error), qPrintable(answer.value("error").toString()));
    QVERIFY(!answer.contains("data"));
}

void SearchTest::tagList_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("data");

    // Blanks around a tag are cut and exact repeats dropped, so the second home goes. Work and
    // work differ in case and both stay.
    QTest::newRow("first place kept, case kept")
        << QStringList {"Work, home", "home, garden, work"} << "Work,home,garden,work";
    QTest::newRow("two commas in a row") << QStringList {"a,,b"} << "a,,b";
    // An empty tag counts as a tag and is listed once: the parts x, nothing, nothing and y give
    // "x,,y".
    QTest::newRow("empty field and leading comma") << QStringList {"x", "", ",y"} << "x,,y";
    QTest::newRow("Unicode tags") << QStringList {"Семья , Ärger", "ärger"} << "Семья,Ärger,ärger";
    QTest::newRow("no Tags fields") << QStringList {} << "";
}

void SearchTest::tagList()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, data);

    EngineTestBook book(QStringLiteral("engine/fields.sql"));
    QString sql;
    int seq = 0;
    for (const QString& value : fields)
        sql += QStringLiteral("INSERT INTO tTags (recId, sequence, value) VALUES (%1, 1, '%2');")
                   .arg(++seq % 2 + 1)
                   .arg(value);
    QVERIFY(sql.isEmpty() || SqliteCli::run(book.dbPath(), sql));
    QCOMPARE(parsed(book.answerOf(Enums::RC_GetTagsList, "16")),
        (QJsonObject {{"type", 16}, {"status", 0}, {"data", data}}));
}

void SearchTest::tagListFailure()
{
    EngineTestBook book(QStringLiteral("engine/fields.sql"));
    QVERIFY(SqliteCli::run(book.dbPath(), "DROP TABLE tTags;"));
    // A book without tags answers status 0 and an empty text; a missing table must be told apart
    // from that by an error.
    const QJsonObject answer = parsed(book.answerOf(Enums::RC_GetTagsList, "16"));
    QCOMPARE(answer.value("type").toInt(), 16);
    QCOMPARE(answer.value("status").toInt(), 1);
    QVERIFY(answer.value("error").toString().contains("tTags"));
    QVERIFY(!answer.contains("data"));
}

// Runs on a QCoreApplication, so no display is needed. The .moc include supplies the meta-object
// code for a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(SearchTest)
#include "tst_engine_search.moc"
