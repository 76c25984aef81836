#include "storage/records/BranchCopy.h"

#include "storage/book/BookTables.h"
#include "storage/records/BranchWriter.h"
#include "storage/records/RecordTree.h"
#include "storage/sql/SqlHelpers.h"

#include <QFile>
#include <QVariant>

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

} // namespace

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
    sqlite3* from = handleOrError(m_book, &m_error);
    sqlite3* to = from ? handleOrError(out, &m_error) : nullptr;
    if (!to)
        return false;
    QVector<qint64> ids;
    if (!branchIds(recordId, ids))
        return false;

    if (!out->transaction()) {
        m_error = out->lastError().text();
        return false;
    }
    const bool copied = exportRecords(from, to, ids, recordId) && exportFields(from, to, ids);
    if (copied && out->commit()) {
        result = toTexts(ids);
        return true;
    }
    if (copied)
        m_error = out->lastError().text();
    out->rollback();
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
bool BranchCopy::exportRecords(sqlite3* from, sqlite3* to, const QVector<qint64>& ids, int recordId)
{
    Statement ins(to,
        "INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color, icon) "
        "VALUES (?,?,?,?,?,?,?,?,?)");
    if (!ins.ok()) {
        m_error = ins.errorText();
        return false;
    }
    static const bool mainIsInt[] = {true, true, true, true, true, false, false, false, false};
    return forEachIdChunkOn(from,
        QStringLiteral("SELECT id, parId, sequence, createTime, del, value, name, color, icon "
                       "FROM tMain WHERE id IN (%1)"),
        ids, &m_error, [&](sqlite3_stmt* row) {
            const bool isRoot = columnInt(row, 0) == recordId;
            for (int i = 0; i < 9; ++i) {
                if (i == 1 && isRoot)
                    ins.bindInt(2, 0);
                else
                    bindColumn(ins, i + 1, row, i, mainIsInt[i]);
            }
            if (!ins.run()) {
                m_error = ins.errorText();
                return false;
            }
            return true;
        });
}

// The field rows of the records, table by table.
bool BranchCopy::exportFields(sqlite3* from, sqlite3* to, const QVector<qint64>& ids)
{
    for (const BookTables::FieldTable& t : BookTables::fieldTableLayouts()) {
        Statement fieldIns(to,
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(t.table, t.names, placeholders(t.isInt.size() + 1))
                .toUtf8());
        if (!fieldIns.ok()) {
            m_error = fieldIns.errorText();
            return false;
        }
        const bool copied = forEachIdChunkOn(from,
            QStringLiteral("SELECT %1 FROM %2 WHERE recId IN (%3)")
                .arg(t.names, t.table, QStringLiteral("%1")),
            ids, &m_error, [&](sqlite3_stmt* row) {
                bindColumn(fieldIns, 1, row, 0, true);
                for (int i = 0; i < t.isInt.size(); ++i)
                    bindColumn(fieldIns, i + 2, row, i + 1, t.isInt.at(i));
                if (!fieldIns.run()) {
                    m_error = fieldIns.errorText();
                    return false;
                }
                return true;
            });
        if (!copied)
            return false;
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
    if (!ensureOpen(source) || !src.load(source, &m_error)) {
        if (m_error.isEmpty())
            m_error = source->lastError().text();
        return -1;
    }
    if (src.children.value(0).isEmpty()) {
        m_error = QStringLiteral("The branch file holds no top-level record");
        return -1;
    }

    if (!m_book->transaction()) {
        m_error = m_book->lastError().text();
        return -1;
    }
    int result = -1;
    const bool written = writeBranch(src, parentId, afterSequence, siblings, idMap, result)
        && (!beforeCommit || beforeCommit(idMap, &m_error));
    if (written && m_book->commit())
        return result;
    if (written)
        m_error = m_book->lastError().text();
    m_book->rollback();
    return -1;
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

// The top-level records of the source after afterSequence, the following
// siblings behind them, then the subtree of each top-level record.
bool BranchCopy::writeBranch(const BranchSource& src, int parentId, int afterSequence,
    const QVector<qint64>& siblings, QHash<QString, QString>& idMap, int& firstId)
{
    BranchWriter writer(m_book, src, idMap);
    if (!writer.prepare(&m_error))
        return false;
    int lastSequence = -1;
    BranchWriter::IdPairs top;
    if (!writer.copyLevel(0, parentId, afterSequence, lastSequence, top, &m_error))
        return false;
    firstId = int(top.first().second);
    if (!moveSiblings(siblings, lastSequence))
        return false;
    for (const auto& pair : top) {
        if (!writer.copySubtree(pair.first, pair.second, &m_error))
            return false;
    }
    return true;
}

bool BranchCopy::moveSiblings(const QVector<qint64>& siblings, int lastSequence)
{
    QSqlQuery move(*m_book);
    move.prepare(QStringLiteral("UPDATE tMain SET sequence = ? WHERE id = ?"));
    for (qint64 id : siblings) {
        move.addBindValue(++lastSequence);
        move.addBindValue(QVariant(qlonglong(id)));
        if (!move.exec()) {
            m_error = move.lastError().text();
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
