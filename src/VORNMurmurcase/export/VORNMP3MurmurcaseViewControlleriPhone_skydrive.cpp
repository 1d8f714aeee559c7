// OneDrive on the main screen: sendSkyDrive, uploadFileToSkyDrive, checkFolderOnSkyDriveSide, the client's
// answers, uploadFile:dest:newFileName, the uploader's callbacks, stopSendingSkyDrive.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <cctype>
#include <ctime>

#include "VORNMurmurcase/export/LiveConnectClient.h"
#include "VORNMurmurcase/export/ODUploader.h"
#include "VORNMurmurcase/export/SendEnd.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"
#include "net/HttpClient.h"
#include "ui/Alert.h"
#include "ui/Application.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Both the name of the top folder and the userState tag of the first listing. The tags travel with
// a request and come back in its answer, where they tell which step of the lookup was answered.
constexpr char const* kBaseFolder = "VORNMurmurcase";   // BASE_FOLDER
constexpr char const* kGetMe = "getMe";
constexpr char const* kCategory = "CHECK_CATEGORY";      // CATEGORY
constexpr char const* kFileCheck = "CHECK_FILE";         // FILECHECK

// The uploader's callbacks, each handed to the main loop with its values; dropped once the screen is gone.
class SkyDriveDelegate : public ODUploaderDelegate {
public:
    // The screen owns this delegate, so the link back is weak; a strong one would keep both alive
    // for good.
    explicit SkyDriveDelegate(std::weak_ptr<ui::ViewController> screen) : m_screen(std::move(screen)) {}

    void uploadingError(ODUploaderError const& error, bool wasCanceled) override
    {
        post([error, wasCanceled](C& s) { s.skyDriveUploadingError(error, wasCanceled); });
    }
    void uploadingDidStart() override
    {
        post([](C& s) { s.skyDriveUploadingDidStart(); });
    }
    void progressUploading(std::int64_t sent, std::int64_t total) override
    {
        post([sent, total](C& s) { s.skyDriveProgressUploading(sent, total); });
    }
    void uploadingDidEnd(bool wasCanceled) override
    {
        post([wasCanceled](C& s) { s.skyDriveUploadingDidEnd(wasCanceled); });
    }
    // Runs directly on the calling thread, unlike the other callbacks, because it does not touch
    // the screen.
    void log(std::string const& line) override { fnd::log("%@", line); }
    void resumeUploding() override
    {
        post([](C& s) { s.skyDriveResumeUploding(); });
    }

private:
    // The weak pointer is locked inside the queued task, not here, so the screen may go away in
    // between, and once locked it stays alive for the length of the call.
    void post(std::function<void(C&)> call)
    {
        fnd::DispatchQueue::main().async([weak = m_screen, call = std::move(call)] {
            if (auto s = std::dynamic_pointer_cast<C>(weak.lock()))
                call(*s);
        });
    }
    std::weak_ptr<ui::ViewController> m_screen;
};

// True while the index points into the queue. endRun empties mainArr, so callbacks that arrive
// after a run's end fail this test and are dropped.
bool runUnderWay(C const& s)
{
    return s.currentSendingInit >= 0 && std::size_t(s.currentSendingInit) < s.mainArr.size();
}

// The index must be valid, as at() throws otherwise; the callers have passed runUnderWay first.
std::string currentPath(C const& s)
{
    return s.mainArr.at(std::size_t(s.currentSendingInit));
}

// Categories are looked up by file name, not by path. "Memo.mp3" filed under "Work" goes to
// "VORNMurmurcase/Work"; a record without a category goes to the localized "Uncategorized" folder.
std::string destinationFolder(C const& s, std::string const& path)
{
    std::string category = s.i_files_categories.findKeyByValue(fnd::path::lastPathComponent(path));
    if (category.empty())
        category = fnd::localized("Uncategorized");
    return std::string(kBaseFolder) + "/" + category;
}

// "<base>_yyyy_MM_dd_HH_mm_ss.<ext>" in local time.
std::string datedName(std::string const& name)
{
    std::string const stamp = exportend::fileStamp();
    auto dot = name.rfind('.');
    // A name with no dot, or with its sole dot in front, has no extension to keep, so the stamp
    // goes at the end. Otherwise the last dot counts: "note.v2.mp3" gets its stamp between
    // "note.v2" and ".mp3".
    if (dot == std::string::npos || dot == 0)
        return name + "_" + stamp;
    return name.substr(0, dot) + "_" + stamp + name.substr(dot);
}

// Listing ids go into the REST path: letters, digits and ". ! _ -" only.
bool plainId(std::string const& id)
{
    // itemNamed yields an empty id when the entry has none, and that must not become a path
    // either.
    if (id.empty())
        return false;
    // The unsigned type matters, since std::isalnum is undefined for negative values. A "/" or "?"
    // in an id would change the meaning of the path built from it.
    for (unsigned char c : id)
        if (!std::isalnum(c) && c != '.' && c != '!' && c != '_' && c != '-')
            return false;
    return true;
}

// The items of a listing: the array under the answer's first key.
nlohmann::json const* listingItems(nlohmann::json const& result)
{
    // begin() of an empty object must not be dereferenced, hence the second test.
    if (!result.is_object() || result.empty())
        return nullptr;
    // The JSON object keeps its keys sorted, so the first key is the alphabetically first one and
    // not the first one sent.
    auto const& first = result.begin().value();
    return first.is_array() ? &first : nullptr;
}

// Names are compared through the locale and not byte by byte, and the first match wins. The id
// comes back through the reference: empty if the matching entry has no text id, untouched if
// nothing matches.
std::optional<std::string> itemNamed(nlohmann::json const& items, std::string const& name, std::string& id)
{
    for (auto const& item : items) {
        if (!item.is_object())
            continue;
        auto n = item.find("name");
        if (n == item.end() || !n->is_string() || fnd::Locale::compare(n->get<std::string>(), name) != 0)
            continue;
        auto i = item.find("id");
        id = i != item.end() && i->is_string() ? i->get<std::string>() : std::string();
        return n->get<std::string>();
    }
    return std::nullopt;
}

// Without this a later run could pick up the session of an upload that has ended. The stored user
// id is not in the list, so the next run can skip the "me" request.
void removeResumeKeys()
{
    auto& d = fnd::UserDefaults::standard();
    for (char const* key : { ODUploader::kFilePathKey, ODUploader::kFileOffsetKey, ODUploader::kSessionIdKey,
                             ODUploader::kSessionCompleteKey, ODUploader::kTrackNameKey })
        d.removeObject(key);
    d.synchronize();
}

// The run's end: the uploader stopped and dropped, the resume keys gone, the queue and title cleared.
void endRun(C& s)
{
    if (s.skyDriveRequest) {
        s.skyDriveRequest->cancel();
        s.skyDriveRequest.reset();
    }
    if (s.uploader) {
        s.uploader->stop();
        s.uploader.reset();
    }
    removeResumeKeys();
    // With the flag down and the queue empty, uploader callbacks still waiting in the main loop
    // are ignored by the checks at their start.
    s.isSendingSkyDrive = false;
    s.mainArr.clear();
    s.endSendRun();
}

// Ends the whole queue, not just the current record. A refused authorization is logged but raises
// no alert.
void failRun(C& s, std::int64_t code, std::string const& description)
{
    fnd::log("The OneDrive run failed: %@", description);
    endRun(s);
    if (code != LiveOperation::kAuthorizationFailed)
        std::make_shared<ui::AlertView>(fnd::localized("File upload failed with error"), description, nullptr,
                                        fnd::localized("Ok"))
            ->show();
}

// A queue with fewer than two records is shown as one of one; otherwise the count fixed at the
// start of the run is used.
void showStartTitle(C& s)
{
    s.setSendProgress(s.currentSendingInit, s.mainArr.size() < 2 ? 1 : s.countToSendInit, 0);
}

}

// Starts the current record, and is entered again after the user id arrives, after each finished
// record and on resume. That is why the queue, connection and session are checked anew each time.
void C::sendSkyDrive()
{
    if (!runUnderWay(*this))
        return;
    if (!internetActive) {
        showAlert("", fnd::localized("No Internet access"));
        return;
    }
    auto client = getLiveConnectClient();
    if (!client->hasSession()) {
        auto alert = std::make_shared<ui::AlertView>(fnd::localized("Alert"),
                                                     fnd::localized("Need to login into SkyDrive in the Settings"),
                                                     this, fnd::localized("Settings"),
                                                     std::vector<std::string> { fnd::localized("Ok") });
        alert->show();
        return;
    }
    isSendingSkyDrive = true;
    // The first pass without a stored user id just asks for it. liveOperationSucceeded stores the
    // id and calls this method again, and that second pass gets as far as the upload.
    if (fnd::UserDefaults::standard().stringForKey(ODUploader::kUserIdKey).empty()) {
        checkFolderOnSkyDriveSide("me", kGetMe);
        return;
    }
    // The uploader is given a plain pointer, so the screen keeps the delegate in a member to make
    // it outlast the uploader.
    if (!skyDriveDelegate)
        skyDriveDelegate = std::make_shared<SkyDriveDelegate>(weak_from_this());
    // One uploader serves all records of a run; endRun drops it, and the next run makes a new one.
    if (!uploader) {
        uploader = ODUploader::make(client);
        uploader->setDelegate(skyDriveDelegate.get());
    }
    if (sendButtonTool)
        sendButtonTool->setImage(exportend::toolImage("stop_send_skydrive"));
    uploadFileToSkyDrive(currentPath(*this));
    updateToolBar();
}

void C::uploadFileToSkyDrive(std::string const& path)
{
    sessionID.reset();
    // A paused uploader continues with the record directly. Going through the folder lookup again
    // would find the name question already settled.
    if (uploader && uploader->isPaused()) {
        uploadFile(path, destinationFolder(*this, path), fnd::path::lastPathComponent(path));
        return;
    }
    // First of up to three listings: the top folders, then the categories inside the base folder,
    // then the files inside the category.
    checkFolderOnSkyDriveSide("me/skydrive/files?filter=folders", kBaseFolder);
}

// Keeps one listing request at a time: a new one cancels the one before. The answer is used only
// if the screen still exists and its run is still going.
void C::checkFolderOnSkyDriveSide(std::string const& restPath, std::string const& userState)
{
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    if (skyDriveRequest)
        skyDriveRequest->cancel();
    skyDriveRequest = getLiveConnectClient()->getWithPath(restPath, userState, [weak](LiveOperation const& op) {
        auto s = std::dynamic_pointer_cast<C>(weak.lock());
        if (!s || !s->isSendingSkyDrive || !runUnderWay(*s))
            return;   // the run ended meanwhile
        // The handle must be cleared before the answer is handled, because the handler may start
        // the next request and store its handle here.
        s->skyDriveRequest.reset();
        op.failed ? s->liveOperationFailed(op) : s->liveOperationSucceeded(op);
    });
}

// The answer to "me" is handled here, and listings are passed on. A missing id, or one that is not
// text, becomes an empty string and is left to the check below.
void C::liveOperationSucceeded(LiveOperation const& op)
{
    if (op.userState != kGetMe) {
        responseOperationSucceeded(op);
        return;
    }
    auto id = op.result.find("id");
    std::string userID = id != op.result.end() && id->is_string() ? id->get<std::string>() : std::string();
    // The id names the upload host: one the uploader would refuse ends the run before anything is sent.
    if (!ODUploader::buildUploadURL("", "example.invalid", userID, kBaseFolder, "x")) {
        failRun(*this, LiveOperation::kBadAnswer, fnd::localized("The OneDrive user could not be identified."));
        return;
    }
    auto& d = fnd::UserDefaults::standard();
    d.setString(ODUploader::kUserIdKey, userID);
    d.synchronize();
    // Begins again from the top, now with the user id in the defaults, so this time the upload
    // path is taken.
    sendSkyDrive();
}

void C::liveOperationFailed(LiveOperation const& op)
{
    failRun(*this, op.errorCode, op.errorDescription);
}

// Walks down one level per answer. For "VORNMurmurcase/Work" the first listing is searched for
// "VORNMurmurcase", the next for "Work", and the last for the file name, after which the upload
// starts.
void C::responseOperationSucceeded(LiveOperation const& op)
{
    std::string const path = currentPath(*this);
    std::string const dest = destinationFolder(*this, path);
    std::string const name = fnd::path::lastPathComponent(path);
    nlohmann::json const* items = listingItems(op.result);
    if (!items) {
        failRun(*this, LiveOperation::kBadAnswer, fnd::localized("The OneDrive folder list cannot be read."));
        return;
    }
    std::string id;
    if (op.userState == kFileCheck) {
        // A file of that name is already in the folder, so the new one gets a dated name and does
        // not take its place.
        uploadFile(path, dest, itemNamed(*items, name, id) ? datedName(name) : name);
        return;
    }
    // The category is the part after the first slash: "VORNMurmurcase/Work" gives "Work".
    std::string const wanted = op.userState == kCategory ? dest.substr(dest.find('/') + 1) : kBaseFolder;
    // If the folder does not exist, no file in it can have the same name, so the remaining
    // listings are skipped.
    if (!itemNamed(*items, wanted, id)) {
        uploadFile(path, dest, name);   // the upload creates the missing folders
        return;
    }
    // The id comes from the server's answer and is checked before it becomes part of the next
    // request path.
    if (!plainId(id)) {
        failRun(*this, LiveOperation::kBadAnswer, fnd::localized("The OneDrive folder list cannot be read."));
        return;
    }
    if (op.userState == kCategory)
        checkFolderOnSkyDriveSide(id + "/files", kFileCheck);
    else
        checkFolderOnSkyDriveSide(id + "/files?filter=folders", kCategory);
}

void C::uploadFile(std::string const& path, std::string const& dest, std::string const& newFileName)
{
    if (!uploader)
        return;
    uploader->uploadFile(path, dest, sessionID, newFileName);
    showStartTitle(*this);
}

void C::skyDriveUploadingDidStart()
{
    if (isSendingSkyDrive && runUnderWay(*this))
        showStartTitle(*this);
}

void C::skyDriveProgressUploading(std::int64_t sent, std::int64_t total)
{
    // The test on total also keeps the division below from dividing by zero.
    if (!isSendingSkyDrive || !runUnderWay(*this) || total <= 0
        || ui::Application::shared().applicationState() != ui::ApplicationState::Active)
        return;
    // The fraction is cut off, not rounded: 512 of 2048 bytes gives 25, and 1 of 3 gives 33.
    int percent = int(float(double(sent) / double(total) * 100.0));
    setSendProgress(currentSendingInit, mainArr.size() < 2 ? 1 : countToSendInit, percent);
}

// Moves the queue on by one record or closes the run. Cancelling ends all of it, including the
// records not yet started.
void C::skyDriveUploadingDidEnd(bool wasCanceled)
{
    if (!isSendingSkyDrive || !runUnderWay(*this))
        return;
    if (wasCanceled) {
        endRun(*this);
        return;
    }
    // With a count of 3 the indexes 0 and 1 move on, and index 2 falls through to the end of the
    // run. The test has to come before endRun, which sets the count to 0.
    if (currentSendingInit < countToSendInit - 1) {
        ++currentSendingInit;
        sendSkyDrive();
        return;
    }
    endRun(*this);
    exportend::showEndMessage("", "Sending files to SkyDrive completed successfully");
    isSendingSkyDrive = false;
}

// One failed record ends the run; the rest of the queue is not tried. The run is closed before any
// message appears, and a cancelled upload gets no message.
void C::skyDriveUploadingError(ODUploaderError const& error, bool wasCanceled)
{
    if (!isSendingSkyDrive || !runUnderWay(*this))
        return;
    stopSendingSkyDrive();
    if (wasCanceled)
        return;
    bool background = ui::Application::shared().applicationState() == ui::ApplicationState::Background;
    // In the background with notifications allowed the text is shown for any error code and
    // without a title. In the other cases code 1 stays silent.
    if (background && exportend::areNotificationsEnabled())
        exportend::showEndMessageText("", error.localizedDescription);
    else if (error.code != 1)
        exportend::showEndMessageText("File upload failed with error", error.localizedDescription);
}

// Goes through sendSkyDrive so that connection and session are checked again; a paused uploader
// then takes the short way in uploadFileToSkyDrive.
void C::skyDriveResumeUploding()
{
    sendSkyDrive();
}

void C::stopSendingSkyDrive()
{
    endRun(*this);
}
