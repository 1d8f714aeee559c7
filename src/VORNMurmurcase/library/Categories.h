#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/library/LibraryState.h"

class TTrackrInfo;

// The category operations of the main screen controller: storing, restoring and merging the category map,
// sweeping out names of records that are gone, renaming a category, moving records between categories, and the
// names of the binned records. Until the controller exists its state is passed in. Main thread only.
namespace lib {

inline constexpr char const* kCategoriesKey = "categoriesRestoreArr";
inline constexpr char const* kCurrentCategoryKey = "currentCategory";
inline constexpr char const* kReloadCategories = "reloadCategories";

// Writes the map to the store of the current mode (the iCloud key-value store in iCloud mode, the settings
// otherwise). A map without categories removes the stored archive in either mode, so that deleting the last
// category lasts.
void storeCategories(LibraryState& state);
// Reads the current mode's archive; an absent or undecodable one gives an empty map.
void restoreCategories(LibraryState& state);
// Merges the local archive into the iCloud one and stores the result.
void restoreAndMergeCategories(LibraryState& state);

// True for the localized "All"; otherwise MyMap::belongsTheValue.
bool belongsTheTrack(LibraryState const& state, std::string const& file, std::string const& category);

// Drops the names of records that no longer exist: the mp3, wav, MP3 and WAV files of the library folder, or of
// the iCloud record list. Does nothing while that list cannot be had (a folder that cannot be listed, an iCloud
// list not gathered yet). Stores the map when it removed anything.
void sweepingCategories(LibraryState& state);
// Removes a category named as the localized "Uncategorized", then sorts and stores the map.
void checkForUncategorizedCategory(LibraryState& state);

// The observer of "renameCategory": renames `oldName`, follows it with the category shown and "currentCategory",
// stores the map and posts "reloadCategories". False, with nothing changed, when the map refuses the rename.
bool renameCategory(LibraryState& state, std::string const& oldName, std::string const& newName);

// The file names of the records to move: the one of the row menu (indexPopUpMode 0 or more, which then becomes
// -1), else every record whose checksArray entry is "YES".
std::vector<std::string> recordsToMove(std::vector<std::shared_ptr<TTrackrInfo>> const& i_files,
                                       std::int64_t& indexPopUpMode, std::vector<std::string> const& checksArray);
// Moves the records into `category` (the localized "Uncategorized" leaves them in none), asks a signed-in Dropbox
// client to move them there too when auto sync is on (without awaiting the reply), and stores the map. The
// screen then rebuilds its list. A category name that could not be one path component moves nothing.
void moveToCategory(LibraryState& state, std::string const& category, std::vector<std::string> const& files);

// The file names of the records in the bin: the iCloud bin list in iCloud mode (empty while not gathered), else
// the "mp3" and "wav" files below the local Deleted folder.
std::vector<std::string> getDeletedArray(LibraryState const& state);

}
