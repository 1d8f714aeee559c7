// The recorder app's entry point: the command line, the device, and the window host around the application.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/iPad/VORNMP3MurmurcaseAppDelegate_iPad.h"
#include "VORNMurmurcase/iPhone/VORNMP3MurmurcaseAppDelegate_iPhone.h"
#include "host/Host.h"
#include "ui/Application.h"
#include "ui/Screen.h"

#if defined(__SANITIZE_ADDRESS__)
// Font and display libraries keep caches for the life of the process.
extern "C" char const* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libglib\nleak:libharfbuzz\n"
           "leak:libSDL2\nleak:libX11\nleak:libdbus\n";
}
#endif

int main(int argc, char** argv)
{
    // A write past the file size limit fails with an error the recorder reports, instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    auto parsed = host::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    host::Options const& options = *parsed.options;
    if (host::handOffToRunningInstance(options))
        return 0;

    host::configureDevice(options);
    std::unique_ptr<VORNMP3MurmurcaseAppDelegate> delegate;
    if (ui::isPad())
        delegate = std::make_unique<VORNMP3MurmurcaseAppDelegate_iPad>();
    else
        delegate = std::make_unique<VORNMP3MurmurcaseAppDelegate_iPhone>();
    ui::Application::shared().setDelegate(delegate.get());
    host::Host host(options);
    int status = host.run();
    ui::Application::shared().setDelegate(nullptr);
    return status;
}
