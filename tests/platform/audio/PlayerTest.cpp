/*
 * Drives the audio player through playback, seeking, speed changes, metering, interruption and
 * failure, using generated files and a null output device. A test opens a file, starts it and then
 * runs the main loop for a chosen time, after which position, levels and delegate calls are
 * compared with what that time should have produced. Many expectations are exact to one audio
 * frame, so they depend on the loop advancing by just the time asked for. The loop and the device
 * are shared by the whole process and are set up afresh before each test.
 */
#include <cmath>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "audio/Player.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "support/TempDir.h"

using namespace audio;
using audiotest::output;
using audiotest::run;

namespace {

// Records delegate calls for later checks. The entries of finished and threads are added together,
// so the same index in both belongs to one call.
struct Events : PlayerDelegate {
    std::vector<bool> finished;
    std::vector<fnd::Status> errors;
    std::vector<std::thread::id> threads;
    void audioPlayerDidFinishPlaying(Player&, bool ok) override
    {
        finished.push_back(ok);
        threads.push_back(std::this_thread::get_id());
    }
    void audioPlayerDecodeErrorDidOccur(Player&, fnd::Status const& e) override { errors.push_back(e); }
};

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new testing_support::TempDir();
        auto f = [](char const* name) { return dir->file(name); };
        run("sox -n -r 44100 -c 1 -b 16 " + f("sine.wav") + " synth 1 sine 1000 gain -6");
        // The tone goes to the first channel and the second is left silent. Dither is switched off
        // with -D because its faint noise would lift the silent channel above the meter floor.
        run("sox -D -n -r 44100 -c 2 -b 16 " + f("left.wav") + " synth 1 sine 1000 gain -6 remix 1 0");
        run("sox -n -r 22050 -c 2 -b 32 " + f("deep.wav") + " synth 0.5 sine 300");
        run("ffmpeg -v error -y -i " + f("left.wav") + " -c:a libmp3lame -b:a 128k " + f("left.mp3"));
        run("ffmpeg -v error -y -i " + f("sine.wav") + " -c:a aac " + f("sine.m4a"));
        run("sox -n -r 8000 -c 1 -b 16 " + f("long.wav") + " synth 4 sine 500 gain -6");
        // The s suffix makes the length a count of samples, so the file has exactly 8003 frames.
        run("sox -r 8000 -n -c 1 -b 16 " + f("odd.wav") + " synth 8003s sine 500");
        std::ofstream(f("words.wav")) << "RIFF but not really";
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    // Device settings outlast a test, and one test replaces them from the environment; choosing
    // the null backend again here keeps the order of tests from mattering.
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        DeviceChoice choice;
        choice.backend = Backend::Null;
        Device::configure(choice);
    }
    // A failed open is recorded with its message but does not stop the test, and the null pointer
    // is returned to the caller.
    std::shared_ptr<Player> open(char const* file)
    {
        fnd::Status status;
        auto p = Player::make(dir->file(file), &status);
        EXPECT_TRUE(p) << status.message;
        return p;
    }
    fnd::RunLoop& loop() { return fnd::RunLoop::main(); }
    static testing_support::TempDir* dir;
};

testing_support::TempDir* PlayerTest::dir = nullptr;

}

TEST_F(PlayerTest, ReportsTheSettingsOfEachFormat)
{
    struct Case { char const* file; double rate; std::int64_t channels; std::int64_t bits; double duration; };
    // A bit depth of 0 is expected for the compressed formats, which have no fixed sample size of
    // their own.
    for (auto const& c : std::vector<Case> {
             { "sine.wav", 44100, 1, 16, 1.0 }, { "deep.wav", 22050, 2, 32, 0.5 }, { "left.mp3", 44100, 2, 0, 1.0 },
             { "sine.m4a", 44100, 1, 0, 1.0 } }) {
        SCOPED_TRACE(c.file);
        auto p = open(c.file);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->settings().sampleRate, c.rate);
        EXPECT_EQ(p->settings().numberOfChannels, c.channels);
        EXPECT_EQ(p->settings().linearPCMBitDepth, c.bits);
        EXPECT_EQ(p->numberOfChannels(), c.channels);
        EXPECT_NEAR(p->duration(), c.duration, 0.05);
    }
}

TEST_F(PlayerTest, PlaysInTimeWithTheClockAndFinishesOnTheMainThread)
{
    for (auto const* file : { "sine.wav", "left.mp3", "sine.m4a" }) {
        SCOPED_TRACE(file);
        auto p = open(file);
        Events events;
        p->setDelegate(&events);
        ASSERT_TRUE(p->prepareToPlay());
        ASSERT_TRUE(p->play());
        loop().runFor(0.5);
        EXPECT_TRUE(p->isPlaying());
        EXPECT_NEAR(p->currentTime(), 0.5, 0.011);
        p->pause();
        loop().runFor(2.0);
        EXPECT_NEAR(p->currentTime(), 0.5, 0.011) << "a paused player stays where it is";
        EXPECT_TRUE(events.finished.empty());
        ASSERT_TRUE(p->play());
        // Stops 0.03 s before the end; the 0.06 s run below then passes the end by 0.03 s. The
        // player's own duration is used since an encoded file may not last exactly one second.
        loop().runFor(p->duration() - 0.5 - 0.03);
        EXPECT_TRUE(events.finished.empty());
        loop().runFor(0.06);
        ASSERT_EQ(events.finished, std::vector<bool> { true });
        // The loop runs on the test's own thread, so the delegate must have been called there and
        // not from a playback thread.
        EXPECT_EQ(events.threads[0], std::this_thread::get_id());
        EXPECT_FALSE(p->isPlaying());
        EXPECT_EQ(p->currentTime(), 0);
    }
}

TEST_F(PlayerTest, RateChangesTheSpeedOnlyWhenEnabled)
{
    struct Case { float rate; bool enabled; double lasts; };
    // Each case lasts the one second of the file divided by the effective rate. In the last one
    // the rate is set but not enabled, so the file still takes a full second.
    for (auto const& c : std::vector<Case> { { 2.0f, true, 0.5 }, { 0.5f, true, 2.0 }, { 4.0f, true, 0.25 },
                                             { 2.0f, false, 1.0 } }) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.enabled ? " enabled" : " not enabled"));
        auto p = open("sine.wav");
        Events events;
        p->setDelegate(&events);
        p->setEnableRate(c.enabled);
        p->setRate(c.rate);
        ASSERT_TRUE(p->play());
        loop().runFor(c.lasts * 0.5);
        EXPECT_NEAR(p->currentTime(), 0.5, 0.06) << "half the file in half the time";
        loop().runFor(c.lasts * 0.5 - 0.06);
        EXPECT_TRUE(events.finished.empty());
        loop().runFor(0.2);
        EXPECT_EQ(events.finished.size(), 1u);
    }
    auto p = open("sine.wav");
    // Rates are held within 0.5 to 4 when they are set, even with rate changes not enabled.
    p->setRate(9);
    EXPECT_EQ(p->rate(), 4.0f);
    p->setRate(0.1f);
    EXPECT_EQ(p->rate(), 0.5f);
}

TEST_F(PlayerTest, PositionIsTheFramesTheClockHasPlayedHoweverOftenItIsAsked)
{
    // 8 kHz: 1.25 s is 10000 frames. A position read at the same instant as the player's own work, or in steps
    // of 10 ms whose sum drifts below 1.25 in binary, still counts every frame.
    struct Case { char const* name; int steps; double step; double expected; };
    for (auto const& k : std::vector<Case> { { "one run", 1, 1.25, 1.25 },
                                             { "10 ms steps", 125, 0.01, 1.25 },
                                             { "display frames", 75, 1.0 / 60, 1.25 },
                                             { "odd steps", 7, 0.1234, 0.86375 } }) {
        SCOPED_TRACE(k.name);
        auto p = open("long.wav");
        ASSERT_TRUE(p->play());
        for (int i = 0; i < k.steps; ++i) {
            loop().runFor(k.step);
            // Partial frames do not count: the first step of 1/60 s is 133.33 frames, so 133 are
            // expected. The added 1e-6 keeps a product that falls just under a whole number from
            // losing a frame. Seven steps of 0.1234 s give 6910.4 frames, and 6910 / 8000 =
            // 0.86375.
            EXPECT_DOUBLE_EQ(p->currentTime(), std::floor((i + 1) * k.step * 8000 + 1e-6) / 8000) << i;
        }
        EXPECT_DOUBLE_EQ(p->currentTime(), k.expected);
        p->pause();
        loop().runFor(1);
        EXPECT_DOUBLE_EQ(p->currentTime(), k.expected) << "paused";
    }
}

TEST_F(PlayerTest, EndIsReportedWhenTheLastFrameHasPlayed)
{
    // 8003 frames at 8 kHz last 1.000375 s: not a multiple of any tick.
    for (double resumeAt : { 0.0, 0.3 }) {
        SCOPED_TRACE(resumeAt);
        auto p = open("odd.wav");
        Events events;
        p->setDelegate(&events);
        if (resumeAt > 0)
            p->setCurrentTime(resumeAt);
        ASSERT_TRUE(p->play());
        // Stops 0.0002 s short, which is 1.6 frames at 8 kHz. Resuming at 0.3 s skips 2400 frames
        // and leaves 5603, so the end has to be reckoned from the starting position and not from
        // the file's length.
        loop().runFor(1.000375 - resumeAt - 0.0002);
        EXPECT_TRUE(events.finished.empty());
        EXPECT_TRUE(p->isPlaying());
        EXPECT_NEAR(p->currentTime(), 1.000375 - 0.0002, 1.0 / 8000);
        loop().runFor(0.0002);
        EXPECT_EQ(events.finished, std::vector<bool> { true });
        EXPECT_FALSE(p->isPlaying());
        EXPECT_EQ(p->currentTime(), 0);
    }
}

TEST_F(PlayerTest, SeekAndSpeedChangesWhilePlayingGoOnFromThePosition)
{
    auto p = open("long.wav");
    Events events;
    p->setDelegate(&events);
    ASSERT_TRUE(p->play());
    loop().runFor(0.5);
    p->setCurrentTime(2.0);
    EXPECT_DOUBLE_EQ(p->currentTime(), 2.0);
    loop().runFor(0.25);
    EXPECT_DOUBLE_EQ(p->currentTime(), 2.25);
    p->setEnableRate(true);
    p->setRate(2);
    // At double speed 0.25 s covers 0.5 s of the file, from 2.25 to 2.75; at half speed the next
    // 0.5 s covers 0.25, up to 3.0. A full second is then left at normal speed, which the 0.999 s
    // run does not quite reach.
    loop().runFor(0.25);
    EXPECT_NEAR(p->currentTime(), 2.75, 1.0 / 8000) << "twice as fast from where it was";
    p->setRate(0.5f);
    loop().runFor(0.5);
    EXPECT_NEAR(p->currentTime(), 3.0, 1.0 / 8000);
    p->setRate(1);
    EXPECT_TRUE(events.finished.empty());
    loop().runFor(0.999);
    EXPECT_TRUE(events.finished.empty());
    loop().runFor(0.01);
    EXPECT_EQ(events.finished, std::vector<bool> { true });
}

TEST_F(PlayerTest, ClampsTimePanAndVolume)
{
    auto p = open("sine.wav");
    p->setCurrentTime(-3);
    EXPECT_EQ(p->currentTime(), 0);
    p->setCurrentTime(99);
    EXPECT_DOUBLE_EQ(p->currentTime(), 1.0);
    // 0.25 s is exactly 11025 frames at 44.1 kHz, so no rounding to a frame disturbs the
    // comparison.
    p->setCurrentTime(0.25);
    EXPECT_DOUBLE_EQ(p->currentTime(), 0.25);
    p->setPan(-7);
    EXPECT_EQ(p->pan(), -1);
    p->setPan(0.3f);
    EXPECT_EQ(p->pan(), 0.3f);
    p->setVolume(2);
    EXPECT_EQ(p->volume(), 1);
    p->setVolume(-1);
    EXPECT_EQ(p->volume(), 0);
}

TEST_F(PlayerTest, MetersWhatItPlaysPerChannel)
{
    auto p = open("left.wav");
    p->setMeteringEnabled(true);
    p->updateMeters();
    EXPECT_EQ(p->averagePowerForChannel(0), kLevelFloorDb) << "nothing played yet";
    ASSERT_TRUE(p->play());
    loop().runFor(0.1);
    p->updateMeters();
    // The tone peaks at about half of full scale, 20 * log10(0.5) = -6.02 dB, and the mean power
    // of a sine lies 3.01 dB below its peak.
    EXPECT_NEAR(p->averagePowerForChannel(0), -9.03, 0.2);
    EXPECT_NEAR(p->peakPowerForChannel(0), -6.02, 0.2);
    EXPECT_EQ(p->averagePowerForChannel(1), kLevelFloorDb);
    EXPECT_EQ(p->averagePowerForChannel(2), kLevelFloorDb) << "no such channel";

    // Set straight after an update, so the next reading covers playback at half volume alone.
    // Levels include the volume: half of it takes off another 6.02 dB.
    p->setVolume(0.5f);
    loop().runFor(0.1);
    p->updateMeters();
    EXPECT_NEAR(p->averagePowerForChannel(0), -15.05, 0.2);
    // Levels taken over a volume change: 0.1 s at half and 0.1 s at full, mean square 0.625 of full.
    loop().runFor(0.1);
    p->setVolume(1);
    loop().runFor(0.1);
    p->updateMeters();
    // Power scales with the square of the volume, so the mean over the two halves is (0.25 + 1) /
    // 2 = 0.625. Averaging decibels instead would give a different, lower value.
    EXPECT_NEAR(p->averagePowerForChannel(0), -9.03 + 10 * std::log10(0.625), 0.2);
    p->pause();
    loop().runFor(0.1);
    p->updateMeters();
    EXPECT_EQ(p->peakPowerForChannel(0), kLevelFloorDb) << "a paused player is silent";
}

TEST_F(PlayerTest, MeteringSwitchedOnWhilePlayingMetersFromThatMoment)
{
    auto p = open("long.wav");
    ASSERT_TRUE(p->play());
    loop().runFor(1.5);
    p->setMeteringEnabled(true);
    EXPECT_DOUBLE_EQ(p->currentTime(), 1.5) << "the position goes on where it was";
    p->updateMeters();
    // Playback has already run for 1.5 s, but the meter must not report it.
    EXPECT_EQ(p->averagePowerForChannel(0), kLevelFloorDb) << "nothing metered before it was switched on";
    loop().runFor(0.1);
    p->updateMeters();
    EXPECT_NEAR(p->averagePowerForChannel(0), -9.03, 0.2);
    EXPECT_NEAR(p->peakPowerForChannel(0), -6.02, 0.2);
    EXPECT_DOUBLE_EQ(p->currentTime(), 1.6);
}

TEST_F(PlayerTest, AnInterruptionPausesPlayback)
{
    auto p = open("sine.wav");
    ASSERT_TRUE(p->play());
    int began = 0;
    // The observer writes to a local variable by reference, so it has to be removed before the
    // test returns; a fatal assertion placed before the removal would leave it registered.
    fnd::NotificationCenter::defaultCenter().addObserver(this, kSessionInterruptionNotification, [&](auto const& n) {
        began += n.userInfo[kInterruptionTypeKey].intValue() == kInterruptionTypeBegan;
    });
    loop().runFor(0.2);
    Device::beginInterruption();
    loop().runUntilIdle();
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(began, 1);
    EXPECT_FALSE(p->isPlaying());
    EXPECT_NEAR(p->currentTime(), 0.2, 0.011);
}

TEST_F(PlayerTest, FilesThatAreNotAudioAreRefused)
{
    // The second file starts with \"RIFF\" but has no valid header after it, so it must be told
    // apart from a missing file by its code.
    for (auto const& [file, code] : std::vector<std::pair<char const*, OSStatus>> {
             { "missing.wav", kErrFileNotFound }, { "words.wav", kErrFileType } }) {
        SCOPED_TRACE(file);
        fnd::Status status;
        EXPECT_FALSE(Player::make(dir->file(file), &status));
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(status.code, code);
    }
}

TEST_F(PlayerTest, WithoutASoundServerNothingPlays)
{
    setenv("MURMURCASE_AUDIO", "pulse", 1);
    // Points at a socket path that nothing creates, so the connection fails even on a machine with
    // a running sound server. Both variables are removed right after they have been used, so they
    // do not leak into later tests.
    setenv("PULSE_SERVER", ("unix:" + dir->file("no-such-socket")).c_str(), 1);
    auto status = Device::configureFromEnvironment();
    unsetenv("MURMURCASE_AUDIO");
    unsetenv("PULSE_SERVER");
    EXPECT_FALSE(status.ok);
    EXPECT_NE(Device::problem().find("No sound server"), std::string::npos);
    // Opening still works without a device, since it needs just the file; the failure appears when
    // playback is prepared or started.
    auto p = open("sine.wav");
    EXPECT_FALSE(p->prepareToPlay());
    EXPECT_FALSE(p->play());
}
