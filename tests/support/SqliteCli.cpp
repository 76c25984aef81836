/*
 * Feeds SQL to a new sqlite3 process through its standard input and turns the printed text into
 * strings. `run` and `query` share `exec`, which decides what counts as success; `value`,
 * `columns` and `columnNames` build on `query`, so they have no failure flag of their own.
 */
#include "tests/support/SqliteCli.h"

#include <QProcess>

namespace {

bool exec(const QStringList& args, const QString& input, QString& out, QString& err)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), args);
    if (!p.waitForStarted(10000)) {
        err = QStringLiteral("sqlite3 did not start");
        return false;
    }
    p.write(input.toUtf8());
    // Closing the input gives the tool its end of file; otherwise it would wait for more SQL.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    out = QString::fromUtf8(p.readAllStandardOutput());
    err = QString::fromUtf8(p.readAllStandardError());
    // Text on standard error counts as a failure even when the exit code is 0.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && err.isEmpty();
}

} // namespace

namespace SqliteCli {

bool run(const QString& dbPath, const QString& sql, QString* error)
{
    QString out, err;
    const bool ok = exec({QStringLiteral("-bail"), dbPath}, sql, out, err);
    if (error)
        *error = err;
    return ok;
}

QStringList query(const QString& dbPath, const QString& sql)
{
    QString out, err;
    const bool ok = exec({QStringLiteral("-readonly"), QStringLiteral("-batch"), QStringLiteral("-noheader"),
                             QStringLiteral("-list"), dbPath},
        sql, out, err);
    out.remove(QLatin1Char('\r'));
    QStringList lines = out.split(QLatin1Char('\n'));
    // The output ends with a newline, so two rows split into three parts; the empty last one is
    // not a row.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (!ok)
        lines << QStringLiteral("ERROR: ") + err.trimmed();
    return lines;
}

QString value(const QString& dbPath, const QString& sql)
{
    const QStringList lines = query(dbPath, sql);
    // Further lines are ignored, and a query without output gives a null string.
    return lines.isEmpty() ? QString() : lines.first();
}

QStringList columns(const QString& dbPath, const QString& table)
{
    QStringList out;
    for (const QString& line : query(dbPath,
             QStringLiteral("SELECT name, type, ifnull(dflt_value,'-'), \"notnull\", pk "
                            "FROM pragma_table_info('%1');")
                 .arg(table))) {
        // The line "id|INTEGER|-|0|1" becomes "id INTEGER - 0 1".
        out << QString(line).replace(QLatin1Char('|'), QLatin1Char(' '));
    }
    return out;
}

QStringList columnNames(const QString& dbPath, const QString& table)
{
    QStringList names;
    for (const QString& column : columns(dbPath, table))
        names << column.section(QLatin1Char(' '), 0, 0);
    return names;
}

} // namespace SqliteCli
