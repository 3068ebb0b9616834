#pragma once

// Starting files_probe (tests/files) the way a fault test needs it: as an unprivileged user
// when the tests run as root, who passes every permission check, and under a file size or an
// address space limit.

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
    rlim_t addressSpaceLimit = RLIM_INFINITY;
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

} // namespace test_support
