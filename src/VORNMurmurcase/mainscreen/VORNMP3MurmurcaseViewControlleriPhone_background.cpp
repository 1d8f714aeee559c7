// Background, foreground and the last selection: registerForBackgroundNotifications, storeLast,
// restoreLastSelected, restoreLast, setInBackgroundFlag, didBecomeActive, clearInBackgroundFlag, becameForeground2.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"
#include "audio/FileInfo.h"
#include "foundation/UserDefaults.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Finds the row by the path being recorded, not by the selection, because the user may have
// selected another row. Null when the path is not in the list or there is no matching cell.
ViewCelliPadMain* recordingCell(C& screen)
{
    std::int64_t row = screen.getIndTrackByPath(screen.strRecordingPathName());
    if (!screen.listView || row < 0)
        return nullptr;
    return dynamic_cast<ViewCelliPadMain*>(screen.listView->cellForRow(ui::IndexPath::make(row)));
}

}

void C::registerForBackgroundNotifications()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    // The handlers hold a plain this, so the registration must not outlive the screen.
    center.addObserver(this, ui::Application::kDidEnterBackground, [this](fnd::Notification const&) { setInBackgroundFlag(); });
    center.addObserver(this, ui::Application::kDidBecomeActive, [this](fnd::Notification const&) { didBecomeActive(); });
    center.addObserver(this, ui::Application::kWillEnterForeground, [this](fnd::Notification const&) { clearInBackgroundFlag(); });
}

void C::storeLast()
{
    // Without a valid selection the values stored earlier are kept.
    if (!i_files.isValidRow(selected))
        return;
    auto& defaults = fnd::UserDefaults::standard();
    std::string const path = i_files[std::size_t(selected)]->getFileName();
    defaults.setString("strLastSelected", path);
    // The player may hold another record than the one selected: its position would restore the wrong record.
    AudioController& audio = getAudioController();
    std::int32_t const state = audio.eAudioState();
    bool const playsSelected = (state == kAudioPlaying || state == kAudioPlaybackPaused) && strPlayPathName == path;
    // A stored time of 0 means the record was selected but not in the player. With A selected and
    // B paused at 42 s, A is stored with 0, and a restore then selects A without treating it as
    // the playing record.
    defaults.setFloat("timeLastSelected", playsSelected ? audio.getCurrentPlayDuration() : 0.0f);
}

// Restores names and selection alone; unlike restoreLast it leaves the player and the track
// untouched.
void C::restoreLastSelected()
{
    auto& defaults = fnd::UserDefaults::standard();
    if (defaults.objectForKey("strLastSelected").isNull())
        return;
    std::string const name = defaults.stringForKey("strLastSelected");
    strLastSelected = name;
    if (defaults.floatForKey("timeLastSelected") > 0)
        strPlayPathName = name;
    // If the record is no longer in the list, the selection stays as it was, though the names
    // above are already set.
    std::int64_t const row = getIndTrackByPath(name);
    if (i_files.isValidRow(row))
        selected = row;
}

void C::restoreLast()
{
    auto& defaults = fnd::UserDefaults::standard();
    if (!defaults.objectForKey("strLastSelected").isNull()) {
        strLastSelected = defaults.stringForKey("strLastSelected");
        float const t = defaults.floatForKey("timeLastSelected");
        // With a stored time of 0 just strLastSelected is restored; the selected row and the
        // player are left alone.
        if (t > 0) {
            strPlayPathName = strLastSelected;
            if (TrackPtr track = findTrackByPath(strPlayPathName)) {
                // A track without a duration gets it from the file, times 1000 with the fraction
                // cut off: 12.3456 becomes 12345.
                if (track->duration() == 0) {
                    if (auto info = audio::readFileInfo(strPlayPathName))
                        track->setDuration(float(std::int64_t(info->duration * 1000)));
                }
                std::int64_t const row = getIndTrackByPath(strPlayPathName);
                // The row must be valid before anything is marked as playing, so that selected and
                // playingTrackInd point to the same existing row and the player gets the matching
                // path and time.
                if (i_files.isValidRow(row)) {
                    track->setIsPlaying(true);
                    needRestoreLastTrack = true;
                    selected = row;
                    playingTrackInd = std::int32_t(row);
                    strLastSelected = strPlayPathName;
                    getAudioController().setLastPlayState(strPlayPathName, t);
                    if (addBookmarkButton)
                        addBookmarkButton->setEnabled(true);
                }
            }
        }
    }
    // Reached on every path, also when nothing was stored or the record was not found.
    segmentControlEnable();
}

void C::setInBackgroundFlag()
{
    // Size updates in the recording cell stop here and start again in didBecomeActive; both use
    // the same two states, so a change to one needs the same change in the other.
    std::int32_t const state = eAudioState();
    if (state == kAudioRecording || state == kAudioRecordingPaused) {
        if (ViewCelliPadMain* cell = recordingCell(*this))
            cell->stopUpdateSize();
    }
    showLockScreenIfNeeded(LockMoment::EnteringBackground);
    inBackground = true;

    // With isAutoDropBox set, Dropbox counts as busy while stateFileEN differs from -1; otherwise
    // isDownlodingOrUploaDrBox decides.
    bool transfer = (senderFtp && senderFtp->isSending()) || isSendingSkyDrive || isSendingBox || isSendingEvernote
        || soundCloudRequest || isSendigToPhotoAlbum || (isAutoDropBox ? stateFileEN != -1 : isDownlodingOrUploaDrBox);
    // The expiry handler captures this pointer instead of the screen, so it does not depend on the
    // screen still existing; the identifier it points to must outlive the task.
    ui::BackgroundTaskIdentifier* shared = sharedBackgroundTask;
    // A background task is begun just when a transfer is running and no task is open, so going to
    // the background again does not overwrite an identifier that still has to be ended.
    if (!transfer || !shared || *shared != ui::kBackgroundTaskInvalid)
        return;
    *shared = ui::Application::shared().beginBackgroundTask([shared] {
        // The system expects the task to be ended when its time runs out. Resetting the identifier
        // afterwards lets the next move to the background begin a new one.
        ui::Application::shared().endBackgroundTask(*shared);
        *shared = ui::kBackgroundTaskInvalid;
    });
}

void C::didBecomeActive()
{
    std::int32_t const state = eAudioState();
    if (state == kAudioRecording || state == kAudioRecordingPaused) {
        if (ViewCelliPadMain* cell = recordingCell(*this))
            cell->startUpdateSize();
    }
}

void C::clearInBackgroundFlag()
{
    inBackground = false;
    resumeSkyDriveInForeground();
    // Only paused playback is set back to the stored time; playback that is running would
    // otherwise jump to an older position.
    if (eAudioState() != kAudioPlaybackPaused)
        return;
    auto& defaults = fnd::UserDefaults::standard();
    strLastSelected = defaults.stringForKey("strLastSelected");
    // A stored 0 carries no position, so the player stays where it is.
    if (float t = defaults.floatForKey("timeLastSelected"); t > 0)
        getAudioController().setplayTime(t);
}

void C::becameForeground2(fnd::Notification const&)
{
    // Automatic recording starts from a stopped, topmost screen with no append, editing or
    // categories window. The button's enabled state is tested because calling its action directly
    // would bypass it.
    if (eAudioState() != kAudioStopped || !isAutoRecording || isAppendActive || editMode || isCategoriesWindow
        || !isTopWindow || !recordButton || !recordButton->isEnabled())
        return;
    recordButtonAction(nullptr);
}
