#pragma once

#include "storage/sql/SqlHelpers.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <vector>

struct sqlite3;
struct BranchSource;

// The branch file attached to a book's connection as "kb_branch", with the
// ids of the branch's records in temp.kb_branch_ids, for set statements
// between the two; detached (and the ids dropped) when it goes.
class AttachedBranch
{
public:
    AttachedBranch(sqlite3* db, const QString& path, QString* error);
    ~AttachedBranch();
    AttachedBranch(const AttachedBranch&) = delete;
    AttachedBranch& operator=(const AttachedBranch&) = delete;

    bool attached() const { return m_attached; }
    // The file needs no crash safety: no syncs, its journal in memory.
    bool workFile(QString* error);
    // The ids of the branch's records, as temp.kb_branch_ids.
    SqlHelpers::IdTable& ids() { return m_ids; }

private:
    bool exec(const char* sql, QString* error);

    sqlite3* m_db;
    bool m_attached = false;
    SqlHelpers::IdTable m_ids;
};

// The copy of a branch of records between a book and a branch file: the
// export of a record's subtree into a new book database, and the insertion
// of a branch file's records into the book with new ids.
class BranchCopy
{
public:
    explicit BranchCopy(QSqlDatabase* book);

    // Runs inside the insertion's transaction once every record is written,
    // with the map old id -> new id; false (with its error) rolls the whole
    // insertion back.
    using BeforeCommit = std::function<bool(const QHash<QString, QString>& idMap, QString* error)>;

    // Writes the branch of the record into a new book database at the path.
    // Returns the copied ids (descendants, then the record itself), or an
    // empty list on failure, in which case the file is removed.
    QStringList exportTo(const QString& filePath, int recordId);
    // Inserts every top-level record of the source with its subtree under
    // the parent, after the sibling of the given sequence, with new ids;
    // following siblings move behind. One transaction, which `beforeCommit`
    // joins. Fills the map old id -> new id (cleared on failure); returns the
    // new id of the first inserted record, or -1. Always closes and removes
    // the source connection.
    int insertFrom(QSqlDatabase* source, int parentId, int afterSequence, QHash<QString, QString>& idMap,
        const BeforeCommit& beforeCommit = {});
    // One level: the source records under sourceParentId become children of
    // newParentId numbered from afterSequence + 1. `firstId` gets the first
    // new id, or -1 when none was copied. False on a failure, which leaves
    // lastSequence as it was.
    bool copyLevel(QSqlDatabase* source, int sourceParentId, int newParentId, int afterSequence,
        QHash<QString, QString>& idMap, int& lastSequence, int& firstId);
    // Everything below the source record, as descendants of newId. False at
    // the first failure.
    bool copySubtree(
        QSqlDatabase* source, const QString& sourceId, const QString& newId, QHash<QString, QString>& idMap);

    // Reason of the last failure.
    const QString& error() const { return m_error; }

private:
    bool exportBranch(QSqlDatabase* out, int recordId, QStringList& result);
    bool prepareOutput(QSqlDatabase* out);
    bool branchIds(int recordId, QVector<qint64>& ids);
    bool exportRecords(sqlite3* book, int recordId);
    bool exportFields(sqlite3* book);
    bool run(sqlite3* db, const QByteArray& sql);

    int insertBranch(QSqlDatabase* source, int parentId, int afterSequence, QHash<QString, QString>& idMap,
        const BeforeCommit& beforeCommit);
    bool followingSiblings(int parentId, int afterSequence, QVector<qint64>& siblings);
    // A record of the branch file with its new id and place.
    struct PlannedRecord
    {
        qint64 old = 0;
        qint64 id = 0;
        qint64 parent = 0;
        int sequence = 0;
        int batch = 0; // the level copy that writes it, for the order of field rows
    };
    bool fieldIdsValid(sqlite3* book);
    bool planBranch(sqlite3* book, const BranchSource& src, int parentId, int afterSequence,
        std::vector<PlannedRecord>& plan, int& lastSequence);
    bool nextRecordId(sqlite3* book, qint64& id);
    bool writePlan(sqlite3* book, const std::vector<PlannedRecord>& plan);
    bool writeBranch(sqlite3* book, const BranchSource& src, int parentId, int afterSequence,
        const QVector<qint64>& siblings, QHash<QString, QString>& idMap, int& firstId);
    bool moveSiblings(const QVector<qint64>& siblings, int lastSequence);

    QSqlDatabase* m_book;
    QString m_error;
};
