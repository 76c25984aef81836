#pragma once

#include <sqlite3.h>

#include <QtGlobal>

// Counts the statements that run on one connection while the object lives,
// and the virtual machine steps they take: a measure of a request's work
// that does not depend on the speed of the machine.
class StatementWork
{
public:
    explicit StatementWork(sqlite3* connection)
        : m_connection(connection)
    {
        if (m_connection)
            sqlite3_trace_v2(
                m_connection, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &StatementWork::onTrace, this);
    }
    ~StatementWork()
    {
        if (m_connection)
            sqlite3_trace_v2(m_connection, 0, nullptr, nullptr);
    }
    StatementWork(const StatementWork&) = delete;
    StatementWork& operator=(const StatementWork&) = delete;

    bool isSet() const { return m_connection != nullptr; }
    // Statements started (each run of a prepared statement counts).
    qint64 statements() const { return m_statements; }
    // Steps of the statements that finished.
    qint64 steps() const { return m_steps; }

private:
    static int onTrace(unsigned type, void* context, void* statement, void*)
    {
        auto* self = static_cast<StatementWork*>(context);
        auto* stmt = static_cast<sqlite3_stmt*>(statement);
        if (type == SQLITE_TRACE_STMT)
            ++self->m_statements;
        else if (type == SQLITE_TRACE_PROFILE)
            self->m_steps += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
        return 0;
    }

    sqlite3* m_connection;
    qint64 m_statements = 0;
    qint64 m_steps = 0;
};
