#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

struct sqlite3;
namespace SqlHelpers {
class Statement;
}

// The parent -> children map of the records below some roots, read from
// tMain, and the walk over their descendants.
class RecordTree
{
public:
    // Reads the children (in id order) of every record below the roots,
    // level by level: one statement per level of the subtree, not per
    // record. A subtree deeper than `maxLevels` is read in one pass over the
    // whole table instead. False with the error text on a failure.
    bool read(QSqlDatabase* database, const QVector<qint64>& roots, QString* error, int maxLevels = 32);

    // Appends the descendants of root: its children, then the descendants of
    // each child in turn. An id already seen is not followed again, so a
    // cycle ends the walk.
    void appendDescendants(qint64 root, QVector<qint64>& out) const;

private:
    bool readWhole(sqlite3* db, QString* error);
    // Takes the (id, parId) rows of the statement; at a row whose third
    // column reaches maxLevels (when not negative) the whole table is read.
    bool take(sqlite3* db, SqlHelpers::Statement& q, QString* error, int maxLevels);

    QHash<qint64, QVector<qint64>> m_children; // parId -> ids
};
