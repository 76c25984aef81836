#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QString>
#include <QUuid>

#include "engine/files/ProtectedFiles.h"
#include "tests/support/BookSchema.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestPaths.h"

// Books for the tests of the engine and the layers above it: the program's
// tables, then the rows of a data script under tests/data written by the
// stock sqlite3 tool; protected with a password through the program's driver
// (link kb_engine).
namespace FixtureBooks {

enum class FileTables { Without, With };

// Writes the book file at dbPath: the program's tables (with the stored-file
// tables when asked), then the rows of the script (a path below tests/data),
// then `extra`.
inline bool make(const QString& dbPath, const QString& script, const QString& extra = QString(),
    FileTables files = FileTables::Without)
{
    QFile f(TestPaths::data(script));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    if (!BookSchema::create(dbPath))
        return false;
    if (files == FileTables::With) {
        const QString name = QStringLiteral("fixture_files_") + QUuid::createUuid().toString(QUuid::Id128);
        bool ok = false;
        {
            QSqlDatabase db = TestDb::open(dbPath, name);
            ok = ProtectedFiles::CreateFileTables(&db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (!ok)
            return false;
    }
    QString error;
    if (!SqliteCli::run(dbPath, QString::fromUtf8(f.readAll()) + extra, &error)) {
        qWarning("sqlite3: %s", qPrintable(error));
        return false;
    }
    return true;
}

// Encrypts the plain book file with the password.
inline bool protect(const QString& dbPath, const QString& password)
{
    const QString name = QStringLiteral("fixture_protect");
    bool ok = false;
    {
        QSqlDatabase db = TestDb::open(dbPath, name, password, QStringLiteral("QSQLITE_CREATE_KEY"));
        ok = db.isOpen();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace FixtureBooks
