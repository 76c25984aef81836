#pragma once

#include <QString>

// A book left with a hot rollback journal by a real crash: a writer process
// (hot_journal_writer) killed with SIGKILL in the middle of a transaction,
// once pages of that transaction have spilled into the book file. A test
// that uses it depends on the target hot_journal_writer.
namespace HotJournal {

// The record that the writer commits before the transaction it is killed
// in: the book's last committed state is the rows before plus this one.
extern const char CommittedValue[];

// Runs the writer on the book file (with the password, empty: none) and
// kills it. Empty when the book is left with a hot journal beside it, else
// what went wrong.
QString leaveByKill(const QString& book, const QString& password, int rows = 300);

} // namespace HotJournal
