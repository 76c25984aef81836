/*
 * Creates and upgrades the tables of a record tree kept in SQLite, purges hidden records, lists
 * children and active events, and copies a branch of the tree from one database to another.
 * Records sit in tMain and point to their parent through parId; their field rows hang off them by
 * recId, in one table per field type. Export and insert first map the branch in memory, then write
 * it with prepared statements inside one transaction on the receiving database. Helpers in the
 * unnamed namespace do most of this work and hand failures back as text in a QString argument.
 */
#include "storage/DB.h"

#include "storage/Logger.h"
#include "storage/SqliteConnection.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QVariant>
#include <QVector>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- small helpers --------------------------------------------------------

// Statements over an id list take at most this many ids each.
constexpr int kIdChunk = 50000;

// The field tables in the order in which the schema creates them (and in
// which a branch copies them): Link before DateTime, Event last.
const QStringList& creationOrderFieldTables()
{
    static const QStringList tables = {QStringLiteral("tString"), QStringLiteral("tText"),
        QStringLiteral("tNumber"), QStringLiteral("tLink"), QStringLiteral("tDateTime"),
        QStringLiteral("tTags"), QStringLiteral("tEvent")};
    return tables;
}

// Both column lists begin with recId, while kFieldIsInt and kEventIsInt skip it, so the flag of
// column i in a list sits at i - 1. The lists, the flag arrays and the counts in valueCountOf have
// to change together.
const QString kFieldColumns = QStringLiteral("recId, sequence, name, value, color");
const QString kEventColumns
    = QStringLiteral("recId, sequence, name, value, color, eventDate, eventTime, repeat, state, "
                     "remindIn, remindInUnit, actual, actualUnit");
// Kind of each event column after recId: true for integers.
const bool kEventIsInt[] = {true, false, false, false, false, false, true, true, true, true, true, true};
const bool kFieldIsInt[] = {true, false, false, false};

bool isEventTable(const QString& table)
{
    return table == QLatin1String("tEvent");
}

QString columnsOf(const QString& table)
{
    return isEventTable(table) ? kEventColumns : kFieldColumns;
}

// Length of the flag array that belongs to the table. isIntColumn does not check its index, so
// callers stay below this count.
int valueCountOf(const QString& table)
{
    return isEventTable(table) ? 12 : 4;
}

bool isIntColumn(const QString& table, int i)
{
    return isEventTable(table) ? kEventIsInt[i] : kFieldIsInt[i];
}

// placeholders(3) gives "?,?,?"; zero gives an empty text.
QString placeholders(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// A connection that is already open is left as it is. After false, the reason is in
// db->lastError().
bool ensureOpen(QSqlDatabase* db)
{
    return db->isOpen() || db->open();
}

// Strict id conversion: a whole decimal integer (its text form), nothing else.
bool toId(const QString& text, qint64& id)
{
    bool ok = false;
    // Blanks around the number are accepted, so " 42 " gives 42. "4.2", "42x", an empty text and a
    // number too large for 64 bits give false.
    id = text.trimmed().toLongLong(&ok);
    return ok && !text.trimmed().isEmpty();
}

// Text column read for copying: no value gives the empty (not null) text.
QVariant textValue(const QVariant& v)
{
    QString s = v.toString();
    // A null QString compares equal to an empty one but differs in isNull(); the assignment turns
    // the first into the second.
    if (s.isNull())
        s = QLatin1String("");
    return QVariant(s);
}

QString joinIds(const QVector<qint64>& ids, int from, int count)
{
    // The ids become part of the SQL text instead of bound values, so SQLite's limit on bound
    // parameters does not restrict the chunk size. For ids 7, 8, 9 with from 1 and count 2 the
    // result is "8,9".
    QString out;
    out.reserve(count * 8);
    for (int i = from; i < from + count; ++i) {
        if (i > from)
            out += QLatin1Char(',');
        out += QString::number(ids.at(i));
    }
    return out;
}

// Runs `sql` (with %1 standing for an IN list) once per chunk of ids and
// hands every row to `row`; false with the error text at the first failure.
template <typename RowFn>
bool forEachIdChunk(
    QSqlDatabase* db, const QString& sql, const QVector<qint64>& ids, QString& error, RowFn row)
{
    QSqlQuery q(*db);
    q.setForwardOnly(true);
    for (int from = 0; from < ids.size(); from += kIdChunk) {
        // 120000 ids run as chunks of 50000, 50000 and 20000. An empty list runs no statement and
        // counts as success.
        const int n = std::min(kIdChunk, int(ids.size()) - from);
        if (!q.exec(sql.arg(joinIds(ids, from, n)))) {
            error = q.lastError().text();
            return false;
        }
        while (q.next()) {
            // A callback that stops the walk has to set error itself; no text is added here.
            if (!row(q))
                return false;
        }
        // next() returns false at the end of the rows and on an error alike. Without this check a
        // read that broke off would pass for a complete one.
        if (q.lastError().isValid()) {
            error = q.lastError().text();
            return false;
        }
    }
    return true;
}

// ---- statements on a connection's own SQLite handle --------------------------
//
// The walks over a tree and the branch copy move tens of thousands of rows;
// they read and bind column values straight from and to SQLite, without a
// QVariant per value.

// One prepared statement on a raw connection.
class Statement
{
public:
    // A statement that cannot be prepared leaves m_stmt null and throws nothing, so callers test
    // ok() before they bind or step.
    Statement(sqlite3* db, const QByteArray& sql)
        : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql.constData(), sql.size(), &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    // A copy would finalize the same sqlite3_stmt a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    // The message belongs to the connection, not to this statement, so it has to be read before
    // another call on the same connection replaces it.
    QString errorText() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    // Next row: true on a row; false at the end or on an error (`failed`).
    bool next()
    {
        const int rc = sqlite3_step(m_stmt);
        // Separates a read that broke off from one that reached its end; loops over next() ask
        // failed() afterwards.
        m_failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
        return rc == SQLITE_ROW;
    }
    bool failed() const { return m_failed; }
    // Runs a statement that gives no rows, then makes it ready for the next
    // values.
    bool run()
    {
        // The result of the step is kept before the reset. The reset leaves the bindings in place,
        // so a parameter that is not bound again repeats the value of the previous row.
        const int rc = sqlite3_step(m_stmt);
        sqlite3_reset(m_stmt);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }

    void bindInt(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    // The bytes must stay valid until the statement has run.
    void bindText(int i, const char* text, int size)
    {
        // SQLITE_STATIC makes SQLite use the caller's buffer without taking a copy.
        sqlite3_bind_text(m_stmt, i, text, size, SQLITE_STATIC);
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_failed = false;
};

sqlite3* handleOrError(QSqlDatabase* db, QString& error)
{
    // Unlike ensureOpen, this does not open a closed connection; it reports it as an error.
    sqlite3* handle = db->isOpen() ? sqliteConnectionOf(*db) : nullptr;
    if (!handle)
        error = QStringLiteral("The database is not an open SQLite connection");
    return handle;
}

// Text of a column as it is stored; no value gives the empty text.
QByteArray columnBytes(sqlite3_stmt* st, int col)
{
    // fromRawData below wraps SQLite's own buffer without copying it. The result is good only
    // until the statement steps on or is finalized, so whoever keeps the bytes longer has to copy
    // them, as readCells does.
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    // The size is asked for after the text, because sqlite3_column_text may convert the value and
    // the byte count has to match the converted form.
    return text ? QByteArray::fromRawData(text, sqlite3_column_bytes(st, col)) : QByteArray();
}

// Strict id of a column: a whole decimal integer (also as text), nothing else.
bool columnId(sqlite3_stmt* st, int col, qint64& id)
{
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
        id = sqlite3_column_int64(st, col);
        return true;
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(st, col);
        id = qint64(d);
        // 7.0 is accepted as id 7, while 7.5 fails because converting back does not give the same
        // number. Below 1e15 a double still holds whole numbers exactly.
        return std::abs(d) < 1e15 && double(id) == d;
    }
    case SQLITE_NULL:
        return false;
    default: {
        const QByteArray text = columnBytes(st, col).trimmed();
        bool ok = false;
        id = text.toLongLong(&ok, 10);
        return ok && !text.isEmpty();
    }
    }
}

// Integer column read for copying: no value, or none that converts, gives 0.
qint64 columnInt(sqlite3_stmt* st, int col)
{
    // Where columnId rejects a value, this one settles for a number: 2.5 rounds to 3, the text
    // "12" gives 12 and "abc" gives 0.
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(st, col);
    case SQLITE_FLOAT:
        return qRound64(sqlite3_column_double(st, col));
    case SQLITE_NULL:
        return 0;
    default: {
        bool ok = false;
        const qint64 v = columnBytes(st, col).toLongLong(&ok, 10);
        return ok ? v : 0;
    }
    }
}

// Binds column `col` of `row` as parameter `param` of `ins`, as an integer
// or as a text (the empty text for no value); the text stays valid until
// `row` steps on.
void bindColumn(Statement& ins, int param, sqlite3_stmt* row, int col, bool isInt)
{
    // param counts from 1 and col from 0, as SQLite numbers them, so callers pass i + 1 for column
    // i when the two lists line up.
    if (isInt) {
        ins.bindInt(param, columnInt(row, col));
    } else {
        // A null pointer would make sqlite3_bind_text store NULL, so a missing value is bound as a
        // text of length 0.
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(row, col));
        ins.bindText(param, text ? text : "", text ? sqlite3_column_bytes(row, col) : 0);
    }
}

// Runs `sql` (with %1 standing for an IN list) once per chunk of ids and
// hands every row to `row`; false with the error text at the first failure.
template <typename RowFn>
bool forEachIdChunkOn(sqlite3* db, const QString& sql, const QVector<qint64>& ids, QString& error, RowFn row)
{
    for (int from = 0; from < ids.size(); from += kIdChunk) {
        const int n = std::min(kIdChunk, int(ids.size()) - from);
        // Each chunk needs a statement of its own because the ids are part of the SQL. An ORDER BY
        // in the statement therefore sorts within one chunk, not across chunks.
        Statement q(db, sql.arg(joinIds(ids, from, n)).toUtf8());
        if (!q.ok()) {
            error = q.errorText();
            return false;
        }
        while (q.next()) {
            // As in forEachIdChunk, a callback that returns false has to fill error before it does
            // so.
            if (!row(q.get()))
                return false;
        }
        if (q.failed()) {
            error = q.errorText();
            return false;
        }
    }
    return true;
}

// Row callback for statements that give no rows, such as the DELETEs in DeleteDeleted.
bool noRow(const QSqlQuery&)
{
    return true;
}

// parId -> children of every record, in id order, in one pass over tMain.
bool readWholeChildMap(sqlite3* db, QHash<qint64, QVector<qint64>>& map, QString& error)
{
    Statement q(db, "SELECT id, parId FROM tMain ORDER BY id");
    if (!q.ok()) {
        error = q.errorText();
        return false;
    }
    while (q.next()) {
        qint64 id = 0, parId = 0;
        // A row whose id or parId is not a whole number, a NULL parent included, is left out
        // without an error.
        if (columnId(q.get(), 0, id) && columnId(q.get(), 1, parId))
            map[parId].append(id);
    }
    if (q.failed())
        error = q.errorText();
    return !q.failed();
}

// parId -> children (in id order) of every record below the roots, read
// level by level: one statement per level of the subtree, not per record.
// A deep subtree is read in one pass over the whole table instead.
bool readChildMap(
    QSqlDatabase* database, const QVector<qint64>& roots, QHash<qint64, QVector<qint64>>& map, QString& error)
{
    // Depths 0 to 31 are queried level by level; records still waiting at depth 32 switch the read
    // to the full pass. The map then also holds parents outside the subtree, which a walk starting
    // from the roots does not reach.
    constexpr int kMaxLevels = 32;
    sqlite3* db = handleOrError(database, error);
    if (!db)
        return false;
    // The roots count as seen from the start, so a root that lies below another root, or a cycle
    // that leads back to one, is not queried twice.
    QSet<qint64> seen(roots.cbegin(), roots.cend());
    QVector<qint64> level = roots;
    for (int depth = 0; !level.isEmpty(); ++depth) {
        if (depth == kMaxLevels) {
            // The levels read so far are already in the map; keeping them would list their
            // children twice after the full pass.
            map.clear();
            return readWholeChildMap(db, map, error);
        }
        QVector<qint64> next;
        const bool ok = forEachIdChunkOn(db,
            QStringLiteral("SELECT id, parId FROM tMain WHERE parId IN (%1) ORDER BY id"), level, error,
            [&](sqlite3_stmt* row) {
                qint64 id = 0, parId = 0;
                if (columnId(row, 0, id) && columnId(row, 1, parId)) {
                    // The link is recorded even for an id seen before, so the map stays complete;
                    // just the further query for that id is dropped.
                    map[parId].append(id);
                    if (!seen.contains(id)) {
                        seen.insert(id);
                        next.append(id);
                    }
                }
                return true;
            });
        if (!ok)
            return false;
        level = next;
    }
    return true;
}

// Descendants of root: its children, then the descendants of each child in
// turn. Walked with an explicit stack; an id already seen is not followed
// again, so a cycle ends the walk.
void collectDescendants(const QHash<qint64, QVector<qint64>>& map, qint64 root, QVector<qint64>& out)
{
    // out is appended to, not cleared, and the root itself is not added even if a cycle leads back
    // to it. With 1 over 2 and 3, 2 over 4, 4 over 6 and 3 over 5, root 1 gives 2, 3, 4, 6, 5.
    QSet<qint64> seen {root};
    struct Frame
    {
        QVector<qint64> kids;
        int next = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](qint64 id) {
        Frame f;
        for (qint64 kid : map.value(id)) {
            if (seen.contains(kid))
                continue;
            seen.insert(kid);
            f.kids.append(kid);
            out.append(kid);
        }
        stack.push_back(std::move(f));
    };
    enter(root);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.kids.size()) {
            // enter() pushes a frame and may move the whole stack in memory. The child is
            // therefore copied and the position advanced before the call, and top must not be used
            // after it.
            const qint64 kid = top.kids.at(top.next++);
            enter(kid);
        } else {
            stack.pop_back();
        }
    }
}

QStringList toTexts(const QVector<qint64>& ids)
{
    QStringList out;
    out.reserve(ids.size());
    for (qint64 id : ids)
        out << QString::number(id);
    return out;
}

// False means either that the table is missing or that the query failed, so callers look at error
// to tell the two apart.
bool tableExists(QSqlDatabase* db, const QString& table, QString& error)
{
    QSqlQuery q(*db);
    q.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.addBindValue(table);
    if (!q.exec() || !q.next()) {
        error = q.lastError().text();
        return false;
    }
    return q.value(0).toLongLong() > 0;
}

// As a local static, the mutex exists from its first use on, whatever the order in which static
// objects elsewhere are set up.
QMutex& hookMutex()
{
    static QMutex m;
    return m;
}

// To be read and written only with hookMutex held.
DB::MessageHook& messageHook()
{
    static DB::MessageHook hook;
    return hook;
}

// ---- branch copy ------------------------------------------------------------

// Kind of every column of a copied table after its first (id or recId).
struct TableColumns
{
    QString table;
    QString names; // every column, the first included
    QVector<bool> isInt; // per column after the first
};

const QVector<TableColumns>& fieldTableColumns()
{
    // The position of a table in this list is also its index in BranchSource::fields and
    // BranchWriter::m_field, so all three have to keep the same order.
    static const QVector<TableColumns> tables = [] {
        QVector<TableColumns> out;
        for (const QString& table : creationOrderFieldTables()) {
            TableColumns t {table, columnsOf(table), {}};
            for (int i = 0; i < valueCountOf(table); ++i)
                t.isInt.append(isIntColumn(table, i));
            out.append(t);
        }
        return out;
    }();
    return tables;
}

// Values read from a branch file, kept for the writes: integers as they are,
// texts as spans of one byte store.
struct Cell
{
    // A cell does not know its own kind: the isInt flag of its column decides whether number or
    // the span of start and size counts. Reading and binding must use the same flags.
    qint64 number = 0;
    int start = 0;
    int size = 0;
};

struct SourceRecord
{
    qint64 id = 0;
    // Index in BranchSource::cells of the first of the six adjacent values. The source sequence is
    // not kept, since copied records are numbered anew.
    int cells = 0; // createTime, del, value, name, color, icon
};

struct SourceField
{
    int order = 0; // position in the source table, to keep its row order
    int cells = 0; // every column after recId
};

// The whole branch file, read once: records grouped by parent in ascending
// sequence, and field rows grouped by record per table.
struct BranchSource
{
    static constexpr int kRecordCells = 6;
    // In step with columns 2 to 7 of the SELECT in load and with parameters 3 to 8 of the tMain
    // insert in BranchWriter::prepare.
    static constexpr bool kRecordIsInt[kRecordCells] = {true, true, false, false, false, false};

    QVector<SourceRecord> records;
    // Top-level records are found under key 0, because exportBranch writes parId 0 for the root of
    // the branch.
    QHash<qint64, QVector<int>> children; // parId -> indexes into records
    QVector<QHash<qint64, QVector<SourceField>>> fields; // per fieldTableColumns() entry
    // Both stores grow while the file is read and may move in memory, which is why records and
    // cells hold indexes and offsets instead of pointers.
    std::vector<Cell> cells;
    std::string bytes;

    int readCells(sqlite3_stmt* st, int firstColumn, const bool* isInt, int count)
    {
        const int first = int(cells.size());
        for (int i = 0; i < count; ++i) {
            Cell c;
            if (isInt[i]) {
                c.number = columnInt(st, firstColumn + i);
            } else {
                const QByteArray text = columnBytes(st, firstColumn + i);
                // The text is copied to the end of the store, because SQLite's buffer is gone
                // after the next step. With 10 bytes stored, reading "red" gives start 10 and size
                // 3.
                c.start = int(bytes.size());
                c.size = text.size();
                bytes.append(text.constData(), size_t(text.size()));
            }
            cells.push_back(c);
        }
        return first;
    }

    // Binds `count` cells from `first` as parameters from `param` on.
    void bindCells(Statement& ins, int param, int first, const bool* isInt, int count) const
    {
        for (int i = 0; i < count; ++i) {
            // Bound texts point straight into bytes, so nothing may be appended to the store
            // between binding and running the insert.
            const Cell& c = cells[size_t(first + i)];
            if (isInt[i])
                ins.bindInt(param + i, c.number);
            else
                ins.bindText(param + i, bytes.data() + c.start, c.size);
        }
    }

    bool load(QSqlDatabase* source, QString& error)
    {
        // load adds to the members without clearing them, so an object is meant to be loaded once.
        // The source has to be open already.
        sqlite3* src = handleOrError(source, error);
        if (!src)
            return false;
        Statement q(
            src, "SELECT id, parId, createTime, del, value, name, color, icon FROM tMain ORDER BY sequence");
        if (!q.ok()) {
            error = q.errorText();
            return false;
        }
        QSet<qint64> ids;
        while (q.next()) {
            SourceRecord r;
            qint64 parId = 0;
            // Stricter than the child map of the book: one id or parId that is not a whole number
            // rejects the entire file.
            if (!columnId(q.get(), 0, r.id) || !columnId(q.get(), 1, parId)) {
                error = QStringLiteral("Invalid record id in branch file");
                return false;
            }
            // Field rows and the id map are keyed by record id, so two records with the same id
            // could not be told apart later on.
            if (ids.contains(r.id)) {
                error = QStringLiteral("Repeated record id in branch file: %1").arg(r.id);
                return false;
            }
            ids.insert(r.id);
            r.cells = readCells(q.get(), 2, kRecordIsInt, kRecordCells);
            // Rows arrive by ascending sequence, so each child list ends up in that order, and
            // copyLevel relies on it when it gives out new numbers.
            children[parId].append(records.size());
            records.append(r);
        }
        if (q.failed()) {
            error = q.errorText();
            return false;
        }
        for (const TableColumns& t : fieldTableColumns()) {
            Statement rows(src, QStringLiteral("SELECT %1 FROM %2").arg(t.names, t.table).toUtf8());
            if (!rows.ok()) {
                error = rows.errorText();
                return false;
            }
            QHash<qint64, QVector<SourceField>> byRecord;
            // Counts the rows of one table across all records in the order SQLite returns them;
            // copyFields sorts by it. Rows whose recId matches no copied record are loaded but not
            // written.
            int order = 0;
            while (rows.next()) {
                qint64 recId = 0;
                if (!columnId(rows.get(), 0, recId)) {
                    error = QStringLiteral("Invalid record id in branch file");
                    return false;
                }
                byRecord[recId].append(
                    SourceField {order++, readCells(rows.get(), 1, t.isInt.constData(), t.isInt.size())});
            }
            if (rows.failed()) {
                error = rows.errorText();
                return false;
            }
            // Appended for an empty table as well, so that index t here and in fieldTableColumns()
            // mean the same table.
            fields.append(byRecord);
        }
        return true;
    }
};

// Writes copied records and field rows into the book with prepared statements.
class BranchWriter
{
public:
    // src and idMap are held by reference and have to outlive the writer. src may still be empty
    // at this point, as long as it is loaded before the first copy.
    BranchWriter(QSqlDatabase* book, const BranchSource& src, QHash<QString, QString>& idMap)
        : m_book(book)
        , m_src(src)
        , m_idMap(idMap)
    {
    }

    // Has to succeed before copyLevel or copySubtree is called; they use m_main and m_field
    // without checking them.
    bool prepare(QString& error)
    {
        m_db = handleOrError(m_book, error);
        if (!m_db)
            return false;
        m_main = std::make_unique<Statement>(m_db,
            "INSERT INTO tMain (parId, sequence, createTime, del, value, "
            "name, color, icon) VALUES (?,?,?,?,?,?,?,?)");
        if (!m_main->ok()) {
            error = m_main->errorText();
            return false;
        }
        for (const TableColumns& t : fieldTableColumns()) {
            // isInt leaves out recId, hence the extra placeholder: 5 for the plain field tables
            // and 13 for tEvent.
            m_field.push_back(std::make_unique<Statement>(m_db,
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(t.table, t.names, placeholders(t.isInt.size() + 1))
                    .toUtf8()));
            if (!m_field.back()->ok()) {
                error = m_field.back()->errorText();
                return false;
            }
        }
        return true;
    }

    // One level: the source children of srcParent become children of
    // newParent numbered from after + 1. `copied` gets (old, new) pairs.
    bool copyLevel(qint64 srcParent, qint64 newParent, int after, int& lastSequence,
        QVector<QPair<qint64, qint64>>& copied, QString& error)
    {
        const QVector<int> kids = m_src.children.value(srcParent);
        // With after 3 and three children the new sequences are 4, 5 and 6, and lastSequence ends
        // as 6. Without children nothing is written, lastSequence keeps the caller's value and the
        // call succeeds.
        int sequence = after;
        Statement& ins = *m_main;
        for (int index : kids) {
            const SourceRecord& r = m_src.records.at(index);
            // A cycle of parents leads back to a record that was already copied; without this
            // check copySubtree would go round it without end.
            if (m_visited.contains(r.id)) {
                error = QStringLiteral("Branch file links record %1 twice").arg(r.id);
                return false;
            }
            m_visited.insert(r.id);
            ++sequence;
            ins.bindInt(1, newParent);
            ins.bindInt(2, sequence);
            m_src.bindCells(ins, 3, r.cells, BranchSource::kRecordIsInt, BranchSource::kRecordCells);
            if (!ins.run()) {
                error = ins.errorText();
                return false;
            }
            // Has to be read before the next insert on this connection. The field rows are written
            // after the loop, so they cannot replace the value.
            const qint64 newId = sqlite3_last_insert_rowid(m_db);
            // The map fills while the transaction is still open. InsertBranchFromDb clears it when
            // the insert fails, since the new ids are then void.
            m_idMap.insert(QString::number(r.id), QString::number(newId));
            copied.append(qMakePair(r.id, newId));
            lastSequence = sequence;
        }
        // Field rows are written for every pair in copied, so the caller passes an empty list;
        // pairs left from an earlier level would get their fields twice.
        return copyFields(copied, error);
    }

    // Everything below srcId as descendants of newId: each record's children
    // together, then their subtrees one after the other (depth first).
    bool copySubtree(qint64 srcId, qint64 newId, QString& error)
    {
        struct Frame
        {
            QVector<QPair<qint64, qint64>> pairs;
            int next = 0;
        };
        std::vector<Frame> stack;
        auto level = [&](qint64 from, qint64 to) {
            Frame f;
            int last = 0;
            // Numbering starts over under each new parent: children with source sequences 5 and 9
            // become 1 and 2.
            if (!copyLevel(from, to, 0, last, f.pairs, error))
                return false;
            stack.push_back(std::move(f));
            return true;
        };
        if (!level(srcId, newId))
            return false;
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < top.pairs.size()) {
                // The pair is a copy, because level() pushes a frame and may move the one that top
                // refers to.
                const auto pair = top.pairs.at(top.next++);
                if (!level(pair.first, pair.second))
                    return false;
            } else {
                stack.pop_back();
            }
        }
        return true;
    }

    // For a start record that is not copied itself: a link leading back to it then counts as a
    // second visit and ends the copy with an error.
    void markVisited(qint64 id) { m_visited.insert(id); }

private:
    bool copyFields(const QVector<QPair<qint64, qint64>>& copied, QString& error)
    {
        if (copied.isEmpty())
            return true;
        const QVector<TableColumns>& tables = fieldTableColumns();
        for (int t = 0; t < tables.size(); ++t) {
            const auto& byRecord = m_src.fields.at(t);
            // Rows of this level in their source order, each with its new recId.
            std::vector<std::pair<const SourceField*, qint64>> rows;
            for (const auto& pair : copied) {
                auto it = byRecord.constFind(pair.first);
                if (it == byRecord.constEnd())
                    continue;
                for (const SourceField& f : it.value())
                    rows.emplace_back(&f, pair.second);
            }
            // Collecting record by record loses the order between records. If rows 0 and 2 belong
            // to one record and row 1 to the next, they arrive as 0, 2, 1 and are written as 0, 1,
            // 2.
            std::sort(rows.begin(), rows.end(),
                [](const auto& a, const auto& b) { return a.first->order < b.first->order; });
            Statement& ins = *m_field[size_t(t)];
            const QVector<bool>& isInt = tables.at(t).isInt;
            for (const auto& row : rows) {
                ins.bindInt(1, row.second);
                m_src.bindCells(ins, 2, row.first->cells, isInt.constData(), isInt.size());
                if (!ins.run()) {
                    error = ins.errorText();
                    return false;
                }
            }
        }
        return true;
    }

    QSqlDatabase* m_book;
    const BranchSource& m_src;
    QHash<QString, QString>& m_idMap;
    // Null until prepare() has run; the connection stays owned by m_book.
    sqlite3* m_db = nullptr;
    std::unique_ptr<Statement> m_main;
    // Held through pointers because a Statement can be neither copied nor moved, which a growing
    // vector would need.
    std::vector<std::unique_ptr<Statement>> m_field;
    // Ids of the source, not of the book.
    QSet<qint64> m_visited;
};

// Closes the connection, drops the caller's handle and unregisters it.
void consumeConnection(QSqlDatabase* db)
{
    // The name has to be taken before the handle is reset. The handle in turn has to go before
    // removeDatabase, because Qt expects no QSqlDatabase object or query to use a connection that
    // is being removed.
    const QString name = db->connectionName();
    db->close();
    *db = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

// Gives the new id of the first top-level record, or -1 with error filled. The source is read
// completely before the transaction on the book begins, so an unreadable branch file changes
// nothing there.
int insertBranch(QSqlDatabase* book, QSqlDatabase* source, int parentId, int afterSequence,
    QHash<QString, QString>& idMap, QString& error)
{
    // Following siblings, to be moved behind the inserted records.
    QVector<qint64> siblings;
    {
        QSqlQuery q(*book);
        q.setForwardOnly(true);
        // Has to run before the insert: the new records get sequences above afterSequence under
        // the same parent and would match this query too.
        q.prepare(QStringLiteral("SELECT sequence, id FROM tMain WHERE parId = ? AND sequence > ? "
                                 "ORDER BY sequence"));
        q.addBindValue(parentId);
        q.addBindValue(afterSequence);
        if (!q.exec()) {
            error = q.lastError().text();
            return -1;
        }
        while (q.next())
            siblings.append(q.value(1).toLongLong());
        if (q.lastError().isValid()) {
            error = q.lastError().text();
            return -1;
        }
    }

    BranchSource src;
    if (!ensureOpen(source) || !src.load(source, error)) {
        // ensureOpen gives no text of its own, so a failed open takes its message from the
        // connection.
        if (error.isEmpty())
            error = source->lastError().text();
        return -1;
    }
    // top.first() further down relies on at least one record under parent 0.
    if (src.children.value(0).isEmpty()) {
        error = QStringLiteral("The branch file holds no top-level record");
        return -1;
    }

    if (!book->transaction()) {
        error = book->lastError().text();
        return -1;
    }
    auto fail = [&]() {
        book->rollback();
        return -1;
    };

    int result = -1;
    {
        // The block ends the writer and the move query before the commit, so none of their
        // prepared statements is left on the connection by then.
        BranchWriter writer(book, src, idMap);
        if (!writer.prepare(error))
            return fail();
        int lastSequence = -1;
        QVector<QPair<qint64, qint64>> top;
        if (!writer.copyLevel(0, parentId, afterSequence, lastSequence, top, error))
            return fail();
        result = int(top.first().second);

        QSqlQuery move(*book);
        move.prepare(QStringLiteral("UPDATE tMain SET sequence = ? WHERE id = ?"));
        // With afterSequence 2, two copied top-level records take 3 and 4, and siblings that had 3
        // and 4 become 5 and 6. Gaps between the siblings close on the way.
        for (qint64 id : siblings) {
            move.addBindValue(++lastSequence);
            move.addBindValue(QVariant(qlonglong(id)));
            if (!move.exec()) {
                error = move.lastError().text();
                return fail();
            }
        }
        for (const auto& pair : top) {
            if (!writer.copySubtree(pair.first, pair.second, error))
                return fail();
        }
    }
    if (!book->commit()) {
        error = book->lastError().text();
        return fail();
    }
    return result;
}

// The branch file is a work file, packed right after the export and then
// removed: it needs no crash safety, so its writes keep their journal in
// memory and wait for no sync.
void useAsWorkFile(QSqlDatabase* db)
{
    // Both settings belong to the open connection and are not stored in the file, so exportBranch
    // makes this call again once the connection has been closed and reopened.
    QSqlQuery q(*db);
    q.exec(QStringLiteral("PRAGMA synchronous = OFF"));
    q.exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
}

bool exportBranch(QSqlDatabase* book, QSqlDatabase* out, int recordId, QStringList& result, QString& error)
{
    if (!ensureOpen(out)) {
        error = out->lastError().text();
        return false;
    }
    useAsWorkFile(out);
    if (!DB::CreateSystemTables(out)) {
        error = out->lastError().text();
        return false;
    }
    // CreateSystemTables leaves the connection closed. This call opens it again but returns
    // nothing, hence the isOpen test after it.
    DB::UpdateSystemTables(out);
    if (!out->isOpen()) {
        error = out->lastError().text();
        return false;
    }
    useAsWorkFile(out);
    // The raw handles are taken only now, since a handle from before the close would no longer be
    // valid.
    sqlite3* from = handleOrError(book, error);
    sqlite3* to = from ? handleOrError(out, error) : nullptr;
    if (!to)
        return false;

    QHash<qint64, QVector<qint64>> map;
    if (!readChildMap(book, {qint64(recordId)}, map, error))
        return false;
    QVector<qint64> ids;
    collectDescendants(map, recordId, ids);
    // collectDescendants leaves out its root, so the record is added here and comes last in the
    // returned list.
    ids.append(recordId);

    if (!out->transaction()) {
        error = out->lastError().text();
        return false;
    }
    auto fail = [&]() {
        out->rollback();
        return false;
    };

    {
        // The insert statements live in this block and are finalized before the commit that
        // follows it.
        Statement ins(to,
            "INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color, icon) "
            "VALUES (?,?,?,?,?,?,?,?,?)");
        if (!ins.ok()) {
            error = ins.errorText();
            return fail();
        }
        static const bool mainIsInt[] = {true, true, true, true, true, false, false, false, false};
        const bool ok = forEachIdChunkOn(from,
            QStringLiteral("SELECT id, parId, sequence, createTime, del, value, name, color, icon "
                           "FROM tMain WHERE id IN (%1)"),
            ids, error, [&](sqlite3_stmt* row) {
                // The root of the branch gets parId 0, which marks it as the top-level record
                // insertBranch looks for. The other records keep their ids and parents as they are
                // in the book.
                const bool isRoot = columnInt(row, 0) == recordId;
                for (int i = 0; i < 9; ++i) {
                    if (i == 1 && isRoot)
                        ins.bindInt(2, 0);
                    else
                        bindColumn(ins, i + 1, row, i, mainIsInt[i]);
                }
                if (!ins.run()) {
                    error = ins.errorText();
                    return false;
                }
                return true;
            });
        if (!ok)
            return fail();

        for (const TableColumns& t : fieldTableColumns()) {
            Statement fieldIns(to,
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(t.table, t.names, placeholders(t.isInt.size() + 1))
                    .toUtf8());
            if (!fieldIns.ok()) {
                error = fieldIns.errorText();
                return fail();
            }
            // The third argument puts the characters %1 back into the text, where forEachIdChunkOn
            // then fills in the ids of each chunk.
            const bool copied = forEachIdChunkOn(from,
                QStringLiteral("SELECT %1 FROM %2 WHERE recId IN (%3)")
                    .arg(t.names, t.table, QStringLiteral("%1")),
                ids, error, [&](sqlite3_stmt* row) {
                    bindColumn(fieldIns, 1, row, 0, true);
                    for (int i = 0; i < t.isInt.size(); ++i)
                        bindColumn(fieldIns, i + 2, row, i + 1, t.isInt.at(i));
                    if (!fieldIns.run()) {
                        error = fieldIns.errorText();
                        return false;
                    }
                    return true;
                });
            if (!copied)
                return fail();
        }
    }
    if (!out->commit()) {
        error = out->lastError().text();
        return fail();
    }
    result = toTexts(ids);
    return true;
}

} // namespace

// ---- schema -----------------------------------------------------------------

namespace {
// Indexes of our own beside the tables: records by id in every field table,
// children by parent in sequence order. They change no table, so programs
// that read the book see the same tables.
QStringList indexStatements()
{
    QStringList statements;
    statements << QStringLiteral(
        "CREATE INDEX IF NOT EXISTS tMain_parId_sequence ON tMain (parId, sequence)");
    // The table name goes in twice: tTags gives the index tTags_recId on tTags.
    for (const QString& table : creationOrderFieldTables())
        statements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1_recId ON %1 (recId)").arg(table);
    return statements;
}
} // namespace

// Can be run on an existing book, as each statement skips what is already there. The connection is
// closed at the end on success and on an SQL error alike, so a caller that goes on working with it
// has to open it again.
bool DB::CreateSystemTables(QSqlDatabase* database)
{
    if (!ensureOpen(database))
        return false;

    // The closing bracket is left off so that tEvent can add its own columns; the other field
    // tables close it in their statement.
    static const QString fieldColumns
        = QStringLiteral("(recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', "
                         "color TEXT DEFAULT ''");
    QStringList statements;
    statements << QStringLiteral(
        "CREATE TABLE IF NOT EXISTS tMain (id INTEGER PRIMARY KEY AUTOINCREMENT, parId INTEGER, "
        "sequence INTEGER, createTime INTEGER, del INTEGER DEFAULT 0, value TEXT DEFAULT '', "
        "name TEXT DEFAULT '', color TEXT DEFAULT '', icon TEXT DEFAULT '')");
    for (const QString& table : creationOrderFieldTables()) {
        if (isEventTable(table))
            continue;
        statements << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 %2)").arg(table, fieldColumns);
    }
    statements << QStringLiteral(
        "CREATE TABLE IF NOT EXISTS tEvent %1, eventDate TEXT DEFAULT '', "
        "eventTime TEXT DEFAULT '', repeat INTEGER DEFAULT 0, state INTEGER DEFAULT 1, "
        "remindIn INTEGER DEFAULT 0, remindInUnit INTEGER DEFAULT 0, "
        "actual INTEGER DEFAULT 1, actualUnit INTEGER DEFAULT 1)")
                      .arg(fieldColumns);
    statements << QStringLiteral("CREATE TABLE IF NOT EXISTS tBookmarks (recId INTEGER)");
    // Comes after the tables, because creating an index on a table that does not exist yet fails.
    statements << indexStatements();

    QString failure;
    {
        // The query ends with this block, before the connection it uses is closed.
        QSqlQuery q(*database);
        for (const QString& sql : statements) {
            if (!q.exec(sql)) {
                failure = q.lastError().text();
                // A non-empty failure is the sign of an error below, so a driver that gives no
                // text must not leave it empty.
                if (failure.isEmpty())
                    failure = QStringLiteral("unknown error");
                break;
            }
        }
    }
    database->close();
    if (!failure.isEmpty()) {
        MessageError(QStringLiteral("Create table error: %1.").arg(failure));
        return false;
    }
    return true;
}

void DB::UpdateSystemTables(QSqlDatabase* database)
{
    // In contrast to CreateSystemTables the connection stays open afterwards. Nothing is reported,
    // so callers check isOpen() if they depend on it.
    ensureOpen(database);
    // One statement per column, so a column that is already there does not keep the following ones
    // from being added.
    static const char* const statements[] = {
        "ALTER TABLE tMain ADD COLUMN parId INTEGER",
        "ALTER TABLE tMain ADD COLUMN prevId INTEGER",
        "ALTER TABLE tMain ADD COLUMN createTime INTEGER",
        "ALTER TABLE tEvent ADD COLUMN eventDate TEXT DEFAULT ''",
        "ALTER TABLE tEvent ADD COLUMN eventTime TEXT DEFAULT ''",
        "ALTER TABLE tEvent ADD COLUMN remindIn INTEGER DEFAULT 0",
        "ALTER TABLE tEvent ADD COLUMN remindInUnit INTEGER DEFAULT 0",
        "ALTER TABLE tEvent ADD COLUMN actual INTEGER DEFAULT 1",
        "ALTER TABLE tEvent ADD COLUMN actualUnit INTEGER DEFAULT 1",
        "ALTER TABLE tEvent ADD COLUMN state INTEGER DEFAULT 1",
    };
    QSqlQuery q(*database);
    for (const char* sql : statements)
        q.exec(QLatin1String(sql)); // an existing column fails: expected
    // A book of an older version gets the indexes; one without a field table
    // goes without its index.
    for (const QString& sql : indexStatements())
        q.exec(sql);
}

void DB::SetMessageHook(MessageHook hook)
{
    // Setting an empty hook brings back the output through qWarning.
    QMutexLocker lock(&hookMutex());
    messageHook() = std::move(hook);
}

void DB::MessageError(const QString& text)
{
    MessageHook hook;
    {
        QMutexLocker lock(&hookMutex());
        // The hook runs from a copy after the mutex is released, so it may call SetMessageHook or
        // MessageError itself without a deadlock. It can still be running just after another hook
        // was set.
        hook = messageHook();
    }
    if (hook) {
        hook(text);
        return;
    }
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    qWarning("%s", qPrintable(text));
}

QMap<Enums::FieldType, QString> DB::GetFieldTables()
{
    QMap<Enums::FieldType, QString> map;
    // Goes through the enum values from FT_String to FT_Event; a value for which TableFieldName
    // gives an empty name is left out. A new type with a table has to lie between these two to be
    // found.
    for (int t = Enums::FT_String; t <= Enums::FT_Event; ++t) {
        const auto type = static_cast<Enums::FieldType>(t);
        const QString table = TableFieldName(type);
        if (!table.isEmpty())
            map.insert(type, table);
    }
    return map;
}

QString DB::TableFieldName(Enums::FieldType type)
{
    switch (type) {
    case Enums::FT_String:
        return QStringLiteral("tString");
    case Enums::FT_Text:
        return QStringLiteral("tText");
    case Enums::FT_Number:
        return QStringLiteral("tNumber");
    case Enums::FT_DateTime:
        return QStringLiteral("tDateTime");
    case Enums::FT_Link:
        return QStringLiteral("tLink");
    case Enums::FT_Tags:
        return QStringLiteral("tTags");
    case Enums::FT_Event:
        return QStringLiteral("tEvent");
    default:
        return QString();
    }
}

QStringList DB::FieldProperties(Enums::FieldType type)
{
    // sequence and value are not listed for any type; for events, state, eventDate and eventTime
    // are left out as well.
    QStringList props {QStringLiteral("name"), QStringLiteral("color")};
    if (type == Enums::FT_Event)
        props << QStringLiteral("repeat") << QStringLiteral("remindIn") << QStringLiteral("remindInUnit")
              << QStringLiteral("actual") << QStringLiteral("actualUnit");
    return props;
}

// ---- hidden records, children, reminders, compaction -------------------------

void DB::getAllRecordChildren(QSqlDatabase* database, QString recordId, QStringList& list)
{
    // Results are added to list, without the record itself. An id that is no number or a failed
    // read leaves the list as it was.
    qint64 root = 0;
    if (!toId(recordId, root))
        return;
    QHash<qint64, QVector<qint64>> map;
    QString error;
    if (!readChildMap(database, {root}, map, error))
        return;
    QVector<qint64> out;
    collectDescendants(map, root, out);
    list << toTexts(out);
}

void DB::getRecordChildren(QSqlDatabase* database, QString recordId, QStringList& list)
{
    qint64 parent = 0;
    if (!toId(recordId, parent))
        return;
    QSqlQuery q(*database);
    q.setForwardOnly(true);
    // Direct children only, in sequence order; hidden ones are included, since del is not tested.
    q.prepare(QStringLiteral("SELECT id FROM tMain WHERE parId = ? ORDER BY sequence"));
    q.addBindValue(QVariant(qlonglong(parent)));
    if (!q.exec())
        return;
    // Collected apart from list, so a read that breaks off halfway adds nothing to it.
    QStringList found;
    while (q.next())
        found << q.value(0).toString();
    if (!q.lastError().isValid())
        list << found;
}

QStringList DB::DeleteDeleted(QSqlDatabase* database, QStringList ids, QString& error)
{
    // One invalid id stops the call before anything is deleted. The del flag is not looked at: the
    // given records and everything below them go, so the caller has to choose them.
    QVector<qint64> given;
    for (const QString& text : ids) {
        qint64 id = 0;
        if (!toId(text, id)) {
            error = QStringLiteral("Invalid record id: %1").arg(text);
            return {};
        }
        given.append(id);
    }
    if (given.isEmpty())
        return {};

    QHash<qint64, QVector<qint64>> map;
    if (!readChildMap(database, given, map, error)) {
        // An empty list is returned both for nothing to do and for a failure, so a failure must
        // come with a text.
        if (error.trimmed().isEmpty())
            error = QStringLiteral("Cannot read the records");
        return {};
    }
    QVector<qint64> all = given;
    for (qint64 id : given)
        collectDescendants(map, id, all);
    QSet<qint64> seen;
    QVector<qint64> purge;
    for (qint64 id : all) {
        // If both 5 and its child 6 are given, the walk from 5 adds 6 again; the first occurrence
        // stays and the order is kept.
        if (!seen.contains(id)) {
            seen.insert(id);
            purge.append(id);
        }
    }

    QStringList statements {QStringLiteral("DELETE FROM tMain WHERE id IN (%1)")};
    for (const QString& table : GetFieldTables())
        statements << QStringLiteral("DELETE FROM %1 WHERE recId IN (%2)").arg(table, QStringLiteral("%1"));
    statements << QStringLiteral("DELETE FROM tBookmarks WHERE recId IN (%1)");

    QString failure;
    // These two tables are not created by CreateSystemTables. A DELETE on a missing table would
    // make the whole purge fail, so each one is looked up first.
    for (const QString& table : {QStringLiteral("files"), QStringLiteral("thumbnails")}) {
        if (tableExists(database, table, failure))
            statements
                << QStringLiteral("DELETE FROM %1 WHERE recId IN (%2)").arg(table, QStringLiteral("%1"));
        else if (!failure.isEmpty())
            break;
    }

    // One savepoint: the purge happens whole or not at all, also inside a
    // transaction the caller holds.
    QSqlQuery tx(*database);
    if (failure.isEmpty() && !tx.exec(QStringLiteral("SAVEPOINT kb_purge")))
        failure = tx.lastError().text();
    if (!failure.isEmpty()) {
        error = failure;
        return {};
    }
    for (const QString& sql : statements) {
        if (!forEachIdChunk(database, sql, purge, failure, noRow))
            break;
    }
    // Without an outer transaction this RELEASE is the commit, so it can fail as well and is
    // handled like a failed DELETE.
    if (failure.isEmpty() && !tx.exec(QStringLiteral("RELEASE kb_purge")))
        failure = tx.lastError().text();
    if (!failure.isEmpty()) {
        // ROLLBACK TO undoes the changes but keeps the savepoint open; the RELEASE after it takes
        // the savepoint away.
        tx.exec(QStringLiteral("ROLLBACK TO kb_purge"));
        tx.exec(QStringLiteral("RELEASE kb_purge"));
        error = failure;
        return {};
    }
    return toTexts(purge);
}

// Returns the error text, empty on success. If the list of hidden records cannot be read,
// purgedIds is left untouched; otherwise it is set, to an empty list when the purge fails.
QString DB::DeleteAllDeleted(QSqlDatabase* database, QStringList* purgedIds)
{
    QThread::msleep(200);
    QStringList hidden;
    {
        // The reading query ends with its block, before DeleteDeleted changes the table it reads.
        QSqlQuery q(*database);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id FROM tMain WHERE del = 1")))
            return q.lastError().text();
        while (q.next())
            hidden << q.value(0).toString();
        if (q.lastError().isValid())
            return q.lastError().text();
    }
    QString error;
    // Records below a hidden one are purged with it even if their own del is not 1.
    const QStringList purged = DeleteDeleted(database, hidden, error);
    if (purgedIds)
        *purgedIds = purged;
    return error;
}

QString DB::Vacuum(QSqlDatabase* database)
{
    QSqlQuery q(*database);
    // SQLite refuses VACUUM inside a transaction, so the caller must not hold one open. An empty
    // return value means success, which is why a blank driver message is replaced.
    if (!q.exec(QStringLiteral("VACUUM"))) {
        const QString text = q.lastError().text();
        return text.trimmed().isEmpty() ? QStringLiteral("VACUUM failed") : text;
    }
    return QString();
}

// Gives a compact JSON array in which numbers are texts too, as in "repeat":"0". The result is
// empty both without active events and after a failure; ok tells the two apart.
QString DB::GetActiveEvents(QSqlDatabase* database, bool closeAfter, bool* ok)
{
    // The names follow the columns of the SELECT below by position, so both lists and the loop
    // limit of 10 change together.
    static const char* const names[] = {"recId", "value", "repeat", "eventDate", "eventTime", "remindIn",
        "remindInUnit", "actual", "actualUnit", "sequence"};
    QJsonArray events;
    bool read = false;
    QString failure;
    {
        QSqlQuery q(*database);
        q.setForwardOnly(true);
        if (q.exec(
                QStringLiteral("SELECT recId, value, repeat, eventDate, eventTime, remindIn, "
                               "remindInUnit, actual, actualUnit, sequence FROM tEvent WHERE state = 1"))) {
            while (q.next()) {
                QJsonObject o;
                for (int i = 0; i < 10; ++i)
                    o.insert(QLatin1String(names[i]), textValue(q.value(i)).toString());
                events.append(o);
            }
            // Stays false if the statement did not run or the rows broke off, so a partial list is
            // not returned as complete.
            read = !q.lastError().isValid();
        }
        if (!read)
            failure = q.lastError().text();
    }
    if (ok)
        *ok = read;
    // After a failed read the connection stays open even when closeAfter is set.
    if (!read) {
        Logger::ProgramLog(database->connectionName(), QStringLiteral("GetActiveEvents: %1").arg(failure));
        return QString();
    }
    if (closeAfter)
        database->close();
    if (events.isEmpty())
        return QString();
    return QString::fromUtf8(QJsonDocument(events).toJson(QJsonDocument::Compact));
}

bool DB::DisableEvent(QSqlDatabase* database, int recId, int sequence)
{
    QSqlQuery q(*database);
    q.prepare(QStringLiteral("UPDATE tEvent SET state = 0 WHERE recId = ? AND sequence = ?"));
    q.addBindValue(recId);
    q.addBindValue(sequence);
    // True means that the statement ran, also when no event matched recId and sequence.
    return q.exec();
}

// ---- branch copy ----------------------------------------------------------------

QStringList DB::CopyBranchToOtherDb(QSqlDatabase* book, QString filePath, int recordId)
{
    // The name is fixed, so calls must not overlap: a second one would remove the connection the
    // first is using.
    static const QString name = QStringLiteral("dbExport");
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QStringList result;
    QString error;
    bool ok = false;
    {
        // out lives in its own block because the handle has to be gone before removeDatabase is
        // called with its name.
        QSqlDatabase out = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
        out.setDatabaseName(filePath);
        ok = exportBranch(book, &out, recordId, result, error);
        out.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!ok) {
        // No partial branch may be packed: the half-written file goes.
        QFile::remove(filePath);
        // SQLite names a rollback journal after the database file with this ending.
        QFile::remove(filePath + QStringLiteral("-journal"));
        return {};
    }
    // A successful export lists at least recordId, so an empty list always means failure.
    return result;
}

// The source connection is used up by the call, on success and on failure: it is closed and
// unregistered, and the caller's handle becomes invalid.
int DB::InsertBranchFromDb(
    QSqlDatabase* book, QSqlDatabase* source, int parentId, int afterSequence, QHash<QString, QString>& idMap)
{
    QString error;
    const int result = insertBranch(book, source, parentId, afterSequence, idMap, error);
    if (result < 0)
        idMap.clear();
    consumeConnection(source);
    return result;
}

// Copies one level and returns the new id of its first record. No transaction is started here, so
// the caller holds one if a failure is to undo the rows already written. A parent without children
// gives -1 and leaves error untouched.
int DB::copyRecordTables(QSqlDatabase* book, QSqlDatabase* source, int sourceParentId, int newParentId,
    int afterSequence, QHash<QString, QString>& idMap, int& lastSequence, QString* error)
{
    QString failure;
    BranchSource src;
    QVector<QPair<qint64, qint64>> copied;
    BranchWriter writer(book, src, idMap);
    if (src.load(source, failure) && writer.prepare(failure)) {
        // Works on a copy, so the caller's lastSequence changes only if the level was copied with
        // its fields.
        int last = lastSequence;
        if (writer.copyLevel(sourceParentId, newParentId, afterSequence, last, copied, failure)) {
            lastSequence = last;
            return copied.isEmpty() ? -1 : int(copied.first().second);
        }
    }
    if (error)
        *error = failure;
    return -1;
}

// Copies what lies below sourceId, not the record itself, and numbers the children of newId from
// 1, so newId should have none yet. As in copyRecordTables, the transaction is up to the caller.
bool DB::copyChildrenRecursive(QSqlDatabase* book, QSqlDatabase* source, QString sourceId, QString newId,
    QHash<QString, QString>& idMap, QString* error)
{
    QString failure;
    qint64 from = 0, to = 0;
    if (!toId(sourceId, from) || !toId(newId, to)) {
        failure = QStringLiteral("Invalid record id");
    } else {
        BranchSource src;
        BranchWriter writer(book, src, idMap);
        // The start record does not pass through copyLevel, so it is marked by hand to catch a
        // cycle back to it.
        writer.markVisited(from);
        if (src.load(source, failure) && writer.prepare(failure) && writer.copySubtree(from, to, failure))
            return true;
    }
    if (error)
        *error = failure;
    return false;
}
