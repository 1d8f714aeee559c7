#pragma once
#include <string>
#include <string_view>

// The library's folder tree, the same below the local root and the iCloud root: records (mp3, wav) at the top,
// Bookmarks/<record>.bm with Bookmarks/Data/<file> for their notes and photos, and the bin: Deleted/<category>/
// <record>, Deleted/Bookmarks/<record>.bm and Deleted/Bookmarks/Data/<file>. A record's identity is its file name
// with its extension.
inline constexpr char const* VORNDocumentsDirectoryName = "Documents";
inline constexpr char const* VORNDocumentsBookmarksName = "Bookmarks";
inline constexpr char const* VORNDocumentsDeletedName = "Deleted";
inline constexpr char const* VORNDocumentsDeletedBookmarksName = "Deleted/Bookmarks";

namespace lib {

inline constexpr char const* kBookmarksDataName = "Bookmarks/Data";
inline constexpr char const* kDeletedBookmarksDataName = "Deleted/Bookmarks/Data";

// "Bookmarks/Rec1.mp3.bm": the record's file name keeps its extension and letter case.
inline std::string bookmarkFileRelativePath(std::string_view recordName)
{
    return std::string(VORNDocumentsBookmarksName) + "/" + std::string(recordName) + ".bm";
}

}
