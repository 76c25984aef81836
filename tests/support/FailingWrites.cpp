#include "tests/support/FailingWrites.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {
const char* const ChildVariable = "KB_FAILING_WRITES_FOLDER";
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

Run RunThisTest(const QString& folder)
{
    Run run;
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildVariable), QDir(folder).absolutePath());
    env.insert(QStringLiteral("TMPDIR"), QDir(folder).absolutePath());
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KB_FAIL_WRITES_LIBRARY));
    // The sanitizer's runtime is loaded after the preloaded library.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
        env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {function});
    if (!child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
        run.error = QStringLiteral("the child did not end");
        return run;
    }
    run.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!run.ok)
        run.error = QStringLiteral("the child failed:\n") + QString::fromLocal8Bit(child.readAll());
    return run;
}

void FailWritesTo(const QString& path)
{
    qputenv("KB_FAIL_WRITE_PATH", QFile::encodeName(QDir(path).absolutePath()));
}

void FailSyncsOf(const QString& path)
{
    qputenv("KB_FAIL_SYNC_PATH", QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath())));
}

} // namespace FailingWrites
