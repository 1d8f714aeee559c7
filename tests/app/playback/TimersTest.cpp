/*
 * Checks the time texts and the timers behind the progress label and the automatic stop. The timer
 * tests store their settings first, make the screen, start the shared audio controller, and then
 * let the main run loop run for a chosen span before reading labels, states and timer pointers.
 * Several spans end between two ticks, so that the expected value doesn't hang on which event
 * comes first at a boundary.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "mainscreen/MainScreenFixture.h"

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;

class Timers : public MainScreenTest {
protected:
    // The expected positions are in real seconds, which holds only at a speed of 1.0.
    void SetUp() override { Screen::getAudioController().setSpeedRate(1.0); }
    void TearDown() override { Screen::getAudioController().stop(); }

    AudioController& audio() { return Screen::getAudioController(); }
    void runFor(double seconds) { fnd::RunLoop::main().runFor(seconds); }
};

}

// Hours appear only above 3600 seconds: exactly 3600 still reads 60:00, while 3605 reads 01:00:05.
// Playback adds hundredths after a comma, so 3725.25 is 1 h, 2 min, 5 s and 25 hundredths.
TEST(TimerTexts, PositionsAndRemainingTime)
{
    struct Play { float t; std::string text; };
    for (auto const& k : std::vector<Play> { { 3725.25f, "01:02:05,25" }, { 65.5f, "1:05,50" }, { 0, "0:00,00" },
                                             { 3600, "60:00,00" }, { 59.99f, "0:59,99" } }) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(Screen::playTimeText(k.t, k.t), k.text);
    }
    struct Record { double s; std::string text; };
    for (auto const& k : std::vector<Record> { { 3605, "01:00:05" }, { 59, "0:59" }, { 3600, "60:00" } }) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(Screen::recordTimeText(k.s), k.text);
    }
    // 128 kbit/s is 16000 bytes a second.
    EXPECT_EQ(Screen::remainingMinutes(16000.0 * 60 * 150, 128, 0), 150);
    // The last argument is in seconds and is taken off the result: 144000000 bytes last 150
    // minutes, less 60 seconds makes 149.
    EXPECT_EQ(Screen::remainingMinutes(16000.0 * 60 * 150, 128, 60), 149);
    // A bit rate of zero or below can't be divided by, so there is no answer instead of a number.
    for (double kbps : { 0.0, -1.0 })
        EXPECT_EQ(Screen::remainingMinutes(1e9, kbps, 10), std::nullopt) << kbps;
    // 150 splits into 2 times 60 plus 30. 99 is already over an hour but stays in minutes, so the
    // change to hours comes somewhere above 99.
    EXPECT_EQ(Screen::remainingText(150), "Time remains: 2 hh 30 min");
    EXPECT_EQ(Screen::remainingText(99), "Time remains: 99 min");
}

TEST_F(Timers, ProgressFollowsPlaybackEveryTenMilliseconds)
{
    writeWav("a.wav", 3000);
    auto& s = make();
    s.strPlayPathName = docs() + "/a.wav";
    audio().play(s.strPlayPathName, 0);
    ASSERT_EQ(audio().eAudioState(), kAudioPlaying);
    // The file length is given in milliseconds, so 3000 makes a slider maximum of 3 seconds.
    EXPECT_FLOAT_EQ(s.progressBar2->maxValue(), 3.0f);
    // A tick shows the position the clock has reached, whichever of the loop's timers fires first at that instant.
    runFor(1.255);
    // The loop stopped at 1.255 s, halfway between two ticks, so the last one shown is 1.25.
    EXPECT_EQ(s.currentTime->text(), "0:01,25");
    std::string const shown = s.currentTime->text();

    // A touched slider keeps the label where it was.
    s.needUpdateSlider = false;
    // Playback goes on to 1.755 s meanwhile; only the label is held.
    runFor(0.5);
    EXPECT_EQ(s.currentTime->text(), shown);
    s.needUpdateSlider = true;
    runFor(0.01);
    // 1.255 + 0.5 + 0.01 is 1.765 s, so the label jumps to the tick at 1.76 and doesn't resume
    // from 1.25.
    EXPECT_EQ(s.currentTime->text(), "0:01,76");
    std::string const paused = s.currentTime->text();

    // The label stays and the timer keeps running through an hour of pause.
    audio().pause();
    runFor(3600);
    EXPECT_EQ(s.currentTime->text(), paused);
    EXPECT_TRUE(s.progressTimer && s.progressTimer->isValid());
    audio().stop();
    EXPECT_EQ(s.progressTimer, nullptr);
}

// The record lasts 20 s, so its own end can't be what stops it at 5 to 6 s. timeForPlay is the
// running count and must be back at 5 after the stop, or the second round would end at a different
// time.
TEST_F(Timers, PlaybackAutoStopEndsAfterTheChosenTimeAndStartsFullAgain)
{
    writeWav("a.wav", 20000);
    auto& d = fnd::UserDefaults::standard();
    d.setInteger("timeForPlay", 5);
    d.setBool("isPlayTimerOn", true);
    auto& s = make();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        s.strPlayPathName = docs() + "/a.wav";
        audio().play(s.strPlayPathName, 0);
        ASSERT_EQ(audio().eAudioState(), kAudioPlaying);
        runFor(5.0);
        EXPECT_EQ(audio().eAudioState(), kAudioPlaying) << "still playing at 5 s";
        runFor(1.0);
        EXPECT_EQ(audio().eAudioState(), kAudioStopped) << "stopped by 6 s";
        EXPECT_EQ(s.timerPlay, nullptr);
        EXPECT_EQ(s.timeForPlay, 5);
    }
}

// The record is only 2 s long, but it is paused, so the countdown alone ends it. The countdown
// must go on during the pause.
TEST_F(Timers, AutoStopRunsAnHourThroughAPauseAndBlinks)
{
    writeWav("a.wav", 2000);
    auto& d = fnd::UserDefaults::standard();
    d.setInteger("timeForPlay", 3600);
    d.setBool("isPlayTimerOn", true);
    auto& s = make();
    s.strPlayPathName = docs() + "/a.wav";
    audio().play(s.strPlayPathName, 0);
    audio().pause();
    double const before = s.playRecPauseInd->alpha();
    runFor(1.0);
    double const first = s.playRecPauseInd->alpha();
    // A tick flips the alpha between 0 and 1, so the first value depends on where the indicator
    // started and the second is its complement.
    EXPECT_EQ(first, before != 0 ? 0 : 1) << "each tick blinks the indicator";
    runFor(1.0);
    EXPECT_EQ(s.playRecPauseInd->alpha(), 1 - first);
    // This brings the total to 3599.5 s: 3599 ticks have passed and 1 of 3600 is left. The 2 s
    // that follow cross the end.
    runFor(3597.5);
    EXPECT_EQ(audio().eAudioState(), kAudioPlaybackPaused);
    EXPECT_EQ(s.timeForPlay, 1);
    runFor(2.0);
    EXPECT_EQ(audio().eAudioState(), kAudioStopped);
    EXPECT_EQ(s.timeForPlay, 3600);
}

// Each row breaks one of the two conditions, no time or timer off, and either is enough for both
// start methods to create no timer.
TEST_F(Timers, NoAutoStopWithoutATimeOrWithTheTimerOff)
{
    struct Case { int seconds; bool on; };
    for (auto const& k : std::vector<Case> { { 0, true }, { 5, false } }) {
        SCOPED_TRACE(k.seconds);
        writeWav("a.wav", 1000);
        auto& d = fnd::UserDefaults::standard();
        d.setInteger("timeForPlay", k.seconds);
        d.setBool("isPlayTimerOn", k.on);
        d.setInteger("timeForRecord", k.seconds);
        d.setBool("isRecordTimerOn", k.on);
        auto& s = make();
        s.startTimerStopPlaying();
        s.startTimerStopRecording();
        EXPECT_EQ(s.timerPlay, nullptr);
        EXPECT_EQ(s.timerRecord, nullptr);
        m_screen.reset();
    }
}

// While recording, the label shows whole seconds without hundredths. The 3 s limit has taken
// effect by 4 s, and the count is then back at its full value.
TEST_F(Timers, RecordingAutoStopAndProgress)
{
    auto& d = fnd::UserDefaults::standard();
    d.setInteger("timeForRecord", 3);
    d.setBool("isRecordTimerOn", true);
    auto& s = make();
    auto const path = docs() + "/rec.wav";
    s.setStrRecordingPathName(path);
    audio().record(2, path);
    ASSERT_EQ(audio().eAudioState(), kAudioRecording);
    runFor(2.0);
    EXPECT_EQ(s.currentTime->text(), "0:02");
    runFor(2.0);
    EXPECT_EQ(audio().eAudioState(), kAudioStopped);
    EXPECT_EQ(s.timeForRecord, 3);
}
