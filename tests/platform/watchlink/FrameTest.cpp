/*
 * Checks how the frame reader cuts a byte stream into values and where it refuses one. Frames come
 * from the library's encoder or, for deep nesting, from bytes put together here, and go into a
 * reader in single bytes or all at once. The reader keeps incomplete input between calls, so a
 * test appends first and then asks for the next frame. Both limits are tried at the last accepted
 * value and one past it.
 */
#include <gtest/gtest.h>

#include "watchlink/Session.h"
#include "watchlink/detail/Frame.h"

using fnd::Data;
using fnd::Dictionary;
using fnd::Value;
using watchlink::detail::FrameReader;
using watchlink::detail::encodeFrame;

namespace {

// A frame {"t": "x", "v": [[...[0]...]]} whose arrays and map are nested `depth` deep, its body written by hand
// so that no encoder's own limit stands in the way.
Data nestedFrame(std::size_t depth)
{
    Data body { 0xa2, 0x61, 't', 0x61, 'x', 0x61, 'v' };
    // The map is the first level, so depth - 1 arrays follow, each holding one element. Depth 3
    // gives 7 + 2 + 1 = 10 body bytes. A depth of 0 would wrap around, so callers start at 1.
    body.insert(body.end(), depth - 1, 0x81);
    body.push_back(0x00);
    auto n = std::uint32_t(body.size());
    // The length goes first, highest byte first, and counts the body without these four bytes.
    Data out { std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n) };
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// What a fresh reader makes of `bytes`, and the frame when there is one.
FrameReader::Result readOne(Data const& bytes, Value* frame = nullptr)
{
    FrameReader reader;
    reader.append(bytes.data(), bytes.size());
    Value f;
    auto result = reader.next(f);
    if (frame)
        *frame = std::move(f);
    return result;
}

}

TEST(FrameReader, FramesArriveWholeWhetherFedByteByByteOrJoined)
{
    Value first = Dictionary { { "t", "msg" }, { "id", 1 }, { "body", Dictionary { { "Command", "play" } } } };
    // The 300 data bytes push the body length past 255, so more than the lowest length byte is in
    // use.
    Value second = Dictionary { { "t", "fileChunk" }, { "id", 2 }, { "data", Data(300, 0xab) } };
    Data a = *encodeFrame(first), b = *encodeFrame(second);

    FrameReader bytewise;
    std::vector<Value> got;
    Data both = a;
    both.insert(both.end(), b.begin(), b.end());
    for (std::size_t i = 0; i < both.size(); ++i) {
        bytewise.append(&both[i], 1);
        Value f;
        // One call for each byte is enough, because a single byte can complete at most one frame.
        auto r = bytewise.next(f);
        ASSERT_NE(r, FrameReader::Result::Bad) << "at byte " << i;
        if (r == FrameReader::Result::Frame) {
            got.push_back(f);
            EXPECT_TRUE(i == a.size() - 1 || i == both.size() - 1) << "a frame before its last byte, at " << i;
        }
    }
    EXPECT_EQ(got, (std::vector<Value> { first, second }));

    FrameReader joined;
    joined.append(both.data(), both.size());
    Value f1, f2, f3;
    ASSERT_EQ(joined.next(f1), FrameReader::Result::Frame);
    ASSERT_EQ(joined.next(f2), FrameReader::Result::Frame);
    EXPECT_EQ(joined.next(f3), FrameReader::Result::NeedMore);
    EXPECT_EQ(f1, first);
    EXPECT_EQ(f2, second);
}

TEST(FrameReader, NestingStopsAtSixtyFourLevelsAndItemsAtTheirCap)
{
    struct Case { std::size_t depth; FrameReader::Result result; };
    for (auto const& [depth, result] : std::vector<Case> {
             { 63, FrameReader::Result::Frame }, { 64, FrameReader::Result::Frame }, { 65, FrameReader::Result::Bad } }) {
        SCOPED_TRACE(depth);
        Value f;
        EXPECT_EQ(readOne(nestedFrame(depth), &f), result);
        if (result == FrameReader::Result::Frame) {
            // Counting starts at 1 for the map itself, and each array adds one. This shows that an
            // accepted frame was decoded to its full depth.
            std::size_t levels = 1;
            for (Value const* v = &f["v"]; v->isArray(); v = &v->at(0))
                ++levels;
            EXPECT_EQ(levels, depth);
        }
    }

    // A map, two keys and "t"'s value are four items; the array and its elements make up the rest.
    auto withItems = [](std::size_t total) {
        fnd::Array ones(total - 5, Value(1));
        return *encodeFrame(Dictionary { { "t", "x" }, { "v", ones } });
    };
    for (auto const& [items, result] : std::vector<std::pair<std::size_t, FrameReader::Result>> {
             { watchlink::kMaxItemsPerFrame, FrameReader::Result::Frame },
             { watchlink::kMaxItemsPerFrame + 1, FrameReader::Result::Bad } }) {
        SCOPED_TRACE(items);
        EXPECT_EQ(readOne(withItems(items)), result);
    }
}
