/*
 * Starts the writer program, waits until it reports spilled pages, kills it and then checks the
 * journal. Each failure returns its own text, so an empty result means success.
 */
#include "tests/support/HotJournal.h"

#include <QFile>
#include <QProcess>

namespace HotJournal {

const char CommittedValue[] = "committed by the writer";

QString leaveByKill(const QString& book, const QString& password, int rows)
{
    QProcess writer;
    writer.setProcessChannelMode(QProcess::SeparateChannels);
    writer.start(QStringLiteral(KB_HOT_JOURNAL_WRITER), {book, password, QString::number(rows)});
    if (!writer.waitForStarted())
        return QStringLiteral("the writer does not start: ") + writer.errorString();
    QByteArray out;
    // Output may arrive in pieces, so it is gathered until the word is complete or the writer
    // ends.
    while (!out.contains("spilled") && writer.state() == QProcess::Running) {
        writer.waitForReadyRead(100);
        out += writer.readAllStandardOutput();
    }
    if (!out.contains("spilled")) {
        writer.waitForFinished();
        return QStringLiteral("the writer ended before its pages spilled: ")
            + QString::fromLocal8Bit(writer.readAllStandardError());
    }
    writer.kill();
    writer.waitForFinished();
    if (writer.exitStatus() != QProcess::CrashExit)
        return QStringLiteral("the writer was not killed");
    QFile journal(book + QStringLiteral("-journal"));
    char first = 0;
    // SQLite does not treat an empty journal, or one whose header was zeroed at commit, as hot.
    if (!journal.open(QIODevice::ReadOnly) || !journal.getChar(&first) || first == 0)
        return QStringLiteral("no hot journal beside the book");
    return QString();
}

} // namespace HotJournal
