#pragma once
#include <string>
#include <vector>

#include "VORNMurmurcase/library/LibraryState.h"
#include "foundation/Status.h"

// Files other apps hand to this one: what becomes of each kind, the inbox they arrive in, the clash test against
// the library, and the steps that move them into place. Any thread for the file steps; the clash test reads the
// library state and so runs on the main thread.
namespace lib {

enum class ImportKind {
    Move,      // mp3, wav: records as they are
    Convert,   // m4a, mp4, aac, caf, aiff: converted into the current record format
    Refuse,    // anything else
};
// By the extension, in any letter case.
ImportKind importKind(std::string const& path);

// What the import tells the user of a file it could not take in, by the failure's errno: "Format is not supported"
// for what is no record (EINVAL: a link, folder, device, FIFO or an unusable name), else the system's text (a name
// too long, a full disk).
std::string importRefusalText(int code);

// Documents/Inbox, where the host copies files opened in the app.
std::string inboxFolder();
// A file directly in the inbox whose name is one safe path component. Anything else is never touched.
bool isInInbox(std::string const& path);
// Removes the inbox file when it is still there, then the inbox itself when nothing else waits in it.
void removeFromInbox(std::string const& path);

// Whether a record named `fileName` would clash with the library: an entry of the folder, the bin or the iCloud
// list that is the same name without its extension.
bool importClashes(LibraryState const& state, std::string const& fileName);

// Puts the inbox file in place of the record at `recordPath` in one rename, so the old record goes only once the
// new one is there. The inbox file is kept when it fails.
fnd::Status replaceRecordWithImport(std::string const& inboxPath, std::string const& recordPath);

// Recordings received from the watch wait in Library/WatchInbox/<n>/<the watch's own name> until they are records,
// so that a name the watch reuses never meets an older one and a failed conversion is tried again later.
std::string watchStagingFolder();
// Moves (or copies) a received file into a new slot of the staging folder; the staged path, or "" on failure.
std::string stageWatchFile(std::string const& receivedPath, std::string const& fileName, fnd::Status* status = nullptr);
// The staged files still waiting, oldest slot first.
std::vector<std::string> stagedWatchFiles();
// Removes a staged file and its slot.
void unstageWatchFile(std::string const& stagedPath);

}
