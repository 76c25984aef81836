#pragma once

#include "core/book/Enums.h"

#include <QHash>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

// Static operations on an open book database: the schema, the purge of
// records with their subtree, children, reminders, compaction and the copy
// of a branch between book databases. Holds no state: the tables are
// BookTables', the tree walks RecordTree's, the purge RecordPurge's and the
// branch copy BranchCopy's.
class DB
{
public:
    DB() = delete;

    // ---- schema ----------------------------------------------------------

    // Creates whichever of the nine book tables are missing. Opens the
    // connection when needed and always leaves it closed. On a failing
    // statement shows "Create table error: %1." and returns false.
    static bool CreateSystemTables(QSqlDatabase* database);
    // Adds the columns an older book file lacks; failures (existing columns)
    // are ignored. Leaves the connection open.
    static void UpdateSystemTables(QSqlDatabase* database);
    // Hands an error text to the hook, which shows it (the application's
    // hook is ErrorBox::Show, the critical box "Error"); without a hook the
    // text is logged.
    static void MessageError(const QString& text);
    using MessageHook = std::function<void(const QString& text)>;
    // Sets the hook that gets the texts; an empty hook leaves them to the log.
    static void SetMessageHook(MessageHook hook);

    // Field type -> table, ordered by type; no entry for FT_File.
    static QMap<Enums::FieldType, QString> GetFieldTables();
    // Table of one field type; a null text for FT_File and unknown types.
    static QString TableFieldName(Enums::FieldType type);
    // Settable properties (= column names) of a field type.
    static QStringList FieldProperties(Enums::FieldType type);

    // ---- hidden records, children, reminders, compaction ----------------

    // Purges the records and all their descendants with their field rows,
    // bookmarks and stored files, in one transaction. Returns the purged ids
    // (given ids first, then descendants, each once), or an empty list when
    // nothing was purged or a statement failed; then `error` gets the
    // driver's text and the book is unchanged.
    static QStringList DeleteDeleted(QSqlDatabase* database, QStringList ids, QString& error);
    // Purges every hidden record with its subtree; empty text on success,
    // else the error text. `purgedIds`, when given, receives the purged ids.
    static QString DeleteAllDeleted(QSqlDatabase* database, QStringList* purgedIds = nullptr);
    // Appends all descendants of the record (children, then each child's
    // descendants in turn). Ends on cycles: no id is listed twice.
    static void getAllRecordChildren(QSqlDatabase* database, QString recordId, QStringList& list);
    // Appends the direct children of the record, by ascending sequence.
    static void getRecordChildren(QSqlDatabase* database, QString recordId, QStringList& list);
    // VACUUM; empty text on success, else the driver's text.
    static QString Vacuum(QSqlDatabase* database);
    // Active Event fields as a compact JSON array of string members, or the
    // empty text when there are none or the read failed (the failure is
    // logged; `ok`, when given, tells the two apart).
    static QString GetActiveEvents(QSqlDatabase* database, bool closeAfter, bool* ok = nullptr);
    // Switches one Event field off; true when the statement ran.
    static bool DisableEvent(QSqlDatabase* database, int recId, int sequence);

    // ---- branch copy -----------------------------------------------------
    // The book page's export and import use BranchCopy itself; these keep the
    // face's names for other callers.

    // Writes the branch of the record into a new book database at the path.
    // Returns the copied ids (descendants, then the record itself), or an
    // empty list on failure, in which case the file is removed.
    static QStringList CopyBranchToOtherDb(QSqlDatabase* book, QString filePath, int recordId);
    // Inserts every top-level record of the source with its subtree under
    // the parent, after the sibling of the given sequence, with new ids;
    // following siblings move behind. One transaction. Fills the map old id
    // -> new id; returns the new id of the first inserted record, or -1.
    // Always closes and removes the source connection.
    static int InsertBranchFromDb(QSqlDatabase* book, QSqlDatabase* source, int parentId, int afterSequence,
        QHash<QString, QString>& idMap);
    // One level: the source records under sourceParentId become children of
    // newParentId numbered from afterSequence + 1. Returns the first new id
    // or -1 when none was copied; `error` (when given) receives the reason
    // of a failure, which is told apart from an empty level that way.
    static int copyRecordTables(QSqlDatabase* book, QSqlDatabase* source, int sourceParentId, int newParentId,
        int afterSequence, QHash<QString, QString>& idMap, int& lastSequence, QString* error = nullptr);
    // Everything below the source record, as descendants of newId. Returns
    // false at the first failure (with the reason in `error` when given).
    static bool copyChildrenRecursive(QSqlDatabase* book, QSqlDatabase* source, QString sourceId,
        QString newId, QHash<QString, QString>& idMap, QString* error = nullptr);
};
