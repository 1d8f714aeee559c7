// Playback transport: playButtonAction, stopButtonAction, the pause buttons, Previous and Next with hold to seek
// or scroll, speedButtonAction, and the play order at a record's end (howToPlayList).
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <cmath>
#include <cstdlib>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "audio/AudioSession.h"
#include "foundation/Analytics.h"
#include "foundation/Locale.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Turns button presses, holds, slider drags and the end of a record into calls on the one
// AudioController, whose current state decides what a control does. While a record plays, Previous
// and Next change the playing record; while stopped, they move the selection through the list by
// about a screenful. A hold passes through two timers: startRevForw waits out the press, then a
// repeating timer seeks or scrolls until the release or the next tap ends it. A change of record
// runs in a fixed order: stop, reset the screen, select the row, set strPlayPathName, play. Slider
// positions and the append times are kept in milliseconds, while play takes seconds.
std::int64_t visibleRowCount(C& screen)
{
    return screen.listView ? std::int64_t(screen.listView->indexPathsForVisibleRows().size()) : 0;
}

// Stores the row in `selected` as well as passing it to selectItem, because pageStep works out its
// next step from `selected`.
void selectRow(C& screen, std::int64_t row)
{
    screen.selected = row;
    screen.selectItem(row);
}

// The paging variant of selectRow: it also refreshes the append state for the newly selected
// record. Rows that are about to play go through selectRow alone.
void selectPage(C& screen, std::int64_t row)
{
    selectRow(screen, row);
    screen.refreshAppendStateDuringScroll();
}

// One page of the list while stopped; `forward` is Next.
void pageStep(C& screen, bool forward)
{
    // A page is one row less than the visible count, so one row of the old page stays in view.
    // With 8 visible rows, Next goes from row 5 to 12 and Previous from row 20 to 13.
    std::int64_t const v = visibleRowCount(screen);
    std::int64_t const count = std::int64_t(screen.i_files.size());
    std::int64_t const s = screen.selected;
    if (!forward) {
        // Too near the top for a whole page, so the step shrinks to one row: with 8 visible rows,
        // row 3 goes to row 2. From row 0 the target would be -1, so the selection stays and only
        // the segment control is enabled.
        if (s < v - 1) {
            if (s - 1 >= 0 && s - 1 < count)
                selectPage(screen, s - 1);
            else
                screen.segmentControlEnable();
        } else if (s - (v - 1) >= 0 && s - (v - 1) < count) {
            selectPage(screen, s - (v - 1));
        }
        return;
    }
    if (count == 0)
        return;
    // With nothing selected, Next starts at the first row. Otherwise it tries a page, then a
    // single row, then gives up: with 20 records and 8 visible, row 15 would reach 22, past the
    // last index 19, so it goes to 16, and row 19 stays where it is.
    if (s < 0)
        selectPage(screen, 0);
    else if (s + v - 1 <= count - 1 && v > 1)
        selectPage(screen, s + v - 1);
    else if (s + 1 <= count - 1)
        selectPage(screen, s + 1);
    else
        screen.segmentControlEnable();
}

// Plays record `row` from its start after the previous one ended or was skipped.
void playRow(C& screen, std::int64_t row)
{
    // `row` is not checked here and indexes i_files directly, so a caller must have tested it
    // against the present list first, as howToPlayList does for its three modes that change
    // record.
    AudioController& audio = C::getAudioController();
    audio.setEAudioState(kAudioStopped);
    screen.setStopStateAndPlayAgain();
    selectRow(screen, row);
    screen.strPlayPathName = screen.i_files[std::size_t(row)]->getFileName();
    audio.play(screen.strPlayPathName, 0);
}

}

// Chooses the file and the start position from the audio state, the selection and the append mode.
// A recording that is closed but still on screen plays from the slider, append mode plays from the
// slider's range, and otherwise the record plays from its beginning.
void C::playButtonAction(ui::Control*)
{
    fnd::Analytics::logEvent("PlayButton");
    auto& session = audio::AudioSession::shared();
    if (session.mode() != audio::SessionMode::Default)
        session.setMode(audio::SessionMode::Default);
    AudioController& audio = getAudioController();
    std::int32_t const state = audio.eAudioState();

    // The list's own selection overrides `selected`. Without one, Play does nothing, except for a
    // closed recording with isIcloud set, where the earlier `selected` still counts.
    if (auto row = listView ? listView->indexPathForSelectedRow() : std::nullopt)
        selected = row->row;
    else if (!(isIcloud && state == kAudioRecordingClosed))
        return;

    if (selected != -1) {
        if (addBookmarkButton)
            addBookmarkButton->setEnabled(true);
        if (state == kAudioRecordingClosed) {
            // The file just recorded takes precedence over an earlier strPlayPathName, which
            // remains only if no recording path is known.
            if (!strRecordingPathName().empty())
                strPlayPathName = strRecordingPathName();
            // The left slider handle is in milliseconds and play takes seconds: a handle at 2500
            // starts at 2.5. Without a slider, playback starts at 0.
            float const left = progressBar2 ? float(progressBar2->leftValue()) : 0;
            startAppendTime = left;
            audio.play(strPlayPathName, left / 1000);
            return;
        }
        // A paused playback keeps its file even if another row has been selected since, so
        // strPlayPathName goes on naming the record that was paused.
        if (state != kAudioPlaybackPaused && i_files.isValidRow(selected))
            strPlayPathName = i_files[std::size_t(selected)]->getFileName();
    }

    if (isAppendActive) {
        if (selected == -1 || !i_files.isValidRow(selected) || !progressBar2)
            return;
        // The marks of the last append playback are cleared first, because the branches below set
        // only those they need. A stale stop mark would otherwise carry over into this playback.
        needStopForAppend = false;
        startAppendTime = -1;
        stopAppendTime = -1;
        double const L = progressBar2->leftValue();
        double const R = progressBar2->rightValue();
        double const D = i_files[std::size_t(selected)]->duration();
        // Three cases, in milliseconds. Both handles at the end of the record start at its
        // duration. Handles apart play a range: 2000 and 5000 start at 2 seconds and set the stop
        // mark to 5000. Handles together elsewhere start there, with no stop mark.
        if (L == R && L == D) {
            startAppendTime = float(D);
        } else if (L != R) {
            startAppendTime = float(L);
            stopAppendTime = float(R);
            needStopForAppend = true;
        } else {
            startAppendTime = float(L);
        }
        audio.play(strPlayPathName, startAppendTime / 1000);
        return;
    }
    audio.play(strPlayPathName, 0);
}

// --- The range slider as a position control ---------------------------------------------------------------------

void C::connectProgressSlider()
{
    // The three targets split a drag into touch, movement and release. Release is registered both
    // inside and outside the control, so a finger that slides off the bar before lifting still
    // reaches sliderUp.
    if (!progressBar2)
        return;
    progressBar2->addTarget(this, [this](ui::Control& c) { sliderDown(&c); }, ui::TouchDown);
    progressBar2->addTarget(this, [this](ui::Control& c) { progressSliderMoved(&c); }, ui::ValueChanged);
    progressBar2->addTarget(this, [this](ui::Control& c) { sliderUp(&c); }, ui::TouchUpInside | ui::TouchUpOutside);
}

void C::sliderDown(ui::Control*)
{
    // Lowered for the length of the drag; sliderUp raises it again after a seek during playback.
    needUpdateSlider = false;
    if (!isAppendActive && eAudioState() == kAudioRecordingPaused)
        getAudioController().setPauseStopRecording();
}

// Applies the drag according to the state: a playing or paused record seeks to the new position,
// while a paused or closed recording outside append mode gets a new record position.
void C::sliderUp(ui::Control*)
{
    if (!progressBar2)
        return;
    AudioController& audio = getAudioController();
    std::int32_t const state = audio.eAudioState();
    float const progress = float(progressBar2->currentProgressValue());
    if (state == kAudioPlaying && !isPlayStateForRecordPauseActive()) {
        audio.setplayTime(progress);
        needUpdateSlider = true;
    } else if (state == kAudioPlaybackPaused) {
        audio.setplayTime(progress);
    } else if ((state == kAudioRecordingPaused || state == kAudioRecordingClosed) && !isAppendActive) {
        double const right = progressBar2->rightValue();
        // Both handles go to the right one, so the recording has a single position rather than a
        // range, and the two append times follow it.
        progressBar2->setLeftAndRight(right, right);
        startAppendTime = stopAppendTime = float(right);
    }
}

// Live feedback during a drag over a paused or closed recording. In other states and in append
// mode the slider moves without any effect here, and sliderUp handles what it must on release.
void C::progressSliderMoved(ui::Control*)
{
    std::int32_t const state = eAudioState();
    if (isAppendActive || !progressBar2 || (state != kAudioRecordingPaused && state != kAudioRecordingClosed))
        return;
    AudioController& audio = getAudioController();
    double const full = audio.fullRecTime();
    double const right = progressBar2->rightValue();
    // A handle at or beyond the recorded length is pulled back to that length. The record time is
    // given in seconds, hence the division: a full length of 12000 sets 12.
    if (right >= full) {
        progressBar2->setLeftAndRight(full, full);
        audio.setCurrentRecordTime(full / 1000);
    } else {
        progressBar2->setLeftAndRight(right, right);
    }
    startAppendTime = float(progressBar2->leftValue());
    stopAppendTime = float(progressBar2->rightValue());
    if (playButton) {
        playButton->setHidden(false);
        // Play is enabled only if the handle is more than 0.01 away from the end, as there is
        // nothing to hear after it. A tolerance is used because both values are floating point.
        playButton->setEnabled(std::abs(progressBar2->rightValue() - full) > 0.01);
    }
}

void C::stopButtonAction(ui::Control*)
{
    fnd::Analytics::logEvent("StopButton");
    getAudioController().stop();
}

void C::pausePlayButtonAction(ui::Control*)
{
    getAudioController().pause();
}

void C::pauseRecordButtonAction(ui::Control*)
{
    getAudioController().pause();
}

// Handles the tap, which also follows a hold. A pending hold is cancelled first, so it cannot
// begin seeking after the tap has been acted on.
void C::prevButtonAction(ui::Control*)
{
    fnd::Analytics::logEvent("PrevButton");
    fnd::invalidate(startRevForw);
    if (rewTimer || fastRewindScrollTimer) {
        // The tap that ends a hold.
        fnd::invalidate(rewTimer);
        fnd::invalidate(fastRewindScrollTimer);
        return;
    }
    AudioController& audio = getAudioController();
    if (audio.eAudioState() == kAudioPlaying) {
        // The row is copied before the stop calls, so the selection, the file name and the
        // playback all use the same row even if the reset changes playingTrackInd. On the first
        // row, or with no playing row, the current record simply plays on.
        std::int64_t const e = playingTrackInd;
        if (e < 1 || !i_files.isValidRow(e - 1))
            return;
        audio.stopFoNextPrev();
        setStopStateAndPlayAgain();
        selectRow(*this, e - 1);
        strPlayPathName = i_files[std::size_t(e - 1)]->getFileName();
        audio.play(strPlayPathName, 0);
    } else if (audio.eAudioState() == kAudioStopped) {
        pageStep(*this, false);
        segmentControlEnable();
    }
}

// The mirror of prevButtonAction: while playing it moves to the following record, and on the last
// one it leaves playback alone instead of wrapping to the start.
void C::nextButtonAction(ui::Control*)
{
    fnd::Analytics::logEvent("NextButton");
    fnd::invalidate(startRevForw);
    if (ffwTimer || fastForwardScrollTimer) {
        fnd::invalidate(ffwTimer);
        fnd::invalidate(fastForwardScrollTimer);
        return;
    }
    AudioController& audio = getAudioController();
    if (audio.eAudioState() == kAudioPlaying) {
        std::int64_t const e = playingTrackInd;
        if (e < 0 || !i_files.isValidRow(e + 1))
            return;
        audio.stopFoNextPrev();
        setStopStateAndPlayAgain();
        selectRow(*this, e + 1);
        strPlayPathName = i_files[std::size_t(e + 1)]->getFileName();
        audio.play(strPlayPathName, 0);
    } else if (audio.eAudioState() == kAudioStopped) {
        pageStep(*this, true);
        segmentControlEnable();
    }
}

// Arms the hold: after half a second startRewindTimer takes over. The same startRevForw serves
// both buttons, so an earlier wait is cancelled before a new one is set, and at most one hold is
// pending.
void C::prevButtonDown(ui::Control*)
{
    std::int32_t const state = eAudioState();
    if (state != kAudioStopped && state != kAudioPlaying)
        return;
    fnd::invalidate(startRevForw);
    startRevForw = fnd::Timer::scheduled(0.5, false, [this](fnd::Timer&) { startRewindTimer(); });
}

void C::nextButtonDown(ui::Control*)
{
    std::int32_t const state = eAudioState();
    if (state != kAudioStopped && state != kAudioPlaying)
        return;
    fnd::invalidate(startRevForw);
    startRevForw = fnd::Timer::scheduled(0.5, false, [this](fnd::Timer&) { startForwardTimer(); });
}

// Ends both the wait and a hold already running. Both repeating timers are stopped without asking
// the state, since it may have changed since the hold began.
void C::prevButtonRelease(ui::Control*)
{
    fnd::invalidate(startRevForw);
    fnd::invalidate(rewTimer);
    fnd::invalidate(fastRewindScrollTimer);
}

void C::nextButtonRelease(ui::Control*)
{
    fnd::invalidate(startRevForw);
    fnd::invalidate(ffwTimer);
    fnd::invalidate(fastForwardScrollTimer);
}

void C::startRewindTimer()
{
    // The state is read again because playback may have started or ended during the half second.
    // In any state but playing or stopped, no repeating timer starts.
    std::int32_t const state = eAudioState();
    if (state == kAudioPlaying) {
        fnd::invalidate(rewTimer);
        // The tick count restarts with each hold, so seeking always begins at the slowest step.
        counterOfSkeeps = 0;
        rewTimer = fnd::Timer::scheduled(0.2, true, [this](fnd::Timer&) { rewind(); });
    } else if (state == kAudioStopped) {
        fnd::invalidate(fastRewindScrollTimer);
        fastRewindScrollTimer = fnd::Timer::scheduled(0.3, true, [this](fnd::Timer&) { fastRewindScroll(); });
    }
    fnd::invalidate(startRevForw);
}

// The forward counterpart of startRewindTimer. It shares counterOfSkeeps with rewinding, so it too
// must reset the count before its first tick.
void C::startForwardTimer()
{
    std::int32_t const state = eAudioState();
    if (state == kAudioPlaying) {
        fnd::invalidate(ffwTimer);
        counterOfSkeeps = 0;
        ffwTimer = fnd::Timer::scheduled(0.2, true, [this](fnd::Timer&) { ffwd(); });
    } else if (state == kAudioStopped) {
        fnd::invalidate(fastForwardScrollTimer);
        fastForwardScrollTimer = fnd::Timer::scheduled(0.3, true, [this](fnd::Timer&) { fastForwardScroll(); });
    }
    fnd::invalidate(startRevForw);
}

// Maps the tick number of a hold to a seek step that grows the longer the button is held: 1 up to
// tick 24, 2 up to 49, 4 up to 74, 8 up to 99, 16 up to 124, 32 up to 174, 60 up to 199, then 120.
// At five ticks a second, the first change comes after 5 seconds. The boundary ticks return 0.
int C::seekStepForTick(std::int32_t n)
{
    if (n <= 0)
        return 0;
    if (n > 200)
        return 120;
    // A tick without a step between the speeds.
    if (n == 25 || n == 50 || n == 75 || n == 100 || n == 125 || n == 175 || n == 200)
        return 0;
    if (n < 25)
        return 1;
    if (n < 50)
        return 2;
    if (n < 75)
        return 4;
    if (n < 100)
        return 8;
    if (n < 125)
        return 16;
    if (n < 175)
        return 32;
    return 60;
}

// One tick of a held Previous during playback. A step of 0 skips the seek, but the remote controls
// are still updated so that they follow the position.
void C::rewind()
{
    ++counterOfSkeeps;
    if (int step = seekStepForTick(counterOfSkeeps); step > 0)
        getAudioController().rewind(float(step));
    updateRemoteControls();
}

void C::ffwd()
{
    ++counterOfSkeeps;
    if (int step = seekStepForTick(counterOfSkeeps); step > 0)
        getAudioController().forward(float(step));
    updateRemoteControls();
}

// One tick of a held Previous while stopped. At the top of the list pageStep changes nothing, and
// the timer goes on until the release or a tap stops it.
void C::fastRewindScroll()
{
    pageStep(*this, false);
}

void C::fastForwardScroll()
{
    pageStep(*this, true);
}

// Steps the speed round a fixed cycle: 1, 1.5, 2, 4, 0.5, 0.8 and back to 1.
void C::speedButtonAction(ui::Control*)
{
    fnd::Analytics::logEvent("SpeedButton");
    struct Step {
        double next;
        char const* text;
        char const* code;
    };
    AudioController& audio = getAudioController();
    double const now = audio.speedRate();
    // Exact comparison works for these rates because binary floating point holds 1, 1.5, 2, 4 and
    // 0.5 exactly. 0.8 has no exact form and is not compared: it falls to the last branch, which
    // returns to 1, as does an unexpected rate.
    Step step = now == 1 ? Step { 1.5, "1.5", "15" }
        : now == 1.5     ? Step { 2, "2", "2" }
        : now == 2       ? Step { 4, "4", "4" }
        : now == 4       ? Step { 0.5, "0.5", "05" }
        : now == 0.5     ? Step { 0.8, "0.8", "08" }
                         : Step { 1, "1", "1" };
    audio.setSpeedRate(step.next);
    // The controller keeps the rate, and a player that exists gets it at once, so a running record
    // changes speed immediately. Both happen before the button check and so do not depend on a
    // button.
    if (audio::Player* player = audio.player())
        player->setRate(float(step.next));
    if (!speedButton)
        return;
    speedButton->setAccessibilityLabel(fnd::localized("Playback speed") + " " + step.text);
    // The name is put together from speed, device and skin: 1.5 on an iPad with skin 1 gives
    // "speed15_ipad1.png".
    std::string image = std::string("speed") + step.code + (isIPad ? "_ipad" : "") + (skin_number == 1 ? "1" : "")
        + ".png";
    speedButton->setImage(ui::Image::named(image), ui::StateNormal);
}

// Decides what follows when a record ends. Append mode always stops. Otherwise the play mode
// chooses, but only while startPlayRoute is -1; with another value nothing is started or stopped
// here.
void C::howToPlayList()
{
    auto& app = ui::Application::shared();
    ui::BackgroundTaskIdentifier* shared = sharedBackgroundTask;
    ui::BackgroundTaskIdentifier ownTask = ui::kBackgroundTaskInvalid;
    // In the background a task is begun so that the app can keep running while the next record
    // starts. It is taken only if the shared slot is empty, so that a task already held there is
    // neither overwritten nor ended by this call.
    if (shared && *shared == ui::kBackgroundTaskInvalid && app.applicationState() == ui::ApplicationState::Background) {
        ownTask = app.beginBackgroundTask([shared] {
            ui::Application::shared().endBackgroundTask(*shared);
            *shared = ui::kBackgroundTaskInvalid;
        });
        *shared = ownTask;
    }

    AudioController& audio = getAudioController();
    if (isAppendActive) {
        audio.stop();
    } else if (startPlayRoute == -1) {
        std::int64_t const i = playingTrackInd;
        std::int64_t const count = std::int64_t(i_files.size());
        switch (audio.eHowToPlay()) {
        case 2:
            // With the playing record gone from the list, the same file plays again.
            audio.setEAudioState(kAudioStopped);
            setStopStateAndPlayAgain();
            if (i_files.isValidRow(i))
                strPlayPathName = i_files[std::size_t(i)]->getFileName();
            if (strPlayPathName.empty())
                audio.stop();
            else
                audio.play(strPlayPathName, 0);
            break;
        case 3:
        case 4:
            // Modes 3 and 4 both advance and differ only at the end of the list. With 5 records,
            // row 4 stops in mode 3 and goes to row 0 in mode 4. A playing row of -1 stops in
            // both.
            if (i >= 0 && i < count - 1)
                playRow(*this, i + 1);
            else if (audio.eHowToPlay() == 4 && i == count - 1 && count > 0)
                playRow(*this, 0);
            else
                audio.stop();
            break;
        case 5:
            // At least two records are needed: with one, nearly every draw would give the playing
            // row again and the loop would keep drawing.
            if (count >= 2) {
                std::int64_t r;
                do {
                    long const draw = randomSource ? randomSource() : ::random();
                    // Scales the draw to a row: with 5 records, a draw of 1073741823 gives 2.49,
                    // cut to row 2. The very highest draw, 2147483647, gives 5, one past the last
                    // row, which is why isValidRow is asked before playRow indexes the list.
                    r = std::int64_t(double(count) * double(draw) / 2147483647.0);
                } while (r == i);
                if (i_files.isValidRow(r)) {
                    playRow(*this, r);
                } else {
                    audio.setEAudioState(kAudioStopped);
                    setStopStateAndPlayAgain();
                    selected = r;
                    setStopState();
                }
            } else {
                audio.stop();
            }
            break;
        default:
            audio.stop();
            break;
        }
    }

    // Only a task begun by this call is ended. If it expired in the meantime, the handler has
    // already ended it and cleared the slot, so the comparison fails and it is not ended twice.
    if (ownTask != ui::kBackgroundTaskInvalid && *shared == ownTask) {
        app.endBackgroundTask(ownTask);
        *shared = ui::kBackgroundTaskInvalid;
    }
}
