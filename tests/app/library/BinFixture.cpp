/*
 * Writes bookmark files and plain files for the library tests, creating the parent folder before
 * each write, and tells whether a path exists.
 */
#include "BinFixture.h"

#include "foundation/FileManager.h"
#include "foundation/Path.h"

namespace testing_support {

void writeBookmarkFile(std::string const& path, std::vector<BookmarkData> const& data)
{
    Bookmarks bookmarks;
    // Positions must differ, as adding at a used one changes nothing; three entries get 1000, 2000
    // and 3000.
    std::int32_t position = 1000;
    for (auto const& d : data) {
        bookmarks.add(position, L"b", false, 0, d.note, d.photos);
        position += 1000;
    }
    fnd::FileManager::createDirectory(fnd::path::deletingLastPathComponent(path));
    bookmarks.save(path);
}

void writeFile(std::string const& path, std::string const& bytes)
{
    fnd::FileManager::createDirectory(fnd::path::deletingLastPathComponent(path));
    fnd::FileManager::writeAtomically(path, bytes);
}

bool exists(std::string const& path)
{
    return fnd::FileManager::exists(path);
}

}
