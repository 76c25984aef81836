#pragma once
#include <QString>

namespace TestPaths {
// File under the project's tests/data folder.
QString data(const QString& relative);
} // namespace TestPaths
