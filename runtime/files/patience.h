#pragma once

// Reads and writes that the system says were interrupted (EINTR) are tried again: at once a few
// times, as a signal that came in the middle asks, then after short pauses, in which the program
// goes on (setRetryPause). A call that makes no progress for `patience` is given up and fails
// with EIO, as a volume that cannot be read or written: a FUSE file system that answers every
// read with EINTR would otherwise hold the program for good.

#include <sys/types.h>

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

// `call` (a read or a write: a count, or -1 with errno) until it does not fail with EINTR, or
// until `patience` has gone by since the first try (-1 with errno EIO).
template<typename Call>
ssize_t patiently(Call call)
{
    using namespace std::chrono;
    const steady_clock::time_point start = steady_clock::now();
    for (int tries = 1;; ++tries) {
        const ssize_t n = call();
        if (n >= 0 || errno != EINTR)
            return n;
        if (steady_clock::now() - start >= patience) {
            errno = EIO;
            return -1;
        }
        if (tries >= 3)
            pauseBeforeRetry(std::min(milliseconds(10) * (tries - 2), milliseconds(100)));
    }
}

} // namespace runtime
