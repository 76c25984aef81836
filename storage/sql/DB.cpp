/*
 * Offers the book's database operations as functions that work on a connection handed in by the
 * caller. Schema work goes to BookTables, purges to RecordPurge, descendant lists to RecordTree
 * and branch copies to BranchCopy, while the short queries on children and events run here. The
 * state kept between calls is the message hook, shared by all threads behind a mutex. Failures
 * come back in different ways, as a text, a flag, -1 or an empty list, so each caller has to check
 * the form its function uses.
 */
#include "storage/sql/DB.h"
#include "core/book/FieldKinds.h"

#include "storage/book/BookTables.h"
#include "storage/book/Logger.h"
#include "storage/records/BranchCopy.h"
#include "storage/records/RecordPurge.h"
#include "storage/records/RecordTree.h"
#include "storage/sql/SqlHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Text column read for copying: no value gives the empty (not null) text.
QVariant textValue(const QVariant& v)
{
    QString s = v.toString();
    if (s.isNull())
        s = QLatin1String("");
    return QVariant(s);
}

// A static inside a function is set up at its first use, so a hook can be set even while other
// globals are still being constructed.
QMutex& hookMutex()
{
    static QMutex m;
    return m;
}

DB::MessageHook& messageHook()
{
    static DB::MessageHook hook;
    return hook;
}

} // namespace

// ---- schema -----------------------------------------------------------------

bool DB::CreateSystemTables(QSqlDatabase* database)
{
    return BookTables::createAndClose(database, nullptr);
}

void DB::UpdateSystemTables(QSqlDatabase* database)
{
    SqlHelpers::ensureOpen(database);
    BookTables::upgrade(database);
}

void DB::SetMessageHook(MessageHook hook)
{
    QMutexLocker lock(&hookMutex());
    messageHook() = std::move(hook);
}

void DB::MessageError(const QString& text)
{
    // The hook is copied under the lock and called outside it, so it may itself call
    // MessageError() or SetMessageHook() without a deadlock. A call under way can still reach the
    // old hook after it was replaced.
    MessageHook hook;
    {
        QMutexLocker lock(&hookMutex());
        hook = messageHook();
    }
    if (hook) {
        hook(text);
        return;
    }
    qWarning("%s", qPrintable(text));
}

QMap<Enums::FieldType, QString> DB::GetFieldTables()
{
    QMap<Enums::FieldType, QString> map;
    for (const FieldKind& kind : FieldKinds::all()) {
        // A kind with an empty table name gets no entry, so a lookup in the map must allow for a
        // miss.
        const QString table = TableFieldName(kind.type);
        if (!table.isEmpty())
            map.insert(kind.type, table);
    }
    return map;
}

QString DB::TableFieldName(Enums::FieldType type)
{
    return BookTables::fieldTable(type);
}

QStringList DB::FieldProperties(Enums::FieldType type)
{
    QStringList props {QStringLiteral("name"), QStringLiteral("color")};
    if (type == Enums::FT_Event)
        props << QStringLiteral("repeat") << QStringLiteral("remindIn") << QStringLiteral("remindInUnit")
              << QStringLiteral("actual") << QStringLiteral("actualUnit");
    return props;
}

// ---- hidden records, children, reminders, compaction -------------------------

void DB::getAllRecordChildren(QSqlDatabase* database, QString recordId, QStringList& list)
{
    // An invalid id or a failed read leaves the list as it was, with no error reported. The record
    // itself is not added.
    qint64 root = 0;
    if (!SqlHelpers::toId(recordId, root))
        return;
    RecordTree tree;
    if (!tree.read(database, {root}, nullptr))
        return;
    QVector<qint64> out;
    tree.appendDescendants(root, out);
    list << SqlHelpers::toTexts(out);
}

void DB::getRecordChildren(QSqlDatabase* database, QString recordId, QStringList& list)
{
    qint64 parent = 0;
    if (!SqlHelpers::toId(recordId, parent))
        return;
    QSqlQuery q(*database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id FROM tMain WHERE parId = ? ORDER BY sequence"));
    q.addBindValue(QVariant(qlonglong(parent)));
    if (!q.exec())
        return;
    // Collected apart, so that a read that breaks off midway adds nothing to the caller's list.
    // Hidden children come too, as the query does not look at del.
    QStringList found;
    while (q.next())
        found << q.value(0).toString();
    if (!q.lastError().isValid())
        list << found;
}

QStringList DB::DeleteDeleted(QSqlDatabase* database, QStringList ids, QString& error)
{
    return RecordPurge(database).purge(ids, &error);
}

QString DB::DeleteAllDeleted(QSqlDatabase* database, QStringList* purgedIds)
{
    QString error;
    RecordPurge(database).purgeHidden(purgedIds, &error);
    return error;
}

QString DB::Vacuum(QSqlDatabase* database)
{
    QSqlQuery q(*database);
    if (!q.exec(QStringLiteral("VACUUM"))) {
        // An empty return means success, so a failure without driver text needs a text of its own.
        // SQLite refuses VACUUM inside an open transaction.
        const QString text = q.lastError().text();
        return text.trimmed().isEmpty() ? QStringLiteral("VACUUM failed") : text;
    }
    return QString();
}

// Gives the events as a JSON array of objects whose values are all texts. An empty result stands
// for no active event as well as for a failure; `ok` tells which.
QString DB::GetActiveEvents(QSqlDatabase* database, bool closeAfter, bool* ok)
{
    // Same order as the SELECT list below, since the loop pairs name and column by position.
    static const char* const names[] = {"recId", "value", "repeat", "eventDate", "eventTime", "remindIn",
        "remindInUnit", "actual", "actualUnit", "sequence"};
    QJsonArray events;
    bool read = false;
    QString failure;
    {
        // The block ends the query before the connection may be closed.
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
            read = !q.lastError().isValid();
        }
        if (!read)
            failure = q.lastError().text();
    }
    if (ok)
        *ok = read;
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
    // True also when no row matched; a row set to state 0 drops out of GetActiveEvents().
    QSqlQuery q(*database);
    q.prepare(QStringLiteral("UPDATE tEvent SET state = 0 WHERE recId = ? AND sequence = ?"));
    q.addBindValue(recId);
    q.addBindValue(sequence);
    return q.exec();
}

// ---- branch copy ----------------------------------------------------------------

QStringList DB::CopyBranchToOtherDb(QSqlDatabase* book, QString filePath, int recordId)
{
    // The reason of a failure goes with the temporary BranchCopy; the caller sees just an empty
    // list.
    return BranchCopy(book).exportTo(filePath, recordId);
}

int DB::InsertBranchFromDb(
    QSqlDatabase* book, QSqlDatabase* source, int parentId, int afterSequence, QHash<QString, QString>& idMap)
{
    return BranchCopy(book).insertFrom(source, parentId, afterSequence, idMap);
}

int DB::copyRecordTables(QSqlDatabase* book, QSqlDatabase* source, int sourceParentId, int newParentId,
    int afterSequence, QHash<QString, QString>& idMap, int& lastSequence, QString* error)
{
    BranchCopy copy(book);
    // -1 can also come with success, when the source parent has no children, so a caller needs
    // `error` to tell. It is written on failure only and has to be empty beforehand.
    int firstId = -1;
    if (copy.copyLevel(source, sourceParentId, newParentId, afterSequence, idMap, lastSequence, firstId))
        return firstId;
    if (error)
        *error = copy.error();
    return -1;
}

bool DB::copyChildrenRecursive(QSqlDatabase* book, QSqlDatabase* source, QString sourceId, QString newId,
    QHash<QString, QString>& idMap, QString* error)
{
    BranchCopy copy(book);
    if (copy.copySubtree(source, sourceId, newId, idMap))
        return true;
    if (error)
        *error = copy.error();
    return false;
}
