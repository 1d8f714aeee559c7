// The two-way Dropbox sync on the main screen: dropboxSync, syncStart2, syncStop2.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <algorithm>

#include "VORNMurmurcase/cloudsync/DropboxClient.h"
#include "VORNMurmurcase/cloudsync/DropboxDeletions.h"
#include "VORNMurmurcase/cloudsync/DropboxSync.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/BookmarkUpkeep.h"
#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"
#include "foundation/Date.h"
#include "foundation/DateFormatter.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/FileManager.h"
#include "foundation/Path.h"
#include "ui/Alert.h"
#include "ui/Application.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// The library and the screen as the sync sees them.
class SyncScreen : public cloudsync::DropboxSyncScreen, public cloudsync::DropboxDownloadScreen {
public:
    // One object serves both roles, the sync's screen and the download's screen. It refers to the
    // controller without owning it; the controller owns it through dropboxSyncScreen.
    explicit SyncScreen(C& screen) : m_screen(screen) {}

    std::string localFolder() override { return LibraryLocations::getLocalDocURL(""); }
    std::vector<std::string> dataFilesLinkedToBookmark(std::string const& path, bool local) override
    {
        // A missing result becomes an empty list here, so the sync cannot tell the two apart.
        // dataFileNamesOfBookmark below passes the optional through and keeps the difference.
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
    // The pattern puts no separator between day and hour. Its parts run from year to second with
    // fixed widths, so two stamps compare as text in the order of the clock.
    std::string timeStamp() override { return fnd::DateFormatter("yyyyMMddHH:mm:ss").string(fnd::Date::now()); }
    void syncBegan() override
    {
        m_screen.segmentControlEnable();
        // Keeps the device awake for the length of the sync; TransferScreen::syncEnded lets it
        // sleep again.
        ui::Application::shared().setIdleTimerDisabled(true);
    }
    void log(std::string const& line) override { fnd::logLine(line); }

    std::string shownCategory() override { return m_screen.strCategoryName; }
    void addCategory2(std::string const& category) override
    {
        // A category already in the map is left as it is, and the map is not written again.
        if (m_screen.i_files_categories.isTheKey(category))
            return;
        m_screen.i_files_categories.addKey(category);   // a reserved name is not taken; the map is stored all the same
        m_screen.storeCategories();
    }
    void importTrackToCategory(std::string const& path, std::string const& category) override
    {
        m_screen.importTrackToCategory(path, category);
        // Only the list of its category (or of all records) holds the row.
        std::int64_t const row = m_screen.getIndTrackByPath(path);
        // The value -1 means that there is no row and must be ruled out before the cast to an
        // unsigned index. With "Home" shown, a record imported into "Work" that does not belong to
        // "Home" loses its row here.
        if (row != -1 && !m_screen.belongsTheTrack(fnd::path::lastPathComponent(path), m_screen.strCategoryName))
            m_screen.i_files.erase(std::size_t(row));
    }
    void forgetImportedTrack(std::string const& path) override
    {
        // Takes back an import: the row, the name in the category map and the count of all records
        // go, the map is stored and the table is reloaded.
        std::string const name = fnd::path::lastPathComponent(path);
        std::int64_t const row = m_screen.getIndTrackByPath(path);
        if (row != -1) {
            // The selection is an index, so it has to follow the erased row. With row 3 erased, a
            // selection of 5 becomes 4, a selection of 3 becomes -1 (none), and a selection of 1
            // stays.
            m_screen.i_files.erase(std::size_t(row));
            if (m_screen.selected == row)
                m_screen.selected = -1;
            else if (m_screen.selected > row)
                --m_screen.selected;
        }
        m_screen.i_files_categories.removeValue(name);
        // Held at zero, so that forgetting a record that was never counted cannot make the total
        // negative.
        m_screen.i_files_categories.setCountAllTracks(std::max<std::int64_t>(0, m_screen.i_files_categories.countAllTracks() - 1));
        m_screen.storeCategories();
        if (m_screen.listView)
            m_screen.listView->reloadData();
    }
    void reloadList(bool reselect) override
    {
        auto* list = m_screen.trackList();
        // Read before reloadData, because a table reload drops the selection. What is restored at
        // the end is the row's position, after the sort has run.
        std::optional<ui::IndexPath> const row = list ? list->indexPathForSelectedRow() : std::nullopt;
        if (list)
            list->reloadData();
        m_screen.sortBy(m_screen.eHowToSort, m_screen.isReverseSelf);
        if (reselect && row && list)
            list->selectRow(row, false, ui::ScrollPosition::None);
    }
    void showRowProgress(std::string const& path, std::string const& text) override
    {
        std::int64_t const row = m_screen.getIndTrackByPath(path);
        if (row == -1 || !m_screen.listView)
            return;
        // A table hands out cells only for rows on screen, and the cast also gives null for a cell
        // of another class. In both cases the progress text is skipped, with no effect on the
        // transfer.
        if (auto* cell = dynamic_cast<ViewCelliPadMain*>(m_screen.listView->cellForRow(ui::IndexPath::make(row))))
            cell->timeLabel().setText(text);
    }
    bool refreshPlacedTrack(std::string const& path) override
    {
        // The result tells the caller whether a row was there to refresh. When there is one, its
        // size is read again from the file, its recording flag is cleared and its duration is
        // measured again.
        auto item = m_screen.findTrackByPath(path);
        if (!item)
            return false;
        item->setSize(float(fnd::FileManager::attributes(path).value_or(fnd::FileAttributes {}).size));
        item->setRecFlag(false);
        m_screen.updateDurationRecordedTrack(*item);
        return true;
    }
    bool awaitsDeletion(std::string const& serverPath) override
    {
        // Dropbox paths are equal regardless of letter case.
        std::string const wanted = fnd::Locale::lowercase(serverPath);
        // Both sides are lowercased, so "/Work/Rec1.mp3" on the server matches "/work/rec1.mp3" in
        // the list of outstanding deletions.
        return std::any_of(m_screen.dropboxDeletionPaths.begin(), m_screen.dropboxDeletionPaths.end(),
                           [&](std::string const& path) { return fnd::Locale::lowercase(path) == wanted; });
    }
    void askWithAlert(std::string const& title, std::string const& message, std::vector<std::string> const& buttons,
                      std::function<void(std::size_t)> answer) override
    {
        // The index convention is that of TransferScreen::askUser: the first button answers 0. A
        // centred alert needs no anchor on iPad, so there is no source rectangle here.
        auto alert = ui::AlertController::make(title, message, ui::AlertController::Style::Alert);
        for (std::size_t i = 0; i < buttons.size(); ++i)
            alert->addAction(ui::AlertAction::make(buttons[i], ui::AlertAction::Style::Default,
                                                   [answer, i](ui::AlertAction&) { answer(i); }));
        m_screen.present(alert, true);
    }

private:
    C& m_screen;
};

}

cloudsync::DropboxSync& C::dropboxSync()
{
    if (!dropboxSyncEngine) {
        // Has to come first: dropboxTransfer() is what creates dropboxTransferScreen, which is
        // dereferenced a few lines below and would be null on a fresh controller.
        auto& transfer = dropboxTransfer();
        dropboxSyncScreen = std::make_shared<SyncScreen>(*this);
        dropboxSyncEngine = cloudsync::DropboxSync::make(
            { mainArr, countToSendInit, currentSendingInit, sendingIndex, isDownlodingOrUploaDrBox, isAutoDropBox,
              isSyncingDrBox, stateFileEN },
            *dropboxTransferScreen, *dropboxSyncScreen, transfer, [] { return cloudsync::sharedDropboxApi(); });
        // The download role is reached through the concrete class, since the two screen interfaces
        // are separate bases of SyncScreen. The cast holds because the object was made as a
        // SyncScreen just above; giving dropboxSyncScreen another class would break it.
        dropboxSyncEngine->setDownloadScreen(static_cast<SyncScreen*>(dropboxSyncScreen.get()));
    }
    return *dropboxSyncEngine;
}

void C::syncStart2()
{
    // Deletions of records still outstanding go first; the sync then finds the server without them. The
    // controller lives for the whole run.
    C* self = this;
    // dropboxSync() is called inside the callback, so the sync engine is looked up, and built if
    // need be, only when the deletions hand over.
    dropboxDeletions().startSyncAfter([self] { self->dropboxSync().syncStart2(); });
}

void C::syncStop2()
{
    // Goes to the sync engine alone; the deletions that syncStart2 runs first are not addressed
    // here.
    dropboxSync().syncStop2();
}
