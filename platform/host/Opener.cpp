/*
 * Filters addresses and file paths, then starts xdg-open with the accepted one as its single
 * argument. Both entry points run their checks first and spawn only if these pass. A true result
 * means the opener was started, not that it managed to open anything.
 */
#include "host/Opener.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace host {

namespace {

// A control character would let a text pass for something else on the opener's command line.
bool hasControlCharacter(std::string const& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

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
    if (hasControlCharacter(url))
        return false;
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// Answers "" when the path can't be resolved, for instance because it doesn't exist; callers treat
// that as no match.
std::string resolved(std::string const& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool insideOneOf(std::string const& path, std::vector<std::string> const& roots)
{
    auto slash = path.rfind('/');
    // Only the folder is resolved, since the caller has already refused a link as the last
    // component. For "/a.txt" the slash is at 0 and the folder is "/".
    std::string folder = resolved(slash == 0 ? "/" : path.substr(0, slash));
    if (folder.empty())
        return false;
    for (auto const& root : roots) {
        std::string base = root.empty() ? std::string() : resolved(root);
        if (base.empty())
            continue;
        // The added slash keeps a sibling out: with the root /data/docs, the folder /data/docs-old
        // doesn't match, but /data/docs/new does.
        if (folder == base || folder.compare(0, base.size() + 1, base + "/") == 0)
            return true;
    }
    return false;
}

// Taken by value because argv needs writable characters.
bool spawnOpener(std::string argument)
{
    std::string program = "xdg-open";
    char* argv[] = { program.data(), argument.data(), nullptr };
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return false;
    // The opener returns once the program it chose has the address or file; reap it off the main thread.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}

bool openWithDesktop(std::string const& url)
{
    return handedOn(url) && spawnOpener(url);
}

bool openFileWithDesktop(std::string const& path, std::vector<std::string> const& roots)
{
    if (path.empty() || path.front() != '/' || hasControlCharacter(path))
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return insideOneOf(path, roots) && spawnOpener(path);
}

}
