#include "foundation/Clock.h"

#include <cstdint>
#include <ctime>

namespace fnd {

// The source of std::chrono::steady_clock, read directly and summed as it does: the run loop reads it first thing
// after every wake, when none of the code on the way is in the cache.
double SteadyClock::now() const
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec) / 1e9;
}

}
