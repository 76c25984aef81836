#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QString>

#include "tests/support/SqliteCli.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestPaths.h"

// Books for the tests of the book page and the window: written by the stock
// sqlite3 tool from a script under tests/data, and protected with a password
// through the program's driver (link kb_storage).
namespace FixtureBooks {

// Writes the book file at dbPath from the script (a path below tests/data),
// then `extra`.
inline bool make(const QString& dbPath, const QString& script, const QString& extra = QString())
{
    QFile f(TestPaths::data(script));
    if (!f.open(QIODevice::ReadOnly))
        return false;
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
