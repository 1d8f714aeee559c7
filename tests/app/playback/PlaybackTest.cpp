/*
 * Plays generated WAV and MP3 files through the audio controller and checks timing, speed, volume,
 * pan, position and state. Time is the run loop's virtual clock: nothing moves until a test runs
 * it, so positions can be compared right after a call, and long records finish quickly. Each test
 * builds a Rig, which joins a controller to a fake screen that logs the calls it receives and
 * holds the player that the meter reads. Reading the log with take() also empties it, so each
 * check sees only what happened since the last one.
 */
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"
#include "audio/AudioTypes.h"
#include "audio/AudioFile.h"
#include "audio/FileInfo.h"
#include "audio/FakeScreen.h"
#include "audio/AudioTestEnv.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

namespace {

// A 16-bit mono WAV of a 440 Hz tone at a quarter of full scale.
std::string writeToneWav(std::string const& path, double seconds, std::uint32_t rate = 8000)
{
    std::vector<std::int16_t> s(std::size_t(rate * seconds));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(8192 * std::sin(2 * M_PI * 440 * double(i) / rate));
    // The last argument is the size of the whole file: 2 s at 8000 Hz are 16000 samples, so 44 +
    // 32000 = 32044 bytes.
    auto const h = rec::WavHeader::make(1, rate, 16, 44 + s.size() * 2).bytes();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(h.data()), long(h.size()));
    out.write(reinterpret_cast<char const*>(s.data()), long(s.size() * 2));
    return path;
}

// A CBR MP3 of silent frames: MPEG-1 layer III, 128 kbit/s, 44.1 kHz, mono, 1152 samples a frame.
std::string writeSilentMp3(std::string const& path, int frames)
{
    // One frame takes 144 * 128000 / 44100 = 417.96 bytes, cut to 417 as no padding is used.
    std::string frame(417, '\0');
    frame[0] = char(0xff);
    frame[1] = char(0xfb);
    frame[2] = char(0x90);
    frame[3] = char(0xc0);
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < frames; ++i)
        out.write(frame.data(), long(frame.size()));
    return path;
}

// About 26.12 ms, so the 86 frames used below last about 2.246 s.
constexpr double kMp3Frame = 1152.0 / 44100;

// The member order matters. The screen is declared after the controller and so is destroyed before
// it, which is why the destructor detaches it first; otherwise the controller would hold a pointer
// to a dead screen during its own destruction.
struct Rig {
    AudioTestEnv env;
    std::unique_ptr<AudioController> c;
    FakeScreen screen;

    Rig()
    {
        // The pan is a global that setPan() writes, so a value from an earlier test would
        // otherwise carry over into this one.
        kPAN = 0;
        c = std::make_unique<AudioController>();
        c->setViewController(&screen);
    }
    ~Rig() { c->setViewController(nullptr); }

    // Runs the clock until the end is reported, at most `limit` seconds; answers the virtual time taken.
    double runToEnd(double limit)
    {
        double const start = fnd::RunLoop::main().now();
        while (fnd::RunLoop::main().now() - start < limit) {
            // The 10 ms step limits the precision: the time returned can be up to one step late.
            env.runFor(0.01);
            // The whole log is searched, so an end logged earlier and not yet taken would be
            // reported at once.
            for (auto const& call : screen.calls)
                if (call == "howToPlayList")
                    return fnd::RunLoop::main().now() - start;
        }
        // No expected time lies near -1, so an end that never comes fails the caller's comparison.
        return -1;
    }
};

}

TEST(Playback, EndIsReportedAtTheDurationScaledBySpeed)
{
    struct Case { std::string name; bool mp3; double speed; double seconds; };
    for (auto const& k : std::vector<Case> {
             { "wav at 1", false, 1.0, 2.0 }, { "wav at 0.5", false, 0.5, 4.0 }, { "wav at 2", false, 2.0, 1.0 },
             { "mp3 at 1", true, 1.0, 86 * kMp3Frame }, { "mp3 at 0.5", true, 0.5, 2 * 86 * kMp3Frame },
             { "mp3 at 2", true, 2.0, 86 * kMp3Frame / 2 } }) {
        SCOPED_TRACE(k.name);
        Rig r;
        auto const path = k.mp3 ? writeSilentMp3(r.env.file("a.mp3"), 86) : writeToneWav(r.env.file("a.wav"), 2.0);
        r.c->setSpeedRate(k.speed);
        r.c->play(path, 0);
        ASSERT_EQ(r.c->eAudioState(), kAudioPlaying);
        EXPECT_EQ(r.c->ePlayFormat(), k.mp3 ? 3 : 2);
        EXPECT_NEAR(r.c->getMaxPlayDuration(), k.mp3 ? 86 * kMp3Frame : 2.0, 0.03);
        // The duration is divided by the speed: 2 s at 0.5 take 4 s, and 86 frames at 2 take about
        // 1.12 s. The limit of 10 s of virtual time is well above the longest case, about 4.5 s.
        double const took = r.runToEnd(10);
        EXPECT_NEAR(took, k.seconds, 0.1);
        // The end leaves the state to the play order, with the position back at the start.
        EXPECT_EQ(r.c->eAudioState(), kAudioPlaying);
        EXPECT_EQ(r.c->getCurrentPlayDuration(), 0);
    }
}

TEST(Playback, StartSpeedIsOneOfTheOfferedSteps)
{
    struct Case { double chosen; double used; };
    // A value close to a step snaps to it, as 0.795 and 0.805 do to 0.8. One further off, such as
    // 0.75 or 3.0, falls back to 1.0 and not to the nearest step.
    for (auto const& k : std::vector<Case> { { 0.5, 0.5 }, { 0.8, 0.8 }, { 0.795, 0.8 }, { 0.805, 0.8 }, { 1.0, 1.0 },
                                             { 1.5, 1.5 }, { 2.0, 2.0 }, { 4.0, 4.0 }, { 3.0, 1.0 }, { 0.75, 1.0 },
                                             { 0.6, 1.0 } }) {
        SCOPED_TRACE(k.chosen);
        Rig r;
        r.c->setSpeedRate(k.chosen);
        r.c->play(writeToneWav(r.env.file("a.wav"), 1.0), 0);
        ASSERT_NE(r.c->player(), nullptr);
        EXPECT_FLOAT_EQ(r.c->player()->rate(), float(k.used));
        // Starting to play also replaces the stored choice, so the controller reports the speed
        // really in use.
        EXPECT_DOUBLE_EQ(r.c->speedRate(), k.used);
    }
}

TEST(Playback, StartVolumeFollowsTheAdvancedModeAndStoredLevel)
{
    struct Case { std::string name; bool advanced; float stored; float volume; };
    // Simple mode ignores the stored level. In advanced mode 1.6 comes out as 0.6, while 0 counts
    // as never stored and gives 0.5.
    for (auto const& k : std::vector<Case> { { "simple mode", false, 1.6f, 1.0f },
                                             { "advanced, stored 1.6", true, 1.6f, 0.6f },
                                             { "advanced, never stored", true, 0, 0.5f } }) {
        SCOPED_TRACE(k.name);
        Rig r;
        auto& d = fnd::UserDefaults::standard();
        d.setBool("isAdvancedMode", k.advanced);
        d.setFloat("volume", k.stored);
        EXPECT_NEAR(r.c->volume(), k.volume, 1e-6) << "the start volume before loading";
        r.c->play(writeToneWav(r.env.file("a.wav"), 1.0), 0);
        ASSERT_NE(r.c->player(), nullptr);
        EXPECT_NEAR(r.c->player()->volume(), k.volume, 1e-6);
    }
}

TEST(Playback, VolumeReachesTheOutputLevel)
{
    Rig r;
    r.c->play(writeToneWav(r.env.file("a.wav"), 3.0), 0);
    auto* p = r.c->player();
    ASSERT_NE(p, nullptr);
    // Levels are measured only once metering is on, and updateMeters() must be called before each
    // reading to refresh it.
    p->setMeteringEnabled(true);
    r.env.runFor(0.5);
    p->updateMeters();
    float const full = p->averagePowerForChannel(0);
    r.c->setVolume(0.5f);
    EXPECT_FLOAT_EQ(r.c->volume(), 0.5f);
    r.env.runFor(0.5);
    p->updateMeters();
    // Half the amplitude is 20 * log10(0.5) = -6.02 dB. The tone is steady, so the volume is the
    // only thing that changes between the two readings.
    EXPECT_NEAR(p->averagePowerForChannel(0), full - 6.02f, 0.3);

    // Paused playback still takes the volume; stopped has no player to take it.
    r.c->pause();
    r.c->setVolume(0.25f);
    EXPECT_FLOAT_EQ(p->volume(), 0.25f);
    r.c->stop();
    r.c->setVolume(0.1f);
    // Without a player the 0.1 is lost, and the start volume is reported again. `p` belongs to the
    // stopped playback and is not used after stop().
    EXPECT_FLOAT_EQ(r.c->volume(), 1.0f);
}

TEST(Playback, PanIsKeptAndReachesThePlayer)
{
    Rig r;
    r.c->setPan(-0.5f);
    // Set before anything is loaded, the pan has no player to go to. It waits in the global and is
    // applied when playback starts.
    EXPECT_FLOAT_EQ(kPAN, -0.5f);
    r.c->play(writeToneWav(r.env.file("a.wav"), 2.0), 0);
    ASSERT_NE(r.c->player(), nullptr);
    EXPECT_FLOAT_EQ(r.c->player()->pan(), -0.5f) << "the kept pan at the start";
    r.c->setPan(0.75f);
    EXPECT_FLOAT_EQ(r.c->player()->pan(), 0.75f);
    r.c->pause();
    r.c->setPan(1.0f);
    EXPECT_FLOAT_EQ(r.c->player()->pan(), 1.0f);
    EXPECT_FLOAT_EQ(r.c->pan(), 1.0f);
}

TEST(Playback, PositionMovesOnlyInTheStatesThatPlay)
{
    Rig r;
    auto const path = writeToneWav(r.env.file("a.wav"), 30.0);
    r.c->play(path, 12.5f);
    EXPECT_NEAR(r.c->getCurrentPlayDuration(), 12.5, 0.02) << "start time";
    r.c->setplayTime(3);
    EXPECT_NEAR(r.c->getCurrentPlayDuration(), 3, 0.02);
    // From 3 s, going back 5 asks for -2, which is held at 0.
    r.c->rewind(5);
    EXPECT_NEAR(r.c->getCurrentPlayDuration(), 0, 0.02) << "asking for -2 s lands at the start";
    r.c->forward(10);
    EXPECT_NEAR(r.c->getCurrentPlayDuration(), 10, 0.02);

    r.c->pause();
    r.c->rewind(5);
    r.c->forward(5);
    EXPECT_NEAR(r.c->getCurrentPlayDuration(), 10, 0.02) << "rewind and forward do nothing while paused";
    r.c->setplayTime(20);
    EXPECT_NEAR(r.c->getCurrentPlayDuration(), 20, 0.02) << "setplayTime moves a paused player";

    // Resuming with another path goes on with the loaded record where it paused.
    r.c->play(writeToneWav(r.env.file("b.wav"), 1.0), 0);
    // The path passed in is ignored while paused. b.wav lasts only 1 s, so a position of 20 could
    // not come from it.
    EXPECT_EQ(r.c->player()->path(), path);
    EXPECT_NEAR(r.c->getCurrentPlayDuration(), 20, 0.02);
}

TEST(Playback, StartTimeZeroStartsAtTheBeginning)
{
    Rig r;
    r.c->play(writeToneWav(r.env.file("a.wav"), 2.0), 0);
    EXPECT_EQ(r.c->getCurrentPlayDuration(), 0);
}

TEST(Playback, UnplayableFileLeavesStateZeroAndTheMeterFree)
{
    Rig r;
    // A good file is played first so that the controller holds a real format; the zeros and -1
    // below then show that a failed load clears it.
    r.c->play(writeToneWav(r.env.file("a.wav"), 1.0), 0);
    r.c->stop();
    r.screen.take();
    auto const junk = r.env.file("junk.wav");
    std::ofstream(junk) << "not audio";
    for (auto const& path : { junk, r.env.file("missing.mp3") }) {
        SCOPED_TRACE(path);
        // Any non-null value will do. It does not point to a player and must never be used as one;
        // the test only looks for its return to null.
        r.screen.playSource = reinterpret_cast<audio::Player*>(&r);   // something the meter holds
        r.c->play(path, 0);
        EXPECT_EQ(r.c->eAudioState(), kAudioStopped);
        EXPECT_EQ(r.screen.playSource, nullptr) << "the meter lets go";
        EXPECT_FALSE(r.c->canPlay());
        EXPECT_EQ(r.c->mSampleRate(), 0);
        EXPECT_EQ(r.c->mChannelsPerFrame(), 0u);
        EXPECT_EQ(r.c->bitrate(), -1);
        // A failed start sends the screen no call at all.
        EXPECT_EQ(r.screen.take(), "");
    }
}

TEST(Playback, LoadingTakesTheFileFormat)
{
    Rig r;
    r.c->play(writeSilentMp3(r.env.file("a.mp3"), 40), 0);
    EXPECT_EQ(r.c->mSampleRate(), 44100);
    EXPECT_EQ(r.c->mChannelsPerFrame(), 1u);
    EXPECT_EQ(r.c->bitrate(), 128000);
    r.c->stop();

    // A mixed-case extension plays but leaves the play format as it was.
    r.c->play(writeToneWav(r.env.file("b.Mp3"), 1.0), 0);
    EXPECT_EQ(r.c->eAudioState(), kAudioPlaying);
    // The file holds WAV data under an .Mp3 name. The sample rate of 8000 comes from its contents,
    // while the 3 is left over from the mp3 played before.
    EXPECT_EQ(r.c->ePlayFormat(), 3);
    EXPECT_EQ(r.c->mSampleRate(), 8000);
}

TEST(Playback, LastRecordIsRestoredPausedWithoutTheMeter)
{
    Rig r;
    auto const path = writeToneWav(r.env.file("a.wav"), 10.0);
    // 3.0 is not an offered step, so restoring must correct it to 1.0, just as starting to play
    // does.
    r.c->setSpeedRate(3.0);
    r.c->setLastPlayState(path, 4);
    EXPECT_EQ(r.c->eAudioState(), kAudioPlaybackPaused);
    EXPECT_EQ(r.c->ePreviousAudioState(), kAudioPlaybackPaused);
    EXPECT_EQ(r.screen.take(), "setPlayLastState");
    EXPECT_EQ(r.screen.playSource, nullptr);
    ASSERT_NE(r.c->player(), nullptr);
    EXPECT_FALSE(r.c->isPlaying());
    EXPECT_DOUBLE_EQ(r.c->speedRate(), 1.0);
    r.env.runFor(1);
    // A second of virtual time has passed and the position is still 4: the player is loaded but
    // not running.
    EXPECT_NEAR(r.c->getCurrentPlayDuration(), 4, 0.001) << "not started";

    // No path is needed to resume, since the record is already loaded. The meter gets its player
    // only now, when sound starts.
    r.c->play(std::nullopt, 0);
    EXPECT_EQ(r.screen.take(), "setPlayState");
    EXPECT_EQ(r.screen.playSource, r.c->player());
    r.env.runFor(1);
    EXPECT_NEAR(r.c->getCurrentPlayDuration(), 5, 0.05);

    // Only from state 0.
    r.c->setLastPlayState(path, 1);
    // While playing, the restore is ignored: the state stays and the screen hears nothing.
    EXPECT_EQ(r.c->eAudioState(), kAudioPlaying);
    EXPECT_EQ(r.screen.take(), "");
}

TEST(Playback, TenMinuteRecordPlaysToItsEnd)
{
    Rig r;
    // 600 s need 22968.75 frames, rounded up to 22969, which makes the record about 600.007 s
    // long.
    int const frames = int(std::ceil(600 / kMp3Frame));
    auto const path = writeSilentMp3(r.env.file("long.mp3"), frames);
    auto const started = std::chrono::steady_clock::now();
    r.c->play(path, 0);
    r.env.runFor(599.5);
    // Half a second before the end, the start is the only call logged, so the end was not reported
    // early.
    EXPECT_EQ(r.screen.take(), "setPlayState");
    double const took = r.runToEnd(2);
    auto const real = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_NEAR(took + 599.5, frames * kMp3Frame, 0.05);
    // The real time is only recorded, not checked, so a slow machine cannot fail the test.
    RecordProperty("real_seconds", std::to_string(real));
    std::printf("10-minute playback took %.3f s of real time\n", real);
}
