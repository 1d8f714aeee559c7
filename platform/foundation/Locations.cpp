/*
 * Works out the folders the app reads and writes from test overrides, environment variables and
 * defaults. Nothing is cached: a changed override or variable shows in the next call, but not in
 * strings already handed out. The sandbox folders go through sandbox(), which also creates the
 * root and tightens its mode, and made() then adds the subfolder. g_mutex guards just the two test
 * overrides and is held only while they are copied or set.
 */
#include "foundation/Locations.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/FileManager.h"
#include "foundation/Path.h"

namespace fnd::Locations {

namespace {

std::mutex g_mutex;
std::string g_testRoot;     // guarded by g_mutex
std::string g_testBundle;   // guarded by g_mutex

std::string env(char const* name)
{
    char const* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string homeFolder()
{
    auto home = env("HOME");
    if (!home.empty())
        return home;
    if (auto* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string made(std::string const& path)
{
    if (!FileManager::isDirectory(path))
        FileManager::createDirectory(path, Intermediates::Yes);
    return path;
}

// The sandbox root is the user's alone; one made by an earlier version with room for others is closed again.
std::string madePrivate(std::string const& root)
{
    made(root);
    struct stat st;
    // lstat reports a symbolic link as itself, so a linked root is left as it is, and so is one
    // owned by another user. Otherwise 0755 has bits in 077 and becomes 0700, while 0500 is
    // untouched.
    if (::lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077))
        ::chmod(root.c_str(), st.st_mode & 0700);
    return root;
}

std::string testRoot()
{
    std::lock_guard lock(g_mutex);
    return g_testRoot;
}

std::string executableFolder()
{
    char buffer[4096];
    // readlink writes no terminating NUL, so its count sets the string's length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return path::deletingLastPathComponent(std::string(buffer, std::size_t(n)));
}

std::string sandboxRoot()
{
    if (auto root = testRoot(); !root.empty())
        return root;
    if (auto home = env("MURMURCASE_HOME"); !home.empty())
        return home;
    auto data = env("XDG_DATA_HOME");
    if (data.empty())
        data = homeFolder() + "/.local/share";
    return data + "/murmurcase";
}

}

std::string sandbox()
{
    return madePrivate(sandboxRoot());
}

std::string documents()
{
    return made(sandbox() + "/Documents");
}

std::string library()
{
    return made(sandbox() + "/Library");
}

std::string preferences()
{
    return made(sandbox() + "/Library/Preferences");
}

std::string caches()
{
    return made(sandbox() + "/Library/Caches");
}

std::string tmp()
{
    return made(sandbox() + "/tmp");
}

std::string bundle()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_testBundle.empty())
            return g_testBundle;
    }
    if (auto b = env("MURMURCASE_BUNDLE"); !b.empty())
        return b;
    // The emptiness test comes first: without it a failed readlink would look for "/resources" at
    // the top of the file system.
    if (auto exe = executableFolder(); !exe.empty() && FileManager::isDirectory(exe + "/resources"))
        return exe + "/resources";
    return std::string(MURMURCASE_SOURCE_DIR) + "/resources";
}

std::string bundleResource(std::string const& name, std::string const& extension)
{
    auto file = bundle() + "/" + name;
    // Without an extension no dot is added, so the name can carry its own.
    if (!extension.empty())
        file += "." + extension;
    return FileManager::exists(file) ? file : std::string();
}

std::string icloudRoot()
{
    // A test root shuts the variable out, so the folder stays below that root.
    if (testRoot().empty()) {
        if (auto root = env("MURMURCASE_ICLOUD"); !root.empty())
            return made(root);
    }
    return made(sandbox() + "/iCloud");
}

std::string userFolder(std::string const& xdgKey, std::string const& fallback)
{
    char const* h = std::getenv("HOME");
    std::string const home = h && *h ? h : "/";
    char const* config = std::getenv("XDG_CONFIG_HOME");
    std::string file = (config && *config == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    std::string const key = xdgKey + "=\"";
    while (std::getline(in, line)) {
        // The prefix test runs first because back() needs a non-empty line.
        if (line.rfind(key, 0) != 0 || line.back() != '"')
            continue;
        // XDG_VIDEOS_DIR="$HOME/Videos" leaves $HOME/Videos, which becomes /home/u/Videos when
        // HOME is /home/u. A value still relative after that is passed over and the search goes
        // on.
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        if (!value.empty() && value.front() == '/')
            return value;
    }
    return home + "/" + fallback;
}

std::string runtimeFolder()
{
    auto runtime = env("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime[0] == '/')
        return path::appendingPathComponent(runtime, "murmurcase");
    return "/tmp/murmurcase-" + std::to_string(::geteuid());
}

std::string appGroup()
{
    // Same rule as in icloudRoot(). testRoot() releases the mutex before it returns, so sandbox()
    // can lock it again below.
    if (testRoot().empty()) {
        if (auto root = env("MURMURCASE_APP_GROUP"); !root.empty())
            return made(root);
    }
    return made(sandbox() + "/AppGroup");
}

void setSandboxForTesting(std::string const& root)
{
    std::lock_guard lock(g_mutex);
    g_testRoot = root;
}

void setBundleForTesting(std::string const& root)
{
    std::lock_guard lock(g_mutex);
    g_testBundle = root;
}

}
