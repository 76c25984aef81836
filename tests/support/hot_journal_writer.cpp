// Leaves a hot rollback journal beside a book as a crash does. Opens the book
// file of argv[1] through "KSQLITE" with the password of argv[2] (empty:
// none), commits one record "committed by the writer", then, in a
// transaction with a cache of a few pages, rewrites every record and adds
// argv[3] long ones, so that changed pages spill into the book file before
// the commit. Prints "spilled" once the book file holds pages of that
// transaction, then waits on stdin to be killed (or quits at its end).
#include "tests/support/TestDb.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace {

int fail(const QString& what, const QSqlQuery& q)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(what), qPrintable(q.lastError().text()));
    return 1;
}

// The bytes of the book file as they stand.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int rows = QByteArray(argv[3]).toInt();
    QSqlDatabase db = TestDb::open(path, QStringLiteral("writer"), QString::fromUtf8(argv[2]));
    if (!db.isOpen()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(db.lastError().text()));
        return 1;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("INSERT INTO tMain (parId, sequence, value) "
                               "VALUES (0, 1000000, 'committed by the writer')")))
        return fail(QStringLiteral("commit"), q);
    const QByteArray committed = fileBytes(path);

    if (!q.exec(QStringLiteral("PRAGMA cache_size = 4")) || !q.exec(QStringLiteral("BEGIN")))
        return fail(QStringLiteral("begin"), q);
    if (!q.exec(QStringLiteral("UPDATE tMain SET value = 'rewritten ' || value")))
        return fail(QStringLiteral("update"), q);
    if (!q.prepare(QStringLiteral("INSERT INTO tMain (parId, sequence, value) VALUES (0, ?, ?)")))
        return fail(QStringLiteral("prepare"), q);
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(2000000 + i);
        q.addBindValue(QStringLiteral("uncommitted %1 ").arg(i) + QString(300, QLatin1Char('x')));
        if (!q.exec())
            return fail(QStringLiteral("insert"), q);
    }
    if (fileBytes(path) == committed || !QFile::exists(path + QStringLiteral("-journal"))) {
        std::fprintf(stderr, "no page spilled into the book file\n");
        return 1;
    }
    std::printf("spilled\n");
    std::fflush(stdout);
    char line[16];
    while (std::fgets(line, sizeof line, stdin)) { }
    return 0;
}
