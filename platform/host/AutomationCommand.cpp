/*
 * Parses one line of the automation channel into a command, or into an error text to send back.
 * The first word picks the verb; the rest is taken whole, split into words or required to be
 * empty, and numbers and row references are checked on the way. The parser keeps no state and
 * touches no view, so whether a name exists is found out when the command runs. A result with
 * neither command nor error means there is nothing to do.
 */
#include "host/AutomationCommand.h"

#include <cmath>
#include <cstdlib>

namespace host {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Words with "quotes" and backslash escapes; nullopt on an unterminated quote.
std::optional<std::vector<std::string>> words(std::string_view s)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        if (i >= s.size())
            return out;
        std::string word;
        bool quoted = false;
        for (; i < s.size(); ++i) {
            char c = s[i];
            if (c == '\\' && i + 1 < s.size()) {
                word += s[++i];
            } else if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && (c == ' ' || c == '\t')) {
                break;
            } else {
                word += c;
            }
        }
        if (quoted)
            return std::nullopt;
        out.push_back(std::move(word));
    }
}

// The rest of the line as one argument: unquoted when the whole of it is one quoted word.
std::string restArgument(std::string_view rest)
{
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
        auto w = words(rest);
        if (w && w->size() == 1)
            return (*w)[0];
    }
    return std::string(rest);
}

// The whole string has to be a number: strtod stops at the s of 1.5s, so *end is not the
// terminator and the text is refused. The spellings inf and nan, which strtod accepts, fall to the
// isfinite test.
std::optional<double> number(std::string const& s)
{
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (*end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<double> seconds(std::string const& s)
{
    auto v = number(s);
    if (!v || *v < 0)
        return std::nullopt;
    return v;
}

// Digits alone, so no sign gets through and the result is not negative. Nine digits at most keep
// the sum at 999999999 or below, far from overflow. "42" runs 0, 4, 42.
std::optional<std::int64_t> index(std::string_view s)
{
    if (s.empty() || s.size() > 9)
        return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

constexpr double kDefaultDragSeconds = 0.3;

}

// Gives the same word that parseAutomationLine reads as the verb; a new kind needs an entry in
// both. There is no default case, so a compiler that checks enum switches can point out a kind
// left out here.
char const* AutomationCommand::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Tap:
        return "tap";
    case Kind::Drag:
        return "drag";
    case Kind::Hold:
        return "hold";
    case Kind::Swipe:
        return "swipe";
    case Kind::Pinch:
        return "pinch";
    case Kind::Row:
        return "row";
    case Kind::Menu:
        return "menu";
    case Kind::Slide:
        return "slide";
    case Kind::Background:
        return "background";
    case Kind::Foreground:
        return "foreground";
    case Kind::Type:
        return "type";
    case Kind::Alert:
        return "alert";
    case Kind::Wait:
        return "wait";
    case Kind::Until:
        return "until";
    case Kind::Dump:
        return "dump";
    case Kind::Shot:
        return "shot";
    case Kind::Defaults:
        return "defaults";
    case Kind::Quit:
        return "quit";
    }
    return "";
}

// Without a colon the section is 0: "5" is row 5 of section 0, "2:5" row 5 of section 2. The split
// is at the first colon, so "1:2:3" fails on its second part, and ":5" on its empty first part.
std::optional<RowIndex> parseRowIndex(std::string_view text)
{
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        auto row = index(text);
        if (!row)
            return std::nullopt;
        return RowIndex { 0, *row };
    }
    auto section = index(text.substr(0, colon));
    auto row = index(text.substr(colon + 1));
    if (!section || !row)
        return std::nullopt;
    return RowIndex { *section, *row };
}

std::optional<RowReference> parseRowReference(std::string_view name)
{
    // The shortest reference has four characters, as in T[0].
    if (name.size() < 4 || name.back() != ']')
        return std::nullopt;
    // The last bracket counts, so a table's name may hold brackets itself: "List[a][3]" is row 3
    // of "List[a]". In "Songs[1:4]" the bracket is at 5 and the size 10, so 10 - 5 - 2 = 3
    // characters, "1:4", go to parseRowIndex.
    std::size_t open = name.rfind('[');
    if (open == std::string_view::npos || open == 0)
        return std::nullopt;
    auto row = parseRowIndex(name.substr(open + 1, name.size() - open - 2));
    if (!row)
        return std::nullopt;
    return RowReference { std::string(name.substr(0, open)), *row };
}

// The helpers below share the command c and build the result; a branch fills c only after its
// words have passed their checks, needsArgument apart, which tests the name it has just stored.
ParsedAutomationLine parseAutomationLine(std::string_view line)
{
    line = trim(line);
    if (line.empty() || line.front() == '#')
        return {};
    std::size_t space = line.find_first_of(" \t");
    std::string verb(line.substr(0, space));
    std::string_view rest = space == std::string_view::npos ? std::string_view {} : trim(line.substr(space));
    using Kind = AutomationCommand::Kind;
    AutomationCommand c;
    auto error = [](std::string message) { return ParsedAutomationLine { std::nullopt, std::move(message) }; };
    auto needsArgument = [&](Kind kind, char const* what) -> ParsedAutomationLine {
        c.kind = kind;
        c.name = restArgument(rest);
        // Tested after unquoting, so an argument of "" is refused like a missing one.
        if (c.name.empty())
            return error(verb + " needs " + what);
        return { c, {} };
    };
    auto noArgument = [&](Kind kind) -> ParsedAutomationLine {
        if (!rest.empty())
            return error(verb + " takes no argument");
        c.kind = kind;
        return { c, {} };
    };

    // Commands of words: the verb's usage when the count is wrong.
    auto wordsOf = [&](std::size_t least, std::size_t most) -> std::optional<std::vector<std::string>> {
        auto w = words(rest);
        if (w && w->size() >= least && w->size() <= most)
            return w;
        return std::nullopt;
    };
    auto usage = [&](char const* text) { return error(verb + " needs " + text); };

    if (verb == "tap")
        return needsArgument(Kind::Tap, "a view name");
    if (verb == "menu")
        return needsArgument(Kind::Menu, "an item title");
    if (verb == "background")
        return noArgument(Kind::Background);
    if (verb == "foreground")
        return noArgument(Kind::Foreground);
    if (verb == "drag") {
        auto w = wordsOf(3, 4);
        if (!w)
            return usage("NAME DX DY [SECONDS]");
        auto dx = number((*w)[1]), dy = number((*w)[2]);
        if (!dx || !dy)
            return usage("DX and DY in points");
        // A missing fourth word gives the default duration; one that is there but wrong is an
        // error and does not fall back to it.
        auto s = w->size() == 4 ? seconds((*w)[3]) : std::optional<double>(kDefaultDragSeconds);
        if (!s)
            return usage("a duration in seconds");
        c.kind = Kind::Drag;
        c.name = (*w)[0];
        c.dx = *dx;
        c.dy = *dy;
        c.seconds = *s;
        return { c, {} };
    }
    if (verb == "hold") {
        auto w = wordsOf(2, 2);
        // A failed split leaves s empty as well, so the one test below covers both and *w is read
        // only when it exists. Row, pinch and slide use the same pattern.
        auto s = w ? seconds((*w)[1]) : std::nullopt;
        if (!s)
            return usage("NAME SECONDS");
        c.kind = Kind::Hold;
        c.name = (*w)[0];
        c.seconds = *s;
        return { c, {} };
    }
    if (verb == "swipe") {
        auto w = wordsOf(2, 2);
        if (!w)
            return usage("NAME left|right|up|down");
        std::string const& d = (*w)[1];
        using Direction = AutomationCommand::Direction;
        if (d == "left")
            c.direction = Direction::Left;
        else if (d == "right")
            c.direction = Direction::Right;
        else if (d == "up")
            c.direction = Direction::Up;
        else if (d == "down")
            c.direction = Direction::Down;
        else
            return usage("NAME left|right|up|down");
        c.kind = Kind::Swipe;
        c.name = (*w)[0];
        return { c, {} };
    }
    if (verb == "row") {
        auto w = wordsOf(2, 3);
        auto r = w ? parseRowIndex((*w)[1]) : std::nullopt;
        if (!r)
            return usage("TABLE [SECTION:]ROW [NAME]");
        c.kind = Kind::Row;
        c.name = (*w)[0];
        c.section = r->section;
        c.row = r->row;
        if (w->size() == 3)
            c.inner = (*w)[2];
        return { c, {} };
    }
    if (verb == "pinch") {
        auto w = wordsOf(2, 2);
        auto f = w ? number((*w)[1]) : std::nullopt;
        if (!f || !(*f > 0))
            return usage("NAME FACTOR (a number above 0)");
        c.kind = Kind::Pinch;
        c.name = (*w)[0];
        c.number = *f;
        return { c, {} };
    }
    if (verb == "slide") {
        auto w = wordsOf(2, 2);
        auto v = w ? number((*w)[1]) : std::nullopt;
        if (!v)
            return usage("NAME VALUE");
        c.kind = Kind::Slide;
        c.name = (*w)[0];
        c.number = *v;
        return { c, {} };
    }
    if (verb == "type")
        return needsArgument(Kind::Type, "text");
    if (verb == "alert")
        return needsArgument(Kind::Alert, "a button title");
    if (verb == "shot") {
        auto r = needsArgument(Kind::Shot, "a file name");
        // Without a command r already holds the error about the missing name, which is passed on
        // unchanged.
        if (r.command) {
            std::string const& n = r.command->name;
            // Five characters at least: one in front of .png, so ".png" alone is refused.
            if (n.size() < 5 || n.compare(n.size() - 4, 4, ".png") != 0)
                return error("shot needs a file name ending in .png");
        }
        return r;
    }
    if (verb == "defaults")
        return needsArgument(Kind::Defaults, "a key");
    if (verb == "dump")
        return noArgument(Kind::Dump);
    if (verb == "quit")
        return noArgument(Kind::Quit);
    if (verb == "wait") {
        auto s = seconds(std::string(rest));
        if (!s)
            return error("wait needs a number of seconds");
        c.kind = Kind::Wait;
        c.seconds = *s;
        return { c, {} };
    }
    if (verb == "until") {
        // Splits the words itself instead of using wordsOf, to tell an unterminated quote from a
        // wrong count.
        auto w = words(rest);
        if (!w)
            return error("until: unterminated quote");
        if (w->size() != 4)
            return error("until needs NAME PROPERTY VALUE TIMEOUT");
        auto s = seconds((*w)[3]);
        if (!s)
            return error("until needs a time-out in seconds");
        c.kind = Kind::Until;
        c.name = (*w)[0];
        c.property = (*w)[1];
        c.value = (*w)[2];
        c.seconds = *s;
        return { c, {} };
    }
    return error("unknown command \"" + verb + "\"");
}

}
