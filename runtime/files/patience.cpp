/*
 * Keeps one replaceable pause for the whole program; while it is empty, the calling thread sleeps
 * instead.
 */
#include "patience.h"

#include <thread>
#include <utility>

namespace runtime {
namespace {

RetryPause &currentPause()
{
    static RetryPause pause;
    return pause;
}

} // namespace

RetryPause setRetryPause(RetryPause pause)
{
    // The replaced pause goes back to the caller, who can restore it later.
    return std::exchange(currentPause(), std::move(pause));
}

void pauseBeforeRetry(std::chrono::milliseconds length)
{
    if (const RetryPause &pause = currentPause())
        pause(length);
    else
        std::this_thread::sleep_for(length);
}

} // namespace runtime
