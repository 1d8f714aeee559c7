/*
 * Checks that file type, length, bit rate and sample layout are read correctly from audio headers
 * and MP3 frame chains. The fixture class encodes a shared set of files with command-line tools
 * once, and its tests read them through readFileInfo, some adding altered copies to the same
 * folder. Tests without the fixture build their bytes by hand from small writers for MP3 frames
 * and for WAV, AIFF and CAF headers, so that a single field can be wrong or cut short. Expected
 * values come from arithmetic on those bytes, from a full decode by ffmpeg, or from an unaltered
 * copy of the same stream.
 */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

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
    // Runs once before the first test of the suite, because the encoders are too slow to repeat
    // for each test. Later tests write their own files into the same folder, so a new name there
    // must not match one made here.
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
        // With neither a Xing frame nor an ID3v2 tag, the file starts at its first audio frame.
        // Copies of it can therefore be joined end to end into one unbroken chain of frames, which
        // the long-stream test depends on.
        run(ff + "-c:a libmp3lame -q:a 2 -write_xing 0 -id3v2_version 0 " + f("vbr-plain.mp3"));
        // The 6000-character comment pushes the first audio frame more than 6000 bytes into the
        // file, so a search confined to the first few kilobytes would miss it.
        run(ff + "-c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 3 -metadata comment=" + std::string(6000, 'x') + " "
            + f("tagged.mp3"));
        // 22.05 kHz is an MPEG-2 rate, where a layer III frame holds 576 samples instead of 1152.
        // Counting 1152 for each frame would double the length.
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
        // Little-endian fields: chunk length 16, format 1 (PCM), one channel, 0x1F40 = 8000 frames
        // a second and 0x3E80 = 16000 bytes a second. They fill offsets 16 to 31; the block size
        // of 2 and the 16 bits a sample follow at 32 and 34. The data length at 40 stays zero, so
        // the one second expected later has to come from the 16000 bytes that follow the header.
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

// A silent MPEG-1 layer III frame header at 44.1 kHz, mono: 32 kbit/s (index 1) is 104 bytes, 105 padded;
// 40 kbit/s (2) is 130, 64 kbit/s (5) 208 and 128 kbit/s (9) 417.
std::string header(int bitRateIndex, bool padded = false)
{
    // The third byte holds the bit rate index in its upper four bits and the padding flag in bit
    // 1; the two sample rate bits between them stay zero for 44.1 kHz. Index 1 with padding gives
    // 0x12, index 9 without gives 0x90.
    return { char(0xFF), char(0xFB), char((bitRateIndex << 4) | (padded ? 2 : 0)), char(0xC4) };
}

std::string frame(int bitRateIndex, bool padded, std::size_t length)
{
    // The length counts the four header bytes and must be at least 4, or the subtraction wraps
    // round. It must also agree with the index and padding, since the next header is looked for
    // where this one says the frame ends.
    return header(bitRateIndex, padded) + std::string(length - 4, '\0');
}

}

TEST(RecordKind, NamesARecordByItsExtensionInAnyLetterCase)
{
    struct Case { char const* name; RecordKind kind; };
    // A name needs something before the dot, and the last extension decides: \"Talk.wav.bm\" is no
    // record although it contains \".wav\".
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
    // For PCM the bit rate is rate times channels times bits, as in 44100 * 2 * 16 = 1411200.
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
    // A bit rate of 0 in this table marks a file without a fixed rate; its expected value is
    // worked out below from file size and length.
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
        // The decoded bytes are divided by two per sample and by the channels to get seconds. One
        // frame lasts 1152 / 44100 = 0.026 s, so the tolerance lets the length differ by about one
        // frame.
        EXPECT_NEAR(info->duration, decoded, 0.03);
        if (c.bitRate)
            EXPECT_EQ(info->bitRate, c.bitRate);
        else
            EXPECT_NEAR(info->bitRate, std::filesystem::file_size(path) * 8 / info->duration, 0.03 * info->bitRate);
        EXPECT_EQ(fileBitRate(path), info->bitRate);
    }
}

TEST_F(FileInfoTest, WalksALongVbrStreamAcrossBlocksUpToItsFirstForeignBytes)
{
    // A walk over many read blocks counts every frame up to bytes of no frame, and no header cut by the end.
    auto const take = testing_support::readAll(dir->file("vbr-plain.mp3"));
    // The length and bit rate of a single copy are the yardstick: a stream of 300 copies has to
    // come out 300 times as long at the same bit rate.
    auto const one = readFileInfo(dir->file("vbr-plain.mp3"));
    ASSERT_TRUE(one);
    std::string stream;
    for (int i = 0; i < 300; ++i)
        stream += take;
    // Guards the point of the test: were the encoder to give a much smaller file, the joined
    // stream might no longer span many read blocks.
    ASSERT_GT(stream.size(), std::size_t(6) << 20);
    struct Case { char const* name; std::string bytes; int takes; };
    for (auto const& c : std::vector<Case> {
             { "long.mp3", stream, 300 },
             { "cut.mp3", stream.substr(0, 150 * take.size()) + std::string(5000, '\0') + stream, 150 },
             { "cut-header.mp3", stream + take.substr(0, 3), 300 },
             { "longer.mp3", stream + stream + stream, 900 },
             { "cut-longer.mp3", stream + stream + std::string(3000, '\0') + stream, 600 } }) {
        SCOPED_TRACE(c.name);
        auto info = readFileInfo(dir->write(c.name, c.bytes));
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->variableBitRate);
        EXPECT_NEAR(info->duration, one->duration * c.takes, 1e-6 * c.takes);
        // The bit rate has to come from the bytes that were walked, not from the file size.
        // \"cut.mp3\" holds 450 copies but counts 150, so dividing its whole size by the counted
        // length would give about three times the right value.
        EXPECT_NEAR(info->bitRate, one->bitRate, one->bitRate * 0.01);
    }
}

TEST(FileInfoWalk, HeadersJustBeforeAReadBlockEndAreCounted)
{
    std::string stream = frame(9, false, 417);   // another rate among the first frames: walked
    std::int64_t frames = 1;
    // A header starts 0, 3, 2 and 1 bytes before each 128 KiB boundary of the stream.
    for (std::int64_t k = 1; k <= 40; ++k) {
        // n is the number of bytes still to fill before the next header should start. Frames of
        // 104 and 105 bytes add up to it exactly: for k = 1, n = 131072 - 1 - 417 = 130654, which
        // is 1256 * 104 + 30, so 30 padded and 1226 plain frames.
        auto n = k * (std::int64_t(1) << 17) - k % 4 - std::int64_t(stream.size());
        auto padded = n % 104, plain = n / 104 - padded;
        // Holds as long as n / 104 is at least the remainder, which can reach 103; a block of 128
        // KiB gives about 1260. A much smaller block size would break the split.
        ASSERT_GE(plain, 0);
        for (std::int64_t i = 0; i < plain; ++i)
            stream += frame(1, false, 104);
        for (std::int64_t i = 0; i < padded; ++i)
            stream += frame(1, true, 105);
        frames += plain + padded;
    }
    // The loop ends exactly on the last boundary, so one more frame is needed to put a header
    // there.
    stream += frame(1, false, 104);
    ++frames;
    testing_support::TempDir dir;
    auto info = readFileInfo(dir.write("walked.mp3", stream));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->variableBitRate);
    // A single missed or doubled frame would shift the length by 0.026 s, so this tolerance
    // demands the exact count.
    EXPECT_NEAR(info->duration, double(frames) * 1152 / 44100, 1e-9);
}

TEST(FileInfoWalk, ALongStreamCountsAsOneWalkFromItsStart)
{
    // Streams of some 17 MB: whatever point inside them a walk might pick up from, the count is that of one walk
    // from the first frame, up to the first bytes of no frame.
    auto stream = [](std::int64_t frames, std::string const& inFrame) {
        std::string f = frame(1, false, 104);
        // Overwrites the last four bytes of the 104, leaving the frame length as it was; an empty
        // string changes nothing. From offset 100, a 130-byte frame would end at offset 22 of the
        // second frame after, among zeros, while a 208-byte one lands on the next false header.
        f.replace(100, inFrame.size(), inFrame);
        std::string s = frame(9, false, 417);   // another rate among the first frames: walked
        s.reserve(std::size_t(frames) * 104 + 417);
        for (std::int64_t i = 1; i < frames; ++i)
            s += f;
        return s;
    };
    std::int64_t const n = 170000;
    // A header 4 bytes before each frame's end: of 40 kbit/s, whose next would lie in zeros; of 64 kbit/s, which
    // chains through every second frame to the end beside the frames themselves.
    struct Case { char const* name; std::string bytes; std::int64_t frames; };
    for (auto const& c : std::vector<Case> {
             { "plain", stream(n, ""), n },
             { "header cut at the end", stream(n, "") + header(1).substr(0, 3), n },
             { "a sync in every frame that does not chain", stream(n, header(2)), n },
             { "a chain of false syncs beside the frames", stream(n, header(5)), n },
             { "foreign bytes across the middle", stream(n / 2, "") + std::string(1 << 20, '\x55') + stream(n / 2, ""), n / 2 },
             { "zeros from the middle on", stream(n / 2, "") + std::string(n / 2 * 104, '\0'), n / 2 } }) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        auto info = readFileInfo(dir.write("long.mp3", c.bytes));
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->variableBitRate);
        EXPECT_NEAR(info->duration, double(c.frames) * 1152 / 44100, 1e-9);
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
        // Encoded length need not be exactly two seconds, since AAC codes in whole blocks of
        // samples, hence the wide tolerance. The bit rate depends on the encoder and is just
        // required to be positive.
        EXPECT_NEAR(info->duration, 2.0, 0.1);
        EXPECT_GT(info->bitRate, 0);
    }
}

TEST_F(FileInfoTest, UnreadableFilesGiveMinusOneAndNoDuration)
{
    // One file exists but holds no audio, the other does not exist; callers get the same answers
    // for both.
    for (auto const* file : { "text.mp3", "missing.wav" }) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(readFileInfo(dir->file(file)));
        EXPECT_EQ(fileBitRate(dir->file(file)), -1);
        EXPECT_EQ(fileDurationMs(dir->file(file)), 0);
    }
    EXPECT_EQ(fileBitRate(dir->path()), -1) << "a folder";
}

namespace {

// Lowest byte first, as RIFF stores its numbers: le(16000, 4) gives 80 3E 00 00. Bits above the
// given width are dropped, which the oversized WAV case relies on.
std::string le(std::uint64_t v, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += char((v >> (8 * i)) & 0xFF);
    return out;
}

// Highest byte first, as AIFF, CAF store their numbers: be(8000, 4) gives 00 00 1F 40.
std::string be(std::uint64_t v, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char((v >> (8 * i)) & 0xFF);
    return out;
}

// A WAV file field by field: 8 kHz mono 16-bit unless a case says otherwise, then `audio` bytes of samples.
std::string wav(std::uint32_t fmtLength = 16, std::uint32_t rate = 8000, std::uint16_t channels = 1,
                std::uint16_t bits = 16, std::uint32_t dataLength = 16000, std::size_t audio = 16000)
{
    std::string fmt = le(1, 2) + le(channels, 2) + le(rate, 4) + le(std::uint64_t(rate) * channels * bits / 8, 4)
        + le(std::uint32_t(channels) * bits / 8, 2) + le(bits, 2);
    // Cuts or zero-fills the fields to the declared length, so the chunk stays consistent with
    // itself. A length of 14 drops the last field, the bits per sample.
    fmt.resize(fmtLength, '\0');
    std::string body = "WAVEfmt " + le(fmtLength, 4) + fmt + "data" + le(dataLength, 4) + std::string(audio, '\x01');
    return "RIFF" + le(body.size(), 4) + body;
}

// An AIFF file whose COMM chunk says `frames` frames at the 80-bit rate given by its exponent and mantissa.
std::string aiff(std::uint16_t exponent, std::uint64_t mantissa, std::uint32_t frames = 8000)
{
    // The rate is mantissa * 2^(exponent - 16383 - 63). Exponent 0x400B gives 2^12, and mantissa
    // 0xFA00000000000000 stands for 1.953125, so the product is 8000.
    std::string comm = "COMM" + be(18, 4) + be(1, 2) + be(frames, 4) + be(16, 2) + be(exponent, 2) + be(mantissa, 8);
    std::string body = "AIFF" + comm + "SSND" + be(8 + 16000, 4) + std::string(8 + 16000, '\0');
    return "FORM" + be(body.size(), 4) + body;
}

// A CAF file of linear PCM at `rate` (as its double's bits), with `chunks` between its description and its data.
std::string caf(double rate, std::string const& chunks = "")
{
    std::uint64_t bits;
    std::memcpy(&bits, &rate, 8);
    // The 32 bytes are the rate (8), the format code (4) and five 4-byte fields: flags, 2 bytes a
    // packet, 1 frame a packet, 1 channel and 16 bits.
    std::string desc = "desc" + be(32, 8) + be(bits, 8) + "lpcm" + be(0, 4) + be(2, 4) + be(1, 4) + be(1, 4) + be(16, 4);
    return std::string("caff") + be(1, 2) + be(0, 2) + desc + chunks + "data" + be(4 + 16000, 8) + be(0, 4)
        + std::string(16000, '\0');
}

}

TEST(FileInfoHeaders, HostileOrCutHeadersGiveNoInfoOrSaneFields)
{
    auto whole = wav();
    std::string huge80 = aiff(0x7FFF, 0x8000000000000000ULL);   // infinity
    struct Case { std::string name, bytes; bool read; double seconds; std::int32_t bitRate; };
    // Cut points follow the 44-byte WAV layout: fmt length at 16, its fields from 20, \"data\" at
    // 36 and its length at 40. Headers that are valid but whose bit rate does not fit 32 bits are
    // still read, with -1 as the rate and a length of practically zero. The near-limit CAF chunk
    // starts its body at offset 64, so adding its length would pass the largest signed 64-bit
    // number.
    for (auto const& c : std::vector<Case> {
             { "whole WAV", whole, true, 1.0, 128000 },
             { "WAV cut in the RIFF header", whole.substr(0, 11), false, 0, 0 },
             { "WAV cut in the fmt chunk header", whole.substr(0, 18), false, 0, 0 },
             { "WAV cut in the fmt fields", whole.substr(0, 30), false, 0, 0 },
             { "WAV cut in the data chunk header", whole.substr(0, 40), false, 0, 0 },
             { "WAV header whole, no audio yet", whole.substr(0, 44), true, 0, 128000 },
             { "fmt chunk under 16 bytes", wav(14), false, 0, 0 },
             { "rate 0", wav(16, 0), false, 0, 0 },
             { "data length 0xFFFFFFFF runs to the end", wav(16, 8000, 1, 16, 0xFFFFFFFF), true, 1.0, 128000 },
             { "rate, channels and bits at their largest", wav(16, 0xFFFFFFFF, 0xFFFF, 0xFFFF), true, 0, -1 },
             { "a chunk of length 0xFFFFFFFF before fmt",
               "RIFF" + le(100, 4) + "WAVELIST" + le(0xFFFFFFFF, 4) + std::string(40, 'x'), false, 0, 0 },
             { "AIFF", aiff(0x400B, 0xFA00000000000000ULL), true, 1.0, 128000 },
             { "AIFF rate infinite", huge80, false, 0, 0 },
             { "AIFF rate beyond any bit rate", aiff(0x43FE, 0x8000000000000000ULL), true, 0, -1 },
             { "AIFF cut in COMM", huge80.substr(0, 30), false, 0, 0 },
             { "CAF", caf(8000), true, 1.0, 128000 },
             { "CAF rate infinite", caf(INFINITY), false, 0, 0 },
             { "CAF rate not a number", caf(NAN), false, 0, 0 },
             { "CAF rate beyond any bit rate", caf(1e300), true, 0, -1 },
             { "CAF chunk length near the 64-bit end", caf(8000, "free" + be(0x7FFFFFFFFFFFFFF0ULL, 8)), false, 0, 0 },
             { "CAF cut in desc", caf(8000).substr(0, 30), false, 0, 0 } }) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        // The name has no extension, so the type has to be recognised from the bytes.
        auto info = readFileInfo(dir.write("file", c.bytes));
        ASSERT_EQ(bool(info), c.read);
        if (!info)
            continue;
        EXPECT_NEAR(info->duration, c.seconds, 1e-6);
        EXPECT_EQ(info->bitRate, c.bitRate);
    }
}

TEST_F(FileInfoTest, Mp3TagsThatLieAreNotBelieved)
{
    auto cbr = testing_support::readAll(dir->file("cbr-info.mp3"));
    auto expected = readFileInfo(dir->file("cbr-info.mp3"));
    ASSERT_TRUE(expected);

    // An Info frame that counts no frames: the stream after it gives the length.
    auto at = cbr.find("Info");
    ASSERT_NE(at, std::string::npos);
    // Four flag bytes follow the \"Info\" mark, the lowest bit being in the last of them, at + 7.
    // The frame count comes next, at + 8 to + 11, which is what gets zeroed below.
    ASSERT_TRUE(cbr[at + 7] & 1) << "the frame count is present";
    auto noCount = cbr;
    noCount.replace(at + 8, 4, std::string(4, '\0'));
    auto info = readFileInfo(dir->write("no-count.mp3", noCount));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->variableBitRate);
    EXPECT_EQ(info->bitRate, 192000);
    EXPECT_NEAR(info->duration, expected->duration, 0.05);

    // An ID3v2 tag whose size runs far past the end of the file.
    auto tag = std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10);
    // Each size byte carries seven bits, so four of 0x7F declare 2^28 - 1 = 268435455 bytes. The
    // file is refused although good frames follow right after the ten tag bytes.
    EXPECT_FALSE(readFileInfo(dir->write("huge-tag.mp3", tag + cbr)));
}

// A reader that blocks here shows up as a test that hangs, not as a failed expectation.
TEST(FileInfoHeaders, AFifoNamedLikeARecordReadsAsNothingWithoutBlocking)
{
    testing_support::TempDir dir;
    auto path = dir.file("Talk.mp3");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(readFileInfo(path));   // with no writer, opening it for reading would wait for one
}
