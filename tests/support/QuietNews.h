#pragma once

#include <QString>

namespace QuietNews {
// Points the news address of a global ini file (group "Builtin") at a closed
// loopback port unless the file names one already, so that a window built by
// a test never reaches past this computer for its news page.
void Seed(const QString& globalIniPath);
} // namespace QuietNews
