/*
 * Turns events, errors and crashes into lines of a local JSON file, plus a text report for a
 * crash. Event and error calls build a dictionary and hand it to append, which stamps the time,
 * writes the line under g_mutex and trims the file once it is past its cap. The terminate handler
 * builds its report from the current exception and the backtrace, writes it to the crash folder,
 * then logs the same reason through logError. That folder has to be known before a crash, so
 * installCrashHandler sets it before it installs the handler.
 */
#include "foundation/Analytics.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/DateFormatter.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "foundation/Value.h"

namespace fnd::Analytics {

namespace {

std::mutex g_mutex;
std::string g_appKey;   // kept for the session only: never logged, never written

std::string timestamp()
{
    // Built once, on first use: C++ lets one thread construct it while others wait, and formatting
    // then takes the formatter's own lock.
    static DateFormatter const format("yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", "en_US_POSIX", "UTC");
    return format.string(Date::now());
}

// Keeps the newer half of a file grown past its cap, cut at a line's start. Call with g_mutex held.
void trimIfLarge(std::string const& file, int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || std::size_t(st.st_size) <= kMaxEventsFileBytes)
        return;
    auto text = FileManager::readFile(file);
    if (!text)
        return;
    // With 1,200,000 bytes the search starts at byte 600,000; a newline at 600,040 means the kept
    // text starts at 600,041. If no newline follows the middle, nothing is kept and the file
    // becomes empty.
    auto cut = text->find('\n', text->size() / 2);
    std::string_view kept = cut == std::string::npos ? std::string_view() : std::string_view(*text).substr(cut + 1);
    if (auto s = FileManager::writeAtomically(file, kept, 0600); !s)
        logLine("Analytics: cannot trim " + file + ": " + s.message);
}

// One JSON object a line, appended with one write so that lines from several threads never mix.
void append(Dictionary entry)
{
    entry["time"] = timestamp();
    auto line = Value(std::move(entry)).toJson() + "\n";
    auto file = eventsFile();
    std::lock_guard lock(g_mutex);
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        logLine("Analytics: cannot open " + file);
        return;
    }
    if (!FileManager::writeAll(fd, line))
        logLine("Analytics: cannot write " + file);
    // A trim renames a new file over this name, so fd then refers to the replaced file and must
    // not be written again; the next append opens the path afresh.
    trimIfLarge(file, fd);
    ::close(fd);
}

std::string g_crashFolder;
std::terminate_handler g_previous = nullptr;
std::atomic<bool> g_installed { false };
std::atomic<bool> g_crashing { false };

std::string demangled(char const* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && readable ? readable : name;
    std::free(readable);
    return out;
}

std::string describeCurrentException()
{
    auto current = std::current_exception();
    if (!current)
        return "std::terminate called without an active exception";
    std::string type;
    if (auto const* info = abi::__cxa_current_exception_type())
        type = demangled(info->name());
    try {
        std::rethrow_exception(current);
    } catch (std::exception const& e) {
        return "Uncaught exception " + type + ": " + e.what();
    } catch (...) {
        return "Uncaught exception " + type;
    }
}

[[noreturn]] void onTerminate()
{
    // The first thread to get here writes the report; a later or nested call goes straight on to
    // the previous handler.
    if (!g_crashing.exchange(true)) {
        auto reason = describeCurrentException();
        std::string report = "Crash report\n" + timestamp() + "\npid " + std::to_string(::getpid()) + "\n" + reason
                             + "\n\nBacktrace:\n";
        void* frames[64];
        int count = ::backtrace(frames, 64);
        if (char** symbols = ::backtrace_symbols(frames, count)) {
            for (int i = 0; i < count; ++i)
                report += std::string(symbols[i]) + "\n";
            std::free(symbols);
        }
        auto file = g_crashFolder + "/crash-" + std::to_string(long(Date::now().unix())) + "-"
                    + std::to_string(::getpid()) + ".txt";
        // O_EXCL makes an existing file of that name an error, so an earlier report stays as it
        // was; the reason still reaches the log.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            FileManager::writeAll(fd, report);
            ::fsync(fd);
            ::close(fd);
            logLine("Crash report written to " + file + ": " + reason);
        } else {
            logLine("Crash report not written: " + reason);
        }
        logError("Uncaught", reason);
    }
    if (g_previous)
        g_previous();
    std::abort();
}

}

void configure(std::string const& appKey)
{
    std::lock_guard lock(g_mutex);
    g_appKey = appKey;
}

void logEvent(std::string const& name, std::map<std::string, std::string> const& parameters)
{
    Dictionary entry { { "event", name } };
    if (!parameters.empty()) {
        Dictionary p;
        for (auto const& [key, value] : parameters)
            p[key] = value;
        entry["parameters"] = std::move(p);
    }
    append(std::move(entry));
}

void logError(std::string const& name, std::string const& message)
{
    append({ { "error", name }, { "message", message } });
}

void installCrashHandler()
{
    auto folder = Locations::caches() + "/CrashReports";
    FileManager::createDirectory(folder, Intermediates::Yes);
    g_crashFolder = folder;
    // Only the first call swaps the handler. A second swap would hand back onTerminate as the
    // previous one, and it would then call itself without end.
    if (!g_installed.exchange(true))
        g_previous = std::set_terminate(onTerminate);
}

std::string eventsFile()
{
    auto folder = Locations::caches() + "/Analytics";
    if (!FileManager::isDirectory(folder))
        FileManager::createDirectory(folder, Intermediates::Yes);
    return folder + "/events.jsonl";
}

}
