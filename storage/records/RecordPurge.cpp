/*
 * Deletes records together with everything below them. Text ids are turned into numbers, widened
 * to their descendants through RecordTree, and then used by a list of DELETE statements that run
 * inside one savepoint. The purge of hidden records first reads their ids and then takes the same
 * path. A failure is told from an empty purge by the error text, since both give an empty list.
 */
#include "storage/records/RecordPurge.h"

#include "storage/book/BookTables.h"
#include "storage/records/RecordTree.h"
#include "storage/sql/SqlHelpers.h"

#include <QSet>
#include <QThread>
#include <QVariant>

using namespace SqlHelpers;

namespace {

// False stands for a missing table as well as for a failed query; the caller tells them apart by
// the error text.
bool tableExists(QSqlDatabase* db, const QString& table, QString* error)
{
    QSqlQuery q(*db);
    q.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.addBindValue(table);
    if (!q.exec() || !q.next()) {
        ErrorText::set(error, q.lastError().text());
        return false;
    }
    return q.value(0).toLongLong() > 0;
}

} // namespace

RecordPurge::RecordPurge(QSqlDatabase* database)
    : m_db(database)
{
}

// The given ids, then the descendants of each, every id once.
bool RecordPurge::collect(const QVector<qint64>& given, QVector<qint64>& purge, QString* error)
{
    RecordTree tree;
    if (!tree.read(m_db, given, error)) {
        // purgeHidden() takes an empty text for success, so a failure has to leave some text.
        if (error && error->trimmed().isEmpty())
            *error = QStringLiteral("Cannot read the records");
        return false;
    }
    QVector<qint64> all = given;
    for (qint64 id : given)
        tree.appendDescendants(id, all);
    // The given ids may lie below each other: with 3 and its child 5 both given, 5 comes up twice.
    QSet<qint64> seen;
    for (qint64 id : all) {
        if (!seen.contains(id)) {
            seen.insert(id);
            purge.append(id);
        }
    }
    return true;
}

// One DELETE per table that holds rows of a record, %1 standing for the ids.
bool RecordPurge::deleteStatements(QStringList& statements, QString* error)
{
    statements << QStringLiteral("DELETE FROM tMain WHERE id IN (%1)");
    // Both markers are replaced in one pass, so the inserted "%1" survives for run() to fill with
    // the ids.
    for (const QString& table : BookTables::fieldTablesByType())
        statements << QStringLiteral("DELETE FROM %1 WHERE recId IN (%2)").arg(table, QStringLiteral("%1"));
    statements << QStringLiteral("DELETE FROM tBookmarks WHERE recId IN (%1)");
    QString failure;
    for (const QString& table : {QStringLiteral("files"), QStringLiteral("thumbnails")}) {
        if (tableExists(m_db, table, &failure))
            statements
                << QStringLiteral("DELETE FROM %1 WHERE recId IN (%2)").arg(table, QStringLiteral("%1"));
        else if (!failure.isEmpty())
            break;
    }
    if (!failure.isEmpty())
        ErrorText::set(error, failure);
    return failure.isEmpty();
}

// One savepoint: the purge happens whole or not at all, also inside a
// transaction the caller holds.
bool RecordPurge::run(const QStringList& statements, const QVector<qint64>& purge, QString* error)
{
    sqlite3* db = handleOrError(m_db, error);
    if (!db)
        return false;
    IdTable ids(db, "kb_purge_ids");
    if (!ids.fill(purge, error))
        return false;
    QSqlQuery tx(*m_db);
    if (!tx.exec(QStringLiteral("SAVEPOINT kb_purge"))) {
        ErrorText::set(error, tx.lastError().text());
        return false;
    }
    QString failure;
    for (const QString& sql : statements) {
        QSqlQuery q(*m_db);
        if (!q.exec(sql.arg(ids.select()))) {
            failure = q.lastError().text();
            break;
        }
    }
    // Outside a caller's transaction this RELEASE is the commit and can fail as well, so its
    // failure takes the rollback path too.
    if (failure.isEmpty() && !tx.exec(QStringLiteral("RELEASE kb_purge")))
        failure = tx.lastError().text();
    if (!failure.isEmpty()) {
        // ROLLBACK TO undoes the deletes but leaves the savepoint open; the RELEASE after it
        // closes it.
        tx.exec(QStringLiteral("ROLLBACK TO kb_purge"));
        tx.exec(QStringLiteral("RELEASE kb_purge"));
        ErrorText::set(error, failure);
        return false;
    }
    return true;
}

QStringList RecordPurge::purge(const QStringList& ids, QString* error)
{
    QVector<qint64> given;
    for (const QString& text : ids) {
        qint64 id = 0;
        // One bad id ends the call before anything is deleted.
        if (!toId(text, id)) {
            ErrorText::set(error, QStringLiteral("Invalid record id: %1").arg(text));
            return {};
        }
        given.append(id);
    }
    if (given.isEmpty())
        return {};
    QVector<qint64> purged;
    QStringList statements;
    if (!collect(given, purged, error) || !deleteStatements(statements, error)
        || !run(statements, purged, error))
        return {};
    return toTexts(purged);
}

bool RecordPurge::purgeHidden(QStringList* purgedIds, QString* error)
{
    QThread::msleep(200);
    QStringList hidden;
    {
        // The inner block ends this SELECT before the deletes on the same table start.
        QSqlQuery q(*m_db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id FROM tMain WHERE del = 1"))) {
            ErrorText::set(error, q.lastError().text());
            return false;
        }
        while (q.next())
            hidden << q.value(0).toString();
        if (q.lastError().isValid()) {
            ErrorText::set(error, q.lastError().text());
            return false;
        }
    }
    // Kept apart from `error`, which may hold text from before; the empty list alone could also
    // mean that no record is hidden.
    QString failure;
    const QStringList purged = purge(hidden, &failure);
    if (purgedIds)
        *purgedIds = purged;
    if (!failure.isEmpty())
        ErrorText::set(error, failure);
    return failure.isEmpty();
}
