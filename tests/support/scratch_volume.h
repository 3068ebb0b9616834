#pragma once

// A file system made for one test from a sparse image file and mounted in a temporary folder:
// ext4, XFS and Btrfs on a loop device, exFAT, FAT and NTFS (ntfs-3g) through FUSE (the kernel may
// have no driver for them), or tmpfs. Mounting needs root and the file system's tools; where either
// is missing, skipReason() says which, for QSKIP. Unmounted when it goes.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace test_support {

enum class VolumeKind { Ext4, Xfs, Btrfs, Tmpfs, ExFat, Fat, Ntfs };

class ScratchVolume
{
public:
    explicit ScratchVolume(VolumeKind kind, int megabytes = 128)
    {
        if (::geteuid() != 0) {
            m_skip = QStringLiteral("mounting a file system needs root");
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
            run({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                 QStringLiteral("-o"), QStringLiteral("size=%1m").arg(megabytes),
                 QStringLiteral("sayarino-test"), path()});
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
            QProcess losetup;
            losetup.start(QStringLiteral("losetup"), {u"--find"_qs, u"--show"_qs, image});
            if (!losetup.waitForFinished() || losetup.exitCode() != 0) {
                m_skip = QStringLiteral("no loop device: ") +
                        QString::fromLocal8Bit(losetup.readAllStandardError());
                return;
            }
            m_loop = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
            run(kind == VolumeKind::ExFat
                        ? QStringList {u"mount.exfat-fuse"_qs, m_loop, path()}
                        : QStringList {u"fusefat"_qs, u"-o"_qs, u"rw+"_qs, m_loop, path()});
        } else if (kind == VolumeKind::Ntfs) {
            run({u"ntfs-3g"_qs, image, path()});
        } else {
            run({u"mount"_qs, u"-o"_qs, u"loop"_qs, image, path()});
        }
    }

    ~ScratchVolume()
    {
        // Lazily if need be: the kernel may still be releasing the test's last file.
        if (m_mounted && QProcess::execute(QStringLiteral("umount"), {path()}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path()});
        if (!m_loop.isEmpty())
            QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
    }

    ScratchVolume(const ScratchVolume &) = delete;
    ScratchVolume &operator=(const ScratchVolume &) = delete;

    // Empty once the volume is mounted.
    const QString &skipReason() const { return m_skip; }
    QString path() const { return m_dir.filePath(QStringLiteral("mnt")); }
    QString filePath(const QString &name) const { return path() + u'/' + name; }

private:
    bool run(const QStringList &command)
    {
        if (QStandardPaths::findExecutable(command[0]).isEmpty() &&
            QStandardPaths::findExecutable(command[0], {u"/sbin"_qs, u"/usr/sbin"_qs}).isEmpty()) {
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
        if (command[0].startsWith(u"mount"_qs) || command[0] == u"fusefat"_qs ||
            command[0] == u"ntfs-3g"_qs)
            m_mounted = true;
        return true;
    }

    QTemporaryDir m_dir;
    QString m_skip;
    QString m_loop;
    bool m_mounted = false;
};

} // namespace test_support
