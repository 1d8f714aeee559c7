#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The second start's message to the running copy: one JSON line {"files": [...], "actions": [...]}.
namespace host::detail {

struct HandOver {
    std::vector<std::string> files;
    std::vector<std::string> actions;
};

// The line's files and actions (entries that are not strings are left out); nullopt when the line is not a JSON
// dictionary, with `error` (when given) saying why.
std::optional<HandOver> parseHandOver(std::string_view line, std::string* error = nullptr);

}
