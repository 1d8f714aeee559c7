/*
 * Checks a proposed record name and then carries the rename through, either locally or in iCloud.
 * checkRename has to pass first; the two rename functions repeat only the test for a safe file
 * name, not the one for taken names. The move of the record itself decides success, and the
 * bookmark file follows only after it, without affecting the reported result. The local form
 * finishes before it returns and updates the category map itself, while the iCloud form works on a
 * background queue and leaves the map to its callback.
 */
#include "VORNMurmurcase/library/Rename.h"

#include "VORNMurmurcase/cloudsync/DropboxClient.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/BookmarkFiles.h"
#include "VORNMurmurcase/library/Categories.h"
#include "VORNMurmurcase/library/FolderLayout.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"
#include "icloud/FileCoordinator.h"
#include "icloud/Ubiquity.h"

namespace lib {

namespace {

// Collects names with their extensions, leaving checkRename to strip them. A null iCloud list or a
// folder that can't be read adds nothing, so then only the bin's names are tested.
std::vector<std::string> takenForRename(LibraryState const& state)
{
    std::vector<std::string> names;
    if (state.isIcloud) {
        if (state.iCloudFiles)
            for (auto const& f : *state.iCloudFiles)
                names.push_back(f.nameOfFile());
    } else if (auto entries = fnd::FileManager::contentsOfDirectory(LibraryLocations::getRootLocalURL())) {
        names = std::move(*entries);
    }
    for (auto& n : getDeletedArray(state))
        names.push_back(std::move(n));
    return names;
}

}

std::string renameErrorMessage(RenameError error)
{
    switch (error) {
    case RenameError::EmptyName: return "Please enter the string";
    case RenameError::UnsafeName: return "Invalid name";
    case RenameError::AlreadyExists: return "Already exists";
    case RenameError::CouldNotRename: return "Could not rename";
    // Listing the silent values instead of writing a default lets a compiler warn when a new
    // enumerator has no case.
    case RenameError::None:
    case RenameError::NoRow:
    case RenameError::Unchanged: break;
    }
    return "";
}

RenameError checkRename(LibraryState const& state, std::string const& oldPath, std::string const& newName, bool hidden,
                        bool forNew, std::int64_t editToolIndex, std::int64_t rows)
{
    if (newName.empty())
        return RenameError::EmptyName;
    // Valid rows run from 0 to rows - 1: with 3 rows, index 3 is already refused.
    if (!hidden && (editToolIndex < 0 || editToolIndex >= rows))
        return RenameError::NoRow;
    // Has to come before the search for taken names, which includes the record's own name and
    // would report AlreadyExists.
    if (forNew && fnd::Locale::compare(newName, fnd::path::lastPathComponent(oldPath)) == 0)
        return RenameError::Unchanged;
    // The bookmark file's name is the record's name plus ".bm", so the longer name must be usable
    // as well.
    if (!fnd::isSafeFileName(newName) || !fnd::isSafeFileName(newName + ".bm"))
        return RenameError::UnsafeName;
    // Extensions are dropped on both sides: "Talk.wav" is refused while "Talk.mp3" exists.
    auto bare = fnd::path::deletingPathExtension(newName);
    for (auto const& taken : takenForRename(state))
        if (fnd::Locale::compare(fnd::path::deletingPathExtension(taken), bare) == 0)
            return RenameError::AlreadyExists;
    return RenameError::None;
}

RenameOutcome renameTrackLocal(LibraryState& state, std::string const& oldPath, std::string const& newName,
                               DropboxUpkeep upkeep, bool needToAskNameFile, bool isAppendActive)
{
    RenameOutcome out;
    std::string oldName = fnd::path::lastPathComponent(oldPath);
    std::string folder = fnd::path::deletingLastPathComponent(oldPath);
    out.newPath = folder + "/" + newName;
    if (!fnd::isSafeFileName(newName)) {
        out.error = RenameError::UnsafeName;
        return out;
    }
    // Nothing else has been touched yet, so a failed move leaves the bookmark file, the map and
    // Dropbox as they were.
    if (!fnd::FileManager::move(oldPath, out.newPath)) {
        out.error = RenameError::CouldNotRename;
        return out;
    }
    auto& map = state.i_files_categories;
    auto dropbox = upkeep == DropboxUpkeep::Yes && state.isAutoDropBox ? cloudsync::sharedDropboxClient() : nullptr;
    if (upkeep == DropboxUpkeep::Yes && state.isAutoDropBox) {
        if (!needToAskNameFile || isAppendActive) {
            if (dropbox && dropbox->isSignedIn()) {
                // The category must be looked up under the old name, before changeValue below
                // replaces it. For "a.mp3" in "Work" renamed to "b.mp3", the remote move goes from
                // "/Work/a.mp3" to "/Work/b.mp3".
                auto category = map.findKeyByValue(oldName);
                if (category.empty())
                    category = uncategorizedName();
                dropbox->moveV2("/" + category + "/" + oldName, "/" + category + "/" + newName,
                                [](DropboxClient::Reply const&) {});
            }
        } else {
            out.autoSaveNewPath = true;
        }
    }
    renameBookmarkFile(folder + "/" + bookmarkFileRelativePath(oldName), newName,
                       dropbox ? DropboxMove::Yes : DropboxMove::No);
    map.changeValue(oldName, newName);
    storeCategories(state);
    return out;
}

void renameTrackiCloud(std::string const& oldPath, std::string const& newName,
                       std::function<void(bool ok, std::string const& newPath)> done)
{
    auto newPath = LibraryLocations::getDocURL(newName);
    if (!newPath || !fnd::isSafeFileName(newName)) {
        // Failure is also reported through the main queue, so `done` does not run inside this
        // call.
        fnd::DispatchQueue::main().async([done] { done(false, ""); });
        return;
    }
    std::string oldName = fnd::path::lastPathComponent(oldPath);
    fnd::DispatchQueue::global().async([oldPath, oldName, newName, newPath = *newPath, done] {
        icloud::FileCoordinator coordinator;
        bool ok = false;
        coordinator.coordinateWritingItemAtURL(oldPath, icloud::FileCoordinator::WritingOptions::ForMoving,
                                               [&](std::string const& url) {
                                                   // Moves the path the coordinator hands over, which
                                                   // may differ from the one requested. `ok` is read
                                                   // right after the call, so this relies on the
                                                   // coordinator running the block before it returns.
                                                   ok = bool(fnd::FileManager::move(url, newPath));
                                               });
        // The result of the bookmark move is dropped: once the record has moved, `done` reports
        // success.
        if (ok) {
            auto oldBookmark = LibraryLocations::getBookmarksURL(oldName);
            auto newBookmark = LibraryLocations::getBookmarksURL(newName);
            if (oldBookmark && newBookmark && icloud::isUbiquitousItem(*oldBookmark))
                coordinator.coordinateWritingItemAtURL(*oldBookmark, icloud::FileCoordinator::WritingOptions::ForMoving,
                                                       [&](std::string const& url) {
                                                           fnd::FileManager::move(url, *newBookmark);
                                                       });
        }
        fnd::DispatchQueue::main().async([done, ok, newPath] { done(ok, ok ? newPath : std::string()); });
    });
}

}
