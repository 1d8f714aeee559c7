#pragma once
#include <string>

namespace fnd {
class DispatchQueue;
}

// Folders inside the iCloud root, made through coordinated writes. Operations of the main screen controller's
// iCloud feature; none reports an error (a later move into a missing folder fails in its own place).
namespace cloudsync {

// Bookmarks; Deleted/Bookmarks; Bookmarks/Data and then Deleted/Bookmarks/Data. Each skips a folder that is already
// in the container and blocks the calling thread for the coordinated write. Nothing without a container.
void createIcloudBookmarksDir();
void createIcloudDeletesDir();
void createIcloudDataDir();

// Makes `path` (a full folder path inside the container) with its missing parents, later, on iCloudFileQueue();
// returns at once. A move into the new folder must be queued on iCloudFileQueue() after this call, so that it
// runs once the folder exists.
void createIcloudDir(std::string const& path);

// The serial queue that orders folder creation before the moves into those folders.
fnd::DispatchQueue& iCloudFileQueue();

}
