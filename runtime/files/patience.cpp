/*
 * Keeps the process-wide pause and clock that RetryBudget::patiently uses between tries, with a
 * plain sleep and the steady clock when none is set.
 */
#include "patience.h"

#include <thread>
#include <utility>

namespace runtime {
namespace {

RetryPause &currentPause()
{
    // Built on first use, so a hook set during static initialization is not lost.
    static RetryPause pause;
    return pause;
}

RetryClock &currentClock()
{
    static RetryClock clock;
    return clock;
}

} // namespace

RetryClock setRetryClock(RetryClock clock)
{
    return std::exchange(currentClock(), std::move(clock));
}

std::chrono::steady_clock::time_point retryClockNow()
{
    if (const RetryClock &clock = currentClock())
        return clock();
    return std::chrono::steady_clock::now();
}

RetryPause setRetryPause(RetryPause pause)
{
    return std::exchange(currentPause(), std::move(pause));
}

void pauseBeforeRetry(std::chrono::milliseconds length)
{
    // Called by reference, not copied: the pause must not replace itself while it runs.
    if (const RetryPause &pause = currentPause())
        pause(length);
    else
        std::this_thread::sleep_for(length);
}

} // namespace runtime
