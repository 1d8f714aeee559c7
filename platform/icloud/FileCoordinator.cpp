#include "icloud/FileCoordinator.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"

namespace icloud {

namespace {

// One lock file per item, named by a 64-bit FNV-1a hash of its path. Two items that share a hash merely take
// turns.
std::string lockFileFor(std::string const& url)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : url) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(h));
    return fnd::Locations::icloudRoot() + "/.coordination/" + name;
}

}

fnd::Status FileCoordinator::coordinateWritingItemAtURL(std::string const& url, WritingOptions,
                                                        std::function<void(std::string const&)> const& accessor)
{
    auto lockPath = lockFileFor(url);
    auto folder = fnd::Locations::icloudRoot() + "/.coordination";
    if (!fnd::FileManager::isDirectory(folder)) {
        if (auto s = fnd::FileManager::createDirectory(folder); !s && !fnd::FileManager::isDirectory(folder))
            return s;
    }
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fnd::Status::fromErrno("coordinate " + url, errno);
    int r;
    while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
        int err = errno;
        ::close(fd);
        return fnd::Status::fromErrno("coordinate " + url, err);
    }
    accessor(url);
    ::close(fd);   // closing releases the lock
    return {};
}

}
