#pragma once

// A file system made for one test from a sparse image file and mounted in a temporary folder:
// ext4, XFS and Btrfs on a loop device, exFAT, FAT and NTFS (ntfs-3g) through FUSE (the kernel may
// have no driver for them), tmpfs, or a folder beside it shown through bindfs (FUSE, with no
// image). Mounting needs root, or sudo without a password (privileged.h), and the file system's
// tools; where either is missing, skipReason() says which, for QSKIP. Mounted for a user, its root
// (or every file, where the file system keeps no owners) is the user's, so that the test writes
// as itself. Unmounted when it goes, or when the test process dies.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/support/privileged.h"

#include <memory>

#include <unistd.h>

namespace test_support {

enum class VolumeKind { Ext4, Xfs, Btrfs, Tmpfs, ExFat, Fat, Ntfs, Bindfs };

class ScratchVolume
{
public:
    explicit ScratchVolume(VolumeKind kind, int megabytes = 128)
    {
        if (!mayActAsRoot()) {
            m_skip = QStringLiteral("mounting a file system: ") + QLatin1StringView(needsRoot);
            return;
        }
        // Reachable for another user, as a shared place is.
        QFile::setPermissions(m_dir.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::ExeOther);
        QDir(m_dir.path()).mkdir(QStringLiteral("mnt"));
        const QString image = m_dir.filePath(QStringLiteral("image"));
        if (kind == VolumeKind::Tmpfs) {
            if (mount({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                       QStringLiteral("-o"), QStringLiteral("size=%1m").arg(megabytes),
                       QStringLiteral("sayarino-test-%1").arg(::getpid()), path()}))
                giveRootToUser();
            return;
        }
        if (kind == VolumeKind::Bindfs) {
            QDir(m_dir.path()).mkdir(QStringLiteral("source"));
            // Mounted by root, bindfs lets every user in and gives a new file to its maker.
            mount({u"bindfs"_qs, sourcePath(), path()});
            return;
        }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20)) {
            m_skip = QStringLiteral("no room for an image file");
            return;
        }
        file.close();
        const QStringList make = kind == VolumeKind::Ext4 ? QStringList {u"mkfs.ext4"_qs, u"-q"_qs}
                : kind == VolumeKind::Xfs                 ? QStringList {u"mkfs.xfs"_qs, u"-q"_qs}
                : kind == VolumeKind::Btrfs               ? QStringList {u"mkfs.btrfs"_qs, u"-q"_qs}
                : kind == VolumeKind::ExFat               ? QStringList {u"mkfs.exfat"_qs}
                : kind == VolumeKind::Ntfs ? QStringList {u"mkfs.ntfs"_qs, u"-Q"_qs, u"-F"_qs}
                                           : QStringList {u"mkfs.fat"_qs};
        if (!run(make + QStringList {image}))
            return;
        if (kind == VolumeKind::ExFat || kind == VolumeKind::Fat) {
            // FUSE drivers for a block device take a loop device, not the image.
            const QStringList command = asRoot({u"losetup"_qs, u"--find"_qs, u"--show"_qs, image});
            QProcess losetup;
            losetup.setStandardInputFile(QProcess::nullDevice());
            losetup.start(command[0], command.mid(1));
            if (!losetup.waitForFinished() || losetup.exitCode() != 0) {
                m_skip = QStringLiteral("no loop device: ") +
                        QString::fromLocal8Bit(losetup.readAllStandardError());
                return;
            }
            const QString loop = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
            // These file systems keep no owners: every file is the user's.
            const QString owner = ownerOptions();
            mount(kind == VolumeKind::ExFat
                          ? QStringList {u"mount.exfat-fuse"_qs, u"-o"_qs, owner, loop, path()}
                          : QStringList {u"fusefat"_qs, u"-o"_qs, u"rw+,"_qs + owner, loop,
                                         path()});
            // Detached while the driver holds it, it goes as soon as the driver lets it go,
            // even when the driver dies with the test.
            runAsRoot({u"losetup"_qs, u"-d"_qs, loop});
        } else if (kind == VolumeKind::Ntfs) {
            mount({u"ntfs-3g"_qs, u"-o"_qs, ownerOptions(), image, path()});
        } else if (mount({u"mount"_qs, u"-o"_qs, u"loop"_qs, image, path()})) {
            // mount -o loop lets the loop device go with the mount.
            giveRootToUser();
        }
    }

    ~ScratchVolume()
    {
        // Lazily if need be: the kernel may still be releasing the test's last file.
        if (m_mounted && !runAsRoot({QStringLiteral("umount"), path()}).isEmpty())
            runAsRoot({QStringLiteral("umount"), QStringLiteral("-l"), path()});
        if (m_guard)
            m_guard->dismiss();
    }

    ScratchVolume(const ScratchVolume &) = delete;
    ScratchVolume &operator=(const ScratchVolume &) = delete;

    // Empty once the volume is mounted.
    const QString &skipReason() const { return m_skip; }
    QString path() const { return m_dir.filePath(QStringLiteral("mnt")); }
    QString filePath(const QString &name) const { return path() + u'/' + name; }
    // The folder a bindfs volume shows.
    QString sourcePath() const { return m_dir.filePath(QStringLiteral("source")); }

private:
    static bool installed(const QString &program)
    {
        return !QStandardPaths::findExecutable(program).isEmpty() ||
                !QStandardPaths::findExecutable(program, {u"/sbin"_qs, u"/usr/sbin"_qs}).isEmpty();
    }

    // A step of the test's own (making the file system in its image file).
    bool run(const QStringList &command)
    {
        if (!installed(command[0])) {
            m_skip = command[0] + QStringLiteral(" is not installed (scripts/setup installs it)");
            return false;
        }
        QProcess process;
        process.start(command[0], command.mid(1));
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            m_skip = command.join(u' ') + QStringLiteral(" failed: ") +
                    QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
            return false;
        }
        return true;
    }

    // The mount, as root, guarded against the test's dying with it.
    bool mount(const QStringList &command)
    {
        if (!installed(command[0])) {
            m_skip = command[0] + QStringLiteral(" is not installed (scripts/setup installs it)");
            return false;
        }
        m_guard = std::make_unique<CleanupGuard>(
                QStringList {QStringLiteral("umount"), QStringLiteral("-l"), path()});
        m_skip = runAsRoot(command);
        m_mounted = m_skip.isEmpty();
        return m_mounted;
    }

    void giveRootToUser()
    {
        if (privilege() == Privilege::Sudo && !giveTo(path(), ::getuid(), ::getgid()))
            m_skip = QStringLiteral("the volume's root could not be given to this user");
    }

    // For a driver that keeps no owners: every file the user's, and the user let in where root
    // mounted it for them.
    static QString ownerOptions()
    {
        return QStringLiteral("uid=%1,gid=%2").arg(::getuid()).arg(::getgid()) +
                (privilege() == Privilege::Sudo ? QStringLiteral(",allow_other") : QString());
    }

    QTemporaryDir m_dir;
    QString m_skip;
    bool m_mounted = false;
    std::unique_ptr<CleanupGuard> m_guard;
};

} // namespace test_support
