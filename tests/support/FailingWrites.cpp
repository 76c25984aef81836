/*
 * Starts the test executable again for the current test function alone, handing a temporary folder
 * and the preloaded library to it through the environment. The folder variable, set only for the
 * child, is what tells the two processes apart. Success needs both an exit code of 0 and the mark
 * file that Done() leaves in that folder.
 */
#include "tests/support/FailingWrites.h"

#include "tests/support/CurrentTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {
const char* const ChildVariable = "KB_FAILING_WRITES_FOLDER";
#define DoneMark "child-done"
} // namespace

namespace FailingWrites {

bool InChild()
{
    return qEnvironmentVariableIsSet(ChildVariable);
}

QString ChildFolder()
{
    return qEnvironmentVariable(ChildVariable);
}

Run RunThisTest()
{
    Run run;
    QTemporaryDir folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildVariable), folder.path());
    env.insert(QStringLiteral("TMPDIR"), folder.path());
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KB_FAIL_WRITES_LIBRARY));
    // The sanitizer's runtime is loaded after the preloaded library.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
        env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {CurrentTestName()});
    if (!child.waitForFinished(300000)) {
        // After five minutes the child is killed, and the second wait lets it end before the
        // QProcess is destroyed.
        child.kill();
        child.waitForFinished();
        run.error = QStringLiteral("the child did not end");
        return run;
    }
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    // An exit code of 0 is not enough: a test that is skipped or returns early also gives it, but
    // never reaches Done().
    run.ok = passed && QFileInfo::exists(folder.filePath(QStringLiteral(DoneMark)));
    if (!run.ok)
        run.error = (passed ? QStringLiteral("the child did not run through:\n")
                            : QStringLiteral("the child failed:\n"))
            + QString::fromLocal8Bit(child.readAll());
    return run;
}

void Done()
{
    QFile mark(QDir(ChildFolder()).filePath(QStringLiteral(DoneMark)));
    mark.open(QIODevice::WriteOnly);
}

void FailWritesTo(const QString& path)
{
    // A relative path is resolved against the working folder at this call.
    qputenv("KB_FAIL_WRITE_PATH", QFile::encodeName(QDir(path).absolutePath()));
}

void FailSyncsOf(const QString& path)
{
    qputenv("KB_FAIL_SYNC_PATH", QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath())));
}

} // namespace FailingWrites
