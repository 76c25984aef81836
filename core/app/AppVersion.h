#pragma once
#include <QString>

namespace AppVersion {
// Program version shown after the application name.
inline const QString program = QStringLiteral("1.0.2");
// Version of the network protocol and of the archive formats.
inline const QString protocol = QStringLiteral("1.0");
} // namespace AppVersion
