// The main screen's "Keep a Local Copy": copyDocumentsFromiCloud.
#include "VORNMurmurcase/cloudsync/ICloudCopyOut.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

// Copies nothing itself: it packs the screen's reactions into callbacks and hands them to
// ICloudCopyOut with the four file lists and both roots. Until `rebuild` is called, the table
// stays as clearList left it.
void C::copyDocumentsFromiCloud()
{
    auto reloadLocal = [](C& screen) {
        screen.updateTrackList2(screen.strFolderName, screen.strCategoryName);
        if (auto* table = screen.trackList())
            table->reloadData();
    };
    auto root = LibraryLocations::getRootiCloudURL();
    if (!root) {
        reloadLocal(*this);   // no container was ever found: nothing to copy
        return;
    }
    auto weak = weak_from_this();
    // Resolved anew in each callback. If the screen goes away during the copying, the callbacks do
    // nothing, and the lambdas do not keep it alive.
    auto screen = [weak] { return std::static_pointer_cast<C>(weak.lock()); };
    cloudsync::CopyOutScreen calls;
    // The list stays empty while the copies run.
    calls.clearList = [screen] {
        if (auto self = screen()) {
            self->clearList();
            if (auto* table = self->trackList())
                table->reloadData();
        }
    };
    calls.setTitle = [screen](std::string const& title) {
        if (auto self = screen())
            self->navigationItem().setTitle(title);
    };
    calls.rebuild = [screen, reloadLocal] {
        if (auto self = screen())
            reloadLocal(*self);
    };
    // The lists as the screen holds them now; bookmark files are not among them, only their data
    // files.
    cloudsync::ICloudCopyOut::Lists lists { iCloudFiles, iCloudDeletedFiles, iCloudBookmarksDataFiles,
                                            iCloudDeletedDataFiles };
    cloudsync::ICloudCopyOut::start(lists, *root, LibraryLocations::getRootLocalURL(), std::move(calls));
}
