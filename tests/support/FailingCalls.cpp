/*
 * Runs a program or the current test in a child process with a preloaded library that makes chosen
 * calls fail. Both public entry points prepare an environment and pass it to one helper, which
 * describes the failure in KB_FAIL variables, waits for the child and collects its output, exit
 * code and the report of failed calls. A test that starts itself again tells the two processes
 * apart by an environment variable, which also carries the folder to work in.
 */
#include "tests/support/FailingCalls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace FailingCalls {

namespace {

// Its mere presence marks the child, and its value is the absolute path of the folder.
const char* const ChildVariable = "KB_FAILING_CHILD_FOLDER";

Run run(const QString& program, const QStringList& args, QProcessEnvironment env, const QString& folder,
    const Failure& failure, const QByteArray& input)
{
    Run result;
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        result.output = QStringLiteral("no temporary folder");
        return result;
    }
    const QString report = scratch.filePath(QStringLiteral("failed.txt"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KB_FAILING_CALLS_LIBRARY));
    // The sanitizers' runtime need not come first: the library only passes
    // calls on.
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already set are kept and the new one is added after a colon: "a=1" becomes
    // "a=1:verify_asan_link_order=0".
    asan += (asan.isEmpty() ? QString() : QStringLiteral(":")) + QStringLiteral("verify_asan_link_order=0");
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    env.insert(QStringLiteral("KB_FAIL_UNDER"), QDir::cleanPath(QDir(folder).absolutePath()));
    env.insert(QStringLiteral("KB_FAIL_CALL"), QString::fromLatin1(failure.call));
    env.insert(QStringLiteral("KB_FAIL_NTH"), QString::number(failure.nth));
    env.insert(QStringLiteral("KB_FAIL_ERRNO"), QString::number(failure.error));
    // The variable is removed in the other case, because the environment is inherited and could
    // still carry it from an outer run.
    if (failure.keep)
        env.insert(QStringLiteral("KB_FAIL_KEEP"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("KB_FAIL_KEEP"));
    env.insert(QStringLiteral("KB_FAIL_REPORT"), report);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, args);
    if (!child.waitForStarted(-1)) {
        result.output = child.errorString();
        return result;
    }
    child.write(input);
    // Closing the channel lets a child that reads its input to the end see that end; otherwise the
    // wait below, which has no time limit, could hang.
    child.closeWriteChannel();
    child.waitForFinished(-1);
    result.output = QString::fromLocal8Bit(child.readAll());
    // A crash counts as -1, so it cannot pass for success whatever exit code is reported.
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    result.ok = result.exitCode == 0;
    // Read before the temporary folder disappears with this function. If there is no report, the
    // list of failed calls stays empty.
    QFile noted(report);
    if (noted.open(QIODevice::ReadOnly))
        result.failed = QString::fromLocal8Bit(noted.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return result;
}

} // namespace

bool InChild()
{
    return qEnvironmentVariableIsSet(ChildVariable);
}

QString ChildFolder()
{
    return qEnvironmentVariable(ChildVariable);
}

// The child runs the same test function, so that function must ask InChild() first and do the real
// work there; otherwise it would start further children without end.
Run RunThisTest(const QString& folder, const Failure& failure)
{
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    // With the tag added, the child runs the current data row and not the whole table.
    if (QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildVariable), QDir(folder).absolutePath());
    return run(QCoreApplication::applicationFilePath(), {function}, env, folder, failure, QByteArray());
}

Run RunProgram(const QString& program, const QStringList& args, const QString& folder, const Failure& failure,
    const QByteArray& input)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A program started from within a child must not inherit the mark and take itself for one.
    env.remove(QString::fromLatin1(ChildVariable));
    return run(program, args, env, folder, failure, input);
}

} // namespace FailingCalls
