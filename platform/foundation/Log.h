#pragma once
#include <string>

#include "foundation/Format.h"

namespace fnd {

// Developer diagnostics: one free-text line to standard error (the system log's stand-in). Never pass a secret.
void logLine(std::string const& line);

template <typename... Args>
void log(char const* format, Args const&... args)
{
    logLine(stringWithFormat(format, args...));
}

}
