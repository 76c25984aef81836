#pragma once

#include <QByteArray>
#include <QFile>

// The process's memory figures of the benchmarks (Linux).
namespace BenchMemory {

// A figure in KiB of the process's status ("VmHWM", the peak resident set
// since the last reset; "VmRSS", the resident set now).
inline long statusKiB(const QByteArray& key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Starts the peak resident set again from the current one.
inline void resetPeakRss()
{
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace BenchMemory
