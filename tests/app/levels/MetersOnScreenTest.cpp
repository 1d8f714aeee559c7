/*
 * Drives the main screen and the shared audio controller together and checks what the two level
 * meters and the pan and threshold sliders show. Meter changes arrive through the main run loop,
 * so a check that depends on time first runs the loop for a set span and then reads the bars.
 * Slider checks plant a marker value, trigger a state change and see whether the marker was
 * replaced by the controller's value. The controller outlives a single test, so the fixture puts
 * it back to rest afterwards.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

class MetersOnScreen : public MainScreenTest {
protected:
    ~MetersOnScreen() override
    {
        // Pan, threshold and both states would otherwise carry over into the next test. The loop
        // is drained last, so work queued by these calls runs while the base fixture is still
        // alive.
        auto& audio = C::getAudioController();
        audio.stop();
        audio.setEAudioState(kAudioStopped);
        audio.setEPreviousAudioState(kAudioStopped);
        audio.setPan(0);
        audio.setThreshold(0.06f);
        fnd::RunLoop::main().runUntilIdle();
    }

    // A 16-bit mono 8 kHz WAV of a 500 Hz tone at half of full scale.
    std::string writeToneWav(std::string const& name, int ms)
    {
        // Eight samples a millisecond at 8 kHz: 3000 ms gives 24000 frames, 48000 data bytes and a
        // file of 48044.
        int const frames = 8 * ms;
        std::string bytes(44 + 2 * std::size_t(frames), '\0');
        // Writes low byte first by shifting, so the header comes out the same whatever the host's
        // byte order.
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + std::size_t(i)] = char((v >> (8 * i)) & 0xff);
        };
        std::memcpy(bytes.data(), "RIFF", 4);
        // The RIFF size leaves out its own tag and size field, the first 8 bytes.
        put32(4, std::uint32_t(bytes.size() - 8));
        std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
        put32(16, 16);
        // Two 16-bit header fields go out in one call; the low half lands first in the file.
        put32(20, 1 | (1 << 16));   // PCM, one channel
        put32(24, 8000);
        put32(28, 16000);
        put32(32, 2 | (16 << 16));  // two bytes a frame, 16 bits
        std::memcpy(bytes.data() + 36, "data", 4);
        put32(40, std::uint32_t(2 * frames));
        for (int i = 0; i < frames; ++i) {
            // One cycle takes 16 samples, so i = 4 reaches the peak of 16384.
            auto const s = std::int16_t(16384 * std::sin(2 * M_PI * 500 * i / 8000.0));
            bytes[44 + 2 * std::size_t(i)] = char(s & 0xff);
            bytes[45 + 2 * std::size_t(i)] = char((s >> 8) & 0xff);
        }
        return writeFile(name, bytes);
    }

    static double level(CALevelMeter const& meter, std::size_t bar) { return meter.subLevelMeters().at(bar)->level(); }
};

}

TEST_F(MetersOnScreen, PlaybackMeterShowsThePlayedLevelAndFallsBackAfterTheStop)
{
    writeToneWav("tone.wav", 3000);
    C& s = make();
    ASSERT_TRUE(s.levelPlay);
    EXPECT_EQ(s.levelPlay->name(), "levelPlay");
    EXPECT_EQ(s.levelPlay->meterViewController(), &s);
    EXPECT_FALSE(s.levelPlay->isRefreshRunning());

    s.strPlayPathName = docs() + "/tone.wav";
    auto& audio = C::getAudioController();
    audio.play(s.strPlayPathName, 0);
    ASSERT_EQ(audio.eAudioState(), kAudioPlaying);
    EXPECT_EQ(s.levelPlay->player(), audio.player());
    EXPECT_TRUE(audio.player()->isMeteringEnabled());
    EXPECT_FALSE(s.levelPlay->isHidden());
    EXPECT_TRUE(s.levelRecord->isHidden());

    // The 3 s tone is still playing at this point. A half-scale sine has an RMS amplitude of 0.5 /
    // 1.414 = 0.354, which is the -9 dB used below.
    fnd::RunLoop::main().runFor(0.5);
    // -9 dBFS of average power on the meter's table (-80 dB floor, root 2) is about 0.59; a mono record shows on
    // both bars.
    EXPECT_NEAR(level(*s.levelPlay, 0), 0.59, 0.03);
    EXPECT_DOUBLE_EQ(level(*s.levelPlay, 1), level(*s.levelPlay, 0));
    EXPECT_GT(s.levelPlay->subLevelMeters()[0]->peakLevel(), level(*s.levelPlay, 0));

    audio.pause();
    EXPECT_EQ(s.levelPlay->player(), nullptr) << "a paused player is let go";
    // The fall is gradual: after half a second the bar must be under 0.29 but not yet at zero, and
    // the following second has to finish it.
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_GT(level(*s.levelPlay, 0), 0) << "falling";
    EXPECT_LT(level(*s.levelPlay, 0), 0.59 - 0.3);
    fnd::RunLoop::main().runFor(1.0);
    // Compared exactly, because the bar has to land on zero and not merely come close to it.
    EXPECT_EQ(level(*s.levelPlay, 0), 0);
    EXPECT_FALSE(s.levelPlay->isRefreshRunning()) << "the refresh stops at zero";
}

TEST_F(MetersOnScreen, RecordingShowsTheRecordingMeterInThePlaybackMetersPlace)
{
    C& s = make();
    // With one frame for both, a state that showed one meter without hiding the other would draw
    // them on top of each other.
    EXPECT_EQ(s.levelPlay->frame(), s.levelRecord->frame());
    s.setRecordingState();
    EXPECT_FALSE(s.levelRecord->isHidden());
    EXPECT_TRUE(s.levelPlay->isHidden());
    s.setPlayState();
    EXPECT_TRUE(s.levelRecord->isHidden());
    EXPECT_FALSE(s.levelPlay->isHidden());
}

TEST_F(MetersOnScreen, AdvancedModeStatesRefreshTheLevelControlsFromTheAudioController)
{
    writeWav("a.wav", 500);
    C& s = make();
    s.strPlayPathName = docs() + "/a.wav";
    auto& audio = C::getAudioController();
    audio.setPan(-0.5f);
    audio.setThreshold(0.25f);
    // The member functions are held as callables that take the screen, so one loop can drive all
    // seven states.
    struct Case { std::string state; std::function<void(C&)> call; bool playing, recording; };
    for (auto const& k : std::vector<Case> {
             { "play", &C::setPlayState, true, false },
             { "play in a record pause", &C::setPlayStateForRecordPause, true, false },
             { "restored paused", &C::setPlayLastState, true, false },
             { "recording", &C::setRecordingState, false, true },
             { "recording over a record", &C::setAppendState, false, true },
             { "stop", &C::setStopState, false, false },
             { "playback paused", &C::setPausePlayState, false, false } }) {
        for (bool advanced : { true, false }) {
            SCOPED_TRACE(k.state + (advanced ? ", advanced" : ", simple"));
            s.isAdvancedMode = advanced;
            // 1 differs from both controller values, so a slider still at 1 was not refreshed.
            s.panSlider->setValue(1);
            s.shresholdSlider->setValue(1);
            k.call(s);
            // In "play" with advanced mode the pan slider goes to -0.5 and the threshold slider
            // stays at 1; "stop" leaves both at 1.
            EXPECT_FLOAT_EQ(s.panSlider->value(), advanced && k.playing ? -0.5f : 1);
            EXPECT_FLOAT_EQ(s.shresholdSlider->value(), advanced && k.recording ? 0.25f : 1);
            // Returns to the stopped state and lets pending work run, so the next case does not
            // start in the middle of playback or recording.
            s.setStopState();
            fnd::RunLoop::main().runFor(0.5);
        }
    }
}

TEST_F(MetersOnScreen, AppearingInAdvancedModeRefreshesThePlaybackControls)
{
    C& s = make();
    C::getAudioController().setPan(0.75f);
    for (bool advanced : { false, true }) {
        SCOPED_TRACE(advanced);
        s.isAdvancedMode = advanced;
        s.panSlider->setValue(-1);
        s.viewWillAppear(false);
        EXPECT_FLOAT_EQ(s.panSlider->value(), advanced ? 0.75f : -1);
    }
}
