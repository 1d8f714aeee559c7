/*
 * Formats printf-like strings from typed argument values, so a missing or mistyped argument has a
 * defined result. One table drives formatWithArgs with a format, its arguments and the expected
 * text, and a second test passes plain C++ values through the variadic form. `%@` takes strings
 * and numbers alike.
 */
#include <gtest/gtest.h>

#include "foundation/Format.h"

using fnd::FormatArg;
using fnd::formatWithArgs;
using fnd::stringWithFormat;

TEST(Format, FormatsThePhonesFormatStrings)
{
    struct Case {
        std::string format;
        std::vector<FormatArg> args;
        std::string expected;
    };
    // Some results need working out. 2.25 lies exactly between 2.2 and 2.3 and goes to the even
    // digit, giving 2.2. `%*d` takes its width from the arguments, so 4 and 7 print three spaces
    // and a 7. `hh` keeps 8 bits and `h` 16, so 257 and 65537 both become 1. A number such as `2$`
    // picks an argument by position, and one argument may be used twice.
    for (auto const& [format, args, expected] : std::vector<Case> {
             { "%d%@", { 12, " MB" }, "12 MB" },
             { "%02d:%02d:%02d,%2.2d", { 1, 2, 3, 4 }, "01:02:03,04" },
             { "%d:%02d,%02d", { 7, 5, 9 }, "7:05,09" },
             { "%d kbps %d kHz %@ %@", { 128, 44, "Stereo", "MP3" }, "128 kbps 44 kHz Stereo MP3" },
             { "%0.2f Mb", { 3.14159 }, "3.14 Mb" },
             { "%.1f", { 2.25f }, "2.2" },
             { "%02.0f", { 7.6 }, "08" },
             { "%e|%g", { 12345.678, 0.0001 }, "1.234568e+04|0.0001" },
             { "%ld|%lld|%lu|%u", { -5L, 9000000000LL, 42UL, 7u }, "-5|9000000000|42|7" },
             { "%x %X %o", { 255, 255, 8 }, "ff FF 10" },
             { "%x", { -1 }, "ffffffff" },               // an int read as unsigned int
             { "bytes %lu-%lu/%lu", { 0u, 99u, 100u }, "bytes 0-99/100" },
             { "%c%c", { 'O', 'k' }, "Ok" },
             { "100%%", {}, "100%" },
             { "%5s|%-5@|%.3@", { "ab", "cd", "abcdef" }, "   ab|cd   |abc" },
             { "%.2@", { "\xC3\xA9t\xC3\xA9" }, "\xC3\xA9t" },   // cut by characters
             { "%3@|", { "\xC3\xA9" }, "  \xC3\xA9|" },          // padded by characters
             { "%2$@ %1$@", { "world", "hello" }, "hello world" },
             { "%1$@%1$@", { "ab" }, "abab" },
             { "%*d|%-*d|%.*f", { 4, 7, 3, 1, 2, 3.14159 }, "   7|1  |3.14" },
             { "%+d % d", { 5, 5 }, "+5  5" },
             { "users/0x%@/LiveFolders/%@/%@", { "ab", "c", "d" }, "users/0xab/LiveFolders/c/d" },
             // missing or mistyped arguments never crash
             { "%d/%d-%d", { 1 }, "1/0-0" },
             { "%@ and %s", {}, "(null) and (null)" },
             { "%d", { "12" }, "0" },
             { "%d|%.1f", { 2.9, 3 }, "2|3.0" },          // numbers convert to what the conversion takes
             { "%@|%@", { 42, 0.5 }, "42|0.5" },
             { "%n%d", { 5 }, "5" },                        // %n writes nothing
             { "5%! and %", {}, "5%! and %" },              // no conversion: stays as written
             { "%hhd|%hu", { 257, 65537 }, "1|1" },
         }) {
        SCOPED_TRACE(format);
        EXPECT_EQ(formatWithArgs(format, args), expected);
    }
}

TEST(Format, VariadicFormTakesCppValues)
{
    std::string name = "Record1.mp3";
    EXPECT_EQ(stringWithFormat("Failed to -delete file: %@", name), "Failed to -delete file: Record1.mp3");
    EXPECT_EQ(stringWithFormat("%d Failed Passcode Attempts", std::int64_t(3)), "3 Failed Passcode Attempts");
    // The cast gives the null pointer a string type; it must print as text and not be read.
    EXPECT_EQ(stringWithFormat("%s", static_cast<char const*>(nullptr)), "(null)");
    // A bool counts as an integer here, so `%d` prints 1 or 0.
    EXPECT_EQ(stringWithFormat("%d %d", true, false), "1 0");
}
