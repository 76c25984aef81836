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
// 144 dpi; with languages, a "language" column first and the rows for each.
inline void addRows(const QStringList& languages = QStringList())
{
    if (!languages.isEmpty())
        QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    const QList<QPair<QString, QString>> settings {{QString(), QString()},
        {QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5")},
        {QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")},
        {QStringLiteral("QT_FONT_DPI"), QStringLiteral("144")}};
    const QStringList names {QStringLiteral("scale 1"), QStringLiteral("scale 1.5"),
        QStringLiteral("scale 2"), QStringLiteral("144 dpi")};
    for (const QString& language : languages.isEmpty() ? QStringList({QString()}) : languages)
        for (int i = 0; i < settings.size(); ++i) {
            const QString tag
                = language.isEmpty() ? names.at(i) : language + QStringLiteral(", ") + names.at(i);
            if (language.isEmpty())
                QTest::newRow(qPrintable(tag)) << settings.at(i).first << settings.at(i).second;
            else
                QTest::newRow(qPrintable(tag)) << language << settings.at(i).first << settings.at(i).second;
        }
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
        QTest::qFail(
            qPrintable(QStringLiteral("%1=%2:\n%3").arg(variable, value, output)), __FILE__, __LINE__);
    return true;
}

} // namespace ScaledRun
