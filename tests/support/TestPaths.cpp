/*
 * Resolves test data under the folder in KB_TEST_DATA or, when that is unset or empty, under the
 * compiled-in KB_TEST_DATA_DIR.
 */
#include "tests/support/TestPaths.h"

#include <QDir>

namespace TestPaths {
QString data(const QString& relative)
{
    QString root = qEnvironmentVariable("KB_TEST_DATA");
    if (root.isEmpty())
        root = QStringLiteral(KB_TEST_DATA_DIR);
    return QDir(root).filePath(relative);
}
} // namespace TestPaths
