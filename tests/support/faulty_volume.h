#pragma once

// faulty_fs (tests/files, a FUSE file system made for tests) over a folder of its own, with the
// faults given (its options), or a skip reason where it cannot be mounted. It lets every user in
// (allow_other): root mounts it, or sudo for a user (privileged.h), unless the user may mount it
// alone (/dev/fuse open to them, and user_allow_other in /etc/fuse.conf). Unmounted when it goes,
// or when the test process dies.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/support/privileged.h"

#include <memory>

#include <unistd.h>

namespace test_support {

class FaultyVolume
{
public:
    explicit FaultyVolume(const QStringList &options)
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
            m_skip = QStringLiteral("no /dev/fuse: the kernel or the container offers no FUSE");
            return;
        }
        // Reachable for another user, as a shared place is.
        QFile::setPermissions(m_dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther);
        QDir(m_dir.path()).mkdir(QStringLiteral("backing"));
        QDir(m_dir.path()).mkdir(QStringLiteral("mnt"));
        m_alone = ::geteuid() != 0 && mountsAlone();
        if (!m_alone && !mayActAsRoot()) {
            m_skip = QStringLiteral("mounting a FUSE file system for other users: ") +
                    QLatin1StringView(needsRoot);
            return;
        }
        m_guard = std::make_unique<CleanupGuard>(unmountCommand(), m_alone);
        const QStringList mount =
                QStringList {QStringLiteral(FAULTY_FS), backing(), path()} + options;
        m_skip = m_alone ? runAsUser(mount) : runAsRoot(mount, 60000);
        m_mounted = m_skip.isEmpty();
        if (!m_mounted)
            m_skip = QStringLiteral("faulty_fs could not mount (FUSE): ") + m_skip;
    }
    ~FaultyVolume()
    {
        // Lazily: the kernel may still be releasing the test's last file for a moment.
        if (m_mounted)
            m_alone ? runAsUser(unmountCommand()) : runAsRoot(unmountCommand());
        if (m_guard)
            m_guard->dismiss();
    }
    FaultyVolume(const FaultyVolume &) = delete;
    FaultyVolume &operator=(const FaultyVolume &) = delete;

    // Empty once it is mounted.
    const QString &skipReason() const { return m_skip; }
    QString path() const { return m_dir.filePath(QStringLiteral("mnt")); }
    // The same files, without the faults.
    QString backing() const { return m_dir.filePath(QStringLiteral("backing")); }

private:
    QStringList unmountCommand() const
    {
        return {QStringLiteral("fusermount3"), QStringLiteral("-u"), QStringLiteral("-z"), path()};
    }

    // Whether this user may mount it without root: open /dev/fuse, and let others in.
    static bool mountsAlone()
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return false;
        QFile conf(QStringLiteral("/etc/fuse.conf"));
        if (!conf.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : conf.readAll().split('\n'))
            if (line.trimmed() == "user_allow_other")
                return true;
        return false;
    }

    static QString runAsUser(const QStringList &command)
    {
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(command[0], command.mid(1));
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return command.join(u' ') + QStringLiteral(" failed: ") +
                    QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return {};
    }

    QTemporaryDir m_dir;
    QString m_skip;
    bool m_alone = false;
    bool m_mounted = false;
    std::unique_ptr<CleanupGuard> m_guard;
};

} // namespace test_support
