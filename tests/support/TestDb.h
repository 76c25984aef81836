#pragma once

#include "storage/SQLiteCipherDriver.h"

#include <QSqlDatabase>
#include <QString>

// Helpers for tests that work on "KSQLITE" connections (link kb_storage).
namespace TestDb {

// Registers the "KSQLITE" driver; safe to call any number of times.
inline void registerDriver()
{
    static const bool registered = [] {
        QSqlDatabase::registerSqlDriver(QStringLiteral("KSQLITE"), new QSqlDriverCreator<SQLiteCipherDriver>);
        return true;
    }();
    (void)registered;
}

// Adds (or replaces) the connection `name` on file `path` and opens it.
inline QSqlDatabase open(const QString& path, const QString& name, const QString& password = QString(),
    const QString& options = QString())
{
    registerDriver();
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
    db.setDatabaseName(path);
    db.setPassword(password);
    db.setConnectOptions(options);
    db.open();
    return db;
}

} // namespace TestDb
