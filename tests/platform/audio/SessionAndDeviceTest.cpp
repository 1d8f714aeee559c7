/*
 * Tests the audio session, the choice of device and the synthetic microphone without sound
 * hardware. The session tests install a synthetic device with chosen properties, renew the shared
 * session and then check what it grants, refuses or reports. Notifications and timed capture
 * advance when the test turns the main loop with runUntilIdle() or runFor(). The synthetic tests
 * follow the path from source text to segments, from segments to a source, and from there to
 * rendered samples or metered levels. The device and the shared session are global to the process,
 * so a test that depends on them configures them first.
 */
#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "audio/AudioSession.h"
#include "audio/CaptureQueue.h"
#include "audio/Device.h"
#include "audio/SyntheticSource.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace audio;
using Kind = SyntheticSignal::Kind;

namespace {

// Each test begins with default device properties; one that needs others calls configure() again,
// at any point and as often as it likes.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        configure({});
    }
    // Observers are registered under the fixture's address and refer to locals of the test.
    // Removing them here also covers a test that an ASSERT ended early.
    void TearDown() override { fnd::NotificationCenter::defaultCenter().removeObserver(this); }
    static void configure(DeviceProperties properties)
    {
        DeviceChoice choice;
        choice.backend = Backend::Synthetic;
        choice.properties = std::move(properties);
        Device::configure(choice);
        // Comes after Device::configure(), so that the new session starts out on the new device.
        AudioSession::resetSharedForTesting();
    }
    // Looks the session up on every call, so a test never holds on to the one from before a
    // configure().
    AudioSession& session() { return AudioSession::shared(); }
};

}

TEST_F(SessionTest, GrantsOnlyTheRatesTheDeviceAccepts)
{
    DeviceProperties p;
    p.acceptedSampleRates = { 44100, 48000 };
    p.defaultSampleRate = 48000;
    configure(p);
    EXPECT_EQ(session().sampleRate(), 48000) << "inactive: the device's own rate";
    // A rate that isn't accepted falls back to the default, not to the nearest one: 22050 gives
    // 48000 although 44100 is closer.
    struct Case { double asked; double granted; };
    for (auto const& [asked, granted] : std::vector<Case> { { 8000, 48000 }, { 44100, 44100 }, { 64000, 48000 },
                                                            { 48000, 48000 }, { 22050, 48000 } }) {
        SCOPED_TRACE(asked);
        // Each case deactivates, states its preference and activates again, because the rate
        // granted is read from an active session.
        ASSERT_TRUE(session().setActive(false));
        ASSERT_TRUE(session().setPreferredSampleRate(asked));
        // The preference keeps the value asked for even when the device grants another: after 8000
        // it reads 8000 while the rate is 48000.
        EXPECT_EQ(session().preferredSampleRate(), asked);
        ASSERT_TRUE(session().setActive(true));
        EXPECT_EQ(session().sampleRate(), granted);
    }
    fnd::Status error;
    // Zero and negative rates are refused as arguments, unlike 8000, which is taken and then not
    // granted. The error pointer may be left out, as the second call does.
    EXPECT_FALSE(session().setPreferredSampleRate(0, &error));
    EXPECT_FALSE(error.ok);
    EXPECT_FALSE(session().setPreferredSampleRate(-44100));
}

TEST_F(SessionTest, ActivationFailsWhenTheDeviceRefuses)
{
    DeviceProperties p;
    // The refusal concerns activation alone: a failed attempt has to give a message and leave the
    // session inactive, and deactivating must still succeed.
    p.activationFails = true;
    configure(p);
    fnd::Status error;
    EXPECT_FALSE(session().setActive(true, &error));
    EXPECT_FALSE(error.message.empty());
    EXPECT_FALSE(session().isActive());
    EXPECT_TRUE(session().setActive(false)) << "deactivating always works";
}

TEST_F(SessionTest, CategoriesTakeOnlyOptionsThatFitThem)
{
    // The same option can fit one category and not another: DefaultToSpeaker goes with
    // PlayAndRecord but not with Playback, AllowBluetooth with Playback but not with Ambient.
    struct Case { SessionCategory category; std::uint32_t options; bool ok; };
    for (auto const& [category, options, ok] : std::vector<Case> {
             { SessionCategory::PlayAndRecord, kSessionOptionMixWithOthers | kSessionOptionDefaultToSpeaker, true },
             { SessionCategory::PlayAndRecord, kSessionOptionAllowBluetooth | kSessionOptionDefaultToSpeaker, true },
             { SessionCategory::Record, 0, true },
             { SessionCategory::Playback, kSessionOptionMixWithOthers | kSessionOptionAllowBluetooth, true },
             { SessionCategory::Playback, kSessionOptionDefaultToSpeaker, false },
             { SessionCategory::Ambient, kSessionOptionAllowBluetooth, false },
             { SessionCategory::PlayAndRecord, 64, false } }) {
        SCOPED_TRACE(testing::Message() << int(category) << " " << options);
        // The cases share one session, so their order matters. The fourth leaves MixWithOthers and
        // AllowBluetooth set, and the three refused ones after it must each leave exactly that in
        // place.
        auto before = session().categoryOptions();
        EXPECT_EQ(session().setCategory(category, options), ok);
        EXPECT_EQ(session().categoryOptions(), ok ? options : before);
    }
    EXPECT_TRUE(session().setMode(SessionMode::Measurement));
    EXPECT_EQ(session().mode(), SessionMode::Measurement);
}

TEST_F(SessionTest, InputGainIsSetOnlyWhereTheDeviceAllows)
{
    // On the default device the gain is fixed: setting it is refused and it stays at 1.
    EXPECT_FALSE(session().isInputGainSettable());
    EXPECT_FALSE(session().setInputGain(0.5f));
    EXPECT_EQ(session().inputGain(), 1.0f);
    DeviceProperties p;
    p.inputGainSettable = true;
    p.inputChannels = 2;
    configure(p);
    EXPECT_TRUE(session().setInputGain(0.25f));
    EXPECT_EQ(session().inputGain(), 0.25f);
    // A gain above the range is accepted and limited to 1, not refused.
    EXPECT_TRUE(session().setInputGain(3));
    EXPECT_EQ(session().inputGain(), 1.0f);
    EXPECT_EQ(session().inputNumberOfChannels(), 2);
}

TEST_F(SessionTest, RecordPermissionIsAnsweredOnAnotherThread)
{
    for (bool granted : { true, false }) {
        SCOPED_TRACE(granted);
        DeviceProperties p;
        p.recordPermissionGranted = granted;
        configure(p);
        // The device's answer is already configured, yet the session reports Undetermined until
        // somebody asks.
        EXPECT_EQ(session().recordPermission(), RecordPermission::Undetermined);
        // Starts at -1 so that a missing answer can't pass for a denial, which is stored as 0.
        std::atomic<int> answer { -1 };
        std::thread::id thread;
        session().requestRecordPermission([&](bool ok) {
            // Written before answer: the atomic store that follows publishes the plain thread id
            // to the test, which reads answer first.
            thread = std::this_thread::get_id();
            answer = ok;
        });
        // The callback refers to locals of this round of the loop, so it must have run before the
        // round ends.
        fnd::waitUntilIdle();
        EXPECT_EQ(answer, int(granted));
        EXPECT_NE(thread, std::this_thread::get_id());
        EXPECT_EQ(session().recordPermission(), granted ? RecordPermission::Granted : RecordPermission::Denied);
    }
}

TEST_F(SessionTest, RouteChangesAndInterruptionsArePostedOnTheMainThread)
{
    std::vector<fnd::Value> routes, interruptions;
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.addObserver(this, kSessionRouteChangeNotification, [&](auto const& n) { routes.push_back(n.userInfo); });
    center.addObserver(this, kSessionInterruptionNotification, [&](auto const& n) { interruptions.push_back(n.userInfo); });

    RouteDescription bluetooth { { { kPortBluetoothHFP, "Headset" } }, { { kPortBluetoothA2DP, "Headset" } } };
    // Joined at once, so the change has been made when routes is checked. That it is still empty
    // shows that the notification waits for the main loop.
    std::thread([&] { Device::changeRoute(bluetooth, kRouteChangeReasonNewDeviceAvailable); }).join();
    EXPECT_TRUE(routes.empty()) << "delivered by the main loop, not the caller's thread";
    fnd::RunLoop::main().runUntilIdle();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0][kRouteChangeReasonKey].intValue(), kRouteChangeReasonNewDeviceAvailable);
    // The notification carries the route from before the change, here the default device's
    // built-in microphone, while currentRoute() already gives the new one.
    EXPECT_EQ(routes[0][kRouteChangePreviousRouteKey]["inputs"].at(0).stringValue(), kPortBuiltInMic);
    EXPECT_EQ(session().currentRoute(), bluetooth);
    EXPECT_EQ(session().currentRoute().inputs[0].portType, kPortBluetoothHFP);

    Device::changeRoute({ {}, { { kPortBuiltInSpeaker, "Speaker" } } }, kRouteChangeReasonOldDeviceUnavailable);
    fnd::RunLoop::main().runUntilIdle();
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(session().inputNumberOfChannels(), 0) << "no input on the route";

    // Activated first, so that the last check shows the interruption taking the session down.
    // Neither of the two ends brings it back.
    ASSERT_TRUE(session().setActive(true));
    Device::beginInterruption();
    // Ending with true posts the ShouldResume option and ending with false posts 0; the beginning
    // has no option at all, hence the null check. All three are queued and arrive in this order in
    // one run of the loop.
    Device::endInterruption(true);
    Device::endInterruption(false);
    fnd::RunLoop::main().runUntilIdle();
    ASSERT_EQ(interruptions.size(), 3u);
    EXPECT_EQ(interruptions[0][kInterruptionTypeKey].intValue(), kInterruptionTypeBegan);
    EXPECT_TRUE(interruptions[0][kInterruptionOptionKey].isNull());
    EXPECT_EQ(interruptions[1][kInterruptionTypeKey].intValue(), kInterruptionTypeEnded);
    EXPECT_EQ(interruptions[1][kInterruptionOptionKey].intValue(), kInterruptionOptionShouldResume);
    EXPECT_EQ(interruptions[2][kInterruptionOptionKey].intValue(), 0);
    EXPECT_FALSE(session().isActive()) << "an interruption deactivates the session";
}

TEST(SyntheticConfig, ParsesTheMicrophoneSource)
{
    // The frequency and level columns are compared just for the kinds that use them; elsewhere
    // their 0 has no meaning. A sine without a level gets -20, as "sine:1000" shows, while surplus
    // fields, a negative frequency and a missing file are refused.
    struct Case { char const* source; bool ok; Kind kind; double frequency; double db; };
    for (auto const& c : std::vector<Case> {
             { "counter", true, Kind::Counter, 0, 0 }, { "silence", true, Kind::Silence, 0, 0 },
             { "sine:440:-20", true, Kind::Sine, 440, -20 }, { "sine:1000", true, Kind::Sine, 1000, -20 },
             { "dc:-6", true, Kind::DC, 0, -6 }, { "noise:7:-30", true, Kind::Noise, 0, -30 },
             { "sine:abc:-20", false, Kind::Silence, 0, 0 }, { "sine:440:-20:9", false, Kind::Silence, 0, 0 },
             { "sine:-5", false, Kind::Silence, 0, 0 }, { "noise", false, Kind::Silence, 0, 0 },
             { "/no/such/file.wav", false, Kind::Silence, 0, 0 }, { "", false, Kind::Silence, 0, 0 } }) {
        SCOPED_TRACE(c.source);
        std::string error;
        auto config = SyntheticConfig::parse(c.source, &error);
        ASSERT_EQ(bool(config), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        // A bare source, as opposed to a script, becomes a single segment.
        ASSERT_EQ(config->segments.size(), 1u);
        EXPECT_EQ(config->segments[0].duration, 0) << "for ever";
        EXPECT_EQ(config->segments[0].signal.kind, c.kind);
        if (c.kind == Kind::Sine) {
            EXPECT_EQ(config->segments[0].signal.frequency, c.frequency);
        }
        if (c.kind == Kind::Sine || c.kind == Kind::DC || c.kind == Kind::Noise) {
            EXPECT_EQ(config->segments[0].signal.levelDbfs, c.db);
        }
    }
}

TEST(SyntheticConfig, PlaysAScriptOfToneSpeechAndSilence)
{
    fnd::RunLoop::resetMainForTesting(true);
    testing_support::TempDir dir;
    audiotest::run("espeak-ng -w " + dir.file("speech.wav") + " \"One, two, three.\"");
    // Each script line gives seconds, a signal and, if wanted, a gain in dB. Text after # is
    // dropped, and a file name is looked up beside the script.
    dir.write("script.txt", "# a test script\n0.5 sine:1000:-6\n1.0 speech.wav -3  # relative to the script\n"
                            "0.5 silence\n0.25 noise:3:-20\n");
    std::string error;
    auto config = SyntheticConfig::parse(dir.file("script.txt"), &error);
    ASSERT_TRUE(config) << error;
    // The comment line doesn't count, which leaves tone, speech, silence and noise.
    ASSERT_EQ(config->segments.size(), 4u);
    EXPECT_EQ(config->segments[1].signal.kind, Kind::File);
    EXPECT_EQ(config->segments[1].gainDb, -3);
    auto source = SyntheticSource::make(*config, &error);
    ASSERT_TRUE(source) << error;

    audiotest::Collector c;
    auto q = audiotest::makeQueue(StreamDescription::linearPCM(22050, 1, 16), source, c, 3, 0.25);
    ASSERT_EQ(q->setLevelMeteringEnabled(true), kNoErr);
    ASSERT_EQ(q->start(), kNoErr);
    auto level = [&] {
        LevelMeterState l;
        std::uint32_t n = 1;
        EXPECT_EQ(q->currentLevelMeterDB(&l, &n), kNoErr);
        return l.peakPower;
    };
    // The segments end at 0.5, 1.5, 2.0 and 2.25 s. The runs add up to readings at 0.25, 0.75,
    // 1.75, 2.15 and 2.5 s, one inside each segment and one after the end, so changing one
    // duration moves all the later readings.
    fnd::RunLoop::main().runFor(0.25);
    EXPECT_NEAR(level(), -6, 0.2);
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_GT(level(), -40) << "speech";
    fnd::RunLoop::main().runFor(1.0);
    EXPECT_EQ(level(), kLevelFloorDb);
    fnd::RunLoop::main().runFor(0.4);
    EXPECT_NEAR(level(), -20, 1);
    fnd::RunLoop::main().runFor(0.35);
    EXPECT_EQ(level(), kLevelFloorDb) << "after the script, silence";

    // The speech segment carries the file's samples, 3 dB down, resampled by position (the file is 22050 Hz).
    std::vector<float> speech;
    audio::OSStatus status;
    auto reader = AudioFileReader::open(dir.file("speech.wav"), &status);
    ASSERT_TRUE(reader);
    std::vector<std::int16_t> raw(4000);
    std::uint32_t n = 4000;
    reader->read(raw.data(), &n);
    // The speech begins at 0.5 s, frame 11025 at 22050 Hz, so frame 11025 + i carries sample i of
    // the file. The factor is 10^(-3/20) = 0.70795, and a difference of 1 allows for rounding.
    for (std::int64_t i = 1000; i < 4000; i += 311)
        EXPECT_NEAR(source->sampleAt(11025 + i, 0, 1, 16, 22050), raw[std::size_t(i)] * 0.70795, 1.0);

    // The first line is valid, so the error must come from the second and name it as ":2:".
    dir.write("bad.txt", "1.0 sine:440\nfoo\n");
    EXPECT_FALSE(SyntheticConfig::parse(dir.file("bad.txt"), &error));
    EXPECT_NE(error.find(":2:"), std::string::npos) << error;
}

TEST(SyntheticSource, RendersTheSamplesOfItsFormulaAcrossSegmentsAndFarIntoTheStream)
{
    // Each case plays A for 0.5 s, B for 0.25 s, then C for ever; every rendered sample must be the one sampleAt()
    // gives: full scale and a gain that clips, 0 Hz, fractions of a hertz, near the Nyquist rate.
    struct Tone {
        // The level belongs to the signal and the gain to the segment, both in dB. They add up: 0
        // with a gain of 6 goes beyond full scale and has to clip.
        double hz, db, gain = 0;
    };
    struct Case {
        double rate;
        std::uint32_t bits, channels;
        Tone a, b, c;
    };
    std::vector<Case> const cases {
        { 44100, 16, 1, { 440, -20 }, { 1000, 0, 6 }, { 440, -20 } },
        { 48000, 32, 2, { 440.25, -6 }, { 0, -20 }, { 1, 0 } },
        { 8000, 16, 2, { 440.5, -20 }, { 1000.0 / 3, -3 }, { 3999, -3 } },
        { 22050, 32, 1, { 19999, -1 }, { 440, -20, -10 }, { 1000, 0, 3 } },
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(testing::Message() << k.rate << " Hz " << k.bits << " bit " << k.channels << " ch, A " << k.a.hz
                                        << ", B " << k.b.hz << ", C " << k.c.hz);
        SyntheticConfig config;
        // The 0.0 of the last tone is a duration without end, so every later frame belongs to C.
        for (auto [seconds, tone] : { std::pair(0.5, k.a), std::pair(0.25, k.b), std::pair(0.0, k.c) })
            config.segments.push_back({ seconds, audiotest::signal(Kind::Sine, tone.hz, tone.db), tone.gain });
        auto source = SyntheticSource::make(config);
        ASSERT_TRUE(source);
        ASSERT_EQ(source->open(StreamDescription::linearPCM(k.rate, k.channels, k.bits)), kNoErr);
        // The frames where B and C take over: 22050 and 33075 at 44100 Hz. Starting 1200 frames
        // before them puts the change into the middle of the 2400 rendered.
        auto const ab = std::int64_t(k.rate / 2), bc = std::int64_t(k.rate * 0.75);
        // The far starts straddle 2^41 / 440 and lie beyond it.
        for (std::int64_t first : { std::int64_t(0), ab - 1200, bc - 1200, std::int64_t(123456789),
                                    std::int64_t(4997806010) - 1200, (std::int64_t(1) << 40) + 7 }) {
            // The last two starts lie beyond 2^32, so a frame position cut to 32 bits would show
            // up here.
            SCOPED_TRACE(first);
            std::uint32_t const frames = 2400;
            // Both buffers hold frames times channels samples, 4800 for stereo; render() fills the
            // one that matches the case's bit depth.
            std::vector<std::int32_t> out32(std::size_t(frames) * k.channels);
            std::vector<std::int16_t> out16(out32.size());
            source->render(first, frames, k.bits == 16 ? static_cast<void*>(out16.data()) : out32.data());
            for (std::uint32_t i = 0; i < frames; ++i)
                for (std::uint32_t c = 0; c < k.channels; ++c) {
                    // Channels are interleaved: frame 3, channel 1 of a stereo stream is element
                    // 7.
                    auto const at = std::size_t(i) * k.channels + c;
                    auto const got = k.bits == 16 ? std::int32_t(out16[at]) : out32[at];
                    // Compared exactly, without a tolerance: however render() works out a block,
                    // it must agree with sampleAt() to the last bit.
                    ASSERT_EQ(got, source->sampleAt(first + i, c, k.channels, k.bits, k.rate)) << "frame " << first + i;
                }
        }
    }
}

TEST(Device, IsChosenByTheEnvironment)
{
    testing_support::TempDir dir;
    struct Case { char const* audio; char const* source; bool ok; Backend backend; };
    DeviceChoice before;
    before.backend = Backend::Synthetic;
    for (auto const& c : std::vector<Case> {
             { "synthetic", "sine:440:-20", true, Backend::Synthetic }, { "synthetic", nullptr, true, Backend::Synthetic },
             { "null", nullptr, true, Backend::Null }, { "speakers", nullptr, false, Backend::Synthetic },
             { "synthetic", "sine:x", false, Backend::Synthetic } }) {
        SCOPED_TRACE(testing::Message() << c.audio << " " << (c.source ? c.source : "-"));
        // Puts every case on the same known device, so that the backend expected after a refused
        // setting is the one from before it.
        Device::configure(before);
        ScopedEnv audio("MURMURCASE_AUDIO", c.audio);
        ScopedEnv synthetic("MURMURCASE_SYNTHETIC", c.source);
        auto status = Device::configureFromEnvironment();
        EXPECT_EQ(status.ok, c.ok) << status.message;
        EXPECT_EQ(Device::backend(), c.backend);
        if (!c.ok) {
            EXPECT_FALSE(status.message.empty());
        }
        if (c.ok && c.backend == Backend::Synthetic) {
            // With no source named the synthetic device uses the counter signal. The backend alone
            // wouldn't show whether the source text was taken up.
            EXPECT_EQ(Device::syntheticSource()->config().segments[0].signal.kind, c.source ? Kind::Sine : Kind::Counter);
        }
    }
    {
        // In a block of its own, so that these variables are gone before the sound server part.
        // The permission setting applies to the null device as well.
        ScopedEnv audio("MURMURCASE_AUDIO", "null");
        ScopedEnv permission("MURMURCASE_RECORD_PERMISSION", "denied");
        ASSERT_TRUE(Device::configureFromEnvironment().ok);
        EXPECT_FALSE(Device::current().properties.recordPermissionGranted);
    }
    // A sound server asked for but not there: said at once, and nothing waits for it.
    ScopedEnv audio("MURMURCASE_AUDIO", "pulse");
    // Points libpulse at a socket path in the fresh directory where nothing listens, so a server
    // running on the machine can't change the outcome.
    ScopedEnv server("PULSE_SERVER", ("unix:" + dir.file("none")).c_str());
    auto status = Device::configureFromEnvironment();
    EXPECT_FALSE(status.ok);
    // Unlike a refused setting, a server that can't be reached does switch the backend. problem()
    // keeps the reason, and queues and sessions made later fail instead of using another device.
    EXPECT_EQ(Device::backend(), Backend::Pulse);
    EXPECT_NE(Device::problem().find("No sound server"), std::string::npos);
    // Starts as success, so the error checked below must have been written by make().
    OSStatus made = kNoErr;
    EXPECT_FALSE(CaptureQueue::make(StreamDescription::linearPCM(44100, 1, 16),
                                    [](CaptureQueue&, QueueBuffer*, std::uint32_t) {}, &made));
    EXPECT_EQ(made, kErrNoDevice);
    AudioSession::resetSharedForTesting();
    fnd::Status activation;
    EXPECT_FALSE(AudioSession::shared().setActive(true, &activation));
    // The session passes on the device's own reason, so the user learns why activation failed.
    EXPECT_NE(activation.message.find("No sound server"), std::string::npos);
}
