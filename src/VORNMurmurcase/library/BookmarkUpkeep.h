#pragma once
#include <optional>
#include <string>
#include <vector>

#include "VORNMurmurcase/library/LibraryState.h"

class Bookmarks;

// The notes and photos that bookmark files name in their data folder: finding them, moving them into the bin with
// their bookmark file, and removing the ones no bookmark file names any more. Operations of the main screen
// controller; main thread, except moveDataDuringDeleteBookmarkiCloud, which runs inside the iCloud deletion's
// background work. Nothing here reports an error: missing files are skipped and failed moves are ignored.
namespace lib {

// The data file names of the bookmarks in position order, for each its note (when it has one), then its photos.
std::vector<std::string> dataFileNames(Bookmarks const& bookmarks);
// The bookmark file read, or nullopt when it is missing or is not a well-formed bookmark document.
std::optional<Bookmarks> readBookmarkFile(std::string const& path);
// dataFileNames of the bookmark file read, or nullopt when it cannot be read.
std::optional<std::vector<std::string>> readDataFileNames(std::string const& path);

// The bookmark file and its existing data files: full paths (local) or Dropbox paths (/Bookmarks/x.bm,
// /Bookmarks/Data/n.txt). Nullopt when the bookmark file does not exist. The bookmark file is listed even when
// the data folder is missing.
std::optional<std::vector<std::string>> dataFilesLinkedToBookmark(LibraryState const& state, std::string const& path,
                                                                  bool local);
// The Dropbox paths of a record's remote copies, against the local library: /<category>/<name>, its bookmark file
// and its existing data files.
std::vector<std::string> filesToDeleteOnDropBox(LibraryState const& state, std::string const& recordName);
// Whether the record a bookmark file belongs to lies in the local root.
bool isLocalAudioFileDorBookmark(std::string const& bookmarkPath);

// Moves the data files named by a bookmark file already in the local bin into the bin's data folder. A data file
// that another bookmark file of the library still names is copied instead, so that one keeps its note or photo.
void moveDataDuringDeleteBookmarkLocal(std::string const& binnedBookmarkPath);
// The same in the iCloud container, with coordinated moves (and copies). Any thread but the main one may wait.
void moveDataDuringDeleteBookmarkiCloud(std::string const& binnedBookmarkPath);

// Local mode only: deletes the txt and png files (lower or upper case) of Bookmarks/Data that no bookmark file of
// Bookmarks names; the bin's twin does the same for Deleted/Bookmarks. Both do nothing when a bookmark file of
// their folder cannot be read, since its names are then unknown.
void removeRedundantData(LibraryState const& state);
void removeDeletedRedundantData(LibraryState const& state);

// Whether a bookmark file in `bookmarksFolder` other than `except` names the data file `name`.
bool isDataFileNamedElsewhere(std::string const& bookmarksFolder, std::string const& except, std::string const& name);

}
