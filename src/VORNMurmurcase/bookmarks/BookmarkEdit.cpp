/*
 * Decides for an edit whether the row's data file may be changed in place or must be left alone.
 * ownDataFile answers that from the name, the file's existence and the neighbouring bookmark
 * files; writeData then replaces the file or creates a fresh one. Nothing here saves the bookmark
 * file: the caller has to put the returned name into the row and save the list, or a fresh file
 * stays unnamed.
 */
#include "VORNMurmurcase/bookmarks/BookmarkEdit.h"

#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Path.h"

namespace bm {

namespace {

bool names(Bookmarks const& list, std::wstring const& name)
{
    for (int i = 0; i < list.size(); ++i) {
        auto const& b = list.get_bookmark(i);
        if (b.textPathFile == name)
            return true;
        for (auto const& photo : b.photoPaths)
            if (photo == name)
                return true;
    }
    return false;
}

// Replaces `path` with what `write` writes, through a temporary beside it; false leaves the old file as it was.
bool replaceWith(std::string const& path, FileWriter const& write)
{
    // The suffix is fixed, so two edits of one file at the same time would share the temporary.
    // One left by an interrupted edit is removed first.
    std::string temporary = path + ".edit";
    fnd::FileManager::remove(temporary);
    if (!write(temporary)) {
        fnd::FileManager::remove(temporary);
        return false;
    }
    // The old file stays in place until this move, so a failed write costs nothing.
    if (!fnd::FileManager::move(temporary, path, fnd::Replace::Yes).ok) {
        fnd::FileManager::remove(temporary);
        return false;
    }
    return true;
}

bool localExists(std::string const& path)
{
    return fnd::FileManager::exists(path);
}

// The row's own file replaced, else a fresh file created under `fresh`; the name the row takes.
std::optional<std::string> writeData(DataEdit const& e, FileWriter const& write, std::string const& fresh)
{
    if (!fnd::FileManager::exists(e.dataFolder))
        fnd::FileManager::createDirectory(e.dataFolder, fnd::Intermediates::Yes);
    // When replacing the row's own file fails, the answer is none; a fresh file is not tried.
    if (auto own = ownDataFile(e, localExists))
        return replaceWith(e.dataFolder + "/" + *own, write) ? own : std::nullopt;
    return createWithoutReplacing(e.dataFolder + "/" + fresh, write) ? std::optional<std::string>(fresh)
                                                                    : std::nullopt;
}

}

bool isNamedByAnotherFile(std::string const& bookmarkFile, std::string const& name)
{
    auto folder = fnd::path::deletingLastPathComponent(bookmarkFile);
    auto own = fnd::path::lastPathComponent(bookmarkFile);
    auto wide = Bookmarks::NSStringToStringW(name);
    for (auto const& entry : fnd::FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string> {})) {
        // The file being edited names the data file itself, so without this skip every file would
        // count as shared.
        if (entry == own || fnd::path::pathExtension(entry) != "bm")
            continue;
        // Loads each neighbouring bookmark file until one matches, so the cost grows with the
        // number of records in the folder.
        if (names(Bookmarks(folder + "/" + entry), wide))
            return true;
    }
    return false;
}

std::optional<std::string> ownDataFile(DataEdit const& e, std::function<bool(std::string const& path)> const& exists)
{
    // The name is checked before it becomes part of a path, and the scan of the other bookmark
    // files comes last because it is the costly test.
    if (e.oldName.empty() || !fnd::isSafeFileName(e.oldName) || !exists(e.dataFolder + "/" + e.oldName))
        return std::nullopt;
    if (isNamedByAnotherFile(e.bookmarkFile, e.oldName))
        return std::nullopt;
    return e.oldName;
}

std::string freshNoteName(DataEdit const& e, std::vector<std::string> const& dataFolders)
{
    auto base = recordBaseName(e.bookmarkFile);
    // With a photo count of 0 only the note name has to be free.
    return noteFileName(base, freeDataFileStamp(dataFolders, base, 0, e.now));
}

std::string freshPhotoName(DataEdit const& e, std::vector<std::string> const& dataFolders)
{
    auto base = recordBaseName(e.bookmarkFile);
    // Asks for one photo and uses index 0, the name without a suffix. The stamp's note name must
    // be free too, so the photo doesn't take the stamp of an existing note.
    return photoFileName(base, freeDataFileStamp(dataFolders, base, 1, e.now), 0);
}

std::optional<std::string> writeNoteLocal(DataEdit const& e, std::string const& text)
{
    auto written = writeData(e, bytesWriter(encodeNote(text)), freshNoteName(e, { e.dataFolder }));
    if (!written)
        fnd::log("Failed to move file33323: %@", e.oldName);
    return written;
}

std::optional<std::string> writePhotoLocal(DataEdit const& e, FileWriter const& png)
{
    // `png` is handed a temporary path ending in ".edit" or ".tmp", so it can't take the image
    // format from the extension.
    auto written = writeData(e, png, freshPhotoName(e, { e.dataFolder }));
    if (!written)
        fnd::log("Failed to move file3332354: %@", e.oldName);
    return written;
}

Removal removePhotoLocal(DataEdit const& e)
{
    // Tested here instead of through ownDataFile, which answers none both for a missing file and
    // for a shared one; the first must give Nothing, the second Removed.
    if (e.oldName.empty() || !fnd::isSafeFileName(e.oldName) || !localExists(e.dataFolder + "/" + e.oldName))
        return Removal::Nothing;
    // Another record's photo stays; only this row lets go of it.
    if (isNamedByAnotherFile(e.bookmarkFile, e.oldName))
        return Removal::Removed;
    auto status = fnd::FileManager::remove(e.dataFolder + "/" + e.oldName);
    if (!status.ok) {
        fnd::log("Failed to move file3397323: %@", status.message);
        return Removal::Failed;
    }
    return Removal::Removed;
}

}
