#pragma once

// Reads, writes and flushes that the system says were interrupted (EINTR) are tried again: at
// once a few times, as a signal that came in the middle asks, then after short pauses, in which
// the program goes on (setRetryPause). One Open or one Save spends at most `patience` trying
// again, counted over all its calls, whatever trickles through meanwhile; then the call fails
// with EIO, as on a volume that cannot be read or written. A FUSE file system that answers every
// read with EINTR, or lets a little through now and then, would otherwise hold the program for
// good.

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>

namespace runtime {

inline constexpr std::chrono::milliseconds patience {5000};

// What the program does in a pause before a try again. Without one, the thread sleeps; the
// application puts in one that lets its windows repaint and its timers tick.
using RetryPause = std::function<void(std::chrono::milliseconds)>;
RetryPause setRetryPause(RetryPause pause);
void pauseBeforeRetry(std::chrono::milliseconds length);

// The clock the time spent trying again is measured by: the steady clock, unless a test puts
// its own here (nullptr: the steady clock again).
using RetryClock = std::function<std::chrono::steady_clock::time_point()>;
RetryClock setRetryClock(RetryClock clock);
std::chrono::steady_clock::time_point retryClockNow();

// The time that one Open or one Save may spend trying again.
class RetryBudget
{
public:
    // `call` (a read, a write or a flush: a count or 0, or -1 with errno) until it does not fail
    // with EINTR, or until the budget is spent (-1 with errno EIO).
    template<typename Call>
    ssize_t patiently(Call call);

    std::chrono::steady_clock::duration spent() const { return m_spent; }

private:
    std::chrono::steady_clock::duration m_spent {};
};

template<typename Call>
ssize_t RetryBudget::patiently(Call call)
{
    using namespace std::chrono;
    steady_clock::time_point since {};
    for (int tries = 1;; ++tries) {
        const ssize_t n = call();
        const int number = errno;
        if (tries > 1) {
            const steady_clock::time_point now = retryClockNow();
            m_spent += now - since;
            since = now;
        } else if (n < 0 && number == EINTR) {
            since = retryClockNow();
        }
        if (n >= 0 || number != EINTR) {
            errno = number;
            return n;
        }
        if (m_spent >= patience) {
            errno = EIO;
            return -1;
        }
        if (tries >= 3)
            pauseBeforeRetry(std::min(milliseconds(10) * (tries - 2), milliseconds(100)));
    }
}

} // namespace runtime
