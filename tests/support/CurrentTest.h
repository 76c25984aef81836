#pragma once

#include <QString>
#include <QtTest>

// The running test function with its data tag ("function:tag"), as a child
// process that runs the same test is called with.
inline QString CurrentTestName()
{
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag());
    return function;
}
