/*
 * Checks the small pictures shown beside bookmarks at three levels: scaling a photo to fill a box,
 * keeping the results in a shared cache, and drawing them in the rows of the bookmarks screen.
 * Test photos are half red and half blue, so one pixel tells which part of the source it came
 * from. The cache is one object shared by the tests, so each test using it clears it before
 * counting decodes and again at its end.
 */
#include <gtest/gtest.h>

#include <string>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/bookmarks/BookmarkThumbnails.h"
#include "VORNMurmurcase/bookmarks/BookmarkViewController.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "graphics/ImageScaling.h"
#include "graphics/Surface.h"
#include "support/TempDir.h"
#include "ui/Window.h"

namespace {

// A picture `width` x `height`: its left half red, its right half blue.
void writeHalves(std::string const& path, int width, int height)
{
    gfx::Surface s(ui::Size { double(width), double(height) });
    auto canvas = s.canvas();
    canvas->fillRect({ 0, 0, width / 2.0, double(height) }, ui::Color::redColor());
    canvas->fillRect({ width / 2.0, 0, width / 2.0, double(height) }, ui::Color::blueColor());
    canvas.reset();
    ASSERT_TRUE(s.writePng(path));
}

// The RGBA bytes of a pixel of a scaled picture.
std::string pixel(ui::Image const& image, int x, int y)
{
    // Size is in points, so it is multiplied by the scale to get pixels per row; adding 0.5 rounds
    // to the nearest whole number. For 40 points at scale 2 a row is 80 pixels, and pixel (2, 40)
    // starts at byte (40 * 80 + 2) * 4 = 12808.
    int const w = int(image.size().width * image.scale() + 0.5);
    return image.pixels()->substr((std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4, 4);
}

// The length is given because a zero byte would otherwise end the string early; blue would even
// come out empty.
std::string const kRed("\xff\x00\x00\xff", 4);
std::string const kBlue("\x00\x00\xff\xff", 4);

}

TEST(BookmarkThumbnails, APhotoFillsItsBoxCentredWithItsProportionsKept)
{
    testing_support::TempDir dir;
    writeHalves(dir.file("wide.png"), 200, 100);
    // The box is 80 x 80 pixels at scale 2. The larger of 80/200 and 80/100 is used, 0.8, so the
    // height fits exactly and 40 pixels are cut from each side, which puts the colour border at x
    // = 40.
    auto image = gfx::scaledToFill(dir.file("wide.png"), { 40, 40 }, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (ui::Size { 40, 40 }));
    EXPECT_EQ(image->scale(), 2);
    // Scaled to 160 x 80 pixels, the middle 80 kept: red up to the middle, blue after it.
    EXPECT_EQ(pixel(*image, 2, 40), kRed);
    // 37 and 42 lie close to the border but not on it, where scaling may blend the two colours.
    EXPECT_EQ(pixel(*image, 37, 40), kRed);
    EXPECT_EQ(pixel(*image, 42, 40), kBlue);
    EXPECT_EQ(pixel(*image, 77, 79), kBlue);

    dir.write("broken.png", "not a picture");
    // A file that is no picture and a file that does not exist both give an empty result.
    EXPECT_FALSE(gfx::scaledToFill(dir.file("broken.png"), { 40, 40 }));
    EXPECT_FALSE(gfx::scaledToFill(dir.file("missing.png"), { 40, 40 }));
}

TEST(BookmarkThumbnails, KeptByNameAndModificationTimeUntilTheFileChanges)
{
    testing_support::TempDir dir;
    auto& cache = BookmarkThumbnails::shared();
    cache.clear();
    writeHalves(dir.file("p.png"), 200, 100);
    auto first = cache.thumbnail(dir.path(), "p.png", { 80, 80 }, 1);
    EXPECT_FALSE(first.isNull());
    auto again = cache.thumbnail(dir.path(), "p.png", { 80, 80 }, 1);
    EXPECT_EQ(cache.decodes(), 1u);
    // Compares pointers, not bytes, so an equal picture decoded a second time would not pass.
    EXPECT_EQ(again.pixels(), first.pixels()) << "the same pixels, not read again";
    cache.thumbnail(dir.path(), "p.png", { 40, 40 }, 1);
    EXPECT_EQ(cache.decodes(), 2u) << "another size is another thumbnail";

    // The photo replaced by another: read again, and it shows the new picture.
    writeHalves(dir.file("p.png"), 100, 300);
    auto changed = cache.thumbnail(dir.path(), "p.png", { 80, 80 }, 1);
    EXPECT_EQ(cache.decodes(), 3u);
    EXPECT_NE(changed.pixels(), first.pixels());
    // A missing photo gives a null image and does not count as a decode.
    EXPECT_TRUE(cache.thumbnail(dir.path(), "gone.png", { 80, 80 }, 1).isNull());
    EXPECT_EQ(cache.decodes(), 3u);

    // Only the most recent are held.
    for (std::size_t i = 0; i <= BookmarkThumbnails::kLimit; ++i)
        cache.thumbnail(dir.path(), "p.png", { 10.0 + double(i), 10 }, 1);
    // The count so far depends on kLimit, so the check is made against this value and not a fixed
    // number.
    std::size_t const before = cache.decodes();
    cache.thumbnail(dir.path(), "p.png", { 10, 10 }, 1);
    EXPECT_EQ(cache.decodes(), before + 1) << "the oldest was let go";
    cache.clear();
}

TEST_F(MainScreenTest, BookmarkRowsShowTheirPhotosAgainAfterAReloadWithoutReadingThem)
{
    writeWav("Rec.wav", 12000);
    fnd::FileManager::createDirectory(docs() + "/Bookmarks/Data");
    Bookmarks b;
    // One photo file for each bookmark, so showing the three rows once costs exactly three
    // decodes.
    for (int i = 0; i < 3; ++i) {
        std::wstring photo = L"Rec" + std::to_wstring(i) + L".png";
        writeHalves(docs() + "/Bookmarks/Data/Rec" + std::to_string(i) + ".png", 120, 60);
        b.add(i * 3000, L"mark" + std::to_wstring(i), false, 0, L"", { photo });
    }
    ASSERT_TRUE(b.save(docs() + "/Bookmarks/Rec.wav.bm"));
    auto& cache = BookmarkThumbnails::shared();
    // Cleared before the screen is built, because opening it already decodes the photos.
    cache.clear();

    make();
    auto window = std::make_shared<ui::Window>();
    auto nav = std::make_shared<ui::NavigationController>(m_screen);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    settle();
    ASSERT_NE(row(0), nullptr);
    row(0)->bookmarkButton().sendActionsForControlEvents(ui::TouchUpInside);
    settle();
    fnd::RunLoop::main().runFor(0.5);
    auto* screen = dynamic_cast<BookmarkViewController*>(nav->topViewController());
    ASSERT_NE(screen, nullptr);
    auto* table = screen->listView.get();
    ASSERT_NE(table, nullptr);
    auto* photo = table->cellForRow(ui::IndexPath::make(1))->contentView().viewWithTagAs<ui::ImageView>(5);
    ASSERT_NE(photo, nullptr);
    // The source is 120 x 60, so a matching size shows that the row holds a thumbnail and not the
    // photo itself.
    EXPECT_EQ(photo->image().size(), photo->bounds().size) << "scaled to the photo view";
    EXPECT_FALSE(photo->image().pixels() == nullptr);
    EXPECT_EQ(cache.decodes(), 3u);

    // The rows are written out, read back and drawn again. The count of 3 below therefore cannot
    // rest on the earlier items and has to come from the shared cache.
    ASSERT_TRUE(screen->saveBookmarksToDisk());
    screen->reinitBookmarks();
    table->reloadData();
    // Lays the table out now, so that the cells exist before they are inspected.
    table->layoutIfNeeded();
    EXPECT_NE(table->cellForRow(ui::IndexPath::make(2))->contentView().viewWithTagAs<ui::ImageView>(5)->image().pixels(),
              nullptr);
    EXPECT_EQ(cache.decodes(), 3u) << "shown again from the cache";
    nav->pop(false);
    fnd::RunLoop::main().runFor(0.5);
    cache.clear();
}
