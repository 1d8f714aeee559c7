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

std::optional<double> seconds(std::string const& s)
{
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (*end || !std::isfinite(v) || v < 0)
        return std::nullopt;
    return v;
}

}

char const* AutomationCommand::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Tap:
        return "tap";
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

    if (verb == "tap")
        return needsArgument(Kind::Tap, "a view name");
    if (verb == "type")
        return needsArgument(Kind::Type, "text");
    if (verb == "alert")
        return needsArgument(Kind::Alert, "a button title");
    if (verb == "shot") {
        auto r = needsArgument(Kind::Shot, "a file name");
        if (r.command) {
            std::string const& n = r.command->name;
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
