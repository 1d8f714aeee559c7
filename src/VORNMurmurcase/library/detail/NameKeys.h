#pragma once
#include <string>
#include <string_view>
#include <vector>

// Record, category and file names are the same when the locale-aware comparison answers equal. These keys let
// sets and indexes hash names under that rule.
namespace lib::detail {

std::string nameKey(std::string_view name);

// The keys of many names, in their order; large lists are keyed on several threads.
std::vector<std::string> nameKeys(std::vector<std::string> const& names);

}
