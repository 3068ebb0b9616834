/*
 * Runs a program as a child process and measures it from outside, by its windows on the X display
 * and its CPU time. The parts fit together in this order: a Display is made, spawn() starts the
 * program with what xcbEnvironment() gives, waitForMapped() sees its window, waitForIdle() finds
 * when its work ended, and stop() ends it. The Display has to exist before the program starts,
 * because it learns of windows only through events that arrive after its constructor has asked for
 * them.
 */
#include "x11_watch.h"

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace bench {

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<std::string> xcbEnvironment(const std::vector<std::string> &extra)
{
    std::vector<std::string> replaced = extra;
    replaced.emplace_back("QT_QPA_PLATFORM=xcb");
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        // The name keeps its "=", so that replacing "LANG=" leaves "LANGUAGE=" alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool keep = true;
        for (const std::string &r : replaced)
            keep = keep && r.compare(0, name.size(), name) != 0;
        if (keep)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), replaced.begin(), replaced.end());
    return environment;
}

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment)
{
    // The pointers refer to the caller's strings, which only have to live until posix_spawn
    // returns. Both arrays must end with a null pointer.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char *> env;
    for (const std::string &e : environment)
        env.push_back(const_cast<char *>(e.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    // The path is used as it is, with no search of PATH. An empty argv throws from at(0).
    if (posix_spawn(&pid, argv.at(0).c_str(), nullptr, nullptr, args.data(), env.data()) != 0)
        return -1;
    return pid;
}

void stop(pid_t pid)
{
    // kill() takes 0 and -1 as whole groups of processes, so the -1 of a failed spawn() must not
    // reach it.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // 100 waits of 10 ms make the second of grace. waitpid() also reaps the child, so a process
    // that ends in time leaves no zombie.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

long long cpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // Once the process has been reaped its stat file is gone, and the read fails.
    if (!std::getline(stat, line))
        return -1;
    // The fields after the command name in parentheses: state is the first, utime the 12th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string state;
    fields >> state;
    // A process that has ended but is not yet reaped still has a stat file with its last times;
    // without this test it would look idle instead of gone.
    if (state == "Z" || state == "X")
        return -1;
    std::string skip;
    // utime is the 12th field and state, the first, is already read, so ten lie between.
    for (int i = 0; i < 10; ++i)
        fields >> skip;
    long long utime = 0, stime = 0;
    fields >> utime >> stime;
    return utime + stime;
}

// Samples cpuTicks() about every 5 ms and moves lastBusy forward whenever the count has changed.
// With quietMs 200 and a last change seen at 450 ms, the answer is 450, given at about 650. The
// timeout counts from `start`, not from this call.
double waitForIdle(pid_t pid, Clock::time_point start, double notBefore, int quietMs, int timeoutMs)
{
    long long ticks = cpuTicks(pid);
    // notBefore may still lie ahead: ms - lastBusy is then negative, and the quiet time begins
    // only when that moment has passed.
    double lastBusy = std::max(notBefore, msSince(start));
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const long long now = cpuTicks(pid);
        const double ms = msSince(start);
        if (now < 0)
            return -1;
        if (now != ticks) {
            ticks = now;
            lastBusy = ms;
        }
        if (ms - lastBusy >= quietMs)
            return lastBusy;
        if (ms > timeoutMs)
            return -1;
    }
}

// xcb_connect never returns null: a failed connection is an object in an error state, which ok()
// reports and the destructor still has to release.
Display::Display() : m_connection(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(m_connection))
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // On the root window this mask reports the creation, mapping and unmapping of its direct
    // children, the top-level windows.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &mask);
    m_netWmName = atom("_NET_WM_NAME");
    m_utf8String = atom("UTF8_STRING");
    xcb_flush(m_connection);
}

Display::~Display()
{
    xcb_disconnect(m_connection);
}

bool Display::ok() const
{
    return !xcb_connection_has_error(m_connection);
}

unsigned Display::atom(const char *name)
{
    // The 0 has the server make the atom if it does not exist yet, so a name no program has used
    // still gets a number.
    const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : unsigned(XCB_ATOM_NONE);
}

std::string Display::property(unsigned window, unsigned name, unsigned type)
{
    // The length counts units of four bytes, so at most 1024 bytes of a title are read.
    const xcb_get_property_cookie_t cookie =
            xcb_get_property(m_connection, 0, window, name, type, 0, 256);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_connection, cookie, nullptr), &std::free);
    // There is no reply if, for instance, the window has been destroyed meanwhile; it then counts
    // as having no title.
    if (!reply)
        return {};
    return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                       size_t(xcb_get_property_value_length(reply.get())));
}

std::string Display::title(unsigned window)
{
    const std::string name = property(window, m_netWmName, m_utf8String);
    return name.empty() ? property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY) : name;
}

bool Display::waitForMapped(const std::function<bool(const std::string &)> &wanted, int timeoutMs)
{
    // A program may name its window only once it is mapped: the titles of the mapped windows
    // are read again whenever they change.
    std::set<xcb_window_t> mapped;
    // The set above starts empty in each call: a window whose map event an earlier call or drain()
    // took is not known here, even if its title changes now.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            // The top bit only marks events sent by another client with SendEvent.
            const int type = event->response_type & 0x7F;
            xcb_window_t window = 0;
            if (type == XCB_CREATE_NOTIFY) {
                // Title changes are reported only for windows asked about, so each is asked about
                // as soon as it is created. A title set before that is read when the window is
                // mapped.
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(
                        m_connection, reinterpret_cast<xcb_create_notify_event_t *>(event)->window,
                        XCB_CW_EVENT_MASK, &mask);
                // xcb_poll_for_event does not send buffered requests, so without the flush the
                // request could wait while poll() sleeps.
                xcb_flush(m_connection);
            } else if (type == XCB_MAP_NOTIFY) {
                window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                mapped.insert(window);
            } else if (type == XCB_UNMAP_NOTIFY) {
                mapped.erase(reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window);
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto *property = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (mapped.count(property->window) &&
                    (property->atom == XCB_ATOM_WM_NAME || property->atom == m_netWmName))
                    window = property->window;
            }
            std::free(event);
            // window is still 0 unless the event was a map or a mapped window's title change, so
            // other events cost no round trip to the server.
            if (window && wanted(title(window)))
                return true;
        }
        const int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                            .count());
        if (left <= 0)
            return false;
        // The loop above has emptied xcb's own queue, which matters because events already read
        // from the socket would not wake poll(). A wake-up without a wanted window just goes round
        // again with the time left.
        pollfd fd {xcb_get_file_descriptor(m_connection), POLLIN, 0};
        poll(&fd, 1, left);
    }
}

bool Display::waitForMapped(const std::string &title, int timeoutMs)
{
    return waitForMapped([&title](const std::string &t) { return t == title; }, timeoutMs);
}

void Display::drain()
{
    // A window whose create event is dropped here is not asked for its property changes, so a
    // later change of its title goes unseen.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        std::free(event);
}

} // namespace bench
