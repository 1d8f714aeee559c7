#pragma once
#include <functional>
#include <optional>
#include <string>

#include "VORNMurmurcase/bookmarks/BookmarkDataFiles.h"
#include "foundation/Date.h"

// Changing the note or photo file of an existing bookmark from the bookmarks screen. After a cut or trim two
// records' bookmark files name the same data files: such a file is never overwritten or removed, the edit writes a
// fresh one instead. A name read from a bookmark file that could not be one path component counts as no file.
// Any thread, one edit at a time per bookmark file.
namespace bm {

// The one bookmark's files being edited: its bookmark file, the data folder the names live in, the row's current
// name of the file ("" for none) and the time that stamps a fresh name.
struct DataEdit {
    std::string bookmarkFile;
    std::string dataFolder;
    std::string oldName;
    fnd::Date now;
};

// Whether a bookmark file beside `bookmarkFile` (not that file itself) names `name` as a note or photo.
bool isNamedByAnotherFile(std::string const& bookmarkFile, std::string const& name);

// The row's own file, when it has one that exists in the data folder and that no other bookmark file names; none
// otherwise (the edit then writes a fresh file). `exists` tells whether a data file is there (a ubiquitous item in
// iCloud mode).
std::optional<std::string> ownDataFile(DataEdit const& e, std::function<bool(std::string const& path)> const& exists);

// A fresh note or photo name for the bookmark, free in the data folders.
std::string freshNoteName(DataEdit const& e, std::vector<std::string> const& dataFolders);
std::string freshPhotoName(DataEdit const& e, std::vector<std::string> const& dataFolders);

// Local mode. The note written as UTF-16 (the row's own file replaced atomically, else a fresh file): answers the
// name the row takes, none when the write failed ("Failed to move file33323: %@" is logged).
std::optional<std::string> writeNoteLocal(DataEdit const& e, std::string const& text);
// The photo written as PNG by `png` in the same way ("Failed to move file3332354: %@" on failure).
std::optional<std::string> writePhotoLocal(DataEdit const& e, FileWriter const& png);

enum class Removal { Nothing, Removed, Failed };
// The row's photo removed: Nothing when the row names no photo that is there; Removed when the row's names are to
// be emptied (its own file removed, or a shared file left to the other record); Failed when the removal failed
// ("Failed to move file3397323: %@" is logged).
Removal removePhotoLocal(DataEdit const& e);

}
