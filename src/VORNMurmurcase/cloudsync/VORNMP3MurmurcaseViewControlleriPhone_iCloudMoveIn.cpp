// The move of the local library into iCloud at the switch-on: moveDocumentsToiCloud.
#include "VORNMurmurcase/cloudsync/CloudFolders.h"
#include "VORNMurmurcase/cloudsync/ICloudMoveIn.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/BookmarkFiles.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/Path.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

void C::moveDocumentsToiCloud()
{
    cloudsync::createIcloudBookmarksDir();
    cloudsync::createIcloudDeletesDir();
    cloudsync::createIcloudDataDir();
    auto const names = LibraryLocations::getLocalArrayAudioFiles();
    // Empty from now on, until the query's first gathering fills it from the container.
    clearList();
    if (auto* table = trackList())
        table->reloadData();

    cloudsync::MoveInHost host;
    host.renameTrackLocal = [this](std::string const& oldPath, std::string const& newName) {
        renameTrackLocal(oldPath, newName, true, false);
    };
    host.updateBookmarkFile = [](std::string const& a, std::string const& b) { return lib::mergeBookmarkFiles(a, b); };
    host.deletedFullArray = getDeletedFullArray();
    host.deletedArray = getDeletedArray();
    cloudsync::ICloudMoveIn move(std::move(host));
    for (auto const& name : names) {
        auto extension = fnd::path::pathExtension(name);
        if (extension == "mp3" || extension == "wav" || extension == "MP3" || extension == "WAV")
            move.moveTrackToiCloud(name);
    }
    move.moveDeletedToiCloud();
    move.moveDataToiCloud();
    // Moves still running land in the container and reach the list through the query's passes.
    setupAndStartQuery();
}
