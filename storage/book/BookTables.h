#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include "core/book/Enums.h"

// The tables and indexes of a book database: their creation, the upgrade of
// an older book file, and the column layout of the field tables.
class BookTables
{
public:
    BookTables() = delete;

    // Columns of one field table.
    struct FieldTable
    {
        QString table;
        QString names; // every column, recId first
        QVector<bool> isInt; // per column after recId: true for integers
    };

    // The field tables in the order in which the schema creates them (and in
    // which a branch copies them): Link before DateTime, Event last.
    static const QStringList& fieldTablesInCreationOrder();
    // Their column layouts, in the same order.
    static const QVector<FieldTable>& fieldTableLayouts();
    // The table of a field type (empty for a type without one, such as File).
    static QString fieldTable(Enums::FieldType type);
    // The field tables in ascending order of their field types.
    static QStringList fieldTablesByType();

    // Creates whichever tables and indexes are missing on the open
    // connection; false with the failing statement's error text.
    static bool create(QSqlDatabase* database, QString* error);
    // The same on a connection that is opened when closed and closed
    // afterwards; false with the failure's text: an open that fails, or the
    // failing statement's, which is also shown as "Create table error: %1.".
    static bool createAndClose(QSqlDatabase* database, QString* error);
    // Adds the columns and indexes an older book file lacks; failures are
    // ignored.
    static void upgrade(QSqlDatabase* database);
    // Brings the book on the open connection to the current schema in one
    // pass: the missing tables and indexes, then the missing columns. False
    // with the failing creation's error text (the columns are added all the
    // same).
    static bool prepare(QSqlDatabase* database, QString* error);
};
