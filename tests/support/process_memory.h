#pragma once

// This process's memory as /proc/self/statm tells it, in bytes; 0 where it cannot be read.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

namespace test_support {

inline qint64 statmField(int field)
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(field).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// The address space mapped.
inline qint64 addressSpaceInUse()
{
    return statmField(0);
}

// The memory resident.
inline qint64 residentMemory()
{
    return statmField(1);
}

// A figure of /proc/self/status given in kB ("VmHWM:", "VmPeak:"), in bytes; 0 if it is not there.
inline qint64 statusBytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong() *
                    1024;
    return 0;
}

// The most memory resident since the process began, or since "5" was written to
// /proc/self/clear_refs.
inline qint64 peakResident()
{
    return statusBytes("VmHWM:");
}

// From now on, peakResident() counts from the memory resident now.
inline void resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

} // namespace test_support
