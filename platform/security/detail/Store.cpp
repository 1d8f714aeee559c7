#include "security/detail/Store.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Path.h"

namespace sec::detail {

namespace {

std::mutex g_mutex;   // one read-modify-write at a time in this process

// Holds an advisory lock beside the store for the length of one read or update.
class FileLock {
public:
    explicit FileLock(std::string const& storePath)
    {
        auto lockPath = storePath + ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileLock(FileLock const&) = delete;
    FileLock& operator=(FileLock const&) = delete;

private:
    int m_fd = -1;
};

// The folder is checked at every open, not only when it is made: another user's folder, or a link in its place,
// is refused; one opened to others is closed again.
fnd::Status makeFolder(std::string const& path)
{
    auto folder = fnd::path::deletingLastPathComponent(path);
    if (folder.empty())
        return {};
    return fnd::FileManager::createPrivateDirectory(folder);
}

// Reads the file with the locks held; `status` reports a file that exists but could not be read.
fnd::Dictionary load(std::string const& path, fnd::Status* status)
{
    fnd::Status readStatus;
    auto text = fnd::FileManager::readFile(path, &readStatus);
    if (!text) {
        if (readStatus.code == ENOENT)
            return {};
        if (status)
            *status = readStatus;
        return {};
    }
    auto parsed = fnd::Value::fromJson(*text);
    if (parsed && parsed->isDictionary())
        return parsed->dictionaryValue();
    // Keep the damaged file for inspection rather than overwrite it with the next change; when it cannot be moved
    // away, writes fail.
    fnd::Status moved;
    auto aside = fnd::FileManager::moveAside(path, ".unreadable", &moved);
    if (!aside) {
        if (status)
            *status = moved;
        return {};
    }
    fnd::logLine("Secure store unreadable, kept as " + *aside);
    return {};
}

}

PrivateStore::PrivateStore(std::string path) : m_path(std::move(path)) {}

fnd::Dictionary PrivateStore::read(fnd::Status* status) const
{
    std::lock_guard lock(g_mutex);
    if (auto made = makeFolder(m_path); !made) {
        if (status)
            *status = made;
        return {};
    }
    FileLock fileLock(m_path);
    return load(m_path, status);
}

fnd::Status PrivateStore::update(std::function<bool(fnd::Dictionary&)> const& change)
{
    std::lock_guard lock(g_mutex);
    if (auto made = makeFolder(m_path); !made)
        return made;
    FileLock fileLock(m_path);
    fnd::Status status;
    auto values = load(m_path, &status);
    if (!status)
        return status;   // never overwrite a store that exists but could not be read
    if (!change(values))
        return {};
    return fnd::FileManager::writeAtomically(m_path, fnd::Value(std::move(values)).toJson(), 0600);
}

}
