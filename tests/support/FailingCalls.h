#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cerrno>

// Runs an operation in a child process in which one file-system call under a
// folder fails (the library failing_calls, preloaded): the Nth read, write,
// sync ("fsync", also fdatasync), rename or open for writing ("open") of a
// file there, or every such call from the Nth on. A suite that uses it adds
// kb_failing_calls to its dependencies.
namespace FailingCalls {

struct Failure
{
    QByteArray call; // "read", "write", "fsync", "rename", "open"
    int nth = 1;
    int error = EIO;
    bool keep = false; // every call from the Nth on fails too
};

struct Run
{
    bool ok = false; // the child ran and passed (a tool: exited 0)
    int exitCode = -1;
    QString output; // standard output and error
    QStringList failed; // the calls that were failed, one line each
};

// True in the child of RunThisTest, which does the operation alone.
bool InChild();
// The folder the parent handed to the child.
QString ChildFolder();

// The current test function (and data row) again in a child, with calls
// under folder failing as asked.
Run RunThisTest(const QString& folder, const Failure& failure);
// A program run so, with input on its standard input.
Run RunProgram(const QString& program, const QStringList& args, const QString& folder, const Failure& failure,
    const QByteArray& input = QByteArray());

} // namespace FailingCalls
