#include "icloud/FileCoordinator.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Path.h"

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

// Holds one item's lock file, locked, for the life of the object.
class ItemLock {
public:
    ItemLock() = default;
    ItemLock(ItemLock const&) = delete;
    ItemLock& operator=(ItemLock const&) = delete;
    ~ItemLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);   // closing releases the lock
    }

    fnd::Status take(std::string const& lockPath, std::string const& url)
    {
        auto folder = fnd::path::deletingLastPathComponent(lockPath);
        if (!fnd::FileManager::isDirectory(folder)) {
            if (auto s = fnd::FileManager::createDirectory(folder); !s && !fnd::FileManager::isDirectory(folder))
                return s;
        }
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return fnd::Status::fromErrno("coordinate " + url, errno);
        int r;
        while ((r = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r != 0) {
            int err = errno;
            ::close(m_fd);
            m_fd = -1;
            return fnd::Status::fromErrno("coordinate " + url, err);
        }
        return {};
    }

private:
    int m_fd = -1;
};

}

fnd::Status FileCoordinator::coordinateWritingItemAtURL(std::string const& url, WritingOptions,
                                                        std::function<void(std::string const&)> const& accessor)
{
    ItemLock lock;
    if (auto s = lock.take(lockFileFor(url), url); !s)
        return s;
    accessor(url);
    return {};
}

fnd::Status FileCoordinator::coordinateWritingItemAtURL(
    std::string const& url1, WritingOptions, std::string const& url2, WritingOptions,
    std::function<void(std::string const&, std::string const&)> const& accessor)
{
    auto first = lockFileFor(url1);
    auto second = lockFileFor(url2);
    auto const* firstURL = &url1;
    auto const* secondURL = &url2;
    if (second < first) {
        std::swap(first, second);
        std::swap(firstURL, secondURL);
    }
    ItemLock lock1;
    if (auto s = lock1.take(first, *firstURL); !s)
        return s;
    // Two items sharing a lock file are covered by the one lock (a second flock on a new descriptor would wait
    // for the first forever).
    ItemLock lock2;
    if (second != first) {
        if (auto s = lock2.take(second, *secondURL); !s)
            return s;
    }
    accessor(url1, url2);
    return {};
}

}
