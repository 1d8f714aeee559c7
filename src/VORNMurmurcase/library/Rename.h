#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "VORNMurmurcase/library/LibraryState.h"

// Renaming a record: its file moves within the library folder, its bookmark file, its category membership and,
// with Dropbox auto-save on, its remote copy follow. The screen updates after a rename belong to the main screen.
// Main thread, except the iCloud form's moves.
namespace lib {

enum class RenameError {
    None,
    EmptyName,        // "Please enter the string"
    NoRow,            // the name dialog's row is gone: stop without a message
    Unchanged,        // a fresh recording keeps its proposed name: stop without a message
    UnsafeName,       // "Invalid name": the name could not be one path component
    AlreadyExists,    // "Already exists"
    CouldNotRename,   // "Could not rename"
};

// The alert message of an error ("" for the silent ones); the title is "Alert", the button "Ok".
std::string renameErrorMessage(RenameError error);

// The checks of every form, in order. `editToolIndex` is the row of the open name dialog, `rows` the list length;
// a hidden rename skips the row check. The taken names are the library folder's and the bin's, or in iCloud mode
// the iCloud list's and the iCloud bin's; the record's own name takes part, so a change of extension alone is
// refused.
RenameError checkRename(LibraryState const& state, std::string const& oldPath, std::string const& newName, bool hidden,
                        bool forNew, std::int64_t editToolIndex, std::int64_t rows);

enum class DropboxUpkeep { No, Yes };

struct RenameOutcome {
    RenameError error = RenameError::None;
    std::string newPath;
    bool autoSaveNewPath = false;   // the caller hands newPath to the Dropbox auto-save
};

// The local form after checkRename: moves the file and its bookmark file, renames it in the map and stores the
// map. With upkeep and auto-save on, a signed-in Dropbox client is asked to move the remote copy (not awaited),
// unless the name of a fresh recording is being asked for outside append mode: that record is uploaded instead.
RenameOutcome renameTrackLocal(LibraryState& state, std::string const& oldPath, std::string const& newName,
                               DropboxUpkeep upkeep, bool needToAskNameFile, bool isAppendActive);

// The iCloud form after checkRename: the record and its bookmark file move under file coordination on a background
// queue; `done(ok, newPath)` follows on the main thread, where the caller renames it in the map and the lists.
void renameTrackiCloud(std::string const& oldPath, std::string const& newName,
                       std::function<void(bool ok, std::string const& newPath)> done);

}
