#pragma once
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/Status.h"

namespace fnd {
class DispatchQueue;
}

// Moving the local library into the iCloud container when iCloud is switched on: every record (live and binned) is
// compared with what the container holds under its name. An identical twin makes the local copy go (its bookmark
// file merged into the container's), a different one sends the local record in under a free "<name>_local_copy<n>".
// Decisions, deletions, merges and renames run on the main thread; the moves are queued and finish later, each
// failure one log line, the local file left in place. Moves never replace anything in the container.
namespace cloudsync {

// What the move needs of the main screen, bound for one run.
struct MoveInHost {
    // Gives the local record at `oldPath` the name `newName` with its bookmark file in "Bookmarks" and its category
    // entry, updating no screen (the library's hidden rename; it shows its own alerts).
    std::function<void(std::string const& oldPath, std::string const& newName)> renameTrackLocal;
    // Adds the bookmarks of file B to file A (equal positions not twice); B is not changed. Answers whether A was
    // written.
    std::function<bool(std::string const& bookmarkFileA, std::string const& bookmarkFileB)> updateBookmarkFile;
    // The iCloud bin as last gathered: full paths, and the names that naming avoids.
    std::vector<std::string> deletedFullArray;
    std::vector<std::string> deletedArray;
};

// Where the queued work runs and what it writes through; the app's defaults, tests choose their own.
struct MoveInPlumbing {
    fnd::DispatchQueue* moves = nullptr;   // null: the global queue
    // Makes a folder in the container later, on iCloudFileQueue() (createIcloudDir).
    std::function<void(std::string const& path)> createIcloudDir;
    // Puts `from` in the place of the existing `to` in one step (a rename over it); runs inside the coordinated
    // write of both.
    std::function<fnd::Status(std::string const& from, std::string const& to)> replaceFile;
    std::function<void(std::string const& line)> log;
};

class ICloudMoveIn {
public:
    explicit ICloudMoveIn(MoveInHost host, MoveInPlumbing plumbing = {});

    // One record of the local root (file name with extension).
    void moveTrackToiCloud(std::string const& name);
    // Every record below the local "Deleted" folder, into the same category folder of the container's bin.
    void moveDeletedToiCloud();
    void moveDeletedTrackToiCloud(std::string const& name, std::string const& category);
    // Every note and photo of the local "Bookmarks/Data" and "Deleted/Bookmarks/Data", in one queued block.
    void moveDataToiCloud();

    // The text before the first "/" of a path below the bin, or "".
    static std::string getCategoryName(std::string const& relative);
    // Whether both files can be read and hold the same bytes: sizes first, then chunk by chunk, stopping at the
    // first difference. A file that is not on this device (or unreadable) is never the same. Any thread.
    static bool isTheSameFileDuringMove(std::string const& localPath, std::string const& iCloudPath);
    // The first free clash name ("<base><n>" with n from 1 to 9999 and ".wav" or ".mp3") as a full path in the
    // iCloud root, or in its Deleted/<category> folder; nullopt when all are taken. Names handed out here count as
    // taken for the rest of the run.
    std::optional<std::string> getValidTemplateiCloud(std::string const& base, std::string const& extension);
    std::optional<std::string> getValidTemplateDeletediCloud(std::string const& base, std::string const& extension,
                                                             std::string const& category);

private:
    std::optional<std::string> freeName(std::string const& base, std::string const& extension,
                                        std::string const& folder);

    MoveInHost m_host;
    MoveInPlumbing m_plumbing;
    // Collation keys of the names to avoid, without extension; built on the first search of the run.
    std::optional<std::unordered_set<std::string>> m_avoided;
};

}
