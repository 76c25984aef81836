/*
 * Reads a whole branch file into memory and then writes its records and field rows into a book
 * under new ids. Loading groups record indexes by parent and field rows by table and record, with
 * the values in one shared cell list. Before a level is copied, the source must have gone through
 * load() and the writer through prepare(). Copying goes level by level: the children of one parent
 * are inserted, their new ids noted, and then their field rows written with those ids.
 */
#include "storage/records/BranchWriter.h"

#include "storage/book/BookTables.h"

#include <algorithm>

using namespace SqlHelpers;

// ---- BranchSource --------------------------------------------------------------

const bool BranchSource::kRecordIsInt[kRecordCells] = {true, true, false, false, false, false};

// Appends the values of one row to the shared cell list and returns the index of the first. They
// lie side by side, so bindCells() finds them again from that index, the count and the same isInt
// flags.
int BranchSource::readCells(sqlite3_stmt* st, int firstColumn, const bool* isInt, int count)
{
    const int first = int(cells.size());
    for (int i = 0; i < count; ++i) {
        Cell c;
        if (isInt[i]) {
            c.number = columnInt(st, firstColumn + i);
        } else {
            const QByteArray text = columnBytes(st, firstColumn + i);
            // An offset, not a pointer, because `bytes` may move its storage as it grows. After 10
            // stored bytes, a 4-byte text gets start 10 and size 4.
            c.start = int(bytes.size());
            c.size = text.size();
            bytes.append(text.constData(), size_t(text.size()));
        }
        cells.push_back(c);
    }
    return first;
}

void BranchSource::bindCells(Statement& ins, int param, int first, const bool* isInt, int count) const
{
    for (int i = 0; i < count; ++i) {
        const Cell& c = cells[size_t(first + i)];
        if (isInt[i])
            ins.bindInt(param + i, c.number);
        else
            ins.bindText(param + i, bytes.data() + c.start, c.size);
    }
}

// Indexes enter `children` in query order, so each parent's list ascends by sequence. If ids 5
// (parent 0), 7 and 8 (both parent 5) are read in that order, children[0] is {0} and children[5]
// is {1, 2}. Nothing is cleared first, so a second load would add to the first.
bool BranchSource::loadRecords(sqlite3* src, bool withCells, QString* error)
{
    Statement q(src,
        withCells ? "SELECT id, parId, createTime, del, value, name, color, icon FROM tMain ORDER BY sequence"
                  : "SELECT id, parId FROM tMain ORDER BY sequence");
    if (!q.ok()) {
        ErrorText::set(error, q.errorText());
        return false;
    }
    QSet<qint64> ids;
    while (q.next()) {
        Record r;
        qint64 parId = 0;
        if (!columnId(q.get(), 0, r.id) || !columnId(q.get(), 1, parId)) {
            ErrorText::set(error, QStringLiteral("Invalid record id in branch file"));
            return false;
        }
        // Children, field rows and the id map are keyed by the source id, so two records sharing
        // one could not be told apart.
        if (ids.contains(r.id)) {
            ErrorText::set(error, QStringLiteral("Repeated record id in branch file: %1").arg(r.id));
            return false;
        }
        ids.insert(r.id);
        if (withCells)
            r.cells = readCells(q.get(), 2, kRecordIsInt, kRecordCells);
        children[parId].append(records.size());
        records.append(r);
    }
    if (q.failed()) {
        ErrorText::set(error, q.errorText());
        return false;
    }
    return true;
}

bool BranchSource::loadFields(sqlite3* src, QString* error)
{
    for (const BookTables::FieldTable& t : BookTables::fieldTableLayouts()) {
        Statement rows(src, QStringLiteral("SELECT %1 FROM %2").arg(t.names, t.table).toUtf8());
        if (!rows.ok()) {
            ErrorText::set(error, rows.errorText());
            return false;
        }
        QHash<qint64, QVector<Field>> byRecord;
        int order = 0;
        while (rows.next()) {
            qint64 recId = 0;
            if (!columnId(rows.get(), 0, recId)) {
                ErrorText::set(error, QStringLiteral("Invalid record id in branch file"));
                return false;
            }
            byRecord[recId].append(
                Field {order++, readCells(rows.get(), 1, t.isInt.constData(), t.isInt.size())});
        }
        if (rows.failed()) {
            ErrorText::set(error, rows.errorText());
            return false;
        }
        // One entry per table, even an empty one, so that position t means the same table here, in
        // the layout list and in the writer's m_field.
        fields.append(byRecord);
    }
    return true;
}

// Leaves `fields` empty and each record's `cells` at 0: enough to walk `children`, but not for
// copyLevel(), which needs load().
bool BranchSource::loadTree(QSqlDatabase* source, QString* error)
{
    sqlite3* src = handleOrError(source, error);
    return src && loadRecords(src, false, error);
}

bool BranchSource::load(QSqlDatabase* source, QString* error)
{
    sqlite3* src = handleOrError(source, error);
    return src && loadRecords(src, true, error) && loadFields(src, error);
}

// ---- BranchWriter --------------------------------------------------------------

BranchWriter::BranchWriter(QSqlDatabase* book, const BranchSource& src, QHash<QString, QString>& idMap)
    : m_book(book)
    , m_src(src)
    , m_idMap(idMap)
{
}

bool BranchWriter::prepare(QString* error)
{
    m_db = handleOrError(m_book, error);
    if (!m_db)
        return false;
    m_main = std::make_unique<Statement>(m_db,
        "INSERT INTO tMain (parId, sequence, createTime, del, value, "
        "name, color, icon) VALUES (?,?,?,?,?,?,?,?)");
    if (!m_main->ok()) {
        ErrorText::set(error, m_main->errorText());
        return false;
    }
    for (const BookTables::FieldTable& t : BookTables::fieldTableLayouts()) {
        m_field.push_back(std::make_unique<Statement>(m_db,
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(t.table, t.names, placeholders(t.isInt.size() + 1))
                .toUtf8()));
        if (!m_field.back()->ok()) {
            ErrorText::set(error, m_field.back()->errorText());
            return false;
        }
    }
    return true;
}

// `copied` must come in empty: copyFields() takes the whole list, and pairs from an earlier level
// would get their field rows again. Without children, lastSequence keeps its value. A failure
// leaves the rows written so far, so undoing them is up to the caller's transaction.
bool BranchWriter::copyLevel(
    qint64 srcParent, qint64 newParent, int after, int& lastSequence, IdPairs& copied, QString* error)
{
    const QVector<int> kids = m_src.children.value(srcParent);
    int sequence = after;
    Statement& ins = *m_main;
    for (int index : kids) {
        const BranchSource::Record& r = m_src.records.at(index);
        // A parent link leading back to a copied record would make the walk endless; the set spans
        // all levels of this writer, so such a loop ends in an error.
        if (m_visited.contains(r.id)) {
            ErrorText::set(error, QStringLiteral("Branch file links record %1 twice").arg(r.id));
            return false;
        }
        m_visited.insert(r.id);
        // With `after` at 4, three children get the sequences 5, 6 and 7.
        ++sequence;
        ins.bindInt(1, newParent);
        ins.bindInt(2, sequence);
        m_src.bindCells(ins, 3, r.cells, BranchSource::kRecordIsInt, BranchSource::kRecordCells);
        if (!ins.run()) {
            ErrorText::set(error, ins.errorText());
            return false;
        }
        // Has to be read before the next insert on this connection, field rows included, since
        // that replaces it.
        const qint64 newId = sqlite3_last_insert_rowid(m_db);
        m_idMap.insert(QString::number(r.id), QString::number(newId));
        copied.append(qMakePair(r.id, newId));
        lastSequence = sequence;
    }
    return copyFields(copied, error);
}

// Keeps its own stack, so a deep branch does not use up the call stack. If A has the children B
// and C, and B has the child D, the levels are written as B and C, then D, then whatever is below
// C. Each level is numbered from 1.
bool BranchWriter::copySubtree(qint64 srcId, qint64 newId, QString* error)
{
    struct Frame
    {
        IdPairs pairs;
        int next = 0;
    };
    std::vector<Frame> stack;
    auto level = [&](qint64 from, qint64 to) {
        Frame f;
        int last = 0;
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
            // `top` must not be used after level(), whose push_back can move the frames.
            const auto pair = top.pairs.at(top.next++);
            if (!level(pair.first, pair.second))
                return false;
        } else {
            stack.pop_back();
        }
    }
    return true;
}

bool BranchWriter::copyFields(const IdPairs& copied, QString* error)
{
    if (copied.isEmpty())
        return true;
    const QVector<BookTables::FieldTable>& tables = BookTables::fieldTableLayouts();
    for (int t = 0; t < tables.size(); ++t) {
        const auto& byRecord = m_src.fields.at(t);
        // Rows of this level in their source order, each with its new recId.
        std::vector<std::pair<const BranchSource::Field*, qint64>> rows;
        for (const auto& pair : copied) {
            auto it = byRecord.constFind(pair.first);
            if (it == byRecord.constEnd())
                continue;
            for (const BranchSource::Field& f : it.value())
                rows.emplace_back(&f, pair.second);
        }
        // Gathering by record mixes up the table's order: record 7 with rows 0 and 3 and record 8
        // with row 1 give 0, 3, 1, sorted to 0, 1, 3.
        std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.first->order < b.first->order; });
        Statement& ins = *m_field[size_t(t)];
        const QVector<bool>& isInt = tables.at(t).isInt;
        for (const auto& row : rows) {
            ins.bindInt(1, row.second);
            m_src.bindCells(ins, 2, row.first->cells, isInt.constData(), isInt.size());
            if (!ins.run()) {
                ErrorText::set(error, ins.errorText());
                return false;
            }
        }
    }
    return true;
}
