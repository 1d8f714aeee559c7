// Google Drive on the main screen: sendGoogleDrive, sendGoogleDriveZip, startSendMethodGoogleDriveZip,
// sendGoogleDriveNew, uploadFileRootFolderID, uploadFileWithCategoryID, stopSendingGoogleDrive.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/export/LiveConnectClient.h"
#include "VORNMurmurcase/export/SendEnd.h"
#include "VORNMurmurcase/export/SendQueue.h"
#include "VORNMurmurcase/export/ZipPackaging.h"
#include "VORNMurmurcase/library/BookmarkUpkeep.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "services/DriveService.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

constexpr char const* kAppFolder = "VORNMurmurcase";

// Throws when the index lies outside the queue, so callers check the range first and must not call
// it after endRun has emptied `mainArr`.
std::string queueEntry(C const& screen)
{
    return screen.mainArr.at(std::size_t(screen.currentSendingInit));
}

// The archive made for the entry, when archives are on and it was written.
std::string madeArchive(C const& screen)
{
    // An empty path stands for "no archive"; removeArchive and sendGoogleDriveNew both accept it.
    if (!screen.isSendGoogleDriveAsZip)
        return {};
    // The path is derived from the current entry each time and stored nowhere, so it is right only
    // while `currentSendingInit` still points at that record. Whether the file exists is left to
    // the callers.
    return outgoing::archivePathFor(outgoing::mailWorkFolder(), queueEntry(screen));
}

void removeArchive(std::string const& archive)
{
    if (!archive.empty() && fnd::FileManager::exists(archive))
        fnd::FileManager::remove(archive);
}

// The run's end: the queue and counters cleared, the title emptied and the send image back.
void endRun(C& screen)
{
    // Each Drive and archive callback below tests this flag first, so clearing it stops a chain
    // whose answer is still on its way.
    screen.isSendingGoogleDrive = false;
    screen.ticketGoogleDrive.reset();
    screen.mainArr.clear();
    screen.endSendRun();
}

// The archive has to go before endRun: its path comes from the queue entry, and with the queue
// cleared the lookup would throw.
void failRun(C& screen, fnd::Status const& error)
{
    fnd::log("An error occurred: %@", error.message);
    removeArchive(madeArchive(screen));
    endRun(screen);
    exportend::showFailureMessage(error.code, error.message);
}

// The Drive's and Google's addresses and the client identifier from the service keys file, where it gives them.
void configureDrive()
{
    auto const keys = serviceKeyTexts(serviceKeysFilePath());
    // Starts from the endpoints now in force, so a key that is absent or empty in the file leaves
    // its present value alone.
    auto endpoints = C::driveService().endpoints();
    auto take = [&](char const* name, std::string& into) {
        if (auto it = keys.find(name); it != keys.end() && !it->second.empty())
            into = it->second;
    };
    take("googleClientId", endpoints.clientID);
    take("googleTokenURL", endpoints.tokenURL);
    take("driveApiURL", endpoints.apiURL);
    take("driveUploadURL", endpoints.uploadURL);
    C::driveService().setEndpoints(std::move(endpoints));
}

bool sameName(std::string const& a, std::string const& b)
{
    return fnd::Locale::compare(a, b) == 0;
}

}

void C::sendGoogleDrive()
{
    sendGoogleDriveNew();
}

// Packs the record together with the data files linked to its bookmark; the completion then goes
// on through startSendMethodGoogleDriveZip to the same upload path as a plain record.
void C::sendGoogleDriveZip()
{
    if (currentSendingInit < 0 || std::size_t(currentSendingInit) >= mainArr.size())
        return;
    std::string const record = queueEntry(*this);
    std::string const name = fnd::path::lastPathComponent(record);
    // When no iCloud address can be had, the bookmark path is empty rather than an error.
    std::string const bookmark = isIcloud ? LibraryLocations::getBookmarksURL(name).value_or("")
                                          : LibraryLocations::getLocalBookmarksURL(name);
    auto members = outgoing::zipMembers(record, lib::dataFilesLinkedToBookmark(libraryState(), bookmark, true));
    // Set before packing starts, because the completion gives up when it is false. This also lets
    // stopSendingGoogleDrive halt a run that is still packing.
    isSendingGoogleDrive = true;
    // One writer is kept on the screen and reused for the later records of the queue.
    if (!driveZip)
        driveZip = std::make_shared<outgoing::ZipWriter>();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    driveZip->compress(madeArchive(*this), std::move(members), [weak](outgoing::ZipOutcome const& outcome) {
        auto self = std::dynamic_pointer_cast<C>(weak.lock());
        if (!self || !self->isSendingGoogleDrive)
            return;
        if (!outcome.ok)
            fnd::log("The archive for Google Drive failed: %@", outcome.reason);   // the record goes as it is
        self->startSendMethodGoogleDriveZip();
    });
}

void C::startSendMethodGoogleDriveZip()
{
    sendGoogleDrive();
}

// Finds or makes the app folder in the Drive's root, then a category folder inside it, then
// uploads. Every step is a request whose callback starts the next, with `ticketGoogleDrive`
// holding the request under way so that it can be cancelled.
void C::sendGoogleDriveNew()
{
    // Comes before the authorization check, so that the service already has its client identifier
    // and addresses when it is asked.
    configureDrive();
    if (!driveService().isAuthorized()) {
        // A refusal here may come in the middle of a queue, as each record passes through this
        // method, so the whole run is ended and not just this record.
        endRun(*this);
        auto alert = std::make_shared<ui::AlertView>(fnd::localized("Alert"),
                                                     fnd::localized("Need to login into Google Drive in the Settings"),
                                                     this, fnd::localized("Settings"),
                                                     std::vector<std::string> { fnd::localized("Ok") });
        alert->show();
        return;
    }
    // Must precede queueEntry, which throws for an index outside the queue.
    if (currentSendingInit < 0 || std::size_t(currentSendingInit) >= mainArr.size())
        return;
    if (!internetActive) {
        endRun(*this);
        showAlert("", fnd::localized("No Internet access"));
        return;
    }
    isSendingGoogleDrive = true;
    std::string path = queueEntry(*this);
    // The archive is used only if it is really on disk; after a failed packing with no file there,
    // `path` stays the record itself.
    if (std::string archive = madeArchive(*this); !archive.empty() && fnd::FileManager::exists(archive))
        path = archive;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The query narrows the list to untrashed folders directly under the root; the name is
    // compared in the callback.
    ticketGoogleDrive = driveService().listFiles(
        std::string("mimeType='") + svc::kDriveFolderMimeType + "' and 'root' in parents and trashed=false",
        [weak, path](std::vector<svc::DriveFile> folders, fnd::Status status) {
            auto self = std::dynamic_pointer_cast<C>(weak.lock());
            if (!self || !self->isSendingGoogleDrive)
                return;
            if (!status)
                return failRun(*self, status);
            // The first match wins. Drive allows several folders of the same name, so the order of
            // the list decides between them.
            for (auto const& folder : folders)
                if (folder.name == kAppFolder && !folder.trashed)
                    return self->uploadFileRootFolderID(path, folder.identifier);
            // Made without a parent, which puts the folder in the root, where the next record's
            // listing will find it.
            self->ticketGoogleDrive = driveService().createFolder(
                kAppFolder, {}, [weak, path](std::optional<svc::DriveFile> made, fnd::Status status) {
                    auto self = std::dynamic_pointer_cast<C>(weak.lock());
                    if (!self || !self->isSendingGoogleDrive)
                        return;
                    // Success is judged by whether a folder came back, since its identifier is
                    // what the next step needs.
                    if (!made)
                        return failRun(*self, status);
                    self->uploadFileRootFolderID(path, made->identifier);
                });
        });
}

// Finds the category's folder inside the app folder, or makes it, and passes its identifier on to
// the upload. `path` may be the archive, so it travels separately from the queue entry.
void C::uploadFileRootFolderID(std::string const& path, std::string const& rootFolderID)
{
    // The record's category, also for its archive.
    std::string category = i_files_categories.findKeyByValue(fnd::path::lastPathComponent(queueEntry(*this)));
    // A record without a category goes to a folder whose name follows the current language.
    if (category.empty())
        category = fnd::localized("Uncategorized");
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // This query asks for all children, files and trashed items included, so the loop has to check
    // the trash mark and the type as well as the name.
    ticketGoogleDrive = driveService().listFiles(
        "'" + rootFolderID + "' in parents",
        [weak, path, rootFolderID, category](std::vector<svc::DriveFile> children, fnd::Status status) {
            auto self = std::dynamic_pointer_cast<C>(weak.lock());
            if (!self || !self->isSendingGoogleDrive)
                return;
            if (!status)
                return failRun(*self, status);
            // Without the type check, a plain file named like the category would be taken for the
            // folder.
            for (auto const& child : children)
                if (!child.trashed && child.mimeType == svc::kDriveFolderMimeType && sameName(child.name, category))
                    return self->uploadFileWithCategoryID(path, child.identifier);
            self->ticketGoogleDrive = driveService().createFolder(
                category, { rootFolderID }, [weak, path](std::optional<svc::DriveFile> made, fnd::Status status) {
                    auto self = std::dynamic_pointer_cast<C>(weak.lock());
                    if (!self || !self->isSendingGoogleDrive)
                        return;
                    if (!made)
                        return failRun(*self, status);
                    self->uploadFileWithCategoryID(path, made->identifier);
                });
        });
}

// Uploads the file, then either starts the next record or ends the run. It is the last step of the
// chain for each record.
void C::uploadFileWithCategoryID(std::string const& path, std::string const& categoryID)
{
    if (sendButtonTool)
        sendButtonTool->setImage(exportend::toolImage("stop_send_gdrive"));
    std::vector<std::string> parents;
    // An identifier of no or one character counts as none, and the file is then sent without a
    // parent.
    if (categoryID.size() > 1)
        parents.push_back(categoryID);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ticketGoogleDrive = driveService().uploadFile(
        path, fnd::path::lastPathComponent(path), isSendGoogleDriveAsZip ? "application/zip" : "audio/mpeg", parents,
        [weak](std::uint64_t sent, std::uint64_t total) {
            // The weak pointer and the flag are checked on every progress call too, so the title
            // is not changed after the run has ended.
            auto self = std::dynamic_pointer_cast<C>(weak.lock());
            if (!self || !self->isSendingGoogleDrive)
                return;
            self->setSendProgress(self->currentSendingInit, self->countToSendInit, sendq::percentSent(sent, total));
        },
        [weak](std::optional<svc::DriveFile> file, fnd::Status status) {
            auto self = std::dynamic_pointer_cast<C>(weak.lock());
            if (!self || !self->isSendingGoogleDrive)
                return;
            // The request is over, so its ticket goes before the next record stores its own.
            self->ticketGoogleDrive.reset();
            if (!file)
                return failRun(*self, status);
            // Has to happen before the index moves: after the increment the path would be that of
            // the next record's archive.
            removeArchive(madeArchive(*self));
            // With `countToSendInit` 2, index 0 moves on to 1; at index 1 the test 1 < 1 fails and
            // the run ends.
            if (self->currentSendingInit < self->countToSendInit - 1) {
                ++self->currentSendingInit;
                // With archives on, the next record must be packed first, so the chain starts
                // again one step earlier.
                if (self->isSendGoogleDriveAsZip)
                    self->sendGoogleDriveZip();
                else
                    self->sendGoogleDrive();
                return;
            }
            endRun(*self);
            self->showSendEndMessage("", fnd::localized("Sending files to GoogleDrive completed successfully"));
        });
    updateToolBar();
}

// Does nothing when no run is active, so a second press shows no second message.
void C::stopSendingGoogleDrive()
{
    if (!isSendingGoogleDrive)
        return;
    if (ticketGoogleDrive)
        ticketGoogleDrive->cancel();
    // The range is tested again after the cancel, because a completion called from inside it may
    // already have cleared the queue through failRun, and the entry lookup would then throw.
    if (!mainArr.empty() && currentSendingInit >= 0 && std::size_t(currentSendingInit) < mainArr.size())
        removeArchive(madeArchive(*this));
    endRun(*this);
    showSendEndMessage("", fnd::localized("Uploading to Google Drive was cancelled"));
}
