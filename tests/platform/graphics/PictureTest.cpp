/*
 * Checks how pictures are decoded, turned upright, shrunk and written as PNG. The in-memory
 * orientation test builds a bitmap whose colours hold each pixel's stored position, sends it
 * through gfx::scaledUpright and reads the colour back to learn where an output pixel came from.
 * The file tests work in a temporary folder, and the JPEG one needs ffmpeg and exiftool on the
 * shell's path. Decoding keeps the stored layout and reports the orientation beside it, so
 * scaledUpright has to follow before the picture can be shown.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/Picture.h"
#include "support/TempDir.h"

namespace {

// A picture whose pixel (x, y) reads red = x, green = y, blue = 200 (opaque).
gfx::Picture coordinates(int w, int h, gfx::Orientation o)
{
    gfx::Picture p;
    p.width = w;
    p.height = h;
    p.orientation = o;
    // Rows go in from the top with x running fastest, the order at() and channel() index. Both
    // sides must stay within 256: an x of 256 would spill into alpha and a y of 256 into red.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.argb.push_back(0xff000000u | (std::uint32_t(x) << 16) | (std::uint32_t(y) << 8) | 200u);
    return p;
}

// The stored coordinates the upright pixel (x, y) shows.
std::pair<int, int> at(gfx::Picture const& p, int x, int y)
{
    std::uint32_t const v = p.argb[std::size_t(y) * std::size_t(p.width) + std::size_t(x)];
    return { int((v >> 16) & 0xff), int((v >> 8) & 0xff) };
}

int channel(gfx::Picture const& p, int x, int y, int shift)
{
    return int((p.argb[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] >> shift) & 0xff);
}

}

TEST(Picture, EachOrientationComesOutUpright)
{
    // A 3 x 2 bitmap; for each orientation the upright size and where each upright pixel comes from.
    struct Case {
        gfx::Orientation o;
        int w, h;
        // stored (x, y) of the upright pixel (x', y'), as a function of the upright coordinates
        std::pair<int, int> (*from)(int x, int y);
    };
    // The 2 and 1 are the stored width and height less one, so the table holds for a 3 x 2 bitmap
    // alone. Right, for example, takes upright (0, 0) from stored (0, 1) and upright (1, 0) from
    // stored (0, 0): the stored left column, read from the bottom, becomes the top row.
    Case const cases[] = {
        { gfx::Orientation::Up, 3, 2, [](int x, int y) { return std::pair { x, y }; } },
        { gfx::Orientation::Down, 3, 2, [](int x, int y) { return std::pair { 2 - x, 1 - y }; } },
        { gfx::Orientation::Left, 2, 3, [](int x, int y) { return std::pair { 2 - y, x }; } },
        { gfx::Orientation::Right, 2, 3, [](int x, int y) { return std::pair { y, 1 - x }; } },
        { gfx::Orientation::UpMirrored, 3, 2, [](int x, int y) { return std::pair { 2 - x, y }; } },
        { gfx::Orientation::DownMirrored, 3, 2, [](int x, int y) { return std::pair { x, 1 - y }; } },
        { gfx::Orientation::LeftMirrored, 2, 3, [](int x, int y) { return std::pair { y, x }; } },
        { gfx::Orientation::RightMirrored, 2, 3, [](int x, int y) { return std::pair { 2 - y, 1 - x }; } },
    };
    for (auto const& c : cases) {
        auto out = gfx::scaledUpright(coordinates(3, 2, c.o));
        SCOPED_TRACE(int(c.o));
        // A wrong size stops the test here, since at() does no range check and could read past the
        // buffer.
        ASSERT_EQ(out.width, c.w);
        ASSERT_EQ(out.height, c.h);
        EXPECT_EQ(out.orientation, gfx::Orientation::Up);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                EXPECT_EQ(at(out, x, y), c.from(x, y)) << "upright pixel " << x << "," << y;
    }
}

TEST(Picture, ShrinksOnlyPastTheLongerSideLimit)
{
    struct Case {
        int w, h;
        gfx::Orientation o;
        int outW, outH;
    };
    // The limit applies to the longer side and the turn swaps the sides: 4032 x 3024 turned Right
    // is 3024 x 4032, and a factor of 1280 / 4032 brings that to 960 x 1280.
    Case const cases[] = {
        { 4032, 3024, gfx::Orientation::Right, 960, 1280 },   // a portrait shot
        { 4032, 3024, gfx::Orientation::Up, 1280, 960 },
        { 3024, 4032, gfx::Orientation::Up, 960, 1280 },
        { 1000, 800, gfx::Orientation::Up, 1000, 800 },       // never enlarged
        { 1280, 900, gfx::Orientation::Up, 1280, 900 },       // exactly the limit: not scaled
        { 900, 1280, gfx::Orientation::Left, 1280, 900 },
    };
    for (auto const& c : cases) {
        gfx::Picture p;
        p.width = c.w;
        p.height = c.h;
        p.orientation = c.o;
        // With one colour throughout, resampling should not change a pixel, so a different value
        // means that part was left uncovered.
        p.argb.assign(std::size_t(c.w) * std::size_t(c.h), 0xff336699u);
        auto out = gfx::scaledUpright(p);
        EXPECT_EQ(out.width, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(out.height, c.outH) << c.w << "x" << c.h;
        EXPECT_EQ(out.argb[out.argb.size() / 2], 0xff336699u) << "the picture fills the output";
        EXPECT_EQ(out.argb.back(), 0xff336699u) << "up to its last pixel";
    }
}

TEST(Picture, ExifOrientationsReadAsTheirTurn)
{
    EXPECT_EQ(gfx::orientationFromExif(1), gfx::Orientation::Up);
    EXPECT_EQ(gfx::orientationFromExif(3), gfx::Orientation::Down);
    EXPECT_EQ(gfx::orientationFromExif(6), gfx::Orientation::Right);
    EXPECT_EQ(gfx::orientationFromExif(8), gfx::Orientation::Left);
    EXPECT_EQ(gfx::orientationFromExif(5), gfx::Orientation::LeftMirrored);
    EXPECT_EQ(gfx::orientationFromExif(7), gfx::Orientation::RightMirrored);
    // Values outside 1 to 8 fall back to Up. That includes 0, which exifOrientation gives when it
    // finds no usable tag, so its result can be passed straight on.
    for (int other : { 0, 9, 255, -1 })
        EXPECT_EQ(gfx::orientationFromExif(other), gfx::Orientation::Up) << other;
    EXPECT_EQ(gfx::exifOrientation("not a jpeg"), 0);
    EXPECT_EQ(gfx::exifOrientation(std::string("\xff\xd8\xff\xe1\x00\x04", 6)), 0) << "a cut-off block";
}

TEST(Picture, JpegTaggedTurnedRightDecodesAndComesOutUpright)
{
    testing_support::TempDir dir;
    std::string const jpeg = dir.file("side.jpg");
    // Stored 64 x 32: red on the left, blue on the right; tagged "turn right to view".
    std::string const make = "ffmpeg -v error -f lavfi -i 'color=red:s=32x32[a];color=blue:s=32x32[b];[a][b]hstack' "
                             "-frames:v 1 -q:v 2 -y '" + jpeg + "' && exiftool -q -overwrite_original "
                             "-Orientation=6 -n '" + jpeg + "'";
    // The && lets exiftool run only after ffmpeg has succeeded; a missing tool gives a non-zero
    // status and fails the test.
    ASSERT_EQ(std::system(make.c_str()), 0);
    auto decoded = gfx::decodePicture(jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64);
    EXPECT_EQ(decoded->height, 32);
    EXPECT_EQ(decoded->orientation, gfx::Orientation::Right);
    auto up = gfx::scaledUpright(*decoded);
    ASSERT_EQ(up.width, 32);
    ASSERT_EQ(up.height, 64);
    // The stored left side (red) is the top once turned right.
    EXPECT_GT(channel(up, 16, 8, 16), 200);
    // JPEG is lossy, so the channels get wide margins, and the sample rows 8 and 56 lie far from
    // the colour seam at row 32.
    EXPECT_LT(channel(up, 16, 8, 0), 60);
    EXPECT_GT(channel(up, 16, 56, 0), 200);
    EXPECT_LT(channel(up, 16, 56, 16), 60);
}

TEST(Picture, PngRoundTripAndFilesThatAreNoPicture)
{
    testing_support::TempDir dir;
    auto p = coordinates(3, 2, gfx::Orientation::Up);
    ASSERT_TRUE(gfx::writePng(p, dir.file("p.png")));
    auto back = gfx::decodePicture(dir.file("p.png"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->argb, p.argb);
    EXPECT_FALSE(gfx::writePng(p, dir.file("missing/folder/p.png")));
    EXPECT_FALSE(gfx::decodePicture(dir.write("notes.txt", "just some words")));
    // It starts as a JPEG does, so the leading bytes alone must not be enough to count as a
    // picture.
    EXPECT_FALSE(gfx::decodePicture(dir.write("broken.jpg", std::string("\xff\xd8\xff\xe0garbage", 11))));
    EXPECT_FALSE(gfx::decodePicture(dir.file("absent.png")));
    auto image = gfx::toImage(p);
    EXPECT_EQ(image.size().width, 3);
    EXPECT_EQ(image.size().height, 2);
}
