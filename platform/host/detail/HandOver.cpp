/*
 * Parses the line as JSON, requires a dictionary, and filters its two lists down to their strings.
 */
#include "host/detail/HandOver.h"

#include "foundation/Value.h"

namespace host::detail {

namespace {

// A value that is not an array gives an empty list, so {"files": "a"} is accepted with no files.
std::vector<std::string> strings(fnd::Value const& v)
{
    std::vector<std::string> out;
    if (v.isArray())
        for (auto const& item : v.arrayValue())
            if (item.isString())
                out.push_back(item.stringValue());
    return out;
}

}

std::optional<HandOver> parseHandOver(std::string_view line, std::string* error)
{
    auto v = fnd::Value::fromJson(line, error);
    if (!v)
        return std::nullopt;
    if (!v->isDictionary()) {
        if (error)
            *error = "not a dictionary";
        return std::nullopt;
    }
    return HandOver { strings((*v)["files"]), strings((*v)["actions"]) };
}

}
