#pragma once
#include <compare>
#include <optional>

namespace fnd {

// A point in wall-clock time: seconds since 2001-01-01 00:00:00 UTC, as the phone counts them.
struct Date {
    double seconds = 0;

    static constexpr double kUnixOffset = 978307200.0;   // 2001-01-01 in Unix time

    static Date now();
    static Date fromUnix(double unixSeconds) { return { unixSeconds - kUnixOffset }; }
    double unix() const { return seconds + kUnixOffset; }
    double timeIntervalSince(Date other) const { return seconds - other.seconds; }
    Date adding(double interval) const { return { seconds + interval }; }

    auto operator<=>(Date const&) const = default;

    // Tests pin the wall clock (record names carry the date); nullopt goes back to the system clock.
    static void setNowForTesting(std::optional<Date> date);
};

}
