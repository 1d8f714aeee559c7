/*
 * Checks the parts under the recorder: building and parsing the 44-byte WAV header, the sizes and
 * byte positions derived for it, MP3 frame headers, and error text. The WAV tests compare fields
 * or raw bytes, once against a header that sox writes, so sox must be runnable. The MP3 file tests
 * lay frames out in a temporary folder and pass an open descriptor plus an explicit byte limit to
 * the functions under test.
 */
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "VORNMurmurcase/audio/record/Mp3Frames.h"
#include "VORNMurmurcase/audio/record/RecorderErrors.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"
#include "support/TempDir.h"

using namespace rec;

// make takes the length of the whole file, header included, so 1000044 must come back as a RIFF
// size of 1000036 (less the 8 bytes of tag and size field) and a data size of 1000000 (less all 44
// header bytes).
TEST(WavHeader, LayoutForRatesChannelsAndBits)
{
    struct Case { std::uint16_t channels; std::uint32_t rate; std::uint16_t bits; std::uint32_t byteRate; std::uint16_t align; };
    for (auto const& c : std::vector<Case> {
             { 1, 44100, 16, 88200, 2 }, { 2, 44100, 16, 176400, 4 }, { 1, 8000, 32, 32000, 4 },
             { 2, 64000, 32, 512000, 8 }, { 2, 11025, 16, 44100, 4 } }) {
        SCOPED_TRACE(c.rate * 10 + c.channels);
        auto const b = WavHeader::make(c.channels, c.rate, c.bits, 1000044).bytes();
        EXPECT_EQ(std::memcmp(&b[0], "RIFF", 4), 0);
        EXPECT_EQ(std::memcmp(&b[8], "WAVEfmt ", 8), 0);
        EXPECT_EQ(std::memcmp(&b[36], "data", 4), 0);
        auto h = WavHeader::parse(b.data(), b.size());
        ASSERT_TRUE(h);
        EXPECT_EQ(h->riffSize, 1000036);
        EXPECT_EQ(h->dataSize, 1000000);
        EXPECT_EQ(h->fmtSize, 16u);
        EXPECT_EQ(h->formatTag, 1);
        EXPECT_EQ(h->channels, c.channels);
        EXPECT_EQ(h->sampleRate, c.rate);
        EXPECT_EQ(h->byteRate, c.byteRate);
        EXPECT_EQ(h->blockAlign, c.align);
        EXPECT_EQ(h->bitsPerSample, c.bits);
    }
}

// Numbers are stored low byte first: the RIFF size 1000036 is 0x0F4264 and appears as 64 42 0F 00.
// Raw bytes also catch an error that make and parse would share, which a round trip cannot show.
TEST(WavHeader, BytesAreThoseOfTheCanonicalHeader)
{
    // Mono 16-bit at 8000 Hz for a file of 1000044 bytes, written out by hand.
    std::uint8_t const expected[44] = {
        'R', 'I', 'F', 'F', 0x64, 0x42, 0x0F, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00,
        0x02, 0x00, 0x10, 0x00, 'd', 'a', 't', 'a', 0x40, 0x42, 0x0F, 0x00 };
    auto const b = WavHeader::make(1, 8000, 16, 1000044).bytes();
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.end()), std::vector<std::uint8_t>(expected, expected + 44));

    // Stereo 16-bit at 44100 Hz as sox writes it, for the same file length.
    testing_support::TempDir dir;
    auto const path = dir.file("sox.wav");
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 -e signed-integer '" + path + "' synth 0.01 sine 440").c_str()), 0);
    std::uint8_t sox[44] = {};
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Our header is built for the length sox really produced, so the test does not rely on how
    // many samples 0.01 s gives.
    off_t const length = ::lseek(fd, 0, SEEK_END);
    ASSERT_EQ(::pread(fd, sox, 44, 0), 44);
    ::close(fd);
    auto const ours = WavHeader::make(2, 44100, 16, std::uint64_t(length)).bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(ours.begin(), ours.end()), std::vector<std::uint8_t>(sox, sox + 44));
}

TEST(WavHeader, SizesOfEmptyHeaderOnlyAndLongFiles)
{
    EXPECT_EQ(riffSizeFor(0), 0);
    EXPECT_EQ(dataSizeFor(0), 0);
    EXPECT_EQ(riffSizeFor(44), 36);
    EXPECT_EQ(dataSizeFor(44), 0);
    // The longest record still states positive signed sizes and ends on a whole frame.
    for (std::uint32_t align : { 2u, 4u, 8u }) {
        // n is the largest length whose RIFF size, n - 8, still fits a signed 32-bit number and
        // whose data is whole frames. For 2-byte frames that is 2147483654; one frame more gives a
        // size of 2147483648, which wraps negative.
        auto const n = maxWavFileLength(align);
        EXPECT_GT(riffSizeFor(n), 0);
        EXPECT_GT(dataSizeFor(n), 0);
        EXPECT_EQ((n - 44) % align, 0u);
        EXPECT_LT(riffSizeFor(n + align), 0) << "one more frame would overflow the RIFF size";
    }
}

TEST(WavHeader, PositionsOfTimes)
{
    // A position is 44 plus t x byte rate, with any part of a frame dropped: 0.3 s of mono 16-bit
    // at 22050 Hz is 0.3 x 44100 = 13230 bytes, so 13274.
    struct Case { std::uint32_t rate, channels, bits; double t; std::uint64_t pos; };
    for (auto const& c : std::vector<Case> {
             { 8000, 1, 16, 1.0, 16044 },
             { 22050, 1, 16, 0.3, 13274 },
             { 44100, 1, 16, 0.0, 44 },
             { 8000, 1, 32, 0.00005, 44 },
             // Stereo lands on a whole frame: never between the left and right sample.
             { 11025, 2, 16, 0.00005, 44 },           // 2.2 bytes: inside frame 0
             { 11025, 2, 16, 0.001, 44 + 44 },        // 44.1 bytes -> 44
             { 8000, 2, 16, 0.00085, 44 + 24 },       // 27.2 bytes: frame 6, not the right sample at 26
             { 8000, 2, 32, 0.0002, 44 + 8 },         // 12.8 bytes: frame 1, not 12
             { 22050, 2, 16, 0.3, 44 + 26460 } }) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + "/" + std::to_string(c.bits));
        auto const pos = wavTimeToPosition(c.rate, c.channels, c.bits, c.t);
        EXPECT_EQ(pos, c.pos);
        EXPECT_EQ((pos - 44) % (c.channels * c.bits / 8), 0u);
    }
    // MP3 positions have no header added: 128 kbit/s is 16000 bytes a second, so 2 s is 32000.
    EXPECT_EQ(mp3TimeToPosition(128, 2.0), 32000u);
    EXPECT_EQ(mp3TimeToPosition(64, 0.5), 4000u);
}

TEST(Mp3Frames, HeadersOfTheLayerThreeRates)
{
    // A frame's length is samples / 8 x bit rate / sample rate, truncated, plus one byte when
    // padded. MPEG 1 has 1152 samples: 144 x 128000 / 44100 = 417.96, so 417 or 418. MPEG 2 and
    // 2.5 have 576: 72 x 64000 / 22050 = 208.98, so 208. Version 2.5 is reported as 25.
    struct Case { std::uint32_t word; int version, kbps, rate, channels; std::uint32_t length; };
    for (auto const& c : std::vector<Case> {
             { 0xFFFB9064, 1, 128, 44100, 2, 417 },   // MPEG 1, 128k, 44.1 kHz, joint stereo
             { 0xFFFB9264, 1, 128, 44100, 2, 418 },   // padded
             { 0xFFFB94C4, 1, 128, 48000, 1, 384 },
             { 0xFFF380C4, 2, 64, 22050, 1, 208 },    // MPEG 2
             { 0xFFE318C4, 25, 8, 8000, 1, 72 } }) {  // MPEG 2.5
        SCOPED_TRACE(c.word);
        std::uint8_t b[4] = { std::uint8_t(c.word >> 24), std::uint8_t(c.word >> 16), std::uint8_t(c.word >> 8),
                              std::uint8_t(c.word) };
        auto h = parseMp3FrameHeader(b);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->version, c.version);
        EXPECT_EQ(h->layer, 3);
        EXPECT_EQ(h->kbps, c.kbps);
        EXPECT_EQ(h->sampleRate, c.rate);
        EXPECT_EQ(h->channels, c.channels);
        EXPECT_EQ(h->length, c.length);
    }
    for (std::uint32_t bad : { 0xFFFBF064u, 0xFFFB9C64u, 0xFFEB9064u, 0xFFF99064u, 0x49443303u, 0u }) {
        std::uint8_t b[4] = { std::uint8_t(bad >> 24), std::uint8_t(bad >> 16), std::uint8_t(bad >> 8), std::uint8_t(bad) };
        EXPECT_FALSE(parseMp3FrameHeader(b)) << std::hex << bad;
    }
}

TEST(Mp3Frames, WalkStopsBeforeAPartialLastFrame)
{
    testing_support::TempDir dir;
    std::string frame(417, '\0');
    frame[0] = char(0xFF), frame[1] = char(0xFB), frame[2] = char(0x90), frame[3] = char(0x64);
    std::string padded(418, '\0');
    padded[0] = char(0xFF), padded[1] = char(0xFB), padded[2] = char(0x92), padded[3] = char(0x64);
    std::string const lead(100, 'x');   // bytes before this recording's frames
    auto const path = dir.write("a.mp3", lead + frame + padded + frame + frame.substr(0, 200));
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto const size = 100 + 417 + 418 + 417 + 200;
    // The walk must add each frame's own length: 100 + 417 + 418 + 417 = 1352. The 200 bytes left
    // cannot hold the 417 that the last header states, so the end stays at 1352.
    EXPECT_EQ(lastWholeMp3FrameEnd(fd, 100, size), std::optional<std::uint64_t>(100 + 417 + 418 + 417));
    EXPECT_EQ(lastWholeMp3FrameEnd(fd, 100, 100 + 417 + 418 + 417), std::optional<std::uint64_t>(100 + 417 + 418 + 417));
    EXPECT_EQ(lastWholeMp3FrameEnd(fd, 100, 300), std::optional<std::uint64_t>(100)) << "no whole frame";
    EXPECT_EQ(lastWholeMp3FrameEnd(fd, 0, size), std::optional<std::uint64_t>(0)) << "no frame at the start";
    ::close(fd);
}

TEST(Mp3Frames, SyncSearchAndFrameLookupPassOverFalseSyncs)
{
    testing_support::TempDir dir;
    auto frame = [](bool pad) {
        std::string f(pad ? 418 : 417, '\0');
        f[0] = char(0xFF), f[1] = char(0xFB), f[2] = char(pad ? 0x92 : 0x90), f[3] = char(0x64);
        return f;
    };
    std::string const header = frame(false).substr(0, 4);
    // A valid header that no frame follows, then frames whose bodies hold the same pattern.
    std::string body = frame(false);
    body.replace(100, 4, header);
    // The false header sits at byte 2 and points to 2 + 417 = 419, where there is no sync, so the
    // search must go on to byte 66.
    std::string const lead = "ab" + header + std::string(60, 'x');
    std::string const stream = body + frame(true) + body + frame(false).substr(0, 100);
    auto const path = dir.write("false.mp3", lead + stream);
    std::uint64_t const size = lead.size() + stream.size();
    std::uint64_t const first = lead.size();
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(firstMp3Sync(fd, size), std::optional<std::uint64_t>(first));
    // Targets count from the first frame, not from byte 0. Frames start at 0, 417, 835 and 1252,
    // so 834 is the last byte of the padded second frame. A target past the end gives the last
    // frame, even though just 100 of its bytes are in the file.
    struct Case { std::uint64_t target, frame; };
    for (auto const& c : std::vector<Case> { { 0, first }, { 416, first }, { 417, first + 417 }, { 834, first + 417 },
                                             { 835, first + 835 }, { 1251, first + 835 },
                                             { 1252, first + 1252 }, { 100000, first + 1252 } }) {
        EXPECT_EQ(mp3FrameHolding(fd, size, c.target), std::optional<std::uint64_t>(c.frame)) << c.target;
    }
    ::close(fd);

    // Only false syncs: nothing found.
    auto const none = dir.write("none.mp3", lead + header + std::string(500, 'y'));
    fd = ::open(none.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(firstMp3Sync(fd, lead.size() + 504), std::nullopt);
    EXPECT_EQ(mp3FrameHolding(fd, lead.size() + 504, 0), std::nullopt);
    ::close(fd);

    // A file that cannot be read (opened for writing only) is a failure, not "no frames at the start".
    fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Reading from a write-only descriptor fails even for root, whom file permissions would not
    // stop.
    EXPECT_EQ(firstMp3Sync(fd, size), std::nullopt);
    EXPECT_EQ(mp3FrameHolding(fd, size, 500), std::nullopt);
    ::close(fd);
}

TEST(RecorderErrors, EveryResultCodeHasOneLine)
{
    // Codes outside 0 to 4 give an empty string, not null; EXPECT_STREQ tells the two apart.
    for (int code = 0; code <= 4; ++code) {
        std::string text = startResultText(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
    EXPECT_STREQ(startResultText(5), "");
    EXPECT_STREQ(startResultText(-1), "");
}

TEST(RecorderErrors, ErrorLineNamesOperationAndStatus)
{
    // A status made of four printable characters is shown as quoted text. -50 comes out in
    // decimal, and 0x01020304, whose bytes are not printable, in hex without its leading zero.
    EXPECT_EQ(errorLine("AudioQueueStart failed", audio::fourCC("!qne")), "Error: AudioQueueStart failed ('!qne')\n");
    EXPECT_EQ(errorLine("PauseRecord failed", -50), "Error: PauseRecord failed (-50)\n");
    EXPECT_EQ(errorLine("ResumeRecord failed", 0x01020304), "Error: ResumeRecord failed (0x1020304)\n");
}
