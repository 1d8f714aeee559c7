#pragma once
#include <string>
#include <string_view>

// Path helpers with the phone's string semantics ("a/b.mp3": last component "b.mp3", extension "mp3").
namespace fnd::path {

std::string lastPathComponent(std::string_view path);
std::string pathExtension(std::string_view path);              // without the dot; "" when none
std::string deletingPathExtension(std::string_view path);
std::string deletingLastPathComponent(std::string_view path);
std::string appendingPathComponent(std::string_view path, std::string_view component);
std::string appendingPathExtension(std::string_view path, std::string_view extension);

}

namespace fnd {

// A name that comes from outside (typed, received, read from a file) may become one path component only when
// it is not empty, not "." or "..", and holds no "/" and no NUL.
bool isSafeFileName(std::string_view name);

}
