/*
 * Drives an AudioController through recording, playback, interruptions, route changes and stored
 * settings, against a synthetic audio device and a clock that moves only when a test advances it.
 * A Rig brings the controller into a wanted state; the test then performs one operation and checks
 * the state numbers, the callbacks noted by the fake screen and often the bytes of the recorded
 * file. Device events and queued callbacks reach the controller through the main run loop, so
 * tests settle it or run the environment before they look. Tests of restored settings write the
 * user defaults first and build the controller afterwards, because it reads them while it is being
 * constructed.
 */
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include "AudioChecks.h"
#include "AudioTestEnv.h"
#include "FakeScreen.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"
#include "audio/AudioSession.h"
#include "foundation/Analytics.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

using namespace audio_checks;

namespace {

// Two seconds of a tone as a 16-bit mono WAV record, for playback.
std::string writeToneWav(std::string const& path, double seconds = 2.0)
{
    std::uint32_t const rate = 44100;
    // The count is cut to whole samples; the default two seconds at 44100 Hz give 88200 of them,
    // which is 176400 bytes of data.
    std::vector<std::int16_t> s(std::size_t(rate * seconds));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / rate));
    // The last argument is the length of the whole file, header included: 44 + 176400 = 176444 for
    // the default tone. Passing only the data length would make the header disagree with what is
    // written below.
    auto const h = rec::WavHeader::make(1, rate, 16, 44 + s.size() * 2).bytes();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(h.data()), long(h.size()));
    out.write(reinterpret_cast<char const*>(s.data()), long(s.size() * 2));
    return path;
}

// One controller over a fresh device, sandbox and manual clock, showing its states on a fake screen.
struct Rig {
    // Declared first so that the device, sandbox and clock exist before the controller is built
    // and are still there when it is destroyed. The controller needs them early: its constructor
    // reads the stored settings and may probe the device.
    AudioTestEnv env;
    std::unique_ptr<AudioController> c;
    FakeScreen screen;
    std::string tone;

    // The default signal never runs out, so a recording can last as long as a test advances the
    // clock. Tests that need failing calls, other sample rates or stereo input pass their own
    // config and properties.
    explicit Rig(audio::SyntheticConfig config = audio::SyntheticConfig::forever(AudioTestEnv::counter()),
                 audio::DeviceProperties properties = {})
        : env(std::move(config), std::move(properties))
    {
        // The pan is a global that outlives a controller, so a value left by an earlier test would
        // otherwise carry over into this one.
        kPAN = 0;
        c = std::make_unique<AudioController>();
        c->setViewController(&screen);
        tone = writeToneWav(env.file("tone.wav"));
        // Lets work queued by the constructor finish now, so that it cannot add callbacks in the
        // middle of a test.
        fnd::RunLoop::main().runUntilIdle();
    }

    // Leaves the controller in state 4 with exactly one second recorded. With the WAV format that
    // is 44100 samples of two bytes, 88200 bytes of data, a figure the file size checks below
    // build on.
    void recording(std::string const& name = "rec.wav")
    {
        // The file extension picks the format, and the settings must be derived from its name
        // before eRecFormat() is handed to record.
        c->setCurrentFormat(name.ends_with(".wav") ? "WAV PCM 44kHz" : "MP3 128 kbps 44kHz");
        c->setNeededSettingsByCurrFormat(c->currentFormat());
        screen.recordingPath = env.file(name);
        c->reinitAudioSession();   // as the main screen does before every new recording
        c->record(c->eRecFormat(), screen.recordingPath);
        env.runFor(1.0);
    }
    void recordingPaused() { recording(); c->pause(); }
    // Closing works only from a paused recording: state 2 becomes 5, while a close during state 4
    // is ignored, so the pause has to come first.
    void closed() { recordingPaused(); c->setPauseStopRecording(); }
    void playing() { c->play(tone, 0); }
    void playbackPaused() { playing(); c->pause(); }
    // Without a path, play takes the recording that was just closed. The state is 1 as in ordinary
    // playback, but the controller remembers where it came from: a pause then leads to 5 instead
    // of 3.
    void playingInsideRecordPause() { closed(); c->play(std::nullopt, 0); }
    void settle() { fnd::RunLoop::main().runUntilIdle(); }
};

}

// The states, as the rows use them: 0 stopped, 1 playing, 2 recording paused, 3 playback paused, 4
// recording, 5 recording paused and closed. Each row reaches a state, applies one operation and
// checks the new state, the previous state and the callbacks. An operation that does not fit the
// state must change nothing and stay silent, for example record during playback.
TEST(AudioController, TransitionTable)
{
    using Step = std::function<void(Rig&)>;
    // The column prev is the value of ePreviousAudioState() after the operation. Entering a state
    // also stores that same number there, so pausing playback gives 3 and 3; the stop rows leave
    // it alone, which is why they carry -1.
    struct Row {
        char const* name;
        Step reach;
        Step op;
        std::int32_t to;
        std::int32_t prev;   // -1: unchanged
        char const* callbacks;
    };
    // Nothing to do, since a new rig already starts in state 0.
    Step const stopped = [](Rig&) {};
    Step const recording = [](Rig& r) { r.recording(); };
    Step const recPaused = [](Rig& r) { r.recordingPaused(); };
    Step const closed = [](Rig& r) { r.closed(); };
    Step const playing = [](Rig& r) { r.playing(); };
    Step const playPaused = [](Rig& r) { r.playbackPaused(); };
    Step const inside = [](Rig& r) { r.playingInsideRecordPause(); };
    Step const record = [](Rig& r) { r.c->record(r.c->eRecFormat(), r.env.file("other.wav")); };
    // A missing path means going on with the paused file, whereas the step above names a new one.
    Step const resume = [](Rig& r) { r.c->record(r.c->eRecFormat(), std::nullopt); };
    Step const pause = [](Rig& r) { r.c->pause(); };
    Step const closeIt = [](Rig& r) { r.c->setPauseStopRecording(); };
    Step const play = [](Rig& r) { r.c->play(r.tone, 0); };
    Step const stop = [](Rig& r) { r.c->stop(); };
    // Unlike stop, this reaches state 0 without telling the screen, hence the empty callback
    // column in its rows.
    Step const stopNext = [](Rig& r) { r.c->stopFoNextPrev(); };

    for (auto const& row : std::vector<Row> {
             { "record from 0", stopped, record, 4, 4, "setRecordingState" },
             { "record from 2 resumes", recPaused, resume, 4, 4, "setRecordingResumingState" },
             { "record from 3", playPaused, record, 3, -1, "" },
             { "record from 1", playing, record, 1, -1, "" },
             { "pause 4", recording, pause, 2, 2, "setPauseRecordingState" },
             { "pause 1", playing, pause, 3, 3, "setPausePlayState" },
             { "pause 1 inside a record pause", inside, pause, 5, 5, "setPauseStateForRecordPause" },
             { "pause 2", recPaused, pause, 2, -1, "" },
             { "pause 0", stopped, pause, 0, -1, "" },
             { "close 2", recPaused, closeIt, 5, 5, "setPauseRecordingState" },
             { "close 4", recording, closeIt, 4, -1, "" },
             { "play 0", stopped, play, 1, 1, "setPlayState" },
             { "play 3 resumes", playPaused, play, 1, 1, "setPlayState" },
             { "play 5 plays the recording", closed, [](Rig& r) { r.c->play(std::nullopt, 0); }, 1, 1,
               "setPlayStateForRecordPause" },
             { "play 4", recording, play, 4, -1, "" },
             { "stop 0", stopped, stop, 0, -1, "setStopState" },
             { "stop 1", playing, stop, 0, -1, "setStopState" },
             { "stop 2", recPaused, stop, 0, -1, "setStopState" },
             { "stop 3", playPaused, stop, 0, -1, "setStopState" },
             { "stop 4", recording, stop, 0, -1, "setStopState" },
             { "stop 5", closed, stop, 0, -1, "setStopState" },
             { "stopFoNextPrev 1", playing, stopNext, 0, -1, "" },
             { "stopFoNextPrev 4", recording, stopNext, 0, -1, "" } }) {
        SCOPED_TRACE(row.name);
        // A new rig for every row keeps a state, a callback or a stored setting of one row from
        // leaking into the next.
        Rig r;
        row.reach(r);
        // Taking the callbacks also clears them, so the ones caused by reaching the start state
        // are dropped and only those of the operation are compared below.
        r.screen.take();
        auto const prevBefore = r.c->ePreviousAudioState();
        row.op(r);
        EXPECT_EQ(r.c->eAudioState(), row.to);
        EXPECT_EQ(r.c->ePreviousAudioState(), row.prev < 0 ? prevBefore : row.prev);
        EXPECT_EQ(r.screen.take(), row.callbacks);
        r.c->stop();
    }
}

// The screen draws its level meter from whichever source it was last given. The controller must
// withdraw that source on every pause or stop of a recording and on the stop of playback checked
// here, or the meter would go on asking a queue that no longer runs.
TEST(AudioController, MeterSourcesFollowTheState)
{
    Rig r;
    r.recording();
    // For a recording the source is the recorder's queue, while for playback further down it is
    // the player object itself.
    EXPECT_EQ(r.screen.recordSource, r.c->recorder()->queue());
    EXPECT_NE(r.screen.recordSource, nullptr);
    r.c->pause();
    EXPECT_EQ(r.screen.recordSource, nullptr);
    r.c->record(r.c->eRecFormat(), std::nullopt);
    EXPECT_NE(r.screen.recordSource, nullptr);
    r.c->stop();
    EXPECT_EQ(r.screen.recordSource, nullptr);
    r.playing();
    EXPECT_EQ(r.screen.playSource, r.c->player());
    EXPECT_NE(r.screen.playSource, nullptr);
    r.c->stop();
    EXPECT_EQ(r.screen.playSource, nullptr);
}

// Stop deliberately leaves the previous state untouched, so the screen can still tell what has
// ended: 4 after a recording, 3 after paused playback. A second stop, now from state 0, must not
// overwrite it either.
TEST(AudioController, StopKeepsThePreviousStateForTheScreen)
{
    Rig r;
    r.recording();
    r.c->stop();
    EXPECT_EQ(r.c->ePreviousAudioState(), 4);
    r.playbackPaused();
    r.c->stop();
    EXPECT_EQ(r.c->ePreviousAudioState(), 3);
    r.c->stop();
    EXPECT_EQ(r.c->ePreviousAudioState(), 3);
}

// Even when record is refused because of the state, it has already reset a few settings. The test
// fixes that partial effect: 16 bits, a zero length and the recording category, but no state
// change, no callback and no file.
TEST(AudioController, RecordInAnotherStateOnlyResetsBitsTimeAndCategory)
{
    Rig r;
    r.playbackPaused();
    // The bits and the category are moved away from the values expected later; otherwise the
    // checks would pass even if record did nothing at all.
    r.c->setBits(32);
    auto& session = audio::AudioSession::shared();
    session.setCategory(audio::SessionCategory::Playback, 0);
    r.screen.take();
    r.c->record(2, r.env.file("x.wav"));
    EXPECT_EQ(r.c->eAudioState(), 3);
    EXPECT_EQ(r.screen.take(), "");
    EXPECT_EQ(r.c->bits(), 16);
    EXPECT_EQ(r.c->fullRecTime(), 0.0);
    EXPECT_EQ(session.category(), audio::SessionCategory::PlayAndRecord);
    EXPECT_FALSE(fnd::FileManager::exists(r.env.file("x.wav")));
}

// The length is in milliseconds: one second from recording() and one more here make 2000. While
// paused it comes from the recorder and is exact; after closing it is read back from the file, so
// a difference of one millisecond is allowed.
TEST(AudioController, PausedRecordingKnowsItsFullLengthAndClosingReadsTheFile)
{
    Rig r;
    r.recording();
    r.env.runFor(1.0);
    r.c->pause();
    EXPECT_DOUBLE_EQ(r.c->fullRecTime(), 2000.0);
    r.c->setPauseStopRecording();
    EXPECT_NEAR(r.c->fullRecTime(), 2000.0, 1.0) << "read back from the closed file";
    auto const file = readBytes(r.screen.recordingPath);
    // Two seconds at 88200 bytes each after the 44-byte header, 176444 in all. No sample may be
    // lost or doubled by pausing and closing.
    EXPECT_EQ(file.size(), 44u + 2 * 88200u);
    r.c->stop();
    EXPECT_EQ(r.c->fullRecTime(), 0.0);
}

TEST(AudioController, FailedStartChangesNothing)
{
    auto config = audio::SyntheticConfig::forever(AudioTestEnv::counter());
    // The last number tells which start is to fail: 0 hits the first one, and the resume test
    // below uses 1 so that the first start still succeeds.
    config.failures.push_back({ audio::QueueCall::Start, audio::kErrInjected, 0 });
    Rig r(config);
    r.screen.take();
    testing::internal::CaptureStderr();
    r.c->record(3, r.env.file("f.mp3"));
    // The injected error is printed as its four characters, so the log names the failing call
    // together with a readable code.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: AudioQueueStart failed ('tst!')"), std::string::npos);
    EXPECT_EQ(r.c->eAudioState(), 0);
    EXPECT_EQ(r.screen.take(), "");
    EXPECT_EQ(r.screen.recordSource, nullptr);
}

// The recording starts normally and only the second start of the queue, the resume, fails. The
// controller must then stay in state 2 and not tell the screen about a recording that is not
// running.
TEST(AudioController, ResumeFailureStaysPaused)
{
    auto config = audio::SyntheticConfig::forever(AudioTestEnv::counter());
    config.failures.push_back({ audio::QueueCall::Start, audio::kErrInjected, 1 });
    Rig r(config);
    r.recordingPaused();
    r.screen.take();
    testing::internal::CaptureStderr();
    r.c->record(r.c->eRecFormat(), std::nullopt);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: ResumeRecord failed ('tst!')"), std::string::npos);
    EXPECT_EQ(r.c->eAudioState(), 2);
    EXPECT_EQ(r.screen.take(), "");
}

// The gain is a global read through kOEF. In state 0 a new value is ignored and it stays at 1;
// with a recording open it is taken over, and a paused recording counts as open.
TEST(AudioController, GainOnlyWhileRecording)
{
    Rig r;
    r.c->setGain(5.0f);
    EXPECT_EQ(kOEF.load(), 1.0f);
    r.recordingPaused();
    r.c->setGain(5.0f);
    EXPECT_EQ(kOEF.load(), 5.0f);
    EXPECT_EQ(r.c->gain(), 5.0f);
}

// A known format name sets format, rate, bit rate and bit depth together. Format 2 is WAV and 3 is
// MP3. For WAV the bit rate follows from rate, channels and bits, cut to whole kbps: 22050 * 2 *
// 16 / 1000 = 705.6 gives 705, and 11025 * 32 / 1000 = 352.8 gives 352. For MP3 it is the number
// in the name, whatever the channel count.
TEST(AudioController, AppliesFormatNames)
{
    struct Case { char const* name; std::uint32_t channels; std::int32_t format; double rate; std::int32_t bitrate;
                  std::int32_t bits; bool applies; };
    for (auto const& c : std::vector<Case> {
             { "WAV PCM 22kHz", 2, 2, 22050, 705, 16, true }, { "WAV PCM 22kHz", 1, 2, 22050, 352, 16, true },
             { "WAV PCM 11kHz 32 bits", 1, 2, 11025, 352, 32, true }, { "WAV PCM 64kHz", 1, 2, 64000, 1024, 16, true },
             { "MP3 128 kbps 44kHz", 1, 3, 44100, 128, 16, true }, { "MP3 8 kbps 8kHz", 2, 3, 8000, 8, 16, true },
             // No match changes nothing.
             { "mp3 128 kbps 44kHz", 1, 3, 44100, 128, 16, false }, { "WAV PCM 96kHz", 1, 3, 44100, 128, 16, false } }) {
        SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(c.channels));
        Rig r;
        // Must come before the name is applied, because the WAV bit rate is worked out from the
        // channel count at that moment.
        r.c->setMChannelsPerFrame(c.channels);
        r.c->setNeededSettingsByCurrFormat(c.name);
        EXPECT_EQ(r.c->eRecFormat(), c.format);
        EXPECT_EQ(r.c->mSampleRate(), c.rate);
        EXPECT_EQ(r.c->bitrate(), c.bitrate);
        EXPECT_EQ(r.c->bits(), c.bits);
        // A name without a match, even one that differs only in upper and lower case, is not
        // stored either, so the default name stays.
        EXPECT_EQ(r.c->currentFormat(), c.applies ? c.name : "MP3 128 kbps 44kHz");
    }
}

// The controller asks the device for each rate it knows and offers formats only for the rates that
// are granted. The constructor does this at the first start and stores the result; later the probe
// has to be called by hand, as the other two parts of the test do.
TEST(AudioController, ProbeOffersTheRatesTheDeviceAccepts)
{
    audio::DeviceProperties only;
    only.acceptedSampleRates = { 44100, 48000 };
    Rig r(audio::SyntheticConfig::forever(AudioTestEnv::counter()), only);
    // This is a reference to the controller's own list. It is used only before the next probe;
    // afterwards the list is fetched again.
    auto const& formats = r.c->AUDIO_FORMATS();
    ASSERT_EQ(formats.size(), 16u) << "probed at the first start";
    EXPECT_EQ(formats.front(), "WAV PCM 44kHz");
    EXPECT_EQ(formats.back(), "MP3 320 kbps 48kHz");
    auto& d = fnd::UserDefaults::standard();
    // This flag keeps later starts from probing again, so it has to be stored along with the list.
    EXPECT_TRUE(d.boolForKey("wasCheckedForSampleRates"));
    EXPECT_EQ(d.arrayForKey("format_array").size(), 16u);
    EXPECT_EQ(d.stringForKey("currentFormatString"), "MP3 128 kbps 44kHz");

    audio::DeviceProperties none;
    none.acceptedSampleRates = { 96000 };   // every rate asked for is replaced by another
    none.defaultSampleRate = 96000;
    // Swaps the device under the living controller. The stored flag would keep a new controller
    // from probing, so the probe is started explicitly.
    r.env.configure(audio::SyntheticConfig::forever(AudioTestEnv::counter()), none);
    r.c->testForSampleRates();
    EXPECT_TRUE(r.c->AUDIO_FORMATS().empty());

    audio::DeviceProperties all;
    all.acceptedSampleRates = { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000 };
    r.env.configure(audio::SyntheticConfig::forever(AudioTestEnv::counter()), all);
    r.c->testForSampleRates();
    EXPECT_EQ(r.c->AUDIO_FORMATS().size(), 71u);
}

// A stored list may lack names that a new probe would offer. Of the three lists, the one with
// neither a 320 kbps nor a 32 bits name is probed again, and the two that hold one of them are
// kept.
TEST(AudioController, OldStoredListIsProbedAgainOnce)
{
    struct Case { std::vector<std::string> stored; bool reprobed; };
    for (auto const& c : std::vector<Case> { { { "WAV PCM 44kHz", "MP3 128 kbps 44kHz" }, true },
                                             { { "WAV PCM 44kHz", "MP3 320 kbps 44kHz" }, false },
                                             { { "WAV PCM 44kHz 32 bits" }, false } }) {
        AudioTestEnv env;
        auto& d = fnd::UserDefaults::standard();
        fnd::Array list;
        for (auto const& n : c.stored)
            list.push_back(n);
        d.setObject("format_array", list);
        // Marks the first probe as done, so only the recheck of the list can replace it.
        d.setBool("wasCheckedForSampleRates", true);
        d.setString("currentFormatString", "WAV PCM 22kHz");
        auto const probed = AudioController().AUDIO_FORMATS();
        // A changed number of names serves as the sign of a new probe; a list that was kept has
        // the same length as the stored one.
        EXPECT_EQ(probed.size() != c.stored.size(), c.reprobed) << c.stored.size();
        EXPECT_TRUE(d.boolForKey("wereRecheckedFormats"));
        // The second controller finds the recheck flag set by the first one and has to take the
        // stored list as it is.
        EXPECT_EQ(AudioController().AUDIO_FORMATS(), probed) << "never a second time";
        AudioController again;
        EXPECT_EQ(again.currentFormat(), "WAV PCM 22kHz");
        // The stored name is not only restored but applied, so the rate follows from it: 22 kHz
        // means 22050.
        EXPECT_EQ(again.mSampleRate(), 22050);
    }
}

// Each row stores one value and builds a controller from it. Values outside the range are dropped
// in favour of the default, for example 0 and 6 for howToPlay, where 3 is the default and 5 is
// accepted.
TEST(AudioController, RestoredSettingsOutsideTheirRangesKeepDefaults)
{
    struct Case { char const* key; fnd::Value value; std::function<bool(AudioController const&)> holds; };
    for (auto const& c : std::vector<Case> {
             { "howToPlay", 0, [](auto const& a) { return a.eHowToPlay() == 3; } },
             { "howToPlay", 6, [](auto const& a) { return a.eHowToPlay() == 3; } },
             { "howToPlay", 5, [](auto const& a) { return a.eHowToPlay() == 5; } },
             { "pan", 1.5, [](auto const&) { return kPAN == 0; } },
             { "pan", -0.5, [](auto const&) { return kPAN == -0.5f; } },
             { "gainLevel", 25.0, [](auto const&) { return kOEF == 1.0f; } },
             { "gainLevel", 3.0, [](auto const&) { return kOEF == 3.0f; } },
             { "thresholdLevel", 1.0, [](auto const& a) { return a.Threshold() == 0.06f; } },
             { "thresholdLevel", 0.2, [](auto const& a) { return a.Threshold() == 0.2f; } },
             { "chanels", 2, [](auto const& a) { return a.mChannelsPerFrame() == 2; } },
             { "recTemplate", "Lecture", [](auto const& a) { return a.strTemplateRecord() == "Lecture"; } },
             { "isSmartPause", true, [](auto const& a) { return a.isSmartPause(); } } }) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.stringValue());
        AudioTestEnv env;
        // A value that is neither the default nor stored in a row. The row with pan 1.5 therefore
        // passes only if the constructor really sets the pan back to 0 instead of leaving the
        // global alone.
        kPAN = 0.25f;
        fnd::UserDefaults::standard().setObject(c.key, c.value);
        AudioController a;
        EXPECT_TRUE(c.holds(a));
    }
    // A new environment has no stored settings, so here the plain defaults show.
    AudioTestEnv env;
    AudioController a;
    EXPECT_EQ(a.strTemplateRecord(), "Record");
    EXPECT_EQ(a.eHowToPlay(), 3);
    EXPECT_EQ(a.currentFormat(), "MP3 128 kbps 44kHz");
}

// With two input channels a low MP3 bit rate is recorded at half the sample rate: 64 kbps goes
// from 44100 down to 22050 and raises an alert, while 128 kbps keeps 44100 silently. The chosen
// format name stays the same in both rows, so only the file and the alert reveal the change.
TEST(AudioController, StereoInputRecordsTheRowsAtALowerRate)
{
    struct Case { char const* name; unsigned rate; int kbps; char const* alert; };
    for (auto const& c : std::vector<Case> { { "MP3 64 kbps 44kHz", 22050, 64, "will_be_resample22khz" },
                                             { "MP3 128 kbps 44kHz", 44100, 128, nullptr } }) {
        SCOPED_TRACE(c.name);
        audio::DeviceProperties stereo;
        stereo.inputChannels = 2;
        Rig r(audio::SyntheticConfig::forever(AudioTestEnv::sine()), stereo);
        r.c->setCurrentFormat(c.name);
        // Setting up the session is where the controller meets the stereo input, so it has to come
        // before record.
        r.c->reinitAudioSession();
        auto const path = r.env.file("stereo.mp3");
        r.c->record(3, path);
        EXPECT_EQ(r.c->currentFormat(), c.name);
        EXPECT_EQ(r.c->mChannelsPerFrame(), 2u);
        if (c.alert) {
            ASSERT_EQ(r.screen.alerts.size(), 1u);
            EXPECT_EQ(r.screen.alerts[0].first, "");
            EXPECT_EQ(r.screen.alerts[0].second, c.alert);
        } else {
            EXPECT_TRUE(r.screen.alerts.empty());
        }
        EXPECT_EQ(r.c->eAudioState(), 4) << "the recording does not wait for the alert";
        r.env.runFor(2.0);
        r.c->stop();
        // Read only after stop, when the file is complete. The frames are checked themselves,
        // since the controller's settings alone would not prove what was encoded.
        auto const w = walkMp3(path);
        EXPECT_TRUE(w.allValid);
        EXPECT_EQ(w.sampleRate, int(c.rate));
        EXPECT_EQ(w.kbps, c.kbps);
        EXPECT_EQ(w.channels, 2);
    }
}

TEST(AudioController, SessionCategoryTables)
{
    using audio::SessionCategory;
    // The options are a sum of bits. In these rows 1 is present when other apps may play, 4 when
    // Bluetooth is not excluded, and 8 with voiceOver unless other apps and Bluetooth are both
    // allowed: true, false, false gives 4 + 8 = 12, but true, true, false gives 1 + 4 = 5. Only
    // the row without any of these wishes uses the Record category.
    struct Rec { bool voiceOver, others, noBt; SessionCategory cat; std::uint32_t opts; };
    for (auto const& c : std::vector<Rec> {
             { true, true, true, SessionCategory::PlayAndRecord, 9 }, { true, true, false, SessionCategory::PlayAndRecord, 5 },
             { true, false, true, SessionCategory::PlayAndRecord, 8 }, { true, false, false, SessionCategory::PlayAndRecord, 12 },
             { false, true, true, SessionCategory::PlayAndRecord, 1 }, { false, true, false, SessionCategory::PlayAndRecord, 5 },
             { false, false, false, SessionCategory::PlayAndRecord, 4 }, { false, false, true, SessionCategory::Record, 0 } }) {
        auto [cat, opts] = AudioController::recordingCategory(c.voiceOver, c.others, c.noBt);
        EXPECT_EQ(cat, c.cat) << c.voiceOver << c.others << c.noBt;
        EXPECT_EQ(opts, c.opts) << c.voiceOver << c.others << c.noBt;
    }
    // Excluding Bluetooth moves playback to PlayAndRecord with 8 in place of 4; other apps add 1
    // in either case, which gives 9 and 5.
    struct Play { bool noBt, others; SessionCategory cat; std::uint32_t opts; };
    for (auto const& c : std::vector<Play> {
             { true, true, SessionCategory::PlayAndRecord, 9 }, { true, false, SessionCategory::PlayAndRecord, 8 },
             { false, true, SessionCategory::Playback, 5 }, { false, false, SessionCategory::Playback, 4 } }) {
        auto [cat, opts] = AudioController::playbackCategory(c.noBt, c.others);
        EXPECT_EQ(cat, c.cat) << c.noBt << c.others;
        EXPECT_EQ(opts, c.opts) << c.noBt << c.others;
    }

    Rig r;
    auto& session = audio::AudioSession::shared();
    r.c->setNoBluetooth(true);
    r.c->micSession();
    EXPECT_EQ(session.category(), SessionCategory::Record);
    // The controller asks the screen for this setting at each call, so the same micSession now
    // picks another row of the table: PlayAndRecord with option 1.
    r.screen.playOtherApps = true;
    r.c->micSession();
    EXPECT_EQ(session.category(), SessionCategory::PlayAndRecord);
    EXPECT_EQ(session.categoryOptions(), 1u);
    r.c->playingAudioSessionDefault();
    EXPECT_EQ(session.categoryOptions(), 9u);
}

// The wanted 22050 Hz is only a request. After the set-up the controller has to use the granted
// rate, or the recorded file would claim a rate the samples do not have.
TEST(AudioController, SessionSetUpTakesTheGrantedRate)
{
    audio::DeviceProperties props;
    props.acceptedSampleRates = { 48000 };
    props.defaultSampleRate = 48000;
    Rig r(audio::SyntheticConfig::forever(AudioTestEnv::counter()), props);
    r.c->setMSampleRate(22050);
    r.c->reinitAudioSession();
    EXPECT_EQ(r.c->mSampleRate(), 48000) << "the rate the device really runs at";
}

// An interruption pauses the recording and sets a flag; when the call ends with permission to
// resume, the flag leads to an ordinary resume and is cleared.
TEST(AudioController, PhoneCallDuringARecording)
{
    Rig r;
    r.recording();
    r.screen.take();
    audio::Device::beginInterruption();
    // The interruption is handled on the main run loop, so nothing has changed yet when
    // beginInterruption returns.
    r.settle();
    EXPECT_EQ(r.c->eAudioState(), 2);
    EXPECT_EQ(r.screen.take(), "setPauseRecordingState");
    EXPECT_TRUE(r.c->recordingkWasInterrupted());
    audio::Device::endInterruption(true);
    r.settle();
    EXPECT_EQ(r.c->eAudioState(), 4);
    EXPECT_EQ(r.screen.take(), "setRecordingResumingState");
    EXPECT_FALSE(r.c->recordingkWasInterrupted());
    r.env.runFor(1.0);
    r.c->stop();
    // One second before the call and one after it in the same file need at least 176444 bytes; a
    // new file would hold only the second part.
    EXPECT_GE(readBytes(r.screen.recordingPath).size(), 44u + 2 * 88200u) << "the same file went on";
}

// If the system does not allow resuming, the paused recording is ended for good instead of being
// left open in state 2.
TEST(AudioController, CallEndingWithoutResumeStopsAndFinalises)
{
    Rig r;
    r.recording();
    audio::Device::beginInterruption();
    r.settle();
    r.screen.take();
    audio::Device::endInterruption(false);
    r.settle();
    EXPECT_EQ(r.c->eAudioState(), 0);
    EXPECT_EQ(r.screen.take(), "setStopState");
    auto const file = readBytes(r.screen.recordingPath);
    // The sizes in a WAV header are right only once the file is finalised, so a data size equal to
    // the file length minus 44 shows that the stop completed it.
    EXPECT_EQ(std::size_t(rec::WavHeader::parse(file.data(), file.size())->dataSize), file.size() - 44);

    // With state 0 there is nothing to pause, so even an end that allows resuming must not start
    // anything.
    audio::Device::beginInterruption();
    r.settle();
    audio::Device::endInterruption(true);
    r.settle();
    EXPECT_EQ(r.screen.take(), "") << "nothing was interrupted";
}

TEST(AudioController, InterruptionDuringPlayback)
{
    // The columns give state and callbacks first during the interruption and then after it.
    // Playback that was already paused by the user stays in 3 at the end, because only what the
    // interruption itself paused is resumed.
    struct Case { char const* name; std::function<void(Rig&)> reach; std::int32_t during; char const* began;
                  std::int32_t after; char const* ended; };
    for (auto const& c : std::vector<Case> {
             { "playing", [](Rig& r) { r.playing(); }, 3, "setPausePlayState", 1, "setPlayState" },
             { "paused playback", [](Rig& r) { r.playbackPaused(); }, 3, "", 3, "" },
             // Inside a closed recording pause it stays continuable: state 5, as pause gives.
             { "inside a record pause", [](Rig& r) { r.playingInsideRecordPause(); }, 5,
               "setPauseStateForRecordPause", 1, "setPlayStateForRecordPause" } }) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.reach(r);
        r.screen.take();
        audio::Device::beginInterruption();
        r.settle();
        EXPECT_EQ(r.c->eAudioState(), c.during);
        EXPECT_EQ(r.screen.take(), c.began);
        audio::Device::endInterruption(true);
        r.settle();
        EXPECT_EQ(r.c->eAudioState(), c.after);
        EXPECT_EQ(r.screen.take(), c.ended);
        r.c->stop();
    }
}

// Reason 1 goes with a device that arrived and 2 with one that went away, as the row names show. A
// new Bluetooth route ends a recording and a new AirPlay route pauses playback; a wired headset or
// a vanished device leaves both running.
TEST(AudioController, RouteChanges)
{
    using audio::RouteDescription;
    RouteDescription const builtIn { { { audio::kPortBuiltInMic, "Mic" } }, { { audio::kPortBuiltInSpeaker, "Speaker" } } };
    RouteDescription const bluetooth { { { audio::kPortBluetoothHFP, "Headset" } }, { { audio::kPortBluetoothA2DP, "Headset" } } };
    RouteDescription const wired { { { audio::kPortHeadsetMic, "Wired" } }, { { audio::kPortHeadphones, "Wired" } } };
    RouteDescription const airplay { { { audio::kPortBuiltInMic, "Mic" } }, { { audio::kPortAirPlay, "TV" } } };
    struct Case { char const* name; bool record; RouteDescription route; std::int64_t reason; std::int32_t state; char const* calls; };
    for (auto const& c : std::vector<Case> {
             { "bluetooth while recording", true, bluetooth, 1, 0, "setStopState" },
             { "wired headset while recording", true, wired, 1, 4, "" },
             { "a device went away while recording", true, bluetooth, 2, 4, "" },
             { "airplay while playing", false, airplay, 1, 3, "setPausePlayState" },
             { "headphones while playing", false, wired, 1, 1, "" },
             { "headphones unplugged while playing", false, builtIn, 2, 1, "" } }) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.record ? r.recording() : r.playing();
        r.c->playingAudioSession();
        r.screen.take();
        // Kept only for comparing addresses. The recorder may be gone after the route change, so
        // this pointer must not be followed.
        auto* before = r.c->recorder();
        audio::Device::changeRoute(c.route, c.reason);
        r.settle();
        EXPECT_EQ(r.c->eAudioState(), c.state);
        EXPECT_EQ(r.screen.take(), c.calls);
        // Only the Bluetooth row gets here: the old file must be finalised and a new recorder must
        // stand ready for the next recording.
        if (c.record && c.state == 0) {
            EXPECT_NE(r.c->recorder(), before) << "a fresh recorder";
            auto const file = readBytes(r.screen.recordingPath);
            EXPECT_EQ(std::size_t(rec::WavHeader::parse(file.data(), file.size())->dataSize), file.size() - 44);
        }
        r.c->stop();
    }
}

// Runs the whole chain with real speech and lets other programs judge the result. It needs
// espeak-ng, ffprobe, mpg123 and sox on the machine; the speech is made once and fed to the device
// for both formats.
TEST(AudioController, TenSecondsOfSpeechToMp3AndWav)
{
    testing_support::TempDir tmp;
    auto const speech = tmp.file("speech.wav");
    int status = 0;
    auto const out = run("espeak-ng -w '" + speech + "' 'The recorder writes what it hears, ten seconds of it, "
                         "into a file that another program can read back without trouble.'", &status);
    ASSERT_EQ(status, 0) << out;
    audio::SyntheticSignal file;
    file.kind = audio::SyntheticSignal::Kind::File;
    file.path = speech;
    for (char const* format : { "MP3 128 kbps 44kHz", "WAV PCM 44kHz" }) {
        SCOPED_TRACE(format);
        Rig r(audio::SyntheticConfig::forever(file));
        r.c->setCurrentFormat(format);
        r.c->reinitAudioSession();
        // The name has to be applied before the next lines, which choose the file extension and
        // start the recording by eRecFormat().
        r.c->setNeededSettingsByCurrFormat(format);
        auto const path = r.env.file(r.c->eRecFormat() == 2 ? "speech.wav" : "speech.mp3");
        r.screen.recordingPath = path;
        r.c->record(r.c->eRecFormat(), path);
        ASSERT_EQ(r.c->eAudioState(), 4);
        r.env.runFor(10.0);
        r.c->stop();
        auto const p = ffprobe(path);
        EXPECT_EQ(p.codec, r.c->eRecFormat() == 2 ? "pcm_s16le" : "mp3");
        EXPECT_EQ(p.sampleRate, 44100);
        EXPECT_EQ(p.channels, 1);
        // The tolerance leaves room for MP3, which consists of whole frames of 1152 samples, about
        // 26 ms each at 44100 Hz.
        EXPECT_NEAR(p.duration, 10.0, 0.1);
        if (r.c->eRecFormat() == 3) {
            EXPECT_EQ(p.bitRate, 128000);
        }
        // The speech is there: sox measures a real level, not silence.
        auto const decoded = r.env.file("decoded.wav");
        // An MP3 is turned into a WAV first, so sox is given plain samples in both rounds.
        if (r.c->eRecFormat() == 3)
            run("mpg123 -q -w '" + decoded + "' '" + path + "'");
        auto const stat = run("sox '" + (r.c->eRecFormat() == 3 ? decoded : path) + "' -n stat");
        auto at = stat.find("Maximum amplitude:");
        ASSERT_NE(at, std::string::npos) << stat;
        // The number begins 18 characters further on, the length of the label searched for above;
        // stod skips the blanks in front of it.
        EXPECT_GT(std::stod(stat.substr(at + 18)), 0.05) << stat;
    }
}

// Starting a recording logs one event with the settings in use, and this reads it back from the
// events file. The bit rate is cut to whole kbps, 44100 * 16 / 1000 = 705.6 becoming 705, and the
// rate is printed with six decimals.
TEST(AudioController, NewRecordingReportsTheFormatUsed)
{
    Rig r;
    // Set before the recording starts, because the event is expected to carry the value in force
    // at that time.
    r.c->setIsSmartPause(true);
    r.recording("rec.wav");
    r.c->stop();
    auto const text = fnd::FileManager::readFile(fnd::Analytics::eventsFile());
    ASSERT_TRUE(text);
    fnd::Value event;
    std::size_t start = 0;
    // The file holds one JSON object per line. Lines that do not parse or name another event are
    // skipped, the last match wins, and text after the final line break is not looked at.
    for (std::size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1)
        if (auto v = fnd::Value::fromJson(text->substr(start, end - start)); v && (*v)["event"].stringValue() == "Format used")
            event = *v;
    auto const& p = event["parameters"];
    EXPECT_EQ(p["Format"].stringValue(), "wav");
    EXPECT_EQ(p["BR"].stringValue(), "705");
    EXPECT_EQ(p["SR"].stringValue(), "44100.000000");
    EXPECT_EQ(p["Ch"].stringValue(), "1");
    EXPECT_EQ(p["bits"].stringValue(), "16");
    EXPECT_EQ(p["SmartP"].stringValue(), "YES");
}

TEST(AudioController, WavThatReachesTheLongestHeaderLengthStopsLikeAnAutoStop)
{
    Rig r;
    r.recording("long.wav");
    r.c->pause();
    // Move the write position to some 30000 bytes before the last length both header sizes can hold (the file
    // becomes sparse), then go on recording: the next half-second buffer no longer fits.
    auto const max = rec::maxWavFileLength(2);
    // The position is given in seconds, so the byte offset without the header is divided by 88200.
    // The remaining 30000 bytes last about 0.34 s, less than the 44100 bytes of a half-second
    // buffer, so the first buffer after the resume reaches the limit.
    r.c->setCurrentRecordTime(double(max - 44 - 30000) / 88200.0);
    r.c->record(r.c->eRecFormat(), std::nullopt);
    ASSERT_EQ(r.c->eAudioState(), 4);
    r.screen.take();
    // The first second fills the file and marks the recorder as full; the next one gives the
    // controller time to notice and stop as if the recording had ended normally.
    r.env.runFor(1.0);
    EXPECT_TRUE(r.c->recorder()->isFull());
    r.env.runFor(1.0);
    EXPECT_EQ(r.c->eAudioState(), 0);
    EXPECT_EQ(r.screen.take(), "setStopState");
    EXPECT_EQ(r.c->ePreviousAudioState(), 4) << "the screen sees a recording end";

    int fd = ::open(r.screen.recordingPath.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Only the header is read, because loading the huge sparse file as a whole would take far too
    // much memory.
    std::uint8_t header[44];
    ASSERT_EQ(::pread(fd, header, 44, 0), 44);
    ::close(fd);
    auto const h = rec::WavHeader::parse(header, 44);
    ASSERT_TRUE(h);
    // The RIFF size leaves out the first 8 bytes and the data size the full 44. Both, and the file
    // length below, match the maximum exactly, so the last buffer was cut to fit rather than
    // dropped.
    EXPECT_EQ(std::uint64_t(h->riffSize), max - 8);
    EXPECT_EQ(std::uint64_t(h->dataSize), max - 44);
    EXPECT_EQ(fnd::FileManager::attributes(r.screen.recordingPath)->size, max);
}

TEST(AudioController, AFailedWriteStopsLikeTheSizeLimitAndSaysWhy)
{
    // The expected length follows from the bytes allowed: (60000 - 44) / 88200 is about 0.68 s of
    // WAV, and 20000 bytes at 128 kbps, which is 16000 bytes per second, are 1.25 s of MP3.
    struct Case { char const* name; rlim_t limit; double seconds; };
    for (auto const& c : std::vector<Case> { { "rec.wav", 60000, (60000 - 44) / 88200.0 },
                                             { "rec.mp3", 20000, 20000 / 16000.0 } }) {
        SCOPED_TRACE(c.name);
        Rig r;
        {
            // The inner block ends the limit before ffprobe and mpg123 are run on the file.
            FileSizeLimit limit(c.limit);
            r.recording(c.name);
            // The MP3 row passes its limit only after 1.25 s, beyond the one second in
            // recording(), so more time is needed for the failure and the stop that follows.
            r.env.runFor(2.0);
        }
        EXPECT_EQ(r.c->eAudioState(), 0);
        EXPECT_EQ(r.c->ePreviousAudioState(), 4) << "the screen sees a recording end";
        // Exactly one alert, although the clock ran on well after the first failed write.
        ASSERT_EQ(r.screen.alerts.size(), 1u);
        EXPECT_EQ(r.screen.alerts[0].second, "Error: the recording could not be written (File too large)");
        auto const p = ffprobe(r.screen.recordingPath);
        EXPECT_NEAR(p.duration, c.seconds, 0.1) << "everything written before the limit stays playable";
        if (std::string(c.name).ends_with(".mp3")) {
            std::string out;
            EXPECT_TRUE(mpg123DecodesCleanly(r.screen.recordingPath, &out)) << out;
        }
    }
}

TEST(AudioController, MicrophonePermissionAnswerArrivesLater)
{
    for (bool granted : { true, false }) {
        SCOPED_TRACE(granted);
        audio::DeviceProperties props;
        props.recordPermissionGranted = granted;
        // Two steps of one second are placed around this delay: the first looks while the question
        // is still open, the second when the answer has just come.
        props.recordPermissionAnswerDelay = 2.0;   // the person thinks for two seconds
        AudioTestEnv env(audio::SyntheticConfig::forever(AudioTestEnv::counter()), props);
        AudioController c;
        env.runFor(1.0);
        // Advancing the clock is not enough, since the answer travels over another thread; waiting
        // for idle queues makes both checks independent of thread timing.
        fnd::waitUntilIdle();
        EXPECT_EQ(audio::AudioSession::shared().recordPermission(), audio::RecordPermission::Undetermined);
        EXPECT_TRUE(c.isMicGranted()) << "while the question is open the microphone counts as granted";
        env.runFor(1.0);
        fnd::waitUntilIdle();
        EXPECT_EQ(audio::AudioSession::shared().recordPermission(),
                  granted ? audio::RecordPermission::Granted : audio::RecordPermission::Denied);
        EXPECT_EQ(c.isMicGranted(), granted) << "the answer came on another thread";
    }
}

// The bookmark of a recording is looked up as the full audio file name plus .bm in the bookmark
// folder, with upper and lower case kept apart, so Talk.mp3 is found and talk.mp3 is not.
TEST(AudioController, BookmarkFoldersAndFileBitRates)
{
    Rig r;
    auto const bookmarks = r.c->bookmarkPath();
    EXPECT_TRUE(bookmarks.ends_with("/Documents/Bookmarks/")) << bookmarks;
    EXPECT_TRUE(r.c->bookmarkDataPath().ends_with("/Documents/Bookmarks/Data/"));
    EXPECT_TRUE(fnd::FileManager::isDirectory(bookmarks));
    EXPECT_TRUE(fnd::FileManager::isDirectory(r.c->bookmarkDataPath()));
    EXPECT_FALSE(r.c->checkBookMark("Talk.mp3"));
    ASSERT_TRUE(fnd::FileManager::writeAtomically(bookmarks + "Talk.mp3.bm", "<bookmarks/>"));
    EXPECT_TRUE(r.c->checkBookMark("Talk.mp3"));
    EXPECT_FALSE(r.c->checkBookMark("talk.mp3"));

    // A file that cannot be read gives -1. For the tone the result is in bits per second, 44100 *
    // 16 = 705600, unlike bitrate(), which counts in kbps.
    EXPECT_EQ(AudioController::getBitRate(r.env.file("missing.wav")), -1);
    EXPECT_EQ(AudioController::getBitRate(r.tone), 705600);
}

TEST(AudioController, UnknownStoredFormatNameChangesNoSetting)
{
    AudioTestEnv env;
    auto& d = fnd::UserDefaults::standard();
    // Both flags are set so that neither the first probe nor the recheck runs; the controller has
    // to cope with the stored values alone.
    d.setBool("wasCheckedForSampleRates", true);
    d.setBool("wereRecheckedFormats", true);
    d.setString("currentFormatString", "MP3 999 kbps 44kHz");
    AudioController c;
    // The restored name is kept although it matches no format, while format, rate and bit rate
    // stay at their defaults. Name and settings can therefore disagree after a start.
    EXPECT_EQ(c.currentFormat(), "MP3 999 kbps 44kHz");
    EXPECT_EQ(c.eRecFormat(), 3);
    EXPECT_EQ(c.mSampleRate(), 44100);
    EXPECT_EQ(c.bitrate(), 128);
    EXPECT_TRUE(c.AUDIO_FORMATS().empty()) << "an absent stored list restores empty";
}
