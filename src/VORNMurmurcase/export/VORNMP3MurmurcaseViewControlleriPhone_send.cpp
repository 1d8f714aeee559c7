// Sending records on the main screen: send, sendTool, shareButtonCellPressed, sendButton, openIn,
// showViewControler_openIn_deviceiPhone, setupDocumentControllerWithURL, addBookamrksAndDataToCurrentArr,
// areNotificationsEnabled, setSendProgress, endSendRun, showSendEndMessage.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/export/SendEnd.h"
#include "VORNMurmurcase/export/SendQueue.h"
#include "VORNMurmurcase/library/BookmarkUpkeep.h"
#include "VORNMurmurcase/library/FolderLayout.h"
#include "foundation/Analytics.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;
using sendq::Entry;
using sendq::SendChoice;

namespace {

// The callers treat 0 as having no preferred method and show the chooser; any other value is cast
// straight to SendChoice, so this must return either 0 or a valid choice.
int preferredMethod()
{
    return sendq::preferredSendMethod(fnd::UserDefaults::standard().integerForKey("SenderPreffered"));
}

// "Cancel uploading", answered by the alert router.
void askCancelUploading(C& screen)
{
    auto alert = std::make_shared<ui::AlertView>("", fnd::localized("Cancel uploading"), &screen, fnd::localized("NO"),
                                                 std::vector<std::string> { fnd::localized("YES") });
    alert->show();
}

// Gives paths rather than row numbers, because rows can shift while a chooser is open. The list is
// indexed here without a further check, so the rows from checkedRows must lie inside the size
// passed to it.
std::vector<std::string> checkedPaths(C const& screen)
{
    std::vector<std::string> paths;
    for (auto row : sendq::checkedRows(screen.checksArray, screen.i_files.size()))
        paths.push_back(screen.i_files[row]->getFileName());
    return paths;
}

// The row of a single-record action: the record kept beside indexPopUpMode when there is one, found again by its
// path; -1 when the list no longer holds it.
std::int64_t popUpRow(C const& screen)
{
    // A kept path wins over the kept row number, since the number may point at another record once
    // the list has changed. Without a path the number is used, after a range check.
    if (!screen.indexPopUpPath.empty())
        return screen.getIndTrackByPath(screen.indexPopUpPath);
    return screen.i_files.isValidRow(screen.indexPopUpMode) ? screen.indexPopUpMode : -1;
}

// Hands the record of a row to "Open In", pointing at its row.
void openInRow(C& screen, std::int64_t row)
{
    // A lookup that found nothing arrives here as -1 and ends quietly.
    if (!screen.i_files.isValidRow(row))
        return;
    // This has to come before the menu is presented, because it creates docInteractionController
    // on first use.
    screen.setupDocumentControllerWithURL(screen.i_files[std::size_t(row)]->getFileName());
    ui::Rect at;
    if (screen.listView) {
        ui::Rect const cell = screen.listView->rectForRow(ui::IndexPath::make(row));
        // The anchor lies inside the cell: a cell at x 0, y 88 gives a rectangle at x 40, y 121.
        // Without a list view the default rectangle is used.
        at = { cell.x() + 40, cell.y() + 33, 1500, 40 };
    }
    if (!screen.docInteractionController->presentOpenInMenuFromRect(at, screen.listView.get(), true))
        screen.showAlert(fnd::localized("Alert"), fnd::localized("The record cannot be opened in another app"));
}

// Queues the paths for the choice, sets the counters and starts its sender.
void startSend(C& screen, SendChoice choice, std::vector<std::string> paths, Entry from)
{
    if (auto event = sendq::sendEvent(choice, from))
        fnd::Analytics::logEvent(*event);
    // The Wi-Fi transfer leaves before mainArr is replaced, so it can open while an upload is
    // working through its queue.
    if (choice == SendChoice::Http) {
        screen.showHTTPViewController(paths);
        return;
    }
    // From here on the old queue is gone. The callers check isTransferBusy first, so that no
    // running sender loses its records.
    screen.mainArr = std::move(paths);
    // The extra Dropbox files must be in the queue before it is counted below, or the count would
    // leave them out.
    if (choice == SendChoice::Dropbox)
        screen.addBookamrksAndDataToCurrentArr();
    if (sendq::countsQueue(choice, from)) {
        // The OneDrive and SoundCloud senders use currentSendingInit as the index into mainArr and
        // stop at countToSendInit - 1: three queued records give the count 3 and the indexes 0, 1
        // and 2.
        screen.countToSendInit = std::int64_t(screen.mainArr.size());
        screen.currentSendingInit = 0;
    }
    switch (choice) {
    case SendChoice::Mail:
        if (screen.isSendMailAsZip)
            screen.sendMailZip();
        else
            screen.sendMail();
        break;
    case SendChoice::Ftp: screen.sendFtp(screen.mainArr); break;
    case SendChoice::SoundCloud: screen.sendSoundCloud(); break;
    case SendChoice::GoogleDrive:
        if (screen.isSendGoogleDriveAsZip)
            screen.sendGoogleDriveZip();
        else
            screen.sendGoogleDrive();
        break;
    case SendChoice::Dropbox: screen.sendDropBox2WithoutAutoSync(); break;
    case SendChoice::SkyDrive: screen.sendSkyDrive(); break;
    case SendChoice::Box: screen.sendBox(); break;
    case SendChoice::Evernote: screen.sendEvernote(); break;
    case SendChoice::PhotoAlbum: screen.sendPhotoAlbum(); break;
    // Http has returned above, and the chooser deals with OpenIn and Cancel itself, so there is no
    // sender to start here.
    case SendChoice::Http:
    case SendChoice::OpenIn:
    case SendChoice::Cancel: break;
    }
}

// The single-record send of the selected row (nothing without one).
void sendSelectedRow(C& screen)
{
    if (!screen.i_files.isValidRow(screen.selected))
        return;
    // send() finds its record through these popup fields, so they must be set before the call.
    // sendingIndex keeps the row until endSendRun puts it back to -1.
    screen.indexPopUpMode = screen.sendingIndex = std::int32_t(screen.selected);
    screen.indexPopUpPath = screen.i_files[std::size_t(screen.selected)]->getFileName();
    screen.send();
}

}

// Sends the one record found by popUpRow, or acts on the run that is already going. An FTP run is
// tested first and cancelled at once, without the question that other runs get.
void C::send()
{
    wasActionPopUp = true;
    if (senderFtp && senderFtp->isSending()) {
        senderFtp->setIsCancel(true);
        senderFtp->cancelSending();
        return;
    }
    // Another run holds the queue: the person is asked to stop it instead.
    if (isTransferBusy()) {
        askCancelUploading(*this);
        return;
    }
    int const method = preferredMethod();
    if (method == 0) {
        // A single record is being sent, so Open In is offered; Dropbox is left out of the rows
        // while isAutoDropBox is set.
        showViewControler_openIn_deviceiPhone(isAutoDropBox, true, isIPad);
        return;
    }
    std::int64_t const row = popUpRow(*this);
    // The record has left the list since the menu was opened, so nothing is sent.
    if (row < 0)
        return;
    startSend(*this, SendChoice(method), { i_files[std::size_t(row)]->getFileName() }, Entry::Record);
}

// Sends the checked rows as one queue, in the order checkedRows gives them. In contrast to send(),
// a running FTP transfer gets no special treatment here.
void C::sendTool(ui::BarButtonItem*)
{
    if (isTransferBusy()) {
        askCancelUploading(*this);
        return;
    }
    int const method = preferredMethod();
    if (method == 0) {
        // Open In hands over a single document, so it is offered for exactly one checked row and
        // not for none or two.
        bool const one = sendq::checkedRows(checksArray, i_files.size()).size() == 1;
        showViewControler_openIn_deviceiPhone(isAutoDropBox, one, isIPad);
        return;
    }
    startSend(*this, SendChoice(method), checkedPaths(*this), Entry::Toolbar);
}

void C::shareButtonCellPressed(ui::Control&)
{
    std::int32_t const audio = eAudioState();
    if (audio == 2 || audio == 4 || audio == 5 || editMode || isAppendActive)
        return;
    // A busy transfer makes the press do nothing, whereas send() would ask whether to cancel it.
    if (isTransferBusy() || (isAutoDropBox && stateFileEN != -1))
        return;
    if (selected < 0) {
        // With nothing selected, the list's highlighted row is taken, or row 0 if there is none.
        // In an empty list row 0 is not valid and the press ends here.
        std::int64_t row = 0;
        if (listView)
            if (auto path = listView->indexPathForSelectedRow())
                row = path->row;
        if (!i_files.isValidRow(row))
            return;
        // sendSelectedRow reads the selection, so it has to be set before that call.
        setSelected(row);
    }
    sendSelectedRow(*this);
}

// Needs no busy check of its own, because send() makes it before it touches the queue.
void C::sendButton(ui::Control*)
{
    fnd::Analytics::logEvent("SendButton");
    sendSelectedRow(*this);
}

// Open In takes one document, so the first checked row is used and further ones are ignored.
void C::openIn(ui::BarButtonItem*)
{
    auto rows = sendq::checkedRows(checksArray, i_files.size());
    if (!rows.empty())
        openInRow(*this, std::int64_t(rows.front()));
}

// Builds the sheet of send methods and fixes the records before it appears. Each action carries
// its own copy of the paths, so changing the checks or the list while the sheet is up does not
// change what is sent.
void C::showViewControler_openIn_deviceiPhone(bool leaveOutDropbox, bool offerOpenIn, bool iPad)
{
    // The records are the ones the person sees while choosing: the menu's row, else the checked rows.
    std::vector<std::string> paths;
    // A menu record that can no longer be found leaves the paths empty; it does not fall back to
    // the checked rows.
    if (indexPopUpMode >= 0) {
        if (std::int64_t const single = popUpRow(*this); single >= 0)
            paths.push_back(i_files[std::size_t(single)]->getFileName());
    } else {
        paths = checkedPaths(*this);
    }
    auto sheet = ui::AlertController::make(fnd::localized("Choose a send method:"), "",
                                           ui::AlertController::Style::ActionSheet);
    // The actions capture a plain pointer to the screen. This token expires with the screen and is
    // tested before that pointer is used.
    std::weak_ptr<bool> alive = m_alive;
    for (auto const& row : sendq::chooserRows(leaveOutDropbox, offerOpenIn)) {
        SendChoice const choice = row.choice;
        sheet->addAction(ui::AlertAction::make(
            fnd::localized(row.title), ui::AlertAction::Style::Default,
            [this, alive, choice, paths](ui::AlertAction&) {
                if (alive.expired() || choice == SendChoice::Cancel)
                    return;
                // The menu's record has been used up. Clearing it lets the next toolbar send take
                // the checked rows instead.
                indexPopUpMode = -1;
                indexPopUpPath.clear();
                if (choice == SendChoice::OpenIn) {
                    fnd::Analytics::logEvent("Open In");
                    // The row is looked up again at the moment of the choice, since the list may
                    // have changed; -1 makes openInRow do nothing.
                    openInRow(*this, paths.empty() ? -1 : getIndTrackByPath(paths.front()));
                    return;
                }
                // A run started while the chooser was up: its queue is not replaced.
                if (choice != SendChoice::Http && isTransferBusy()) {
                    askCancelUploading(*this);
                    return;
                }
                startSend(*this, choice, paths, Entry::Chooser);
            }));
    }
    // On an iPad an action sheet appears as a popover and needs an anchor: here a rectangle
    // without height at the view's lower edge, as wide as the list.
    if (iPad && view()) {
        sheet->setSourceView(view());
        sheet->setSourceRect({ 0, view()->frame().height(), listView ? listView->bounds().width() : 0, 0 });
    }
    present(sheet, true);
}

// One controller is kept in the member and given a new URL for each record, so the delegate is set
// just once, and the controller stays alive while its menu is on screen.
void C::setupDocumentControllerWithURL(std::string const& path)
{
    if (docInteractionController) {
        docInteractionController->setURL(path);
        return;
    }
    docInteractionController = ui::DocumentInteractionController::interactionControllerWithURL(path);
    docInteractionController->setDelegate(this);
}

// Adds the bookmark files and their linked data to the queue that startSend has just filled. If no
// library root can be found, the queue stays as it is.
void C::addBookamrksAndDataToCurrentArr()
{
    std::string root = isIcloud ? LibraryLocations::getDocURL("").value_or("") : LibraryLocations::getRootLocalURL();
    if (root.empty())
        return;
    // Trailing slashes go before the names are joined on: "/Docs//" becomes "/Docs". The loop
    // stops at one character, so a bare "/" is not emptied.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::string const bookmarks = root + "/" + VORNDocumentsBookmarksName;
    bool const icloud = isIcloud;
    // The last callback refers to this local copy, so it must not be kept beyond this call.
    LibraryState const state = libraryState();
    sendq::appendBookmarksAndData(
        mainArr, bookmarks, fnd::FileManager::isDirectory(root + "/" + lib::kBookmarksDataName),
        [icloud](std::string const& name) {
            return icloud ? LibraryLocations::getBookmarksURL(name).value_or("") : LibraryLocations::getLocalBookmarksURL(name);
        },
        [&state](std::string const& bookmarkFile) { return lib::dataFilesLinkedToBookmark(state, bookmarkFile, true); });
}

bool C::areNotificationsEnabled() const
{
    return exportend::areNotificationsEnabled();
}

// Senders call this for each progress report, and many reports give the same text, so the title is
// set only when it differs.
void C::setSendProgress(std::int64_t current, std::int64_t count, int percent)
{
    std::string title = sendq::progressTitle(current, count, percent);
    if (navigationItem().title() != title)
        navigationItem().setTitle(std::move(title));
}

// Resets what the senders share on the screen. It does not empty mainArr: the OneDrive and
// SoundCloud endRun functions do that themselves before calling here. The toolbar is updated last,
// so that it sees the reset values.
void C::endSendRun()
{
    if (!navigationItem().title().empty())
        navigationItem().setTitle("");
    countToSendInit = 0;
    currentSendingInit = 0;
    sendingIndex = -1;
    if (sendButtonTool)
        sendButtonTool->setImage(exportend::toolImage("send_tool"));
    updateToolBar();
}

// The title is passed as a key but the message as finished text, so callers localize the message
// first, as the SoundCloud sender does.
void C::showSendEndMessage(std::string const& titleKey, std::string const& messageText)
{
    exportend::showEndMessageText(titleKey, messageText);
}
