// Box on the main screen: sendBox, uploadFileToBox, the folder listings and creations, performTrackUpload,
// stopSendingBox.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <ctime>

#include "VORNMurmurcase/export/SendEnd.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "net/HttpClient.h"
#include "services/BoxSession.h"
#include "ui/Alert.h"
#include "ui/Application.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Both the lookup and the creation of the top folder use this name, matched exactly.
constexpr char const* kAppFolder = "VORNMurmurcase";
// Box's fixed ID for the top of an account's folder tree.
constexpr char const* kRootID = "0";

// Gate for every session answer. Besides the flag it proves that the current index lies inside the
// queue, so callbacks behind it can call currentPath without at() throwing. Emptying mainArr is
// enough to make it false.
bool runUnderWay(C const& s)
{
    return s.isSendingBox && s.currentSendingInit >= 0 && std::size_t(s.currentSendingInit) < s.mainArr.size();
}

std::string currentPath(C const& s)
{
    return s.mainArr.at(std::size_t(s.currentSendingInit));
}

std::string categoryName(C const& s)
{
    // The lookup runs backwards, from file name to the key that holds it. A record without a
    // category goes to a folder whose name depends on the app's language.
    std::string category = s.i_files_categories.findKeyByValue(fnd::path::lastPathComponent(currentPath(s)));
    return category.empty() ? fnd::localized("Uncategorized") : category;
}

// base_Copy_yyyy_MM_dd_HH_mm_ss.ext in local time ("Copy" localised).
std::string copyName(std::string const& name)
{
    std::string const stamp = exportend::fileStamp();
    // Only the last dot splits the name: "a.b.mp3" gives base "a.b" and extension ".mp3". Without
    // a dot the stamp simply ends the name.
    auto dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    return base + "_" + fnd::localized("Copy") + "_" + stamp + ext;
}

std::weak_ptr<C> weakScreen(C& s)
{
    return std::dynamic_pointer_cast<C>(s.shared_from_this());
}

// Answers of the session for this run only: dropped once the run ended or was cancelled.
template <typename F>
auto guarded(C& s, F f)
{
    // The weak pointer lets the screen go away while a request is pending; the lock then keeps it
    // alive for the length of the callback.
    return [weak = weakScreen(s), f = std::move(f)](auto&&... args) {
        auto self = weak.lock();
        if (!self || !runUnderWay(*self))
            return;
        f(*self, std::forward<decltype(args)>(args)...);
    };
}

// The run's end state: the queue, counters, title, button and folder state cleared.
void resetRun(C& s)
{
    for (auto* task : { &s.connectionUploding, &s.boxRequest }) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    s.mainArr.clear();
    s.VORN_ID.clear();
    s.folderBoxItemsArray.reset();
    s.boxNameClashes = 0;
    s.endSendRun();
}

bool connectionTrouble(fnd::Status const& status)
{
    return status.code == svc::BoxSession::kTimedOut || status.code == svc::BoxSession::kConnectionLost;
}

void boxAlert(std::string const& title, std::string const& message)
{
    std::make_shared<ui::AlertView>(title, message, nullptr, fnd::localized("Ok"))->show();
}

// Common end for a failed step; the files still queued are given up too. A timeout or lost
// connection gets a general retry message. Other errors show their own text, as a notification in
// the background when those are enabled, otherwise as an alert. A missing sign-in raises no alert.
// The HTTP status is only logged.
void failRun(C& s, fnd::Status const& status, long httpStatus)
{
    fnd::log("The Box run failed: %@ (%d)", status.message, int(httpStatus));
    resetRun(s);
    s.isSendingBox = false;
    s.updateToolBar();
    bool background = ui::Application::shared().applicationState() == ui::ApplicationState::Background;
    if (connectionTrouble(status))
        boxAlert("", fnd::localized("Internet error try again"));
    else if (background && exportend::areNotificationsEnabled())
        exportend::showEndMessageText("", status.message);
    else if (status.code != svc::BoxSession::kNotSignedIn)
        boxAlert(fnd::localized("File upload failed with error"), status.message);
}

auto failure(C& s)
{
    return guarded(s, [](C& self, fnd::Status status, long httpStatus) { failRun(self, status, httpStatus); });
}

}

// Starts the current file, both for the first one and again from performTrackUpload for each later
// one, so the connection and sign-in checks are repeated per file. From here the chain is top
// folder, category folder, file listing, upload, each step started by the answer to the one
// before.
void C::sendBox()
{
    if (currentSendingInit < 0 || std::size_t(currentSendingInit) >= mainArr.size())
        return;
    if (!internetActive) {
        boxAlert("", fnd::localized("No Internet access"));
        return;
    }
    if (!svc::BoxSession::shared().isAuthorized()) {
        auto alert = std::make_shared<ui::AlertView>(fnd::localized("Alert"),
                                                     fnd::localized("Need to login into Box in the Settings"), this,
                                                     fnd::localized("Settings"),
                                                     std::vector<std::string> { fnd::localized("Ok") });
        alert->show();
        return;
    }
    if (sendButtonTool)
        sendButtonTool->setImage(exportend::toolImage("stop_send_box"));
    // Must be set before the first request, because guarded drops answers while it is false.
    isSendingBox = true;
    // The listing callbacks assign through this pointer without testing it, so it has to exist
    // before any of them runs.
    if (!folderBoxItemsArray)
        folderBoxItemsArray = std::make_shared<std::vector<svc::BoxItem>>();
    uploadFileToBox(currentPath(*this));
    updateToolBar();
}

// The argument is not used; later steps read the path from the queue. Once the first file has
// found the top folder, its ID in VORN_ID spares the following files the root listing.
void C::uploadFileToBox(std::string const&)
{
    if (!VORN_ID.empty())
        fetchFolderItemsWithFolderID(VORN_ID);
    else
        fetchRootFolder();
}

void C::fetchRootFolder()
{
    boxRequest = svc::BoxSession::shared().folderItems(
        kRootID,
        guarded(*this,
                [](C& s, std::vector<svc::BoxItem> items) {
                    *s.folderBoxItemsArray = std::move(items);
                    for (auto const& item : *s.folderBoxItemsArray)
                        if (item.type == "folder" && item.name == kAppFolder) {
                            s.boxNameClashes = 0;   // the category's creation may clash once of its own
                            s.VORN_ID = item.id;
                            s.fetchFolderItemsWithFolderID(s.VORN_ID);
                            return;
                        }
                    s.createRootFolder();
                }),
        failure(*this));
}

void C::createRootFolder()
{
    boxRequest = svc::BoxSession::shared().createFolder(
        kAppFolder, kRootID,
        guarded(*this,
                [](C& s, svc::BoxItem folder) {
                    s.VORN_ID = folder.id;
                    s.fetchFolderItemsWithFolderID(s.VORN_ID);
                }),
        guarded(*this, [](C& s, fnd::Status status, long httpStatus) {
            fnd::log("folder create failed with error code: %i", int(httpStatus));
            // Made meanwhile (or beyond what the listing saw): list again and take it, once.
            if (httpStatus == 409 && s.boxNameClashes++ == 0)
                s.fetchRootFolder();
            else
                failRun(s, status, httpStatus);
        }));
}

void C::fetchFolderItemsWithFolderID(std::string const& folderID)
{
    boxRequest = svc::BoxSession::shared().folderItems(
        folderID,
        guarded(*this,
                [](C& s, std::vector<svc::BoxItem> items) {
                    *s.folderBoxItemsArray = std::move(items);
                    // Worked out anew for each file, since the records of one run may belong to
                    // different categories.
                    std::string const category = categoryName(s);
                    for (auto const& item : *s.folderBoxItemsArray)
                        if (item.type == "folder" && fnd::Locale::compare(item.name, category) == 0) {
                            // The category folder is found, so the next file may again meet one
                            // clash of its own.
                            s.boxNameClashes = 0;
                            s.fetchFilesItemsWithFolderID(item.id);
                            return;
                        }
                    s.createFolder(category, s.VORN_ID);
                }),
        guarded(*this, [](C& s, fnd::Status status, long httpStatus) {
            fnd::log("folder items error: %@", status.message);
            failRun(s, status, httpStatus);
        }));
}

void C::createFolder(std::string const& name, std::string const& parantFolderID)
{
    boxRequest = svc::BoxSession::shared().createFolder(
        name, parantFolderID,
        guarded(*this, [parantFolderID](C& s, svc::BoxItem) { s.fetchFolderItemsWithFolderID(parantFolderID); }),
        guarded(*this, [parantFolderID](C& s, fnd::Status status, long httpStatus) {
            fnd::log("folder create failed with error code: %i", int(httpStatus));
            if (httpStatus == 409 && s.boxNameClashes++ == 0)
                s.fetchFolderItemsWithFolderID(parantFolderID);
            else
                failRun(s, status, httpStatus);
        }));
}

void C::fetchFilesItemsWithFolderID(std::string const& folderID)
{
    boxRequest = svc::BoxSession::shared().folderItems(
        folderID,
        guarded(*this,
                [folderID](C& s, std::vector<svc::BoxItem> items) {
                    *s.folderBoxItemsArray = std::move(items);
                    std::string const path = currentPath(s);
                    std::string name = fnd::path::lastPathComponent(path);
                    // A file of the same name is kept: the upload gets a dated copy name, while
                    // the local path stays unchanged. One match settles it.
                    for (auto const& item : *s.folderBoxItemsArray)
                        if (item.type == "file" && fnd::Locale::compare(item.name, name) == 0) {
                            name = copyName(name);
                            break;
                        }
                    s.performTrackUpload(path, folderID, name);
                }),
        guarded(*this, [](C& s, fnd::Status status, long httpStatus) {
            fnd::log("folder items error: %@", status.message);
            failRun(s, status, httpStatus);
        }));
}

void C::performTrackUpload(std::string const& path, std::string const& folderID, std::string const& newName)
{
    // The listing has been answered, so from here connectionUploding holds the request that a
    // reset has to cancel.
    boxRequest.reset();
    connectionUploding = svc::BoxSession::shared().uploadFile(
        path, newName, folderID,
        guarded(*this,
                [](C& s) {
                    s.connectionUploding.reset();
                    // With a count of 3, indexes 0 and 1 move on to the next file and index 2 ends
                    // the run. The queue stays intact until then, because currentPath indexes into
                    // it.
                    if (s.currentSendingInit < s.countToSendInit - 1) {
                        ++s.currentSendingInit;
                        s.sendBox();
                        return;
                    }
                    resetRun(s);
                    s.updateToolBar();
                    exportend::showEndMessage("", "Sending files to Box completed successfully");
                    s.isSendingBox = false;
                }),
        failure(*this),
        guarded(*this, [](C& s, std::uint64_t total, std::uint64_t sent) {
            // An unknown or zero total would make the division below meaningless.
            if (total == 0)
                return;
            // Truncated to whole percent: 2 of 3 bytes gives 66.
            int percent = int(float(sent) / float(total) * 100.0f);
            s.setSendProgress(s.currentSendingInit, s.mainArr.size() < 2 ? 1 : s.countToSendInit, percent);
        }));
}

// Emptying the queue makes runUnderWay false, so an answer arriving afterwards is dropped and
// cannot add a failure alert to the cancel message.
void C::stopSendingBox()
{
    resetRun(*this);
    updateToolBar();
    boxAlert("", fnd::localized("Uploading to Box was cancelled"));
}
