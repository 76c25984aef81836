#pragma once

#include <QString>
#include <QStringList>

// The stock sqlite3 command-line tool, to make fixture databases and to read
// back what the program wrote, independently of our own driver.
namespace SqliteCli {
// Runs the SQL script on the file (created when missing); false with the
// tool's error output in `error` when it fails.
bool run(const QString& dbPath, const QString& sql, QString* error = nullptr);
// Output lines of the statements, columns separated by "|"; a failure adds
// a last line starting with "ERROR: ".
QStringList query(const QString& dbPath, const QString& sql);
// The single value of a one-row, one-column query.
QString value(const QString& dbPath, const QString& sql);
// Column names of a table in declaration order, "name type dflt notnull pk".
QStringList columns(const QString& dbPath, const QString& table);
// The column names alone, in declaration order.
QStringList columnNames(const QString& dbPath, const QString& table);
} // namespace SqliteCli
