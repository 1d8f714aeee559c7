// The watch program's entry point: its own sandbox, the watch-sized window and the automation channel.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Locations.h"
#include "host/Host.h"
#include "ui/Application.h"
#include "watch/WatchApp.h"

#if defined(__SANITIZE_ADDRESS__)
// Font and display libraries keep caches for the life of the process.
extern "C" char const* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libglib\nleak:libharfbuzz\n"
           "leak:libSDL2\nleak:libX11\nleak:libdbus\n";
}
#endif

namespace {

char const* const kUsage = "usage: murmurcase-watch [--glance] [--scale N] [--automation FILE|-]\n";

struct WatchOptions {
    host::Options host;
    bool glance = false;
};

// nullopt with the exit status in `exitCode` when the program ends here.
std::optional<WatchOptions> parse(std::vector<std::string> const& args, int* exitCode)
{
    WatchOptions o;
    o.host.device = "watch";
    o.host.windowTitle = "VORN Murmurcase Watch";
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string const& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            *exitCode = 0;
            return std::nullopt;
        } else if (a == "--glance") {
            o.glance = true;
        } else if (a == "--automation" && hasValue && !args[i + 1].empty()) {
            o.host.automation = args[++i];
        } else if (a == "--scale" && hasValue) {
            char* end = nullptr;
            std::string v = args[++i];
            o.host.scale = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end || !(o.host.scale >= 1 && o.host.scale <= 4)) {
                std::fprintf(stderr, "murmurcase-watch: --scale takes a number from 1 to 4\n%s", kUsage);
                *exitCode = 2;
                return std::nullopt;
            }
        } else {
            std::fprintf(stderr, "murmurcase-watch: unknown option %s\n%s", a.c_str(), kUsage);
            *exitCode = 2;
            return std::nullopt;
        }
    }
    return o;
}

// The watch keeps its own sandbox (settings, temporary files, recordings): $MURMURCASE_WATCH_HOME, else the
// folder Watch inside the phone's sandbox. It never shares a settings file with the phone.
void useWatchSandbox()
{
    char const* own = std::getenv("MURMURCASE_WATCH_HOME");
    std::string home = own && *own ? own : fnd::Locations::sandbox() + "/Watch";
    ::setenv("MURMURCASE_HOME", home.c_str(), 1);
}

}

int main(int argc, char** argv)
{
    int exitCode = 0;
    auto options = parse(std::vector<std::string>(argv + 1, argv + argc), &exitCode);
    if (!options)
        return exitCode;
    useWatchSandbox();
    if (host::handOffToRunningInstance(options->host))
        return 0;
    host::configureDevice(options->host);
    watch::WatchAppDelegate delegate(options->glance ? "glance" : "main");
    ui::Application::shared().setDelegate(&delegate);
    host::Host host(options->host);
    int status = host.run();
    ui::Application::shared().setDelegate(nullptr);
    return status;
}
