// A bookmark file of 1,000 bookmarks: its rows loaded and saved, and one bookmark added, each against reading and
// writing the file once through the model. 100 rows with photos shown again after a save against their first
// display. A 4032 x 3024 photo turned right and shrunk for the photo tab against one plain Cairo scaled paint of it
// into the same output size.
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <map>
#include <vector>
#include <string>

#include "VORNMurmurcase/bookmarks/BookmarkAdding.h"
#include "VORNMurmurcase/bookmarks/BookmarkItem.h"
#include "VORNMurmurcase/bookmarks/BookmarkThumbnails.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/FileManager.h"
#include "graphics/Picture.h"
#include "graphics/Surface.h"

namespace {

// Each benchmark stores its figure here under its own name and main prints them after the run; a
// benchmark left out by a filter stores none.
std::map<std::string, double> gRatios;

std::string benchFolder()
{
    // The name is fixed, so every call answers the same folder and main can remove it at the end
    // without keeping a record. An empty TMPDIR counts as unset.
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-bookmarks";
}

std::string writeThousand(std::string const& name)
{
    Bookmarks marks;
    // Bookmarks sit at 0, 1500, ... 1498500 ms. BM_Add1000 relies on this spacing to find free
    // times between them. The notes and photos are names only; no such files are written here.
    for (int i = 0; i < 1000; ++i)
        marks.add(i * 1500, L"Bookmark " + std::to_wstring(i), i % 3 == 0, 0, L"n" + std::to_wstring(i) + L".txt",
                  { L"p" + std::to_wstring(i) + L".png" });
    fnd::FileManager::createDirectory(benchFolder() + "/Bookmarks/Data");
    auto path = benchFolder() + "/Bookmarks/" + name;
    marks.save(path);
    return path;
}

// The reference for the two 1,000-bookmark figures: one read and one write of the same file, with
// no rows built in between.
void modelRoundTrip(std::string const& path)
{
    Bookmarks marks(path);
    marks.save(path);
    benchmark::DoNotOptimize(marks);
}

void BM_Rows1000(benchmark::State& state)
{
    auto path = writeThousand("rows.mp3.bm");
    gRatios["bookmark-rows-1k"] = benchsupport::timeInTurns(
        state,
        [&] {
            auto read = Bookmarks::FileState::Missing;
            // 1500000 lies just past the last bookmark, at 999 * 1500 = 1498500 ms. Each turn
            // saves the rows it loaded to the same path, so the next turn finds 1,000 again.
            auto rows = bm::loadRows(path, 1500000, read);
            if (rows.size() != 1000 || !bm::saveRows(rows, path))
                state.SkipWithError("rows did not round-trip");
        },
        [&] { modelRoundTrip(path); }, benchsupport::Unit::Milliseconds);
}

void BM_Add1000(benchmark::State& state)
{
    auto path = writeThousand("add.mp3.bm");
    // Counts the additions over all turns, so no time is used twice. The file grows by one
    // bookmark with each, and the reference reads and writes that same grown file.
    int k = 0;
    gRatios["bookmark-add-1k"] = benchsupport::timeInTurns(
        state,
        [&] {
            bm::NewBookmark b;
            // Each gap between multiples of 1500 gives 1,499 times: k = 0 gives 1, k = 1498 gives
            // 1499, and k = 1499 skips 1500 and gives 1501.
            b.timeMs = float(1500 * (k / 1499) + 1 + k % 1499);   // never a multiple of 1500: always free
            ++k;
            b.name = "Added";
            b.bookmarkFile = path;
            if (!bm::addBookmarkLocal(b, fnd::Date::now()))
                state.SkipWithError("bookmark not added");
        },
        [&] { modelRoundTrip(path); }, benchsupport::Unit::Milliseconds);
}

// The rows of a file of 100 bookmarks with a 640 x 480 photo each, and each row's thumbnail as the screen shows it.
void showRows(std::string const& path, std::string const& data, std::vector<BookmarkItem>& rows)
{
    auto read = Bookmarks::FileState::Missing;
    rows = bm::loadRows(path, 1000000, read);
    // Each row must have a photo: at(0) throws on an empty list.
    for (auto const& row : rows)
        benchmark::DoNotOptimize(
            BookmarkThumbnails::shared().thumbnail(data, row.arrPhotoNames.at(0), { 80, 80 }, 2));
}

void BM_ThumbsReload(benchmark::State& state)
{
    std::string const data = benchFolder() + "/Bookmarks/Data";
    fnd::FileManager::createDirectory(data);
    Bookmarks marks;
    for (int i = 0; i < 100; ++i) {
        std::string const name = "Photo" + std::to_string(i) + ".png";
        gfx::Surface photo(ui::Size { 640, 480 });
        auto canvas = photo.canvas();
        // The colour and the place of the white box depend on i, so no two photos are alike: i =
        // 25 gives red 0.25, blue 0.75 and a box starting at x = 25.
        canvas->fillRect({ 0, 0, 640, 480 }, ui::Color::rgba(i / 100.0, 0.5, 1 - i / 100.0));
        canvas->fillRect({ double(i), 100, 320, 200 }, ui::Color::whiteColor());
        // The canvas is let go before the surface is written out, so drawing is over by then.
        canvas.reset();
        photo.writePng(data + "/" + name);
        // Widening byte by byte is enough because the name is plain ASCII.
        marks.add(i * 1000, L"Bookmark " + std::to_wstring(i), false, 0, L"",
                  { std::wstring(name.begin(), name.end()) });
    }
    std::string const path = benchFolder() + "/Bookmarks/thumbs.mp3.bm";
    marks.save(path);
    std::vector<BookmarkItem> rows;
    // The first display, not timed: it loads the rows that the first measured turn saves and asks
    // for every thumbnail once.
    showRows(path, data, rows);
    gRatios["bookmark-thumbs-reload"] = benchsupport::timeInTurns(
        state,
        [&] {
            if (!bm::saveRows(rows, path))
                state.SkipWithError("rows not saved");
            showRows(path, data, rows);
        },
        [&] {
            // Clearing makes this turn a first display again. Its showRows then asks for all
            // thumbnails anew, so a measured turn that follows does not start from a cleared
            // store.
            BookmarkThumbnails::shared().clear();
            showRows(path, data, rows);
        },
        benchsupport::Unit::Milliseconds);
}

void BM_PhotoScaleRotate(benchmark::State& state)
{
    gfx::Picture photo;
    photo.width = 4032;
    photo.height = 3024;
    photo.orientation = gfx::Orientation::Right;
    photo.argb.resize(std::size_t(photo.width) * std::size_t(photo.height));
    // The top byte is set to opaque, so any colour below it is a valid premultiplied pixel for
    // Cairo.
    for (std::size_t i = 0; i < photo.argb.size(); ++i)
        photo.argb[i] = 0xff000000u | std::uint32_t(i * 2654435761u >> 8);   // no flat areas to shortcut
    // Cairo borrows these pixels without copying them, so photo.argb must keep its size and
    // outlive the surface, which is destroyed after the timing.
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(photo.argb.data()), CAIRO_FORMAT_ARGB32, photo.width, photo.height,
        photo.width * 4);
    gRatios["photo-scale-rotate"] = benchsupport::timeInTurns(
        state,
        [&] {
            auto out = gfx::scaledUpright(photo);
            if (out.width != 960 || out.height != 1280)
                state.SkipWithError("wrong output size");
            benchmark::DoNotOptimize(out.argb.data());
        },
        [&] {
            // The reference does not turn the photo, so its target is 1280 x 960, as many pixels
            // as the turned 960 x 1280. Both sides shrink by the same factor, 1280 / 4032 = 960 /
            // 3024.
            cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 960);
            cairo_t* cr = cairo_create(target);
            cairo_scale(cr, 1280.0 / photo.width, 960.0 / photo.height);
            cairo_set_source_surface(cr, source, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(target);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
            cairo_surface_destroy(target);
        },
        benchsupport::Unit::Milliseconds);
    cairo_surface_destroy(source);
}

BENCHMARK(BM_Rows1000)->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Add1000)->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbsReload)->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoScaleRotate)->MinTime(1.0)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // count is asked first because operator[] would insert a zero for a benchmark that did not
    // run. A missed target only shows in the printed line; the exit status stays 0.
    if (gRatios.count("bookmark-rows-1k"))
        std::printf("ratio bookmark-rows-1k %.3f target <= 2.0\n", gRatios["bookmark-rows-1k"]);
    if (gRatios.count("bookmark-add-1k"))
        std::printf("ratio bookmark-add-1k %.3f target <= 1.5\n", gRatios["bookmark-add-1k"]);
    if (gRatios.count("bookmark-thumbs-reload"))
        std::printf("ratio bookmark-thumbs-reload %.3f target <= 0.2\n", gRatios["bookmark-thumbs-reload"]);
    if (gRatios.count("photo-scale-rotate"))
        std::printf("ratio photo-scale-rotate %.3f target <= 1.5\n", gRatios["photo-scale-rotate"]);
    benchmark::Shutdown();
    fnd::FileManager::remove(benchFolder());
}
