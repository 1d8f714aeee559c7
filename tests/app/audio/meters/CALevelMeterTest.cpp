/*
 * Plays generated WAV files through a Player and checks what a CALevelMeter shows for them. The
 * helper playing writes a tone and starts it, setPlayer attaches it, runFor advances the run loop,
 * and the bars are then read. Besides the levels, the tests follow the meter's refresh: it runs on
 * after detaching until the bars are empty, stops when the application loses focus, and comes back
 * by two routes with different delays. The meter also shares ownership of the player while
 * attached.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "MeterEnv.h"
#include "MeterFakes.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "audio/AudioFile.h"
#include "audio/Player.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "graphics/Renderer.h"
#include "ui/Application.h"

namespace {

MeterTable const table;

// A WAV of a sine per channel at these peak levels.
std::string writeTone(std::string const& path, std::vector<double> const& peaksDbfs, double seconds)
{
    // One peak level per channel, so the length of the list sets the channel count.
    auto const channels = std::uint32_t(peaksDbfs.size());
    audio::OSStatus status = 0;
    auto writer = audio::AudioFileWriter::create(path, audio::AudioFileWriter::Container::Wav,
                                                 audio::StreamDescription::linearPCM(44100, channels, 16), &status);
    EXPECT_EQ(status, audio::kNoErr);
    auto const frames = std::uint32_t(seconds * 44100);
    std::vector<std::int16_t> samples(std::size_t(frames) * channels);
    // Samples are interleaved, frame by frame. A peak of -20 dB gives an amplitude of 32767 * 0.1,
    // about 3277.
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c)
            samples[f * channels + c] = std::int16_t(std::lround(
                32767 * std::pow(10, peaksDbfs[c] / 20) * std::sin(2 * std::numbers::pi * 440 * f / 44100.0)));
    EXPECT_EQ(writer->write(samples.data(), frames), audio::kNoErr);
    // The file is finished here, before the caller opens the returned path for playback.
    EXPECT_EQ(writer->close(), audio::kNoErr);
    return path;
}

// The level of a sine relative to its peak: 20 * log10(1 / sqrt(2)).
constexpr double kSineRms = -3.0103;

}

class CALevelMeterTest : public MeterTest {
protected:
    std::shared_ptr<CALevelMeter> meter = std::make_shared<CALevelMeter>(ui::Rect(0, 0, 200, 12));
    FakeMeterScreen screen;

    CALevelMeterTest()
    {
        meter->setViewController(&screen);
        // Starts the application, so that the tests on losing focus and going to the background
        // begin from a launched state.
        ui::Application::shared().launch();
    }

    // The default of 30 s outlasts the runs in these tests, so playback does not reach the end of
    // the file.
    std::shared_ptr<audio::Player> playing(std::vector<double> const& peaks, double seconds = 30)
    {
        auto player = audio::Player::make(writeTone(m_dir.file("tone.wav"), peaks, seconds));
        EXPECT_TRUE(player);
        // Fatal assertions need a void function, so a failed open is recorded above and the null
        // player is skipped here.
        if (player) {
            EXPECT_TRUE(player->play());
        }
        return player;
    }
    double barLevel(int i) const { return meter->subLevelMeters()[i]->level(); }
    double barPeak(int i) const { return meter->subLevelMeters()[i]->peakLevel(); }
};

TEST_F(CALevelMeterTest, MonoRecordShowsTheSameLevelOnBothBars)
{
    // A frame 200 wide and 12 high makes the meter horizontal without being told.
    EXPECT_FALSE(meter->isVertical());
    auto player = playing({ -20 });
    meter->setPlayer(player.get());
    EXPECT_TRUE(player->isMeteringEnabled());
    EXPECT_TRUE(meter->isRefreshRunning());
    EXPECT_EQ(meter->channelNumbers(), (std::vector<int> { 0, 1 }));
    // Horizontal bars, one above the other.
    EXPECT_EQ(meter->subLevelMeters()[1]->frame(), ui::Rect(0, 4, 200, 4));
    runFor(0.5);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(barLevel(i), table.ValueAt(-20 + kSineRms), 0.01);
        EXPECT_NEAR(barPeak(i), table.ValueAt(-20), 0.01);
    }
}

TEST_F(CALevelMeterTest, StereoRecordShowsEachChannel)
{
    // The two levels lie far apart, so swapped channels or one channel on both bars would be
    // noticed.
    auto player = playing({ -6, -40 });
    meter->setPlayer(player.get());
    runFor(0.5);
    EXPECT_NEAR(barLevel(0), table.ValueAt(-6 + kSineRms), 0.01);
    EXPECT_NEAR(barLevel(1), table.ValueAt(-40 + kSineRms), 0.01);

    // Channel 3 does not exist in a stereo file. As it belongs to the first bar, the failure also
    // clears the second, whose channel 1 is valid.
    meter->setChannelNumbers({ 3, 1 });
    meter->subLevelMeters()[1]->setLevel(0.5);
    testing::internal::CaptureStderr();
    // One refresh of 1/60 s, so the error appears once. This meter writes it to stderr, while the
    // recording meter uses stdout.
    runFor(1.0 / 60 + 1e-6);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: metering failed\n");
    EXPECT_EQ(barLevel(0), 0);
    EXPECT_EQ(barLevel(1), 0);
}

TEST_F(CALevelMeterTest, PausedPlaybackFallsToZeroAndTheRefreshStops)
{
    auto player = playing({ -20 });
    meter->setPlayer(player.get());
    runFor(0.2);
    for (auto const& bar : meter->subLevelMeters()) {
        bar->setLevel(0.7);
        bar->setPeakLevel(0.7);
    }
    player->pause();
    // Detaching starts the fall. The refresh has to keep running, since it is what lowers the
    // bars.
    meter->setPlayer(nullptr);
    EXPECT_TRUE(meter->isRefreshRunning());
    runFor(0.9);
    EXPECT_NEAR(barLevel(0), 0, 0.03);
    // The peak mark falls more slowly than the level: still visible after 0.9 s, gone after 1.1 s,
    // and only then may the refresh stop.
    EXPECT_GT(barPeak(0), 0);
    runFor(0.2);
    EXPECT_EQ(barPeak(0), 0);
    EXPECT_FALSE(meter->isRefreshRunning());
}

TEST_F(CALevelMeterTest, HoldsThePlayerWhileAttached)
{
    auto player = playing({ -20 });
    std::weak_ptr<audio::Player> weak = player;
    meter->setPlayer(player.get());
    // Drops the test's own reference. setPlayer was given a plain pointer, so the player survives
    // only because the meter took a share in it.
    player.reset();
    runFor(0.2);
    EXPECT_FALSE(weak.expired());
    EXPECT_GT(barLevel(0), 0);
    // Detaching gives up the last share, which destroys the player at once.
    meter->setPlayer(nullptr);
    EXPECT_TRUE(weak.expired());
}

TEST_F(CALevelMeterTest, RefreshStopsWhileInactiveAndRestartsASecondAfterBecomingActive)
{
    auto player = playing({ -20 });
    meter->setPlayer(player.get());
    runFor(0.1);
    auto& app = ui::Application::shared();
    app.resignActive();   // the control centre pulled down
    EXPECT_FALSE(meter->isRefreshRunning());
    EXPECT_FALSE(meter->timerWasResumed());
    app.becomeActive();
    // Becoming active does not restart the refresh straight away. It is still stopped 0.9 s later
    // and runs again by 1.1 s, when the resumed flag is set too.
    fnd::NotificationCenter::defaultCenter().post(CALevelMeter::kBecameForeground);
    runFor(0.9);
    EXPECT_FALSE(meter->isRefreshRunning());
    runFor(0.2);
    EXPECT_TRUE(meter->isRefreshRunning());
    EXPECT_TRUE(meter->timerWasResumed());
}

TEST_F(CALevelMeterTest, BackgroundDrawsNothingAndTheForegroundRestartsTheRefresh)
{
    auto player = playing({ -20 });
    meter->setPlayer(player.get());
    runFor(0.1);
    auto& app = ui::Application::shared();
    app.enterBackground();
    // The fake screen does not follow the application, so its background flag is switched by hand
    // here and cleared again below.
    screen.inBackground = true;
    EXPECT_FALSE(meter->isRefreshRunning());
    // Taken after the refresh has stopped, so any later increase would mean drawing in the
    // background.
    unsigned const drawn = meter->subLevelMeters()[0]->displayGeneration();
    runFor(1);
    EXPECT_EQ(meter->subLevelMeters()[0]->displayGeneration(), drawn);
    app.enterForeground();   // will enter foreground: restarted here
    screen.inBackground = false;
    // Unlike the return from a mere loss of focus, this restart is immediate and needs no run of
    // the loop.
    EXPECT_TRUE(meter->isRefreshRunning());
    app.becomeActive();
    fnd::NotificationCenter::defaultCenter().post(CALevelMeter::kBecameForeground);
    // Runs past the one second delay of the other route, to show that it leaves the refresh
    // running.
    runFor(1.1);
    EXPECT_TRUE(meter->isRefreshRunning());
    EXPECT_GT(meter->subLevelMeters()[0]->displayGeneration(), drawn);
}

TEST_F(CALevelMeterTest, ASteadyLevelRedrawsNothingAndAStepRedrawsTheBars)
{
    // A square wave at the highest frequency: every stretch of it has the same power, so its level stays put
    // (a sine's short windows differ a little); -12 dB for a second, then -60 dB.
    std::string const path = m_dir.file("step.wav");
    {
        audio::OSStatus status = 0;
        auto writer = audio::AudioFileWriter::create(path, audio::AudioFileWriter::Container::Wav,
                                                     audio::StreamDescription::linearPCM(44100, 1, 16), &status);
        ASSERT_EQ(status, audio::kNoErr);
        std::vector<std::int16_t> samples(5 * 44100);
        // The sign flips with every sample. The amplitude is 8231 for the first 44100 samples, one
        // second, and 33 from there on.
        for (std::size_t f = 0; f < samples.size(); ++f)
            samples[f] = std::int16_t((f % 2 ? -1 : 1) * std::lround(32767 * std::pow(10, (f < 44100 ? -12 : -60) / 20.0)));
        ASSERT_EQ(writer->write(samples.data(), std::uint32_t(samples.size())), audio::kNoErr);
        ASSERT_EQ(writer->close(), audio::kNoErr);
    }
    auto player = audio::Player::make(path);
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->play());
    meter->setPlayer(player.get());
    auto const& bar = *meter->subLevelMeters()[0];
    runFor(0.5);
    // Draws once so that there is a shown picture to compare with. The checks then fall at 0.8 s,
    // before the step, and at 1.4 s, after it.
    gfx::Renderer::render(*meter, 1, ui::Color::blackColor());
    unsigned const drawn = bar.displayGeneration();
    runFor(0.3);
    EXPECT_EQ(bar.displayGeneration(), drawn) << "a steady level marked the bar again";
    runFor(0.6);
    EXPECT_GT(bar.displayGeneration(), drawn) << "the fall to -60 dB did not mark the bar";
    // No sine correction here: the average power of a square wave equals its peak.
    EXPECT_NEAR(bar.level(), table.ValueAt(-60), 0.01);
}
