/*
 * Derives a backup's file name from book and date, and reads such names back to decide whether
 * another backup is due. The result of ReferenceDate is what IsDue counts from, so the pattern in
 * FileName and the parsing must change together.
 */
#include "management/backup/BackupRules.h"

#include "core/book/Enums.h"

#include <QFileInfo>

namespace BackupRules {

QString FileName(const QString& book, const QDate& date)
{
    return QStringLiteral("%1_%2.kbook").arg(book, date.toString(QStringLiteral("yyyy-MM-dd")));
}

QDate ReferenceDate(const QDir& backupFolder, const QString& book)
{
    QDate reference(2000, 1, 1);
    // Wildcards in the book name must not widen the match.
    const QString prefix = book + QLatin1Char('_');
    const QStringList names = backupFolder.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : names) {
        if (!name.startsWith(prefix) || !name.endsWith(QLatin1String(".kbook")))
            continue;
        // For book "Home", "Home_2024-03-05.kbook" leaves "2024-03-05"; the complete base name
        // keeps any dots in the book name.
        const QString base = QFileInfo(name).completeBaseName();
        const QDate date = QDate::fromString(base.mid(prefix.size()), QStringLiteral("yyyy-MM-dd"));
        if (date.isValid() && reference.daysTo(date) > 0)
            reference = date;
    }
    return reference;
}

bool IsDue(int period, const QDate& reference, const QDate& today)
{
    const qint64 days = reference.daysTo(today);
    switch (period) {
    case Enums::AA_Daily:
        return days > 0;
    case Enums::AA_Weekly:
        // Reference 1 March: due on 8 March (7 days), not yet on 7 March (6 days).
        return days > 6;
    case Enums::AA_Monthly:
        return days > 29;
    default:
        return false;
    }
}

} // namespace BackupRules
