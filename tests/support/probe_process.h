#pragma once

// Starting files_probe (tests/files) the way a fault test needs it: as an unprivileged user
// when the tests run as root, who passes every permission check, and under a file size limit.

#include <QProcess>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace test_support {

struct ProbeUser
{
    bool asOtherUser = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Sets up the process and starts the probe with the arguments.
inline void startProbe(QProcess &process, const QStringList &args, const ProbeUser &user)
{
    QString program = QStringLiteral(FILES_PROBE);
    QStringList arguments = args;
    if (user.asOtherUser && ::geteuid() == 0) {
        arguments =
                QStringList {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                             QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                args;
        program = QStringLiteral("setpriv");
    }
    if (user.fileSizeLimit != RLIM_INFINITY) {
        const rlim_t limit = user.fileSizeLimit;
        process.setChildProcessModifier([limit] {
            // Beyond the limit write(2) then fails with EFBIG instead of the process dying.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit l {limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &l);
        });
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
}

} // namespace test_support
