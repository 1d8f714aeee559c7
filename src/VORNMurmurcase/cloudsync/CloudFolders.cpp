/*
 * Creates folders in the iCloud container, with each request ending in one coordinated write. The
 * fixed folders are resolved against the container and made on the calling thread, while
 * createIcloudDir puts its work on the serial queue from iCloudFileQueue.
 */
#include "VORNMurmurcase/cloudsync/CloudFolders.h"

#include <memory>

#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/FolderLayout.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "icloud/FileCoordinator.h"
#include "icloud/Ubiquity.h"

namespace cloudsync {

namespace {

void createCoordinated(std::string const& url)
{
    icloud::FileCoordinator coordinator;
    // The folder is made at the path the coordinator hands in, which may differ from the one
    // requested.
    coordinator.coordinateWritingItemAtURL(url, icloud::FileCoordinator::WritingOptions::ForReplacing,
                                           [](std::string const& newURL) {
                                               fnd::FileManager::createDirectory(newURL, fnd::Intermediates::Yes);
                                           });
}

void createFixed(char const* relative)
{
    auto url = LibraryLocations::getDocURL(relative);
    // The empty test must come first, because the second one dereferences the path.
    if (!url || icloud::isUbiquitousItem(*url))
        return;
    createCoordinated(*url);
}

}

void createIcloudBookmarksDir()
{
    createFixed(VORNDocumentsBookmarksName);
}

void createIcloudDeletesDir()
{
    createFixed(VORNDocumentsDeletedBookmarksName);
}

void createIcloudDataDir()
{
    createFixed(lib::kBookmarksDataName);
    createFixed(lib::kDeletedBookmarksDataName);
}

void createIcloudDir(std::string const& path)
{
    // The path is copied into the block, which may run after the caller's string is gone.
    iCloudFileQueue().async([path] { createCoordinated(path); });
}

fnd::DispatchQueue& iCloudFileQueue()
{
    // Created once, on first use, and shared by all callers; the ordering depends on their using
    // this same queue.
    static std::shared_ptr<fnd::DispatchQueue> queue = fnd::DispatchQueue::makeSerial("iCloud files");
    return *queue;
}

}
