/*
 * Reads the wall clock, or the instant a test has pinned. One mutex guards the pin, so a test may
 * change it while other threads ask.
 */
#include "foundation/Date.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace fnd {

namespace {
std::mutex g_mutex;
std::optional<Date> g_pinned;
}

Date Date::now()
{
    {
        std::lock_guard lock(g_mutex);
        if (g_pinned)
            return *g_pinned;
    }
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return fromUnix(std::chrono::duration<double>(since).count());
}

void Date::setNowForTesting(std::optional<Date> date)
{
    std::lock_guard lock(g_mutex);
    g_pinned = date;
}

}
