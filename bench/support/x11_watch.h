#pragma once

// Watching a program from outside, as a user sees it: started with posix_spawn, its top-level
// windows seen being mapped on the X display (xcb, SubstructureNotify on the root window), its
// CPU time read from /proc until it stops growing.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace bench {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start);

// This process's environment with QT_QPA_PLATFORM=xcb, the program on the X display whatever
// the caller's platform setting; `extra` ("NAME=value") added or replacing.
std::vector<std::string> xcbEnvironment(const std::vector<std::string> &extra = {});

// Starts argv[0] (a path) with the arguments and environment; -1 if it cannot.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment);

// SIGTERM, then SIGKILL if it has not ended within a second, and reaped.
void stop(pid_t pid);

// The CPU time (user + system, all threads) of the process so far in clock ticks; -1 once gone.
long long cpuTicks(pid_t pid);

// Waits until the process has used no CPU for quietMs, and returns the time of its last CPU use
// in ms since `start`, not before `notBefore` ms; -1 on timeout or if it ended.
double waitForIdle(pid_t pid, Clock::time_point start, double notBefore, int quietMs,
                   int timeoutMs);

class Display
{
public:
    Display();
    ~Display();
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;
    bool ok() const;

    // Waits until a top-level window whose title satisfies `wanted` is mapped; false on timeout.
    // The title is _NET_WM_NAME, else WM_NAME, as it stands when the map is seen.
    bool waitForMapped(const std::function<bool(const std::string &)> &wanted, int timeoutMs);
    bool waitForMapped(const std::string &title, int timeoutMs);

    // Forgets the events so far.
    void drain();

private:
    std::string property(unsigned window, unsigned atom, unsigned type);
    std::string title(unsigned window);
    unsigned atom(const char *name);

    xcb_connection_t *m_connection;
    unsigned m_netWmName = 0;
    unsigned m_utf8String = 0;
};

} // namespace bench
