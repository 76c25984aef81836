#pragma once

#include "storage/sql/DB.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TestDb.h"

#include <QSqlDatabase>
#include <QString>
#include <QUuid>

// Books for tests and benchmarks that carry the tables the program itself
// gives a new book (link kb_storage), so that the schema lives in one place.
// Their rows come from data-only scripts run by the stock sqlite3 tool.
namespace BookSchema {

// Writes (or completes) the plain book file at the path with the program's
// tables and indexes, as a new book gets them when it is first opened.
inline bool create(const QString& path)
{
    const QString name = QStringLiteral("book_schema_") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QSqlDatabase db = TestDb::open(path, name);
        db.close();
        ok = DB::CreateSystemTables(&db);
        if (ok) {
            DB::UpdateSystemTables(&db);
            ok = db.isOpen();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The program's tables, then the rows of `data` through the stock tool.
inline bool make(const QString& path, const QString& data)
{
    if (!create(path)) {
        qWarning("the program's schema was not written to %s", qPrintable(path));
        return false;
    }
    QString error;
    if (!data.isEmpty() && !SqliteCli::run(path, data, &error)) {
        qWarning("sqlite3: %s", qPrintable(error));
        return false;
    }
    return true;
}

} // namespace BookSchema
