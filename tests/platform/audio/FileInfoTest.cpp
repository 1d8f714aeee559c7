#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "audio/FileInfo.h"
#include "support/TempDir.h"

using namespace audio;
using audiotest::output;
using audiotest::run;

namespace {

// Fixtures made once with sox and ffmpeg: two seconds of tone in the layouts records and imports come in.
class FileInfoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new testing_support::TempDir();
        auto f = [](char const* name) { return dir->file(name); };
        run("sox -n -r 44100 -c 2 -b 16 " + f("tone.wav") + " synth 2 sine 440 gain -6");
        run("sox -n -r 22050 -c 1 -b 16 " + f("mono22.wav") + " synth 1.5 sine 300");
        run("sox -n -r 48000 -c 2 -b 32 " + f("tone32.wav") + " synth 1 sine 300");
        std::string ff = "ffmpeg -v error -y -i " + f("tone.wav") + " ";
        run(ff + "-c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 " + f("cbr.mp3"));
        run(ff + "-c:a libmp3lame -b:a 192k " + f("cbr-info.mp3"));
        run(ff + "-c:a libmp3lame -q:a 2 " + f("vbr-xing.mp3"));
        run(ff + "-c:a libmp3lame -q:a 2 -write_xing 0 -id3v2_version 0 " + f("vbr-plain.mp3"));
        run(ff + "-c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 3 -metadata comment=" + std::string(6000, 'x') + " "
            + f("tagged.mp3"));
        run("ffmpeg -v error -y -i " + f("mono22.wav") + " -c:a libmp3lame -b:a 32k -write_xing 0 -id3v2_version 0 "
            + f("mpeg2.mp3"));
        run("sox " + f("tone.wav") + " " + f("tone.aiff"));
        run(ff + "-c:a pcm_s16le " + f("tone.caf"));
        run(ff + "-c:a aac -b:a 96k " + f("tone.m4a"));
        run(ff + "-c:a alac " + f("alac.caf"));
        run(ff + "-c:a aac -f adts " + f("tone.aac"));
        std::ofstream(f("text.mp3")) << "not audio at all, just some words in a file";
        // A WAV record while it is written: zero sizes in the header, one second of 8 kHz mono after it.
        std::string wav(44, '\0');
        std::memcpy(&wav[0], "RIFF", 4);
        std::memcpy(&wav[8], "WAVEfmt ", 8);
        std::uint8_t fmt[16] = { 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0 };
        std::memcpy(&wav[16], fmt, 16);
        wav[32] = 2;
        wav[34] = 16;
        std::memcpy(&wav[36], "data", 4);
        dir->write("recording.wav", wav + std::string(16000, '\x01'));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static double probedDuration(std::string const& path)
    {
        return std::stod(output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path));
    }
    static testing_support::TempDir* dir;
};

testing_support::TempDir* FileInfoTest::dir = nullptr;

}

TEST(RecordKind, NamesARecordByItsExtensionInAnyLetterCase)
{
    struct Case { char const* name; RecordKind kind; };
    for (auto const& [name, kind] : std::vector<Case> {
             { "Talk.wav", RecordKind::Wav }, { "Talk.WAV", RecordKind::Wav }, { "a.Mp3", RecordKind::Mp3 },
             { "x.mP3", RecordKind::Mp3 }, { "Talk.m4a", RecordKind::None }, { "wav", RecordKind::None },
             { ".wav", RecordKind::None }, { "Talk.wav.bm", RecordKind::None }, { "Talkwav", RecordKind::None },
             { "", RecordKind::None } }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(recordKind(name), kind);
    }
}

TEST_F(FileInfoTest, ReadsPcmLayoutsFromTheirHeaders)
{
    struct Case { char const* file; AudioFileType type; double seconds; std::int32_t bitRate; double rate; int channels; int bits; };
    for (auto const& c : std::vector<Case> {
             { "tone.wav", AudioFileType::Wav, 2.0, 1411200, 44100, 2, 16 },
             { "mono22.wav", AudioFileType::Wav, 1.5, 352800, 22050, 1, 16 },
             { "tone32.wav", AudioFileType::Wav, 1.0, 3072000, 48000, 2, 32 },
             { "recording.wav", AudioFileType::Wav, 1.0, 128000, 8000, 1, 16 },
             { "tone.aiff", AudioFileType::Aiff, 2.0, 1411200, 44100, 2, 16 },
             { "tone.caf", AudioFileType::Caf, 2.0, 1411200, 44100, 2, 16 } }) {
        SCOPED_TRACE(c.file);
        auto info = readFileInfo(dir->file(c.file));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->type, c.type);
        EXPECT_NEAR(info->duration, c.seconds, 1e-6);
        EXPECT_EQ(info->durationMs, std::int64_t(c.seconds * 1000));
        EXPECT_EQ(info->bitRate, c.bitRate);
        EXPECT_EQ(info->sampleRate, c.rate);
        EXPECT_EQ(info->channels, c.channels);
        EXPECT_EQ(info->bitsPerSample, c.bits);
    }
}

TEST_F(FileInfoTest, ReadsMp3BitRateAndLengthWithoutDecoding)
{
    struct Case { char const* file; std::int32_t bitRate; bool vbr; double rate; int channels; };
    for (auto const& c : std::vector<Case> {
             { "cbr.mp3", 128000, false, 44100, 2 }, { "cbr-info.mp3", 192000, false, 44100, 2 },
             { "tagged.mp3", 128000, false, 44100, 2 }, { "mpeg2.mp3", 32000, false, 22050, 1 },
             { "vbr-xing.mp3", 0, true, 44100, 2 }, { "vbr-plain.mp3", 0, true, 44100, 2 } }) {
        SCOPED_TRACE(c.file);
        auto path = dir->file(c.file);
        auto info = readFileInfo(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->type, AudioFileType::Mp3);
        EXPECT_EQ(info->variableBitRate, c.vbr);
        EXPECT_EQ(info->sampleRate, c.rate);
        EXPECT_EQ(info->channels, c.channels);
        // What a decoder gets out of the whole stream is the reference length.
        double decoded = std::stod(output("ffmpeg -v error -i " + path + " -f s16le - | wc -c"))
            / (c.rate * c.channels * 2);
        EXPECT_NEAR(info->duration, decoded, 0.03);
        if (c.bitRate)
            EXPECT_EQ(info->bitRate, c.bitRate);
        else
            EXPECT_NEAR(info->bitRate, std::filesystem::file_size(path) * 8 / info->duration, 0.03 * info->bitRate);
        EXPECT_EQ(fileBitRate(path), info->bitRate);
    }
}

TEST_F(FileInfoTest, ReadsContainersOfImports)
{
    for (auto const& [file, type] : std::vector<std::pair<char const*, AudioFileType>> {
             { "tone.m4a", AudioFileType::Mp4 }, { "alac.caf", AudioFileType::Caf }, { "tone.aac", AudioFileType::Aac } }) {
        SCOPED_TRACE(file);
        auto info = readFileInfo(dir->file(file));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->type, type);
        EXPECT_EQ(info->sampleRate, 44100);
        EXPECT_EQ(info->channels, 2);
        EXPECT_NEAR(info->duration, 2.0, 0.1);
        EXPECT_GT(info->bitRate, 0);
    }
}

TEST_F(FileInfoTest, UnreadableFilesGiveMinusOneAndNoDuration)
{
    for (auto const* file : { "text.mp3", "missing.wav" }) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(readFileInfo(dir->file(file)));
        EXPECT_EQ(fileBitRate(dir->file(file)), -1);
        EXPECT_EQ(fileDurationMs(dir->file(file)), 0);
    }
    EXPECT_EQ(fileBitRate(dir->path()), -1) << "a folder";
}

TEST_F(FileInfoTest, ManyFilesAtOnceReadAsEachAlone)
{
    std::vector<std::string> paths;
    for (auto const* file : { "tone.wav", "mono22.wav", "tone32.wav", "recording.wav", "tone.aiff", "tone.caf",
                              "cbr.mp3", "cbr-info.mp3", "tagged.mp3", "mpeg2.mp3", "vbr-xing.mp3", "vbr-plain.mp3",
                              "tone.m4a", "alac.caf", "tone.aac", "text.mp3", "missing.wav" })
        paths.push_back(dir->file(file));
    paths.push_back(dir->path());                 // a folder
    paths.push_back("/nonexistent/folder/a.wav");
    paths.push_back(dir->file("tone.wav"));       // the first folder again
    while (paths.size() < 150)                    // more than one batch
        paths.push_back(dir->file(paths.size() % 2 ? "cbr.mp3" : "recording.wav"));
    auto infos = readFileInfos(paths);
    ASSERT_EQ(infos.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        auto alone = readFileInfo(paths[i]);
        ASSERT_EQ(bool(infos[i]), bool(alone));
        if (!alone)
            continue;
        EXPECT_EQ(infos[i]->type, alone->type);
        EXPECT_EQ(infos[i]->durationMs, alone->durationMs);
        EXPECT_EQ(infos[i]->bitRate, alone->bitRate);
        EXPECT_EQ(infos[i]->sampleRate, alone->sampleRate);
        EXPECT_EQ(infos[i]->channels, alone->channels);
        EXPECT_EQ(infos[i]->variableBitRate, alone->variableBitRate);
    }
    EXPECT_FALSE(infos[15]) << "text";
    EXPECT_TRUE(infos[3] && infos[3]->durationMs == 1000) << "a record being written";
}
