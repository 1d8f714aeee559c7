#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VORNMurmurcase/bookmarks/BookmarkDataFiles.h"
#include "foundation/Date.h"

// Adding one bookmark to a record's bookmark file with its note and photo files. Main thread, except where said.
namespace bm {

// A position at or past the record's end moved inside it: d - 0.02 ms in double, truncated to whole ms (d - 1 for
// a whole-millisecond duration), so that the step survives the float of long records. Other times unchanged.
float stepBackAtEnd(float timeMs, float durationMs);

// Whether the bookmark file holds a bookmark at the whole millisecond of `timeMs` (truncated toward zero).
bool isPositionTaken(std::string const& bookmarkFile, float timeMs);

struct NewBookmark {
    float timeMs = 0;                   // after stepBackAtEnd
    std::string name;
    std::string bookmarkFile;           // <root>/Bookmarks/<record>.bm
    std::optional<std::string> note;    // none when the note tab was never shown
    std::vector<FileWriter> photos;     // each writes one PNG
};

// The note and photo names the bookmark will carry, under a stamp free in `dataFolders` (taken from `now`).
struct DataNames {
    std::string note;
    std::vector<std::string> photos;
};
DataNames chooseDataNames(NewBookmark const& b, std::vector<std::string> const& dataFolders, fnd::Date now);

// Local mode: writes the note (also an empty one) and the photos into the data folder beside the bookmark file,
// inserts the bookmark and saves the file. Answers whether a bookmark was added and saved. When the position is
// taken no data file is written; when the save fails the written ones are removed.
bool addBookmarkLocal(NewBookmark const& b, fnd::Date now);

// iCloud mode: on a global queue writes a non-empty note and the photos into `localDataFolder` and moves each into
// the data folder beside the bookmark file (a failed move is logged); then, on the main queue, inserts the bookmark
// with the moved photos and saves. `done(added)` follows on the main queue; when the position was taken meanwhile or
// the save failed, the moved files are removed.
void addBookmarkICloud(NewBookmark b, std::string const& localDataFolder, fnd::Date now,
                       std::function<void(bool added)> done);

// The voice-activation bookmark: inserted at the truncated position without note or photos, the file saved again
// even when the position was taken. Answers whether the file was saved.
bool addSpecialBookmark(std::string const& bookmarkFile, float timeMs, std::string const& name);

}
