#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"

// The note and photo files of bookmarks in the data folder beside the bookmark files ("Bookmarks/Data"): their
// names, the note's encoding, and creating them without replacing anything. Any thread.
namespace bm {

// "Rec1.mp3.bm" gives "Rec1": the bookmark file's name without its last two extensions.
std::string recordBaseName(std::string const& bookmarkFile);
// The local date and time "yyyyMMddHHmmss".
std::string dataFileStamp(fnd::Date date);
// base + stamp + ".txt"; base + stamp + ".png" for the first photo, base + stamp + "_<i>.png" for photo i >= 1.
std::string noteFileName(std::string const& base, std::string const& stamp);
std::string photoFileName(std::string const& base, std::string const& stamp, std::size_t index);

// The stamp of `date`, or of a later second, such that neither the note nor any of `photoCount` photos of this
// bookmark exists yet in any of `dataFolders`.
std::string freeDataFileStamp(std::vector<std::string> const& dataFolders, std::string const& base,
                              std::size_t photoCount, fnd::Date date);

// The note as stored: a byte-order mark, then UTF-16 in the machine's byte order. Text that is not UTF-8 gives
// just the mark.
std::string encodeNote(std::string_view utf8);
// A note's bytes read back by their mark (the machine's order without one); bytes that are not UTF-16 give "".
std::string decodeNote(std::string_view bytes);
// The note `name` in `dataFolder`; "" for a missing or unreadable file, or a name that is not one path component.
std::string readNote(std::string const& dataFolder, std::string const& name);

// Writes a file at a path it is given (a temporary); false when it could not.
using FileWriter = std::function<bool(std::string const& path)>;
// Creates `path` from `write` through a temporary beside it, never replacing an existing file; false, with no
// file left behind, when the write or the creation failed.
bool createWithoutReplacing(std::string const& path, FileWriter const& write);
FileWriter bytesWriter(std::string bytes);

}
