#pragma once
#include <cstddef>
#include <map>
#include <string>

namespace fnd {

// The usage and crash-report service's stand-in: events and errors go to one JSON-lines file in
// Library/Caches/Analytics (nothing leaves the machine). Any thread.
namespace Analytics {

// Past this size the events file drops its older half (whole lines), so it never grows without end.
inline constexpr std::size_t kMaxEventsFileBytes = 1 << 20;

void configure(std::string const& appKey);   // the build's setting; never logged
void logEvent(std::string const& name, std::map<std::string, std::string> const& parameters = {});
void logError(std::string const& name, std::string const& message);
// Writes a report to Library/Caches/CrashReports for an uncaught exception or std::terminate.
void installCrashHandler();
std::string eventsFile();

}

}
