#pragma once

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlQuery>
#include <QString>
#include <QVariantMap>

#include "storage/sql/DB.h"
#include "tests/support/TempBooks.h"
#include "tests/support/TestDb.h"

// Book folders of a temporary Books folder, laid out as a test needs them.
namespace ManagementTestBooks {

// Writes group "Properties" of the book's ini file (the folder is made).
inline void writeIni(const TempBooks& app, const QString& name, const QVariantMap& properties)
{
    QSettings ini(
        QDir(app.bookFolder(name)).filePath(QStringLiteral("KestBook1_0.ini")), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Properties"));
    for (auto it = properties.begin(); it != properties.end(); ++it)
        ini.setValue(it.key(), it.value());
    ini.endGroup();
    ini.sync();
}

inline QVariant iniValue(const TempBooks& app, const QString& name, const QString& key)
{
    QSettings ini(
        QDir(app.booksPath()).filePath(name + QStringLiteral("/KestBook1_0.ini")), QSettings::IniFormat);
    return ini.value(QStringLiteral("Properties/") + key);
}

// An empty database file: the book folder holds only "KestBook1_0.kdb".
inline void touchDb(const TempBooks& app, const QString& name)
{
    QFile f(app.bookDbPath(name));
    f.open(QIODevice::WriteOnly);
}

// A book database with the book tables, optionally encrypted with a password.
inline bool makeDb(const TempBooks& app, const QString& name, const QString& password = QString())
{
    const QString connection = QStringLiteral("mtb_make");
    bool ok = false;
    {
        QSqlDatabase db = TestDb::open(app.bookDbPath(name), connection);
        ok = DB::CreateSystemTables(&db);
        db.close();
        if (ok && !password.isEmpty()) {
            db.setPassword(password);
            db.setConnectOptions(QStringLiteral("QSQLITE_CREATE_KEY"));
            ok = db.open();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// Result of one statement on a plain book database (-1 on failure).
inline int scalar(const TempBooks& app, const QString& name, const QString& sql)
{
    const QString connection = QStringLiteral("mtb_scalar");
    int value = -1;
    {
        QSqlDatabase db = TestDb::open(app.bookDbPath(name), connection);
        QSqlQuery q(db);
        if (q.exec(sql) && q.next())
            value = q.value(0).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return value;
}

} // namespace ManagementTestBooks
