#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QtTest>

// A screen scale or font resolution (QT_SCALE_FACTOR, QT_FONT_DPI) is read
// by the toolkit only when the application starts: a data row that needs
// one runs its test function again in a child process of this test program
// with the variable set. Add the rows with `addRows`; a test function
// starts with `if (ScaledRun::elsewhere(...)) return;`.
namespace ScaledRun {

// The columns "variable" and "value" and the rows of scale 1, 1.5, 2 and
// 144 dpi.
inline void addRows()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::newRow("scale 1") << QString() << QString();
    QTest::newRow("scale 1.5") << QStringLiteral("QT_SCALE_FACTOR") << QStringLiteral("1.5");
    QTest::newRow("scale 2") << QStringLiteral("QT_SCALE_FACTOR") << QStringLiteral("2");
    QTest::newRow("144 dpi") << QStringLiteral("QT_FONT_DPI") << QStringLiteral("144");
}

// True when the row runs in a child (whose outcome this call has checked,
// failing the test with its output): the caller returns. False when this
// process has the row's setting and runs it itself.
inline bool elsewhere(const char* function)
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    if (variable.isEmpty() || qEnvironmentVariable(qPrintable(variable)) == value)
        return false;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(variable, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("%1:%2").arg(QLatin1String(function), QLatin1String(QTest::currentDataTag()))});
    const bool ended = child.waitForFinished(300000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        QTest::qFail(qPrintable(QStringLiteral("%1=%2:\n%3").arg(variable, value, output)), __FILE__, __LINE__);
    return true;
}

} // namespace ScaledRun
