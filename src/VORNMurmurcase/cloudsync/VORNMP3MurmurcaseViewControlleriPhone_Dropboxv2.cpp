// Dropbox transfers on the main screen: dropboxTransfer, sendDropBox2WithoutAutoSync, stopSendingToDropBox2,
// autoSaveToDropBox, dropboxDeletions, startdeleteDropBoxServerFiles2.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/cloudsync/DropboxClient.h"
#include "VORNMurmurcase/cloudsync/DropboxDeletions.h"
#include "VORNMurmurcase/cloudsync/DropboxTransfer.h"
#include "VORNMurmurcase/bookmarks/BookmarkUploads.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/BookmarkUpkeep.h"
#include "foundation/Path.h"
#include "VORNMurmurcase/export/SendEnd.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "services/DropboxSession.h"
#include "ui/Alert.h"
#include "ui/Application.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// The main screen as the transfer engine sees it.
class TransferScreen : public cloudsync::DropboxTransferScreen {
public:
    // The controller is held by reference and itself owns this object through
    // dropboxTransferScreen, so a pointer to it kept elsewhere must not outlive the controller.
    explicit TransferScreen(C& screen) : m_screen(screen) {}

    bool internetActive() override { return m_screen.internetActive; }
    std::string categoryOfFile(std::string const& fileName) override
    {
        return m_screen.i_files_categories.findKeyByValue(fileName);
    }
    void setTitle(std::string const& title) override { m_screen.navigationItem().setTitle(title); }
    void showSendImage(bool stop) override
    {
        if (!m_screen.sendButtonTool)
            return;
        // The name is built from state and skin: stop with skin_number 1 gives
        // "stop_send_dropbox1.png", stop with another skin gives "stop_send_dropbox.png".
        // AlwaysOriginal keeps the picture's own colours instead of the bar's tint.
        std::string const base = stop ? "stop_send_dropbox" : "send_tool";
        m_screen.sendButtonTool->setImage(ui::Image::named(base + (skin_number == 1 ? "1" : "") + ".png")
                                              .withRenderingMode(ui::Image::RenderingMode::AlwaysOriginal));
    }
    void updateToolBar() override { m_screen.updateToolBar(); }
    void syncEnded() override
    {
        // Undoes what SyncScreen::syncBegan did: the device may sleep again once the sync is over.
        // A sync that ended without this call would leave the screen awake.
        ui::Application::shared().setIdleTimerDisabled(false);
        m_screen.segmentControlEnable();
    }
    void showAlert(std::string const& title, std::string const& message) override
    {
        std::make_shared<ui::AlertView>(title, message, nullptr, fnd::localized("Ok"))->show();
    }
    void showLoginAlert() override
    {
        std::make_shared<ui::AlertView>(fnd::localized("Alert"),
                                        fnd::localized("Need to login into DropBox in the Settings"), &m_screen,
                                        fnd::localized("Settings"), std::vector<std::string> { fnd::localized("Ok") })
            ->show();
    }
    void showEndMessage(std::string const& title, std::string const& message) override
    {
        exportend::showEndMessageText(title, message);
    }
    void askUser(std::string const& title, std::vector<std::string> const& buttons,
                 std::function<void(std::size_t)> answer) override
    {
        auto sheet = ui::AlertController::make(title, "", ui::AlertController::Style::ActionSheet);
        // Each action captures its own index by value, so the answer is the position in `buttons`:
        // a tap on the second button calls answer(1). No cancel action is added, so the positions
        // stay those of the caller's list.
        for (std::size_t i = 0; i < buttons.size(); ++i)
            sheet->addAction(ui::AlertAction::make(buttons[i], ui::AlertAction::Style::Default,
                                                   [answer, i](ui::AlertAction&) { answer(i); }));
        // On iPad an action sheet appears as a popover and needs an anchor. The rectangle is a
        // zero-height strip on the bottom edge, as wide as the list: a view 1024 high with a list
        // 320 wide gives { 0, 1024, 320, 0 }.
        if (m_screen.isIPad && m_screen.view() && m_screen.listView) {
            sheet->setSourceView(m_screen.view());
            sheet->setSourceRect({ 0, m_screen.view()->bounds().height(), m_screen.listView->frame().width(), 0 });
        }
        m_screen.present(sheet, true);
    }
    void signOut() override { svc::DropboxSession::shared().unlink(); }

private:
    C& m_screen;
};

}

// Builds the engine on first use and returns the same one afterwards. The screen adapter must be
// made before the engine, which is given it by dereferencing dropboxTransferScreen. dropboxSync
// uses the same adapter, so it has to call this method first.
cloudsync::DropboxTransfer& C::dropboxTransfer()
{
    if (!dropboxTransferEngine) {
        dropboxTransferScreen = std::make_shared<TransferScreen>(*this);
        // The client is passed as a function rather than as an object, so each call of it asks for
        // the shared client anew and sees a sign-in or sign-out that came after the engine was
        // built.
        dropboxTransferEngine = cloudsync::DropboxTransfer::make(
            { mainArr, countToSendInit, currentSendingInit, sendingIndex, isDownlodingOrUploaDrBox, isAutoDropBox,
              isSyncingDrBox, stateFileEN },
            *dropboxTransferScreen, [] { return cloudsync::sharedDropboxApi(); });
    }
    return *dropboxTransferEngine;
}

void C::sendDropBox2WithoutAutoSync()
{
    dropboxTransfer().sendDropBox2WithoutAutoSync();
}

void C::stopSendingToDropBox2()
{
    dropboxTransfer().stopSendingToDropBox2();
}

// Gathers the files that belong to the record, offers them to the same queue fields that the
// transfer engine was built with, and sends only if queueUploads asks for a start.
void C::autoSaveToDropBox(std::string const& path)
{
    // Signed out: nothing. A sync takes nothing (the next one's record phase sends the record).
    if (!cloudsync::sharedDropboxApi())
        return;
    std::string const name = fnd::path::lastPathComponent(path);
    // The bookmark file is taken from the root of the current mode: a path ending in "Rec1.mp3"
    // leads to Bookmarks/Rec1.mp3.bm. In iCloud mode the path is empty while no container has been
    // found.
    std::string const bookmarkFile = isIcloud ? LibraryLocations::getBookmarksURL(name).value_or("")
                                              : LibraryLocations::getLocalBookmarksURL(name);
    auto step = bm::queueUploads({ stateFileEN, isSyncingDrBox, isDownlodingOrUploaDrBox, mainArr, countToSendInit,
                                   currentSendingInit },
                                 bm::recordUploadFiles(libraryState(), path, bookmarkFile));
    // With any other step nothing is started from here.
    if (step == bm::UploadStep::Start)
        sendDropBox2WithoutAutoSync();
}

// Built on first use like the transfer engine, and from the same queue fields. The call of
// dropboxTransfer() among the arguments builds that engine first if need be. dropboxDeletionPaths
// is the list that SyncScreen::awaitsDeletion searches, so the sync can tell which server files
// are still due to go.
cloudsync::DropboxDeletions& C::dropboxDeletions()
{
    if (!dropboxDeletionsEngine)
        dropboxDeletionsEngine = cloudsync::DropboxDeletions::make(
            { mainArr, countToSendInit, currentSendingInit, sendingIndex, isDownlodingOrUploaDrBox, isAutoDropBox,
              isSyncingDrBox, stateFileEN },
            dropboxDeletionPaths, dropboxTransfer(), [] { return cloudsync::sharedDropboxApi(); },
            [](std::string const& line) { fnd::logLine(line); });
    return *dropboxDeletionsEngine;
}

void C::startdeleteDropBoxServerFiles2()
{
    dropboxDeletions().startdeleteDropBoxServerFiles2();
}
