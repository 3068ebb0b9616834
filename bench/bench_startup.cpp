// Start-up: from the exec of the program to its main window shown on the X display, splash and
// its count included, beside the exec of `true` measured the same way in the same run.
//
//   bench_startup [--program PATH] [--reps N]      (needs an X display: xvfb-run)
//
// PATH is the program built beside this benchmark unless given.
//
// The program is started with posix_spawn and watched from outside, as a user sees it: this
// process listens on the root window for top-level windows being mapped and reads their titles,
// so the program runs exactly as it always does.

#include "support/measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

pid_t spawn(const std::string &program, const std::vector<std::string> &environment)
{
    std::vector<char *> env;
    for (const std::string &e : environment)
        env.push_back(const_cast<char *>(e.c_str()));
    env.push_back(nullptr);
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()) != 0)
        return -1;
    return pid;
}

class Display
{
public:
    Display() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~Display() { xcb_disconnect(m_connection); }
    bool ok() const { return !xcb_connection_has_error(m_connection); }

    // Waits until a top-level window titled `title` is mapped; false on timeout.
    bool waitForMapped(const std::string &title, int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
                const xcb_window_t window =
                        mapped ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
                std::free(event);
                if (mapped && this->title(window) == title)
                    return true;
            }
            const int left = int(
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                            .count());
            if (left <= 0)
                return false;
            pollfd fd {xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&fd, 1, left);
        }
    }

    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

private:
    std::string title(xcb_window_t window)
    {
        const xcb_get_property_cookie_t cookie = xcb_get_property(
                m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
                xcb_get_property_reply(m_connection, cookie, nullptr), &std::free);
        if (!reply)
            return {};
        return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                           size_t(xcb_get_property_value_length(reply.get())));
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QString program = QStringLiteral(SAYARINO_PROGRAM);
    int reps = 10;
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--program")
            program = arguments[i + 1];
        else if (arguments[i] == u"--reps")
            reps = arguments[i + 1].toInt();
    }
    program = QDir::cleanPath(QDir(program).absolutePath());

    Display display;
    if (!display.ok()) {
        std::fprintf(stderr, "bench_startup: no X display (run it under xvfb-run)\n");
        return 1;
    }
    // The program on the X display, whatever the caller's platform setting.
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            environment.emplace_back(*e);
    }
    environment.emplace_back("QT_QPA_PLATFORM=xcb");

    std::vector<double> splash, shown, trueMs;
    // One start not counted: the first one fills the file system cache and fontconfig's.
    for (int i = -1; i < reps; ++i) {
        display.drain();
        const auto start = Clock::now();
        const pid_t pid = spawn(program.toStdString(), environment);
        if (pid < 0) {
            std::fprintf(stderr, "bench_startup: cannot start %s\n", qPrintable(program));
            return 1;
        }
        const bool splashSeen = display.waitForMapped("Form3", 10'000);
        const double splashMs = msSince(start);
        const bool mainSeen = splashSeen && display.waitForMapped("Form1", 10'000);
        const double shownMs = msSince(start);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!mainSeen) {
            std::fprintf(stderr, "bench_startup: the main window did not appear\n");
            return 1;
        }
        const auto trueStart = Clock::now();
        const pid_t truePid = spawn("/bin/true", environment);
        waitpid(truePid, nullptr, 0);
        const double trueTime = msSince(trueStart);
        if (i >= 0) {
            splash.push_back(splashMs);
            shown.push_back(shownMs);
            trueMs.push_back(trueTime);
        }
    }
    const double shownMedian = bench::median(shown);
    const double trueMedian = bench::median(trueMs);
    bench::printTable(
            u"Start-up (median of %1 starts)"_s.arg(reps),
            {{u"Exec to splash Form3 shown"_s,
              QString::number(bench::median(splash), 'f', 0) + u" ms"_s, QString(), QString(),
              QString(), QString()},
             {u"Exec to main window Form1 shown"_s, QString::number(shownMedian, 'f', 0) + u" ms"_s,
              u"exec of true: "_s + QString::number(trueMedian, 'f', 2) + u" ms"_s,
              QString::number(shownMedian / trueMedian, 'f', 0) + u"×"_s, u"< 0.5 s"_s,
              bench::verdict(shownMedian < 500)}});
    return 0;
}
