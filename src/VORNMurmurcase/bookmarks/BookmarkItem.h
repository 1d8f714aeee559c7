#pragma once
#include <optional>
#include <string>
#include <vector>

#include "VORNMurmurcase/library/Bookmarks.h"

// One row of a bookmark list: a bookmark and the stretch of the record from it to the next bookmark in time.
// Main thread only.
struct BookmarkItem {
    explicit BookmarkItem(std::string name) : name(std::move(name)) {}

    bool needToPlay = false;        // in the play route (its box is ticked)
    bool isDefault = false;         // the selected row when the screen was last left
    float startTime = 0;            // ms
    float stopTime = 0;             // ms: the next bookmark's position, or the record's duration
    std::string name;
    std::string fileNoteName;       // in the data folder; "" when none
    std::vector<std::string> arrPhotoNames;
    std::optional<std::string> currentNoteText;   // filled on first display
};

// Reading and writing the rows of a bookmark file. Any thread, one file at a time.
namespace bm {

// The rows of a file: the route's bookmarks in route order (ticked), then the others by position; each row's
// stretch ends at the next bookmark in time of the whole file, the last at `fullTime`. `state` tells a missing
// file from one that cannot be read (both give no rows).
std::vector<BookmarkItem> loadRows(std::string const& bookmarkFile, float fullTime, Bookmarks::FileState& state);

// Writes the rows in display order: positions truncated to whole ms, the earlier row winning a shared position,
// the ticked rows forming the route in display order. False when there are no rows (nothing written) or the
// write failed.
bool saveRows(std::vector<BookmarkItem> const& rows, std::string const& bookmarkFile);

// Whether the screen may delete the bookmark file when its rows are gone: never for a file that is there but
// could not be read (not downloaded yet, or damaged), which would lose its bookmarks.
inline bool mayDeleteFile(Bookmarks::FileState state)
{
    return state != Bookmarks::FileState::Unreadable;
}
// After a row was deleted: whether the file goes, i.e. no row is left, or only one from 0 ms to the end.
bool deleteLeavesNothing(std::vector<BookmarkItem> const& rows, float fullTime);

// A row's time: "m:ss,cc", above one hour "hh:mm:ss,cc"; `zero` for 0 ms or less.
std::string bookmarkTimeText(float ms, char const* zero = "0:00,00");

}
