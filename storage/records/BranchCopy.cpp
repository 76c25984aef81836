#include "storage/records/BranchCopy.h"

#include "storage/book/BookTables.h"
#include "storage/records/BranchWriter.h"
#include "storage/records/RecordTree.h"
#include "storage/sql/SqlHelpers.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QVariant>

#include <limits>

using namespace SqlHelpers;

namespace {

// The branch file is a work file, packed right after the export and then
// removed: it needs no crash safety, so its writes keep their journal in
// memory and wait for no sync.
void useAsWorkFile(QSqlDatabase* db)
{
    QSqlQuery q(*db);
    q.exec(QStringLiteral("PRAGMA synchronous = OFF"));
    q.exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
}

// Closes the connection, drops the caller's handle and unregisters it.
void consumeConnection(QSqlDatabase* db)
{
    const QString name = db->connectionName();
    db->close();
    *db = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

// How a set statement copies a text column.
enum class TextCopy {
    // Through kb_copy_text: cheaper where the rows feed a sort, which copies
    // every value into its own records anyway.
    ByFunction,
    // A value that is already a text as it is, others through kb_copy_text:
    // cheaper where the rows go straight to the table, as the function's
    // result would be one more copy of each text.
    PassingTexts,
};

// A text column as the row-by-row copy bound it.
QString copiedText(const QString& column, TextCopy how)
{
    if (how == TextCopy::ByFunction)
        return QStringLiteral("kb_copy_text(%1)").arg(column);
    return QStringLiteral("CASE WHEN typeof(%1) = 'text' THEN %1 ELSE kb_copy_text(%1) END").arg(column);
}

// The values of a field table's row as a set statement copies them: the
// record's id as given, then every further column (of the table `prefix`
// names) converted as the row-by-row copy bound it.
QString copiedValues(
    const BookTables::FieldTable& t, const QString& recId, const QString& prefix, TextCopy how)
{
    QStringList values {recId};
    const QStringList names = t.names.split(QLatin1Char(','));
    for (int i = 0; i < t.isInt.size(); ++i) {
        const QString column = prefix + names.value(i + 1).trimmed();
        values << (t.isInt.at(i) ? QStringLiteral("kb_copy_int(%1)").arg(column) : copiedText(column, how));
    }
    return values.join(QLatin1Char(','));
}

} // namespace

// ---- the branch file on the book's connection --------------------------------------

AttachedBranch::AttachedBranch(sqlite3* db, const QString& path, QString* error)
    : m_db(db)
    , m_ids(db, "kb_branch_ids")
{
    Statement attach(db, "ATTACH ?1 AS kb_branch");
    const QByteArray file = path.toUtf8();
    if (attach.ok())
        attach.bindText(1, file.constData(), file.size());
    m_attached = attach.ok() && attach.run() && registerCopyFunctions(db, error);
    if (!m_attached && error && error->isEmpty())
        ErrorText::set(error, attach.errorText());
}

AttachedBranch::~AttachedBranch()
{
    if (m_attached)
        sqlite3_exec(m_db, "DETACH kb_branch", nullptr, nullptr, nullptr);
}

bool AttachedBranch::exec(const char* sql, QString* error)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    ErrorText::set(error, QString::fromUtf8(message ? message : sqlite3_errmsg(m_db)));
    sqlite3_free(message);
    return false;
}

bool AttachedBranch::workFile(QString* error)
{
    return exec("PRAGMA kb_branch.synchronous = OFF; PRAGMA kb_branch.journal_mode = MEMORY", error);
}

BranchCopy::BranchCopy(QSqlDatabase* book)
    : m_book(book)
{
}

// ---- export ----------------------------------------------------------------------

QStringList BranchCopy::exportTo(const QString& filePath, int recordId)
{
    static const QString name = QStringLiteral("dbExport");
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QStringList result;
    bool ok = false;
    {
        QSqlDatabase out = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
        out.setDatabaseName(filePath);
        ok = exportBranch(&out, recordId, result);
        out.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!ok) {
        // No partial branch may be packed: the half-written file goes.
        QFile::remove(filePath);
        QFile::remove(filePath + QStringLiteral("-journal"));
        return {};
    }
    return result;
}

bool BranchCopy::exportBranch(QSqlDatabase* out, int recordId, QStringList& result)
{
    if (!prepareOutput(out))
        return false;
    // From here the book's connection writes the file, attached to it.
    out->close();
    sqlite3* book = handleOrError(m_book, &m_error);
    QVector<qint64> ids;
    if (!book || !branchIds(recordId, ids))
        return false;
    AttachedBranch branch(book, out->databaseName(), &m_error);
    if (!branch.attached() || !branch.workFile(&m_error) || !branch.ids().fill(ids, &m_error))
        return false;
    if (!run(book, "BEGIN"))
        return false;
    if (exportRecords(book, recordId) && exportFields(book) && run(book, "COMMIT")) {
        result = toTexts(ids);
        return true;
    }
    sqlite3_exec(book, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool BranchCopy::run(sqlite3* db, const QByteArray& sql)
{
    Statement st(db, sql);
    if (st.ok() && st.run())
        return true;
    m_error = QString::fromUtf8(sqlite3_errmsg(db));
    return false;
}

// Opens the branch file as a work file with the book tables.
bool BranchCopy::prepareOutput(QSqlDatabase* out)
{
    if (!ensureOpen(out)) {
        m_error = out->lastError().text();
        return false;
    }
    useAsWorkFile(out);
    if (!BookTables::create(out, &m_error))
        return false;
    BookTables::upgrade(out);
    return true;
}

// The descendants of the record, then the record itself.
bool BranchCopy::branchIds(int recordId, QVector<qint64>& ids)
{
    RecordTree tree;
    if (!tree.read(m_book, {qint64(recordId)}, &m_error))
        return false;
    tree.appendDescendants(recordId, ids);
    ids.append(recordId);
    return true;
}

// The tMain rows with their ids; the record itself becomes a top-level one.
bool BranchCopy::exportRecords(sqlite3* book, int recordId)
{
    Statement ins(book,
        QStringLiteral(
            "INSERT INTO kb_branch.tMain (id, parId, sequence, createTime, del, value, name, color, icon) "
            "SELECT kb_copy_int(id), CASE WHEN kb_copy_int(id) = ?1 THEN 0 ELSE kb_copy_int(parId) END, "
            "kb_copy_int(sequence), kb_copy_int(createTime), kb_copy_int(del), %1, %2, %3, %4 "
            "FROM main.tMain WHERE id IN (SELECT id FROM temp.kb_branch_ids) ORDER BY id")
            .arg(copiedText(QStringLiteral("value"), TextCopy::PassingTexts),
                copiedText(QStringLiteral("name"), TextCopy::PassingTexts),
                copiedText(QStringLiteral("color"), TextCopy::PassingTexts),
                copiedText(QStringLiteral("icon"), TextCopy::PassingTexts))
            .toUtf8());
    if (ins.ok())
        ins.bindInt(1, recordId);
    if (ins.ok() && ins.run())
        return true;
    m_error = ins.errorText();
    return false;
}

// The field rows of the records, table by table, by record and in their
// order within it.
bool BranchCopy::exportFields(sqlite3* book)
{
    for (const BookTables::FieldTable& t : BookTables::fieldTableLayouts()) {
        const QString values
            = copiedValues(t, QStringLiteral("kb_copy_int(recId)"), QString(), TextCopy::PassingTexts);
        // A table that holds no row at all is not searched record by record.
        Statement any(book, QStringLiteral("SELECT 1 FROM main.%1 LIMIT 1").arg(t.table).toUtf8());
        if (!any.ok()) {
            m_error = any.errorText();
            return false;
        }
        if (!any.next()) {
            if (!any.failed())
                continue;
            m_error = any.errorText();
            return false;
        }
        Statement ins(book,
            QStringLiteral("INSERT INTO kb_branch.%1 (%2) SELECT %3 FROM main.%1 "
                           "WHERE recId IN (SELECT id FROM temp.kb_branch_ids) ORDER BY recId, rowid")
                .arg(t.table, t.names, values)
                .toUtf8());
        if (!ins.ok() || !ins.run()) {
            m_error = ins.errorText();
            return false;
        }
    }
    return true;
}

// ---- insertion -------------------------------------------------------------------

int BranchCopy::insertFrom(QSqlDatabase* source, int parentId, int afterSequence,
    QHash<QString, QString>& idMap, const BeforeCommit& beforeCommit)
{
    const int result = insertBranch(source, parentId, afterSequence, idMap, beforeCommit);
    if (result < 0)
        idMap.clear();
    consumeConnection(source);
    return result;
}

int BranchCopy::insertBranch(QSqlDatabase* source, int parentId, int afterSequence,
    QHash<QString, QString>& idMap, const BeforeCommit& beforeCommit)
{
    QVector<qint64> siblings;
    if (!followingSiblings(parentId, afterSequence, siblings))
        return -1;
    BranchSource src;
    if (!ensureOpen(source) || !src.loadTree(source, &m_error)) {
        if (m_error.isEmpty())
            m_error = source->lastError().text();
        return -1;
    }
    if (src.children.value(0).isEmpty()) {
        m_error = QStringLiteral("The branch file holds no top-level record");
        return -1;
    }
    sqlite3* book = handleOrError(m_book, &m_error);
    if (!book)
        return -1;
    // The field rows go from the branch file to the book by set statements,
    // the file attached to the book's connection.
    AttachedBranch branch(book, source->databaseName(), &m_error);
    if (!branch.attached() || !fieldIdsValid(book))
        return -1;

    if (!m_book->transaction()) {
        m_error = m_book->lastError().text();
        return -1;
    }
    const auto dropMap = qScopeGuard(
        [book] { sqlite3_exec(book, "DROP TABLE IF EXISTS temp.kb_import_map", nullptr, nullptr, nullptr); });
    int result = -1;
    const bool written = writeBranch(book, src, parentId, afterSequence, siblings, idMap, result)
        && (!beforeCommit || beforeCommit(idMap, &m_error));
    if (written && m_book->commit())
        return result;
    if (written)
        m_error = m_book->lastError().text();
    m_book->rollback();
    return -1;
}

// Every field row of the branch file names its record by a valid id.
bool BranchCopy::fieldIdsValid(sqlite3* book)
{
    for (const BookTables::FieldTable& t : BookTables::fieldTableLayouts()) {
        Statement q(book,
            QStringLiteral("SELECT 1 FROM kb_branch.%1 WHERE kb_copy_id(recId) IS NULL LIMIT 1")
                .arg(t.table)
                .toUtf8());
        const bool invalid = q.ok() && q.next();
        if (!q.ok() || q.failed()) {
            m_error = q.errorText();
            return false;
        }
        if (invalid) {
            m_error = QStringLiteral("Invalid record id in branch file");
            return false;
        }
    }
    return true;
}

// The siblings after the given sequence, to be moved behind the inserted
// records.
bool BranchCopy::followingSiblings(int parentId, int afterSequence, QVector<qint64>& siblings)
{
    QSqlQuery q(*m_book);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT sequence, id FROM tMain WHERE parId = ? AND sequence > ? "
                             "ORDER BY sequence"));
    q.addBindValue(parentId);
    q.addBindValue(afterSequence);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    while (q.next())
        siblings.append(q.value(1).toLongLong());
    if (q.lastError().isValid()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

// The new ids, in the order in which records were always inserted: the
// top-level records of the source after afterSequence, then below each of
// them every record's children together, their subtrees one after the
// other. Each id is the next one the table would give.
bool BranchCopy::planBranch(sqlite3* book, const BranchSource& src, int parentId, int afterSequence,
    std::vector<PlannedRecord>& plan, int& lastSequence)
{
    qint64 first = 0;
    if (!nextRecordId(book, first))
        return false;
    if (first > std::numeric_limits<qint64>::max() - src.records.size()) {
        m_error = QStringLiteral("The book has no ids left for the branch");
        return false;
    }
    QSet<qint64> visited;
    int batch = 0;
    using IdPairs = QVector<QPair<qint64, qint64>>;
    const auto level = [&](qint64 srcParent, qint64 newParent, int after, IdPairs& copied) {
        int sequence = after;
        for (int index : src.children.value(srcParent)) {
            const qint64 id = src.records.at(index).id;
            if (visited.contains(id)) {
                m_error = QStringLiteral("Branch file links record %1 twice").arg(id);
                return false;
            }
            visited.insert(id);
            const qint64 newId = first + qint64(plan.size());
            plan.push_back({id, newId, newParent, ++sequence, batch});
            copied.append(qMakePair(id, newId));
        }
        ++batch;
        return true;
    };
    IdPairs top;
    if (!level(0, parentId, afterSequence, top))
        return false;
    lastSequence = plan.back().sequence;
    struct Frame
    {
        IdPairs pairs;
        int next = 0;
    };
    for (const auto& pair : top) {
        std::vector<Frame> stack(1);
        if (!level(pair.first, pair.second, 0, stack.back().pairs))
            return false;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next < frame.pairs.size()) {
                const auto child = frame.pairs.at(frame.next++);
                Frame next;
                if (!level(child.first, child.second, 0, next.pairs))
                    return false;
                stack.push_back(std::move(next));
            } else {
                stack.pop_back();
            }
        }
    }
    return true;
}

// The id the next record inserted into tMain gets (also where its ids are
// given by AUTOINCREMENT).
bool BranchCopy::nextRecordId(sqlite3* book, qint64& id)
{
    Statement hasSequence(book, "SELECT 1 FROM main.sqlite_master WHERE name = 'sqlite_sequence'");
    const bool sequenced = hasSequence.ok() && hasSequence.next();
    Statement q(book,
        sequenced
            ? "SELECT max(coalesce((SELECT max(seq) FROM main.sqlite_sequence WHERE name = 'tMain'), 0),"
              " coalesce((SELECT max(id) FROM main.tMain), 0)) + 1"
            : "SELECT coalesce((SELECT max(id) FROM main.tMain), 0) + 1");
    if (!hasSequence.ok() || hasSequence.failed() || !q.ok() || !q.next()) {
        m_error = q.ok() ? q.errorText() : hasSequence.errorText();
        return false;
    }
    id = sqlite3_column_int64(q.get(), 0);
    return true;
}

// The planned records with their new ids and places, as temp.kb_import_map.
bool BranchCopy::writePlan(sqlite3* book, const std::vector<PlannedRecord>& plan)
{
    if (!run(book,
            "CREATE TEMP TABLE IF NOT EXISTS kb_import_map (old INTEGER PRIMARY KEY, new INTEGER NOT NULL, "
            "parId INTEGER, sequence INTEGER, batch INTEGER)")
        || !run(book, "DELETE FROM temp.kb_import_map"))
        return false;
    Statement ins(
        book, "INSERT INTO temp.kb_import_map (old, new, parId, sequence, batch) VALUES (?,?,?,?,?)");
    for (const PlannedRecord& r : plan) {
        if (ins.ok()) {
            ins.bindInt(1, r.old);
            ins.bindInt(2, r.id);
            ins.bindInt(3, r.parent);
            ins.bindInt(4, r.sequence);
            ins.bindInt(5, r.batch);
        }
        if (!ins.ok() || !ins.run()) {
            m_error = ins.errorText();
            return false;
        }
    }
    return true;
}

bool BranchCopy::writeBranch(sqlite3* book, const BranchSource& src, int parentId, int afterSequence,
    const QVector<qint64>& siblings, QHash<QString, QString>& idMap, int& firstId)
{
    std::vector<PlannedRecord> plan;
    plan.reserve(size_t(src.records.size()));
    int lastSequence = -1;
    if (!planBranch(book, src, parentId, afterSequence, plan, lastSequence) || !writePlan(book, plan))
        return false;
    if (!run(book,
            "INSERT INTO main.tMain (id, parId, sequence, createTime, del, value, name, color, icon) "
            "SELECT m.new, m.parId, m.sequence, kb_copy_int(s.createTime), kb_copy_int(s.del), "
            "kb_copy_text(s.value), kb_copy_text(s.name), kb_copy_text(s.color), kb_copy_text(s.icon) "
            "FROM kb_branch.tMain s CROSS JOIN temp.kb_import_map m ON m.old = kb_copy_id(s.id) ORDER BY "
            "m.new"))
        return false;
    // Field rows level by level, in their order in the branch file; the
    // file's table is read in row order, its recId index would only add a
    // lookup per row before the same sort.
    for (const BookTables::FieldTable& t : BookTables::fieldTableLayouts()) {
        const QString values
            = copiedValues(t, QStringLiteral("m.new"), QStringLiteral("s."), TextCopy::ByFunction);
        if (!run(book,
                QStringLiteral("INSERT INTO main.%1 (%2) SELECT %3 FROM kb_branch.%1 s NOT INDEXED "
                               "CROSS JOIN temp.kb_import_map m ON m.old = kb_copy_id(s.recId) "
                               "ORDER BY m.batch, s.rowid")
                    .arg(t.table, t.names, values)
                    .toUtf8()))
            return false;
    }
    if (!moveSiblings(siblings, lastSequence))
        return false;
    for (const PlannedRecord& r : plan)
        idMap.insert(QString::number(r.old), QString::number(r.id));
    firstId = int(plan.front().id);
    return true;
}

bool BranchCopy::moveSiblings(const QVector<qint64>& siblings, int lastSequence)
{
    sqlite3* book = handleOrError(m_book, &m_error);
    if (!book)
        return false;
    Statement move(book, "UPDATE main.tMain SET sequence = ? WHERE id = ?");
    for (qint64 id : siblings) {
        if (move.ok()) {
            move.bindInt(1, ++lastSequence);
            move.bindInt(2, id);
        }
        if (!move.ok() || !move.run()) {
            m_error = move.errorText();
            return false;
        }
    }
    return true;
}

// ---- single steps ----------------------------------------------------------------

bool BranchCopy::copyLevel(QSqlDatabase* source, int sourceParentId, int newParentId, int afterSequence,
    QHash<QString, QString>& idMap, int& lastSequence, int& firstId)
{
    BranchSource src;
    BranchWriter::IdPairs copied;
    BranchWriter writer(m_book, src, idMap);
    if (!src.load(source, &m_error) || !writer.prepare(&m_error))
        return false;
    int last = lastSequence;
    if (!writer.copyLevel(sourceParentId, newParentId, afterSequence, last, copied, &m_error))
        return false;
    lastSequence = last;
    firstId = copied.isEmpty() ? -1 : int(copied.first().second);
    return true;
}

bool BranchCopy::copySubtree(
    QSqlDatabase* source, const QString& sourceId, const QString& newId, QHash<QString, QString>& idMap)
{
    qint64 from = 0, to = 0;
    if (!toId(sourceId, from) || !toId(newId, to)) {
        m_error = QStringLiteral("Invalid record id");
        return false;
    }
    BranchSource src;
    BranchWriter writer(m_book, src, idMap);
    writer.markVisited(from);
    return src.load(source, &m_error) && writer.prepare(&m_error) && writer.copySubtree(from, to, &m_error);
}
