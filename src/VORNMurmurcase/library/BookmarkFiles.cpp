/*
 * Rebuilds or moves a record's bookmark file when the record is cut, trimmed, merged or renamed.
 * Cut, trim and merge read the bookmarks into memory, add them one by one to a Bookmarks object
 * through addCopy and save the whole, so Bookmarks::add settles order, duplicates and route.
 * Renaming moves the local file first and only then asks Dropbox to follow.
 */
#include "VORNMurmurcase/library/BookmarkFiles.h"

#include <cmath>
#include <optional>

#include "VORNMurmurcase/cloudsync/DropboxClient.h"
#include "VORNMurmurcase/library/BookmarkUpkeep.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "VORNMurmurcase/library/FolderLayout.h"
#include "foundation/FileManager.h"
#include "foundation/Path.h"

namespace lib {

namespace {

// The new position of a bookmark at `p` ms under the edit, or nullopt when the edit drops it.
std::optional<std::int32_t> editedPosition(std::int32_t p, float start, float stop, RecordEdit edit)
{
    float fp = float(p);
    if (edit == RecordEdit::Cut) {
        // A cut drops bookmarks on either of its edges, and also one at 0.
        if (fp >= 1 && fp < start)
            return p;
        // Cutting 1000 to 3000 takes a bookmark at 5000 to 3000.
        if (fp > stop)
            return std::int32_t(std::trunc(fp - (stop - start)));
        return std::nullopt;
    }
    // Both edges stay: trimming to 1000 to 3000 takes 1000 to 0 and 3000 to 2000.
    if (fp >= start && fp <= stop)
        return std::int32_t(std::trunc(fp - start));
    return std::nullopt;
}

// Adds `b` at `position` with its name, route membership, note and photos.
void addCopy(Bookmarks& to, Bookmarks::Bookmark const& b, std::int32_t position, std::int32_t isDefault)
{
    // Only membership of the route is passed on; `add` appends to the route, so the slot number is
    // given anew.
    to.add(position, b.name, b.route != -1, isDefault, b.textPathFile, b.photoPaths);
}

}

bool transitionBookmarks(std::string const& sourceBookmarkFile, std::string const& newBookmarkFile, float startMs,
                         float stopMs, RecordEdit edit)
{
    if (!fnd::FileManager::exists(sourceBookmarkFile))
        return false;
    if (!fnd::FileManager::copy(sourceBookmarkFile, newBookmarkFile, fnd::Replace::No).ok
        || !fnd::FileManager::exists(newBookmarkFile))
        return false;
    Bookmarks copied(newBookmarkFile);
    // Filled from empty, which renumbers the route; of two bookmarks that land on one position the
    // first stays.
    Bookmarks kept;
    for (int i = 0; i < copied.size(); ++i) {
        auto const& b = copied.get_bookmark(i);
        if (auto position = editedPosition(b.position, startMs, stopMs, edit))
            addCopy(kept, b, *position, b.isDefault);
    }
    return kept.save(newBookmarkFile);
}

bool mergeBookmarkFiles(std::string const& bookmarkFileA, std::string const& bookmarkFileB)
{
    Bookmarks a;
    if (fnd::FileManager::exists(bookmarkFileA)) {
        // The plain constructor would turn a broken file A into an empty list, and the save below
        // would then overwrite it.
        auto read = readBookmarkFile(bookmarkFileA);
        if (!read)
            return false;
        a = std::move(*read);
    }
    Bookmarks b(bookmarkFileB);
    for (int i = 0; i < b.size(); ++i)
        addCopy(a, b.get_bookmark(i), b.get_bookmark(i).position, 0);
    return a.save(bookmarkFileA);
}

bool moveBookmarkFile(std::string const& oldBookmarkFile, std::string const& newRecordName)
{
    if (!fnd::isSafeFileName(newRecordName) || !fnd::FileManager::exists(oldBookmarkFile))
        return false;
    auto folder = fnd::path::deletingLastPathComponent(oldBookmarkFile);
    return fnd::FileManager::move(oldBookmarkFile, folder + "/" + newRecordName + ".bm", fnd::Replace::No).ok;
}

bool renameBookmarkFile(std::string const& oldBookmarkFile, std::string const& newRecordName, DropboxMove dropbox)
{
    if (!moveBookmarkFile(oldBookmarkFile, newRecordName))
        return false;
    if (dropbox == DropboxMove::Yes) {
        auto client = cloudsync::sharedDropboxClient();
        if (client && client->isSignedIn())
            client->moveV2("/" + std::string(VORNDocumentsBookmarksName) + "/"
                               + fnd::path::lastPathComponent(oldBookmarkFile),
                           "/" + bookmarkFileRelativePath(newRecordName), [](DropboxClient::Reply const&) {});
    }
    return true;
}

}
