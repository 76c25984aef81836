#pragma once

#include <QDate>
#include <QDir>
#include <QString>

// When a book's automatic backup is due, and what its file is called.
namespace BackupRules {

// "<book>_<yyyy-MM-dd>.kbook".
QString FileName(const QString& book, const QDate& date);

// Date of the book's newest backup in the folder, read from the file names;
// 1 January 2000 when there is none. Names whose date part does not read
// (another book's backups such as "<book>_old_<date>.kbook") count as none.
QDate ReferenceDate(const QDir& backupFolder, const QString& book);

// `period` is an Enums::AutoArchiveType as stored (any number may stand in a
// book's ini file). Daily: more than 0 days since the reference date; weekly:
// more than 6; monthly: more than 29; any other period: never.
bool IsDue(int period, const QDate& reference, const QDate& today);

} // namespace BackupRules
