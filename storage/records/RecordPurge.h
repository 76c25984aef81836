#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

// The purge of records with their whole subtree: their rows in tMain, in the
// field tables, the bookmarks and the stored files, as one savepoint.
class RecordPurge
{
public:
    explicit RecordPurge(QSqlDatabase* database);

    // Purges the records and all their descendants. Returns the purged ids
    // (given ids first, then descendants, each once), or an empty list when
    // nothing was purged or a statement failed; then `error` gets the
    // driver's text and the book is unchanged.
    QStringList purge(const QStringList& ids, QString* error);
    // Purges every hidden record with its subtree; false with the error text
    // on a failure. `purgedIds`, when given, receives the purged ids.
    bool purgeHidden(QStringList* purgedIds, QString* error);

private:
    bool collect(const QVector<qint64>& given, QVector<qint64>& purge, QString* error);
    bool deleteStatements(QStringList& statements, QString* error);
    bool run(const QStringList& statements, const QVector<qint64>& purge, QString* error);

    QSqlDatabase* m_db;
};
