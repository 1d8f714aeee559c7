/*
 * Turns a millisecond time into field values and typed fields back into a time. Going out,
 * splitTime fills a row and rangeLength formats a signed difference. Coming back, fieldNumber
 * reads each text, joinFields weighs and adds the four numbers, and clampTime bounds the sum;
 * joinTime chains these last two steps.
 */
#include "VORNMurmurcase/editing/Slider/TimeFields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <regex>

#include "foundation/Format.h"

namespace edit {

namespace {

// Far more milliseconds than any record holds, yet a sum of four such fields stays finite.
constexpr double kFieldCap = 1e30;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}

TimeRow splitTime(float ms)
{
    float const s = ms / 1000.0f;
    auto const whole = std::int64_t(s);
    TimeRow row;
    // For 3725250 ms, s is 3725.25: 1 hour, then 125.25 s left give 2 minutes, 3725 % 60 gives 5
    // seconds, and 250 ms remain.
    if (s > 3600) {
        row.hours = int(std::trunc(s / 3600));
        row.minutes = int(std::trunc((s - float(row.hours) * 3600) / 60));
    } else {
        row.minutes = int(whole / 60);
    }
    row.seconds = int(whole % 60);
    row.milliseconds = int(std::int64_t(ms) % 1000);
    return row;
}

double fieldNumber(std::string const& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    double value = 0;
    bool any = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        any = true;
        // Further digits are dropped once the cap is reached, so a very long number cannot grow to
        // infinity; the fmin below trims the last step's overshoot.
        if (value < kFieldCap)
            value = value * 10 + (text[i] - '0');
    }
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && isDigit(text[i]); ++i, scale /= 10) {
            any = true;
            value += (text[i] - '0') * scale;
        }
    }
    if (!any)
        return 0;
    value = std::fmin(value, kFieldCap);
    return negative ? -value : value;
}

double joinFields(std::string const& hours, std::string const& minutes, std::string const& seconds,
                  std::string const& milliseconds)
{
    return fieldNumber(hours) * 3600 * 1000 + fieldNumber(minutes) * 60 * 1000 + fieldNumber(seconds) * 1000
        + fieldNumber(milliseconds);
}

float clampTime(double ms, float durationMs)
{
    // A NaN, infinite or negative duration makes the upper bound 0, because std::clamp needs a
    // high bound not below the low one.
    double const top = std::isfinite(durationMs) && durationMs > 0 ? double(durationMs) : 0;
    return float(std::clamp(std::isfinite(ms) ? ms : 0.0, 0.0, top));
}

float joinTime(std::string const& hours, std::string const& minutes, std::string const& seconds,
               std::string const& milliseconds, float durationMs)
{
    return clampTime(joinFields(hours, minutes, seconds, milliseconds), durationMs);
}

FieldRule fieldRule(float durationMs)
{
    double const d = durationMs / 1000.0;
    FieldRule rule;
    // A 90 s record closes hours alone, a 0.5 s record closes all three, and so does a NaN
    // duration, since every comparison with it is false.
    if (d >= 3600)
        return rule;
    rule.hours = false;
    if (d >= 60)
        return rule;
    rule.minutes = false;
    rule.seconds = d >= 1;
    return rule;
}

bool isRangeFieldText(std::string const& text)
{
    static std::regex const digits("^([0-9]+)?(([0-9]{1,2})?)?$", std::regex::icase);
    return std::regex_match(text, digits);
}

RangeLength rangeLength(float startMs, float stopMs)
{
    // From 5000 to 3500 L is -1500, and truncation toward zero gives "0:0:-1,-500" with negative
    // set.
    float const L = stopMs - startMs;
    float const s = L / 1000.0f;
    int const hours = int(std::trunc(s / 3600));
    int const minutes = int(std::trunc((s - float(hours) * 3600) / 60));
    int const seconds = int(std::int64_t(s) % 60);
    int const milliseconds = int(std::int64_t(L) % 1000);
    return { fnd::stringWithFormat("%d:%d:%d,%d", hours, minutes, seconds, milliseconds), L < 0 };
}

}
