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

} // namespace test_support
