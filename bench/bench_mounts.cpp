// The program on a machine with thousands of mounts, as a container or snap host has: start-up
// with N mounts beside start-up with none, and the main window while N mounts are made.
//
//   bench_mounts startup [--mounts N] [--reps R]   exec to the main window shown, 0 and N mounts
//   bench_mounts running [--mounts N]              the longest the main thread is held, and the
//                                                  slowest answer to a click on 時間確認, while N
//                                                  mounts are made
//
// Needs root and an X display (xvfb-run). It runs in a mount namespace of its own, private, so
// that its mounts reach no other program of the machine and go with it.

#include "accessory/form4.h"
#include "app/project.h"
#include "main_window/form1.h"
#include "runtime/gui/application.h"
#include "runtime/gui/services.h"
#include "support/measure.h"
#include "support/x11_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace Qt::StringLiterals;

namespace {

int fail(const char *what)
{
    std::fprintf(stderr, "bench_mounts: %s: %s\n", what, std::strerror(errno));
    return 1;
}

// A tmpfs of its own holds the mount points, so that one detach takes every mount away.
class Mounts
{
public:
    explicit Mounts(const QString &base) : m_base(QFile::encodeName(base))
    {
        m_ok = ::mount("sayarino-bench", m_base.constData(), "tmpfs", 0, "size=16m") == 0;
    }
    ~Mounts()
    {
        if (m_ok)
            ::umount2(m_base.constData(), MNT_DETACH);
    }
    bool ok() const { return m_ok; }
    // Each a small tmpfs on a folder of its own, as a container's volumes are.
    bool make(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QByteArray at = m_base + "/m" + QByteArray::number(m_made++);
            if (::mkdir(at.constData(), 0755) != 0 ||
                ::mount("sayarino-bench", at.constData(), "tmpfs", 0, "size=64k") != 0)
                return false;
        }
        return true;
    }

private:
    QByteArray m_base;
    bool m_ok = false;
    int m_made = 0;
};

double startupMs(bench::Display &display, const QString &program,
                 const std::vector<std::string> &environment)
{
    display.drain();
    const auto start = bench::Clock::now();
    const pid_t pid = bench::spawn({program.toStdString()}, environment);
    if (pid < 0)
        return -1;
    const bool shown = display.waitForMapped("Form1", 60'000);
    const double ms = bench::msSince(start);
    bench::stop(pid);
    return shown ? ms : -1;
}

int startup(int argc, char **argv, const QString &program, int mounts, int reps,
            const QString &base)
{
    QCoreApplication app(argc, argv);
    bench::Display display;
    if (!display.ok()) {
        std::fprintf(stderr, "bench_mounts: no X display (run it under xvfb-run)\n");
        return 1;
    }
    const std::vector<std::string> environment = bench::xcbEnvironment();
    Mounts table(base);
    if (!table.ok())
        return fail("cannot mount a tmpfs");
    std::vector<double> none, many;
    startupMs(display, program, environment); // fills the caches, not counted
    for (int i = 0; i < reps; ++i)
        none.push_back(startupMs(display, program, environment));
    if (!table.make(mounts))
        return fail("cannot mount");
    startupMs(display, program, environment);
    for (int i = 0; i < reps; ++i)
        many.push_back(startupMs(display, program, environment));
    if (std::any_of(none.begin(), none.end(), [](double ms) { return ms < 0; }) ||
        std::any_of(many.begin(), many.end(), [](double ms) { return ms < 0; })) {
        std::fprintf(stderr, "bench_mounts: the main window did not appear\n");
        return 1;
    }
    const double noneMs = bench::median(none);
    const double manyMs = bench::median(many);
    bench::printTable(
            u"Start-up beside mounts (median of %1 starts, goal: within 1.2×)"_s.arg(reps),
            {{u"Exec to main window Form1 shown, %1 mounts"_s.arg(mounts),
              QString::number(manyMs, 'f', 0) + u" ms"_s,
              u"no mounts: "_s + QString::number(noneMs, 'f', 0) + u" ms"_s,
              QString::number(manyMs / noneMs, 'f', 2) + u"×"_s}});
    return 0;
}

int running(int argc, char **argv, int mounts, const QString &base)
{
    runtime::Application app(argc, argv, app::projectRecord());
    auto &form = runtime::form<main_window::Form1>();
    runtime::show(form);
    bench::processUntilIdle();
    Mounts table(base);
    if (!table.ok())
        return fail("cannot mount a tmpfs");

    // The main thread's beat: a timer every 5 ms; the longest gap between two beats, less the
    // 5 ms, is the longest the thread was held.
    constexpr int beatMs = 5;
    QElapsedTimer sinceBeat;
    double longestHold = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        if (sinceBeat.isValid())
            longestHold = std::max(longestHold, bench::elapsedMs(sinceBeat) - beatMs);
        sinceBeat.start();
    });

    // A click on 時間確認 every 50 ms from another thread, each answered when its handler has
    // shown the clock window: from the click posted to the handler's end.
    std::atomic<bool> mounting = true;
    std::atomic<bool> watching = true;
    std::vector<double> answers;
    std::mutex answersLock;
    std::thread clicker([&] {
        while (watching) {
            const auto posted = bench::Clock::now();
            QMetaObject::invokeMethod(
                    &form,
                    [&, posted] {
                        QTest::mouseClick(&form.cmdjikankakuninin, Qt::LeftButton);
                        runtime::unload(runtime::form<accessory::Form4>());
                        const std::lock_guard lock(answersLock);
                        answers.push_back(bench::msSince(posted));
                    },
                    Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    bool made = false;
    double mountingMs = 0;
    std::thread mounter([&] {
        QElapsedTimer making;
        making.start();
        made = table.make(mounts);
        mountingMs = bench::elapsedMs(making);
        mounting = false;
    });
    beat.start(beatMs);
    // The lists follow the last changes a moment after the burst: a second more is watched.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!mounting)
            QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        if (!mounting)
            poll.stop();
    });
    poll.start(20);
    loop.exec();
    watching = false;
    mounter.join();
    clicker.join();
    bench::processUntilIdle();
    if (!made)
        return fail("cannot mount");
    double slowest = 0;
    for (double ms : answers)
        slowest = std::max(slowest, ms);
    bench::printTable(
            u"The main window while %1 mounts are made (in %2 ms) and 1 s after"_s.arg(mounts).arg(
                    mountingMs, 0, 'f', 0),
            {{u"Longest the main thread is held"_s, QString::number(longestHold, 'f', 1) + u" ms"_s,
              u"goal: 100 ms"_s, QString::number(longestHold / 100, 'f', 2) + u"×"_s},
             {u"Slowest of %1 clicks on 時間確認 answered"_s.arg(answers.size()),
              QString::number(slowest, 'f', 1) + u" ms"_s, u"goal: 200 ms"_s,
              QString::number(slowest / 200, 'f', 2) + u"×"_s}});
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_mounts startup|running [--mounts N] [--reps R]\n");
        return 2;
    }
    const std::string mode = argv[1];
    int mounts = 3000;
    int reps = 5;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--mounts")
            mounts = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--reps")
            reps = std::atoi(argv[i + 1]);
    }
    if (::unshare(CLONE_NEWNS) != 0)
        return fail("no mount namespace of its own (this needs root)");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("cannot make the mounts private");
    const QTemporaryDir base;
    int qtArgc = 1;
    if (mode == "startup")
        return startup(qtArgc, argv, QStringLiteral(SAYARINO_PROGRAM), mounts, reps, base.path());
    if (mode == "running")
        return running(qtArgc, argv, mounts, base.path());
    std::fprintf(stderr, "bench_mounts: startup or running\n");
    return 2;
}
