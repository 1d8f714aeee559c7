#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VORNMurmurcase/library/LibraryState.h"
#include "foundation/DispatchQueue.h"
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

// The iCloud lists as the passes and the list commands leave them. Both run one at a time on one serial queue,
// under `mutex` (the lists' lock, which the bin screen holds on the main thread while it is shown), and each
// publishes the lists whole to the main loop. Nothing under the mutex waits for the main thread, and the main
// thread never takes the mutex here. Call on the main thread; `done` runs there.
class ICloudListKeeper : public std::enable_shared_from_this<ICloudListKeeper> {
public:
    explicit ICloudListKeeper(std::mutex& mutex);

    // A pass over the query's results, with the query's updates disabled while it runs (enabled again however it
    // ends). An update pass carries the record flags over from the lists it keeps; `underLock` may work on the
    // new lists before anyone else sees them.
    void startPass(std::shared_ptr<icloud::MetadataQuery> query, std::string root, ICloudPass pass,
                   std::function<void(ICloudLists&)> underLock, std::function<void(ICloudLists)> done);
    // A change of the lists it keeps (a remove or a rename in the library), applied to a copy and published.
    void command(std::function<void(ICloudLists&)> change, std::function<void(ICloudLists)> done);

private:
    void run(std::function<std::optional<ICloudLists>()> work, std::function<void(ICloudLists)> done);

    std::mutex& m_mutex;
    std::shared_ptr<fnd::DispatchQueue> m_queue;
    ICloudLists m_lists;   // under m_mutex
};

// Whether the record at `path` lies directly in the iCloud root.
bool isContain(std::string const& path, std::string const& root);

// The full paths of the list's entries in order; empty for no list.
std::vector<std::string> fullPaths(FileRepresentationList const& list);

}
