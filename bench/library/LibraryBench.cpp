// Naming a new record in a large library against listing its folders once, filing records into categories, and
// the bookmark file of 1,000 bookmarks read and written.
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "VORNMurmurcase/library/RecordNaming.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"

namespace {

// Each ratio is stored here by timeInTurns under its benchmark's name and printed by main once the
// runs are over. The names are repeated as literals in main, so a renamed key must be changed in
// both places or its line is no longer printed.
std::map<std::string, double> gRatios;
std::map<std::string, double> gMilliseconds;

std::string benchFolder()
{
    // An unset TMPDIR and an empty one both fall back to /tmp.
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-library";
}

void touch(std::string const& path)
{
    fnd::FileManager::writeAtomically(path, "");
}

// 10,000 records at the top, Memo1 to Memo50 among them, and 10,000 in the bin over ten categories, with
// bookmark files and data beside them.
void makeLibrary(std::string const& root)
{
    // The marker is written last, so a build that was interrupted has none and is made again. A
    // finished library is reused by later runs, so a change to the layout below takes effect only
    // once the marker is gone.
    if (fnd::FileManager::exists(root + "/.complete"))
        return;
    // Leftovers of a partial build would add names and sizes the benchmark does not expect.
    fnd::FileManager::remove(root);
    for (auto const* f : { "Bookmarks/Data", "Deleted/Bookmarks/Data" })
        fnd::FileManager::createDirectory(root + "/" + f);
    char name[128];
    for (int i = 0; i < 10000; ++i) {
        // i from 0 to 49 gives Memo1 to Memo50, which leaves 51 as the first free number. In the
        // other names the minutes and seconds repeat after 3,600 records, and the trailing i keeps
        // them unique.
        if (i < 50)
            std::snprintf(name, sizeof name, "Memo%d.mp3", i + 1);
        else
            std::snprintf(name, sizeof name, "Rec 2026-12-19 04-%02d-%02d %d.mp3", (i / 60) % 60, i % 60, i);
        touch(root + "/" + name);
        if (i % 10 == 0) {
            touch(root + "/Bookmarks/" + name + ".bm");
            touch(root + "/Bookmarks/Data/n" + std::to_string(i) + ".txt");
        }
        // Record 13 goes to Category 3. The first ten passes meet each category once, so its
        // folder is made just before its first file.
        auto category = root + "/Deleted/Category " + std::to_string(i % 10);
        if (i < 10)
            fnd::FileManager::createDirectory(category);
        // The buffer is reused here, so the bookmark files named after the top record have to be
        // written before this line.
        std::snprintf(name, sizeof name, "Old %d.wav", i);
        touch(category + "/" + name);
        if (i % 10 == 0)
            touch(root + "/Deleted/Bookmarks/Data/p" + std::to_string(i) + ".png");
    }
    touch(root + "/.complete");
}

template <typename Ours, typename Reference>
void timeInTurns(benchmark::State& state, char const* name, Ours ours, Reference reference)
{
    gRatios[name] = benchsupport::timeInTurns(state, ours, reference, benchsupport::Unit::Milliseconds);
}

// Our side asks for the next free Memo name; the reference lists the top folder and the bin once.
// A ratio of 2 therefore means that naming costs as much as two such listings.
void BM_NamingVsListing(benchmark::State& state)
{
    // The sandbox has to be set before the root is resolved, because makeLibrary deletes whatever
    // stands at that root when it finds no marker.
    fnd::Locations::setSandboxForTesting(benchFolder());
    LibraryLocations::resetForTesting();
    auto root = LibraryLocations::getRootLocalURL();
    makeLibrary(root);
    // Everything the state is built from is a local declared before it, and so outlives it.
    bool isIcloud = false, isAutoDropBox = false;
    std::string folder = root, category = "All", recording;
    MyMap map;
    FileRepresentationList none;
    LibraryState library { isIcloud, isAutoDropBox, folder, category, map, recording, none, none };
    std::string named;
    timeInTurns(
        state, "library-naming-vs-listing",
        [&] {
            auto result = lib::getValidTemplate(library, "Memo", true, 3);
            named = result.path;
            benchmark::DoNotOptimize(named);
        },
        [&] {
            auto top = fnd::FileManager::contentsOfDirectory(root);
            auto bin = LibraryLocations::getDeletedLocalArray();
            benchmark::DoNotOptimize(top);
            benchmark::DoNotOptimize(bin);
        });
    // Checked after the timing. The answer has to stay Memo51 however many turns run, which holds
    // only while naming a record does not create its file.
    if (named != root + "/Memo51.mp3")
        state.SkipWithError(("wrong name " + named).c_str());
}

// Each iteration times two pairs: building and parsing the XML in memory, then saving and loading
// the file. Set side by side, they show how much of the file time is spent on the XML.
void BM_BookmarkFile1000(benchmark::State& state)
{
    Bookmarks marks;
    // The first argument climbs in steps of 1,500 to 1,498,500. The two flags are set on every
    // third and every seventh bookmark, so all four combinations occur, and only odd bookmarks
    // have a note. The accented letter puts non-ASCII text through the encoder.
    for (int i = 0; i < 1000; ++i)
        marks.add(i * 1500, L"Bookmark caf\u00e9 " + std::to_wstring(i), i % 3 == 0, i % 7 == 0,
                  i % 2 ? L"note" + std::to_wstring(i) + L".txt" : L"", { L"p" + std::to_wstring(i) + L".png" });
    // This benchmark can be run alone by a filter, when no other has made the folder.
    fnd::FileManager::createDirectory(benchFolder());
    auto path = benchFolder() + "/bench.mp3.bm";
    using Clock = std::chrono::steady_clock;
    double write = 0, read = 0, encode = 0, decode = 0;
    for (auto _ : state) {
        auto const e0 = Clock::now();
        auto bytes = marks.toXml();
        auto const e1 = Clock::now();
        auto parsed = Bookmarks::fromXml(bytes);
        auto const e2 = Clock::now();
        benchmark::DoNotOptimize(parsed);
        encode += std::chrono::duration<double>(e1 - e0).count();
        decode += std::chrono::duration<double>(e2 - e1).count();
        auto const t0 = Clock::now();
        bool ok = marks.save(path);
        auto const t1 = Clock::now();
        Bookmarks back(path);
        auto const t2 = Clock::now();
        // The check comes after t2, so its cost is in none of the four sums.
        if (!ok || back.size() != 1000)
            state.SkipWithError("bookmark file did not round-trip");
        write += std::chrono::duration<double>(t1 - t0).count();
        read += std::chrono::duration<double>(t2 - t1).count();
    }
    // Summed seconds over iterations give the mean: 0.5 s over 100 iterations is 5 ms. The library
    // may call this function several times while it looks for an iteration count; the sums start
    // at zero in each call and the last call's figures stay.
    gMilliseconds["bookmarks-1000-write-ms"] = write / double(state.iterations()) * 1e3;
    gMilliseconds["bookmarks-1000-read-ms"] = read / double(state.iterations()) * 1e3;
    gMilliseconds["bookmarks-1000-build-ms"] = encode / double(state.iterations()) * 1e3;
    gMilliseconds["bookmarks-1000-parse-ms"] = decode / double(state.iterations()) * 1e3;
    state.counters["write_ms"] = gMilliseconds["bookmarks-1000-write-ms"];
    state.counters["read_ms"] = gMilliseconds["bookmarks-1000-read-ms"];
}

// Filing n records into 20 categories, each file looked up first as the record list build does.
void assign(int n)
{
    MyMap map;
    for (int i = 0; i < n; ++i) {
        auto file = "Rec " + std::to_string(i) + ".mp3";
        // The names are all different, so the lookup finds nothing and each record pays for a
        // failed search and an insertion.
        if (map.findKeyByValue(file).empty())
            map.addObject(file, "Category " + std::to_string(i % 20));
    }
    benchmark::DoNotOptimize(map);
}

// Linear when filing 10,000 records costs no more than ten times filing 1,000 (the ratio stays near 1).
void BM_AssignLinearity(benchmark::State& state)
{
    // Both sides file 10,000 records. If each lookup scanned the whole map, the work would grow
    // with the square of the count and the ratio would approach 10.
    timeInTurns(state, "library-assign-10000-vs-10x1000", [] { assign(10000); }, [] {
        for (int k = 0; k < 10; ++k)
            assign(1000);
    });
}

BENCHMARK(BM_NamingVsListing)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookmarkFile1000)->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignLinearity)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The count test keeps a filtered run honest: operator[] on a missing key would insert 0 and
    // print it as a ratio within the target.
    if (gRatios.count("library-naming-vs-listing"))
        std::printf("ratio library-naming-vs-listing %.3f target <= 2.0\n", gRatios["library-naming-vs-listing"]);
    if (gRatios.count("library-assign-10000-vs-10x1000"))
        std::printf("ratio library-assign-10000-vs-10x1000 %.3f target <= 1.5\n",
                    gRatios["library-assign-10000-vs-10x1000"]);
    for (auto const& [name, ms] : gMilliseconds)
        std::printf("time %s %.3f (a frame is 16.7)\n", name.c_str(), ms);
    benchmark::Shutdown();
    fnd::Locations::setSandboxForTesting("");
}
