#pragma once
#include <string>

namespace host {

// Hands a web or mail address to the desktop's opener (xdg-open), without a shell. Only http, https and mailto
// addresses are handed on: anything else answers false. Answers whether the opener could be started.
bool openWithDesktop(std::string const& url);

}
