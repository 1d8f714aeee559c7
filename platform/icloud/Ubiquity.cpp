#include "icloud/Ubiquity.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "icloud/FileCoordinator.h"
#include "icloud/MetadataQuery.h"

namespace icloud {

namespace {

// -1 follows the environment, 0 signed out, 1 signed in.
std::atomic<int> g_testSignedIn { -1 };

bool signedIn()
{
    if (int forced = g_testSignedIn.load(); forced >= 0)
        return forced == 1;
    char const* out = std::getenv("MURMURCASE_ICLOUD_SIGNED_OUT");
    return !out || !*out || std::string_view(out) == "0";
}

// "/a/b/../c" style paths are not resolved: an item is inside when its path starts with the container's path
// followed by "/" and names no ".." component.
bool inside(std::string const& path, std::string const& root)
{
    if (path == root)
        return true;
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
        return false;
    return path.find("/../", root.size()) == std::string::npos
        && !(path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0);
}

}

std::optional<std::string> ubiquityContainerURL()
{
    if (!signedIn())
        return std::nullopt;
    return fnd::Locations::icloudRoot();
}

bool isUbiquitousItem(std::string const& path)
{
    auto root = ubiquityContainerURL();
    // An item that is not on this device yet is still an item of the container.
    return root && inside(path, *root)
        && (fnd::FileManager::exists(path) || (path != *root && fnd::FileManager::exists(evictedPath(*root, path))));
}

fnd::Status setUbiquitous(std::string const& from, std::string const& to)
{
    auto root = ubiquityContainerURL();
    if (!root)
        return fnd::Status::failure("No iCloud container.", ENOENT);
    if (to == *root || !inside(to, *root) || inside(from, *root))
        return fnd::Status::fromErrno("move " + from + " into iCloud at " + to, EINVAL);
    fnd::Status moved;
    icloud::FileCoordinator coordinator;
    using Options = FileCoordinator::WritingOptions;
    auto coordinated = coordinator.coordinateWritingItemAtURL(
        from, Options::ForMoving, to, Options::ForReplacing,
        [&](std::string const& source, std::string const& destination) {
            // The move itself refuses a file at `to`; an item that is not on this device has none there yet.
            if (fnd::FileManager::exists(evictedPath(*root, destination)))
                moved = fnd::Status::fromErrno("move " + source + " into iCloud at " + destination, EEXIST);
            else
                moved = fnd::FileManager::move(source, destination, fnd::Replace::No);
        });
    return coordinated ? moved : coordinated;
}

void setSignedInForTesting(std::optional<bool> signedIn)
{
    g_testSignedIn.store(signedIn ? (*signedIn ? 1 : 0) : -1);
}

}
