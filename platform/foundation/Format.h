#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace fnd {

// One argument of a printf-style format: an integer, a floating point number, a string (for %@ and %s) or a
// pointer (%p).
struct FormatArg {
    std::variant<std::int64_t, std::uint64_t, double, std::string, void const*> v;

    template <typename T>
        requires(std::is_integral_v<T> && std::is_signed_v<T>)
    FormatArg(T i) : v(std::int64_t(i)) {}
    template <typename T>
        requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
    FormatArg(T i) : v(std::uint64_t(i)) {}
    FormatArg(bool b) : v(std::int64_t(b ? 1 : 0)) {}
    FormatArg(double d) : v(d) {}
    FormatArg(float d) : v(double(d)) {}
    FormatArg(char const* s) : v(std::string(s ? s : "(null)")) {}
    FormatArg(std::string s) : v(std::move(s)) {}
    FormatArg(std::string_view s) : v(std::string(s)) {}
    FormatArg(void const* p) : v(p) {}
};

// The phone's format strings: %@ and %s take a string, %d %i %ld %lld %lu %u %x %X %c take integers,
// %f %.1f %02.0f %e %g take numbers, %% is a percent sign, width, precision, flags and positional %1$@ work.
// A missing argument formats as the conversion's zero ("(null)" for a string), never crashes; integers and
// floating point numbers convert to what the conversion takes, a number given for %@ prints as its decimal, and a
// string given for a number counts as zero. %n writes nothing. Width and precision of strings count characters.
std::string formatWithArgs(std::string_view format, std::vector<FormatArg> const& args);

template <typename... Args>
std::string stringWithFormat(std::string_view format, Args const&... args)
{
    return formatWithArgs(format, std::vector<FormatArg> { FormatArg(args)... });
}

}
