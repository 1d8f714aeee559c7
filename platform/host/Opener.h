#pragma once
#include <string>
#include <vector>

namespace host {

// Hands a web or mail address to the desktop's opener (xdg-open), without a shell. Only http, https and mailto
// addresses are handed on: anything else answers false. Answers whether the opener could be started.
bool openWithDesktop(std::string const& url);

// Hands a file to the desktop's opener as one argument, without a shell ("Open In"). Only an absolute path to a
// regular file (not a link) inside one of `roots`, without control characters, is handed on: anything else
// answers false. Answers whether the opener could be started.
bool openFileWithDesktop(std::string const& path, std::vector<std::string> const& roots);

}
