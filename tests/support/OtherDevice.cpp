/*
 * Plays a second device's changes as plain file operations below one container folder. New
 * content, whether an item or a conflicting version of one, goes through land(), while an eviction
 * is a rename and a removal or resolution a delete. Where evicted content and versions lie is
 * asked of the icloud functions, not worked out here.
 */
#include "support/OtherDevice.h"

#include <cerrno>
#include <cstdio>

#include "foundation/FileManager.h"
#include "foundation/Path.h"
#include "icloud/MetadataQuery.h"

namespace testing_support {

namespace {

// Written to a hidden temporary of the container, then renamed into place, as a finished transfer lands.
fnd::Status land(std::string const& container, std::string const& path, std::string const& bytes)
{
    auto folder = fnd::path::deletingLastPathComponent(path);
    // A failure to create the folder counts only when the folder is not there afterwards.
    if (auto made = fnd::FileManager::createDirectory(folder); !made && !fnd::FileManager::isDirectory(folder))
        return made;
    // In the container rather than the system's temporary folder, because rename() cannot move a
    // file between file systems.
    std::string temp = container + "/.incoming-" + fnd::path::lastPathComponent(path);
    if (auto written = fnd::FileManager::writeAtomically(temp, bytes); !written)
        return written;
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        return fnd::Status::fromErrno("The item cannot be put in place", errno);
    return {};
}

}

fnd::Status OtherDevice::add(std::string const& rel, std::string const& bytes) const
{
    return land(m_container, m_container + "/" + rel, bytes);
}

fnd::Status OtherDevice::remove(std::string const& rel) const
{
    return fnd::FileManager::remove(m_container + "/" + rel);
}

fnd::Status OtherDevice::evict(std::string const& rel) const
{
    std::string item = m_container + "/" + rel;
    std::string store = icloud::evictedPath(m_container, item);
    // The result is not looked at: without the folder the rename below fails and reports the
    // error.
    fnd::FileManager::createDirectory(fnd::path::deletingLastPathComponent(store));
    if (std::rename(item.c_str(), store.c_str()) != 0)
        return fnd::Status::fromErrno("The item cannot be evicted", errno);
    return {};
}

fnd::Status OtherDevice::conflict(std::string const& rel, std::string const& bytes) const
{
    std::string folder = icloud::versionsFolder(m_container, m_container + "/" + rel);
    fnd::FileManager::createDirectory(folder);
    int n = 1;
    // Takes the first free number: with 1 and 2 present, the new version becomes 3.
    while (fnd::FileManager::exists(folder + "/" + std::to_string(n)))
        ++n;
    return land(m_container, folder + "/" + std::to_string(n), bytes);
}

fnd::Status OtherDevice::resolve(std::string const& rel) const
{
    return fnd::FileManager::remove(icloud::versionsFolder(m_container, m_container + "/" + rel));
}

}
