/*
 * Adds a read test to the base class's opening, so that ok reports a readable book and not just an
 * opened connection.
 */
#include "tests/support/FakeControlHost.h"

#include <QSqlQuery>

FakeControlHost::FakeControlHost(const QString& books, const QString& iniPath)
    : FakeAppHost(books)
    , globalIniPath(iniPath)
{
}

QSqlDatabase FakeControlHost::TryOpenDb(
    QString name, bool* ok, QString password, bool showErrors, bool closeAfter, bool force)
{
    triedBooks << name;
    bool opened = false;
    // Passes false for closeAfter because the probe needs the connection open; the caller's wish
    // is met below.
    QSqlDatabase db = FakeAppHost::TryOpenDb(name, &opened, password, showErrors, false, force);
    if (opened) {
        // Opening is lazy: a protected book fails at its first read.
        QSqlQuery probe(db);
        opened = probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && probe.next();
    }
    if (closeAfter || !opened)
        db.close();
    if (ok)
        *ok = opened;
    return db;
}
