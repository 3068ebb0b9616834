#pragma once

// faulty_fs (tests/files, a FUSE file system made for tests) over a folder of its own, with the
// faults given (its options), or a skip reason where it cannot be mounted: FUSE needs root here
// and /dev/fuse. Unmounted when it goes.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

namespace test_support {

class FaultyVolume
{
public:
    explicit FaultyVolume(const QStringList &options)
    {
        if (::geteuid() != 0) {
            m_skip = QStringLiteral("mounting a FUSE file system for other users needs root");
            return;
        }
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
        QProcess process;
        process.start(QStringLiteral(FAULTY_FS), QStringList {backing(), path()} + options);
        m_mounted = process.waitForFinished(60000) &&
                process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!m_mounted)
            m_skip = QStringLiteral("faulty_fs could not mount (FUSE): ") +
                    QString::fromLocal8Bit(process.readAllStandardError());
    }
    ~FaultyVolume()
    {
        // Lazily: the kernel may still be releasing the test's last file for a moment.
        if (m_mounted)
            QProcess::execute(QStringLiteral("fusermount3"),
                              {QStringLiteral("-u"), QStringLiteral("-z"), path()});
    }
    FaultyVolume(const FaultyVolume &) = delete;
    FaultyVolume &operator=(const FaultyVolume &) = delete;

    // Empty once it is mounted.
    const QString &skipReason() const { return m_skip; }
    QString path() const { return m_dir.filePath(QStringLiteral("mnt")); }
    // The same files, without the faults.
    QString backing() const { return m_dir.filePath(QStringLiteral("backing")); }

private:
    QTemporaryDir m_dir;
    QString m_skip;
    bool m_mounted = false;
};

} // namespace test_support
