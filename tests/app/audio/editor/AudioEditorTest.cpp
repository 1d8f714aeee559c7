/*
 * Checks the audio editor end to end: it builds WAV and MP3 sources in a temporary folder, keeps,
 * cuts or inserts a range, and compares what the output holds. Fixture samples and frames carry
 * their own numbers, so a test lists the numbers it expects and a lost, repeated or shifted frame
 * shows up. The helpers run one operation on a fresh editor and return its result code, where 0 is
 * success. Later tests go through the failure codes, the removal of partial output and, with sox,
 * ffmpeg, ffprobe and mpg123, real encoded streams.
 */
#include "VORNMurmurcase/audio/editor/AudioEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/resource.h>

#include "../AudioChecks.h"
#include "EditorFixtures.h"
#include "VORNMurmurcase/audio/record/Mp3Frames.h"
#include "VORNMurmurcase/audio/record/RecordSink.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"
#include "support/TempDir.h"

using namespace editor_fixtures;
using AudioEditor::CAudioEditor;
using testing_support::readAll;
using testing_support::TempDir;

namespace {

struct WavFormat {
    unsigned channels, rate, bits;
};

// The format must be set before Process runs: left unset it gives code 77, and one that differs
// from the source gives 79. With cut true the output is the source without start to stop; with
// false it is that range alone.
int editWav(std::string const& src, WavFormat f, double start, double stop, std::string const& out, bool cut)
{
    CAudioEditor e(src.c_str(), AudioEditor::kKindWAV);
    e.setChannels(int(f.channels));
    e.setSampleRate(int(f.rate));
    e.setBitsPerSample(int(f.bits));
    return e.Process(start, stop, out.c_str(), cut);
}

int insertWav(std::string const& src, std::string const& take, WavFormat f, double at, std::string const& out)
{
    CAudioEditor e(src.c_str(), take.c_str(), AudioEditor::kKindWAV);
    e.setChannels(int(f.channels));
    e.setSampleRate(int(f.rate));
    e.setBitsPerSample(int(f.bits));
    return e.InsertProcess(at, out.c_str());
}

int editMp3(std::string const& src, double start, double stop, std::string const& out, bool cut)
{
    return CAudioEditor(src.c_str(), AudioEditor::kKindMP3).Process(start, stop, out.c_str(), cut);
}

int insertMp3(std::string const& src, std::string const& take, double at, std::string const& out)
{
    return CAudioEditor(src.c_str(), take.c_str(), AudioEditor::kKindMP3).InsertProcess(at, out.c_str());
}

// fileLength is the length of the whole output, its 44 header bytes included. Tests pass the size
// of the file they read back, so a header whose sizes were copied from the source fails.
std::string header(WavFormat f, std::size_t fileLength)
{
    auto const h = rec::WavHeader::make(std::uint16_t(f.channels), f.rate, std::uint16_t(f.bits), fileLength).bytes();
    return std::string(h.begin(), h.end());
}

// An 8-bit sample cannot hold a whole frame number, so the expected numbers are cut to their low 7
// bits: 2000 becomes 80. Frames 128 apart then look alike, but the length of the list still shows
// a lost one.
std::vector<std::int64_t> masked(std::vector<std::int64_t> v, unsigned bits)
{
    if (bits == 8)
        for (auto& i : v)
            i &= 0x7f;
    return v;
}

// Names in the folder other than the fixtures: outputs and temporaries.
std::set<std::string> namesIn(std::string const& dir)
{
    // Every entry counts, so a caller takes one set before an operation and compares it with one
    // taken after.
    std::set<std::string> names;
    for (auto const& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Pads frames 1, 4, 7 and so on, so three MPEG 1 frames take 417 + 418 + 417 = 1252 bytes, and
// dividing a position by one fixed frame length goes wrong.
bool everyThird(std::uint32_t k) { return k % 3 == 1; }
bool always(std::uint32_t) { return true; }


}

TEST(WavEditor, KeepCutAndInsertOnWholeFrames)
{
    // Times half a frame past frame 2000 and 5000: aligned to 2 bytes instead of whole frames, stereo and 24-bit
    // sources would start mid-frame and swap or garble their channels.
    // The source spans several read windows.
    double const start = 2000.5 / 8000, stop = 30000.5 / 8000;
    for (WavFormat f : std::vector<WavFormat> { { 1, 8000, 16 }, { 2, 8000, 16 }, { 2, 8000, 24 }, { 1, 8000, 8 },
                                                { 1, 8000, 32 }, { 2, 8000, 32 } }) {
        SCOPED_TRACE(testing::Message() << f.channels << " ch " << f.bits << " bits");
        TempDir dir;
        auto const src = dir.write("src.wav", wavBytes(f.channels, f.rate, f.bits, 40000));
        auto const take = dir.write("take.wav", wavBytes(f.channels, f.rate, f.bits, 300, 50000));

        ASSERT_EQ(editWav(src, f, start, stop, dir.file("keep.wav"), false), 0);
        std::vector<std::int64_t> want;
        appendRange(want, 2000, 30000);
        auto bytes = readAll(dir.file("keep.wav"));
        EXPECT_EQ(bytes.substr(0, 44), header(f, bytes.size()));
        EXPECT_EQ(wavFrameIndices(bytes, f.channels, f.bits), masked(want, f.bits));

        ASSERT_EQ(editWav(src, f, start, stop, dir.file("cut.wav"), true), 0);
        want.clear();
        appendRange(want, 0, 2000);
        appendRange(want, 30000, 40000);
        bytes = readAll(dir.file("cut.wav"));
        EXPECT_EQ(bytes.substr(0, 44), header(f, bytes.size()));
        EXPECT_EQ(wavFrameIndices(bytes, f.channels, f.bits), masked(want, f.bits));

        ASSERT_EQ(insertWav(src, take, f, start, dir.file("insert.wav")), 0);
        want.clear();
        appendRange(want, 0, 2000);
        appendRange(want, 50000, 50300);
        appendRange(want, 2000, 40000);
        bytes = readAll(dir.file("insert.wav"));
        EXPECT_EQ(bytes.substr(0, 44), header(f, bytes.size()));
        EXPECT_EQ(wavFrameIndices(bytes, f.channels, f.bits), masked(want, f.bits));

        EXPECT_EQ(readAll(src), wavBytes(f.channels, f.rate, f.bits, 40000)) << "the source is never changed";
    }
}

TEST(WavEditor, RangesOverManyReadWindowsKeepEveryFrame)
{
    // Ranges of more than 12 MiB, a dozen read windows, in both kinds.
    TempDir dir;
    WavFormat const f { 1, 8000, 32 };
    auto const src = dir.write("long.wav", wavBytes(1, 8000, 32, 3200000));
    ASSERT_EQ(editWav(src, f, 10.0, 11.0, dir.file("cut.wav"), true), 0);
    std::vector<std::int64_t> want;
    appendRange(want, 0, 80000);
    appendRange(want, 88000, 3200000);
    auto const bytes = readAll(dir.file("cut.wav"));
    EXPECT_EQ(bytes.substr(0, 44), header(f, bytes.size()));
    EXPECT_EQ(wavFrameIndices(bytes, 1, 32), want);

    auto const mp3 = dir.write("long.mp3", mp3Stream(Mp3Layout {}, 0, 30000, everyThird));
    // Frame 76 starts at 25 x 1252 + 417 = 31717 and is 418 bytes long, so byte 32000 lies inside
    // it and it is the first frame kept after the cut.
    ASSERT_EQ(editMp3(mp3, 1.0, 2.0, dir.file("cut.mp3"), true), 0);
    want.clear();
    appendRange(want, 0, 38);   // 1.0 s is stream byte 16000, in frame 38; 2.0 s is byte 32000, in frame 76
    appendRange(want, 76, 30000);
    EXPECT_EQ(mp3FrameNumbers(readAll(dir.file("cut.mp3"))), want);
}

TEST(Mp3Editor, AFrameHeaderAcrossAReadWindowEndIsFollowed)
{
    // Bytes before the first frame go out as they are, so a read window ends at byte 1048576 of the source. Frames
    // of 417 bytes after `lead` bytes put that end 0 to 3 bytes into a frame header on the way to the range.
    TempDir dir;
    Mp3Layout const l;
    auto const take = dir.write("take.mp3", mp3Stream(l, 9000, 5, nullptr));
    // 2514 whole frames fit before the window end. With a lead of 235, 235 + 2514 x 417 = 1048573,
    // which leaves 3 bytes of the next header in the window; leads of 236, 237 and 238 leave 2, 1
    // and 0.
    for (std::size_t lead : { 235, 236, 237, 238 }) {
        SCOPED_TRACE(lead);
        std::string const junk(lead, '\x11');
        auto const src = dir.write("src.mp3", junk + mp3Stream(l, 0, 4000, nullptr));
        // 70 s is stream byte 1120000, in frame 2685; 80 s is byte 1280000, in frame 3069.
        ASSERT_EQ(editMp3(src, 70.0, 80.0, dir.file("cut.mp3"), true), 0);
        auto const cut = readAll(dir.file("cut.mp3"));
        EXPECT_EQ(cut.substr(0, lead), junk);
        std::vector<std::int64_t> want;
        appendRange(want, 0, 2685);
        appendRange(want, 3069, 4000);
        EXPECT_EQ(mp3FrameNumbers(cut, lead), want);

        ASSERT_EQ(insertMp3(src, take, 70.0, dir.file("insert.mp3")), 0);
        auto const inserted = readAll(dir.file("insert.mp3"));
        EXPECT_EQ(inserted.substr(0, lead), junk);
        want.clear();
        appendRange(want, 0, 2685);
        appendRange(want, 9000, 9005);
        appendRange(want, 2685, 4000);
        EXPECT_EQ(mp3FrameNumbers(inserted, lead), want);
    }
}

TEST(WavEditor, PositionsFollowTheByteRateFromByte44)
{
    // Each source lasts 2 s, so no stop is clipped. 0.3 s at 44100 bytes a second is 13230 bytes
    // plus 44. In the last case 0.00001 x 176400 = 1.764 bytes, less than one 4-byte frame, so
    // just the header remains.
    struct Case { WavFormat f; double stop; std::size_t length; };
    for (auto const& [f, stop, length] : std::vector<Case> {
             { { 1, 8000, 16 }, 1.0, 16044 }, { { 1, 22050, 16 }, 0.3, 13274 }, { { 1, 44100, 32 }, 0.00001, 44 } }) {
        SCOPED_TRACE(stop);
        TempDir dir;
        auto const src = dir.write("src.wav", wavBytes(f.channels, f.rate, f.bits, f.rate * 2));
        ASSERT_EQ(editWav(src, f, 0, stop, dir.file("keep.wav"), false), 0);
        EXPECT_EQ(readAll(dir.file("keep.wav")).size(), length);
    }
}

TEST(WavEditor, EmptyRangesAndTimesPastTheEnd)
{
    WavFormat const f { 2, 8000, 16 };
    TempDir dir;
    auto const source = wavBytes(2, 8000, 16, 4000);
    auto const src = dir.write("src.wav", source);
    auto const take = dir.write("take.wav", wavBytes(2, 8000, 16, 10, 9000));

    // Equal start and stop are valid, not an error. Cutting nothing gives back the source byte for
    // byte; keeping nothing gives a WAV that is a bare 44-byte header.
    ASSERT_EQ(editWav(src, f, 0.2, 0.2, dir.file("cut.wav"), true), 0);
    EXPECT_EQ(readAll(dir.file("cut.wav")), source);
    ASSERT_EQ(editWav(src, f, 0.2, 0.2, dir.file("keep.wav"), false), 0);
    EXPECT_EQ(readAll(dir.file("keep.wav")), header(f, 44));

    ASSERT_EQ(editWav(src, f, 0.25, 99.0, dir.file("tail.wav"), false), 0);
    std::vector<std::int64_t> want;
    appendRange(want, 2000, 4000);
    EXPECT_EQ(wavFrameIndices(readAll(dir.file("tail.wav")), 2, 16), want);

    ASSERT_EQ(insertWav(src, take, f, 0, dir.file("front.wav")), 0);
    want.clear();
    appendRange(want, 9000, 9010);
    appendRange(want, 0, 4000);
    EXPECT_EQ(wavFrameIndices(readAll(dir.file("front.wav")), 2, 16), want);

    // Infinity is accepted as a time past the end and appends the take, while a time that is not a
    // number is refused with code 222.
    ASSERT_EQ(insertWav(src, take, f, std::numeric_limits<double>::infinity(), dir.file("end.wav")), 0);
    want.clear();
    appendRange(want, 0, 4000);
    appendRange(want, 9000, 9010);
    EXPECT_EQ(wavFrameIndices(readAll(dir.file("end.wav")), 2, 16), want);
}

TEST(WavEditor, ReadsTheRealLayoutOfFilesFromOtherPrograms)
{
    WavFormat const f { 2, 8000, 16 };
    struct Case { char const* name; std::string bytes; };
    for (auto const& [name, bytes] : std::vector<Case> {
             { "list before data", wavBytesWithChunks(2, 8000, 16, 4000, false, false) },
             { "extensible, list after data", wavBytesWithChunks(2, 8000, 16, 4000, true, true) } }) {
        SCOPED_TRACE(name);
        TempDir dir;
        auto const src = dir.write("src.wav", bytes);
        ASSERT_EQ(editWav(src, f, 0.125, 0.25, dir.file("cut.wav"), true), 0);
        auto const out = readAll(dir.file("cut.wav"));
        // Extra chunks and the extensible format block are not carried over: the output has the
        // plain 44-byte header. The data must be found where the source really puts it, since a
        // start assumed at byte 44 would read chunk bytes as samples.
        EXPECT_EQ(out.substr(0, 44), header(f, out.size()));
        std::vector<std::int64_t> want;
        appendRange(want, 0, 1000);
        appendRange(want, 2000, 4000);
        EXPECT_EQ(wavFrameIndices(out, 2, 16), want);
    }
}

TEST(WavEditor, DataPastAStaleSizeIsKept)
{
    // A recording whose process died before its header caught up: its data runs to the end of the file.
    WavFormat const f { 1, 8000, 16 };
    TempDir dir;
    auto bytes = wavBytes(1, 8000, 16, 4000);
    // Byte 40 is the data size, now 16 bytes or 8 frames, while the cut starts at frame 800, so
    // going by that field would lose nearly everything. The explicit length 4 is needed because
    // the literal holds zero bytes.
    bytes.replace(40, 4, std::string("\x10\x00\x00\x00", 4));
    auto const src = dir.write("src.wav", bytes);
    ASSERT_EQ(editWav(src, f, 0.1, 0.2, dir.file("cut.wav"), true), 0);
    std::vector<std::int64_t> want;
    appendRange(want, 0, 800);
    appendRange(want, 1600, 4000);
    EXPECT_EQ(wavFrameIndices(readAll(dir.file("cut.wav")), 1, 16), want);
}

TEST(WavEditor, InsertTakesOnlyWholeFramesOfTheTake)
{
    // A stray byte at the end of the take must not shift the rest of the source by half a frame.
    WavFormat const f { 2, 8000, 16 };
    TempDir dir;
    auto const src = dir.write("src.wav", wavBytes(2, 8000, 16, 1000));
    // The take then has 10 x 4 + 3 data bytes. The last 3 do not fill a 4-byte stereo frame and
    // must be left out, or the source frames after the take would start 3 bytes late.
    auto const take = dir.write("take.wav", wavBytes(2, 8000, 16, 10, 5000) + "\x01\x02\x03");
    ASSERT_EQ(insertWav(src, take, f, 0.01, dir.file("out.wav")), 0);
    std::vector<std::int64_t> want;
    appendRange(want, 0, 80);
    appendRange(want, 5000, 5010);
    appendRange(want, 80, 1000);
    EXPECT_EQ(wavFrameIndices(readAll(dir.file("out.wav")), 2, 16), want);
}

TEST(Mp3Editor, UnpaddedFramesCutAtTheByteRatePositions)
{
    TempDir dir;
    Mp3Layout const l;
    auto const src = dir.write("src.mp3", mp3Stream(l, 0, 200, nullptr));

    ASSERT_EQ(editMp3(src, 1.0, 2.5, dir.file("keep.mp3"), false), 0);
    auto const keep = readAll(dir.file("keep.mp3"));
    // Both ends go back to the start of the frame that holds them. 1.0 s is byte 16000, in frame
    // 38, which starts at 38 x 417 = 15846; 2.5 s is byte 40000, in frame 95, which starts at
    // 39615. So frame 95 is left out here and is the first one after the gap in the cut.
    EXPECT_EQ(keep, readAll(src).substr(15846, 39615 - 15846));
    std::vector<std::int64_t> want;
    appendRange(want, 38, 95);
    EXPECT_EQ(mp3FrameNumbers(keep), want);

    ASSERT_EQ(editMp3(src, 1.0, 2.5, dir.file("cut.mp3"), true), 0);
    want.clear();
    appendRange(want, 0, 38);
    appendRange(want, 95, 200);
    EXPECT_EQ(mp3FrameNumbers(readAll(dir.file("cut.mp3"))), want);
}

TEST(Mp3Editor, PaddedFramesAreCutOnTheirOwnBoundaries)
{
    // The frames that hold stream bytes trunc(t x byte rate) of each range, worked out by hand for each layout:
    // 418-byte frames; 417, 418, 417 (1252 bytes per three); 144-byte frames; 144, 145, 144 (433 per three).
    using Range = std::pair<double, double>;
    // With 418-byte frames, 12.0 s and 12.01 s are bytes 192000 and 192160, both in frame 459, so
    // that range is empty. The last stop lies past the end and becomes 2000, the frame count.
    std::vector<Range> const ranges { { 1.0, 2.5 }, { 0.5, 3.7 }, { 0, 1.3 }, { 3.3, 40.9 }, { 12.0, 12.01 }, { 20.0, 1e6 } };
    using Frames = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // frames lists a first and an end frame for each entry of ranges, in the same order. The loop
    // reads both by one index, so a new range needs a new pair in every case.
    struct Case { char const* name; Mp3Layout layout; bool (*padded)(std::uint32_t); Frames frames; };
    Mp3Layout const mpeg1;
    Mp3Layout const mpeg25 { 0xE3, 0x28, 0xC4, 144 };   // MPEG-2.5 layer III, 16 kbit/s, 8000 Hz
    for (auto const& [name, layout, padded, frames] : std::vector<Case> {
             { "every frame padded", mpeg1, always,
               { { 38, 95 }, { 19, 141 }, { 0, 49 }, { 126, 1565 }, { 459, 459 }, { 765, 2000 } } },
             { "every third frame padded", mpeg1, everyThird,
               { { 38, 95 }, { 19, 141 }, { 0, 49 }, { 126, 1568 }, { 460, 460 }, { 766, 2000 } } },
             { "MPEG-2.5 at 8000 Hz", mpeg25, nullptr,
               { { 13, 34 }, { 6, 51 }, { 0, 18 }, { 45, 568 }, { 166, 166 }, { 277, 2000 } } },
             { "MPEG-2.5 padded", mpeg25, everyThird,
               { { 13, 34 }, { 6, 51 }, { 0, 18 }, { 45, 566 }, { 166, 166 }, { 277, 2000 } } } }) {
        SCOPED_TRACE(name);
        TempDir dir;
        std::uint32_t const n = 2000;   // several read windows
        auto const src = dir.write("src.mp3", mp3Stream(layout, 0, n, padded));
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            auto const [start, stop] = ranges[i];
            auto const [s, e] = frames[i];
            SCOPED_TRACE(testing::Message() << start << " to " << stop);
            ASSERT_EQ(editMp3(src, start, stop, dir.file("keep.mp3"), false), 0);
            std::vector<std::int64_t> want;
            appendRange(want, s, e);
            EXPECT_EQ(mp3FrameNumbers(readAll(dir.file("keep.mp3"))), want);

            ASSERT_EQ(editMp3(src, start, stop, dir.file("cut.mp3"), true), 0);
            want.clear();
            appendRange(want, 0, s);
            appendRange(want, e, n);
            EXPECT_EQ(mp3FrameNumbers(readAll(dir.file("cut.mp3"))), want);
        }
    }
}

TEST(Mp3Editor, InsertPutsTheWholeTakeAtAFrameBoundary)
{
    TempDir dir;
    Mp3Layout const l;
    auto const src = dir.write("src.mp3", mp3Stream(l, 0, 200, everyThird));
    auto const take = dir.write("take.mp3", mp3Stream(l, 1000, 10, everyThird));
    // 1.0 s is stream byte 16000, inside frame 38 (frames 0 to 37 hold 12 x 1252 + 417 + 418 = 15859 bytes).
    struct Case { double at; std::uint32_t before; };
    // before is the number of source frames ahead of the take. 500 s lies far past the end of the
    // 200 frames, so the take is appended.
    for (auto [at, before] : std::vector<Case> { { 0, 0 }, { 1.0, 38 }, { 500, 200 } }) {
        SCOPED_TRACE(at);
        ASSERT_EQ(insertMp3(src, take, at, dir.file("out.mp3")), 0);
        std::vector<std::int64_t> want;
        appendRange(want, 0, before);
        appendRange(want, 1000, 1010);
        appendRange(want, before, 200);
        EXPECT_EQ(mp3FrameNumbers(readAll(dir.file("out.mp3"))), want);
    }
}

TEST(Mp3Editor, BytesThatAreNotFramesCountForNoTime)
{
    // 100 bytes before the first sync (a tag), and 50 more after frame 99 (a lost sync).
    TempDir dir;
    Mp3Layout const l;
    std::string const junk(100, '\x11');
    auto const stream = junk + mp3Stream(l, 0, 100, nullptr) + junk.substr(0, 50) + mp3Stream(l, 100, 100, nullptr);
    auto const src = dir.write("src.mp3", stream);

    ASSERT_EQ(editMp3(src, 1.0, 2.5, dir.file("keep.mp3"), false), 0);
    std::vector<std::int64_t> want;
    appendRange(want, 38, 95);
    EXPECT_EQ(mp3FrameNumbers(readAll(dir.file("keep.mp3"))), want);

    // 3.0 s is byte 48000 of frame data, in frame 115, which starts at 115 x 417 = 47955. Had the
    // 50 stray bytes counted as time, byte 47950 would fall in frame 114.
    ASSERT_EQ(editMp3(src, 3.0, 4.0, dir.file("after.mp3"), false), 0);
    want.clear();
    appendRange(want, 115, 153);
    EXPECT_EQ(mp3FrameNumbers(readAll(dir.file("after.mp3"))), want);

    // A cut keeps the bytes before the first frame where they were.
    ASSERT_EQ(editMp3(src, 0.5, 1.0, dir.file("cut.mp3"), true), 0);
    auto const cut = readAll(dir.file("cut.mp3"));
    EXPECT_EQ(cut.substr(0, 100), junk);
    auto const frames = mp3FrameNumbers(cut, 100);
    want.clear();
    appendRange(want, 0, 19);
    appendRange(want, 38, 100);
    // The comparison ends at frame 99, before the 50 stray bytes, so it does not matter what the
    // helper reports past them. The size check must come first, as the end iterator below would
    // otherwise lie outside the vector.
    ASSERT_GE(frames.size(), want.size());
    EXPECT_EQ(std::vector<std::int64_t>(frames.begin(), frames.begin() + std::ptrdiff_t(want.size())), want);
}

TEST(Mp3Editor, EmptyRangesAndTimesPastTheEnd)
{
    TempDir dir;
    auto const stream = mp3Stream(Mp3Layout {}, 0, 50, everyThird);
    auto const src = dir.write("src.mp3", stream);
    ASSERT_EQ(editMp3(src, 0.5, 0.5, dir.file("keep.mp3"), false), 0);
    // An MP3 has no file header to write, so an empty range gives an empty file with result 0,
    // where a WAV would still have 44 bytes.
    EXPECT_EQ(readAll(dir.file("keep.mp3")), "");
    ASSERT_EQ(editMp3(src, 0.5, 0.5, dir.file("cut.mp3"), true), 0);
    EXPECT_EQ(readAll(dir.file("cut.mp3")), stream);
    ASSERT_EQ(editMp3(src, 1.0, 1e9, dir.file("tail.mp3"), false), 0);
    std::vector<std::int64_t> want;
    appendRange(want, 38, 50);
    EXPECT_EQ(mp3FrameNumbers(readAll(dir.file("tail.mp3"))), want);
}

TEST(AudioEditorResults, EveryCodeHasOneLineOfText)
{
    std::set<int> codes;
    std::set<std::string> texts;
    for (auto const& r : AudioEditor::editorResults()) {
        SCOPED_TRACE(r.code);
        // insert reports false for a value already in the set, so codes and texts must each be
        // unique: two failures may not share a message.
        EXPECT_TRUE(codes.insert(r.code).second);
        EXPECT_TRUE(texts.insert(r.text).second);
        EXPECT_FALSE(std::string(r.text).empty());
        EXPECT_EQ(std::string(r.text).find('\n'), std::string::npos);
        EXPECT_STREQ(AudioEditor::editorResultText(r.code), r.text);
    }
    for (int code : { 0, 1, 2, 3, 4, 5, 6, 66, 111, 1111, 222, 667, 6666 })
        EXPECT_TRUE(codes.count(code)) << code;
    EXPECT_STREQ(AudioEditor::editorResultText(12345), "");
}

TEST(AudioEditorResults, EachFailureGivesItsCodeAndNoOutput)
{
    TempDir dir;
    Mp3Layout const l;
    WavFormat const mono { 1, 8000, 16 };
    auto const wav = dir.write("mono.wav", wavBytes(1, 8000, 16, 8000));
    auto const stereoTake = dir.write("stereo.wav", wavBytes(2, 8000, 16, 100));
    auto const floats = dir.write("float.wav", wavBytesWithChunks(1, 8000, 32, 800, false, false, 3));
    auto const extFloats = dir.write("extfloat.wav", wavBytesWithChunks(1, 8000, 32, 800, true, false, 3));
    auto const mp3 = dir.write("ok.mp3", mp3Stream(l, 0, 50, nullptr));
    auto const layer0 = dir.write("layer0.mp3", std::string("\xFF\xE0\x90\x44", 4) + std::string(2000, '\0'));
    auto const layer0Later = dir.write("layer0later.mp3", std::string(10, '\0') + "\xFF\xE1\x90\x44" + std::string(2000, '\0'));
    // Ten good frames follow, yet a first sync as far in as byte 5000 is refused with the same
    // code as no sync at all.
    auto const late = dir.write("late.mp3", std::string(5000, '\0') + mp3Stream(l, 0, 10, nullptr));
    auto const noSync = dir.write("nosync.mp3", std::string(300, '\x12'));
    // A free-format header states no bit rate, so neither the frame's length nor the byte position
    // of a time can be worked out from it.
    auto const freeFormat = dir.write("free.mp3", mp3Frame({ 0xFB, 0x00, 0xC4, 417 }, false, 0) + std::string(800, '\0'));
    std::filesystem::create_directory(dir.file("folder.mp3"));
    auto const folder = dir.file("folder.mp3");
    std::string const missing = dir.file("missing");
    std::string const noFolder = dir.file("nowhere/out");
    // Taken after the last fixture is made and before the first case runs; every case must leave
    // the folder exactly like this.
    auto const fixtures = namesIn(dir.path());

    std::string const out = dir.file("out");
    // Each run is held as a function so that it starts inside the loop, under its own trace and
    // directly before the folder check. The lambdas capture by reference, so the paths must
    // outlive the loop.
    struct Case { char const* name; std::function<int()> run; int code; };
    // An output that cannot be created is told apart by kind and operation: 66 for a WAV edit and
    // 6 for an MP3 edit, 667 and 6666 for inserts. A missing file gives 1 for an edit's source,
    // 111 for an insert's source and 1111 for the take.
    std::vector<Case> cases = {
        { "no WAV source", [&] { return editWav(missing, mono, 0, 1, out, true); }, 1 },
        { "no MP3 source", [&] { return editMp3(missing, 0, 1, out, false); }, 1 },
        { "negative start", [&] { return editWav(wav, mono, -0.1, 1, out, true); }, 2 },
        { "start after stop", [&] { return editMp3(mp3, 1, 0.5, out, true); }, 2 },
        { "start not a number", [&] { return editMp3(mp3, std::nan(""), 0.5, out, true); }, 2 },
        { "layer 00 at byte 0", [&] { return editMp3(layer0, 0, 0.5, out, true); }, 3 },
        { "layer 00 at the first sync", [&] { return editMp3(layer0Later, 0, 0.5, out, true); }, 4 },
        { "sync at byte 5000", [&] { return editMp3(late, 0, 0.5, out, true); }, 5 },
        { "short file without a sync", [&] { return editMp3(noSync, 0, 0.5, out, false); }, 5 },
        { "insert into a file without a sync", [&] { return insertMp3(noSync, mp3, 0, out); }, 5 },
        { "MP3 output folder missing", [&] { return editMp3(mp3, 0, 0.5, noFolder, true); }, 6 },
        { "free-format first frame", [&] { return editMp3(freeFormat, 0, 0.5, out, true); }, 7 },
        { "source is a folder", [&] { return editMp3(folder, 0, 0.5, out, true); }, 8 },
        { "WAV output folder missing", [&] { return editWav(wav, mono, 0, 0.5, noFolder, true); }, 66 },
        { "WAV format not set", [&] { return CAudioEditor(wav.c_str(), 1).Process(0, 0.5, out.c_str(), true); }, 77 },
        { "WAV bits per sample 0", [&] { return editWav(wav, { 1, 8000, 0 }, 0, 0.5, out, true); }, 77 },
        { "float WAV", [&] { return editWav(floats, { 1, 8000, 32 }, 0, 0.05, out, true); }, 78 },
        { "extensible float WAV", [&] { return editWav(extFloats, { 1, 8000, 32 }, 0, 0.05, out, true); }, 78 },
        { "MP3 bytes as WAV", [&] { return editWav(mp3, mono, 0, 0.5, out, true); }, 78 },
        { "format set differs from the file", [&] { return editWav(wav, { 2, 8000, 16 }, 0, 0.5, out, true); }, 79 },
        { "no insert source", [&] { return insertWav(missing, wav, mono, 0, out); }, 111 },
        { "no take", [&] { return insertMp3(mp3, missing, 0, out); }, 1111 },
        { "take of another format", [&] { return insertWav(wav, stereoTake, mono, 0.1, out); }, 1112 },
        { "negative insert time", [&] { return insertWav(wav, wav, mono, -1, out); }, 222 },
        { "insert time not a number", [&] { return insertMp3(mp3, mp3, std::nan(""), out); }, 222 },
        { "insert WAV output folder missing", [&] { return insertWav(wav, wav, mono, 0.1, noFolder); }, 667 },
        { "insert MP3 output folder missing", [&] { return insertMp3(mp3, mp3, 0.1, noFolder); }, 6666 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.code);
        EXPECT_EQ(namesIn(dir.path()), fixtures) << "an output or a temporary was left behind";
    }
}

TEST(AudioEditorResults, AResultTooLongForItsHeaderIsRefused)
{
    // Two sparse sources of 1.5 GiB each: their sum does not fit the header's sizes.
    TempDir dir;
    WavFormat const f { 2, 44100, 16 };
    std::uint64_t const big = 1536ull << 20;
    auto const src = dir.write("big.wav", header(f, big));
    // Growing the file leaves a hole instead of written bytes where the file system supports it.
    // The header already states this length, so each source is valid and it is the sum that fails:
    // nearly 3 GiB, above the 2 GiB that a signed 32-bit size can state.
    std::filesystem::resize_file(src, big);
    ASSERT_EQ(insertWav(src, src, f, 1.0, dir.file("out.wav")), AudioEditor::kResultWavTooLong);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
}

TEST(AudioEditorResults, AFailedWriteRemovesTheOutput)
{
    // The file size limit makes the output's writes fail part of the way through.
    TempDir dir;
    WavFormat const f { 1, 8000, 16 };
    auto const src = dir.write("src.wav", wavBytes(1, 8000, 16, 64000));
    auto const mp3 = dir.write("src.mp3", mp3Stream(Mp3Layout {}, 0, 400, everyThird));
    auto const fixtures = namesIn(dir.path());
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with EFBIG instead, and the editor can return a code.
    auto const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    // Both outputs would be longer than this, the WAV 126444 bytes and the MP3 151075, so writing
    // fails midway. The sources had to be written before the limit applies. The hard limit stays
    // as it was, so the soft one can be raised again.
    limited.rlim_cur = 40000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int const wavResult = editWav(src, f, 0.1, 0.2, dir.file("out.wav"), true);
    int const mp3Result = editMp3(mp3, 1.0, 2.0, dir.file("out.mp3"), true);
    // Restored before the checks below, so that a failing test can write its report without
    // meeting the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(wavResult, AudioEditor::kResultWriteFailed);
    EXPECT_EQ(mp3Result, AudioEditor::kResultWriteFailed);
    EXPECT_EQ(namesIn(dir.path()), fixtures);
}

TEST(AudioEditor, KindFollowsTheRecordNameWhateverItsCase)
{
    struct Case { char const* name; int kind; };
    for (auto const& [name, kind] : std::vector<Case> {
             { "Talk.WAV", AudioEditor::kKindWAV }, { "talk.wav", AudioEditor::kKindWAV },
             { "Talk.Mp3", AudioEditor::kKindMP3 }, { "a.b.mp3", AudioEditor::kKindMP3 },
             { "talk.m4a", -1 }, { "wav", -1 }, { "talk.wav.part", -1 } }) {
        SCOPED_TRACE(name);
        // The last extension decides, so a.b.mp3 is MP3 and talk.wav.part is neither kind. A bare
        // wav has no extension and gives -1 as well.
        EXPECT_EQ(AudioEditor::kindForName(name), kind);
    }
}

namespace {

// Audio frames as ffprobe counts them (a Xing, Info or VBRI frame is not a packet), in seconds of 1152 samples.
double packetSeconds(std::string const& path)
{
    auto const out = audio_checks::run("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                                       "stream=nb_read_packets -of csv=p=0 '" + path + "'");
    // The streams measured here are 44.1 kHz MPEG 1, so a packet is 1152 samples. If ffprobe
    // prints nothing, atof gives 0, which for a source the caller's length check catches.
    return std::atof(out.c_str()) * 1152 / 44100;
}

// Frames without main data of their own (side information zero past its first two bytes): silent frames.
int silentFrames(std::string const& path)
{
    auto const bytes = readAll(path);
    auto const* p = reinterpret_cast<std::uint8_t const*>(bytes.data());
    int silent = 0;
    // An ID3v2 tag is skipped first: 10 bytes of tag header plus a size in four bytes of 7 bits
    // each. Size bytes 0, 0, 2, 1 mean 2 x 128 + 1 = 257, so the frames start at 267.
    for (std::size_t pos = bytes.size() > 10 && bytes.compare(0, 3, "ID3") == 0
             ? 10 + (std::size_t(p[6]) << 21 | std::size_t(p[7]) << 14 | std::size_t(p[8]) << 7 | p[9]) : 0;
         pos + 4 <= bytes.size();) {
        auto const h = rec::parseMp3FrameHeader(p + pos);
        // The count ends at the first bytes that are not a whole frame, such as a trailing tag or
        // a frame cut short.
        if (!h || pos + h->length > bytes.size())
            break;
        std::size_t const side = pos + 4 + (h->crc ? 2 : 0);
        // The first two bytes hold the pointer back to data in earlier frames, which may be
        // non-zero even in a silent frame, so they are not tested.
        if (std::all_of(p + side + 2, p + side + std::size_t(rec::mp3SideInfoBytes(*h)), [](auto v) { return v == 0; }))
            ++silent;
        pos += h->length;
    }
    return silent;
}

// 6 s of the app's own MP3 recording of a changing tone, as the recorder writes it.
void recordAppMp3(std::string const& path, double seconds)
{
    rec::RecordSink sink;
    ASSERT_TRUE(sink.openFile(path, rec::RecordSink::Open::Create, { kRecFormatMP3, 44100, 1, 16, 128 }));
    ASSERT_TRUE(sink.createEncoder());
    // Half a second of mono at 44100 Hz, matching the step of the loop below; a length that is not
    // a multiple of 0.5 s is rounded up.
    std::vector<std::int16_t> s(22050);
    std::uint32_t n = 0;
    for (double done = 0; done < seconds; done += 0.5) {
        for (auto& v : s) {
            double const t = double(n++) / 44100;
            // n runs on across buffers, so the tone has no jump at a buffer edge. The peak is at
            // most 9000 + 3000 = 12000, which fits 16 bits.
            v = std::int16_t(9000 * std::sin(2 * M_PI * (300 + 400 * std::sin(t)) * t) + 3000 * std::sin(2 * M_PI * 3100 * t));
        }
        sink.process(s.data(), s.size() * 2);
    }
    sink.finish();
}

}

TEST(Mp3Editor, RealStreamsKeepTheirLengthAndDecodeCleanlyAcrossEverySeam)
{
    TempDir dir;
    std::string const wav = dir.file("noise.wav");
    audio_checks::run("sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 6 pinknoise gain -6 : synth 6 sine 440:2000 gain -12");
    struct Source { char const* name; std::string path; };
    std::vector<Source> sources {
        // ffmpeg with libmp3lame: an ID3v2 tag, then an Info frame with the encoder's delay and padding.
        { "ffmpeg with an Info frame", dir.file("info.mp3") },
        { "ffmpeg without a header frame", dir.file("bare.mp3") },
        { "the app's own recording", dir.file("app.mp3") },
    };
    audio_checks::run("ffmpeg -v error -i '" + wav + "' -c:a libmp3lame -b:a 128k '" + sources[0].path + "'");
    audio_checks::run("ffmpeg -v error -i '" + wav + "' -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 '"
                      + sources[1].path + "'");
    recordAppMp3(sources[2].path, 6.0);
    std::string const take = dir.file("take.mp3");
    recordAppMp3(take, 1.0);
    double const frame = 1152.0 / 44100;

    for (auto const& source : sources) {
        SCOPED_TRACE(source.name);
        // The source must decode without complaint and have its full length before any edit, so
        // that a failure further down points at the edit and not at the tools that made the file.
        ASSERT_EQ(audio_checks::mpg123Complaints(source.path), "");
        double const length = packetSeconds(source.path);
        ASSERT_GT(length, 5.9);
        // keep should last 3.0 - 1.2345 = 1.7655 s, cut the source's length less that, and insert
        // the source plus the take. Edits fall on whole frames of about 0.0261 s, and 1.2345 s is
        // 47.26 frames, so the results are compared with a tolerance of one frame and 2 ms.
        struct Op { char const* name; std::function<int(std::string const&)> run; double expected; };
        for (auto const& op : std::vector<Op> {
                 { "keep", [&](std::string const& out) {
                       return CAudioEditor(source.path.c_str(), AudioEditor::kKindMP3).Process(1.2345, 3.0, out.c_str(), false);
                   }, 3.0 - 1.2345 },
                 { "cut", [&](std::string const& out) {
                       return CAudioEditor(source.path.c_str(), AudioEditor::kKindMP3).Process(1.2345, 3.0, out.c_str(), true);
                   }, length - (3.0 - 1.2345) },
                 { "insert", [&](std::string const& out) {
                       return CAudioEditor(source.path.c_str(), take.c_str(), AudioEditor::kKindMP3).InsertProcess(2.5, out.c_str());
                   }, length + packetSeconds(take) } }) {
            SCOPED_TRACE(op.name);
            std::string const out = dir.file(std::string(op.name) + ".mp3");
            ASSERT_EQ(op.run(out), AudioEditor::kResultOK);
            // An Info frame can state a length of its own, so the reported duration and the
            // counted packets are checked separately: one could be stale while the other is right.
            EXPECT_NEAR(audio_checks::ffprobe(out).duration, op.expected, frame + 0.002);
            EXPECT_NEAR(packetSeconds(out), op.expected, frame + 0.002);
            EXPECT_EQ(audio_checks::mpg123Complaints(out), "");
            // A frame or two silenced at each seam, beside the silent frames the sources themselves hold.
            EXPECT_LE(silentFrames(out), silentFrames(source.path) + silentFrames(take) + 4);
        }
    }
}
