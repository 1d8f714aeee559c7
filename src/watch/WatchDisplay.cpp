/*
 * Turns times, list positions and list sizes into label texts and button states, purely from the
 * arguments.
 */
#include "watch/WatchDisplay.h"

#include <cmath>
#include <cstdio>

namespace watch {

namespace {

// Past this a time is no length a recording has; it also keeps every conversion to int defined.
constexpr double kLongestTime = 1e9;

}

std::string timeText(double t)
{
    // The finite test comes first because NaN would pass both comparisons.
    if (!std::isfinite(t) || t < 0 || t >= kLongestTime)
        t = 0;
    char buffer[32];
    // Fractions are cut off, not rounded: 3725.9 gives 01:02:05 and 59.9 gives 0:59. Just past the
    // hour, 3600.5 gives 01:00:00.
    if (t > 3600) {
        int hours = int(t / 3600);
        int minutes = int((t - hours * 3600.0) / 60);
        int seconds = int(t) % 60;
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", hours, minutes, seconds);
    } else {
        int whole = int(t);
        std::snprintf(buffer, sizeof buffer, "%d:%02d", whole / 60, whole % 60);
    }
    return buffer;
}

std::string positionText(std::int64_t selected, std::int64_t count)
{
    return std::to_string(selected + 1) + "/" + std::to_string(count);
}

ListButtons phoneListButtons(std::int64_t count, std::int64_t selected)
{
    return { count != 0 && selected != 0, count != 0 && selected + 1 != count };
}

LocalButtons localListButtons(std::int64_t count, std::int64_t index)
{
    if (count <= 0)
        return {};
    if (count == 1)
        return { false, false, true };
    // Of three entries, index 0 allows only down and index 2 only up.
    return { index != 0, index != count - 1, true };
}

}
