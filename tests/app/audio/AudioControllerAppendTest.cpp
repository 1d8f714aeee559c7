/*
 * Records over existing files through AudioController and checks the result: overwriting from a
 * time or within a range, appending, inserting a take and continuing a closed recording. A
 * synthetic device feeds counting samples, so a WAV frame tells where it came from; MP3 is lossy,
 * so there frames are compared with the old file's bytes. A typical test writes a record with the
 * recorder alone, starts an operation, checks which call the screen got, lets device time run,
 * then stops and restores. That order matters, since stop() leaves the saved settings in place
 * until appendReverce().
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "AudioChecks.h"
#include "AudioTestEnv.h"
#include "FakeScreen.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/editor/AudioEditor.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "VORNMurmurcase/audio/record/Mp3Frames.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"
#include "audio/AudioSession.h"
#include "audio/Player.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"

using namespace audio_checks;

namespace {

struct Pcm {
    std::uint32_t rate;
    unsigned channels;
    unsigned bits;
    std::string name() const
    {
        return std::to_string(rate) + " Hz " + std::to_string(channels) + " ch " + std::to_string(bits) + " bit";
    }
    // Bytes of one sample for every channel: 2 channels of 32 bits make 8.
    std::size_t frameBytes() const { return channels * bits / 8; }
};

// A stretch of a WAV file's frames that are consecutive counter frames: `length` frames from file frame `at`,
// the first being counter frame `counter`. A frame that is not a counter frame (channels swapped or split) is a
// run of its own with counter -1.
struct FrameRun {
    std::size_t at;
    std::int64_t counter;
    std::size_t length;
    // Lets EXPECT_EQ compare whole lists of runs; the stream operator below prints them when they
    // differ.
    bool operator==(FrameRun const&) const = default;
};

std::ostream& operator<<(std::ostream& os, FrameRun const& r)
{
    return os << "{" << r.at << ", " << r.counter << ", " << r.length << "}";
}

// Undoes the counter source: frame n holds n x channels + c in channel c, cut to the sample width,
// so the first sample divided by the channel count gives n back. The samples are read from byte
// 44, so the file must have the plain 44-byte header. A stereo 16-bit counter returns to 0 after
// 32768 frames, which would start a new run; 4 s at 8000 Hz is 32000 frames and stays below that.
std::vector<FrameRun> runsOf(std::vector<std::uint8_t> const& file, Pcm const& f)
{
    auto const s = samplesOf(file, 44, file.size(), f.bits);
    std::uint64_t const mod = f.bits == 16 ? 65536 : (1ull << 32);
    std::vector<FrameRun> runs;
    for (std::size_t frame = 0; (frame + 1) * f.channels <= s.size(); ++frame) {
        // Negative samples become their unsigned counter value here: -1 in 16 bits gives 65535.
        // This works because the modulus is a power of two and so divides the range of the 64-bit
        // cast.
        std::uint64_t const first = std::uint64_t(s[frame * f.channels]) % mod;
        // In stereo a frame that starts on an odd value begins with the second channel's sample,
        // which is how a write off the frame boundary shows.
        bool whole = first % f.channels == 0;
        for (unsigned c = 1; c < f.channels && whole; ++c)
            whole = std::uint64_t(s[frame * f.channels + c]) % mod == first + c;
        std::int64_t const counter = whole ? std::int64_t(first / f.channels) : -1;
        // Extends the last run only when this frame carries on its count. The checks for a
        // negative counter keep a broken frame from joining a run: without them -1 followed by 0
        // would look consecutive.
        if (!runs.empty() && counter >= 0 && runs.back().counter >= 0
            && runs.back().counter + std::int64_t(runs.back().length) == counter)
            ++runs.back().length;
        else
            runs.push_back({ frame, counter, 1 });
    }
    return runs;
}

// The controller over a fresh device and sandbox, with the screen it calls.
struct Rig {
    // Declared first, so the device and sandbox are there before the controller is made and are
    // destroyed after it.
    AudioTestEnv env;
    std::unique_ptr<AudioController> c;
    FakeScreen screen;

    explicit Rig(audio::DeviceProperties properties = {})
        : env(audio::SyntheticConfig::forever(AudioTestEnv::counter()), std::move(properties))
    {
        c = std::make_unique<AudioController>();
        c->setViewController(&screen);
        // Lets work queued by the setup finish and then drops the calls it made on the screen, so
        // that a test's first take() shows only what its own operation caused.
        fnd::RunLoop::main().runUntilIdle();
        screen.take();
    }

    // A record of `seconds` of counter frames 0, 1, 2... written by the recorder alone.
    std::string record(std::string const& name, RECFORMAT format, Pcm const& f, double seconds, int kbps = 0)
    {
        // Uses its own AQRecorder instead of the controller, so the controller still has its
        // default settings when the tested operation starts. The tests that check restored or
        // unchanged settings build on this.
        auto const path = env.file(name);
        AQRecorder r;
        EXPECT_EQ(r.StartRecord(format, path, f.rate, f.channels, kbps, int(f.bits)), 0);
        env.runFor(seconds);
        r.StopRecord();
        return path;
    }

    // What the screen does at the end: stop, then the saved settings come back.
    void stopAndRestore()
    {
        // stop() has to come first: appendReverce() puts back the format, rate, channels and bit
        // rate that the running recording still uses.
        c->stop();
        c->appendReverce();
    }
};

// Bytes [from, to) of two files are the same.
bool sameBytes(std::vector<std::uint8_t> const& a, std::vector<std::uint8_t> const& b, std::size_t from, std::size_t to)
{
    // The lengths are checked before the comparison, so a file that is too short gives false
    // instead of a read past its end.
    return to <= a.size() && to <= b.size() && std::equal(a.begin() + long(from), a.begin() + long(to), b.begin() + long(from));
}

// The start of the frame that holds byte rate x t, walking the frames of a file's bytes.
std::uint64_t mp3Position(std::vector<std::uint8_t> const& bytes, int kbps, double seconds)
{
    // At 128 kbit/s, 1.0 s is byte 16000. Frames there are 417 or 418 bytes, so 38 of them end
    // near byte 15882 and the 39th would pass the target; the result is the start of that 39th
    // frame. A frame ending exactly on the target is stepped over, and a time past the end gives
    // the end of the last frame whose header could be read.
    std::uint64_t const target = rec::mp3TimeToPosition(kbps, seconds);
    std::uint64_t pos = 0, stream = 0;
    while (pos + 4 <= bytes.size()) {
        auto h = rec::parseMp3FrameHeader(&bytes[pos]);
        if (!h || stream + h->length > target)
            break;
        pos += h->length;
        stream += h->length;
    }
    return pos;
}

}

// Runs four operations on three sample layouts, each in a new Rig, and compares the file with the
// exact runs it should consist of. Since the new audio counts from 0 again, it can be told from
// the old frames on both sides of it.
TEST(AudioControllerAppend, WavOperationsPutEachFrameWhereItBelongs)
{
    // 4 s of counter frames in the record; 1 s of new counter frames (from 0 again) in each operation.
    enum Op { Overwrite, Range, AtEnd, Continue };
    struct Case { Op op; char const* name; };
    for (auto const& f : std::vector<Pcm> { { 8000, 1, 16 }, { 8000, 2, 16 }, { 8000, 2, 32 } })
        for (auto const& [op, opName] : std::vector<Case> {
                 { Overwrite, "overwrite from 1.00085 s" }, { Range, "overwrite 1.00085 to 1.75 s, no timer" },
                 { AtEnd, "append" }, { Continue, "continue a closed recording at 1.00085 s" } }) {
            SCOPED_TRACE(f.name() + ", " + opName);
            Rig rig;
            auto const path = rig.record("rec.wav", kRecFormatWAV, f, 4.0);
            std::size_t const second = f.rate;
            // 1.00085 s falls inside a stereo frame: the write starts on the frame it is in.
            std::size_t const startFrame = (rec::wavTimeToPosition(f.rate, f.channels, f.bits, 1.00085) - 44) / f.frameBytes();
            // 1.00085 x 8000 is 8006.8, and the integer division drops the part frame. The number
            // is the same for every layout because it counts frames, not bytes.
            ASSERT_EQ(startFrame, 8006u);

            std::vector<FrameRun> want;
            std::string expectedCall;
            if (op == Continue) {
                // A paused recording whose file was closed, as the screen leaves it after the slider was touched.
                rig.c->setCurrentFormat("WAV PCM 8kHz");
                // The record was written outside the controller, so the format, channel count and
                // state that a paused recording would have left are set by hand. The state is set
                // last, just before the call that depends on it.
                rig.c->setMChannelsPerFrame(f.channels);
                rig.c->setNeededSettingsByCurrFormat("WAV PCM 8kHz");
                rig.c->setEAudioState(kAudioRecordingClosed);
                rig.c->recordWithfileName(path, 1.00085f, 0);
                expectedCall = "setRecordingResumingState";
            } else if (op == Overwrite) {
                // A stop position of 0 means no range end: the recording goes on until stop().
                rig.c->appendWithfileName_positionStart_positionStop(path, 1.00085f, 0);
                expectedCall = "setAppendState";
            } else if (op == Range) {
                rig.c->appendWithfileName_positionStart_positionStop(path, 1.00085f, 1.75f);
                expectedCall = "setAppendState";
            } else {
                rig.c->appendWithfileName(path);
                expectedCall = "setRecordingState";
            }
            // The screen must have received exactly this one call; the screen tells the kinds of
            // start apart by it.
            ASSERT_EQ(rig.screen.take(), expectedCall);
            EXPECT_EQ(rig.c->eAudioState(), kAudioRecording);
            EXPECT_TRUE(rig.c->isAppending());
            EXPECT_EQ(rig.c->eRecFormat(), kRecFormatWAV);
            EXPECT_EQ(rig.c->mSampleRate(), double(f.rate));
            EXPECT_EQ(rig.c->mChannelsPerFrame(), f.channels);
            EXPECT_EQ(rig.c->bits(), std::int32_t(f.bits));
            EXPECT_EQ(rig.c->recorder()->recFormat(), kRecFormatWAV);
            EXPECT_EQ(rig.screen.recordSource, rig.c->recorder()->queue());
            // The time is in milliseconds of the record, not of the new audio, so it begins at the
            // start position, or at 4000 for an append. The position was passed as a float, and
            // the expected value is widened from the same float to match exactly.
            EXPECT_DOUBLE_EQ(rig.c->getCurrentRecordTime(), op == AtEnd ? 4000.0 : double(1.00085f) * 1000);

            if (op == Range) {
                // Nothing stops the recording for two seconds: the recorder ends the range by itself.
                rig.env.runFor(2.0);
                EXPECT_TRUE(rig.c->recorder()->rangeEnded());
                double const t = rig.c->getCurrentRecordTime();
                EXPECT_GE(t, 1750.0) << "the time reaches the range end, where the screen stops";
                // The time may pass the range end by less than one frame, which is 0.125 ms at
                // 8000 Hz.
                EXPECT_LT(t, 1750.0 + 1000.0 / f.rate);
                rig.env.runFor(1.0);
                EXPECT_EQ(rig.c->getCurrentRecordTime(), t) << "and stands there";
            } else {
                rig.env.runFor(1.0);
            }
            rig.stopAndRestore();
            EXPECT_FALSE(rig.c->isAppending());

            auto const file = readBytes(path);
            // 1.75 s is frame 14000, so the range replaces 14000 - 8006 = 5994 frames.
            std::size_t const rangeEndFrame = (rec::wavTimeToPosition(f.rate, f.channels, f.bits, 1.75f) - 44) / f.frameBytes();
            switch (op) {
            case Overwrite:
            case Continue:
                // In numbers: old frames 0 to 8005, then 8000 new ones counting from 0, then the
                // old frames from 16006 on, 15994 of them. The last run's counter equals its file
                // position, which proves that the old audio was neither moved nor cut, and the
                // total stays 32000.
                want = { { 0, 0, startFrame }, { startFrame, 0, second }, { startFrame + second, std::int64_t(startFrame + second), 4 * second - startFrame - second } };
                break;
            case Range:
                // The same shape as an overwrite, but the old audio resumes at frame 14000
                // although the device ran on well past it.
                want = { { 0, 0, startFrame }, { startFrame, 0, rangeEndFrame - startFrame }, { rangeEndFrame, std::int64_t(rangeEndFrame), 4 * second - rangeEndFrame } };
                break;
            case AtEnd:
                want = { { 0, 0, 4 * second }, { 4 * second, 0, second } };
                break;
            }
            EXPECT_EQ(runsOf(file, f), want);
            auto const h = rec::WavHeader::parse(file.data(), file.size());
            ASSERT_TRUE(h);
            // Both header sizes must follow the file's real length after stop, also where an
            // overwrite left the length unchanged.
            EXPECT_EQ(std::size_t(h->dataSize), file.size() - 44);
            EXPECT_EQ(std::size_t(h->riffSize), file.size() - 8);
            EXPECT_EQ(h->bitsPerSample, f.bits);
            EXPECT_EQ(h->channels, f.channels);
        }
}

// An operation takes over the settings of the file it works on and keeps the user's own aside.
// This checks the saved copy, the settings in force during the recording, and their return
// together with the audio session's rate.
TEST(AudioControllerAppend, SettingsComeBackAfterwards)
{
    Rig rig;
    Pcm const f { 8000, 2, 16 };
    auto const path = rig.record("rec.wav", kRecFormatWAV, f, 1.0);
    // Chosen to differ from the record in format, rate, channels and bit rate, so that a setting
    // left unrestored shows.
    rig.c->setCurrentFormat("MP3 128 kbps 44kHz");
    rig.c->setMChannelsPerFrame(1);

    rig.c->appendWithfileName(path);
    ASSERT_TRUE(rig.c->isAppending());
    auto const* saved = rig.c->pBeforeAppend();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->format, kRecFormatMP3);
    EXPECT_EQ(saved->sampleRate, 44100.0);
    EXPECT_EQ(saved->channels, 1u);
    EXPECT_EQ(saved->bitRate, 128);
    // 8000 Hz x 2 channels x 16 bits is 256000 bits per second.
    EXPECT_EQ(rig.c->bitrate(), 256) << "the file's bit rate in kbit/s";
    EXPECT_EQ(audio::AudioSession::shared().sampleRate(), 8000.0);

    rig.stopAndRestore();
    EXPECT_EQ(rig.c->eRecFormat(), kRecFormatMP3);
    EXPECT_EQ(rig.c->mSampleRate(), 44100.0);
    EXPECT_EQ(rig.c->mChannelsPerFrame(), 1u);
    EXPECT_EQ(rig.c->bitrate(), 128);
    EXPECT_EQ(audio::AudioSession::shared().sampleRate(), 44100.0) << "the session is set up again for them";
    EXPECT_EQ(rig.c->pBeforeAppend(), nullptr);

    // Nothing saved: nothing changes, the session included.
    rig.c->setMSampleRate(22050);
    // With no saved copy this call must do nothing. The rate set by hand stays at 22050 and the
    // session stays at 44100, which shows that the session was not set up again.
    rig.c->appendReverce();
    EXPECT_EQ(rig.c->mSampleRate(), 22050.0);
    EXPECT_EQ(audio::AudioSession::shared().sampleRate(), 44100.0);
}

// Each case is a start that has to be refused without side effects: no screen call, no state
// change, no changed setting, and no changed or created file.
TEST(AudioControllerAppend, StartsThatCannotRecordChangeNothing)
{
    struct Case {
        std::string name;
        std::function<std::string(Rig&)> make;   // the record to start on
        std::int32_t state;
        std::vector<double> rates;               // the session's accepted rates; empty: the default
    };
    auto wav = [](Rig& rig) { return rig.record("rec.wav", kRecFormatWAV, { 22050, 1, 16 }, 0.5); };
    std::vector<Case> const cases {
        { "a 22050 Hz record on a session at 44100 and 48000 Hz only", wav, kAudioStopped, { 44100, 48000 } },
        { "another extension",
          [&wav](Rig& rig) {
              auto const p = wav(rig);
              // A valid WAV record under another name, so the extension is the only reason left to
              // refuse it.
              auto const aac = rig.env.file("rec.aac");
              fnd::FileManager::move(p, aac);
              return aac;
          },
          kAudioStopped, {} },
        { "a missing file", [](Rig& rig) { return rig.env.file("absent.wav"); }, kAudioStopped, {} },
        { "state 3", wav, kAudioPlaybackPaused, {} },
        { "an empty path", [](Rig&) { return std::string(); }, kAudioStopped, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        audio::DeviceProperties props;
        if (!c.rates.empty())
            props.acceptedSampleRates = c.rates;
        Rig rig(props);
        auto const path = c.make(rig);
        // A missing file and an empty path read as no bytes, so the comparison at the end also
        // shows that no audio was written there.
        auto const before = readBytes(path);
        rig.c->setEAudioState(c.state);
        // The three starts share one Rig: a refused start must leave the controller as it was, so
        // the next one meets the same conditions and an effect of an earlier one would show up.
        for (int op = 0; op < 3; ++op) {
            SCOPED_TRACE(op);
            if (op == 0)
                rig.c->appendWithfileName_positionStart_positionStop(path, 0.1f, 0);
            else if (op == 1)
                rig.c->appendWithfileName(path);
            else
                rig.c->insertWithfileName(path, 0.1f);
            EXPECT_EQ(rig.screen.take(), "");
            EXPECT_EQ(rig.c->eAudioState(), c.state);
            EXPECT_FALSE(rig.c->isAppending());
            EXPECT_FALSE(rig.c->isRecording());
            // These are the defaults of a new controller, not the settings of the record, so
            // taking over the file's format before refusing it would be noticed.
            EXPECT_EQ(rig.c->eRecFormat(), kRecFormatMP3);
            EXPECT_EQ(rig.c->mSampleRate(), 44100.0);
            EXPECT_EQ(rig.c->bitrate(), 128);
        }
        EXPECT_EQ(readBytes(path), before);
        // An insert records into this file beside the record, so a refused one must not have
        // created it.
        EXPECT_FALSE(fnd::FileManager::exists(fnd::Locations::documents() + "/insert.wav"));
    }
}

// Builds WAV files with unusual headers by hand and tries both an append and an overwrite on each.
// Refusal has to come before any write, since the file must be the same to the last byte.
TEST(AudioControllerAppend, NonCanonicalWavIsRefusedAndLeftAlone)
{
    // A LIST chunk before the data, an extensible format, and 24-bit samples: each would be garbled by the
    // 44-byte header the recorder writes at stop.
    auto pcm = [](std::uint16_t tag, std::uint16_t bits, std::uint32_t fmtSize, bool list) {
        std::vector<std::uint8_t> b;
        auto put = [&b](std::uint64_t v, int n) {
            // Writes the lowest n bytes of the value, lowest first, as RIFF numbers are stored.
            for (int i = 0; i < n; ++i)
                b.push_back(std::uint8_t(v >> (8 * i)));
        };
        auto tagOf = [&b](char const* t) { b.insert(b.end(), t, t + 4); };
        std::uint32_t const rate = 8000, channels = 1, dataBytes = 8000 * bits / 8;
        tagOf("RIFF");
        // Holds the place of the RIFF size, which is filled in at the end when the length is
        // known.
        put(0, 4);
        tagOf("WAVE");
        tagOf("fmt ");
        put(fmtSize, 4);
        put(tag, 2);
        put(channels, 2);
        put(rate, 4);
        put(rate * channels * bits / 8, 4);
        put(channels * bits / 8, 2);
        put(bits, 2);
        // Fills the format chunk up to its stated size: none for 16, 24 zero bytes for 40.
        for (std::uint32_t i = 16; i < fmtSize; ++i)
            b.push_back(0);
        // These 12 bytes move the samples from byte 44 to byte 56, so a fixed 44-byte header would
        // run into the chunk and the data start would be wrong.
        if (list) {
            tagOf("LIST");
            put(4, 4);
            tagOf("INFO");
        }
        tagOf("data");
        put(dataBytes, 4);
        for (std::uint32_t i = 0; i < dataBytes; ++i)
            b.push_back(std::uint8_t(i * 7));
        // The RIFF size counts everything after its own field, hence the 8 bytes less.
        std::uint32_t const riff = std::uint32_t(b.size() - 8);
        for (int i = 0; i < 4; ++i)
            b[4 + std::size_t(i)] = std::uint8_t(riff >> (8 * i));
        return b;
    };
    struct Case { char const* name; std::vector<std::uint8_t> bytes; };
    for (auto const& c : std::vector<Case> { { "LIST chunk", pcm(1, 16, 16, true) },
                                             { "extensible", pcm(0xFFFE, 16, 40, false) },
                                             { "24-bit", pcm(1, 24, 16, false) } }) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto const path = rig.env.file("odd.wav");
        {
            // The inner block closes the stream, so that all bytes are on disk before the
            // controller opens the file.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<char const*>(c.bytes.data()), long(c.bytes.size()));
        }
        testing::internal::CaptureStderr();
        rig.c->appendWithfileName(path);
        rig.c->appendWithfileName_positionStart_positionStop(path, 0.25f, 0);
        auto const err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rig.screen.take(), "");
        EXPECT_EQ(rig.c->eAudioState(), kAudioStopped);
        EXPECT_FALSE(rig.c->isAppending());
        EXPECT_EQ(readBytes(path), c.bytes) << "not a byte changed";
        if (std::string(c.name) == "LIST chunk") {   // the others are refused before the file is opened
            EXPECT_NE(err.find("Error: not a 44-byte PCM WAV record of this format\n"), std::string::npos) << err;
        }
    }
}

// Follows an insert from end to end: the take is recorded to a file of its own in the record's
// format, the editor joins the two into a third file, and only then are the settings restored.
TEST(AudioControllerAppend, WavInsertTakeIsSplicedByTheEditor)
{
    for (auto const& f : std::vector<Pcm> { { 8000, 1, 16 }, { 8000, 2, 32 } }) {
        SCOPED_TRACE(f.name());
        Rig rig;
        auto const path = rig.record("Memo.WAV", kRecFormatWAV, f, 3.0);
        rig.c->insertWithfileName(path, 1.5f);
        ASSERT_EQ(rig.screen.take(), "setInsertState");
        auto const take = fnd::Locations::documents() + "/insert.wav";
        EXPECT_EQ(rig.c->getFullFileName(), take) << "the letter case of the record's name does not matter";
        EXPECT_EQ(rig.c->bits(), std::int32_t(f.bits));
        rig.env.runFor(1.0);
        // The take is read only after stop, when its header has its final sizes.
        rig.c->stop();

        auto const takeFile = readBytes(take);
        auto const th = rec::WavHeader::parse(takeFile.data(), takeFile.size());
        ASSERT_TRUE(th);
        EXPECT_EQ(th->bitsPerSample, f.bits);
        EXPECT_EQ(th->channels, f.channels);
        EXPECT_EQ(runsOf(takeFile, f), (std::vector<FrameRun> { { 0, 0, f.rate } }));

        AudioEditor::CAudioEditor editor(path.c_str(), take.c_str(), AudioEditor::kindForName(path));
        // The editor gets the layout from its caller, so these must be the record's values; here
        // they equal the take's as well, which the checks above have shown.
        editor.setChannels(int(f.channels));
        editor.setSampleRate(int(f.rate));
        editor.setBitsPerSample(int(f.bits));
        auto const out = path + ".tmp";
        ASSERT_EQ(editor.InsertProcess(1.5, out.c_str()), 0);
        rig.c->appendReverce();
        EXPECT_FALSE(rig.c->isAppending());
        EXPECT_EQ(rig.c->eRecFormat(), kRecFormatMP3);

        // With 3 s at 8000 Hz the cut is at frame 12000: 12000 old frames, 8000 from the take,
        // then the old audio from 12000 on, now at file frame 20000. Nothing is lost, so the
        // lengths add up to 32000.
        std::size_t const s = f.rate, at = 3 * f.rate / 2;
        EXPECT_EQ(runsOf(readBytes(out), f),
                  (std::vector<FrameRun> { { 0, 0, at }, { at, 0, s }, { at + s, std::int64_t(at), 3 * s - at } }));
    }
}

// The take's extension follows the record's in lower case. Another extension gives an empty path,
// and so does a name that merely ends in "mp3" with no dot before it.
TEST(AudioControllerAppend, InsertTakeNames)
{
    AudioTestEnv env;
    auto const docs = fnd::Locations::documents();
    struct Case { char const* name; std::string take; };
    for (auto const& c : std::vector<Case> { { "/x/a.mp3", docs + "/insert.mp3" }, { "/x/a.Mp3", docs + "/insert.mp3" },
                                             { "/x/a.WAV", docs + "/insert.wav" }, { "/x/a.m4a", "" },
                                             { "/x/mp3", "" } }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioController::insertTakePath(c.name), c.take);
    }
}

namespace {

struct Mp3Case {
    Pcm f;
    int kbps;
    std::string name() const { return f.name() + " " + std::to_string(kbps) + " kbps"; }
};

// Checks an MP3 file in two independent ways: the frame walk finds gaps and cut frames, and mpg123
// finds frames that are in place but do not decode. Its output is shown when it objects.
void expectCleanMp3(std::string const& path)
{
    auto const w = walkMp3(path);
    EXPECT_TRUE(w.allValid);
    EXPECT_TRUE(w.endsWhole);
    std::string out;
    EXPECT_TRUE(mpg123DecodesCleanly(path, &out)) << out;
}

}

// MP3 samples can't be matched to a counter, so this compares frame counts and the bytes of the
// old frames. New audio may start and end only on frame boundaries, or the walk in expectCleanMp3
// would break off.
TEST(AudioControllerAppend, Mp3OperationsKeepWholeFramesAndTheOldOnesAroundThem)
{
    enum Op { Overwrite, Range, AtEnd, PastTheEnd };
    for (auto const& mc : std::vector<Mp3Case> { { { 44100, 1, 16 }, 128 }, { { 22050, 2, 16 }, 64 } })
        for (auto const op : { Overwrite, Range, AtEnd, PastTheEnd }) {
            SCOPED_TRACE(mc.name() + " op " + std::to_string(op));
            Rig rig;
            auto const path = rig.record("talk.mp3", kRecFormatMP3, mc.f, 4.0, mc.kbps);
            auto const before = readBytes(path);
            auto const old = walkMp3(path);
            ASSERT_TRUE(old.allValid && old.endsWhole);

            // 60 s lies far beyond the 4 s record, so that start is expected at the file's end,
            // like an append.
            std::uint64_t const start = op == AtEnd || op == PastTheEnd ? before.size() : mp3Position(before, mc.kbps, 1.0);
            std::uint64_t const rangeEnd = mp3Position(before, mc.kbps, 2.0);
            if (op == Overwrite)
                rig.c->appendWithfileName_positionStart_positionStop(path, 1.0f, 0);
            else if (op == Range)
                rig.c->appendWithfileName_positionStart_positionStop(path, 1.0f, 2.0f);
            else if (op == AtEnd)
                rig.c->appendWithfileName(path);
            else
                rig.c->appendWithfileName_positionStart_positionStop(path, 60.0f, 0);
            // Starting past the end still counts as a positioned start for the screen, even though
            // the file grows just as with an append.
            ASSERT_EQ(rig.screen.take(), op == AtEnd ? "setRecordingState" : "setAppendState");
            EXPECT_EQ(rig.c->bitrate(), mc.kbps);
            if (op == AtEnd) {
                EXPECT_NEAR(rig.c->getCurrentRecordTime(), audio::Player::make(path)->duration() * 1000, 1e-6)
                    << "the time starts at the record's length";
            }
            // The range is 1 s long and the device runs for 3, so the recorder must end it without
            // help.
            rig.env.runFor(op == Range ? 3.0 : 1.0);
            if (op == Range) {
                EXPECT_TRUE(rig.c->recorder()->rangeEnded()) << "no timer ran; the recorder stopped writing";
                EXPECT_GE(rig.c->getCurrentRecordTime(), 2000.0);
            }
            rig.stopAndRestore();

            auto const after = readBytes(path);
            expectCleanMp3(path);
            auto const w = walkMp3(path);
            EXPECT_EQ(w.kbps, old.kbps);
            EXPECT_EQ(w.sampleRate, old.sampleRate);
            EXPECT_EQ(w.channels, old.channels);
            EXPECT_TRUE(sameBytes(before, after, 0, start)) << "the old frames before the start are untouched";
            // The old frames after the new ones are the old bytes, moved up to meet them by less than a frame.
            auto const endsWith = [&](std::uint64_t from) {
                std::size_t const tail = before.size() - from;
                return after.size() >= tail && std::equal(before.begin() + long(from), before.end(), after.end() - long(tail));
            };
            if (op == Range) {
                EXPECT_EQ(w.frames, old.frames) << "exactly the range's frames were replaced";
                EXPECT_TRUE(endsWith(rangeEnd)) << "the frames after the range stay";
                EXPECT_LE(after.size(), before.size());
                // Allows the file to shrink by at most 1440 bytes.
                EXPECT_GT(after.size() + 1441, before.size());
            } else if (op == Overwrite) {
                EXPECT_GE(w.frames, old.frames - 1) << "at most the old frame the new ones ran into is lost";
                EXPECT_LE(w.frames, old.frames);
                // The new second ends near 2.0 s, so everything from 2.5 s on must be old audio
                // wherever the seam fell.
                EXPECT_TRUE(endsWith(mp3Position(before, mc.kbps, 2.5)));
                EXPECT_GT(after.size() + 1441, before.size());
            } else {
                // Appended at the real end, even from a time past it: no gap, no overlap, and as many frames as
                // a new recording of that second has.
                auto const second = rig.record("second.mp3", kRecFormatMP3, mc.f, 1.0, mc.kbps);
                EXPECT_EQ(w.frames, old.frames + walkMp3(second).frames);
                EXPECT_EQ(after.size(), before.size() + readBytes(second).size());
                // A frame header right at the old end shows that the first new frame joins the
                // last old one directly.
                EXPECT_EQ(rec::parseMp3FrameHeader(&after[before.size()]).has_value(), true);
            }
        }
}

// The MP3 counterpart of the WAV insert. A cut between frames is not enough here, because a frame
// can take part of its data from the frames before it; the check after the seam covers the frames
// whose source the take has displaced.
TEST(AudioControllerAppend, Mp3InsertTakeIsSplicedByTheEditor)
{
    for (auto const& mc : std::vector<Mp3Case> { { { 44100, 1, 16 }, 128 }, { { 22050, 2, 16 }, 64 } }) {
        SCOPED_TRACE(mc.name());
        Rig rig;
        auto const path = rig.record("Song.mp3", kRecFormatMP3, mc.f, 3.0, mc.kbps);
        auto const old = walkMp3(path);
        rig.c->insertWithfileName(path, 1.0f);
        ASSERT_EQ(rig.screen.take(), "setInsertState");
        auto const take = fnd::Locations::documents() + "/insert.mp3";
        rig.env.runFor(1.0);
        rig.c->stop();
        auto const takeWalk = walkMp3(take);
        EXPECT_EQ(takeWalk.kbps, mc.kbps);
        EXPECT_EQ(takeWalk.sampleRate, int(mc.f.rate));
        EXPECT_EQ(takeWalk.channels, int(mc.f.channels));
        expectCleanMp3(take);

        AudioEditor::CAudioEditor editor(path.c_str(), take.c_str(), AudioEditor::kindForName(path));
        auto const out = path + ".tmp";
        ASSERT_EQ(editor.InsertProcess(1.0, out.c_str()), 0);
        rig.c->appendReverce();
        expectCleanMp3(out);
        // Frames are only added, so those silenced after the seam must still be there and the
        // playing time is the sum of both.
        EXPECT_EQ(walkMp3(out).frames, old.frames + takeWalk.frames);
        auto const a = readBytes(path), b = readBytes(out), t = readBytes(take);
        std::size_t const at = mp3Position(a, mc.kbps, 1.0);
        EXPECT_TRUE(sameBytes(a, b, 0, at));
        EXPECT_TRUE(std::equal(t.begin(), t.end(), b.begin() + long(at))) << "the take follows whole";
        // Then the rest; the frames right after the seam whose bit reservoir reached back into the audio before it
        // are silent (no main data of their own: their side information zero but for how far back they reach, no
        // further than before), their headers and main data as they were.
        ASSERT_EQ(b.size() - at - t.size(), a.size() - at);
        // p walks the old file from the cut and q the joined file from the end of the take; both
        // advance by the same length because a silenced frame keeps its size.
        std::size_t p = at, q = at + t.size();
        while (p + 4 <= a.size()) {
            auto const h = rec::parseMp3FrameHeader(&a[p]);
            ASSERT_TRUE(h);
            // The 4 header bytes and the side information, which is 17 bytes both for mono at
            // 44100 Hz and for stereo at 22050 Hz, so 21 in either case.
            std::size_t const side = 4 + std::size_t(rec::mp3SideInfoBytes(*h));
            // The first frame whose header and side information are unchanged ends the silenced
            // stretch; the rest is compared in one go after the loop.
            if (std::equal(a.begin() + long(p), a.begin() + long(p + side), b.begin() + long(q)))
                break;
            EXPECT_TRUE(std::equal(a.begin() + long(p), a.begin() + long(p + 4), b.begin() + long(q)));
            // Starts at byte 6 because bytes 4 and 5 contain the back reference, which may stay
            // above zero and is checked on the next line.
            EXPECT_TRUE(std::all_of(b.begin() + long(q + 6), b.begin() + long(q + side), [](auto v) { return v == 0; }));
            EXPECT_LT(rec::mp3MainDataBegin(*h, &b[q]), rec::mp3MainDataBegin(*h, &a[p]));
            EXPECT_TRUE(std::equal(a.begin() + long(p + side), a.begin() + long(p + h->length), b.begin() + long(q + side)));
            EXPECT_GT(rec::mp3MainDataBegin(*h, &a[p]), 0) << "only a frame that reaches back is silenced";
            p += h->length;
            q += h->length;
        }
        // Frames of 128 kbit/s at 44100 Hz are at most 418 bytes, so two of them make 836.
        EXPECT_LE(p - at, 2u * 418u) << "a frame or two after the seam at most";
        EXPECT_TRUE(std::equal(a.begin() + long(p), a.end(), b.begin() + long(q))) << "then the rest as it was";
    }
}


TEST(AudioControllerAppend, ClosedRecordingContinuesFromAChosenPosition)
{
    Rig rig;
    Pcm const f { 8000, 1, 16 };
    auto const path = rig.env.file("live.wav");
    rig.c->setCurrentFormat("WAV PCM 8kHz");
    rig.c->setNeededSettingsByCurrFormat("WAV PCM 8kHz");
    rig.screen.recordingPath = path;
    rig.c->reinitAudioSession();
    rig.c->record(kRecFormatWAV, path);
    rig.env.runFor(2.0);
    rig.c->pause();
    // Needed after pause() to close the file; the state becomes kAudioRecordingClosed, which the
    // continuation requires.
    rig.c->setPauseStopRecording();
    ASSERT_EQ(rig.c->eAudioState(), kAudioRecordingClosed);
    // Drops the calls from recording and pausing, so the next check sees only those of the two
    // refused starts.
    rig.screen.take();

    rig.c->appendWithfileName(path);
    rig.c->insertWithfileName(path, 1.0f);
    EXPECT_EQ(rig.screen.take(), "") << "only the continuation acts in state 5";

    rig.c->recordWithfileName(path, 1.0f, 0);
    EXPECT_EQ(rig.screen.take(), "setRecordingResumingState");
    EXPECT_EQ(rig.c->eAudioState(), kAudioRecording);
    EXPECT_EQ(rig.c->ePreviousAudioState(), kAudioRecording);
    EXPECT_TRUE(rig.c->isAppending());
    rig.env.runFor(0.5);
    rig.c->stop();
    EXPECT_TRUE(rig.c->isAppending()) << "until the screen restores the settings";
    rig.c->appendReverce();
    EXPECT_FALSE(rig.c->isAppending());
    EXPECT_EQ(rig.c->eRecFormat(), kRecFormatWAV);
    EXPECT_EQ(rig.c->mSampleRate(), 8000.0);

    // 0.5 s is 4000 new frames from frame 8000 on. They replace old frames 8000 to 11999, and the
    // last 4000 of the 16000 keep their place.
    EXPECT_EQ(runsOf(readBytes(path), f), (std::vector<FrameRun> { { 0, 0, 8000 }, { 8000, 0, 4000 }, { 12000, 12000, 4000 } }));
}

// Covers a range that rounds to nothing: both times fall back to the start of the same frame, so
// there is no whole frame to replace. The recorder must report the end at once, or a screen
// waiting for it would go on showing a recording.
TEST(AudioControllerAppend, Mp3RangeInsideOneFrameWritesNothingAndIsAtItsEnd)
{
    Rig rig;
    auto const path = rig.record("short.mp3", kRecFormatMP3, { 44100, 1, 16 }, 2.0, 128);
    auto const before = readBytes(path);
    // 1.0 s and 1.01 s fall in the same 26 ms frame.
    ASSERT_EQ(mp3Position(before, 128, 1.0), mp3Position(before, 128, 1.01));
    // At 16000 bytes per second the two times are bytes 16000 and 16160, both inside the 39th
    // frame.
    rig.c->appendWithfileName_positionStart_positionStop(path, 1.0f, 1.01f);
    ASSERT_EQ(rig.screen.take(), "setAppendState");
    // Checked before any device time has passed, so the end can't come from audio that arrived.
    EXPECT_TRUE(rig.c->recorder()->rangeEnded());
    EXPECT_GE(rig.c->getCurrentRecordTime(), double(1.01f) * 1000) << "the screen's stop sees the end at once";
    // Audio still arrives for a second after the end; the comparison below shows that none of it
    // reached the file.
    rig.env.runFor(1.0);
    rig.stopAndRestore();
    EXPECT_EQ(readBytes(path), before);
}
