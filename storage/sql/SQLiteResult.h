#pragma once

#include "storage/sql/SqlCachedResult.h"

#include <QSqlRecord>

struct sqlite3;
struct sqlite3_stmt;
class SQLiteCipherDriver;
class SQLiteResultPrivate;

// Statement object of the "KSQLITE" driver: compiles one statement, binds
// its values by position, steps through its rows and converts each column
// by the engine type of its value.
class SQLiteResult : public SqlCachedResult
{
    friend class SQLiteCipherDriver;
    friend class SQLiteResultPrivate;

public:
    explicit SQLiteResult(const SQLiteCipherDriver* driver);
    ~SQLiteResult() override;

    QVariant handle() const override;

protected:
    bool gotoNext(QVector<QVariant>& values, int index) override;
    bool reset(const QString& query) override;
    bool prepare(const QString& query) override;
    bool exec() override;
    int size() override;
    int numRowsAffected() override;
    QVariant lastInsertId() const override;
    QSqlRecord record() const override;
    void detachFromResultSet() override;
    void virtual_hook(int id, void* data) override;

private:
    // Finalizes the compiled statement (used by the driver when it closes).
    void finalize();

    SQLiteResultPrivate* d;
};

// The engine's message for the last failure on a connection (empty for none).
QString engineMessage(sqlite3* db);

// Value type of a declared column type.
QVariant::Type qGetColumnType(const QString& typeName);
