/*
 * Feeds known samples through RecordSink and compares the file on disk, the reported times and the
 * error state with values worked out by hand. The usual order is openFile, then
 * writeWavHeaderAtStart for WAV or createEncoder for MP3, then process for each buffer, and finish
 * before the file is read back. WAV tests use counter samples, which can be computed again for any
 * frame and channel, so a lost or shifted frame shows up. MP3 data cannot be compared with its
 * input, so those tests walk the frames and run outside decoders over them.
 */
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "AudioChecks.h"
#include "VORNMurmurcase/audio/record/RecordSink.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"
#include "support/TempDir.h"

using namespace rec;
using namespace audio_checks;

namespace {

// Half-second buffers of counter samples, as the capture queue hands them over.
struct CounterFeed {
    SinkFormat format;
    // Runs on from one buffer to the next, so a buffer the sink drops leaves a visible gap in the
    // file's sequence.
    std::uint64_t frame = 0;

    std::vector<std::uint8_t> next(std::uint32_t frames)
    {
        // Frames times channels times sample bytes: 4000 mono frames of 16 bits take 8000 bytes.
        std::vector<std::uint8_t> b(frames * format.channels * format.bits / 8);
        for (std::uint32_t i = 0; i < frames; ++i, ++frame)
            for (unsigned c = 0; c < format.channels; ++c) {
                if (format.bits == 16) {
                    auto v = counter16(frame, c, format.channels);
                    // Channels are interleaved. In 16-bit stereo, channel 1 of the buffer's third
                    // frame (i = 2) lies at byte (2 * 2 + 1) * 2 = 10.
                    std::memcpy(&b[(i * format.channels + c) * 2], &v, 2);
                } else {
                    auto v = counter32(frame, c, format.channels);
                    std::memcpy(&b[(i * format.channels + c) * 4], &v, 4);
                }
            }
        return b;
    }
};

// Channel c gets 440 + 220 * c Hz, so left and right differ in stereo. The peak of 12000 stays
// well inside the 16-bit range.
std::vector<std::int16_t> sine(std::uint32_t rate, unsigned channels, double seconds)
{
    std::vector<std::int16_t> s(std::size_t(rate * seconds) * channels);
    for (std::size_t i = 0; i < s.size() / channels; ++i)
        for (unsigned c = 0; c < channels; ++c)
            s[i * channels + c] = std::int16_t(12000 * std::sin(2 * M_PI * (440.0 + 220 * c) * double(i) / rate));
    return s;
}

// Checks that the data of a WAV file are exactly frames [0, frames) of the counter source.
void expectCounterData(std::vector<std::uint8_t> const& file, SinkFormat const& f, std::uint64_t firstFrame,
                       std::uint64_t frames, std::size_t offset = 44)
{
    std::size_t const bps = f.bits / 8;
    // Guards the reads below. A failed assertion leaves only this helper, at the first wrong
    // sample, and the calling test goes on.
    ASSERT_GE(file.size(), offset + frames * f.channels * bps);
    for (std::uint64_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < f.channels; ++c) {
            // Frame i of the checked stretch must hold source frame firstFrame + i. The offset is
            // separate, so data that follow a gap can be checked too.
            std::size_t at = offset + (i * f.channels + c) * bps;
            if (f.bits == 16) {
                std::int16_t v;
                std::memcpy(&v, &file[at], 2);
                ASSERT_EQ(v, counter16(firstFrame + i, c, f.channels)) << "frame " << i << " channel " << c;
            } else {
                std::int32_t v;
                std::memcpy(&v, &file[at], 4);
                ASSERT_EQ(v, counter32(firstFrame + i, c, f.channels)) << "frame " << i << " channel " << c;
            }
        }
}

}

TEST(RecordSink, WavFrameMapAndHeaderForRatesChannelsAndBits)
{
    testing_support::TempDir dir;
    for (auto const& f : std::vector<SinkFormat> {
             { kRecFormatWAV, 8000, 1, 16, 0 }, { kRecFormatWAV, 44100, 2, 16, 0 },
             { kRecFormatWAV, 22050, 1, 32, 0 }, { kRecFormatWAV, 48000, 2, 32, 0 } }) {
        SCOPED_TRACE(std::to_string(f.sampleRate) + "/" + std::to_string(f.channels) + "/" + std::to_string(f.bits));
        // One path serves all four formats. The third file (132344 bytes) is shorter than the
        // second (264644), so Create has to drop the old content for the size check to hold.
        auto const path = dir.file("rec.wav");
        RecordSink sink;
        ASSERT_TRUE(sink.openFile(path, RecordSink::Open::Create, f));
        ASSERT_TRUE(sink.writeWavHeaderAtStart());
        CounterFeed feed { f };
        std::uint32_t const half = f.sampleRate / 2;
        for (int i = 0; i < 3; ++i) {
            auto b = feed.next(half);
            sink.process(b.data(), b.size());
        }
        // Time is counted in frames: at 8000 Hz, three buffers of 4000 make 12000 frames, or 1500
        // ms. Both times agree because the file began empty.
        EXPECT_DOUBLE_EQ(sink.currentTimeMs.load(), 1500.0);
        EXPECT_DOUBLE_EQ(sink.fullTimeMs.load(), 1500.0);
        sink.finish();

        auto const file = readBytes(path);
        // For 8000 Hz mono at 16 bits this is 3 * 4000 * 2 = 24000 bytes.
        std::uint64_t const dataBytes = 3ull * half * f.channels * f.bits / 8;
        ASSERT_EQ(file.size(), 44 + dataBytes);
        auto h = WavHeader::parse(file.data(), file.size());
        ASSERT_TRUE(h);
        // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count.
        EXPECT_EQ(h->riffSize, std::int32_t(36 + dataBytes));
        EXPECT_EQ(h->dataSize, std::int32_t(dataBytes));
        EXPECT_EQ(h->channels, f.channels);
        EXPECT_EQ(h->sampleRate, f.sampleRate);
        EXPECT_EQ(h->bitsPerSample, f.bits);
        EXPECT_EQ(h->blockAlign, f.channels * f.bits / 8);
        expectCounterData(file, f, 0, 3ull * half);
        auto p = ffprobe(path);
        EXPECT_EQ(p.sampleRate, int(f.sampleRate));
        EXPECT_EQ(p.channels, int(f.channels));
        EXPECT_NEAR(p.duration, 1.5, 0.001);
    }
}

TEST(RecordSink, ClosedGateDropsBuffersAndTime)
{
    testing_support::TempDir dir;
    SinkFormat const f { kRecFormatWAV, 8000, 1, 16, 0 };
    RecordSink sink;
    ASSERT_TRUE(sink.openFile(dir.file("g.wav"), RecordSink::Open::Create, f));
    ASSERT_TRUE(sink.writeWavHeaderAtStart());
    CounterFeed feed { f };
    auto a = feed.next(4000);
    sink.process(a.data(), a.size());
    sink.gateClosed = true;
    // The feed still moves on, using up frames 4000 to 7999 that must not reach the file.
    auto dropped = feed.next(4000);
    sink.process(dropped.data(), dropped.size());
    // Still the 4000 frames from before the gate closed, at 8000 Hz.
    EXPECT_DOUBLE_EQ(sink.currentTimeMs.load(), 500.0);
    sink.gateClosed = false;
    auto c = feed.next(4000);
    sink.process(c.data(), c.size());
    sink.finish();
    auto const file = readBytes(dir.file("g.wav"));
    ASSERT_EQ(file.size(), 44u + 16000u);
    expectCounterData(file, f, 0, 4000);
    // The third buffer follows the first directly: source frame 8000 sits 8000 data bytes in,
    // after 4000 samples of two bytes.
    expectCounterData(file, f, 8000, 4000, 44 + 8000);
}

TEST(RecordSink, GainSaturatesAndTruncates)
{
    // Results outside the range stick at its ends: 20 * 1639 = 32780 becomes 32767. Fractions are
    // cut toward zero, so 4.5 becomes 4 and -4.5 becomes -4.
    struct Case { float gain; std::int16_t in, out; };
    for (auto const& c : std::vector<Case> {
             { 2.0f, 20000, 32767 }, { 2.0f, -20000, -32768 }, { 2.0f, 1000, 2000 }, { 1.5f, 3, 4 },
             { 1.5f, -3, -4 }, { 20.0f, 1639, 32767 }, { 1.0f, 1234, 1234 } }) {
        // Long enough for the vector path and its scalar tail.
        std::vector<std::int16_t> s(19, c.in);
        applyGain(s.data(), s.size(), c.gain);
        for (std::size_t i = 0; i < s.size(); ++i)
            EXPECT_EQ(s[i], c.out) << c.gain << " x " << c.in << " at " << i;
    }
    // The same rules for 32 bits: 3000000000 is cut to the maximum, and 10.5 becomes 10.
    std::int32_t w[3] = { 2000000000, -2000000000, 7 };
    applyGain(w, 3, 1.5f);
    EXPECT_EQ(w[0], 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int.
    EXPECT_EQ(w[1], -2147483647 - 1);
    EXPECT_EQ(w[2], 10);
}

TEST(RecordSink, GainAppliesOnlyAboveOneWithoutInputGain)
{
    testing_support::TempDir dir;
    SinkFormat const f { kRecFormatWAV, 8000, 1, 16, 0 };
    // Only the first row changes the samples. With a settable input gain the sink leaves them
    // alone, and a factor of 1 or less never makes them quieter.
    struct Case { float gain; bool settable; std::int16_t expected; };
    for (auto const& c : std::vector<Case> { { 2.0f, false, 2000 }, { 2.0f, true, 1000 }, { 1.0f, false, 1000 },
                                             { 0.5f, false, 1000 } }) {
        // The sink keeps a pointer to this value, so it is declared first and outlives the sink.
        std::atomic<float> gain { c.gain };
        RecordSink sink;
        sink.gain = &gain;
        sink.inputGainSettable = c.settable;
        ASSERT_TRUE(sink.openFile(dir.file("gain.wav"), RecordSink::Open::Create, f));
        ASSERT_TRUE(sink.writeWavHeaderAtStart());
        std::vector<std::int16_t> s(100, 1000);
        sink.process(s.data(), s.size() * 2);
        sink.finish();
        auto file = readBytes(dir.file("gain.wav"));
        std::int16_t v;
        // Byte 98 of the data is sample 49, in the middle of the buffer.
        std::memcpy(&v, &file[44 + 98], 2);
        EXPECT_EQ(v, c.expected) << c.gain << (c.settable ? " settable" : "");
    }
}

TEST(RecordSink, WavSizesFollowTheFileWhileRecording)
{
    testing_support::TempDir dir;
    SinkFormat const f { kRecFormatWAV, 8000, 2, 16, 0 };
    RecordSink sink;
    auto const path = dir.file("live.wav");
    ASSERT_TRUE(sink.openFile(path, RecordSink::Open::Create, f));
    ASSERT_TRUE(sink.writeWavHeaderAtStart());
    CounterFeed feed { f };
    std::uint64_t length = 44;
    for (int i = 0; i < 12; ++i) {   // six seconds, the process "dies" without finishing
        auto b = feed.next(4000);
        sink.process(b.data(), b.size());
        length += b.size();
        // Read while the sink still has the file open, so each process call must have put its
        // bytes in the file by the time it returns.
        auto file = readBytes(path);
        ASSERT_EQ(file.size(), length);
        auto h = WavHeader::parse(file.data(), file.size());
        ASSERT_TRUE(h);
        // Never more than a few seconds behind, and never past the end of the file.
        EXPECT_GT(h->dataSize, 0);
        EXPECT_LE(std::uint64_t(h->dataSize), length - 44);
        // At 8000 stereo frames of 4 bytes, a second takes 32000 bytes; the header may lag by two
        // seconds at most.
        EXPECT_GE(std::uint64_t(h->dataSize) + 2 * 32000, length - 44);
        EXPECT_EQ(h->riffSize, h->dataSize + 36);
    }
    EXPECT_EQ(ffprobe(path).channels, 2) << "a reader can open the unfinished file";
}

TEST(RecordSink, WavStopsAtTheLongestLengthItsHeaderCanState)
{
    testing_support::TempDir dir;
    SinkFormat const f { kRecFormatWAV, 44100, 2, 16, 0 };
    auto const path = dir.file("big.wav");
    // The argument is the size of one frame: two channels of 16 bits.
    auto const max = maxWavFileLength(4);
    {
        // A sparse file a little short of the limit, with a header.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // The header states the same length that ftruncate gives the file, leaving room for 4000
        // bytes, or 1000 frames.
        auto const h = WavHeader::make(2, 44100, 16, max - 4000).bytes();
        ASSERT_EQ(pwrite(fd, h.data(), h.size(), 0), 44);
        ASSERT_EQ(ftruncate(fd, off_t(max - 4000)), 0);
        ::close(fd);
    }
    RecordSink sink;
    // Opened at its end, the file already has a header, so writeWavHeaderAtStart is not called.
    ASSERT_TRUE(sink.openFile(path, RecordSink::Open::AtEnd, f));
    CounterFeed feed { f };
    // Half a second is 22050 frames, of which just the first 1000 fit.
    auto b = feed.next(22050);
    sink.process(b.data(), b.size());
    EXPECT_TRUE(sink.full.load());
    // The frames already in the file when it was opened do not count towards the current time.
    EXPECT_NEAR(sink.currentTimeMs.load(), 1000.0 * 1000 / 44100, 1e-9) << "only the frames written count";
    // Once full is set, a further buffer must change neither the header nor the last frame.
    auto more = feed.next(22050);
    sink.process(more.data(), more.size());
    sink.finish();

    int fd = ::open(path.c_str(), O_RDONLY);
    std::uint8_t hb[44];
    ASSERT_EQ(pread(fd, hb, 44, 0), 44);
    // The last four bytes below the limit are one stereo frame, number 999 when counting from 0.
    std::int16_t tail[2];
    ASSERT_EQ(pread(fd, tail, 4, off_t(max - 4)), 4);
    ::close(fd);
    auto h = WavHeader::parse(hb, 44);
    ASSERT_TRUE(h);
    EXPECT_EQ(std::uint64_t(h->riffSize), max - 8);
    EXPECT_EQ(std::uint64_t(h->dataSize), max - 44);
    // The header's sizes are signed 32-bit values here, so a limit set too high would turn up as a
    // negative number.
    EXPECT_GT(h->riffSize, 0);
    EXPECT_EQ(tail[0], counter16(999, 0, 2)) << "the last whole frame that fits";
    EXPECT_EQ(tail[1], counter16(999, 1, 2));
}

TEST(RecordSink, Mp3StreamOfWholeValidFrames)
{
    testing_support::TempDir dir;
    // The stream's rate and bit rate as written; 64 kHz is not an MP3 rate, so the encoder resamples to 48 kHz.
    struct Case { std::uint32_t rate; unsigned channels; int kbps; int streamRate; };
    for (auto const& c : std::vector<Case> { { 44100, 1, 128, 44100 }, { 44100, 2, 128, 44100 }, { 8000, 1, 8, 8000 },
                                             { 22050, 2, 64, 22050 }, { 48000, 2, 320, 48000 }, { 64000, 1, 96, 48000 },
                                             { 11025, 1, 32, 11025 } }) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + "/" + std::to_string(c.kbps));
        SinkFormat const f { kRecFormatMP3, c.rate, c.channels, 16, c.kbps };
        auto const path = dir.file("rec.mp3");
        RecordSink sink;
        ASSERT_TRUE(sink.openFile(path, RecordSink::Open::Create, f));
        ASSERT_TRUE(sink.createEncoder());
        auto s = sine(c.rate, c.channels, 3.0);
        // Counts samples of all channels, not frames; process takes bytes, hence the factor of 2
        // below. At 11025 Hz the division gives 5512, and after six such buffers std::min leaves a
        // last one of 3 samples.
        std::size_t const half = c.rate / 2 * c.channels;
        for (std::size_t at = 0; at < s.size(); at += half)
            sink.process(s.data() + at, std::min(half, s.size() - at) * 2);
        // Time follows the input's rate, so 64 kHz input that is resampled still counts 3000 ms.
        EXPECT_NEAR(sink.currentTimeMs.load(), 3000.0, 1e-6);
        sink.finish();
        EXPECT_EQ(sink.encoderErrors.load(), 0);

        auto w = walkMp3(path);
        EXPECT_GT(w.frames, 10);
        EXPECT_TRUE(w.allValid);
        EXPECT_TRUE(w.endsWhole) << "the file ends with the last whole frame";
        EXPECT_EQ(w.sampleRate, c.streamRate);
        EXPECT_EQ(w.kbps, c.kbps);
        auto p = ffprobe(path);
        EXPECT_EQ(p.codec, "mp3");
        EXPECT_EQ(p.sampleRate, c.streamRate);
        EXPECT_EQ(p.bitRate, c.kbps * 1000L);
        // All 3 s are in the file, plus at most the encoder's delay and two frames of padding.
        double const frame = c.streamRate >= 32000 ? 1152 : 576;
        EXPECT_GE(p.duration, 3.0);
        EXPECT_LE(p.duration, 3.0 + (1105 + 2 * frame) / c.streamRate);
        std::string out;
        EXPECT_TRUE(mpg123DecodesCleanly(path, &out)) << out;
    }
}

TEST(RecordSink, Mp3ShorterThanOneFrameKeepsItsSamples)
{
    // The encoder is flushed at the end: even less than one frame of input becomes whole frames.
    testing_support::TempDir dir;
    SinkFormat const f { kRecFormatMP3, 44100, 1, 16, 128 };
    RecordSink sink;
    auto const path = dir.file("short.mp3");
    ASSERT_TRUE(sink.openFile(path, RecordSink::Open::Create, f));
    ASSERT_TRUE(sink.createEncoder());
    // The frame size is asked for after createEncoder, and one sample less keeps the input short
    // of a full frame.
    auto const s = sine(44100, 1, double(sink.lameFrameSize() - 1) / 44100);
    sink.process(const_cast<std::int16_t*>(s.data()), s.size() * 2);
    sink.finish();
    auto const w = walkMp3(path);
    // The encoder's delay pushes the end of the input into a second frame.
    EXPECT_GE(w.frames, 2);
    EXPECT_TRUE(w.allValid);
    EXPECT_TRUE(w.endsWhole);
    std::string out;
    EXPECT_TRUE(mpg123DecodesCleanly(path, &out)) << out;
}

// The first five refused rows each differ from the first accepted one in a single field: channels,
// bits or rate. MP3 takes 16-bit samples only, and a format value that is neither WAV nor MP3 is
// refused even with fields that would suit MP3.
TEST(RecordSink, RefusesInputItCannotTake)
{
    struct Case { SinkFormat f; bool ok; };
    for (auto const& [f, ok] : std::vector<Case> {
             { { kRecFormatWAV, 44100, 1, 16, 0 }, true }, { { kRecFormatWAV, 64000, 2, 32, 0 }, true },
             { { kRecFormatMP3, 48000, 2, 16, 128 }, true }, { { kRecFormatWAV, 44100, 3, 16, 0 }, false },
             { { kRecFormatWAV, 44100, 0, 16, 0 }, false }, { { kRecFormatWAV, 44100, 1, 24, 0 }, false },
             { { kRecFormatWAV, 96000, 1, 16, 0 }, false }, { { kRecFormatWAV, 0, 1, 16, 0 }, false },
             { { kRecFormatMP3, 44100, 1, 32, 128 }, false }, { { RECFORMAT(1), 44100, 1, 16, 128 }, false } }) {
        EXPECT_EQ(isSupportedInput(f), ok) << f.format << " " << f.sampleRate << " " << f.channels << " " << f.bits;
    }
}

TEST(RecordSink, AFailedWriteLeavesACleanPrefixAndReportsIt)
{
    // 4000-frame buffers at 8000 Hz; the limit falls inside a sample frame of the third buffer.
    for (auto const& f : std::vector<SinkFormat> { { kRecFormatWAV, 8000, 1, 16, 0 }, { kRecFormatWAV, 8000, 2, 32, 0 } }) {
        SCOPED_TRACE(std::to_string(f.channels) + " ch " + std::to_string(f.bits) + " bit");
        testing_support::TempDir dir;
        auto const path = dir.file("limited.wav");
        std::size_t const frameBytes = f.channels * f.bits / 8;
        RecordSink sink;
        ASSERT_TRUE(sink.openFile(path, RecordSink::Open::Create, f));
        ASSERT_TRUE(sink.writeWavHeaderAtStart());
        CounterFeed feed { f };
        {
            // In mono at 16 bits the limit is 20045 bytes. Two buffers end at 16044, so the third
            // gets 2000 frames and one odd byte in, and that byte has to go again.
            FileSizeLimit limit(44 + 10000 * frameBytes + 1);
            // The fourth and fifth buffers arrive after the failure and must add neither data nor
            // time.
            for (int i = 0; i < 5; ++i) {
                auto b = feed.next(4000);
                sink.process(b.data(), b.size());
            }
        }
        EXPECT_EQ(sink.writeError.load(), EFBIG);
        EXPECT_DOUBLE_EQ(sink.currentTimeMs.load(), 1250.0) << "the time of the 10000 frames written";
        // The limit has been lifted by now, so the header can be brought in line with the 10000
        // frames kept.
        sink.finish();
        auto const file = readBytes(path);
        ASSERT_EQ(file.size(), 44 + 10000 * frameBytes) << "whole sample frames only";
        expectCounterData(file, f, 0, 10000);
        auto const h = WavHeader::parse(file.data(), file.size());
        ASSERT_TRUE(h);
        EXPECT_EQ(std::size_t(h->dataSize), 10000 * frameBytes);
        EXPECT_NEAR(ffprobe(path).duration, 1.25, 1e-3);
    }
}

TEST(RecordSink, AFailedMp3WriteKeepsTheWholeFramesBeforeIt)
{
    testing_support::TempDir dir;
    SinkFormat const f { kRecFormatMP3, 44100, 1, 16, 128 };
    auto s = sine(44100, 1, 3.0);
    auto record = [&](std::string const& path, RecordSink& sink) {
        ASSERT_TRUE(sink.openFile(path, RecordSink::Open::Create, f));
        ASSERT_TRUE(sink.createEncoder());
        // 3 s are 132300 samples, exactly six pieces of 22050, so the end iterator below never
        // passes the end of s.
        for (std::size_t at = 0; at < s.size(); at += 22050) {
            // Each piece is a copy, because process takes a buffer it may change and both
            // recordings need the same input.
            std::vector<std::int16_t> b(s.begin() + std::ptrdiff_t(at), s.begin() + std::ptrdiff_t(at + 22050));
            sink.process(b.data(), b.size() * 2);
        }
    };
    // An unlimited recording of the same input is the reference for the limited one.
    RecordSink whole;
    record(dir.file("whole.mp3"), whole);
    whole.finish();
    RecordSink limited;
    {
        FileSizeLimit limit(20000);   // inside a frame, after about 1.2 s of frames
        record(dir.file("limited.mp3"), limited);
    }
    EXPECT_EQ(limited.writeError.load(), EFBIG);
    // Called with the limit lifted: what the encoder still holds must not be added after the gap,
    // which the upper size bound and the comparison below would show.
    limited.finish();
    auto const a = readBytes(dir.file("whole.mp3"));
    auto const b = readBytes(dir.file("limited.mp3"));
    auto const w = walkMp3(dir.file("limited.mp3"));
    EXPECT_TRUE(w.allValid);
    EXPECT_TRUE(w.endsWhole);
    // At 128 kbps a frame is about 418 bytes, so 47 whole frames, some 19640 bytes, fit under the
    // limit.
    ASSERT_GT(b.size(), 18000u);
    ASSERT_LE(b.size(), 20000u);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin())) << "the frames written are the stream's first ones";
    // After a failed write the time covers the frames in the file, not the input taken: 47 frames
    // of 1152 samples are about 1227.8 ms.
    EXPECT_NEAR(limited.currentTimeMs.load(), w.frames * 1152 * 1000.0 / 44100, 1e-6);
    std::string out;
    EXPECT_TRUE(mpg123DecodesCleanly(dir.file("limited.mp3"), &out)) << out;
}
