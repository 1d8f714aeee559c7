/*
 * Runs AQRecorder on synthetic input and checks the files it leaves on disk. AudioTestEnv supplies
 * the input and a place for files, and runFor lets a number of seconds of audio pass. By default
 * the input is a counter that numbers every sample, so a lost, repeated or swapped sample breaks
 * the run that counterRunStart looks for; MP3 tests that decode the result use a sine and outside
 * tools instead. Failures are injected per audio queue call through the synthetic configuration.
 * Each test makes its environment before its recorder, so the recorder is destroyed first.
 */
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "AudioChecks.h"
#include "AudioTestEnv.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "VORNMurmurcase/audio/record/Mp3Frames.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"
#include "foundation/FileManager.h"

using namespace audio_checks;

namespace {

// Sample layout of a WAV case. A frame is one sample for each channel: 2 channels of 16 bits make
// 4 bytes, 2 channels of 32 bits make 8.
struct Pcm {
    std::uint32_t rate;
    unsigned channels;
    unsigned bits;
    std::string name() const
    {
        return std::to_string(rate) + " Hz " + std::to_string(channels) + " ch " + std::to_string(bits) + " bit";
    }
    std::size_t frameBytes() const { return channels * bits / 8; }
};

// The samples are frames [first, first + n) of the counter, for some first frame; answers it (-1 when not).
std::int64_t counterRunStart(std::vector<std::int64_t> const& s, Pcm const& f)
{
    // Refuses an empty list as well as one that ends inside a frame.
    if (s.size() < f.channels || s.size() % f.channels)
        return -1;
    // The counter wraps at the sample width, so the answer is known only modulo that range: 65536
    // frames for 16-bit mono, 32768 for 16-bit stereo. A stereo run starting at sample -2 reads as
    // 65534, which is frame 32767.
    std::uint64_t const mod = f.bits == 16 ? 65536 : (1ull << 32);
    std::uint64_t const first = std::uint64_t(s[0]) % mod;
    if (first % f.channels)
        return -1;   // the run does not start on a left sample
    // Unsigned subtraction lets the run cross the wrap: from 32767 to -32768 the difference modulo
    // 65536 is 1, as between any other neighbours.
    for (std::size_t i = 1; i < s.size(); ++i)
        if ((std::uint64_t(s[i]) - std::uint64_t(s[i - 1])) % mod != 1)
            return -1;
    return std::int64_t(first / f.channels);
}

rec::WavHeader headerOf(std::vector<std::uint8_t> const& file)
{
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. An unreadable
    // header is reported here and the caller goes on with a default one.
    auto h = rec::WavHeader::parse(file.data(), file.size());
    EXPECT_TRUE(h);
    return h.value_or(rec::WavHeader {});
}

}

TEST(AQRecorder, NewWavHoldsEveryCounterFrameInOrder)
{
    for (auto const& f : std::vector<Pcm> { { 8000, 1, 16 }, { 44100, 2, 16 }, { 24000, 1, 32 }, { 48000, 2, 32 } }) {
        SCOPED_TRACE(f.name());
        AudioTestEnv env;
        AQRecorder r;
        auto const path = env.file("new.wav");
        // A start answers 0 for success. The fifth argument is the bit rate in kbps, which the WAV
        // tests pass as 0; the last is the bits per sample.
        ASSERT_EQ(r.StartRecord(kRecFormatWAV, path, f.rate, f.channels, 0, int(f.bits)), 0);
        EXPECT_TRUE(r.running());
        env.runFor(0.5);
        EXPECT_DOUBLE_EQ(r.GetCurrentTime2(), 500.0) << "each full half-second buffer adds exactly 500 ms";
        env.runFor(1.0);
        EXPECT_DOUBLE_EQ(r.GetCurrentTime2(), 1500.0);
        r.StopRecord();
        EXPECT_FALSE(r.running());
        // Stopping resets the current time to 0, and the length of the finished recording stays
        // readable through GetFullTime. Both are in milliseconds, whereas runFor takes seconds.
        EXPECT_EQ(r.GetCurrentTime2(), 0.0);
        EXPECT_DOUBLE_EQ(r.GetFullTime(), 1500.0);

        auto const file = readBytes(path);
        // 1.5 s is exactly three half-second buffers, so the size can be compared exactly. For
        // 44100 Hz stereo at 16 bits that is 3 * 22050 * 4 = 264600 bytes of audio after the
        // 44-byte header, and a RIFF size of 264636.
        std::size_t const data = 3 * (f.rate / 2) * f.frameBytes();
        ASSERT_EQ(file.size(), 44 + data);
        auto const h = headerOf(file);
        EXPECT_EQ(h.riffSize, std::int32_t(36 + data));
        EXPECT_EQ(h.dataSize, std::int32_t(data));
        EXPECT_EQ(h.channels, f.channels);
        EXPECT_EQ(h.sampleRate, f.rate);
        EXPECT_EQ(h.bitsPerSample, f.bits);
        EXPECT_EQ(h.byteRate, f.rate * f.frameBytes());
        EXPECT_EQ(h.blockAlign, f.frameBytes());
        auto const s = samplesOf(file, 44, file.size(), f.bits);
        EXPECT_EQ(counterRunStart(s, f), 0) << "frame 0 first, then every frame and channel in order";
    }
}

TEST(AQRecorder, StopKeepsEverythingCapturedUpToIt)
{
    // 3.27 s is inside the seventh half-second buffer: the partly filled one must reach the file.
    for (auto const& f : std::vector<Pcm> { { 44100, 1, 16 }, { 44100, 2, 16 }, { 8000, 1, 32 }, { 48000, 2, 32 } }) {
        SCOPED_TRACE(f.name());
        AudioTestEnv env;
        AQRecorder r;
        auto const path = env.file("tail.wav");
        ASSERT_EQ(r.StartRecord(kRecFormatWAV, path, f.rate, f.channels, 0, int(f.bits)), 0);
        env.runFor(3.27);
        r.StopRecord();
        auto const file = readBytes(path);
        ASSERT_GE(file.size(), 44u);
        auto const frames = std::int64_t((file.size() - 44) / f.frameBytes());
        // At 44100 Hz this is about 144207 frames with 441 of tolerance. Six full buffers alone
        // hold 132300, so a recorder that drops the partly filled seventh fails by a wide margin.
        auto const expected = std::int64_t(3.27 * f.rate);
        EXPECT_LE(std::abs(frames - expected), std::int64_t(f.rate / 100)) << "within one 10 ms block of the stop";
        EXPECT_EQ(counterRunStart(samplesOf(file, 44, file.size(), f.bits), f), 0);
        EXPECT_EQ(std::size_t(headerOf(file).dataSize), file.size() - 44);
    }
}

TEST(AQRecorder, Mp3StopKeepsTheLastFramesAtEveryRate)
{
    struct Case { std::uint32_t rate; unsigned channels; int kbps; };
    for (auto const& c : std::vector<Case> { { 44100, 1, 128 }, { 22050, 1, 64 }, { 48000, 2, 192 }, { 8000, 1, 16 } }) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels));
        AudioTestEnv env(audio::SyntheticConfig::forever(AudioTestEnv::sine(440, -10)));
        AQRecorder r;
        auto const path = env.file("tail.mp3");
        ASSERT_EQ(r.StartRecord(kRecFormatMP3, path, c.rate, c.channels, c.kbps, 16), 0);
        env.runFor(3.27);
        r.StopRecord();
        auto const w = walkMp3(path);
        ASSERT_TRUE(w.allValid);
        ASSERT_TRUE(w.endsWhole);
        // Decoded by mpg123 to raw mono samples; no gapless trimming, so the encoder's delay and its padding of
        // the last frame come on top of the input.
        int status = -1;
        auto const pcm = run("mpg123 -q -m -e s16 -s '" + path + "' | wc -c", &status);
        ASSERT_EQ(status, 0);
        // wc counts bytes and a decoded sample has two. The -m switch mixes stereo down to mono,
        // so the result counts sample frames whatever the channels of the file.
        double const decoded = std::stod(pcm) / 2;
        double const input = 3.27 * c.rate;
        // An MP3 frame holds 1152 samples per channel from 32000 Hz up and 576 below. At 44100 Hz
        // the accepted range is therefore about 143766 to 147616 samples for 144207 of input, and
        // at 8000 Hz about 26080 to 28417 for 26160.
        double const frame = c.rate >= 32000 ? 1152 : 576;
        EXPECT_GE(decoded, input - double(c.rate) / 100) << "every captured sample is in the file";
        EXPECT_LE(decoded, input + 1105 + 2 * frame) << "no more than the encoder's delay and padding on top";
        std::string out;
        EXPECT_TRUE(mpg123DecodesCleanly(path, &out)) << out;
    }
}

TEST(AQRecorder, WavStoppedBeforeAnyBufferIsTheBareHeader)
{
    AudioTestEnv env;
    AQRecorder r;
    auto const path = env.file("empty.wav");
    ASSERT_EQ(r.StartRecord(kRecFormatWAV, path, 44100, 1, 0, 16), 0);
    r.StopRecord();
    auto const file = readBytes(path);
    ASSERT_EQ(file.size(), 44u);
    // The RIFF size leaves out the first 8 bytes of the file, so a header without audio states 44
    // - 8 = 36.
    EXPECT_EQ(headerOf(file).riffSize, 36);
    EXPECT_EQ(headerOf(file).dataSize, 0);
}

TEST(AQRecorder, ClosedGateKeepsTheFileAtItsHeader)
{
    AudioTestEnv env;
    AQRecorder r;
    // The gate can be closed before the start and stays closed through it: the recorder runs, but
    // neither the file nor the recorded time grows.
    r.setGateClosed(true);
    auto const path = env.file("gated.wav");
    ASSERT_EQ(r.StartRecord(kRecFormatWAV, path, 8000, 1, 0, 16), 0);
    env.runFor(2.0);
    EXPECT_EQ(r.GetCurrentTime2(), 0.0);
    r.setGateClosed(false);
    env.runFor(0.5);
    EXPECT_DOUBLE_EQ(r.GetCurrentTime2(), 500.0);
    r.StopRecord();
    auto const file = readBytes(path);
    ASSERT_EQ(file.size(), 44u + 8000u);
    // The input keeps counting behind the closed gate, so the first kept frame is number 16000,
    // two seconds in. Buffers held back and written later would start the run at 0. The number is
    // below 65536, so the 16-bit wrap cannot blur it.
    EXPECT_EQ(counterRunStart(samplesOf(file, 44, file.size(), 16), { 8000, 1, 16 }), 2 * 8000)
        << "the gated buffers are dropped, not delayed";
}

TEST(AQRecorder, PauseAndResumeContinueTheSameFile)
{
    AudioTestEnv env;
    AQRecorder r;
    Pcm const f { 8000, 2, 16 };
    auto const path = env.file("paused.wav");
    ASSERT_EQ(r.StartRecord(kRecFormatWAV, path, f.rate, f.channels, 0, 16), 0);
    env.runFor(1.0);
    r.PauseRecord();
    double const atPause = r.GetCurrentTime2();
    env.runFor(1.0);
    EXPECT_EQ(r.GetCurrentTime2(), atPause) << "nothing is recorded while paused";
    // ResumeRecord answers 1 for success and 0 for failure, the reverse of the start calls, where
    // 0 means success.
    EXPECT_EQ(r.ResumeRecord(), 1);
    env.runFor(1.0);
    EXPECT_GE(r.GetCurrentTime2(), atPause + 1000.0);
    r.StopRecord();
    auto const file = readBytes(path);
    auto const h = headerOf(file);
    EXPECT_EQ(std::size_t(h.dataSize), file.size() - 44);
    EXPECT_EQ((file.size() - 44) % f.frameBytes(), 0u);
    // One second of 16-bit stereo at 8000 Hz is 32000 bytes. Just this part, recorded before the
    // pause, must be an unbroken count; the rest is checked for whole frames and a matching
    // header.
    auto const first = samplesOf(file, 44, 44 + 8000 * 4, 16);
    EXPECT_EQ(counterRunStart(first, f), 0);
}

TEST(AQRecorder, ContinuingAWavOverwritesFromTheFramePositionAndKeepsTheRest)
{
    for (auto const& f : std::vector<Pcm> { { 8000, 1, 16 }, { 8000, 2, 16 }, { 8000, 2, 32 } }) {
        SCOPED_TRACE(f.name());
        AudioTestEnv env;
        auto const path = env.file("cont.wav");
        {
            AQRecorder first;
            ASSERT_EQ(first.StartRecord(kRecFormatWAV, path, f.rate, f.channels, 0, int(f.bits)), 0);
            env.runFor(4.0);
            first.StopRecord();
        }
        auto const before = readBytes(path);
        ASSERT_EQ(before.size(), 44 + 4 * f.rate * f.frameBytes());

        // A time whose byte offset falls inside a stereo frame.
        float const start = 1.00085f;
        AQRecorder r;
        ASSERT_EQ(r.StartAppendWithPosition(kRecFormatWAV, path, f.rate, f.channels, 0, start, 0, int(f.bits)), 0);
        // StartAppendWithPosition sets the clock from its start time by itself; StartAppend
        // instead continues from what SetCurrentTime2 was given.
        EXPECT_NEAR(r.GetCurrentTime2(), 1000.85, 1e-3);
        env.runFor(1.0);
        r.StopRecord();

        auto const after = readBytes(path);
        // Must be an ASSERT: the std::equal calls below take no end for the second file and would
        // read past a shorter one. The header sizes that follow have to describe the whole file,
        // not the point where the new audio stopped.
        ASSERT_EQ(after.size(), before.size()) << "continuing inside a file never shrinks or grows it";
        auto const h = headerOf(after);
        EXPECT_EQ(std::size_t(h.dataSize), after.size() - 44);
        EXPECT_EQ(std::size_t(h.riffSize), after.size() - 8);

        std::size_t const pos = rec::wavTimeToPosition(f.rate, f.channels, f.bits, start);
        ASSERT_EQ((pos - 44) % f.frameBytes(), 0u);
        // One second was recorded, two whole buffers, so the new audio ends well inside the
        // four-second file and old audio remains on both sides of it.
        std::size_t const newEnd = pos + f.rate * f.frameBytes();
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + long(pos), after.begin())) << "old audio before";
        EXPECT_TRUE(std::equal(before.begin() + long(newEnd), before.end(), after.begin() + long(newEnd)))
            << "old audio after the new second";
        // Any starting frame is accepted here; the check is that the run is unbroken and begins on
        // a left sample.
        EXPECT_GE(counterRunStart(samplesOf(after, pos, newEnd, f.bits), f), 0)
            << "the new audio is whole frames, left before right";
    }
}

TEST(AQRecorder, AppendingAddsAfterTheEnd)
{
    AudioTestEnv env;
    Pcm const f { 8000, 2, 16 };
    auto const path = env.file("app.wav");
    {
        AQRecorder first;
        ASSERT_EQ(first.StartRecord(kRecFormatWAV, path, f.rate, f.channels, 0, 16), 0);
        env.runFor(1.0);
        first.StopRecord();
    }
    AQRecorder r;
    // The setter takes seconds and the getter answers milliseconds: 1.0 set here plus one recorded
    // second reads as 2000.
    r.SetCurrentTime2(1.0);
    ASSERT_EQ(r.StartAppend(kRecFormatWAV, path, f.rate, f.channels, 0, 16), 0);
    env.runFor(1.0);
    EXPECT_DOUBLE_EQ(r.GetCurrentTime2(), 2000.0);
    r.StopRecord();
    auto const file = readBytes(path);
    std::size_t const second = f.rate * f.frameBytes();
    ASSERT_EQ(file.size(), 44 + 2 * second);
    EXPECT_EQ(std::size_t(headerOf(file).dataSize), 2 * second);
    EXPECT_EQ(counterRunStart(samplesOf(file, 44, 44 + second, 16), f), 0);
    EXPECT_GE(counterRunStart(samplesOf(file, 44 + second, file.size(), 16), f), 0);
}

TEST(AQRecorder, Mp3RecordsAreWholeValidFrames)
{
    struct Case { std::uint32_t rate; unsigned channels; int kbps; };
    for (auto const& c : std::vector<Case> { { 44100, 1, 128 }, { 22050, 2, 64 }, { 8000, 1, 8 }, { 48000, 2, 320 },
                                             { 64000, 1, 96 } }) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + "/" + std::to_string(c.kbps));
        AudioTestEnv env(audio::SyntheticConfig::forever(AudioTestEnv::sine(440, -10)));
        AQRecorder r;
        auto const path = env.file("rec.mp3");
        ASSERT_EQ(r.StartRecord(kRecFormatMP3, path, c.rate, c.channels, c.kbps, 16), 0);
        env.runFor(2.0);
        r.StopRecord();
        auto const w = walkMp3(path);
        EXPECT_GT(w.frames, 10);
        EXPECT_TRUE(w.allValid);
        EXPECT_TRUE(w.endsWhole);
        auto const p = ffprobe(path);
        // The file is compared with its own frame headers, not with the requested settings,
        // because a request need not be a rate MP3 has: 64000 Hz is above the format's highest,
        // 48000 Hz.
        EXPECT_EQ(p.sampleRate, w.sampleRate);
        EXPECT_EQ(p.bitRate, w.kbps * 1000L);
        std::string out;
        EXPECT_TRUE(mpg123DecodesCleanly(path, &out)) << out;
    }
}

TEST(AQRecorder, Mp3ShorterThanAFrameIsEmpty)
{
    AudioTestEnv env;
    AQRecorder r;
    auto const path = env.file("none.mp3");
    ASSERT_EQ(r.StartRecord(kRecFormatMP3, path, 44100, 1, 128, 16), 0);
    r.StopRecord();
    // Unlike a WAV, an MP3 has no header of its own, so stopping before the first frame leaves a
    // file that exists with zero bytes.
    EXPECT_TRUE(fnd::FileManager::exists(path));
    EXPECT_TRUE(readBytes(path).empty());
}

TEST(AQRecorder, StartFailuresAnswerTheirCodeAndLeaveItIdle)
{
    using audio::QueueCall;
    // succeedFirst is the number of calls that go through before the injected error. With 1 for
    // AllocateBuffer the second allocation fails, and with 2 for EnqueueBuffer the third enqueue
    // does, so the start must also undo the steps that had already succeeded.
    struct Case { QueueCall call; int succeedFirst; char const* line; };
    for (auto const& c : std::vector<Case> {
             { QueueCall::NewInput, 0, "Error: AudioQueueNewInput failed ('tst!')\n" },
             { QueueCall::AllocateBuffer, 1, "Error: AudioQueueAllocateBuffer failed ('tst!')\n" },
             { QueueCall::EnqueueBuffer, 2, "Error: AudioQueueEnqueueBuffer failed ('tst!')\n" },
             { QueueCall::Start, 0, "Error: AudioQueueStart failed ('tst!')\n" } }) {
        SCOPED_TRACE(c.line);
        auto config = audio::SyntheticConfig::forever(AudioTestEnv::counter());
        config.failures.push_back({ c.call, audio::kErrInjected, c.succeedFirst });
        AudioTestEnv env(config);
        AQRecorder r;
        testing::internal::CaptureStderr();
        // Code 3 stands for a failed queue call; inputs and files that are refused answer 1, as
        // the next test shows.
        EXPECT_EQ(r.StartRecord(kRecFormatWAV, env.file("f.wav"), 8000, 1, 0, 16), 3);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.line), std::string::npos);
        EXPECT_FALSE(r.running());
        EXPECT_EQ(r.queue(), nullptr);

        // The same recorder is used again with a configuration free of failures. Anything left
        // from the failed start would show in the second file, which must hold exactly one
        // half-second buffer, 4000 frames of 2 bytes.
        env.configure(audio::SyntheticConfig::forever(AudioTestEnv::counter()));
        ASSERT_EQ(r.StartRecord(kRecFormatWAV, env.file("g.wav"), 8000, 1, 0, 16), 0) << "the next start begins idle";
        env.runFor(0.5);
        r.StopRecord();
        EXPECT_EQ(readBytes(env.file("g.wav")).size(), 44u + 8000u);
    }
}

TEST(AQRecorder, RefusesFilesAndInputsItCannotTake)
{
    AudioTestEnv env;
    // Each row breaks one condition: a missing folder, three channels, 24 bits, a rate too high, a
    // rate of 0, and 32 bits for MP3, although 32 bits is accepted for WAV.
    struct Case { RECFORMAT format; std::string path; double rate; unsigned channels; int bits; int code; };
    for (auto const& c : std::vector<Case> {
             { kRecFormatWAV, env.file("missing/folder/a.wav"), 44100, 1, 16, 1 },
             { kRecFormatWAV, env.file("a.wav"), 44100, 3, 16, 1 },
             { kRecFormatWAV, env.file("a.wav"), 44100, 1, 24, 1 },
             { kRecFormatWAV, env.file("a.wav"), 96000, 1, 16, 1 },
             { kRecFormatWAV, env.file("a.wav"), 0, 1, 16, 1 },
             { kRecFormatMP3, env.file("a.mp3"), 44100, 1, 32, 1 } }) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.rate) + " " + std::to_string(c.channels) + " " + std::to_string(c.bits));
        AQRecorder r;
        EXPECT_EQ(r.StartRecord(c.format, c.path, c.rate, c.channels, 128, c.bits), c.code);
        EXPECT_FALSE(r.running());
        EXPECT_EQ(r.queue(), nullptr);
        EXPECT_EQ(r.StartAppend(c.format, c.path, c.rate, c.channels, 128, c.bits), 1);
    }
    // A refused start must leave no file behind, not even an empty one.
    EXPECT_FALSE(fnd::FileManager::exists(env.file("a.wav")));
    EXPECT_FALSE(fnd::FileManager::exists(env.file("a.mp3")));
    AQRecorder r;
    // Neither way of continuing creates a missing file; both answer 1.
    EXPECT_EQ(r.StartAppendWithPosition(kRecFormatWAV, env.file("absent.wav"), 8000, 1, 0, 1.0f, 0, 16), 1);
    EXPECT_EQ(r.StartAppend(kRecFormatWAV, env.file("absent.wav"), 8000, 1, 0, 16), 1);
}

TEST(AQRecorder, PauseResumeAndCallbackFailuresArePrinted)
{
    using audio::QueueCall;
    // runsOn says whether time still advances after PauseRecord. Only a failed Pause call leaves
    // it running; a failed Flush is printed and the pause holds all the same. Start has
    // succeedFirst 1 because StartRecord uses up the first call, which leaves the failure for
    // ResumeRecord and its answer of 0.
    struct Case { QueueCall call; int succeedFirst; char const* line; bool runsOn; int resume; };
    for (auto const& c : std::vector<Case> {
             { QueueCall::Pause, 0, "Error: PauseRecord failed ('tst!')\n", true, 1 },
             { QueueCall::Flush, 0, "Error: AudioQueueFlush failed ('tst!')\n", false, 1 },
             { QueueCall::Start, 1, "Error: ResumeRecord failed ('tst!')\n", false, 0 } }) {
        SCOPED_TRACE(c.line);
        auto config = audio::SyntheticConfig::forever(AudioTestEnv::counter());
        config.failures.push_back({ c.call, audio::kErrInjected, c.succeedFirst });
        AudioTestEnv env(config);
        AQRecorder r;
        ASSERT_EQ(r.StartRecord(kRecFormatWAV, env.file("p.wav"), 8000, 1, 0, 16), 0);
        env.runFor(0.5);
        // One capture spans both the pause and the resume, since the expected line comes from
        // either of them depending on the case.
        testing::internal::CaptureStderr();
        r.PauseRecord();
        double const t = r.GetCurrentTime2();
        env.runFor(1.0);
        EXPECT_EQ(r.GetCurrentTime2() > t, c.runsOn) << "a failed pause leaves the recording running";
        EXPECT_EQ(r.ResumeRecord(), c.resume);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.line), std::string::npos);
        r.StopRecord();
    }

    auto config = audio::SyntheticConfig::forever(AudioTestEnv::counter());
    // Starting enqueues three buffers: a failure after two breaks the start, as tested above,
    // while after three the start succeeds. The fourth enqueue happens during recording, when a
    // filled buffer is handed back, so the error is printed there and no caller receives a code.
    config.failures.push_back({ QueueCall::EnqueueBuffer, audio::kErrInjected, 3 });
    AudioTestEnv env(config);
    AQRecorder r;
    ASSERT_EQ(r.StartRecord(kRecFormatWAV, env.file("e.wav"), 8000, 1, 0, 16), 0);
    testing::internal::CaptureStderr();
    env.runFor(0.5);
    r.StopRecord();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: AudioQueueEnqueueBuffer failed ('tst!')\n"),
              std::string::npos);
}

TEST(AQRecorder, WavStopsTakingAudioAtTheLongestHeaderLength)
{
    AudioTestEnv env;
    auto const path = env.file("long.wav");
    auto const max = rec::maxWavFileLength(2);
    {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Room for one half-second buffer of 8000 bytes, and 4000 bytes of the next.
        auto const h = rec::WavHeader::make(1, 8000, 16, max - 12000).bytes();
        ASSERT_EQ(pwrite(fd, h.data(), h.size(), 0), 44);
        // Extends the file to its stated length without writing the audio; the added bytes read as
        // zeros.
        ASSERT_EQ(ftruncate(fd, off_t(max - 12000)), 0);
        ::close(fd);
    }
    AQRecorder r;
    ASSERT_EQ(r.StartAppend(kRecFormatWAV, path, 8000, 1, 0, 16), 0);
    env.runFor(0.5);
    // The first 8000-byte buffer fits and leaves 4000 bytes free. The second is cut to those 4000,
    // which sets isFull and brings the file to exactly the maximum length.
    EXPECT_FALSE(r.isFull());
    env.runFor(0.5);
    EXPECT_TRUE(r.isFull());
    r.StopRecord();
    EXPECT_EQ(fnd::FileManager::attributes(path)->size, max);
}

TEST(AQRecorder, FailedQueueStopStillFinishesTheFile)
{
    auto config = audio::SyntheticConfig::forever(AudioTestEnv::counter());
    config.failures.push_back({ audio::QueueCall::Stop, audio::kErrInjected, 0 });
    AudioTestEnv env(config);
    AQRecorder r;
    auto const path = env.file("s.wav");
    ASSERT_EQ(r.StartRecord(kRecFormatWAV, path, 8000, 1, 0, 16), 0);
    env.runFor(1.0);
    testing::internal::CaptureStderr();
    r.StopRecord();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: AudioQueueStop failed ('tst!')\n"), std::string::npos);
    EXPECT_FALSE(r.running());
    EXPECT_EQ(r.queue(), nullptr);
    auto const file = readBytes(path);
    // Even when the queue refuses to stop, both half-second buffers are in the file, the header
    // states their 16000 bytes, and the recorder has let go of the queue.
    EXPECT_EQ(file.size(), 44u + 16000u);
    EXPECT_EQ(headerOf(file).dataSize, 16000);
}

TEST(AQRecorder, AppendingStartsAfterTheLastWholeFrame)
{
    // A stereo WAV with half a sample frame at its end, and an MP3 whose last frame was cut short.
    AudioTestEnv env;
    Pcm const f { 8000, 2, 16 };
    auto const wav = env.file("cut.wav");
    {
        AQRecorder first;
        ASSERT_EQ(first.StartRecord(kRecFormatWAV, wav, f.rate, f.channels, 0, 16), 0);
        env.runFor(1.0);
        first.StopRecord();
    }
    ASSERT_EQ(::truncate(wav.c_str(), off_t(44 + 8000 * 4 + 2)), 0);
    AQRecorder r;
    ASSERT_EQ(r.StartAppend(kRecFormatWAV, wav, f.rate, f.channels, 0, 16), 0);
    env.runFor(0.5);
    r.StopRecord();
    auto const file = readBytes(wav);
    // Writing begins at byte 32044, over the 2 stray bytes, which gives 48044 bytes in all.
    // Writing at the old end would give 48046 and put each new left sample in a right sample's
    // place.
    ASSERT_EQ(file.size(), 44u + 12000u * 4u) << "the stray half frame is written over";
    EXPECT_EQ(counterRunStart(samplesOf(file, 44, 44 + 8000 * 4, 16), f), 0);
    EXPECT_EQ(counterRunStart(samplesOf(file, 44 + 8000 * 4, file.size(), 16), f), 0)
        << "the new frames start with the left sample";

    auto const mp3 = env.file("cut.mp3");
    {
        AQRecorder first;
        ASSERT_EQ(first.StartRecord(kRecFormatMP3, mp3, 44100, 1, 128, 16), 0);
        env.runFor(1.0);
        first.StopRecord();
    }
    auto const whole = readBytes(mp3);
    // A frame at 128 kbps and 44100 Hz is 417 or 418 bytes long, so cutting 100 bytes damages the
    // last frame and no other.
    ASSERT_EQ(::truncate(mp3.c_str(), off_t(whole.size() - 100)), 0);
    std::size_t lastWhole = 0;   // the start of the frame that was cut
    // Walks the uncut copy frame by frame and stops at the first frame that reaches beyond the
    // cut. Four bytes must remain at each step because that is the length of a frame header.
    // Everything before lastWhole has to survive the append unchanged.
    for (std::size_t pos = 0; pos + 4 <= whole.size();) {
        auto const h = rec::parseMp3FrameHeader(&whole[pos]);
        ASSERT_TRUE(h);
        if (pos + h->length > whole.size() - 100)
            break;
        pos += h->length;
        lastWhole = pos;
    }
    AQRecorder m;
    ASSERT_EQ(m.StartAppend(kRecFormatMP3, mp3, 44100, 1, 128, 16), 0);
    env.runFor(1.0);
    m.StopRecord();
    auto const after = readBytes(mp3);
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + long(lastWhole), after.begin()));
    auto const w = walkMp3(mp3);
    EXPECT_TRUE(w.allValid);
    EXPECT_TRUE(w.endsWhole);
    std::string out;
    EXPECT_TRUE(mpg123DecodesCleanly(mp3, &out)) << out;
}

TEST(AQRecorder, ContinuingOrAppendingAFileWithAnInfoFrameCountsFromItsAudioAndRenewsIt)
{
    // ffmpeg with libmp3lame writes an ID3v2 tag, then an Info frame that states the frame count.
    AudioTestEnv env(audio::SyntheticConfig::forever(AudioTestEnv::sine(660, -10)));
    auto const wav = env.file("src.wav");
    run("sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 3 sine 440 gain -6");
    double const frame = 1152.0 / 44100;
    struct Case { char const* name; bool append; double expected; };
    // The source lasts 3 s. Appending one second makes 4; continuing at 1 s for half a second
    // overwrites the middle, so the length stays 3.
    for (auto const& c : std::vector<Case> { { "append", true, 4.0 }, { "continue at 1 s", false, 3.0 } }) {
        SCOPED_TRACE(c.name);
        auto const path = env.file(std::string(c.append ? "append" : "continue") + ".mp3");
        run("ffmpeg -v error -y -i '" + wav + "' -c:a libmp3lame -b:a 128k '" + path + "'");
        auto const before = readBytes(path);
        // The source must decode without complaint first, so that a complaint after recording can
        // be laid to the recorder.
        ASSERT_EQ(mpg123Complaints(path), "");
        AQRecorder r;
        int const started = c.append ? r.StartAppend(kRecFormatMP3, path, 44100, 1, 128, 16)
                                     : r.StartAppendWithPosition(kRecFormatMP3, path, 44100, 1, 128, 1.0f, 0, 16);
        ASSERT_EQ(started, 0);
        env.runFor(c.append ? 1.0 : 0.5);
        r.StopRecord();
        EXPECT_EQ(mpg123Complaints(path), "") << "no stale frame count, no broken frame";
        // ffprobe takes the length from the Info frame: it must state the file as it is now (the old frame count
        // read 3 s after the append), give or take both encoders' delay and padding.
        double const seconds = ffprobe(path).duration;
        // A frame lasts about 0.026 s, so the append case accepts roughly 3.97 to 4.13 s.
        EXPECT_GE(seconds, c.expected - frame);
        EXPECT_LE(seconds, c.expected + 5 * frame);
        if (!c.append) {
            // The continuation starts at the frame holding byte 16000 of the audio frames, the Info frame not
            // counted: every byte from the first audio frame up to there is as it was.
            std::size_t p = 0;
            // Looks for the first frame sync, 0xFF followed by a byte whose top three bits are
            // set. A tag at the start is skipped in one step: its size is stored as four 7-bit
            // bytes after a header of 10, so size bytes 0, 0, 2, 1 mean 257 and the search goes on
            // at 267. Otherwise it moves one byte at a time.
            while (p + 4 <= before.size() && !(before[p] == 0xFF && (before[p + 1] & 0xE0) == 0xE0))
                p += before[p] == 'I' && p == 0 ? 10 + (std::size_t(before[6]) << 21 | std::size_t(before[7]) << 14
                                                         | std::size_t(before[8]) << 7 | before[9]) : 1;
            auto const info = rec::parseMp3FrameHeader(&before[p]);
            ASSERT_TRUE(info);
            // One second at 128 kbps is 128000 / 8 = 16000 bytes. The walk counts from the frame
            // after the Info frame and stops before the one that would pass 16000: with frames of
            // 417 or 418 bytes, 38 frames of old audio stay.
            std::size_t const audio = p + info->length, at = [&] {
                std::size_t q = audio, stream = 0;
                while (true) {
                    auto const h = rec::parseMp3FrameHeader(&before[q]);
                    if (!h || stream + h->length > 16000)
                        return q;
                    q += h->length;
                    stream += h->length;
                }
            }();
            auto const after = readBytes(path);
            ASSERT_GT(after.size(), at + 4);
            // The comparison starts after the Info frame, which is expected to change because it
            // is renewed with the new frame count.
            EXPECT_TRUE(std::equal(before.begin() + long(audio), before.begin() + long(at), after.begin() + long(audio)));
            // 400 bytes lie within a single frame. They must differ because the new input is a 660
            // Hz tone and the source file a 440 Hz one.
            EXPECT_FALSE(std::equal(before.begin() + long(at), before.begin() + long(at + 400), after.begin() + long(at)))
                << "new audio from there";
        }
    }
}
