/*
 * Compares and trims header text on string views, without allocating; the results of trimmed()
 * point into the caller's text.
 */
#pragma once
#include <algorithm>
#include <cctype>
#include <string_view>

// Header text helpers of the server's files.
namespace net::detail {

inline bool equalsNoCase(std::string_view a, std::string_view b)
{
    // The size test comes first because std::equal reads as many characters of `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values, which a plain char above 127 can
               // be.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

inline bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

// Without the spaces and tabs at either end.
inline std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

}
