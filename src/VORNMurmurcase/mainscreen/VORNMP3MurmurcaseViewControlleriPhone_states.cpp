// The screen states of the audio states (setStopState, setPlayState, setPlayStateForRecordPause, setPausePlayState,
// setPlayLastState, setRecordingState, setRecordingResumingState, setPauseRecordingState,
// setPauseStateForRecordPause, setStopStateAndPlayAgain, initControls), their
// images and info line, the meter sources, the navigation bar calls, howToPlayList and the two alerts.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/mainscreen/ButtonMode.h"
#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

using Mode = ButtonMode;

void set(std::shared_ptr<ui::Button> const& button, Mode mode)
{
    setButtonMode(button, mode);
}

// Null views are ignored, so the state methods can run with controls that this layout does not
// have.
void show(ui::View* view, bool shown)
{
    if (view)
        view->setHidden(!shown);
}

void enable(std::shared_ptr<ui::Button> const& button, bool enabled)
{
    if (button)
        button->setEnabled(enabled);
}

void setIndicator(std::shared_ptr<ui::ImageView> const& view, char const* base)
{
    if (!view)
        return;
    // The base name goes through stateImageName, so the indicator follows the current skin without
    // the callers knowing about it.
    view->setImage(ui::Image::named(C::stateImageName(base)));
    view->setHidden(false);
}

}

// --- Images and texts -------------------------------------------------------------------------------------------

std::string VORNMP3MurmurcaseViewControlleriPhone::stateImageName(std::string const& base)
{
    return ui::Image::imageName(base, skin_number == 1);
}

std::string VORNMP3MurmurcaseViewControlleriPhone::speedImageBase(double speed)
{
    // 0.5, 1.5, 2.0 and 4.0 have exact binary values, so plain equality finds them.
    if (speed == 0.5)
        return "speed05";
    // 0.8 has no exact binary value, and a float 0.8 widened to double differs from the double
    // 0.8. Both are tested, so the speed is found whichever type it was stored in.
    if (speed == 0.8f || speed == 0.8)
        return "speed08";
    if (speed == 1.5)
        return "speed15";
    if (speed == 2.0)
        return "speed2";
    if (speed == 4.0)
        return "speed4";
    // Normal speed and any value not listed above end here.
    return "speed1";
}

// Maps the play order codes 1 to 5 to image names. Any other code gives an empty string, which
// showHowToPlay takes as "keep the present image".
std::string VORNMP3MurmurcaseViewControlleriPhone::howToPlayImageBase(std::int32_t order)
{
    switch (order) {
    case 1: return "one_track";
    case 2: return "one_cycle";
    case 3: return "list_one_play";
    case 4: return "list_cycle";
    case 5: return "random";
    default: return "";
    }
}

std::string VORNMP3MurmurcaseViewControlleriPhone::infoLineText(std::int32_t kbps, double sampleRate,
                                                                std::uint32_t channels, std::int32_t format)
{
    // The rate is cut to whole kilohertz by integer division, so 44100 gives 44 and 22050 gives
    // 22.
    auto const khz = std::int64_t(sampleRate) / 1000;
    // With a channel count other than one or two there is no word to show, so the line ends at
    // "kHz" and carries no type either.
    if (channels != 1 && channels != 2)
        return fnd::stringWithFormat("%d kbps %d kHz", kbps, khz);
    // Format codes 2 and 3 are the same ones that setPlayLastState passes to setEPlayFormat.
    // Another code leaves the type word empty.
    std::string const type = format == 2 ? "wav" : format == 3 ? "mp3" : "";
    return fnd::stringWithFormat("%d kbps %d kHz %@ %@", kbps, khz, fnd::localized(channels == 1 ? "mono" : "stereo"),
                                 type);
}

void VORNMP3MurmurcaseViewControlleriPhone::showInfoLine(bool played)
{
    auto& audio = getAudioController();
    // While playing, the bit rate is divided down to kbps (128000 gives 128). For a recording the
    // number is used as it is, which is also how updateRecordProgressTime hands it to
    // remainingMinutes.
    std::int32_t const kbps = played ? audio.bitrate() / 1000 : audio.bitrate();
    std::string const text = infoLineText(kbps, audio.mSampleRate(), audio.mChannelsPerFrame(),
                                          played ? audio.ePlayFormat() : audio.eRecFormat());
    // Five pieces: bit rate, "kbps", sample rate, "kHz", the channel and type words.
    std::size_t const unitAt = text.find(" kbps ");
    if (unitAt == std::string::npos || !infoTrack)
        return;
    // The pieces are cut back out of the finished text, so these searches depend on the exact
    // spacing in infoLineText. In "128 kbps 44 kHz stereo mp3" the first unit is found at 3 and
    // the second at 11, so the rate is the 2 characters from 9 ("44") and the rest starts at 16
    // ("stereo mp3"). The offsets 6 and 5 are the lengths of " kbps " and " kHz " with their
    // spaces.
    std::string const bits = text.substr(0, unitAt);
    std::size_t const khz = text.find(" kHz ", unitAt);
    std::string const rate
        = khz == std::string::npos ? text.substr(unitAt + 6) : text.substr(unitAt + 6, khz - unitAt - 6);
    std::string const rest = khz == std::string::npos ? "" : text.substr(khz + 5);
    ui::Color const value = isIPad ? panel_color_ipad : panel_color_iphone;
    ui::Color const unit = isIPad ? panel_info_static_text_ipad : panel_info_static_text_iphone;
    std::string const font = "ArialRoundedMTBold";
    // On the iPhone in landscape and advanced mode the pieces for infoTrack stop at "kHz", and the
    // channel and type words go to the separate infoTrackLandsacape label.
    if (!isIPad && isShowingLandscapeView && isAdvancedMode) {
        setMultiColorAndFontText(text, { bits, "kbps", rate, "kHz" }, *infoTrack, { font, font, font, font },
                                 { value, unit, value, unit }, -1);
        if (infoTrackLandsacape)
            setMultiColorAndFontText(rest, { rest }, *infoTrackLandsacape, { font }, { value }, -1);
    } else {
        setMultiColorAndFontText(text, { bits, "kbps", rate, "kHz", rest }, *infoTrack,
                                 { font, font, font, font, font }, { value, unit, value, unit, value }, -1);
    }
}

void VORNMP3MurmurcaseViewControlleriPhone::showRecordName(std::string const& path)
{
    if (!songLable)
        return;
    std::string name = fnd::path::lastPathComponent(path);
    if (!needToShowExtantionFile)
        name = fnd::path::deletingPathExtension(name);
    songLable->setText(name);
}

void VORNMP3MurmurcaseViewControlleriPhone::showHowToPlay()
{
    if (!indHowToPlay)
        return;
    // An unknown order code leaves the old image in place, but the indicator is still made visible
    // below.
    if (auto base = howToPlayImageBase(getAudioController().eHowToPlay()); !base.empty())
        indHowToPlay->setImage(ui::Image::named(stateImageName(base)));
    indHowToPlay->setHidden(false);
}

// --- The states ---------------------------------------------------------------------------------------------------

void VORNMP3MurmurcaseViewControlleriPhone::setStopState()
{
    auto& audio = getAudioController();
    // A stop during an insert ends only the insert. It returns before the general clean-up, so the
    // auto-stop timers, the list and the previous audio state are left as they are by this method.
    if (isInsertActive) {
        setIsPlayStateForRecordPauseActive(false);
        isInsertActive = false;
        setStopStateForInsert();
        if (auto track = trInfInsert.lock())
            track->setIsInsertState(false);
        return;
    }
    // Stopping a running countdown also reloads its start value from the user defaults, so the
    // next playback or recording counts from the full time again.
    stopTimerStopPlaying();
    stopTimerStopRecording();
    if (isAdvancedMode) {
        show(thresholdSwitch.get(), false);
        for (ui::View* v : { static_cast<ui::View*>(panIcon.get()), static_cast<ui::View*>(volumeIcon.get()),
                             static_cast<ui::View*>(panValueLable.get()), static_cast<ui::View*>(volumeValueLable.get()) })
            show(v, true);
    }
    if (remainSpaseText)
        remainSpaseText->setText("");
    set(recordButton, Mode::On);
    set(pauseRecordButton, Mode::Hidden);
    set(playButton, Mode::On);
    set(pausePlayButton, Mode::Hidden);
    enable(stopButton, false);
    set(speedButton, Mode::Hidden);
    stopAnimateControls();

    // The playing mark has to go before the list is reloaded below, otherwise the row would be
    // drawn as still playing.
    if (auto track = findTrackByPath(strPlayPathName))
        track->setIsPlaying(false);
    // Both calls act on the one shared progressTimer. The second finds it already invalidated and
    // just sets the slider's progress to 0 again.
    stopProgressPlay();
    stopProgressRecord();
    needUpdateSlider = true;
    // During an append the slider stays on screen, because its handles are put back to the append
    // range further down.
    if (!isAppendActive && progressBar2) {
        progressBar2->setHidden(true);
        progressBar2->setEnabled(false);
    }
    if (infoTrack)
        setMultiColorAndFontText("", {}, *infoTrack, {}, {}, -1);
    playingTrackInd = -1;
    isBookmarkButtonEnabled = true;
    if (listView)
        listView->reloadData();

    // What has just ended is read from the previous state, not the current one. The recording and
    // playback branches then set it to kAudioStopped, so a repeated call falls through to the last
    // branch and only selects the row again. Listening inside a paused recording counts as a
    // recording that ended, whatever the previous state says.
    std::int32_t const previous = audio.ePreviousAudioState();
    if (previous == kAudioRecording || previous == kAudioRecordingPaused || previous == kAudioRecordingClosed
        || isPlayStateForRecordPauseActive()) {
        setIsPlayStateForRecordPauseActive(false);
        audio.setEPreviousAudioState(kAudioStopped);
        // The list's update forgets the recording's path; the naming and the upload below still need it.
        std::string const recorded = strRecordingPathName();
        if (auto track = findTrackByPath(recorded))
            updateRecordedTrack(*track);
        // Only a new recording changes the track count (setRecordingState raises it), so an append
        // has no category totals to store.
        if (!audio.isAppending())
            storeCategories();
        audio.appendReverce();
        if (isAppendActive) {
            stopAppendRecord();
            // The handles return to the chosen append range. A negative start means that none is
            // set; a negative stop means there is no end, and both handles then meet at the start.
            // With a start of 5000 and a stop of -1 both are put at 5000.
            if (startAppendTime >= 0 && progressBar2) {
                progressBar2->setLeftValue(startAppendTime);
                progressBar2->setRightValue(stopAppendTime >= 0 ? stopAppendTime : startAppendTime);
            }
            updateAppendTimes();
            // The row is checked before the cell is asked for, and the cast gives null for a cell
            // of another type, so the buttons below are touched only on a ViewCelliPadMain.
            auto* cell = listView && i_files.isValidRow(selected)
                ? dynamic_cast<ViewCelliPadMain*>(listView->cellForRow(ui::IndexPath::make(selected)))
                : nullptr;
            if (cell) {
                for (ui::Button* b : { &cell->addPhotoButton(), &cell->addNoteButton(), &cell->addTimeButton(),
                                       &cell->editTimesButton() }) {
                    b->setHidden(false);
                    b->setAlpha(1);
                }
                cell->shareButton().setAlpha(0);
            }
        } else {
            setAnimationForCellButtonsStop();
        }
        // The new record's name asked for (the dialog keeps the record's path), or the record uploaded.
        if (std::int64_t row = getIndTrackByPath(recorded); row != -1) {
            // The name dialog comes first: when it is shown, the automatic upload is not started
            // here. The row is looked up again by the saved path because the list may have changed
            // since the recording began.
            if (needToAskNameFile && !isAppendActive) {
                editToolIndex = std::int32_t(row);
                editToolPath = i_files[std::size_t(row)]->getFileName();
                showSaveDialog(i_files[std::size_t(row)]->name());
            } else if (isAutoDropBox) {
                autoSaveToDropBox(i_files[std::size_t(row)]->getFileName());
            }
        }
    } else if (previous == kAudioPlaying || previous == kAudioPlaybackPaused) {
        setIsPlayStateForRecordPauseActive(false);
        audio.setEPreviousAudioState(kAudioStopped);
        // The last row goes through selectItem, while other rows are selected without scrolling so
        // that the list does not move under the user when playback ends.
        if (selected >= 0 && selected == std::int64_t(i_files.size()) - 1)
            selectItem(selected);
        else if (selected >= 0) {
            selectItemWithoutScroll(selected);
            setAnimationForCellButtonsStop();
        }
        if (isAppendActive && startAppendTime >= 0) {
            if (progressBar2)
                progressBar2->setLeftAndRight(startAppendTime, stopAppendTime >= 0 ? stopAppendTime : startAppendTime);
            updateAppendTimes();
        }
    } else if (previous == kAudioStopped) {
        if (selected >= 0 && !i_files.empty())
            selectItem(selected);
    }

    // Cleared once more for the branches that did not do it, so no path past the insert check
    // leaves the flag set.
    setIsPlayStateForRecordPauseActive(false);
    segmentControlEnable();
    clearRemoteControls();
    // The bar comes back after a short delay, and hiddenBarNo then checks the audio state again,
    // so a playback started in between keeps its bar hidden.
    later(0.15, &VORNMP3MurmurcaseViewControlleriPhone::hiddenBarNo);
}

// The common body of both playing states. With insideRecordPause set, the user listens to a
// recording that is still paused: the record button is off instead of hidden, there is no speed
// button or play order, and the slider's range and the track's flags are left alone.
void VORNMP3MurmurcaseViewControlleriPhone::showPlaying(bool insideRecordPause)
{
    strLastSelected.clear();
    if (isAdvancedMode)
        updatePlayingControls();
    set(recordButton, insideRecordPause ? Mode::Off : Mode::Hidden);
    set(pauseRecordButton, Mode::Hidden);
    set(playButton, Mode::Hidden);
    set(pausePlayButton, Mode::On);
    enable(stopButton, true);
    set(speedButton, insideRecordPause ? Mode::Hidden : Mode::On);
    show(remainSpaseText.get(), false);
    show(levelRecord.get(), false);
    show(levelPlay.get(), true);
    playAnimateControls();
    if (!insideRecordPause && speedButton)
        speedButton->setImage(ui::Image::named(stateImageName(speedImageBase(getAudioController().speedRate()))));
    if (progressBar2) {
        // Only ordinary playback resets the slider. In an append or a paused recording its range
        // and handles carry the chosen position and must survive. The range 0 to 1 is a
        // placeholder that startProgressPlay replaces with the track's length when it finds the
        // track.
        if (!insideRecordPause && !isAppendActive) {
            progressBar2->reinit();
            progressBar2->setMinValue(0);
            progressBar2->setMaxValue(1);
            progressBar2->setLeftValue(0);
            progressBar2->setRightValue(progressBar2->maxValue());
            progressBar2->setCurrentProgressValue(0);
            progressBar2->setDisplayMode(0);
        }
        progressBar2->setHidden(false);
        progressBar2->setEnabled(true);
    }
    // Must follow the slider reset above, which would otherwise overwrite the track's length with
    // 1.
    startProgressPlay();

    isBookmarkButtonEnabled = false;
    if (listView)
        listView->reloadData();
    showRecordName(strPlayPathName);
    showInfoLine(true);
    setIndicator(playRecPauseInd, "ind_play");
    if (!insideRecordPause && !isAppendActive)
        showHowToPlay();

    // A path that is not in the list gives -1, which then means "no row" in both playingTrackInd
    // and selected, and the row steps below are skipped.
    auto const row = getIndTrackByPath(strPlayPathName);
    playingTrackInd = std::int32_t(row);
    selected = row;
    if (row >= 0 && !insideRecordPause) {
        auto const& track = i_files[std::size_t(row)];
        track->setRecFlag(false);
        if (track->getFileName() == strPlayPathName)
            track->setIsPlaying(true);
        setAnimationForCellButtonsRecPlay();
    }
    segmentControlEnable();
    needUpdateSlider = true;
    if (!isNoShowInControlCentre)
        updateRemoteControls();
    // A row already on screen is selected without scrolling, so the list jumps only when the
    // playing track is out of sight.
    if (row >= 0) {
        bool visible = false;
        if (listView)
            for (auto const& path : listView->indexPathsForVisibleRows())
                visible = visible || path.row == row;
        if (visible)
            selectItemWithoutScroll(row);
        else
            selectItem(row);
    }
    startTimerStopPlaying();
}

void VORNMP3MurmurcaseViewControlleriPhone::setPlayState()
{
    showPlaying(false);
}

void VORNMP3MurmurcaseViewControlleriPhone::setPlayStateForRecordPause()
{
    // The flag must be set before showPlaying, because startProgressPlay and the timer's tick read
    // it to choose how they drive the slider.
    setIsPlayStateForRecordPauseActive(true);
    showPlaying(true);
}

// Changes only the buttons, the indicators and the remote controls. The progress timer and the
// auto-stop countdown are not touched here.
void VORNMP3MurmurcaseViewControlleriPhone::setPausePlayState()
{
    set(recordButton, Mode::Hidden);
    set(pauseRecordButton, Mode::Hidden);
    set(playButton, Mode::On);
    set(pausePlayButton, Mode::Hidden);
    enable(stopButton, true);
    set(speedButton, Mode::On);
    setIndicator(playRecPauseInd, "ind_pause");
    showHowToPlay();
    if (!isNoShowInControlCentre)
        updateRemoteControls();
}

// Shows the last track as loaded but paused. It runs the whole playing state to fill the texts,
// slider and selection, then puts the paused buttons over it, so the order of the two calls
// matters.
void VORNMP3MurmurcaseViewControlleriPhone::setPlayLastState()
{
    if (isAppendActive)
        return;
    if (isAdvancedMode) {
        updatePlayingControls();
        if (shresholdSlider)
            shresholdSlider->setAlpha(0);
    }
    setPlayState();
    auto& audio = getAudioController();
    // The format is taken from the file extension. Only the all-lower and all-upper spellings are
    // recognised; any other extension leaves the previous format in force.
    auto const ext = fnd::path::pathExtension(strPlayPathName);
    if (ext == "mp3" || ext == "MP3")
        audio.setEPlayFormat(3);
    else if (ext == "wav" || ext == "WAV")
        audio.setEPlayFormat(2);
    // showPlaying has already drawn this line, but before the format was set, so it is drawn again
    // with the right type word.
    showInfoLine(true);
    hiddenBarYES();
    needUpdateSlider = true;
    setPausePlayState();
    later(0.1, &VORNMP3MurmurcaseViewControlleriPhone::hiddenBarYESWihoutAnim);
}

// The buttons and meters shared by a fresh recording and a resumed one. Playing is switched off
// but its button stays visible.
void VORNMP3MurmurcaseViewControlleriPhone::showRecording()
{
    set(recordButton, Mode::Hidden);
    set(pauseRecordButton, Mode::On);
    set(playButton, Mode::Off);
    set(pausePlayButton, Mode::Hidden);
    enable(stopButton, true);
    set(speedButton, Mode::Hidden);
    show(levelRecord.get(), true);
    show(levelPlay.get(), false);
}

void VORNMP3MurmurcaseViewControlleriPhone::setRecordingState()
{
    auto& audio = getAudioController();
    if (isNetworkAlert)
        showAlertPhoneOn();
    segmentControlEnable();
    if (isAdvancedMode) {
        show(shresholdSlider.get(), true);
        show(thresholdSwitch.get(), true);
        updateRecordingControls();
    }
    showRecording();
    show(remainSpaseText.get(), true);
    isBookmarkButtonEnabled = false;
    if (listView)
        listView->reloadData();
    recordAnimateControls();

    std::string const recorded = audio.getFullFileName();
    // isAppending on the audio side decides about the track, while isAppendActive further down
    // decides about the slider. An append reuses the existing row and sets its duration to 0 while
    // the file grows; a new recording gets a row of its own.
    if (audio.isAppending()) {
        if (auto row = getIndTrackByPath(recorded); row >= 0) {
            i_files[std::size_t(row)]->setRecFlag(true);
            i_files[std::size_t(row)]->setDuration(0);
            if (listView)
                listView->reloadData();
            selectItem(row);
        }
    } else {
        addRecordTrack(recorded, true);
    }
    if (isAppendActive) {
        if (progressBar2) {
            progressBar2->setHidden(true);
            progressBar2->setEnabled(false);
        }
    } else {
        // On the iPhone the text shown a few steps earlier is hidden again.
        // updateRecordProgressTime matches this by filling it only for an append or on the iPad.
        if (!isIPad && remainSpaseText) {
            remainSpaseText->setHidden(true);
            remainSpaseText->setEnabled(false);
        }
        // The recording's last backTimeRecord seconds.
        if (progressBar2) {
            progressBar2->reinit();
            progressBar2->setMinValue(0);
            // backTimeRecord is in seconds and the recording slider works in milliseconds, so 30
            // gives a range of 0 to 30000.
            progressBar2->setMaxValue(double(backTimeRecord) * 1000);
            progressBar2->setDisplayMode(1);
            progressBar2->setLeftAndRight(0, 0);
            progressBar2->setHidden(false);
            progressBar2->setEnabled(true);
        }
    }

    startProgressRecord();
    showRecordName(strRecordingPathName());
    showInfoLine(false);
    setIndicator(playRecPauseInd, "ind_record");
    later(0.2, &VORNMP3MurmurcaseViewControlleriPhone::hiddenBarYES);
    // Done for new recordings only, since an append adds no track. setStopState stores the new
    // total.
    if (!audio.isAppending())
        i_files_categories.setCountAllTracks(i_files_categories.countAllTracks() + 1);
    startTimerStopRecording();
    if (!isNoShowInControlCentre)
        updateRemoteControls();
    setAnimationForCellButtonsRecPlay();
}

// Continues a paused recording, so no track is added and the slider is not reset. Only the
// progress timer is started again, and an insert takes precedence over an append when choosing
// which one.
void VORNMP3MurmurcaseViewControlleriPhone::setRecordingResumingState()
{
    showRecording();
    setIndicator(playRecPauseInd, "ind_record");
    if (isInsertActive)
        startProgressInsert();
    else if (isAppendActive)
        startProgressAppend();
    else
        startProgressRecord();
    if (!isNoShowInControlCentre)
        updateRemoteControls();
}

void VORNMP3MurmurcaseViewControlleriPhone::setPauseRecordingState()
{
    set(recordButton, Mode::On);
    set(pauseRecordButton, Mode::Hidden);
    set(playButton, Mode::Off);
    set(pausePlayButton, Mode::Hidden);
    enable(stopButton, true);
    set(speedButton, Mode::Hidden);
    setIndicator(playRecPauseInd, "ind_record_pause");
    if (!isNoShowInControlCentre)
        updateRemoteControls();
    // What follows places the position of an ordinary recording. An append already has its own
    // range, which would be overwritten here.
    if (isAppendActive)
        return;
    stopProgressRecord();
    auto& audio = getAudioController();
    double const full = audio.fullRecTime();
    double const position = audio.getCurrentRecordTime();
    // Moves the slider's window so that it ends at the recording's end. With a full length of
    // 45000 and a backTimeRecord of 30 it runs from 15000 to 45000.
    if (progressBar2 && full >= progressBar2->maxValue()) {
        progressBar2->setMaxValue(full);
        progressBar2->setMinValue(full - double(backTimeRecord) * 1000);
    }
    // If the recording is longer than the current position, there is sound to listen to, so the
    // play button is enabled and the append point is taken from the right handle. Otherwise both
    // handles and the append point go to the very end and playing is disabled.
    if (full > position) {
        if (progressBar2)
            startAppendTime = stopAppendTime = float(progressBar2->rightValue());
        enable(playButton, true);
    } else {
        if (progressBar2)
            progressBar2->setLeftAndRight(full, full);
        startAppendTime = stopAppendTime = float(full);
        enable(playButton, false);
    }
    show(playButton.get(), true);
    updateAppendTimes();
}

void VORNMP3MurmurcaseViewControlleriPhone::setPauseStateForRecordPause()
{
    // The timer is stopped directly because stopProgressPlay would also set the slider's progress
    // to 0.
    if (progressTimer) {
        progressTimer->invalidate();
        progressTimer.reset();
    }
    set(recordButton, Mode::On);
    set(pauseRecordButton, Mode::Hidden);
    set(playButton, Mode::On);
    set(pausePlayButton, Mode::Hidden);
    enable(stopButton, true);
    set(speedButton, Mode::Hidden);
    setIndicator(playRecPauseInd, "ind_record_pause");
    show(indHowToPlay.get(), false);
    // Both handles meet at stopAppendTime, so the pause shows a single position instead of a
    // range.
    if (progressBar2)
        progressBar2->setLeftAndRight(stopAppendTime, stopAppendTime);
    updateAppendTimes();
    if (!isNoShowInControlCentre)
        updateRemoteControls();
}

// A lighter stop for going from one track to another. Buttons, selection, previous audio state and
// the auto-stop countdown are not changed here, so a running countdown is not restarted by the
// change of track.
void VORNMP3MurmurcaseViewControlleriPhone::setStopStateAndPlayAgain()
{
    stopProgressPlay();
    stopProgressRecord();
    if (auto track = findTrackByPath(strPlayPathName))
        track->setIsPlaying(false);
    needUpdateSlider = true;
    for (auto* label : { currentTime.get(), songLable.get() })
        if (label)
            label->setText("");
    if (infoTrack)
        setMultiColorAndFontText("", {}, *infoTrack, {}, {}, -1);
    playingTrackInd = -1;
}

void VORNMP3MurmurcaseViewControlleriPhone::initControls()
{
    if (progressBar2) {
        progressBar2->setDisplayMode(0);
        progressBar2->setMinValue(0);
        progressBar2->setMaxValue(1);
        progressBar2->setCurrentProgressValue(0);
    }
    if (getAudioController().isSmartPause() && recordButton)
        recordButton->setImage(ui::Image::named(stateImageName("record_smart")));
    if (eAudioState() == kAudioStopped)
        setStopState();
    if (songLable)
        songLable->setText("");
    // Without a selected track there is nothing to attach a bookmark to.
    if (selected < 0 && addBookmarkButton)
        addBookmarkButton->setEnabled(false);
}

// A delayed call that does nothing once the screen is gone.
void VORNMP3MurmurcaseViewControlleriPhone::later(double delay, void (VORNMP3MurmurcaseViewControlleriPhone::*call)())
{
    // The closure holds a plain pointer to the screen, so it must test m_alive before using it.
    // The call is dropped both when the flag object is gone and when it still exists but is false.
    std::weak_ptr<bool> alive = m_alive;
    fnd::RunLoop::main().after(delay, [this, alive, call] {
        if (auto flag = alive.lock(); flag && *flag)
            (this->*call)();
    }, this);
}

// --- Meters, the navigation bar and alerts --------------------------------------------------------------------

void VORNMP3MurmurcaseViewControlleriPhone::setLevelSourcePlay(audio::Player* player)
{
    if (levelPlay) {
        levelPlay->setPlayer(player);
        levelPlay->setViewController(this);
    }
}

void VORNMP3MurmurcaseViewControlleriPhone::setLevelSourceRecord(audio::CaptureQueue* queue)
{
    if (levelRecord) {
        levelRecord->setAq(queue);
        levelRecord->setViewController(this);
    }
}

void VORNMP3MurmurcaseViewControlleriPhone::hiddenBarYES()
{
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true, true);
}

void VORNMP3MurmurcaseViewControlleriPhone::hiddenBarYESWihoutAnim()
{
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true, false);
}

void VORNMP3MurmurcaseViewControlleriPhone::hiddenBarNo()
{
    // Shown for the stopped screen only: a state that came meanwhile (the last record restored paused at start)
    // keeps its bar hidden and its layout, and a bookmark editor pushed meanwhile keeps it hidden over its tabs.
    if (eAudioState() != kAudioStopped || isBookmarkEditorOnScreen())
        return;
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, true);
}

void VORNMP3MurmurcaseViewControlleriPhone::showAlert(std::string const& title, std::string const& message)
{
    auto alert = std::make_shared<ui::AlertView>(title, message, nullptr, fnd::localized("Ok"));
    alert->show();
}

void VORNMP3MurmurcaseViewControlleriPhone::showAlertPhoneOn()
{
    // The alert reports a present network, so it stays silent when there is none.
    if (internetActive)
        showAlert("", fnd::localized("The network is present"));
}
