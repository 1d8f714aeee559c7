/*
 * Turns names and relative paths into full paths below the iCloud root and the local root, and
 * lists the files of the local library. The path functions go through the two root functions,
 * which look up their root on first use and keep it under one mutex. iCloud paths are nullopt as
 * long as there is no container, while local paths are plain text and say nothing about whether a
 * file exists.
 */
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"

#include <mutex>

#include <sys/stat.h>

#include "VORNMurmurcase/library/FolderLayout.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Path.h"
#include "icloud/Ubiquity.h"

namespace {

// Both roots are filled at most once under the mutex and never change afterwards (until a test resets them).
std::mutex g_mutex;
std::optional<std::string> g_docPathiCloud;
std::optional<std::string> g_docPathLocal;

// "Deleted" and "/Deleted" give the same result, and an empty path gives the root without a
// trailing slash.
std::string appended(std::string const& root, std::string const& path)
{
    if (path.empty())
        return root;
    return path.front() == '/' ? root + path : root + "/" + path;
}

// The comparison is exact, so callers list each spelling they accept; "Mp3" does not match a list
// of "mp3" and "MP3".
bool isOneOf(std::string const& ext, std::initializer_list<char const*> exts)
{
    for (auto const* e : exts)
        if (ext == e)
            return true;
    return false;
}

// Looks at the folder itself and not below it. A folder that cannot be read gives an empty list,
// just like an empty one.
std::vector<std::string> listed(std::string const& folder, std::initializer_list<char const*> exts)
{
    std::vector<std::string> names;
    if (auto entries = fnd::FileManager::contentsOfDirectory(folder)) {
        for (auto& n : *entries) {
            struct stat st;
            // Only regular files are records: a link or special file of that name is not one.
            if (isOneOf(fnd::path::pathExtension(n), exts)
                && ::lstat(fnd::path::appendingPathComponent(folder, n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(std::move(n));
        }
    }
    return names;
}

// Records never lie in Deleted/Bookmarks/Data (no category can be named "Bookmarks/Data"), so the walk does not
// go in there; it keeps only "mp3" and "wav" files.
std::vector<std::string> binnedRecords(bool fullPaths)
{
    std::vector<std::string> out;
    fnd::FileManager::enumerate(LibraryLocations::getLocalDocURL(VORNDocumentsDeletedName),
                                [&](std::string const& rel, fnd::FileAttributes const& attrs) {
                                    // Paths here are relative to the bin, and only the data folder
                                    // is skipped; the "Bookmarks" folder around it is still
                                    // entered.
                                    if (attrs.isDirectory)
                                        return rel == lib::kBookmarksDataName ? fnd::Enumerate::SkipDescendants
                                                                              : fnd::Enumerate::Continue;
                                    // Even the full form is relative to the bin: "Work/Memo.mp3"
                                    // against "Memo.mp3". The short form can hold the same name
                                    // twice when two categories share it.
                                    if (attrs.isRegularFile && isOneOf(fnd::path::pathExtension(rel), { "mp3", "wav" }))
                                        out.push_back(fullPaths ? rel : fnd::path::lastPathComponent(rel));
                                    return fnd::Enumerate::Continue;
                                });
    return out;
}

}

std::optional<std::string> LibraryLocations::getRootiCloudURL()
{
    // The mutex is not recursive, so nothing called while it is held may come back to either root
    // function.
    std::lock_guard lock(g_mutex);
    if (g_docPathiCloud)
        return g_docPathiCloud;
    // Only success is remembered: after a failed lookup the next call asks again, so a container
    // that appears later is still found.
    auto container = icloud::ubiquityContainerURL();
    if (!container)
        return std::nullopt;
    g_docPathiCloud = fnd::path::appendingPathComponent(*container, VORNDocumentsDirectoryName);
    return g_docPathiCloud;
}

std::string LibraryLocations::getRootLocalURL()
{
    std::lock_guard lock(g_mutex);
    if (!g_docPathLocal)
        g_docPathLocal = fnd::Locations::documents();
    // The copy is made while the lock is still held, so callers never hold a reference to the
    // shared string.
    return *g_docPathLocal;
}

std::optional<std::string> LibraryLocations::getDocURL(std::string const& path)
{
    auto root = getRootiCloudURL();
    if (!root)
        return std::nullopt;
    return appended(*root, path);
}

std::string LibraryLocations::getLocalDocURL(std::string const& path)
{
    return appended(getRootLocalURL(), path);
}

// Uses the same relative path as the local variant, which is what pairs a local bookmark file with
// its iCloud counterpart.
std::optional<std::string> LibraryLocations::getBookmarksURL(std::string const& recordName)
{
    return getDocURL(lib::bookmarkFileRelativePath(recordName));
}

std::string LibraryLocations::getLocalBookmarksURL(std::string const& recordName)
{
    return getLocalDocURL(lib::bookmarkFileRelativePath(recordName));
}

std::vector<std::string> LibraryLocations::getLocalArrayAudioFiles()
{
    return listed(getRootLocalURL(), { "mp3", "wav", "MP3", "WAV" });
}

std::vector<std::string> LibraryLocations::getLocalDataFiles()
{
    return listed(getLocalDocURL(lib::kBookmarksDataName), { "txt", "png", "TXT", "PNG" });
}

std::vector<std::string> LibraryLocations::getLocalDeletedDataFiles()
{
    return listed(getLocalDocURL(lib::kDeletedBookmarksDataName), { "txt", "png", "TXT", "PNG" });
}

std::vector<std::string> LibraryLocations::getDeletedLocalArray()
{
    return binnedRecords(false);
}

std::vector<std::string> LibraryLocations::getDeletedLocalFullArray()
{
    return binnedRecords(true);
}

// Paths handed out earlier are copies and keep pointing below the old roots.
void LibraryLocations::resetForTesting()
{
    std::lock_guard lock(g_mutex);
    g_docPathiCloud.reset();
    g_docPathLocal.reset();
}
