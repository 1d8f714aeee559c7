/*
 * Tests reading and writing of audio files against independent tools. sox and ffmpeg first make a
 * set of fixtures in one temporary directory that the whole suite shares; the reader decodes them
 * to 16-bit PCM, and the samples must equal what the ffmpeg tool decodes from the same file. The
 * writer goes the other way: known samples are written, then checked byte for byte and read back.
 * Tests that write use names of their own, so the fixtures stay unchanged and the tests can run in
 * any order.
 */
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "audio/AudioFile.h"
#include "audio/FileInfo.h"
#include "support/TempDir.h"

using namespace audio;
using audiotest::output;
using audiotest::run;

namespace {

class AudioFileTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. An assertion that fails in run() leaves only
    // run(), so a missing tool is reported for its command and the setup goes on to the next one.
    static void SetUpTestSuite()
    {
        dir = new testing_support::TempDir();
        auto f = [](char const* name) { return dir->file(name); };
        // 1.5 s at 48000 Hz gives 72000 stereo frames. The tests below rely on this rate, channel
        // count and length, and the seek to frame 30000 needs a file longer than that.
        run("sox -n -r 48000 -c 2 -b 16 " + f("src.wav") + " synth 1.5 sine 440 sine 660 gain -6");
        run("sox -n -r 22050 -c 6 -b 16 " + f("six.wav") + " synth 0.5 sine 100 sine 200 sine 300 sine 400 sine 500 sine 600");
        std::string ff = "ffmpeg -v error -y -i " + f("src.wav") + " ";
        run(ff + "-c:a aac " + f("a.m4a"));
        run(ff + "-c:a aac -f mp4 " + f("a.mp4"));
        run(ff + "-c:a aac -f adts " + f("a.aac"));
        run(ff + "-c:a pcm_s16be " + f("a.caf"));
        run(ff + "-c:a alac " + f("alac.caf"));
        run("sox " + f("src.wav") + " " + f("a.aiff"));
        run(ff + "-c:a libmp3lame -b:a 128k " + f("a.mp3"));
        // The extension promises AAC but the content is plain text, so opening it can succeed only
        // if the reader trusts the name. The temporary stream closes at the end of this statement,
        // which puts the bytes on disk.
        std::ofstream(f("notes.m4a")) << "a text file with the wrong name";
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    // Reads until the reader reports zero frames, which is its end of file. The count passed to
    // read() is the room in frames on the way in and the frames delivered on the way out, so it is
    // set again for each pass.
    static std::vector<std::int16_t> readAll(AudioFileReader& r, std::uint32_t chunk = 3000)
    {
        // Sized by the client format, not the file's: six.wav has six channels but is delivered as
        // two.
        auto ch = r.clientFormat().channelsPerFrame;
        std::vector<std::int16_t> all, buf(std::size_t(chunk) * ch);
        for (;;) {
            std::uint32_t n = chunk;
            EXPECT_EQ(r.read(buf.data(), &n), kNoErr);
            if (n == 0)
                return all;
            // Only the delivered part is kept. The 11025 frames of six.wav come as three chunks of
            // 3000 and one of 2025, and the rest of the buffer then still holds old samples.
            all.insert(all.end(), buf.begin(), buf.begin() + std::ptrdiff_t(n * ch));
        }
    }

    // What the ffmpeg tool decodes from the same file, as 16-bit interleaved PCM.
    static std::vector<std::int16_t> reference(std::string const& path, int channels)
    {
        // Raw little-endian samples without a header, so they can be copied straight into 16-bit
        // integers on a little-endian host. If the command fails the result is short or empty, and
        // the caller's comparison fails.
        auto bytes = output("ffmpeg -v error -i " + path + " -ac " + std::to_string(channels) + " -f s16le -");
        std::vector<std::int16_t> s(bytes.size() / 2);
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    }

    static testing_support::TempDir* dir;
};

testing_support::TempDir* AudioFileTest::dir = nullptr;

}

TEST_F(AudioFileTest, DecodesEveryImportFormatToWhatFfmpegDecodes)
{
    struct Case { char const* file; std::uint32_t formatId; };
    for (auto const& [file, id] : std::vector<Case> {
             { "a.m4a", std::uint32_t(fourCC("aac ")) }, { "a.mp4", std::uint32_t(fourCC("aac ")) },
             { "a.aac", std::uint32_t(fourCC("aac ")) }, { "a.caf", kFormatLinearPCM },
             { "alac.caf", std::uint32_t(fourCC("alac")) }, { "a.aiff", kFormatLinearPCM },
             { "src.wav", kFormatLinearPCM }, { "a.mp3", std::uint32_t(fourCC(".mp3")) } }) {
        SCOPED_TRACE(file);
        OSStatus status = -1;
        auto r = AudioFileReader::open(dir->file(file), &status);
        ASSERT_TRUE(r);
        EXPECT_EQ(status, kNoErr);
        EXPECT_EQ(r->fileDataFormat().formatId, id);
        // Compressed or big-endian, each file must be delivered in the same client format, with
        // the source's rate and channels.
        EXPECT_EQ(r->clientFormat(), StreamDescription::linearPCM(48000, 2, 16));
        auto got = readAll(*r);
        auto want = reference(dir->file(file), 2);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        // Lossy encoders may pad the sound to whole codec frames, so the length may be off by up
        // to 0.05 s, which is 2400 frames.
        EXPECT_NEAR(r->duration(), 1.5, 0.05);
    }
}

TEST_F(AudioFileTest, MixesMoreThanTwoChannelsDownToTwo)
{
    OSStatus status;
    auto r = AudioFileReader::open(dir->file("six.wav"), &status);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fileDataFormat().channelsPerFrame, 6u);
    EXPECT_EQ(r->clientFormat().channelsPerFrame, 2u);
    auto got = readAll(*r);
    // 0.5 s at 22050 Hz is 11025 frames, now with two samples each.
    EXPECT_EQ(got.size(), 11025u * 2);
    EXPECT_TRUE(got == reference(dir->file("six.wav"), 2));
}

TEST_F(AudioFileTest, SeeksToAFrame)
{
    // Only lossless files are used here.
    for (auto const* file : { "a.aiff", "a.caf", "src.wav", "alac.caf" }) {
        SCOPED_TRACE(file);
        OSStatus status;
        auto whole = AudioFileReader::open(dir->file(file), &status);
        auto all = readAll(*whole);
        auto r = AudioFileReader::open(dir->file(file), &status);
        ASSERT_EQ(r->seek(30000), kNoErr);
        EXPECT_EQ(r->tell(), 30000);
        std::vector<std::int16_t> buf(2000);
        std::uint32_t n = 1000;
        ASSERT_EQ(r->read(buf.data(), &n), kNoErr);
        ASSERT_EQ(n, 1000u);
        // Positions are in frames but the vector holds samples: frame 30000 of a stereo file
        // starts at sample 60000, and 1000 frames are 2000 samples.
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), all.begin() + 60000));
        ASSERT_EQ(r->seek(0), kNoErr);
        EXPECT_TRUE(readAll(*r) == all) << "back to the start";
    }
}

TEST_F(AudioFileTest, OpenFailuresSayWhy)
{
    struct Case { std::string path; OSStatus status; };
    // A directory counts as not found, just like a missing path.
    for (auto const& [path, want] : std::vector<Case> {
             { dir->file("missing.m4a"), kErrFileNotFound }, { dir->path(), kErrFileNotFound },
             { dir->file("notes.m4a"), kErrFileType } }) {
        SCOPED_TRACE(path);
        OSStatus status = kNoErr;
        EXPECT_FALSE(AudioFileReader::open(path, &status));
        EXPECT_EQ(status, want);
    }
}

TEST_F(AudioFileTest, WritesCafWithSamplesFromByte4880AndWavWithTheRecordHeader)
{
    auto format = StreamDescription::linearPCM(48000, 2, 16);
    // One second of stereo. The product wraps at 16 bits, so i = 5000 gives 35000, stored as
    // -30536; neighbouring samples differ, and a lost or swapped one shows.
    std::vector<std::int16_t> frames(48000 * 2);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = std::int16_t(i * 7);
    for (auto container : { AudioFileWriter::Container::Caf, AudioFileWriter::Container::Wav }) {
        bool caf = container == AudioFileWriter::Container::Caf;
        SCOPED_TRACE(caf ? "caf" : "wav");
        auto path = dir->file(caf ? "out.caf" : "out.wav");
        std::ofstream(path) << "an older file";
        OSStatus status;
        auto w = AudioFileWriter::create(path, container, format, &status);
        ASSERT_TRUE(w);
        ASSERT_EQ(w->write(frames.data(), 24000), kNoErr);
        // 24000 frames are 48000 samples, so the second half starts at that index.
        ASSERT_EQ(w->write(frames.data() + 48000, 24000), kNoErr);
        EXPECT_EQ(testing_support::readAll(path), "an older file") << "replaced only when closed";
        ASSERT_EQ(w->close(), kNoErr);

        auto bytes = testing_support::readAll(path);
        // The whole size is checked too: 4880 + 192000 bytes for CAF and 44 + 192000 for WAV, so
        // nothing may follow the samples.
        std::size_t offset = caf ? 4880 : 44;
        ASSERT_EQ(bytes.size(), offset + frames.size() * 2);
        EXPECT_EQ(std::memcmp(bytes.data() + offset, frames.data(), frames.size() * 2), 0);
        auto info = readFileInfo(path);
        ASSERT_TRUE(info);
        EXPECT_DOUBLE_EQ(info->duration, 1.0);
        EXPECT_EQ(info->channels, 2);
        auto r = AudioFileReader::open(path, &status);
        ASSERT_TRUE(r);
        EXPECT_TRUE(readAll(*r) == frames) << "an independent reader agrees";
    }
    auto untouched = dir->file("kept.wav");
    std::ofstream(untouched) << "keep";
    {
        // The inner scope destroys the writer without close() before the file is looked at.
        OSStatus status;
        auto w = AudioFileWriter::create(untouched, AudioFileWriter::Container::Wav, format, &status);
        ASSERT_TRUE(w);
        w->write(frames.data(), 100);
    }
    EXPECT_EQ(testing_support::readAll(untouched), "keep") << "a writer never closed leaves the file as it was";
    OSStatus status;
    EXPECT_FALSE(AudioFileWriter::create(dir->file("x.wav"), AudioFileWriter::Container::Wav,
                                         StreamDescription::linearPCM(48000, 2, 32), &status));
    EXPECT_EQ(status, kErrFormatUnsupported);
    // A directory that does not exist is reported by create() itself, not by the first write.
    EXPECT_FALSE(AudioFileWriter::create("/nonexistent/x.wav", AudioFileWriter::Container::Wav, format, &status));
    EXPECT_EQ(status, kErrIO);
}
