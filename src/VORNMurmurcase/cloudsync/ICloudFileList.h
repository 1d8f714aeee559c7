#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VORNMurmurcase/library/LibraryState.h"
#include "icloud/MetadataQuery.h"

namespace cloudsync {

// The five iCloud lists one pass of the metadata query makes. Each list is a snapshot: a pass makes new lists and
// the holder swaps them in whole, so a reader keeps the list it took.
struct ICloudLists {
    FileRepresentationList files;               // records directly in the iCloud root
    FileRepresentationList deletedFiles;        // records anywhere in the bin
    FileRepresentationList bookmarksFiles;      // every bookmark file, live and binned
    FileRepresentationList bookmarksDataFiles;  // notes and photos outside the bin
    FileRepresentationList deletedDataFiles;    // notes and photos in the bin
};

enum class ICloudPass { Gathering, Update };

// Sorts the query's items (below `root`, the iCloud "Documents") into the lists and asks every item that is not
// on the device to come down. An update pass skips items that are no longer items of the container and carries
// each record's download and conflict flags over from its entry in `previousFiles` (same name). Any thread.
ICloudLists classifyICloudItems(std::vector<icloud::MetadataItem> const& items, std::string const& root,
                                ICloudPass pass, FileRepresentationList const& previousFiles);

// One pass of the query's results, on a global queue: under `mutex` (the iCloud lists' lock, which the bin screen
// holds on the main thread while it is shown) and with the query's updates disabled, the lists are made and
// `underLock` may work on them before anyone else sees them; `done` then gets them on the main loop. However the
// pass ends, the updates are enabled again and the mutex released; nothing under the mutex waits for the main
// thread. Call on the main thread.
void startICloudPass(std::shared_ptr<icloud::MetadataQuery> query, std::string root, ICloudPass pass,
                     FileRepresentationList previousFiles, std::mutex& mutex,
                     std::function<void(ICloudLists&)> underLock, std::function<void(ICloudLists)> done);

// Whether the record at `path` lies directly in the iCloud root.
bool isContain(std::string const& path, std::string const& root);

// The full paths of the list's entries in order; empty for no list.
std::vector<std::string> fullPaths(FileRepresentationList const& list);

}
