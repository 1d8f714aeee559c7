// The two-way Dropbox sync on the main screen: dropboxSync, syncStart2, syncStop2.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/cloudsync/DropboxClient.h"
#include "VORNMurmurcase/cloudsync/DropboxDeletions.h"
#include "VORNMurmurcase/cloudsync/DropboxSync.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/BookmarkUpkeep.h"
#include "foundation/Date.h"
#include "foundation/DateFormatter.h"
#include "foundation/Log.h"
#include "ui/Application.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// The library and the screen as the sync sees them.
class SyncScreen : public cloudsync::DropboxSyncScreen {
public:
    explicit SyncScreen(C& screen) : m_screen(screen) {}

    std::string localFolder() override { return LibraryLocations::getLocalDocURL(""); }
    std::vector<std::string> dataFilesLinkedToBookmark(std::string const& path, bool local) override
    {
        return lib::dataFilesLinkedToBookmark(m_screen.libraryState(), path, local).value_or(std::vector<std::string> {});
    }
    std::vector<std::string> filesToDeleteOnDropBox(std::string const& recordName) override
    {
        return lib::filesToDeleteOnDropBox(m_screen.libraryState(), recordName);
    }
    bool isLocalAudioFileDorBookmark(std::string const& bookmarkPath) override
    {
        return lib::isLocalAudioFileDorBookmark(bookmarkPath);
    }
    std::optional<std::vector<std::string>> dataFileNamesOfBookmark(std::string const& path) override
    {
        return lib::readDataFileNames(path);
    }
    void renameTrackLocalWithoutDropBoxSync(std::string const& oldPath, std::string const& newName) override
    {
        // No row of the list is being renamed: the rename runs hidden, then the shown list is read again.
        m_screen.renameTrackLocalWithoutDropBoxSync(oldPath, newName, true, false);
        m_screen.loadCategory(m_screen.strCategoryName, true);
    }
    std::string timeStamp() override { return fnd::DateFormatter("yyyyMMddHH:mm:ss").string(fnd::Date::now()); }
    void syncBegan() override
    {
        m_screen.segmentControlEnable();
        ui::Application::shared().setIdleTimerDisabled(true);
    }
    void log(std::string const& line) override { fnd::logLine(line); }

private:
    C& m_screen;
};

}

cloudsync::DropboxSync& C::dropboxSync()
{
    if (!dropboxSyncEngine) {
        auto& transfer = dropboxTransfer();
        dropboxSyncScreen = std::make_shared<SyncScreen>(*this);
        dropboxSyncEngine = cloudsync::DropboxSync::make(
            { mainArr, countToSendInit, currentSendingInit, sendingIndex, isDownlodingOrUploaDrBox, isAutoDropBox,
              isSyncingDrBox, stateFileEN },
            *dropboxTransferScreen, *dropboxSyncScreen, transfer, [] { return cloudsync::sharedDropboxApi(); });
    }
    return *dropboxSyncEngine;
}

void C::syncStart2()
{
    // Deletions of records still outstanding go first; the sync then finds the server without them. The
    // controller lives for the whole run.
    C* self = this;
    dropboxDeletions().startSyncAfter([self] { self->dropboxSync().syncStart2(); });
}

void C::syncStop2()
{
    dropboxSync().syncStop2();
}
