/*
 * Expands printf-style format strings from a list of typed arguments, so that a mismatch between
 * conversion and argument gives a converted or zero value instead of undefined behaviour.
 * formatWithArgs parses each conversion into a Spec and draws arguments through Args, which keeps
 * the sequential position. formatOne then coerces the argument to the type the conversion needs.
 * Numbers and pointers go to snprintf with a specification rebuilt by cSpec, while strings and
 * characters are padded and cut here, because the C library counts bytes.
 */
#include "foundation/Format.h"

#include <cstdio>
#include <limits>

#include "foundation/Value.h"

namespace fnd {

namespace {

// Width and precision use -1 for not given, which differs from 0: %.0f rounds to a whole number,
// while %f leaves the precision to the C library.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;   // "", "h", "hh", "l", "ll", "q", "z", "t", "j", "L"
    char conversion = 0;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a decimal number at `i`; answers -1 when there is none.
long readNumber(std::string_view f, std::size_t& i)
{
    if (i >= f.size() || !isDigit(f[i]))
        return -1;
    long n = 0;
    while (i < f.size() && isDigit(f[i])) {
        // Digits past this limit are consumed but not added, so n ends at 999999 at most and
        // neither overflows nor outgrows the int it is later cast to. The input 12345678 gives
        // 123456.
        if (n < 100000)
            n = n * 10 + (f[i] - '0');
        ++i;
    }
    return n;
}

class Args {
public:
    explicit Args(std::vector<FormatArg> const& args) : m_args(args) {}

    // The next sequential argument, or the one at 1-based `position`; null when missing.
    FormatArg const* take(long position)
    {
        // A positional argument leaves m_next alone, so in "%2$@ %@" the second conversion still
        // takes the first argument.
        std::size_t index = position > 0 ? std::size_t(position - 1) : m_next++;
        return index < m_args.size() ? &m_args[index] : nullptr;
    }

private:
    std::vector<FormatArg> const& m_args;
    std::size_t m_next = 0;
};

std::int64_t asSigned(FormatArg const* a)
{
    if (!a)
        return 0;
    if (auto* i = std::get_if<std::int64_t>(&a->v))
        return *i;
    if (auto* u = std::get_if<std::uint64_t>(&a->v))
        return std::int64_t(*u);
    if (auto* d = std::get_if<double>(&a->v)) {
        // NaN is the one value unequal to itself. It becomes 0, and magnitudes from 9.2e18 up are
        // pinned to the integer limits, because casting a NaN or an out-of-range double to an
        // integer is undefined.
        if (!(*d == *d))
            return 0;
        if (*d >= 9.2e18)
            return std::numeric_limits<std::int64_t>::max();
        if (*d <= -9.2e18)
            return std::numeric_limits<std::int64_t>::min();
        return std::int64_t(*d);
    }
    if (auto* p = std::get_if<void const*>(&a->v))
        return std::int64_t(reinterpret_cast<std::uintptr_t>(*p));
    return 0;
}

double asDouble(FormatArg const* a)
{
    if (!a)
        return 0;
    if (auto* d = std::get_if<double>(&a->v))
        return *d;
    if (auto* i = std::get_if<std::int64_t>(&a->v))
        return double(*i);
    if (auto* u = std::get_if<std::uint64_t>(&a->v))
        return double(*u);
    return 0;
}

std::string asString(FormatArg const* a)
{
    if (!a)
        return "(null)";
    if (auto* s = std::get_if<std::string>(&a->v))
        return *s;
    if (auto* i = std::get_if<std::int64_t>(&a->v))
        return std::to_string(*i);
    if (auto* u = std::get_if<std::uint64_t>(&a->v))
        return std::to_string(*u);
    if (auto* d = std::get_if<double>(&a->v))
        return Value(*d).stringValue();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", std::get<void const*>(a->v));
    return buffer;
}

template <typename T>
std::string c_format(std::string const& spec, T value)
{
    char buffer[512];
    // snprintf answers the length the full text needs, even when it was cut. A result of 600
    // characters does not fit the 512 bytes, so it is formatted again into 601 bytes, the last for
    // the terminator, which the resize then drops.
    int n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
    if (n < 0)
        return {};
    if (std::size_t(n) < sizeof buffer)
        return std::string(buffer, std::size_t(n));
    std::string big(std::size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(std::size_t(n));
    return big;
}

// Rebuilds a C specification from the parsed parts: flags "0", width 2, precision 0 and conversion
// f give %02.0f. The length comes from the caller, not from s.length, because it must match the C
// type that is actually passed.
std::string cSpec(Spec const& s, char const* length, char conversion)
{
    std::string out = "%" + s.flags;
    if (s.width >= 0)
        out += std::to_string(s.width);
    if (s.precision >= 0)
        out += "." + std::to_string(s.precision);
    out += length;
    out += conversion;
    return out;
}

std::size_t utf8Length(std::string const& s)
{
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Strings are padded and cut by characters, never inside a UTF-8 sequence.
std::string formatString(Spec const& s, std::string text)
{
    if (s.precision >= 0 && utf8Length(text) > std::size_t(s.precision)) {
        std::size_t chars = 0, i = 0;
        for (; i < text.size(); ++i) {
            // The cut is made at the lead byte of the first character beyond the precision. With
            // precision 2, "héllo" keeps three bytes, h and both bytes of é.
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                if (chars == std::size_t(s.precision))
                    break;
                ++chars;
            }
        }
        text.resize(i);
    }
    auto length = utf8Length(text);
    if (s.width > 0 && length < std::size_t(s.width)) {
        std::string pad(std::size_t(s.width) - length, ' ');
        text = s.flags.find('-') != std::string::npos ? text + pad : pad + text;
    }
    return text;
}

std::string encodeUtf8(std::uint32_t cp)
{
    std::string out;
    // Surrogates and values past the last code point have no UTF-8 form and become U+FFFD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string formatOne(Spec const& s, FormatArg const* arg)
{
    bool wide = !s.length.empty() && s.length != "h" && s.length != "hh";
    switch (s.conversion) {
    case 'd':
    case 'i': {
        auto v = asSigned(arg);
        // Only h and hh narrow the value, so %hhd turns 300 into 44, while 5000000000 prints whole
        // under %d. The result is passed as long long, hence the fixed ll.
        if (s.length == "h")
            v = short(v);
        else if (s.length == "hh")
            v = static_cast<signed char>(v);
        return c_format(cSpec(s, "ll", 'd'), static_cast<long long>(v));
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        std::uint64_t v;
        if (arg && std::holds_alternative<std::uint64_t>(arg->v))
            v = std::get<std::uint64_t>(arg->v);
        else
            v = std::uint64_t(asSigned(arg));
        auto sv = asSigned(arg);
        // An int-sized negative number without a length modifier reads as the C library's unsigned int.
        if (!wide && sv < 0 && sv >= std::numeric_limits<std::int32_t>::min())
            v = std::uint32_t(std::int32_t(sv));
        if (s.length == "h")
            v = static_cast<unsigned short>(v);
        else if (s.length == "hh")
            v = static_cast<unsigned char>(v);
        return c_format(cSpec(s, "ll", s.conversion), static_cast<unsigned long long>(v));
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return c_format(cSpec(s, "", s.conversion), asDouble(arg));
    case 'c':
    case 'C': {
        auto v = asSigned(arg);
        // Plain %c emits one raw byte; %C, or %c with a length such as %lc, treats the number as a
        // code point and encodes it.
        std::string text = s.conversion == 'c' && s.length.empty() ? std::string(1, char(v))
                                                                    : encodeUtf8(std::uint32_t(v));
        // formatString would cut by precision, and %.0c would lose its character.
        Spec noPrecision = s;
        noPrecision.precision = -1;
        return formatString(noPrecision, text);
    }
    case 's':
    case 'S':
    case '@':
        return formatString(s, asString(arg));
    case 'p': {
        void const* p = nullptr;
        if (arg && std::holds_alternative<void const*>(arg->v))
            p = std::get<void const*>(arg->v);
        else
            p = reinterpret_cast<void const*>(std::uintptr_t(asSigned(arg)));
        Spec plain = s;
        plain.precision = -1;
        return c_format(cSpec(plain, "", 'p'), p);
    }
    }
    // Not reached from formatWithArgs, whose list of accepted conversions matches the cases above;
    // a conversion added to one must be added to the other.
    return {};
}

}

std::string formatWithArgs(std::string_view f, std::vector<FormatArg> const& args)
{
    std::string out;
    Args list(args);
    std::size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // start keeps the place of the percent sign, so a conversion that proves unknown or cut
        // short is copied out as written: "50%" stays "50%".
        std::size_t start = i++;
        if (i < f.size() && f[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Spec s;
        long position = -1;
        // "%2$@": a number followed by '$' names the argument.
        {
            // j looks ahead and i moves only when the dollar sign is found. In "%5d" the 5 is read
            // here, discarded, and read again below as the width.
            std::size_t j = i;
            long n = readNumber(f, j);
            if (n > 0 && j < f.size() && f[j] == '$') {
                position = n;
                i = j + 1;
            }
        }
        while (i < f.size() && std::string_view("-+ #0'").find(f[i]) != std::string_view::npos)
            s.flags += f[i++];
        // Serves * for width and precision. It takes from the same list as the values, so "%*.*f"
        // uses up three arguments in the order width, precision, value.
        auto starArgument = [&]() -> long {
            std::size_t j = i;
            long n = readNumber(f, j);
            if (n > 0 && j < f.size() && f[j] == '$') {
                i = j + 1;
                return asSigned(list.take(n));
            }
            return asSigned(list.take(-1));
        };
        if (i < f.size() && f[i] == '*') {
            ++i;
            long w = starArgument();
            // As in C, -6 given for * means left-aligned in 6 columns.
            if (w < 0) {
                s.flags += '-';
                w = -w;
            }
            s.width = int(std::min(w, 100000L));
        } else {
            s.width = int(readNumber(f, i));
        }
        if (i < f.size() && f[i] == '.') {
            ++i;
            if (i < f.size() && f[i] == '*') {
                ++i;
                long p = starArgument();
                // A negative * precision counts as none given, whereas a bare point, as in "%.f",
                // means 0.
                s.precision = p < 0 ? -1 : int(std::min(p, 100000L));
            } else {
                long p = readNumber(f, i);
                s.precision = p < 0 ? 0 : int(p);
            }
        }
        // hh and ll stand before h and l; otherwise "%hhd" would match h and leave the second h as
        // the conversion.
        for (char const* l : { "hh", "ll", "h", "l", "q", "z", "t", "j", "L" }) {
            std::string_view lv(l);
            if (f.substr(i, lv.size()) == lv) {
                s.length = l;
                i += lv.size();
                break;
            }
        }
        if (i >= f.size()) {
            out.append(f.substr(start));
            break;
        }
        s.conversion = f[i++];
        // Dropped without calling take, so the next conversion still gets the argument that is
        // due.
        if (s.conversion == 'n')
            continue;   // never writes through an argument
        if (std::string_view("diuxXofFeEgGaAcCsS@p").find(s.conversion) == std::string_view::npos) {
            out.append(f.substr(start, i - start));   // not a conversion: stays as written
            continue;
        }
        out += formatOne(s, list.take(position));
    }
    return out;
}

}
