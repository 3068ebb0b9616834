#pragma once

// The steps a test takes as root (mounting, loop devices, cgroups, files given to other users):
// taken directly when the tests run as root, through `sudo -n` when they run as a user who may
// use sudo without a password, and not at all otherwise, with the reason for QSKIP. sudo is never
// let ask for a password.
//
// What such a step leaves behind (a mount, a group) is also taken away when the test process dies
// without its destructors, killed or crashed: a guard, a shell of its own session that outlives
// the test, waits for the end of a pipe only the test holds and then runs the cleanup.

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace test_support {

enum class Privilege { Root, Sudo, None };

inline Privilege privilege()
{
    static const Privilege known = [] {
        if (::geteuid() == 0)
            return Privilege::Root;
        QProcess sudo;
        sudo.setStandardInputFile(QProcess::nullDevice());
        sudo.start(QStringLiteral("sudo"), {QStringLiteral("-n"), QStringLiteral("true")});
        return sudo.waitForFinished(30000) && sudo.exitStatus() == QProcess::NormalExit &&
                        sudo.exitCode() == 0
                ? Privilege::Sudo
                : Privilege::None;
    }();
    return known;
}

inline bool mayActAsRoot()
{
    return privilege() != Privilege::None;
}

inline constexpr char needsRoot[] =
        "this needs root, or sudo without a password, and this user has neither";

// The command as root: as it is for root, behind `sudo -n` for a user. sudo clears the
// environment: what is given (NAME=value) goes through, and by default the sanitizers' settings,
// so that a sanitized helper reports as the test does.
inline QStringList asRoot(const QStringList &command, QStringList environment = {})
{
    if (privilege() != Privilege::Sudo)
        return command;
    if (environment.isEmpty())
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name))
                environment << QString::fromLatin1(name) + u'=' + qEnvironmentVariable(name);
    return QStringList {QStringLiteral("sudo"), QStringLiteral("-n"), QStringLiteral("--"),
                        QStringLiteral("env")} +
            environment + command;
}

// Runs the command as root to its end; empty when it succeeded, else what went wrong.
inline QString runAsRoot(const QStringList &command, int timeoutMs = 120000)
{
    const QStringList full = asRoot(command);
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(full[0], full.mid(1));
    if (!process.waitForFinished(timeoutMs))
        return command.join(u' ') + QStringLiteral(" did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return command.join(u' ') + QStringLiteral(" failed: ") +
                QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return {};
}

// The bytes of a file this user may not read, read as root; empty where there is none.
inline QByteArray readAsRoot(const QString &path)
{
    if (privilege() == Privilege::Root) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    const QStringList command = asRoot({QStringLiteral("cat"), QStringLiteral("--"), path});
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(command[0], command.mid(1));
    return process.waitForFinished(120000) ? process.readAllStandardOutput() : QByteArray();
}

// Gives the file (not what a link leads to) to the owner and group, as root.
inline bool giveTo(const QString &path, uid_t owner, gid_t group)
{
    if (privilege() == Privilege::Root)
        return ::lchown(QFile::encodeName(path).constData(), owner, group) == 0;
    return runAsRoot({QStringLiteral("chown"), QStringLiteral("-h"),
                      QStringLiteral("%1:%2").arg(owner).arg(group), path})
            .isEmpty();
}

// Mounts as root (mount with the arguments, then the mount point), the mounted root given to
// this user; empty once mounted, else why not.
inline QString mountAsRoot(const QStringList &arguments, const QString &mountPoint)
{
    if (privilege() == Privilege::None)
        return QString::fromLatin1(needsRoot);
    const QString why =
            runAsRoot(QStringList {QStringLiteral("mount")} + arguments + QStringList {mountPoint});
    if (!why.isEmpty() || privilege() == Privilege::Root ||
        giveTo(mountPoint, ::getuid(), ::getgid()))
        return why;
    runAsRoot({QStringLiteral("umount"), QStringLiteral("-l"), mountPoint});
    return QStringLiteral("the mounted root could not be given to this user");
}

// Mounts an image file through a loop device as root, as mountAsRoot; false, with the reason
// told as a warning, where it cannot.
inline bool mountImageAsRoot(const QString &image, const QString &mountPoint)
{
    const QString why =
            mountAsRoot({QStringLiteral("-o"), QStringLiteral("loop"), image}, mountPoint);
    if (!why.isEmpty())
        qWarning("%s", qPrintable(why));
    return why.isEmpty();
}

// Unmounts as root; lazily lets the volume go once nothing holds it.
inline bool unmountAsRoot(const QString &mountPoint, bool lazily = false)
{
    if (privilege() == Privilege::Root)
        return ::umount2(QFile::encodeName(mountPoint).constData(), lazily ? MNT_DETACH : 0) == 0;
    return runAsRoot(
                   lazily ? QStringList {QStringLiteral("umount"), QStringLiteral("-l"), mountPoint}
                          : QStringList {QStringLiteral("umount"), mountPoint})
            .isEmpty();
}

// Runs `command` (as root, or as this user) once the test process has ended, however it ends,
// or once the normal cleanup dismisses it: so what it names (a mount point, a group) must never
// be named again, lest it undo the next one.
class CleanupGuard
{
public:
    explicit CleanupGuard(const QStringList &command, bool asUser = false)
    {
        // sh reads until the test's end of the pipe closes: at the test's end, or dismiss().
        const QStringList shell = QStringList {QStringLiteral("setsid"),
                                               QStringLiteral("-f"),
                                               QStringLiteral("sh"),
                                               QStringLiteral("-c"),
                                               QStringLiteral("cat >/dev/null; exec \"$@\""),
                                               QStringLiteral("sh")} +
                command;
        const QStringList full = asUser ? shell : asRoot(shell);
        std::vector<QByteArray> words;
        for (const QString &word : full)
            words.push_back(QFile::encodeName(word));
        std::vector<char *> argv;
        for (QByteArray &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t child = ::fork();
        if (child == 0) {
            // No terminal: sudo then runs the command without a pseudo-terminal of its own.
            ::dup2(ends[0], 0);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(ends[0]);
        ::close(quiet);
        if (child < 0) {
            ::close(ends[1]);
            return;
        }
        // setsid -f leaves the shell running on its own and returns at once.
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            m_end = ends[1];
        else
            ::close(ends[1]);
    }
    ~CleanupGuard() { dismiss(); }
    CleanupGuard(const CleanupGuard &) = delete;
    CleanupGuard &operator=(const CleanupGuard &) = delete;

    // After the normal cleanup: the command then runs on what is already gone, and does nothing.
    void dismiss()
    {
        if (m_end >= 0)
            ::close(m_end);
        m_end = -1;
    }

private:
    int m_end = -1;
};

} // namespace test_support
