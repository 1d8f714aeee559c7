// The main screen's local half: updateNoReachable, setNewUI, upLocal, downLocal, recordings, the watch recorder
// (startRecordingAppleWatch, recordingFinished, newRecordingPath), playLastRecording, tryToSendAgain, and the
// deletion of sent recordings (didFinishFileTransfer, didReceiveApplicationContext, didReceiveUserInfo).
#include "watch/InterfaceController.h"

#include "foundation/Date.h"
#include "foundation/DateFormatter.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"
#include "watch/WatchDisplay.h"
#include "watch/kit/MediaScreens.h"

namespace watch {

namespace wp = watchprotocol;

namespace {

// Seconds the screen waits after a recording that was not kept before it shows the local list.
constexpr double kAfterDiscardDelay = 0.5;

// A function-local static, so the list is built on first use and shared by every controller
// instance; nothing here locks it.
std::vector<watchlink::SessionFileTransfer>& arrDebug()
{
    static std::vector<watchlink::SessionFileTransfer> transfers;
    return transfers;
}

bool setting(char const* key)
{
    return fnd::UserDefaults::standard().boolForKey(key);
}

bool isRegularFile(std::string const& path)
{
    auto a = fnd::FileManager::attributes(path);
    return a && a->isRegularFile;
}

}

std::vector<watchlink::SessionFileTransfer> const& InterfaceController::transfersOfLastSending()
{
    return arrDebug();
}

// Names the file after the given second and steps one second ahead until a name is free. With
// 10:00:05 and 10:00:06 taken, i reaches 2 and the result is 10:00:07. Nothing is created here, so
// the name is not reserved for the caller.
std::string InterfaceController::newRecordingPath(std::string const& folder, fnd::Date now)
{
    fnd::DateFormatter format("yyyy-MM-dd' 'HH:mm:ss");
    // A second that already names a recording gives way to the next free one.
    for (int i = 0;; ++i) {
        std::string path = folder + "/" + format.string(fnd::Date { now.seconds + i }) + ".mp4";
        // A hidden partner file, with a dot before the name and ".part" after it, also makes the
        // name count as taken.
        if (!fnd::FileManager::exists(path) && !fnd::FileManager::exists(folder + "/." + fnd::path::lastPathComponent(path) + ".part"))
            return path;
    }
}

// Settles the path before the recorder opens and hands the same path to recordingFinished when the
// recorder reports back.
void InterfaceController::startRecordingAppleWatch()
{
    std::string path = newRecordingPath(recordings().folder(), fnd::Date::now());
    // The callback holds the controller weakly, so a result that arrives after the screen is gone
    // is dropped.
    auto weak = weakSelf();
    presentAudioRecorderControllerWithOutputURL(path, int(wk::RecorderPreset::HighQualityAudio), {},
                                                [weak, path](bool saved, fnd::Status const& error) {
                                                    if (auto self = weak.lock())
                                                        self->recordingFinished(path, saved, error);
                                                });
}

// Handles both outcomes of the recorder. A saved file becomes the shown local track and, unless
// noAutoSend is set, is handed to the session for transfer; the file of an unsaved one is deleted.
// The error is tested apart from these, so its handling can follow either.
void InterfaceController::recordingFinished(std::string const& path, bool saved, fnd::Status const& error)
{
    auto& session = DefaultSession::shared();
    // Brings the screen back to its normal refresh. Reachability is worked out at once, but the
    // choice between the update timer and the local list is made in a block posted to the main run
    // loop, which does nothing if the controller is gone by then.
    auto resume = [this] {
        isRechable = computeRechable();
        auto weak = weakSelf();
        fnd::RunLoop::main().post([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            if (self->isRechable)
                self->startUpdateTimer();
            else
                self->updateNoReachable();
        });
    };
    if (saved) {
        lastRecordingURL = path;
        playButt->setEnabled(true);
        if (fnd::FileManager::exists(path)) {
            std::string name = fnd::path::deletingPathExtension(fnd::path::lastPathComponent(path));
            tracklable->setText(name);
            // The list held so far may predate the new file, so the folder is read again and the
            // length and index come from the matching entry. As the second of three recordings it
            // has i = 1, the position reads 2/3, and both arrows are enabled.
            tracks = recordings().list();
            for (std::size_t i = 0; i < tracks.size(); ++i) {
                if (fnd::Locale::compare(tracks[i].name, name) == 0) {
                    timeClockLabel->setText(timeText(tracks[i].duration));
                    pos->setText(positionText(std::int64_t(i), std::int64_t(tracks.size())));
                    currentWatchTrack = int(i);
                    break;
                }
            }
            auto buttons = localListButtons(std::int64_t(tracks.size()), currentWatchTrack);
            upButton->setEnabled(buttons.up);
            downButton->setEnabled(buttons.down);
            playButt->setEnabled(buttons.play);
        }
        if (!setting("noAutoSend"))
            session.transferFile(path);
        resume();
    } else if (fnd::FileManager::exists(path)) {
        fnd::FileManager::remove(path);
        isRechable = computeRechable();
        if (!isRechable) {
            // The local list is drawn here only while the phone is out of reach; the weak pointer
            // covers a screen that goes away during the delay.
            auto weak = weakSelf();
            fnd::RunLoop::main().after(kAfterDiscardDelay, [weak] {
                if (auto self = weak.lock())
                    self->updateNoReachable();
            });
        }
    }
    if (!error.ok) {
        dismissAudioRecorderController();
        fnd::log("There was an error with the audio recording: %@.", error.message);
        resume();
    }
}

// Plays whatever lastRecordingURL names, which both setNewUI and recordingFinished set. The
// completion only logs and captures nothing, so it does not depend on this controller still
// existing.
void InterfaceController::playLastRecording()
{
    presentMediaPlayerControllerWithURL(lastRecordingURL, fnd::Dictionary { { "autoplay", true } },
                                        [](bool toEnd, double endTime, fnd::Status const& error) {
                                            if (!toEnd)
                                                fnd::log("The player did not play all the way to the end. The "
                                                         "player only played until time - %.2f.",
                                                         endTime);
                                            if (!error.ok)
                                                fnd::log("There was an error with playback: %@.", error.message);
                                        });
}

// Starts a transfer for every recording in the folder, without consulting noAutoSend. The former
// batch is dropped first, so transfersOfLastSending reports this round alone.
void InterfaceController::tryToSendAgain()
{
    arrDebug().clear();
    for (auto const& path : recordings().paths())
        arrDebug().push_back(DefaultSession::shared().transferFile(path));
}

// A recording is deleted only once its transfer has ended without an error. After a failure it
// stays on the watch, where tryToSendAgain can pick it up.
void InterfaceController::didFinishFileTransfer(watchlink::SessionFileTransfer const& transfer,
                                                fnd::Status const& error)
{
    std::string const& path = transfer.file.fileURL;
    // A file that an acknowledgment has already deleted ends here too, without a second removal.
    if (!error.ok || path.empty() || !isRegularFile(path))
        return;
    fnd::FileManager::remove(path);
    startUpdateTimer();
}

void InterfaceController::didReceiveApplicationContext(fnd::Value const& context)
{
    deleteAcknowledged(context);
}

void InterfaceController::didReceiveUserInfo(fnd::Value const& userInfo)
{
    deleteAcknowledged(userInfo);
}

// Common end of both delivery routes, application context and user info. A repeated acknowledgment
// finds no regular file any more and returns without touching the timer.
void InterfaceController::deleteAcknowledged(fnd::Value const& acknowledgment)
{
    auto name = wp::deleteLastTrackFileName(acknowledgment);
    // Only a recording's own plain name: nothing the phone says reaches outside the folder or another kind of file.
    if (!name || !WatchRecordings::isRecordingName(*name))
        return;
    std::string path = recordings().pathOf(*name);
    if (!isRegularFile(path))
        return;
    fnd::FileManager::remove(path);
    startUpdateTimer();
}

// Built on first use and then kept, so the lengths remembered by one listing serve the next.
WatchRecordings& InterfaceController::recordings()
{
    if (!m_recordings)
        m_recordings = std::make_unique<WatchRecordings>(fnd::Locations::appGroup());
    return *m_recordings;
}

// Switches the screen to the watch's own list. The update timer is stopped first, then the folder
// is read anew; either the current entry is drawn through setNewUI, or an empty list blanks the
// labels and leaves recording enabled.
void InterfaceController::updateNoReachable()
{
    stopUpdateTimer();
    tracks = recordings().list();
    if (!tracks.empty()) {
        // The list may have shrunk below the remembered index: with index 2 and two files left,
        // the first entry is shown instead.
        if (currentWatchTrack < 0 || currentWatchTrack >= int(tracks.size()))
            currentWatchTrack = 0;
        auto const& shown = tracks[std::size_t(currentWatchTrack)];
        setNewUI(shown.name, shown.duration);
        return;
    }
    tracklable->setText("");
    currTime->setText("");
    pos->setText("");
    timeClockLabel->setText("");
    upButton->setEnabled(false);
    downButton->setEnabled(false);
    playButt->setEnabled(false);
    recordButton->setEnabled(true);
    inicatorImage->setImageNamed("");
}

// Draws one local entry and makes it the one playLastRecording will play. The name can be a
// reference into tracks, as it is from updateNoReachable, so tracks must not be replaced in here.
void InterfaceController::setNewUI(std::string const& name, double durationTr)
{
    timeClockLabel->setText(timeText(durationTr));
    // Stands only if no entry matches. A file memo.MP4 is listed as memo, for which this line
    // alone would give memo.mp4.
    std::string fileName = name + ".mp4";
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // The first match wins and also settles currentWatchTrack, on which the button states
        // below depend.
        if (fnd::Locale::compare(tracks[i].name, name) == 0) {
            pos->setText(positionText(std::int64_t(i), std::int64_t(tracks.size())));
            currentWatchTrack = int(i);
            // Each entry plays from its own file, whatever the case of its extension.
            fileName = tracks[i].fileName;
            break;
        }
    }
    tracklable->setText(name);
    lastRecordingURL = recordings().pathOf(fileName);
    auto buttons = localListButtons(std::int64_t(tracks.size()), currentWatchTrack);
    upButton->setEnabled(buttons.up);
    downButton->setEnabled(buttons.down);
    playButt->setEnabled(buttons.play);
    inicatorImage->setImageNamed("");
}

// Steps to the previous entry of the list already in tracks, without reading the folder again.
// setNewUI then refreshes the buttons, and localListButtons turns the up button off at index 0.
void InterfaceController::upLocal()
{
    --currentWatchTrack;
    if (!tracks.empty() && currentWatchTrack >= 0 && currentWatchTrack < int(tracks.size()))
        setNewUI(tracks[std::size_t(currentWatchTrack)].name, tracks[std::size_t(currentWatchTrack)].duration);
}

// The counterpart of upLocal: with three entries, index 1 becomes 2, where the down button is
// turned off.
void InterfaceController::downLocal()
{
    ++currentWatchTrack;
    if (!tracks.empty() && currentWatchTrack >= 0 && currentWatchTrack < int(tracks.size()))
        setNewUI(tracks[std::size_t(currentWatchTrack)].name, tracks[std::size_t(currentWatchTrack)].duration);
}

}
