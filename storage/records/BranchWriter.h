#pragma once

#include "storage/sql/SqlHelpers.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <memory>
#include <string>
#include <vector>

// The whole branch file, read once: records grouped by parent in ascending
// sequence, and field rows grouped by record per field table. Values are
// kept for the writes: integers as they are, texts as spans of one byte
// store.
struct BranchSource
{
    struct Cell
    {
        qint64 number = 0;
        int start = 0;
        int size = 0;
    };
    struct Record
    {
        qint64 id = 0;
        int cells = 0; // createTime, del, value, name, color, icon
    };
    struct Field
    {
        int order = 0; // position in the source table, to keep its row order
        int cells = 0; // every column after recId
    };

    static constexpr int kRecordCells = 6;
    static const bool kRecordIsInt[kRecordCells];

    QVector<Record> records;
    QHash<qint64, QVector<int>> children; // parId -> indexes into records
    QVector<QHash<qint64, QVector<Field>>> fields; // per BookTables::fieldTableLayouts() entry
    std::vector<Cell> cells;
    std::string bytes;

    // Reads the branch file; false with the error text on a failure or on
    // record ids that are invalid or repeated.
    bool load(QSqlDatabase* source, QString* error);
    // Reads the records' ids and places only (no other cells, no field
    // rows), with the same checks.
    bool loadTree(QSqlDatabase* source, QString* error);
    // Binds `count` cells from `first` as parameters from `param` on.
    void bindCells(SqlHelpers::Statement& ins, int param, int first, const bool* isInt, int count) const;

private:
    int readCells(sqlite3_stmt* st, int firstColumn, const bool* isInt, int count);
    bool loadRecords(sqlite3* src, bool withCells, QString* error);
    bool loadFields(sqlite3* src, QString* error);
};

// Writes the records and field rows of a branch source into a book with
// prepared statements, giving every record a new id.
class BranchWriter
{
public:
    using IdPairs = QVector<QPair<qint64, qint64>>; // (source id, new id)

    BranchWriter(QSqlDatabase* book, const BranchSource& src, QHash<QString, QString>& idMap);

    bool prepare(QString* error);
    // One level: the source children of srcParent become children of
    // newParent numbered from after + 1. `copied` gets (old, new) pairs.
    bool copyLevel(
        qint64 srcParent, qint64 newParent, int after, int& lastSequence, IdPairs& copied, QString* error);
    // Everything below srcId as descendants of newId: each record's children
    // together, then their subtrees one after the other (depth first).
    bool copySubtree(qint64 srcId, qint64 newId, QString* error);
    // A source record that no level may copy (the root of a subtree copy).
    void markVisited(qint64 id) { m_visited.insert(id); }

private:
    bool copyFields(const IdPairs& copied, QString* error);

    QSqlDatabase* m_book;
    const BranchSource& m_src;
    QHash<QString, QString>& m_idMap;
    sqlite3* m_db = nullptr;
    std::unique_ptr<SqlHelpers::Statement> m_main;
    std::vector<std::unique_ptr<SqlHelpers::Statement>> m_field;
    QSet<qint64> m_visited;
};
