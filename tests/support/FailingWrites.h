#pragma once

#include <QString>

// Runs the current test function again in a child process with a preloaded
// library that fails every write meant for one file (ENOSPC: into the file,
// or the temporary it is written whole in), so that one file of an operation
// meets a full disk while the others are written (or every sync of one
// file or folder fails). A test function does its operation and its checks
// only when InChild() is true, after naming the file with FailWritesTo or
// FailSyncsOf, and calls Done() at its end.
namespace FailingWrites {

bool InChild();
// A folder of the child's own (also its TMPDIR).
QString ChildFolder();

struct Run
{
    bool ok = false; // the child ran through and passed
    QString error;
};
Run RunThisTest();

// In the child: from now on the writes meant for the file at path fail.
void FailWritesTo(const QString& path);
// In the child: from now on every sync of the file or folder at path fails.
void FailSyncsOf(const QString& path);
// In the child: its checks all held.
void Done();

} // namespace FailingWrites
