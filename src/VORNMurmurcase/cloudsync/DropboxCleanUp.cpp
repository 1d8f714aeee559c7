// The orphan data clean-up at the end of a sync: checkForDBDataFilePresent.
#include "VORNMurmurcase/cloudsync/DropboxSync.h"

#include <sys/stat.h>

#include <unordered_set>

#include "foundation/FileManager.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

namespace cloudsync {

namespace {

bool isRegularFile(std::string const& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}

void DropboxSync::checkForDBDataFilePresent()
{
    if (m_unsettledBookmarkFile) {
        // The server's bookmark file of another size may name notes and photos that no local one does.
        m_sync.log("Dropbox clean-up: nothing removed, a bookmark file of another size was left as it was");
        return;
    }
    std::string const bookmarks = fnd::path::appendingPathComponent(m_sync.localFolder(), "Bookmarks");
    std::string const data = fnd::path::appendingPathComponent(bookmarks, "Data");
    auto const candidates = fnd::FileManager::contentsOfDirectory(data);
    if (!candidates || candidates->empty())
        return;
    auto const bookmarkNames = fnd::FileManager::contentsOfDirectory(bookmarks);
    if (!bookmarkNames) {
        m_sync.log("Dropbox clean-up: nothing removed, the bookmark folder could not be read");
        return;
    }
    // Each bookmark file is read once; the names it uses are kept by their collation key, so that a candidate is
    // looked up under the locale-aware equality without a scan.
    std::unordered_set<std::string> used;
    for (auto const& name : *bookmarkNames) {
        std::string const ext = fnd::path::pathExtension(name);
        if (ext != "bm" && ext != "BM")
            continue;
        auto const names = m_sync.dataFileNamesOfBookmark(fnd::path::appendingPathComponent(bookmarks, name));
        if (!names) {
            m_sync.log(fnd::stringWithFormat("Dropbox clean-up: nothing removed, %@ could not be read", name));
            return;
        }
        for (auto const& file : *names)
            used.insert(fnd::Locale::collationKey(file));
    }
    std::vector<std::string> remote;
    for (auto const& name : *candidates) {
        std::string const ext = fnd::path::pathExtension(name);
        if (ext != "txt" && ext != "png")
            continue;   // upper case is never removed here
        std::string const path = fnd::path::appendingPathComponent(data, name);
        if (used.count(fnd::Locale::collationKey(name)) || !isRegularFile(path))
            continue;
        remote.push_back("/Bookmarks/Data/" + name);
        fnd::FileManager::remove(path);   // a failed removal is ignored
    }
    if (!remote.empty())
        deleteDBfiles(std::move(remote), [] {});
}

}
