/*
 * Runs the audio file conversion on real files made with ffmpeg and sox, and checks the WAV and
 * MP3 results by their headers, frames, duration and loudness. Sources live in one temporary
 * folder and outputs in another, so a listing of the output side shows whether a conversion left
 * anything behind. The last test calls the PCM to MP3 step directly and therefore sets
 * conv::sampleRate and conv::numChannels itself, the shared state that step works from.
 */
#include "VORNMurmurcase/audio/convert/FileConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "../AudioChecks.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"
#include "foundation/Locations.h"
#include "support/TempDir.h"

using testing_support::readAll;
using testing_support::TempDir;

namespace {

// The app's sandbox inside a temporary folder, so that the temporary CAF files land where the test can see them.
class FileConversion : public testing::Test {
protected:
    // The sandbox is set before tmp() is asked for, so that the folder created is the one inside
    // m_sandbox.
    void SetUp() override
    {
        fnd::Locations::setSandboxForTesting(m_sandbox.path());
        std::filesystem::create_directories(fnd::Locations::tmp());
        std::filesystem::create_directories(records());
    }
    // The sandbox location is static and outlives the fixture object, so it is replaced here,
    // while m_sandbox still exists.
    void TearDown() override { fnd::Locations::setSandboxForTesting(""); }

    std::string records() const { return m_sandbox.file("records"); }
    std::string fixture(std::string const& name) const { return m_fixtures.file(name); }

    // Makes a fixture with a shell command line; `OUT` stands for its path.
    std::string make(std::string const& name, std::string command) const
    {
        std::string const path = fixture(name);
        // Only the first `OUT` is replaced, and a command without one makes replace() throw. The
        // quotes keep a path with spaces in one shell word.
        command.replace(command.find("OUT"), 3, "'" + path + "'");
        int status = 0;
        auto const output = audio_checks::run(command, &status);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(status, 0) << command << "\n" << output;
        return path;
    }

    // Everything left in the records and temporary folders.
    std::set<std::string> leftovers() const
    {
        // Full paths, one level deep. A test compares the whole set, so an unexpected file fails
        // it just as a missing one does.
        std::set<std::string> names;
        for (auto const& dir : { records(), fnd::Locations::tmp() })
            for (auto const& e : std::filesystem::directory_iterator(dir))
                names.insert(e.path().string());
        return names;
    }

    TempDir m_sandbox;
    TempDir m_fixtures;
};

// Mean absolute sample of each channel of a 16-bit WAV record.
std::vector<double> channelLevels(std::string const& wavPath, unsigned channels)
{
    auto const bytes = readAll(wavPath);
    std::vector<double> sum(channels, 0);
    std::size_t frames = 0;
    for (std::size_t at = 44; at + 2 * channels <= bytes.size(); at += 2 * channels, ++frames)
        for (unsigned c = 0; c < channels; ++c) {
            // Rebuilds a little-endian signed sample: bytes 18 fc make 0xfc18, which is -1000 and
            // adds 1000 to the sum. The absolute value is taken as a double, so -32768 fits too.
            auto const lo = std::uint8_t(bytes[at + 2 * c]), hi = std::uint8_t(bytes[at + 2 * c + 1]);
            sum[c] += std::abs(double(std::int16_t(std::uint16_t(lo | (hi << 8)))));
        }
    // Dividing by at least 1 makes a file without frames report level 0 instead of NaN.
    for (auto& s : sum)
        s /= double(std::max<std::size_t>(frames, 1));
    return sum;
}

}

TEST_F(FileConversion, OtherProgramsFilesBecomeRecordsAtTheirOwnRateAndChannels)
{
    struct Case { char const* name; std::string command; int rate; int channels; };
    std::string const tone = "ffmpeg -v error -f lavfi -i 'sine=frequency=440:sample_rate=RATE:duration=2' ";
    // Works on a copy of the command, so the RATE placeholder is still there for the next call.
    auto at = [&](int rate) { auto c = tone; c.replace(c.find("RATE"), 4, std::to_string(rate)); return c; };
    // All five rates differ, so a converter with a fixed output rate would fail. The sine source
    // is mono, and `-ac 2` is what makes two channels of it.
    std::vector<Case> const cases = {
        { "stereo.m4a", at(48000) + "-ac 2 -c:a aac OUT", 48000, 2 },
        { "mono.aac", at(22050) + "-c:a aac -f adts OUT", 22050, 1 },
        { "stereo.caf", at(44100) + "-ac 2 -c:a pcm_s16be -f caf OUT", 44100, 2 },
        { "mono.aiff", "sox -n -r 16000 -c 1 -b 16 OUT synth 2 sine 300 gain -6", 16000, 1 },
        { "speech.mp4", at(32000) + "-c:a aac -f mp4 OUT", 32000, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const source = make(c.name, c.command);
        // Cut at the first dot, so mono.aac and mono.aiff both become "mono" and share their
        // output paths.
        std::string const name = std::string(c.name).substr(0, std::string(c.name).find('.'));

        auto const wav = records() + "/" + name + ".wav";
        ASSERT_EQ(conv::convertAudioFile(source, wav, kRecFormatWAV), 0);
        auto const header = rec::WavHeader::parse(reinterpret_cast<std::uint8_t const*>(readAll(wav).data()), 44);
        ASSERT_TRUE(header);
        EXPECT_EQ(int(header->sampleRate), c.rate);
        EXPECT_EQ(int(header->channels), c.channels);
        EXPECT_EQ(header->bitsPerSample, 16);
        // Data bytes over bytes per second give the length: at 48000 Hz, stereo, 16 bits, 384000 /
        // 192000 is 2 seconds.
        EXPECT_NEAR(double(header->dataSize) / header->byteRate, 2.0, 0.15);   // ADTS keeps the encoder delay
        for (double level : channelLevels(wav, unsigned(c.channels)))
            EXPECT_GT(level, 1000) << "the tone is in every channel";

        auto const mp3 = records() + "/" + name + ".mp3";
        ASSERT_EQ(conv::convertAudioFile(source, mp3, kRecFormatMP3), 0);
        auto const walk = audio_checks::walkMp3(mp3);
        EXPECT_TRUE(walk.allValid);
        EXPECT_TRUE(walk.endsWhole);
        EXPECT_EQ(walk.sampleRate, c.rate);
        EXPECT_EQ(walk.kbps, 128);
        EXPECT_EQ(walk.channels, c.channels);
        EXPECT_TRUE(audio_checks::mpg123DecodesCleanly(mp3));
        EXPECT_NEAR(audio_checks::ffprobe(mp3).duration, 2.0, 0.1);

        EXPECT_EQ(leftovers(), (std::set<std::string> { wav, mp3 }));
        // The next case expects exactly its own two files in the folder, so these have to go
        // first.
        std::filesystem::remove(wav);
        std::filesystem::remove(mp3);
    }
}

TEST_F(FileConversion, SixChannelsAreMixedDownToTwo)
{
    // Only the centre channel sounds: a converter that kept the first two channels would write silence.
    auto const source = make("six.m4a", "ffmpeg -v error -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=1' "
                                        "-af 'pan=5.1|FL=0*c0|FR=0*c0|FC=c0|LFE=0*c0|BL=0*c0|BR=0*c0' -c:a aac OUT");
    // Guards the premise: with a source of fewer channels the test would say nothing about mixing
    // down.
    ASSERT_EQ(audio_checks::ffprobe(source).channels, 6);
    auto const wav = records() + "/six.wav";
    ASSERT_EQ(conv::convertAudioFile(source, wav, kRecFormatWAV), 0);
    // The shared channel count must describe the mixed output, not the six channels of the source,
    // since the MP3 step takes its channel count from here.
    EXPECT_EQ(conv::numChannels, 2);
    auto const levels = channelLevels(wav, 2);
    EXPECT_GT(levels[0], 500);
    EXPECT_GT(levels[1], 500);

    auto const mp3 = records() + "/six.mp3";
    ASSERT_EQ(conv::convertAudioFile(source, mp3, kRecFormatMP3), 0);
    EXPECT_EQ(audio_checks::walkMp3(mp3).channels, 2);
}

TEST_F(FileConversion, AnUnreadableSourceFailsCleanly)
{
    auto const good = make("good.m4a", "ffmpeg -v error -f lavfi -i 'sine=frequency=440:duration=3' -c:a aac OUT");
    auto const bytes = readAll(good);
    // Cut short: the index at the end of the file is missing. Cut after the index: the samples run out before the
    // length the index states.
    auto const truncated = m_fixtures.write("truncated.m4a", bytes.substr(0, bytes.size() / 2));
    // Moves the index to the front without encoding again, so the cut below loses samples and
    // keeps the index.
    auto const fastStart = make("faststart.m4a", "ffmpeg -v error -i '" + good + "' -c copy -movflags +faststart OUT");
    auto const fastBytes = readAll(fastStart);
    auto const truncatedData = m_fixtures.write("truncated-data.m4a", fastBytes.substr(0, fastBytes.size() / 3));
    auto const aiff = make("whole.aiff", "sox -n -r 44100 -c 2 -b 16 OUT synth 3 sine 440");
    auto const aiffBytes = readAll(aiff);
    // The AIFF header states the full 3 seconds, while only about half of the sample data is left.
    auto const truncatedAiff = m_fixtures.write("truncated.aiff", aiffBytes.substr(0, aiffBytes.size() / 2));
    auto const text = m_fixtures.write("notes.m4a", "not audio at all\n");
    auto const missing = fixture("missing.m4a");

    // Each source goes through both formats, ten runs in all. The folders are checked after every
    // run, so a stray file shows up under the source that caused it.
    for (auto const& source : { truncated, truncatedData, truncatedAiff, text, missing }) {
        for (auto format : { kRecFormatWAV, kRecFormatMP3 }) {
            SCOPED_TRACE(source + (format == kRecFormatWAV ? " to WAV" : " to MP3"));
            // Google Test allows one stderr capture at a time, so it has to be collected before
            // the next pass starts another.
            testing::internal::CaptureStderr();
            auto const status = conv::convertAudioFile(source, records() + "/out", format);
            auto const errors = testing::internal::GetCapturedStderr();
            EXPECT_NE(status, 0);
            // Accepts "Error: " at the start of any line: rfind with position 0 tests the very
            // beginning, and the second search covers later lines. Other output may come before
            // it.
            EXPECT_TRUE(errors.rfind("Error: ", 0) == 0 || errors.find("\nError: ") != std::string::npos) << errors;
            EXPECT_EQ(leftovers(), std::set<std::string> {}) << "no record and no temporary";
        }
    }
}

TEST_F(FileConversion, Mp3StepEdges)
{
    // A PCM file of the CAF layout: 4880 header bytes, then 16-bit samples.
    auto pcm = [&](std::string const& name, std::size_t samples) {
        // The header is all zeros, so the step has to skip it by size and cannot read a format
        // from it. `samples` counts 16-bit values over all channels, and the low byte is written
        // first.
        std::string bytes(4880, '\0');
        for (std::size_t i = 0; i < samples; ++i) {
            auto const s = std::int16_t(8000 * std::sin(double(i) * 0.05));
            bytes.push_back(char(s & 0xff));
            bytes.push_back(char((s >> 8) & 0xff));
        }
        return m_fixtures.write(name, bytes);
    };
    // Stands in for the PCM step, which would normally have left these values behind.
    conv::sampleRate = 44100;
    conv::numChannels = 1;
    auto const out = records() + "/out.mp3";

    ASSERT_EQ(conv::DoConvertPCMtoMP3(m_fixtures.write("short.caf", std::string(1000, '\0')), out), 0);
    EXPECT_EQ(readAll(out), "") << "shorter than the header: an empty stream";
    // An MPEG-1 Layer III frame holds 1152 samples per channel, so 1000 mono samples do not fill
    // one.
    ASSERT_EQ(conv::DoConvertPCMtoMP3(pcm("tiny.caf", 1000), out), 0);
    EXPECT_EQ(readAll(out), "") << "less than one encoder frame";
    // 132301 samples are 114 full encoder frames and 973 samples more, so the input ends inside a
    // frame.
    ASSERT_EQ(conv::DoConvertPCMtoMP3(pcm("second.caf", 44100 * 3 + 1), out), 0);
    auto const walk = audio_checks::walkMp3(out);
    EXPECT_TRUE(walk.allValid && walk.endsWhole);
    EXPECT_NEAR(audio_checks::ffprobe(out).duration, 3.0, 0.1);
    // The cases below expect empty folders.
    std::filesystem::remove(out);

    // On POSIX systems a directory can be opened for reading but the read itself fails, which
    // reaches the read error past a successful open.
    std::filesystem::create_directory(fixture("folder.caf"));
    struct Case { char const* name; std::string pcm; std::string mp3; int rate; int channels; int code; };
    for (auto const& c : std::vector<Case> {
             { "no PCM file", fixture("missing.caf"), out, 44100, 1, conv::kMp3StepCannotOpenPcm },
             { "no MP3 folder", pcm("a.caf", 5000), records() + "/none/out.mp3", 44100, 1, conv::kMp3StepCannotCreate },
             { "no PCM step ran", pcm("b.caf", 5000), out, 0, 0, conv::kMp3StepEncoderFailed },
             { "PCM file unreadable", fixture("folder.caf"), out, 44100, 2, conv::kMp3StepReadFailed } }) {
        SCOPED_TRACE(c.name);
        // Set anew for each case because the values persist: the third case leaves zeros, and with
        // those the fourth would fail at the encoder before it reads anything.
        conv::sampleRate = c.rate;
        conv::numChannels = std::int16_t(c.channels);
        EXPECT_EQ(conv::DoConvertPCMtoMP3(c.pcm, c.mp3), c.code);
        EXPECT_STRNE(conv::mp3StepResultText(c.code), "");
        EXPECT_EQ(leftovers(), std::set<std::string> {}) << "no MP3 file and no temporary";
    }
}
