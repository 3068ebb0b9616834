#pragma once

// This process's memory as /proc/self/status tells it, in bytes; 0 where it cannot be read. The
// tests and the benchmarks read it here alone.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace test_support {

// One "Vm…" line of /proc/self/status, which the kernel gives in KiB.
inline qint64 statusBytes(QByteArrayView field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.mid(field.size()).startsWith(':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// The address space mapped.
inline qint64 addressSpaceInUse()
{
    return statusBytes("VmSize");
}

// The memory resident, now and at its peak so far.
inline qint64 residentMemory()
{
    return statusBytes("VmRSS");
}
inline qint64 peakResidentMemory()
{
    return statusBytes("VmHWM");
}

// From now on, peakResidentMemory() counts from the memory resident now (it writes "5" to
// /proc/self/clear_refs).
inline void resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

} // namespace test_support
