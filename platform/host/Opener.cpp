#include "host/Opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <thread>

extern char** environ;

namespace host {

namespace {

bool handedOn(std::string const& url)
{
    std::string scheme;
    for (char c : url) {
        if (c == ':')
            break;
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (scheme.size() == url.size())
        return false;
    // A control character would let an address pass for something else on the opener's command line.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f)
            return false;
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}

bool openWithDesktop(std::string const& url)
{
    if (!handedOn(url))
        return false;
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = { program.data(), argument.data(), nullptr };
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return false;
    // The opener returns once the browser has the address; reap it off the main thread.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}
