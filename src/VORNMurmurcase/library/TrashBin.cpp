/*
 * Moves records into the bin, lists what it holds, and puts entries back or deletes them for good,
 * with separate paths for local and iCloud storage. A binned record lies in a folder named after
 * its category, which is how the category is recovered later, while bookmark files and their data
 * files are kept in folders of their own. The record's file is handled as the item that decides
 * success; its bookmark file and then the data files follow. Data files can be shared between
 * bookmark files, so they are copied or kept as long as another one names them. Local operations
 * finish before returning, whereas iCloud work runs on queues and reports on the main thread, with
 * BinRun taking one entry at a time.
 */
#include "VORNMurmurcase/library/TrashBin.h"

#include <algorithm>
#include <cerrno>

#include "VORNMurmurcase/cloudsync/CloudFolders.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/BookmarkUpkeep.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "VORNMurmurcase/library/FolderLayout.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "icloud/FileCoordinator.h"
#include "icloud/Ubiquity.h"

namespace lib {

namespace {

using Options = icloud::FileCoordinator::WritingOptions;

std::string join(std::string const& a, std::string const& b)
{
    return a + "/" + b;
}

// A data file of a bookmark file travels between two data folders: copied when another bookmark file of
// `otherBookmarks` still names it, moved otherwise. A destination that exists is never replaced.
void carryData(std::string const& bookmarkPath, std::string const& fromData, std::string const& toData,
               std::string const& otherBookmarks, bool coordinated)
{
    icloud::FileCoordinator coordinator;
    // The names are read out of the bookmark file, so it must exist at `bookmarkPath` when this
    // runs. The put-back callers move it first and pass its new location.
    for (auto const& name : dataFileNames(Bookmarks(bookmarkPath))) {
        std::string from = join(fromData, name);
        if (coordinated ? !icloud::isUbiquitousItem(from) : !fnd::FileManager::exists(from))
            continue;
        // With two binned bookmark files naming one data file, putting the first back copies the
        // data, so the second still finds it in the bin.
        bool shared = isDataFileNamedElsewhere(otherBookmarks, bookmarkPath, name);
        auto carry = [&](std::string const& source) {
            if (shared)
                fnd::FileManager::copy(source, join(toData, name));
            else
                fnd::FileManager::move(source, join(toData, name));
        };
        if (coordinated)
            coordinator.coordinateWritingItemAtURL(from, Options::ForMoving, carry);
        else
            carry(from);
    }
}

// Removes the bin data of a binned bookmark file that no other binned bookmark file names.
void dropData(std::string const& bookmarkPath, std::string const& binData, std::string const& binBookmarks,
              bool coordinated)
{
    icloud::FileCoordinator coordinator;
    // The bookmark file is the only source of these names here, so callers remove it after this
    // function and not before.
    for (auto const& name : dataFileNames(Bookmarks(bookmarkPath))) {
        std::string path = join(binData, name);
        if (coordinated ? !icloud::isUbiquitousItem(path) : !fnd::FileManager::exists(path))
            continue;
        // Shared data stays until the last binned bookmark file that names it is deleted. If A and
        // B both name one file, deleting A keeps it and deleting B later removes it.
        if (isDataFileNamedElsewhere(binBookmarks, bookmarkPath, name))
            continue;
        if (!coordinated) {
            fnd::FileManager::remove(path);
            continue;
        }
        coordinator.coordinateWritingItemAtURL(path, Options::ForDeleting, [&](std::string const& url) {
            if (!fnd::FileManager::remove(url))
                fnd::log("Failed to -delete file: %s", name);
        });
    }
}

// Only appends to the paths already waiting; no deletion is started here.
void queueDropboxDeletions(LibraryState const& state, std::string const& name, DropboxDeleteQueue& queue)
{
    for (auto& p : filesToDeleteOnDropBox(state, name))
        queue.paths.push_back(std::move(p));
}

// The first entry of the bookmark list whose last component without its extension is `name`.
template <typename Range, typename PathOf>
std::string bookmarkFor(Range const& candidates, PathOf pathOf, std::string const& name)
{
    // `name` keeps the record's own extension, because only ".bm" is stripped from the candidate:
    // "a.mp3.bm" becomes "a.mp3" and matches the record "a.mp3". Without a match the result is
    // empty, which the put-back and delete code reads as "no bookmark file".
    for (auto const& c : candidates) {
        std::string path = pathOf(c);
        if (fnd::Locale::compare(fnd::path::deletingPathExtension(fnd::path::lastPathComponent(path)), name) == 0)
            return path;
    }
    return "";
}

}

// A record without a category and one under the uncategorized label share a fixed folder, so the
// label itself is not used as a folder name. categoryOfBinFolder is the way back: "" maps to
// kUncategorizedBinFolder, and that maps to uncategorizedName().
std::string binFolderForCategory(std::string const& category)
{
    return category.empty() || isUncategorizedBinCategory(category) ? kUncategorizedBinFolder : category;
}

bool isUncategorizedBinCategory(std::string const& category)
{
    return fnd::Locale::compare(category, uncategorizedName()) == 0;
}

// Accepts the fixed folder as well as a folder that carries the label itself, so both are listed
// as uncategorized. Any other folder name is the category unchanged.
std::string categoryOfBinFolder(std::string const& folder)
{
    if (folder == kUncategorizedBinFolder || isUncategorizedBinCategory(folder))
        return uncategorizedName();
    return folder;
}

// --- Deleting into the bin --------------------------------------------------------------------------------------

bool deleteTrackLocal(LibraryState& state, std::string const& path, DropboxDeleteQueue queue, bool& startDeletions)
{
    // Set before the first return, so the caller's flag is defined on failure too.
    startDeletions = false;
    std::string root = LibraryLocations::getRootLocalURL();
    std::string name = fnd::path::lastPathComponent(path);
    // Only a record lying directly in the library folder is accepted; a path inside a subfolder is
    // refused before anything moves.
    if (!fnd::isSafeFileName(name) || fnd::path::deletingLastPathComponent(path) != root)
        return false;
    auto& map = state.i_files_categories;
    // The category has to be read while the map still holds the name; removeValue comes further
    // down.
    std::string binFolder = join(root, join(VORNDocumentsDeletedName, binFolderForCategory(map.findKeyByValue(name))));
    if (!fnd::FileManager::isDirectory(binFolder))
        fnd::FileManager::createDirectory(binFolder);
    std::string binned = join(binFolder, name);
    // Everything after this line assumes the record is in the bin. On failure the map entry and
    // the bookmark file stay with the record, which is still in the library.
    if (!fnd::FileManager::move(path, binned))
        return false;
    if (state.isAutoDropBox)
        queueDropboxDeletions(state, name, queue);
    // The modification date now serves as the time of deletion: gettingDeletetInfo reads it back
    // and the bin list is sorted by it. Without this line a record would be sorted by its last
    // edit.
    fnd::FileManager::setModificationDate(binned, fnd::Date::now());
    map.removeValue(name);

    std::string binBookmarks = join(root, VORNDocumentsDeletedBookmarksName);
    if (!fnd::FileManager::isDirectory(binBookmarks))
        fnd::FileManager::createDirectory(binBookmarks);
    std::string bookmark = LibraryLocations::getLocalBookmarksURL(name);
    std::string binnedBookmark = join(binBookmarks, name + ".bm");
    // The data files follow only when the bookmark file has really moved, and they are found
    // through its new path. A failure here does not change the result, since the record is already
    // in the bin.
    if (fnd::FileManager::exists(bookmark) && fnd::FileManager::move(bookmark, binnedBookmark))
        moveDataDuringDeleteBookmarkLocal(binnedBookmark);
    startDeletions = state.isAutoDropBox && !queue.paths.empty();
    return true;
}

// The category comes from the caller because this function has no access to the library state.
// `recordMoved` runs once the record is in the bin and `finished` after the bookmark work; if the
// root is missing, the name is refused or the record can't be moved, neither is called.
void deleteTrackiCloud(std::string const& path, std::string const& category,
                       std::function<void(std::string const& name)> recordMoved,
                       std::function<void(std::string const& name)> finished)
{
    auto root = LibraryLocations::getRootiCloudURL();
    std::string name = fnd::path::lastPathComponent(path);
    if (!root || !fnd::isSafeFileName(name))
        return;
    std::string binFolder = join(*root, join(VORNDocumentsDeletedName, binFolderForCategory(category)));
    std::string binBookmarks = join(*root, VORNDocumentsDeletedBookmarksName);
    std::string binData = join(*root, kDeletedBookmarksDataName);
    for (auto const& folder : { binFolder, binData })
        if (!icloud::isUbiquitousItem(folder))
            cloudsync::createIcloudDir(folder);
    // Queued after the folders, on the same serial queue.
    cloudsync::iCloudFileQueue().async([root = *root, path, name, binFolder, binBookmarks, recordMoved, finished] {
        icloud::FileCoordinator coordinator;
        bool moved = false;
        coordinator.coordinateWritingItemAtURL(path, Options::ForMoving, [&](std::string const& url) {
            moved = bool(fnd::FileManager::move(url, join(binFolder, name)));
        });
        if (!moved) {
            fnd::log("Failed to move-delete file: %s", name);
            return;
        }
        // Posted before the bookmark work, so the screen need not wait for it. The main queue
        // keeps its order, so this arrives ahead of `finished`.
        fnd::DispatchQueue::main().async([recordMoved, name] { recordMoved(name); });
        if (!icloud::isUbiquitousItem(binBookmarks))
            fnd::FileManager::createDirectory(binBookmarks);
        std::string bookmark = join(root, bookmarkFileRelativePath(name));
        std::string binnedBookmark = join(binBookmarks, name + ".bm");
        if (icloud::isUbiquitousItem(bookmark)) {
            bool bookmarkMoved = false;
            coordinator.coordinateWritingItemAtURL(bookmark, Options::ForMoving, [&](std::string const& url) {
                bookmarkMoved = bool(fnd::FileManager::move(url, binnedBookmark));
            });
            // The data step reads the bookmark file at its binned path, so it makes sense only
            // after a successful move.
            if (bookmarkMoved)
                moveDataDuringDeleteBookmarkiCloud(binnedBookmark);
        }
        // Reached whether or not a bookmark file existed or could be moved; it says that the work
        // has ended, not that each part succeeded.
        fnd::DispatchQueue::main().async([finished, name] { finished(name); });
    });
}

// --- The bin list -----------------------------------------------------------------------------------------------

BinList gettingDeletetInfo()
{
    // The trailing slash lets the relative paths from the enumeration be appended directly.
    std::string bin = LibraryLocations::getLocalDocURL(VORNDocumentsDeletedName) + "/";
    std::vector<std::string> bookmarks;
    // The bookmark files are gathered first so that each record found in the second pass can be
    // matched against the full list.
    fnd::FileManager::enumerate(bin + VORNDocumentsBookmarksName, [&](std::string const& rel, fnd::FileAttributes const& a) {
        if (!a.isDirectory)
            bookmarks.push_back(bin + VORNDocumentsBookmarksName + "/" + rel);
        return fnd::Enumerate::Continue;
    });
    BinList list;
    fnd::FileManager::enumerate(bin, [&](std::string const& rel, fnd::FileAttributes const& attrs) {
        // Bookmark files are already collected, so their folder is not entered again; other
        // folders are, because the records lie inside them.
        if (attrs.isDirectory)
            return rel == VORNDocumentsBookmarksName ? fnd::Enumerate::SkipDescendants : fnd::Enumerate::Continue;
        auto ext = fnd::path::pathExtension(rel);
        auto slash = rel.find('/');
        // The comparison is exact, so "a.MP3" is not listed. A file directly in the bin has no
        // slash in its relative path, hence no category folder to read, and is passed over.
        if ((ext != "mp3" && ext != "wav") || slash == std::string::npos)
            return fnd::Enumerate::Continue;
        std::string name = fnd::path::lastPathComponent(rel);
        // For "Work/a.mp3" the category comes from "Work", the part before the first slash, and
        // the name is "a.mp3". The directory is built from the whole relative path, so a deeper
        // file keeps its real location.
        auto entry = std::make_shared<TTrackrInfoDeleted>(
            name, bin + fnd::path::deletingLastPathComponent(rel), categoryOfBinFolder(rel.substr(0, slash)),
            bookmarkFor(bookmarks, [](std::string const& p) { return p; }, name));
        entry->setCreationDate(attrs.modificationDate);
        list.push_back(std::move(entry));
        return fnd::Enumerate::Continue;
    });
    sortBinNewestFirst(list);
    return list;
}

// Works from lists the caller already has instead of enumerating the bin. The category is taken
// from the folder directly above the record, since these are full paths and not paths relative to
// the bin.
BinList gettingDeletetIcloudInfo(std::vector<FileRepresentation> const& deleted,
                                 std::vector<FileRepresentation> const& bookmarks)
{
    BinList list;
    for (auto const& f : deleted) {
        std::string const& path = f.URL();
        auto ext = fnd::path::pathExtension(fnd::path::lastPathComponent(path));
        if ((ext != "mp3" && ext != "wav") || path.find('/') == std::string::npos)
            continue;
        std::string dir = fnd::path::deletingLastPathComponent(path);
        std::string name = fnd::path::lastPathComponent(path);
        auto entry = std::make_shared<TTrackrInfoDeleted>(
            name, dir, categoryOfBinFolder(fnd::path::lastPathComponent(dir)),
            bookmarkFor(bookmarks, [](FileRepresentation const& b) { return b.URL(); }, name));
        auto attrs = fnd::FileManager::attributes(path);
        // A record whose attributes can't be read still gets an entry, with a default date.
        entry->setCreationDate(attrs ? attrs->modificationDate : fnd::Date {});
        list.push_back(std::move(entry));
    }
    sortBinNewestFirst(list);
    return list;
}

// Entries with equal dates keep the order in which they were found. The comparison must stay
// strict, because with ">=" equal dates would break the ordering that std::stable_sort requires.
void sortBinNewestFirst(BinList& list)
{
    std::stable_sort(list.begin(), list.end(), [](auto const& a, auto const& b) {
        return a->creationDate() > b->creationDate();
    });
}

// --- Putting back and deleting for ever ------------------------------------------------------------------------

void putBackDataFromBookmarkLocal(std::string const& bookmarkPath)
{
    // `bookmarkPath` is the restored location, outside the bin. The search for other users of the
    // data still looks at the binned bookmark files, because those are the ones that would lose
    // it.
    std::string root = LibraryLocations::getRootLocalURL();
    std::string binData = join(root, kDeletedBookmarksDataName);
    if (!fnd::FileManager::isDirectory(binData))
        return;
    std::string data = join(root, kBookmarksDataName);
    if (!fnd::FileManager::isDirectory(data))
        fnd::FileManager::createDirectory(data);
    carryData(bookmarkPath, binData, data, join(root, VORNDocumentsDeletedBookmarksName), false);
}

bool putBackTrack(TTrackrInfoDeleted const& entry, PutBackHost const& host)
{
    std::string root = LibraryLocations::getRootLocalURL();
    std::string destination = join(root, entry.name());
    // The name is tested before the move, so one that can't be a single path component never
    // reaches the file system. After a failure here the entry's bookmark file is still in the bin.
    if (!fnd::isSafeFileName(entry.name()) || !fnd::FileManager::move(entry.getFileName(), destination))
        return false;
    // A bookmark file that can't be moved does not undo the put-back; its data files then stay in
    // the bin with it.
    if (!entry.bookmarkPath().empty()) {
        std::string bookmark = join(root, bookmarkFileRelativePath(entry.name()));
        if (fnd::FileManager::move(entry.bookmarkPath(), bookmark))
            putBackDataFromBookmarkLocal(bookmark);
    }
    // The category may have been removed while the record was in the bin. It is added again before
    // the import below files the record under it; the uncategorized label needs no key.
    auto const& keys = host.categories.keyArr();
    if (!isUncategorizedBinCategory(entry.category())
        && std::find(keys.begin(), keys.end(), entry.category()) == keys.end())
        host.categories.addKey(entry.category());
    host.importTrackToCategory(destination, entry.category());
    return true;
}

// Call this while the bookmark file still exists, as deleteBinnedTrack does, because the data
// names are read from it.
void deleteDataForBookmarkLocal(std::string const& bookmarkPath)
{
    std::string root = LibraryLocations::getRootLocalURL();
    std::string binData = join(root, kDeletedBookmarksDataName);
    if (!fnd::FileManager::isDirectory(binData))
        return;
    dropData(bookmarkPath, binData, join(root, VORNDocumentsDeletedBookmarksName), false);
}

bool deleteBinnedTrack(TTrackrInfoDeleted const& entry)
{
    if (!entry.bookmarkPath().empty() && fnd::FileManager::exists(entry.bookmarkPath())) {
        deleteDataForBookmarkLocal(entry.bookmarkPath());
        fnd::FileManager::remove(entry.bookmarkPath());
    }
    fnd::FileManager::remove(entry.getFileName());
    // Success means that the record is no longer there, not that this call removed it: a file that
    // was already gone counts as deleted. The bookmark file has been dealt with by then, even when
    // the record remains.
    return !fnd::FileManager::exists(entry.getFileName());
}

int putBackChecked(BinList& list, PutBackHost const& host)
{
    int failed = 0;
    // Walking backwards keeps the indexes valid, since erasing shifts only entries that were
    // already visited. With 3 entries the loop sees 2, 1 and 0; with none, the test fails before
    // the body runs. Entries that fail stay in the list, still checked, and the walk goes on to
    // the others.
    for (auto i = list.size(); i-- > 0;) {
        if (!list[i]->isChecked())
            continue;
        if (putBackTrack(*list[i], host))
            list.erase(list.begin() + std::ptrdiff_t(i));
        else
            ++failed;
    }
    return failed;
}

// Uses the same backward walk as putBackChecked, and returns how many checked entries could not be
// deleted and so remain in the list.
int deleteChecked(BinList& list)
{
    int failed = 0;
    for (auto i = list.size(); i-- > 0;) {
        if (!list[i]->isChecked())
            continue;
        if (deleteBinnedTrack(*list[i]))
            list.erase(list.begin() + std::ptrdiff_t(i));
        else
            ++failed;
    }
    return failed;
}

// --- The iCloud runs ----------------------------------------------------------------------------------------------

BinRun::BinRun(Kind kind, std::shared_ptr<BinList> list, Host host)
    : m_kind(kind), m_list(std::move(list)), m_host(std::move(host))
{
}

// The first step runs here and not in the constructor because shared_from_this needs an owning
// shared_ptr to exist. The queued blocks hold that pointer too, so the run stays alive even if the
// caller drops the returned one.
std::shared_ptr<BinRun> BinRun::start(Kind kind, std::shared_ptr<BinList> list, Host host)
{
    std::shared_ptr<BinRun> run(new BinRun(kind, std::move(list), std::move(host)));
    run->step();
    return run;
}

// Handles the first checked entry and queues its file work; stepDone removes it and calls back
// here, so the checked entries shrink by one each round. The search starts afresh every time, so
// the list may change between rounds.
void BinRun::step()
{
    auto it = std::find_if(m_list->begin(), m_list->end(), [](auto const& e) { return e->isChecked(); });
    auto root = LibraryLocations::getRootiCloudURL();
    // Covers both ends of a run. With no checked entry left, or an empty list, `finished` gets
    // false; with one left but no iCloud root, it gets true.
    if (it == m_list->end() || !root) {
        auto self = shared_from_this();
        fnd::DispatchQueue::main().async([self, failed = it != m_list->end()] { self->m_host.finished(failed); });
        return;
    }
    // The worker reads only copies; the entry itself changes on the main thread.
    auto entry = *it;
    auto self = shared_from_this();
    auto record = entry->getFileName();
    auto bookmarkPath = entry->bookmarkPath();
    auto name = entry->name();
    fnd::DispatchQueue::global().async([self, entry, root = *root, record, bookmarkPath, name, kind = m_kind] {
        icloud::FileCoordinator coordinator;
        bool ok = false;
        std::string destination = join(root, name);
        if (kind == Kind::PutBack) {
            // An unsafe name skips the move and leaves `ok` false, which ends the run in stepDone.
            if (fnd::isSafeFileName(name))
                coordinator.coordinateWritingItemAtURL(record, Options::ForMoving, [&](std::string const& url) {
                    ok = bool(fnd::FileManager::move(url, destination));
                });
            if (ok && !bookmarkPath.empty()) {
                std::string bookmark = join(root, bookmarkFileRelativePath(name));
                if (!icloud::isUbiquitousItem(join(root, VORNDocumentsBookmarksName)))
                    fnd::FileManager::createDirectory(join(root, VORNDocumentsBookmarksName));
                bool moved = false;
                coordinator.coordinateWritingItemAtURL(bookmarkPath, Options::ForMoving, [&](std::string const& url) {
                    moved = bool(fnd::FileManager::move(url, bookmark));
                });
                std::string binData = join(root, kDeletedBookmarksDataName);
                // The bookmark file is already at its new place, so carryData reads it there and
                // compares it with those still in the bin.
                if (moved && icloud::isUbiquitousItem(binData)) {
                    std::string data = join(root, kBookmarksDataName);
                    if (!icloud::isUbiquitousItem(data))
                        fnd::FileManager::createDirectory(data);
                    carryData(bookmark, binData, data, join(root, VORNDocumentsDeletedBookmarksName), true);
                }
            }
        } else {
            auto status = coordinator.coordinateWritingItemAtURL(record, Options::ForDeleting, [&](std::string const& url) {
                ok = bool(fnd::FileManager::remove(url));
                if (!ok)
                    fnd::log("Failed to -delete2 file: %s", name);
            });
            // Unlike the local delete, the record goes first here, and its bookmark file and data
            // are left alone if that fails. The data is dropped before the bookmark file because
            // the file holds the names.
            if (ok && !bookmarkPath.empty()) {
                std::string binData = join(root, kDeletedBookmarksDataName);
                if (icloud::isUbiquitousItem(binData))
                    dropData(bookmarkPath, binData, join(root, VORNDocumentsDeletedBookmarksName), true);
                coordinator.coordinateWritingItemAtURL(bookmarkPath, Options::ForDeleting, [&](std::string const& url) {
                    if (!fnd::FileManager::remove(url))
                        fnd::log("Failed to -delete file: %s", fnd::path::lastPathComponent(url));
                });
            }
            (void)status;
        }
        fnd::DispatchQueue::main().async([self, entry, destination, ok] { self->stepDone(entry, destination, ok); });
    });
}

// Runs on the main thread. The first failure ends the run, leaving that entry and the remaining
// checked ones in the list, whereas putBackChecked and deleteChecked carry on past a failure.
void BinRun::stepDone(std::shared_ptr<TTrackrInfoDeleted> entry, std::string destination, bool ok)
{
    if (!ok) {
        m_host.finished(true);
        return;
    }
    m_host.entryDone(*entry, destination);
    // Must happen before step(), which would otherwise find the same checked entry again. The
    // match is by pointer, so another entry with the same name is not affected.
    std::erase(*m_list, entry);
    step();
}

// Builds a new list instead of changing the shared one, so whoever still holds the old list sees
// it unchanged. Only the first match is removed; without a match the result is an equal copy, and
// a null list comes back as null.
FileRepresentationList removingByName(FileRepresentationList const& list, std::string const& name)
{
    if (!list)
        return list;
    auto copy = std::make_shared<std::vector<FileRepresentation>>(*list);
    auto it = std::find_if(copy->begin(), copy->end(),
                           [&](FileRepresentation const& f) { return fnd::Locale::compare(f.nameOfFile(), name) == 0; });
    if (it != copy->end())
        copy->erase(it);
    return copy;
}

}
