// SoundCloud on the main screen: sendSoundCloud, stopSendingSoundCloud.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/export/SendEnd.h"
#include "VORNMurmurcase/export/SendQueue.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"
#include "services/SoundCloudClient.h"
#include "ui/Alert.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// What soundCloudRequest holds: the request of the record under way and the send image of the run's start.
struct SoundCloudUpload {
    // Kept so that stopSendingSoundCloud can cancel the transfer. It is still null while
    // performMethod has not returned.
    std::shared_ptr<net::HttpTask> task;
    ui::Image sendImage;
};

// The member is untyped, so the cast holds only as long as nothing but a SoundCloudUpload is
// stored in it. Null means that no run is going on.
SoundCloudUpload* upload(C const& screen)
{
    return static_cast<SoundCloudUpload*>(screen.soundCloudRequest.get());
}

// The queue and the handle cleared, the send image of the run's start back; `sendingIndex` stays unless `finished`.
void endRun(C& screen, ui::Image const& sendImage, bool finished)
{
    // endSendRun sets the row to -1, so it is saved first and put back for a run that did not
    // finish.
    std::int64_t const row = screen.sendingIndex;
    screen.mainArr.clear();
    // This may destroy the SoundCloudUpload, so sendImage must not refer to the copy inside it;
    // the callers pass a copy of their own or a new image.
    screen.soundCloudRequest.reset();
    screen.endSendRun();
    if (!finished)
        screen.sendingIndex = row;
    // Has to follow endSendRun, which puts the "send_tool" image on the button.
    if (screen.sendButtonTool)
        screen.sendButtonTool->setImage(sendImage);
}

// The whole queue is given up at the first failed record, and sendingIndex is kept.
void failRun(C& screen, ui::Image const& sendImage, fnd::Status const& error)
{
    fnd::log("Ooops, something went wrong! %@", error.message);
    endRun(screen, sendImage, false);
    exportend::showFailureMessage(error.code, error.message);
}

}

// Sends the record at currentSendingInit. The completion callback raises the index and calls this
// method again, so records go up one after another.
void C::sendSoundCloud()
{
    if (currentSendingInit < 0 || std::size_t(currentSendingInit) >= mainArr.size())
        return;
    if (!internetActive) {
        showAlert("", fnd::localized("No Internet access"));
        return;
    }
    auto& client = svc::SoundCloudClient::shared();
    if (!client.hasAccount()) {
        auto alert = std::make_shared<ui::AlertView>(fnd::localized("Alert"),
                                                     fnd::localized("Need to login into SoundCloud in the Settings"),
                                                     this, fnd::localized("Settings"),
                                                     std::vector<std::string> { fnd::localized("Ok") });
        alert->show();
        return;
    }
    // The send image is the one of the skin at the run's start.
    auto run = std::make_shared<SoundCloudUpload>();
    // For the second and later records the handle of the previous one is still stored, so the
    // image of the run's start is passed along from record to record.
    run->sendImage = upload(*this) ? upload(*this)->sendImage : exportend::toolImage("send_tool");
    if (sendButtonTool)
        sendButtonTool->setImage(exportend::toolImage("stop_send_soundcloud"));

    std::string const path = mainArr.at(std::size_t(currentSendingInit));
    bool const shared = fnd::UserDefaults::standard().boolForKey("shareSoundCloud");
    std::vector<svc::SoundCloudClient::Parameter> const parameters {
        { "track[asset_data]", path, true },
        { "track[sharing]", shared ? "public" : "private" },
        { "track[created_with][name]", "VORN Murmurcase" },
        { "track[title]", fnd::path::lastPathComponent(path) },
    };
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    std::weak_ptr<SoundCloudUpload> weakRun = run;
    // Gives the screen only while this record's handle is the stored one, so late callbacks do
    // nothing after a stop or once the next record has begun. Both links are weak: the run holds
    // the task, and a strong link from its callbacks could keep them all alive.
    auto current = [weak, weakRun]() -> std::shared_ptr<C> {
        auto self = std::dynamic_pointer_cast<C>(weak.lock());
        auto r = weakRun.lock();
        return self && r && self->soundCloudRequest == r ? self : nullptr;
    };
    // Stored before the request is made, so that the callbacks already find their run as the
    // current one.
    soundCloudRequest = run;
    run->task = client.performMethod(
        "POST", "tracks.json", parameters,
        [current](std::uint64_t sent, std::uint64_t total) {
            if (auto self = current())
                self->setSendProgress(self->currentSendingInit, self->countToSendInit, sendq::percentSent(sent, total));
        },
        [current, sendImage = run->sendImage](net::HttpResponse response) {
            auto self = current();
            if (!self)
                return;
            // Transport errors come first, then an answer without a status code, then any status
            // outside 200 to 299. Each of them ends the queue.
            if (!response.status)
                return failRun(*self, sendImage, response.status);
            if (response.statusCode == 0) {
                fnd::log("Expecting a NSURLHTTPResponse.");
                return failRun(*self, sendImage, fnd::Status::failure("SoundCloud gave no HTTP answer"));
            }
            if (response.statusCode < 200 || response.statusCode > 299)
                return failRun(*self, sendImage,
                               fnd::Status::failure("SoundCloud answered with HTTP status "
                                                    + std::to_string(response.statusCode)));
            // With a count of 3 the indexes 0 and 1 continue, and index 2 closes the run.
            if (self->currentSendingInit < self->countToSendInit - 1) {
                ++self->currentSendingInit;
                self->sendSoundCloud();
                return;
            }
            endRun(*self, sendImage, true);
            self->showSendEndMessage("", fnd::localized("Sending files to SoundCloud completed successfully"));
        });
    updateToolBar();
}

void C::stopSendingSoundCloud()
{
    auto* run = upload(*this);
    if (!run)
        return;
    if (run->task)
        run->task->cancel();
    // Once the handle is dropped, a late answer to the cancelled request no longer finds its run,
    // so no failure message follows this one.
    endRun(*this, exportend::toolImage("send_tool"), false);
    showSendEndMessage("", fnd::localized("Uploading to SoundCloud was cancelled"));
}
