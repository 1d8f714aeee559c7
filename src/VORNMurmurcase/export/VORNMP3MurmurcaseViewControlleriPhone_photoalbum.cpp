// Photo library on the main screen: sendPhotoAlbum, saveRecordingsIntoPhotoLib, convertImagetoVideo,
// addAudioToVideo, saveVideoToAlbum, videoDidFinishSaving, stopSendingPhotoAlbum.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/export/PhotoAlbumVideo.h"
#include "VORNMurmurcase/export/SendEnd.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "services/PhotoLibrary.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

constexpr char const* kAppDisplayName = "VORN Murmurcase";

// The two working files live in a private folder of tmp/.
std::string workFile(char const* name)
{
    std::string folder = fnd::Locations::tmp() + "/PhotoAlbum";
    fnd::FileManager::createPrivateDirectory(folder);
    return folder + "/" + name;
}
// Both names are fixed, so successive records and runs share the same two files; hence the single
// queue and the clean-up between records.
std::string imageVideo() { return workFile("imagevideo.mp4"); }
std::string finalVideo() { return workFile("final_video.mp4"); }

void removeWorkFiles()
{
    for (auto const& path : { imageVideo(), finalVideo() })
        if (fnd::FileManager::exists(path))
            fnd::FileManager::remove(path);
}

// Runs `step` on the album's queue and hands its status back to `then` on the main thread, unless the chain was
// cancelled or replaced meanwhile. One queue keeps a cancelled chain's last step ahead of the next run's first.
void runStep(C& screen, std::function<fnd::Status(std::atomic<bool> const&)> step,
             std::function<void(C&, fnd::Status const&)> then)
{
    // Static, so there is one queue for all screens and runs, made on first use.
    static std::shared_ptr<fnd::DispatchQueue> const queue = fnd::DispatchQueue::makeSerial("photo album");
    // The step keeps its own reference to the flag. With no token there is no run, and neither
    // `step` nor `then` is called.
    auto token = screen.assetExport;
    if (!token)
        return;
    std::weak_ptr<ui::ViewController> weak = screen.weak_from_this();
    queue->async([weak, token, step = std::move(step), then = std::move(then)] {
        // A step that was cancelled while waiting is still called; it is handed the flag and has
        // to look at it itself.
        auto status = step(*token);
        fnd::DispatchQueue::main().async([weak, token, status, then] {
            auto self = std::dynamic_pointer_cast<C>(weak.lock());
            if (!self)
                return;
            // The pointers differ once the run has ended or another record has begun; the flag
            // covers a cancel. Either way `then` is skipped and the chain ends here.
            if (self->assetExport != token || *token) {
                // What a step finished just before the cancel goes, unless a new run already uses the files.
                if (!self->assetExport)
                    removeWorkFiles();
                return;
            }
            then(*self, status);
        });
    });
}

// The run's state back to no transfer: counters, queue, title and the send image.
void endRun(C& screen)
{
    screen.isSendigToPhotoAlbum = false;
    // Raised before the pointer is dropped: a step on the queue holds its own reference and learns
    // of the end through this flag alone.
    if (screen.assetExport)
        *screen.assetExport = true;
    screen.assetExport.reset();
    screen.mainArr.clear();
    screen.endSendRun();
}

void failRun(C& screen, std::string const& description)
{
    fnd::log("error: %@", description);
    endRun(screen);
    exportend::showEndMessageText("", description, "Cancel");
    removeWorkFiles();
}

}

// Handles one record in a chain: title picture, silent video, video with sound, saving to the
// album. Then videoDidFinishSaving calls this method for the next record.
void C::sendPhotoAlbum()
{
    isSendigToPhotoAlbum = true;
    TrackPtr track;
    if (currentSendingInit >= 0 && std::size_t(currentSendingInit) < mainArr.size())
        track = findTrackByPath(mainArr[std::size_t(currentSendingInit)]);
    // An index outside the queue and a path without a track both end here, and the failure ends
    // the whole run, not just this record.
    if (!track) {
        failRun(*this, fnd::localized("File not found"));
        return;
    }
    auto picture = std::make_shared<gfx::Surface const>(
        photoalbum::titlePicture(track->name(), photoalbum::pictureDate(track->creationDate()), kAppDisplayName));
    // Each record gets a fresh flag, and it must exist before the chain starts, because runStep
    // drops a step when there is no token.
    assetExport = std::make_shared<std::atomic<bool>>(false);
    saveRecordingsIntoPhotoLib(mainArr[std::size_t(currentSendingInit)], picture);
    if (sendButtonTool)
        sendButtonTool->setImage(exportend::toolImage("stop_send_photoalbum"));
    updateToolBar();
}

void C::saveRecordingsIntoPhotoLib(std::string const& path, std::shared_ptr<gfx::Surface const> picture)
{
    convertImagetoVideo(std::move(picture), path);
}

void C::convertImagetoVideo(std::shared_ptr<gfx::Surface const> picture, std::string const& audioPath)
{
    auto const target = imageVideo();
    // Clears away a file left by an earlier run. A failed removal is only logged, and the writing
    // is tried regardless.
    if (fnd::FileManager::exists(target))
        if (auto s = fnd::FileManager::remove(target); !s)
            fnd::log("Unable to delete file: %@", s.message);
    // The lambdas run after this method has returned, so they capture the picture and paths by
    // value; `audioPath` is carried along for the next step.
    runStep(
        *this, [picture, target](std::atomic<bool> const& cancel) {
            return photoalbum::writeStillVideo(*picture, target, cancel);
        },
        [audioPath](C& screen, fnd::Status const& status) {
            if (!status)
                failRun(screen, status.message);
            else
                screen.addAudioToVideo(audioPath);
        });
}

void C::addAudioToVideo(std::string const& audioPath)
{
    // `still` is the file that the previous step has just written, so this step may be queued only
    // after that one succeeded.
    auto const still = imageVideo(), target = finalVideo();
    runStep(
        *this, [still, audioPath, target](std::atomic<bool> const& cancel) {
            return photoalbum::addAudioToVideo(still, audioPath, target, cancel);
        },
        [target](C& screen, fnd::Status const& status) {
            if (!status)
                failRun(screen, status.message);
            else
                screen.saveVideoToAlbum(target);
        });
}

void C::saveVideoToAlbum(std::string const& videoPath)
{
    // "/x/Talk.wav" is saved under the name "Talk". It is worked out here and not in the step, as
    // the queue may be cleared while the step waits.
    std::string name = fnd::path::deletingPathExtension(
        fnd::path::lastPathComponent(mainArr.at(std::size_t(currentSendingInit))));
    runStep(
        *this, [videoPath, name](std::atomic<bool> const& cancel) {
            if (!svc::PhotoLibrary::isVideoCompatibleWithSavedPhotosAlbum(videoPath))
                return fnd::Status::failure("The video is not compatible with the photo album");
            std::string saved;
            auto status = svc::PhotoLibrary::saveVideo(videoPath, name, &saved);
            // saveVideo takes no cancel flag, so a cancel during it shows only afterwards. The
            // video just saved is then removed again; the failure returned is not shown, as
            // runStep drops the result of a cancelled run.
            if (status && cancel) {
                fnd::FileManager::remove(saved);
                return fnd::Status::failure(photoalbum::kCancelled);
            }
            return status;
        },
        [](C& screen, fnd::Status const& status) { screen.videoDidFinishSaving(status ? "" : status.message); });
}

// An empty text means success. Decides between ending the run with an error, going on to the next
// record and finishing.
void C::videoDidFinishSaving(std::string const& error)
{
    if (!error.empty()) {
        failRun(*this, error);
        return;
    }
    // The next record writes to the same two paths, so they are cleared before its chain starts.
    removeWorkFiles();
    // With `countToSendInit` 2, index 0 goes on to record 1, and index 1 falls through to the end
    // of the run.
    if (currentSendingInit < countToSendInit - 1) {
        // The flag is dropped without being raised, since this record's last step is done;
        // sendPhotoAlbum makes a new one.
        assetExport.reset();
        ++currentSendingInit;
        sendPhotoAlbum();
        return;
    }
    endRun(*this);
    exportend::showEndMessage("", "Sending files to Photo album completed successfully");
}

// endRun raises the flag, and the files present now are removed. What a step still running writes
// after this is removed by the main-thread part of runStep.
void C::stopSendingPhotoAlbum()
{
    endRun(*this);
    removeWorkFiles();
}
