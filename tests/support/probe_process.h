#pragma once

// Starting files_probe (tests/files) the way a fault test needs it: as an unprivileged user
// when the tests run as root, who passes every permission check, and under a file size or an
// address space limit. Run by a user, what needs root (another user, or root itself) goes
// through sudo (privileged.h), which ends as its command does, by a signal too.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>

#include "tests/support/privileged.h"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace test_support {

struct ProbeUser
{
    bool asOtherUser = false; // nobody, of no group but nogroup
    rlim_t fileSizeLimit = RLIM_INFINITY;
    rlim_t addressSpaceLimit = RLIM_INFINITY;
    // Or this user, with its own group of the same number and these supplementary groups.
    uid_t uid = 0;
    QList<gid_t> groups {};
    bool asRoot = false; // root itself, through sudo for a user
};

// Sets up the process and starts the probe with the arguments.
inline void startProbe(QProcess &process, const QStringList &args, const ProbeUser &user)
{
    QString program = QStringLiteral(FILES_PROBE);
    QStringList arguments = args;
    if (user.asOtherUser && mayActAsRoot()) {
        arguments =
                QStringList {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                             QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                args;
        program = QStringLiteral("setpriv");
    } else if (user.uid != 0 && mayActAsRoot()) {
        QStringList groups;
        for (const gid_t group : user.groups)
            groups << QString::number(group);
        arguments = QStringList {QStringLiteral("--reuid=%1").arg(user.uid),
                                 QStringLiteral("--regid=%1").arg(user.uid),
                                 groups.isEmpty() ? QStringLiteral("--clear-groups")
                                                  : QStringLiteral("--groups=") + groups.join(u','),
                                 QStringLiteral("--"), program} +
                args;
        program = QStringLiteral("setpriv");
    }
    const bool otherUser = program != QStringLiteral(FILES_PROBE) || user.asRoot;
    if (otherUser && ::geteuid() != 0) {
        // With the environment it would have had.
        QProcessEnvironment environment = process.processEnvironment();
        if (environment.isEmpty())
            environment = QProcessEnvironment::systemEnvironment();
        const QStringList command =
                asRoot(QStringList {program} + arguments, environment.toStringList());
        program = command[0];
        arguments = command.mid(1);
    }
    if (user.fileSizeLimit != RLIM_INFINITY || user.addressSpaceLimit != RLIM_INFINITY) {
        const rlim_t fileSize = user.fileSizeLimit;
        const rlim_t addressSpace = user.addressSpaceLimit;
        process.setChildProcessModifier([fileSize, addressSpace] {
            // Beyond the limit write(2) then fails with EFBIG instead of the process dying.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit files {fileSize, fileSize};
            ::setrlimit(RLIMIT_FSIZE, &files);
            const rlimit memory {addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &memory);
        });
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
}

// What the probe met: its exit code, and the error's kind, path and message it printed (-1 and
// empty where it printed none, or did not finish).
struct ProbeOutcome
{
    int exitCode = -1;
    int kind = -1;
    QString path;
    QString message;
};

// Runs the probe with the arguments, the input on its standard input, to its end.
inline ProbeOutcome runProbe(const QStringList &args, const QByteArray &input,
                             const ProbeUser &user)
{
    QProcess process;
    startProbe(process, args, user);
    ProbeOutcome outcome;
    if (!process.waitForStarted())
        return outcome;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.exitCode = process.exitCode();
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    if (lines.size() >= 3) {
        outcome.kind = lines[0].toInt();
        outcome.path = lines[1];
        outcome.message = lines[2];
    }
    return outcome;
}

} // namespace test_support
