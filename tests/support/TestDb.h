#pragma once

#include "storage/sql/SQLiteCipherDriver.h"

#include <QLatin1Char>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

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

// The rows of a query on file `path`, opened with `password` through a
// connection of its own, each row its cells joined by "|"; `failed` alone
// when the file does not open or the query fails.
inline QStringList rows(const QString& path, const QString& password, const QString& sql,
    const QString& failed = QStringLiteral("ERROR"))
{
    const QString name = QStringLiteral("rows_") + QUuid::createUuid().toString(QUuid::Id128);
    QStringList result;
    {
        QSqlDatabase db = open(path, name, password);
        QSqlQuery q(db);
        if (!db.isOpen() || !q.exec(sql)) {
            result = QStringList {failed};
        } else {
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i)
                    cells << q.value(i).toString();
                result << cells.join(QLatin1Char('|'));
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

} // namespace TestDb
