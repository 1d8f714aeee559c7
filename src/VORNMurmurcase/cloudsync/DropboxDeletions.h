#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/cloudsync/DropboxTransfer.h"

namespace cloudsync {

// The deletion queue of records deleted to the bin: their Dropbox paths (/<category>/<name>, /Bookmarks/<name>.bm,
// /Bookmarks/Data/<file>), deleted one after the other. The list is its own, so no upload queue can replace it half
// way; it goes only while no upload or sync runs, and a sync asked for meanwhile starts when it has ended. A path
// the server no longer has (409) counts as deleted; another failure ends the queue without a message. Main thread
// only.
class DropboxDeletions : public std::enable_shared_from_this<DropboxDeletions> {
public:
    using Log = std::function<void(std::string const&)>;

    // `paths` is the list the deletion of records appends to; it outlives the queue.
    static std::shared_ptr<DropboxDeletions> make(DropboxScreenFields fields, std::vector<std::string>& paths,
                                                  DropboxTransfer& transfer, DropboxTransfer::ApiSource api, Log log);
    ~DropboxDeletions();

    // Deletes the listed paths from the first on, now when the Dropbox side is idle, else once it is. Signed out,
    // the list is dropped (it may belong to another account by the time someone signs in).
    void startdeleteDropBoxServerFiles2();
    // Paths wait or a deletion is under way.
    bool isOutstanding() const { return m_busy || !m_paths.empty(); }
    // Runs `sync` now when nothing is outstanding, else once the queue has ended (a later request replaces it).
    void startSyncAfter(std::function<void()> sync);

private:
    DropboxDeletions(DropboxScreenFields fields, std::vector<std::string>& paths, DropboxTransfer& transfer,
                     DropboxTransfer::ApiSource api, Log log);
    bool dropboxIdle() const;
    void deleteFirst();
    void drop(std::string const& why);
    void ended();

    DropboxScreenFields m_f;
    std::vector<std::string>& m_paths;
    DropboxTransfer& m_transfer;
    DropboxTransfer::ApiSource m_api;
    Log m_log;
    bool m_busy = false;   // a deletion request is under way
    std::function<void()> m_syncAfter;
    std::shared_ptr<svc::DropboxTask> m_task;
};

}
