// transitionBookmarksFromFile, updateBookmarkFile, renameBookmarkLocal, renameBookmarkLocalWithoutDropboxSync,
// autoSaveToDropBoxBookmark.
#include <optional>

#include "VORNMurmurcase/bookmarks/BookmarkUploads.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/BookmarkFiles.h"
#include "VORNMurmurcase/library/BookmarkUpkeep.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/Path.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// The bookmark file of a record in the root in force; none for a name that cannot be one path component or while
// the iCloud root is not offered.
std::optional<std::string> bookmarkFileInRoot(bool icloud, std::string const& recordPath)
{
    // Only the last component counts: "/a/b/Memo" and "/c/Memo" lead to the same bookmark file,
    // and the flag alone picks the root.
    auto name = fnd::path::lastPathComponent(recordPath);
    if (!fnd::isSafeFileName(name))
        return std::nullopt;
    if (icloud)
        return LibraryLocations::getBookmarksURL(name);
    return LibraryLocations::getLocalBookmarksURL(name);
}

}

// Both bookmark files are resolved before anything is changed, so an unusable name on either side
// leaves both alone. The unnamed float is ignored.
void C::transitionBookmarksFromFile(std::string const& fromRecord, std::string const& toRecord, float,
                                    float startTime, float stopTime, int operation)
{
    auto source = bookmarkFileInRoot(isIcloud, fromRecord);
    auto destination = bookmarkFileInRoot(isIcloud, toRecord);
    if (!source || !destination)
        return;
    // Only 1 means a cut; every other value, 0 and 2 alike, is taken as a trim.
    auto edit = operation == 1 ? lib::RecordEdit::Cut : lib::RecordEdit::Trim;
    if (lib::transitionBookmarks(*source, *destination, startTime, stopTime, edit) && isAutoDropBox)
        autoSaveToDropBoxBookmark(*destination);
}

void C::updateBookmarkFile(std::string const& bookmarkFileA, std::string const& bookmarkFileB)
{
    lib::mergeBookmarkFiles(bookmarkFileA, bookmarkFileB);
}

void C::renameBookmarkLocal(std::string const& oldBookmarkFile, std::string const& newRecordName)
{
    lib::renameBookmarkFile(oldBookmarkFile, newRecordName, isAutoDropBox ? lib::DropboxMove::Yes : lib::DropboxMove::No);
}

// Differs from renameBookmarkLocal in that it passes DropboxMove::No even when automatic Dropbox
// saving is on.
void C::renameBookmarkLocalWithoutDropboxSync(std::string const& oldBookmarkFile, std::string const& newRecordName)
{
    lib::renameBookmarkFile(oldBookmarkFile, newRecordName, lib::DropboxMove::No);
}

// Queues a bookmark file together with the data files linked to it. It does nothing unless the
// audio state is 0, and nothing when the linked files can't be determined. The isAutoDropBox
// setting is not checked here, so callers must do that themselves.
void C::autoSaveToDropBoxBookmark(std::string const& bookmarkFile)
{
    if (eAudioState() != 0)
        return;
    auto linked = lib::dataFilesLinkedToBookmark(libraryState(), bookmarkFile, true);
    if (!linked)
        return;
    std::vector<std::string> files { bookmarkFile };
    // The bookmark file already leads the list, so the first linked entry is skipped: three
    // entries add the second and third. The size test also keeps begin() + 1 valid for an empty
    // list.
    if (linked->size() > 1)
        files.insert(files.end(), linked->begin() + 1, linked->end());
    auto step = bm::queueUploads({ stateFileEN, isSyncingDrBox, isDownlodingOrUploaDrBox, mainArr, countToSendInit,
                                   currentSendingInit },
                                 files);
    // Sending is launched only when the queueing step answers Start; after any other answer this
    // call starts nothing.
    if (step == bm::UploadStep::Start)
        sendDropBox2WithoutAutoSync();
}
