/*
 * Works through a list of remote paths owned by the caller, one request at a time. Each answer
 * removes the front path and sends the next, until the list is empty or a failure clears it. The
 * transfer's idle observer restarts a queue that had to wait, and a sync held back meanwhile is
 * run from ended().
 */
#include "VORNMurmurcase/cloudsync/DropboxDeletions.h"

#include <optional>
#include <utility>

#include "foundation/Format.h"
#include "services/DropboxApi.h"

namespace cloudsync {

std::shared_ptr<DropboxDeletions> DropboxDeletions::make(DropboxScreenFields fields, std::vector<std::string>& paths,
                                                         DropboxTransfer& transfer, DropboxTransfer::ApiSource api,
                                                         Log log)
{
    auto queue = std::shared_ptr<DropboxDeletions>(
        new DropboxDeletions(fields, paths, transfer, std::move(api), std::move(log)));
    std::weak_ptr<DropboxDeletions> weak = queue;
    // The weak pointer keeps the transfer from owning the queue.
    transfer.setIdleObserver([weak] {
        if (auto self = weak.lock())
            self->startdeleteDropBoxServerFiles2();
    });
    return queue;
}

DropboxDeletions::DropboxDeletions(DropboxScreenFields fields, std::vector<std::string>& paths,
                                   DropboxTransfer& transfer, DropboxTransfer::ApiSource api, Log log)
    : m_f(fields), m_paths(paths), m_transfer(transfer), m_api(std::move(api)), m_log(std::move(log))
{
}

DropboxDeletions::~DropboxDeletions()
{
    // The transfer must outlive the queue, as it is used here.
    m_transfer.setIdleObserver(nullptr);
}

bool DropboxDeletions::dropboxIdle() const
{
    return m_f.stateFileEN == -1 && !m_f.isSyncingDrBox && !m_f.isDownlodingOrUploaDrBox;
}

void DropboxDeletions::startdeleteDropBoxServerFiles2()
{
    if (m_busy || m_paths.empty())
        return;   // a running queue takes appended paths in turn
    // Checked before idleness, so a signed-out list is dropped even while a transfer runs.
    if (!m_api()) {
        drop("no user is signed in");
        return;
    }
    if (!dropboxIdle())
        return;   // the end of the upload or the sync starts them
    deleteFirst();
}

void DropboxDeletions::deleteFirst()
{
    if (m_paths.empty()) {
        ended();
        return;
    }
    // Fetched anew for each path, because the user can sign out between two requests.
    auto client = m_api();
    if (!client) {
        drop("the user signed out");
        return;
    }
    m_busy = true;
    std::weak_ptr<DropboxDeletions> weak = weak_from_this();
    m_task = client->deleteV2(m_paths.front(), [weak](std::optional<svc::DropboxMetadata> const& deleted,
                                                      svc::DropboxError const& e) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_task.reset();
        if (deleted || e.isRouteError || e.httpStatus == 409) {
            // The list is shared and may have been emptied while the request ran.
            if (!self->m_paths.empty())
                self->m_paths.erase(self->m_paths.begin());
            self->deleteFirst();
            return;
        }
        // Not shown: the paths left stay on Dropbox, and a later sync brings such a record back as new.
        self->m_log(fnd::stringWithFormat("Dropbox deletions ended: %@; %ld paths not deleted", e.description,
                                          std::int64_t(self->m_paths.size())));
        self->m_paths.clear();
        self->ended();
    });
}

void DropboxDeletions::drop(std::string const& why)
{
    m_log(fnd::stringWithFormat("Dropbox deletions dropped: %@; %ld paths not deleted", why,
                                std::int64_t(m_paths.size())));
    m_paths.clear();
    ended();
}

void DropboxDeletions::ended()
{
    // Both members are reset before the call, so the sync finds the queue ended and may register
    // another one.
    m_busy = false;
    if (auto sync = std::exchange(m_syncAfter, nullptr))
        sync();
}

void DropboxDeletions::startSyncAfter(std::function<void()> sync)
{
    if (!isOutstanding()) {
        sync();
        return;
    }
    // Stored before the start, which can end the queue at once when signed out and must then find
    // it.
    m_syncAfter = std::move(sync);
    startdeleteDropBoxServerFiles2();
}

}
