/*
 * Ties bookmark files to the note and photo files they name: lists those files as local or Dropbox
 * paths, takes them along into the bin and removes the ones nobody names. dataFileNames turns
 * parsed bookmarks into names, which the other functions join to a data folder. Decisions on
 * whether a file is still in use go through readBookmarkFile, which tells a broken document from
 * one without bookmarks; the plain Bookmarks constructor does not. A bookmark file must reach the
 * bin before its data files do, because the search for other users covers the live folder.
 */
#include "VORNMurmurcase/library/BookmarkUpkeep.h"

#include <climits>
#include <libxml/parser.h>

#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "VORNMurmurcase/library/FolderLayout.h"
#include "foundation/FileManager.h"
#include "foundation/Path.h"
#include "icloud/FileCoordinator.h"
#include "icloud/Ubiquity.h"

namespace lib {

namespace {

// Tells whether the bytes are well-formed XML with a root element; the root's name is not checked.
// The size limit is there because xmlReadMemory takes its length as an int.
bool parses(std::string const& bytes)
{
    if (bytes.empty() || bytes.size() > std::size_t(INT_MAX))
        return false;
    xmlDoc* doc = xmlReadMemory(bytes.data(), int(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR
                                    | XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    // The root belongs to the document, so it is tested before the document is freed.
    bool hasRoot = xmlDocGetRootElement(doc) != nullptr;
    xmlFreeDoc(doc);
    return hasRoot;
}

std::string localRoot()
{
    return LibraryLocations::getRootLocalURL();
}

std::string modeRoot(LibraryState const& state)
{
    if (state.isIcloud)
        return LibraryLocations::getRootiCloudURL().value_or("");
    return localRoot();
}

// Gives bare names, not paths. The extension is compared with its case, so "a.BM" is not listed.
std::vector<std::string> bookmarkFilesIn(std::string const& folder)
{
    std::vector<std::string> names;
    if (auto entries = fnd::FileManager::contentsOfDirectory(folder))
        for (auto& n : *entries)
            if (fnd::path::pathExtension(n) == "bm")
                names.push_back(std::move(n));
    return names;
}

bool isDataExtension(std::string const& ext)
{
    return ext == "txt" || ext == "png" || ext == "TXT" || ext == "PNG";
}

// Deletes the data files of `dataFolder` that no bookmark file of `bookmarksFolder` names.
void removeUnnamed(std::string const& bookmarksFolder, std::string const& dataFolder)
{
    // All names are gathered before the first removal, because a file unnamed by one bookmark file
    // may be named by the next.
    std::vector<std::string> named;
    for (auto const& bm : bookmarkFilesIn(bookmarksFolder)) {
        auto bookmarks = readBookmarkFile(bookmarksFolder + "/" + bm);
        // Leaves before anything is deleted: with one list of names missing, a file in use would
        // look unnamed.
        if (!bookmarks)
            return;
        for (auto& n : dataFileNames(*bookmarks))
            named.push_back(std::move(n));
    }
    auto entries = fnd::FileManager::contentsOfDirectory(dataFolder);
    if (!entries)
        return;
    for (auto const& n : *entries) {
        // Other kinds of file stay even when unnamed, and so does a mixed-case extension such as
        // "Txt".
        if (!isDataExtension(fnd::path::pathExtension(n)))
            continue;
        if (std::find(named.begin(), named.end(), n) == named.end())
            fnd::FileManager::remove(dataFolder + "/" + n);
    }
}

}

std::vector<std::string> dataFileNames(Bookmarks const& bookmarks)
{
    // Names are not made unique: a photo shared by two bookmarks is listed twice.
    std::vector<std::string> names;
    for (int i = 0; i < bookmarks.size(); ++i) {
        auto const& b = bookmarks.get_bookmark(i);
        if (!b.textPathFile.empty())
            names.push_back(Bookmarks::StringWToNSString(b.textPathFile));
        for (auto const& photo : b.photoPaths)
            names.push_back(Bookmarks::StringWToNSString(photo));
    }
    // The reader drops unsafe names already; a name that did not convert is dropped here.
    std::erase_if(names, [](std::string const& n) { return !fnd::isSafeFileName(n); });
    return names;
}

std::optional<Bookmarks> readBookmarkFile(std::string const& path)
{
    auto bytes = fnd::FileManager::readFile(path);
    // fromXml gives an empty list for broken bytes, which would pass for a file that names no
    // data, so the document is checked first and parsed a second time below.
    if (!bytes || !parses(*bytes))
        return std::nullopt;
    return Bookmarks::fromXml(*bytes);
}

std::optional<std::vector<std::string>> readDataFileNames(std::string const& path)
{
    auto bookmarks = readBookmarkFile(path);
    if (!bookmarks)
        return std::nullopt;
    return dataFileNames(*bookmarks);
}

std::optional<std::vector<std::string>> dataFilesLinkedToBookmark(LibraryState const& state, std::string const& path,
                                                                  bool local)
{
    if (!fnd::FileManager::exists(path))
        return std::nullopt;
    std::string root = modeRoot(state);
    std::vector<std::string> files;
    // The bookmark file has to stay the first entry: zipMembers takes only the entries after it.
    files.push_back(local ? path : "/" + std::string(VORNDocumentsBookmarksName) + "/" + fnd::path::lastPathComponent(path));
    std::string data = root + "/" + kBookmarksDataName;
    if (!fnd::FileManager::isDirectory(data))
        return files;
    // The lenient constructor is enough here: a bookmark file that does not parse yields no names,
    // and the list then holds just the file itself.
    for (auto const& name : dataFileNames(Bookmarks(path))) {
        // Existence is checked on the local disk for the Dropbox form too; only the path that is
        // listed differs.
        if (fnd::FileManager::exists(data + "/" + name))
            files.push_back(local ? data + "/" + name : "/" + std::string(kBookmarksDataName) + "/" + name);
    }
    return files;
}

std::vector<std::string> filesToDeleteOnDropBox(LibraryState const& state, std::string const& recordName)
{
    std::vector<std::string> paths;
    auto category = state.i_files_categories.findKeyByValue(recordName);
    // A record without a category lies in the uncategorized folder on Dropbox, so its path still
    // has a folder part.
    if (category.empty())
        category = uncategorizedName();
    paths.push_back("/" + category + "/" + recordName);
    auto bookmark = LibraryLocations::getLocalBookmarksURL(recordName);
    if (!fnd::FileManager::exists(bookmark))
        return paths;
    paths.push_back("/" + bookmarkFileRelativePath(recordName));
    std::string data = LibraryLocations::getLocalDocURL(kBookmarksDataName);
    if (!fnd::FileManager::isDirectory(data))
        return paths;
    for (auto const& name : dataFileNames(Bookmarks(bookmark)))
        if (fnd::FileManager::exists(data + "/" + name))
            paths.push_back("/" + std::string(kBookmarksDataName) + "/" + name);
    return paths;
}

bool isLocalAudioFileDorBookmark(std::string const& bookmarkPath)
{
    // The record's name keeps its own extension, as only ".bm" was added to it: "talk.mp3.bm"
    // belongs to "talk.mp3".
    auto record = fnd::path::lastPathComponent(fnd::path::deletingPathExtension(bookmarkPath));
    return fnd::isSafeFileName(record) && fnd::FileManager::exists(localRoot() + "/" + record);
}

bool isDataFileNamedElsewhere(std::string const& bookmarksFolder, std::string const& except, std::string const& name)
{
    auto exceptName = fnd::path::lastPathComponent(except);
    for (auto const& bm : bookmarkFilesIn(bookmarksFolder)) {
        // Both name and folder must match, so a bookmark file of the same name in another folder
        // does not exempt this one. Folders are compared as text and must be spelled alike; an
        // empty `except` exempts none.
        if (bm == exceptName && fnd::path::deletingLastPathComponent(except) == bookmarksFolder)
            continue;
        auto bookmarks = readBookmarkFile(bookmarksFolder + "/" + bm);
        if (!bookmarks)
            return true;   // its names are unknown: keep the file
        auto names = dataFileNames(*bookmarks);
        if (std::find(names.begin(), names.end(), name) != names.end())
            return true;
    }
    return false;
}

// The bookmark file must already have left the live folder. Otherwise it would itself be found as
// another user of its data, and each file would be copied instead of moved.
void moveDataDuringDeleteBookmarkLocal(std::string const& binnedBookmarkPath)
{
    std::string root = localRoot();
    std::string bin = root + "/" + kDeletedBookmarksDataName;
    if (!fnd::FileManager::isDirectory(bin))
        fnd::FileManager::createDirectory(bin);
    std::string data = root + "/" + kBookmarksDataName;
    std::string live = root + "/" + VORNDocumentsBookmarksName;
    for (auto const& name : dataFileNames(Bookmarks(binnedBookmarkPath))) {
        std::string from = data + "/" + name;
        // Covers a bin folder that could not be created, and a name listed twice whose file the
        // first pass has already moved.
        if (!fnd::FileManager::isDirectory(bin) || !fnd::FileManager::exists(from))
            continue;
        if (isDataFileNamedElsewhere(live, "", name))
            fnd::FileManager::copy(from, bin + "/" + name);
        else
            fnd::FileManager::move(from, bin + "/" + name);
    }
}

void moveDataDuringDeleteBookmarkiCloud(std::string const& binnedBookmarkPath)
{
    // Without a container there is no place to move from or to.
    auto root = LibraryLocations::getRootiCloudURL();
    if (!root)
        return;
    std::string bin = *root + "/" + kDeletedBookmarksDataName;
    std::string data = *root + "/" + kBookmarksDataName;
    std::string live = *root + "/" + VORNDocumentsBookmarksName;
    icloud::FileCoordinator coordinator;
    for (auto const& name : dataFileNames(Bookmarks(binnedBookmarkPath))) {
        std::string from = data + "/" + name;
        // Unlike the local variant this one does not create the bin folder: until the folder is an
        // iCloud item, the data files stay where they are.
        if (!icloud::isUbiquitousItem(bin) || !icloud::isUbiquitousItem(from))
            continue;
        bool shared = isDataFileNamedElsewhere(live, "", name);
        // The work is done on the url handed to the callback, not on `from`, since a file
        // coordinator may pass a different location.
        coordinator.coordinateWritingItemAtURL(from, icloud::FileCoordinator::WritingOptions::ForMoving,
                                               [&](std::string const& url) {
                                                   if (shared)
                                                       fnd::FileManager::copy(url, bin + "/" + name);
                                                   else
                                                       fnd::FileManager::move(url, bin + "/" + name);
                                               });
    }
}

void removeRedundantData(LibraryState const& state)
{
    if (state.isIcloud)
        return;
    std::string root = localRoot();
    removeUnnamed(root + "/" + VORNDocumentsBookmarksName, root + "/" + kBookmarksDataName);
}

void removeDeletedRedundantData(LibraryState const& state)
{
    if (state.isIcloud)
        return;
    std::string root = localRoot();
    // Here the names come from the deleted bookmark files, so a binned note stays as long as one
    // of them names it.
    removeUnnamed(root + "/" + VORNDocumentsDeletedBookmarksName, root + "/" + kDeletedBookmarksDataName);
}

}
