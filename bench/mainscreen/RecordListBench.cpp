// Building the list of a category in a library of 10,000 records (names, sizes, creation dates) against a walk of
// the same folder with a stat of every entry.
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "VORNMurmurcase/mainscreen/RecordListBuild.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Locations.h"

namespace {

std::map<std::string, double> gRatios;

std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-mainscreen";
}

// 10,000 records at the top (every tenth a WAV), with Bookmarks and Deleted folders beside them.
std::string makeLibrary()
{
    std::string root = benchFolder() + "/Documents";
    if (fnd::FileManager::exists(root + "/.complete"))
        return root;
    fnd::FileManager::remove(root);
    fnd::FileManager::createDirectory(root + "/Bookmarks/Data");
    fnd::FileManager::createDirectory(root + "/Deleted/Work");
    char name[128];
    for (int i = 0; i < 10000; ++i) {
        std::snprintf(name, sizeof name, "Rec 2026-12-19 %02d-%02d %d.%s", (i / 60) % 60, i % 60, i,
                      i % 10 ? "mp3" : "wav");
        fnd::FileManager::writeAtomically(root + "/" + name, std::string(std::size_t(i % 7 + 1), 'x'));
        if (i % 10 == 0)
            fnd::FileManager::writeAtomically(root + "/Bookmarks/" + name + ".bm", "x");
    }
    fnd::FileManager::writeAtomically(root + "/.complete", "");
    return root;
}

// The reference: readdir and stat of every entry, keeping name, size and time.
std::size_t walkWithStat(std::string const& root)
{
    struct Entry {
        std::string name;
        off_t size;
        time_t time;
    };
    std::vector<Entry> entries;
    DIR* dir = opendir(root.c_str());
    if (!dir)
        return 0;
    while (dirent* e = readdir(dir)) {
        std::string path = root + "/" + e->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0)
            entries.push_back({ e->d_name, st.st_size, st.st_mtime });
    }
    closedir(dir);
    return entries.size();
}

template <typename Ours, typename Reference>
void timeInTurns(benchmark::State& state, char const* name, Ours ours, Reference reference)
{
    gRatios[name] = benchsupport::timeInTurns(state, ours, reference, benchsupport::Unit::Milliseconds);
}

void BM_ListBuildAll(benchmark::State& state)
{
    fnd::Locations::setSandboxForTesting(benchFolder() + "/sandbox");
    std::string root = makeLibrary();
    MyMap map;
    std::size_t listed = 0;
    timeInTurns(
        state, "mainscreen-list-build-all",
        [&] {
            auto build = buildRecordList(root, fnd::localized("All"), map);
            listed = build.items.size();
            benchmark::DoNotOptimize(build);
        },
        [&] { benchmark::DoNotOptimize(walkWithStat(root)); });
    if (listed != 10000)
        state.SkipWithError("wrong count");
}

void BM_ListBuildCategory(benchmark::State& state)
{
    fnd::Locations::setSandboxForTesting(benchFolder() + "/sandbox");
    std::string root = makeLibrary();
    // Half of the records filed in "Work", the rest in five other categories or none.
    MyMap map;
    char name[128];
    for (int i = 0; i < 10000; ++i) {
        std::snprintf(name, sizeof name, "Rec 2026-12-19 %02d-%02d %d.%s", (i / 60) % 60, i % 60, i,
                      i % 10 ? "mp3" : "wav");
        if (i % 2 == 0)
            map.addObject(name, "Work");
        else if (i % 3 == 0)
            map.addObject(name, "Other " + std::to_string(i % 5));
    }
    std::size_t listed = 0;
    timeInTurns(
        state, "mainscreen-list-build-category",
        [&] {
            auto build = buildRecordList(root, "Work", map);
            listed = build.items.size();
            benchmark::DoNotOptimize(build);
        },
        [&] { benchmark::DoNotOptimize(walkWithStat(root)); });
    if (listed != 5000)
        state.SkipWithError("wrong count");
}

}

BENCHMARK(BM_ListBuildAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListBuildCategory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto const& [name, ratio] : gRatios)
        std::printf("ratio %s %.3f target <= 2\n", name.c_str(), ratio);
    return 0;
}
