#pragma once
#include <string>
#include <vector>

#include "VORNMurmurcase/library/Bookmarks.h"

namespace testing_support {

// A bookmark file at `path` with one bookmark per entry of `data`: its note ("" for none) and its photos.
struct BookmarkData {
    std::wstring note;
    std::vector<std::wstring> photos;
};
void writeBookmarkFile(std::string const& path, std::vector<BookmarkData> const& data);
// A file with some bytes in it, its folders created.
void writeFile(std::string const& path, std::string const& bytes = "x");
bool exists(std::string const& path);

}
