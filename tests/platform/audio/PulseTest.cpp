/*
 * Checks the audio layer against a running sound server: capture, playback, system sounds and
 * route changes. The daemon is started once for the suite, while the main loop, device and session
 * are set up afresh before each test. Samples go either from the FIFO through a CaptureQueue into
 * a Collector, or from a Player into the sink, whose monitor a second CaptureQueue records. The
 * server works in real time, so the tests poll with eventually(), which also turns the main loop
 * while it waits.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "audio/AudioSession.h"
#include "audio/CaptureQueue.h"
#include "audio/Device.h"
#include "audio/Player.h"
#include "audio/SystemSound.h"
#include "foundation/Locations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "support/PulseDaemon.h"
#include "support/TempDir.h"

using namespace audio;
using namespace std::chrono_literals;

namespace {

// A private PulseAudio daemon: a null sink "out" (playback really plays, to nowhere) and a pipe source "mic"
// (what the test writes into the FIFO is what the microphone hears).
class PulseTest : public ::testing::Test {
protected:
    // The result of start() is stored and not checked here; SetUp() asserts on it, so each test
    // fails with a message instead of running without a server.
    static void SetUpTestSuite()
    {
        dir = new testing_support::TempDir();
        daemon = new testing_support::PulseDaemon(dir->path());
        ready = daemon->start();
        fifo = daemon->fifo();
    }
    static void TearDownTestSuite()
    {
        // The daemon goes first because it was built on the directory's path.
        delete daemon;
        daemon = nullptr;
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(ready) << "the private sound server did not start";
        fnd::RunLoop::resetMainForTesting(false);
        // Has to live until configureFromEnvironment() has read the variable; it is unset again
        // when SetUp() returns.
        ScopedAudio audio;
        auto status = Device::configureFromEnvironment();
        ASSERT_TRUE(status.ok) << status.message;
        ASSERT_EQ(Device::backend(), Backend::Pulse);
        AudioSession::resetSharedForTesting();
    }
    struct ScopedAudio {
        ScopedAudio() { setenv("MURMURCASE_AUDIO", "pulse", 1); }
        ~ScopedAudio() { unsetenv("MURMURCASE_AUDIO"); }
    };

    static testing_support::TempDir* dir;
    static testing_support::PulseDaemon* daemon;
    static std::string fifo;
    static bool ready;
};

testing_support::TempDir* PulseTest::dir = nullptr;
std::string PulseTest::fifo;
testing_support::PulseDaemon* PulseTest::daemon = nullptr;
bool PulseTest::ready = false;

// Waits (bounded) for a condition that a real device makes true.
template<typename F>
bool eventually(F done, std::chrono::seconds limit = 10s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The deadline is looked at after done() has failed, so a condition that comes true during
        // the last turn still counts.
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Turning the main loop instead of sleeping lets work posted to it run, such as the
        // notifications and the player's finish that some conditions wait for.
        fnd::RunLoop::main().runOnce(0.02);
    }
    return true;
}

}

TEST_F(PulseTest, TheSessionDescribesTheServer)
{
    auto const& p = Device::current().properties;
    EXPECT_EQ(p.defaultSampleRate, 44100);
    EXPECT_EQ(p.inputChannels, 1);
    ASSERT_EQ(AudioSession::shared().currentRoute().inputs.size(), 1u);
    ASSERT_EQ(AudioSession::shared().currentRoute().outputs.size(), 1u);
    // Differs from the default of 44100, so a session that ignored the preference would fail the
    // check below.
    ASSERT_TRUE(AudioSession::shared().setPreferredSampleRate(64000));
    ASSERT_TRUE(AudioSession::shared().setActive(true));
    EXPECT_EQ(AudioSession::shared().sampleRate(), 64000) << "the server resamples any rate";
}

TEST_F(PulseTest, CapturesWhatTheMicrophoneHears)
{
    audiotest::Collector c;
    OSStatus status = -1;
    auto q = CaptureQueue::make(StreamDescription::linearPCM(44100, 1, 16), c.callback(), &status);
    ASSERT_TRUE(q) << formatStatus(status);
    for (int i = 0; i < 3; ++i) {
        QueueBuffer* b;
        // 8820 bytes are 4410 frames of 16-bit mono, a tenth of a second; the packet counts
        // checked at the end follow from this size.
        ASSERT_EQ(q->allocateBuffer(8820, &b), kNoErr);
        ASSERT_EQ(q->enqueueBuffer(b), kNoErr);
    }
    ASSERT_EQ(q->setLevelMeteringEnabled(true), kNoErr);
    ASSERT_EQ(q->start(), kNoErr);

    std::vector<std::int16_t> signal(44100);
    // The values run from 1 to 20000 and are never 0, so the first non-zero sample marks the start
    // of the signal. They step by 37 and wrap (1, 38, 75, and 18 at i = 541), which makes a lost
    // or shifted sample show up in the comparison.
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::int16_t(1 + (i * 37) % 20000);
    // Opening a FIFO for writing blocks until it has a reader, and the 88200 bytes of signal
    // exceed a default Linux pipe of 65536, so the writes can block too. A thread of its own
    // leaves the test free to poll.
    std::thread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        std::vector<std::int16_t> silence(44100 / 5);
        (void)!::write(fd, silence.data(), silence.size() * 2);
        (void)!::write(fd, signal.data(), signal.size() * 2);
        // Another second of silence keeps samples coming, so that the buffer holding the end of
        // the signal fills up and is handed over.
        for (int i = 0; i < 5; ++i)
            (void)!::write(fd, silence.data(), silence.size() * 2);
        ::close(fd);
    });
    auto captured = [&] {
        std::vector<std::int16_t> all;
        for (int i = 0; i < c.count; ++i) {
            auto s = c.samples16(std::size_t(i));
            all.insert(all.end(), s.begin(), s.end());
        }
        return all;
    };
    bool got = eventually([&] {
        auto all = captured();
        auto first = std::find_if(all.begin(), all.end(), [](auto v) { return v != 0; });
        // While only silence has arrived, first equals end and the difference is 0, so the wait
        // goes on. Silence after the signal would count too; the content is compared later.
        return all.end() - first >= std::ptrdiff_t(signal.size());
    });
    LevelMeterState level;
    std::uint32_t n = 1;
    // Just the return code is checked, since by now the meter may be showing the silence that
    // follows the signal.
    EXPECT_EQ(q->currentLevelMeterDB(&level, &n), kNoErr);
    ASSERT_EQ(q->stop(true), kNoErr);
    writer.join();
    ASSERT_TRUE(got) << "the signal never arrived";
    auto all = captured();
    auto first = std::find_if(all.begin(), all.end(), [](auto v) { return v != 0; });
    // Reads signal.size() samples from first on without a bound of its own; the assertion on got
    // guarantees that they are there.
    EXPECT_TRUE(std::equal(signal.begin(), signal.end(), first)) << "the samples arrive as they were written";
    for (std::size_t i = 0; i + 1 < c.packets.size(); ++i)
        EXPECT_EQ(c.packets[i], 4410u);
    EXPECT_LE(c.packets.back(), 4410u) << "the stop hands over the partly filled buffer last";
    EXPECT_NE(c.threads.at(0), std::this_thread::get_id());
}

TEST_F(PulseTest, StopHandsOverThePartlyFilledBuffer)
{
    // One two-second buffer, never filled: everything heard reaches the callback only through the stop.
    audiotest::Collector c;
    OSStatus status = -1;
    auto q = CaptureQueue::make(StreamDescription::linearPCM(44100, 1, 16), c.callback(), &status);
    ASSERT_TRUE(q) << formatStatus(status);
    QueueBuffer* b;
    // 176400 bytes hold 88200 frames, while the test writes 4410 + 13230 + 2205 = 19845, so the
    // buffer can't fill from them.
    ASSERT_EQ(q->allocateBuffer(44100 * 2 * 2, &b), kNoErr);
    ASSERT_EQ(q->enqueueBuffer(b), kNoErr);
    ASSERT_EQ(q->setLevelMeteringEnabled(true), kNoErr);
    ASSERT_EQ(q->start(), kNoErr);

    std::vector<std::int16_t> signal(44100 * 3 / 10);
    // From 8000 to 27999: within 16 bits, and far enough above the 1000 of the quiet tail for the
    // meter to tell them apart.
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::int16_t(8000 + (i * 37) % 20000);
    std::vector<std::int16_t> quiet(44100 / 20, 1000);   // -30 dBFS, heard only after the whole signal
    // No writer thread is needed here: the 39690 bytes written below fit into a default Linux
    // pipe.
    int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::vector<std::int16_t> silence(44100 / 10);
    (void)!::write(fd, silence.data(), silence.size() * 2);
    (void)!::write(fd, signal.data(), signal.size() * 2);
    (void)!::write(fd, quiet.data(), quiet.size() * 2);
    // The meter measures each block as the queue reads it: a quiet block means the signal was read.
    bool read = eventually([&] {
        LevelMeterState level;
        std::uint32_t n = 1;
        // A peak of 1000 is 20 * log10(1000 / 32768) = -30.3 dB. A block still holding part of the
        // signal peaks at 8000 or more, about -12 dB, and falls outside the window.
        return q->currentLevelMeterDB(&level, &n) == kNoErr && level.peakPower > -31 && level.peakPower < -29;
    });
    ASSERT_TRUE(read) << "the signal never passed the meter";
    ASSERT_EQ(c.count, 0);
    ASSERT_EQ(q->stop(true), kNoErr);
    ::close(fd);
    ASSERT_EQ(c.count, 1);
    auto all = c.samples16(0);
    auto first = std::find(all.begin(), all.end(), signal.front());
    // Strictly greater, so that at least one quiet sample follows the signal and the index in the
    // next check is in range. If the start was not found, the distance is 0 and this fails.
    ASSERT_GT(all.end() - first, std::ptrdiff_t(signal.size()));
    EXPECT_EQ(first[std::ptrdiff_t(signal.size())], 1000);
    EXPECT_TRUE(std::equal(signal.begin(), signal.end(), first)) << "the whole signal, up to the stop";
}

TEST_F(PulseTest, PlaysAFileToTheServer)
{
    audiotest::run("sox -n -r 44100 -c 2 -b 16 " + dir->file("tone.wav") + " synth 0.6 sine 500 gain -3");
    // The sink's monitor hears what is played to it.
    setenv("PULSE_SOURCE", "out.monitor", 1);
    audiotest::Collector heard;
    OSStatus status;
    auto monitor = CaptureQueue::make(StreamDescription::linearPCM(44100, 2, 16), heard.callback(), &status);
    setenv("PULSE_SOURCE", "mic", 1);
    ASSERT_TRUE(monitor);
    for (int i = 0; i < 3; ++i) {
        QueueBuffer* b;
        ASSERT_EQ(monitor->allocateBuffer(17640, &b), kNoErr);
        ASSERT_EQ(monitor->enqueueBuffer(b), kNoErr);
    }
    // Named again around start(), so the stream records the monitor whichever of make() and
    // start() picks the source. Going back to "mic" each time keeps later streams off the monitor.
    setenv("PULSE_SOURCE", "out.monitor", 1);
    // Recording starts before the player does, so the beginning of the tone isn't missed.
    ASSERT_EQ(monitor->start(), kNoErr);
    setenv("PULSE_SOURCE", "mic", 1);

    // Keeps every result, so that comparing the whole vector below also catches a second finish.
    // The object is declared before the player, which holds its address, and so is destroyed after
    // it.
    struct Finished : PlayerDelegate {
        std::vector<bool> results;
        void audioPlayerDidFinishPlaying(Player&, bool ok) override { results.push_back(ok); }
        void audioPlayerDecodeErrorDidOccur(Player&, fnd::Status const&) override {}
    } events;
    fnd::Status made;
    auto player = Player::make(dir->file("tone.wav"), &made);
    ASSERT_TRUE(player) << made.message;
    player->setDelegate(&events);
    ASSERT_TRUE(player->prepareToPlay());
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(eventually([&] { return !events.results.empty(); }));
    EXPECT_EQ(events.results, std::vector<bool> { true });
    ASSERT_EQ(monitor->stop(true), kNoErr);

    int16_t loudest = 0;
    for (int i = 0; i < heard.count; ++i)
        for (auto v : heard.samples16(std::size_t(i)))
            loudest = std::max<int16_t>(loudest, std::int16_t(std::abs(v)));
    // -3 dBFS peaks near 23200; the limit of 16000, about -6 dBFS, leaves room for resampling and
    // volume rounding.
    EXPECT_GT(loudest, 16000) << "the tone (-3 dBFS) reached the sink";
}

TEST_F(PulseTest, PlaysTheStartToneAndCompletes)
{
    fnd::Locations::setBundleForTesting(std::string(MURMURCASE_SOURCE_DIR) + "/resources");
    SystemSoundID id;
    ASSERT_EQ(systemSoundCreate(bundleSoundPath("begin_record3332", "aiff"), &id), kNoErr);
    fnd::Locations::setBundleForTesting("");
    // Atomic because the completion may run on another thread than the one polling here.
    std::atomic<bool> done { false };
    ASSERT_EQ(systemSoundPlay(id, [&] { done = true; }), kNoErr);
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    systemSoundDispose(id);
}

TEST_F(PulseTest, ADeviceThatComesOrGoesIsARouteChange)
{
    std::vector<std::int64_t> reasons;
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.addObserver(this, kSessionRouteChangeNotification, [&](auto const& n) {
        reasons.push_back(n.userInfo[kRouteChangeReasonKey].intValue());
    });
    // pactl prints the index of the loaded module, which unload-module needs later.
    auto module = audiotest::output("pactl load-module module-null-sink sink_name=phones "
                                    "sink_properties=device.description=Phones");
    audiotest::run("pactl set-default-sink phones");
    // The new default may also arrive as a change of its own (reason unknown), before or after the new device.
    auto has = [&](std::int64_t reason) { return std::find(reasons.begin(), reasons.end(), reason) != reasons.end(); };
    EXPECT_TRUE(eventually([&] { return has(kRouteChangeReasonNewDeviceAvailable); }));
    EXPECT_FALSE(has(kRouteChangeReasonOldDeviceUnavailable));
    EXPECT_EQ(AudioSession::shared().currentRoute().outputs.at(0).portName, "Phones");

    // Emptied so that the next wait can be met only by what the removal causes.
    reasons.clear();
    audiotest::run("pactl unload-module " + module);
    EXPECT_TRUE(eventually([&] { return has(kRouteChangeReasonOldDeviceUnavailable); }));
    EXPECT_NE(AudioSession::shared().currentRoute().outputs.at(0).portName, "Phones");
    // The observer refers to the local reasons, so it has to be gone before the test returns.
    center.removeObserver(this);
}
