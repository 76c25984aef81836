#pragma once

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <cstdio>

#include "storage/sql/DB.h"

// Books for the storage benchmarks, opened through "KSQLITE" (registered by
// the benchmark).
namespace BenchBook {

inline QSqlDatabase open(const QString& file, const QString& name, const QString& password)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("KSQLITE", name);
    db.setDatabaseName(file);
    db.setPassword(password);
    if (!db.open())
        fprintf(stderr, "open failed: %s\n", qPrintable(db.lastError().text()));
    return db;
}

// Makes table t (id, txt) of `rows` rows of `textSize` random letters, then
// runs `after` (when given).
inline void fill(
    const QString& file, const QString& password, int rows, int textSize, const QString& after = QString())
{
    {
        QSqlDatabase db = open(file, "fill", password);
        QSqlQuery q(db);
        q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, txt TEXT)");
        db.transaction();
        q.prepare("INSERT INTO t (txt) VALUES (?)");
        auto* rng = QRandomGenerator::global();
        for (int i = 0; i < rows; ++i) {
            QString s(textSize, QChar());
            for (QChar& c : s)
                c = QChar(ushort('a' + rng->bounded(26)));
            q.addBindValue(s);
            q.exec();
        }
        db.commit();
        if (!after.isEmpty())
            q.exec(after);
        db.close();
    }
    QSqlDatabase::removeDatabase("fill");
}

// Makes an empty book at `file` with the program's own schema (its tables
// and indexes), through "KSQLITE". False when that failed.
inline bool makeSchema(const QString& file)
{
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("KSQLITE", "schema");
        db.setDatabaseName(file);
        made = DB::CreateSystemTables(&db);
    }
    QSqlDatabase::removeDatabase("schema");
    return made;
}

} // namespace BenchBook
