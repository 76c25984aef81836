#pragma once

#include "storage/sql/DB.h"
#include "storage/sql/SQLiteCipherDriver.h"
#include "tests/support/BookSchema.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// Book fixtures for the storage tests: the program's tables, then rows
// written by the stock sqlite3 tool from the scripts in tests/data/storage,
// opened through "KSQLITE". book_schema.sql is the reference the program's
// tables are checked against and makes no fixture.
namespace BookFixture {

using TestDb::registerDriver;

inline QString script(const QString& name)
{
    QFile f(TestPaths::data(QStringLiteral("storage/") + name));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Runs the named scripts, then `extra`, on the file with the stock tool
// alone (a file of another program or version, or rows for an existing book).
inline bool run(const QString& path, const QStringList& scripts, const QString& extra = QString())
{
    QString sql;
    for (const QString& s : scripts)
        sql += script(s) + QLatin1Char('\n');
    sql += extra;
    QString error;
    if (!SqliteCli::run(path, sql, &error)) {
        qWarning("sqlite3: %s", qPrintable(error));
        return false;
    }
    return true;
}

// Makes a book with the program's tables, then runs the named scripts and
// `extra` on it with the stock tool.
inline bool make(const QString& path, const QStringList& scripts, const QString& extra = QString())
{
    return BookSchema::create(path) && run(path, scripts, extra);
}

// Opens a "KSQLITE" connection under the name (replacing an earlier one).
inline QSqlDatabase open(const QString& name, const QString& path, const QString& password = QString(),
    const QString& options = QString())
{
    return TestDb::open(path, name, password, options);
}

inline void close(const QString& name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Encrypts a plain file with the password through our driver.
inline bool encrypt(const QString& path, const QString& password)
{
    bool ok = false;
    {
        QSqlDatabase db
            = open(QStringLiteral("fixture_encrypt"), path, password, QStringLiteral("QSQLITE_CREATE_KEY"));
        ok = db.isOpen();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture_encrypt"));
    // The stock tool can no longer read it.
    return ok
        && SqliteCli::query(path, QStringLiteral("SELECT count(*) FROM tMain;"))
               .value(0)
               .startsWith(QLatin1String("ERROR"));
}

// Every row of the book tables in a fixed order, for before/after checks
// (one run of the stock tool).
inline QStringList dump(const QString& path)
{
    QString sql;
    for (const char* table :
        {"tMain", "tString", "tText", "tNumber", "tDateTime", "tLink", "tTags", "tEvent", "tBookmarks"})
        sql += QStringLiteral("SELECT '== %1'; SELECT * FROM %1 ORDER BY rowid;\n").arg(QLatin1String(table));
    return SqliteCli::query(path, sql);
}

} // namespace BookFixture

// Encrypts a fixture in a test function; a driver that cannot, or that
// leaves the file readable by the stock tool, fails the test.
#define KB_ENCRYPT(path, password)                                                                           \
    QVERIFY2(BookFixture::encrypt((path), (password)), "the driver did not encrypt the book")
