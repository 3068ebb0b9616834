#pragma once

// Whether "/" is a mount point of this process's view of the system. In a plain chroot (a
// package builder's) it is not: the mount table then holds no volume for the root, and the
// drive list, which lists volumes, has no drive for it.

#include <QStorageInfo>

#include <algorithm>

namespace test_support {

inline bool rootIsAMountPoint()
{
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    return std::any_of(volumes.begin(), volumes.end(),
                       [](const QStorageInfo &v) { return v.rootPath() == u"/"; });
}

inline constexpr char rootNotMounted[] =
        "\"/\" is no mount point here (a plain chroot): no volume is the root drive";

} // namespace test_support
