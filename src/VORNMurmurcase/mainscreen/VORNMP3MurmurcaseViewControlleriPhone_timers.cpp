// The progress timer of playback and recording (startProgressPlay, startProgressRecord and their ticks) and the
// auto-stop timers (startTimerStopPlaying, startTimerStopRecording, monitorPlaying, monitorRecording).
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <algorithm>
#include <cmath>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"

namespace {

constexpr double kProgressInterval = 0.01;
constexpr double kAutoStopInterval = 1.0;
// Counted in progress ticks of 0.01 s, so the free space is read again after ten seconds at the
// earliest. Ticks on which the recorded time has not moved are not counted.
constexpr int kFreeSpaceCheckTicks = 1000;

}

// --- Texts ------------------------------------------------------------------------------------------------------

std::string VORNMP3MurmurcaseViewControlleriPhone::playTimeText(float seconds, float progress)
{
    auto const t = std::int64_t(seconds);
    // The hundredths come from progress, not from the limited seconds value. For 75.5 the sum is
    // 75500, its remainder 500 and the result 50, giving "1:15,50".
    auto const c = std::int64_t((std::int64_t(progress * 1000) % 1000) / 10);
    // The hour form starts only above 3600, so exactly one hour still reads "60:00,00".
    if (seconds > 3600) {
        auto const hours = t / 3600;
        return fnd::stringWithFormat("%02d:%02d:%02d,%2.2d", hours, (t - hours * 3600) / 60, t % 60, c);
    }
    return fnd::stringWithFormat("%d:%02d,%02d", t / 60, t % 60, c);
}

std::string VORNMP3MurmurcaseViewControlleriPhone::recordTimeText(double seconds)
{
    auto const t = std::int64_t(seconds);
    // The same limit as in playTimeText but without hundredths: 3725 gives "01:02:05".
    if (seconds > 3600)
        return fnd::stringWithFormat("%02d:%02d:%02d", t / 3600, (t % 3600) / 60, t % 60);
    return fnd::stringWithFormat("%d:%02d", t / 60, t % 60);
}

std::optional<std::int64_t> VORNMP3MurmurcaseViewControlleriPhone::remainingMinutes(double freeBytes, double kbps,
                                                                                     double seconds)
{
    // Written as a negation so that a NaN bit rate is refused together with zero and negative
    // ones.
    if (!(kbps > 0))
        return std::nullopt;
    // kbps * 1000 * 0.125 is bytes per second, 16000 for 128 kbps. With 96000000 bytes free that
    // is 6000 seconds; less 600 already recorded, 5400 remain, which is 90 minutes. Fractions are
    // cut off.
    double const m = (freeBytes / (kbps * 1000 * 0.125) - seconds) / 60;
    return std::int64_t(m);
}

std::string VORNMP3MurmurcaseViewControlleriPhone::remainingText(std::int64_t minutes)
{
    std::string text = fnd::localized("Time remains:");
    // From 100 minutes on the time is split into hours and minutes, so 125 gives 2 and 05 while 99
    // stays a plain number of minutes.
    if (minutes >= 100)
        return text + fnd::stringWithFormat(" %d %@ %02d %@", minutes / 60, fnd::localized("hh"), minutes % 60,
                                            fnd::localized("min"));
    return text + fnd::stringWithFormat(" %d %@", minutes, fnd::localized("min"));
}

void VORNMP3MurmurcaseViewControlleriPhone::showRemainingTime(std::optional<std::int64_t> minutes)
{
    if (!remainSpaseText)
        return;
    ui::Label& label = *remainSpaseText;
    // A long form drawn before lies in the label's layer.
    while (!label.layer().sublayers().empty())
        label.layer().sublayers().back()->removeFromSuperlayer();
    std::string const text = minutes ? remainingText(*minutes) : std::string();
    // The limit of 100 must stay equal to the one in remainingText, because the coloured pieces
    // below exist only in its long form.
    if (!minutes || !isIPad || *minutes < 100) {
        label.setText(text);
        return;
    }
    // The words in the static-text colour, the two numbers (with their spaces, so that each is found once) in
    // the panel colour.
    std::string const font = "ArialRoundedMTBold";
    setMultiColorAndFontText(text,
                             { fnd::localized("Time remains:"), fnd::stringWithFormat(" %d ", *minutes / 60),
                               fnd::localized("hh"), fnd::stringWithFormat(" %02d ", *minutes % 60),
                               fnd::localized("min") },
                             label, { font, font, font, font, font },
                             { panel_info_static_text_ipad, panel_color_ipad, panel_info_static_text_ipad,
                               panel_color_ipad, panel_info_static_text_ipad },
                             -1);
}

// --- Progress -----------------------------------------------------------------------------------------------------

void VORNMP3MurmurcaseViewControlleriPhone::startProgressPlay()
{
    // Stopping first makes sure the shared timer gets the playback tick even if a recording tick
    // was still running on it.
    stopProgressPlay();
    if (!isAppendActive && !isPlayStateForRecordPauseActive() && progressBar2) {
        // Durations are kept in milliseconds, while the slider of ordinary playback runs in
        // seconds.
        if (auto track = findTrackByPath(strPlayPathName))
            progressBar2->setMaxValue(track->duration() / 1000);
        progressBar2->setMinValue(0);
    }
    if (!fnd::isRunning(progressTimer))
        progressTimer = fnd::Timer::scheduled(kProgressInterval, true,
                                              [this](fnd::Timer&) { updatePlayProgressTime(); });
}

void VORNMP3MurmurcaseViewControlleriPhone::stopProgressPlay()
{
    fnd::invalidate(progressTimer);
    if (progressBar2)
        progressBar2->setCurrentProgressValue(0);
}

void VORNMP3MurmurcaseViewControlleriPhone::stopProgressRecord()
{
    fnd::invalidate(progressTimer);
    if (progressBar2)
        progressBar2->setCurrentProgressValue(0);
}

void VORNMP3MurmurcaseViewControlleriPhone::startProgressRecord()
{
    // A running timer is kept with whatever tick it has, so a playback timer must be stopped
    // before recording progress is started.
    if (!fnd::isRunning(progressTimer))
        progressTimer = fnd::Timer::scheduled(kProgressInterval, true,
                                              [this](fnd::Timer&) { updateRecordProgressTime(); });
}

void VORNMP3MurmurcaseViewControlleriPhone::updatePlayProgressTime()
{
    auto& audio = getAudioController();
    SliderWithProgress* slider = progressBar2.get();
    if (!isAppendActive && !isPlayStateForRecordPauseActive()) {
        if (!slider)
            return;
        // When needUpdateSlider is off the slider keeps its own value, and the time text below
        // follows the slider instead of the player.
        if (needUpdateSlider)
            slider->setCurrentProgressValue(audio.getCurrentPlayDuration());
        float const progress = float(slider->currentProgressValue());
        float const t = std::min(progress, float(slider->maxValue()));
        if (currentTime)
            currentTime->setText(playTimeText(t, progress));
        return;
    }
    // In an append or a paused recording the position is shown by the handles and in milliseconds,
    // unlike the seconds used above.
    float const p = audio.getCurrentPlayDuration() * 1000;
    if (slider) {
        // While a chosen range is played only the left handle moves, so the right one keeps
        // marking the end. Otherwise both move together as one position.
        if (needStopForAppend)
            slider->setLeftValue(p);
        else
            slider->setLeftAndRight(p, p);
    }
    updateAppendTimes();
    if (needStopForAppend && p >= stopAppendTime) {
        audio.stop();
        stopProgressPlay();
        needStopForAppend = false;
    }
    // At the end of the recorded sound playback is paused, not stopped, so the recording can still
    // be continued. The state test keeps later ticks from pressing the button again.
    if (isPlayStateForRecordPauseActive() && p >= audio.fullRecTime() && audio.eAudioState() == kAudioPlaying)
        pausePlayButtonAction();
}

void VORNMP3MurmurcaseViewControlleriPhone::updateRecordProgressTime()
{
    auto& audio = getAudioController();
    if (counterToCheckFullSpace > kFreeSpaceCheckTicks) {
        counterToCheckFullSpace = 0;
        fullAvSpace = print_free_memory();
    }
    double const b = audio.bitrate();
    double const g = audio.getCurrentRecordTime();
    double const s = g / 1000;
    // Nothing has been recorded since the last tick, so the slider and texts are already right.
    if (s == tempTime)
        return;
    if (!isAppendActive && !inBackground) {
        // The slider shows the recording's last backTimeRecord seconds.
        if (SliderWithProgress* slider = progressBar2.get()) {
            if (g >= slider->maxValue()) {
                slider->setMaxValue(g);
                slider->setMinValue(g - double(backTimeRecord) * 1000);
                slider->setLeftAndRight(g, g);
            }
            slider->setLeftAndRight(g, g);
        }
    }
    tempTime = s;

    if (!inBackground && (isAppendActive || isIPad))
        showRemainingTime(remainingMinutes(fullAvSpace, b, s));
    // A tick within the second shown formats nothing.
    if (!inBackground && currentTime) {
        // The key joins the whole second with the text form in use. At 3600.0 it is 7200 and at
        // 3600.5 it is 7201, so the change from "60:00" to "01:00:00" within one second is still
        // drawn.
        auto const second = std::int64_t(s) * 2 + (s > 3600 ? 1 : 0);
        // The label's own text is compared too, because other states clear it
        // (setStopStateAndPlayAgain does) and it must then be written again.
        if (second != shownRecordSecond || currentTime->text() != shownRecordTime) {
            shownRecordTime = recordTimeText(s);
            shownRecordSecond = second;
            currentTime->setText(shownRecordTime);
        }
    }
    ++counterToCheckFullSpace;
}

// --- Auto-stop ------------------------------------------------------------------------------------------------

void VORNMP3MurmurcaseViewControlleriPhone::startTimerStopPlaying()
{
    // An already running countdown is left alone, so entering the playing state again does not
    // start a second timer. A time of 0 means no limit.
    if (timeForPlay != 0 && isPlayTimerOn && !fnd::isRunning(timerPlay))
        timerPlay = fnd::Timer::scheduled(kAutoStopInterval, true, [this](fnd::Timer&) { monitorPlaying(); });
}

void VORNMP3MurmurcaseViewControlleriPhone::stopTimerStopPlaying()
{
    if (!fnd::isRunning(timerPlay))
        return;
    fnd::invalidate(timerPlay);
    // monitorPlaying counts this field down, so the user's setting is read back for the next run.
    timeForPlay = std::int32_t(fnd::UserDefaults::standard().integerForKey("timeForPlay"));
}

void VORNMP3MurmurcaseViewControlleriPhone::startTimerStopRecording()
{
    if (timeForRecord != 0 && isRecordTimerOn && !fnd::isRunning(timerRecord))
        timerRecord = fnd::Timer::scheduled(kAutoStopInterval, true, [this](fnd::Timer&) { monitorRecording(); });
}

void VORNMP3MurmurcaseViewControlleriPhone::stopTimerStopRecording()
{
    if (!fnd::isRunning(timerRecord))
        return;
    fnd::invalidate(timerRecord);
    timeForRecord = std::int32_t(fnd::UserDefaults::standard().integerForKey("timeForRecord"));
}

void VORNMP3MurmurcaseViewControlleriPhone::blinkStateIndicator()
{
    if (!playRecPauseInd)
        return;
    auto indicator = playRecPauseInd;
    // Each call turns the indicator fully off or on, so one full blink takes two ticks of the
    // auto-stop timer.
    double const to = indicator->alpha() != 0 ? 0 : 1;
    ui::View::animate(0.3, [indicator, to] { indicator->setAlpha(to); });
}

void VORNMP3MurmurcaseViewControlleriPhone::monitorPlaying()
{
    // The test comes before the decrement, so a value of 3 is counted down on three ticks and the
    // fourth one stops playback.
    if (timeForPlay <= 0) {
        getAudioController().stop();
        stopTimerStopPlaying();
        return;
    }
    --timeForPlay;
    blinkStateIndicator();
}

void VORNMP3MurmurcaseViewControlleriPhone::monitorRecording()
{
    // Works like monitorPlaying on its own counter and timer. If stopping the audio has already
    // ended the countdown through setStopState, the second stop call returns at once.
    if (timeForRecord <= 0) {
        getAudioController().stop();
        stopTimerStopRecording();
        return;
    }
    --timeForRecord;
    blinkStateIndicator();
}
