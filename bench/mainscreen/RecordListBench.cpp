// Building the list of a category in a library of 10,000 records (names, sizes, creation dates) and the duration
// pass over the listed records (their headers read once each), against a walk of the same folder with a stat of
// every entry and an open, 4 KiB read and close of each listed record. The records are real files made by ffmpeg:
// MP3 at a constant bit rate with and without an Info frame and ID3v2 tag, a VBR MP3 without any length header,
// and WAV in mono and stereo, 16 and 32 bit.
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "VORNMurmurcase/mainscreen/RecordListBuild.h"
#include "audio/FileInfo.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Locations.h"
#include "support/RatioMain.h"

namespace {

std::map<std::string, double> gRatios;

std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-mainscreen";
}

struct Fixture {
    char const* name;
    char const* ext;
    char const* ffmpeg;   // the encoding arguments
};

// Every tenth record a WAV, the others MP3 of the three kinds.
Fixture const kFixtures[] = {
    { "cbr-info-id3", "mp3", "-c:a libmp3lame -b:a 128k" },
    { "cbr-plain", "mp3", "-c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0" },
    { "vbr-plain", "mp3", "-c:a libmp3lame -q:a 4 -write_xing 0 -id3v2_version 0" },
    { "wav-mono-16", "wav", "-c:a pcm_s16le -ac 1" },
    { "wav-stereo-16", "wav", "-c:a pcm_s16le -ac 2" },
    { "wav-mono-32", "wav", "-c:a pcm_s32le -ac 1" },
};

Fixture const& fixtureFor(int i)
{
    if (i % 10 == 0)
        return kFixtures[3 + (i / 10) % 3];
    return kFixtures[i % 3];
}

std::string recordName(int i)
{
    char name[128];
    std::snprintf(name, sizeof name, "Rec 2026-12-19 %02d-%02d %d.%s", (i / 60) % 60, i % 60, i, fixtureFor(i).ext);
    return name;
}

// 10,000 records at the top, with Bookmarks and Deleted folders beside them.
std::string makeLibrary()
{
    std::string root = benchFolder() + "/Documents";
    if (fnd::FileManager::exists(root + "/.complete-real"))
        return root;
    fnd::FileManager::remove(root);
    fnd::FileManager::createDirectory(root + "/Bookmarks/Data");
    fnd::FileManager::createDirectory(root + "/Deleted/Work");
    std::string fixtures = benchFolder() + "/fixtures";
    fnd::FileManager::createDirectory(fixtures);
    std::map<std::string, std::string> bytes;
    for (auto const& f : kFixtures) {
        // A short take keeps the library small; the headers are what the pass reads.
        std::string path = fixtures + "/" + f.name + "." + f.ext;
        std::string command = std::string("ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:duration=0.4' -ar 44100 ")
            + f.ffmpeg + " '" + path + "'";
        auto data = std::system(command.c_str()) == 0 ? fnd::FileManager::readFile(path) : std::nullopt;
        if (!data || data->empty()) {
            std::fprintf(stderr, "ffmpeg made no %s\n", f.name);
            std::exit(1);
        }
        bytes[f.name] = *data;
    }
    // Plain writes: ten thousand synced files would take minutes and measure nothing.
    auto write = [](std::string const& path, std::string const& data) {
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
        }
    };
    for (int i = 0; i < 10000; ++i) {
        std::string name = recordName(i);
        write(root + "/" + name, bytes[fixtureFor(i).name]);
        if (i % 10 == 0)
            write(root + "/Bookmarks/" + name + ".bm", "x");
    }
    fnd::FileManager::writeAtomically(root + "/.complete-real", "");
    return root;
}

// The duration pass: each listed record's header read once, as the record list does it.
std::size_t durationPass(RecordListBuild const& build)
{
    std::size_t read = 0;
    for (auto const& item : build.items)
        if (auto info = audio::readFileInfo(item->getFileName()); info && info->duration > 0)
            ++read;
    return read;
}

// The floor of reading a header: open, read the first 4 KiB, close.
std::size_t openRead(std::vector<std::string> const& paths)
{
    std::size_t total = 0;
    char buf[4096];
    for (auto const& p : paths) {
        int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t n = ::read(fd, buf, sizeof buf);
        total += n > 0 ? std::size_t(n) : 0;
        ::close(fd);
    }
    return total;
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

// Our list build and duration pass for `category` against the walk and the 4 KiB reads of the same records.
void listBuildWithDurations(benchmark::State& state, char const* name, std::string const& category, MyMap const& map,
                            std::size_t expected)
{
    fnd::Locations::setSandboxForTesting(benchFolder() + "/sandbox");
    std::string root = makeLibrary();
    auto listedPaths = [&] {
        std::vector<std::string> paths;
        for (auto const& item : buildRecordList(root, category, map).items)
            paths.push_back(item->getFileName());
        return paths;
    }();
    std::size_t listed = 0, durations = 0;
    timeInTurns(
        state, name,
        [&] {
            auto build = buildRecordList(root, category, map);
            listed = build.items.size();
            durations = durationPass(build);
            benchmark::DoNotOptimize(build);
        },
        [&] {
            benchmark::DoNotOptimize(walkWithStat(root));
            benchmark::DoNotOptimize(openRead(listedPaths));
        });
    if (listed != expected || durations != expected)
        state.SkipWithError("wrong count or durations");
}

void BM_ListBuildAll(benchmark::State& state)
{
    listBuildWithDurations(state, "mainscreen-list-build-all", fnd::localized("All"), MyMap {}, 10000);
}

void BM_ListBuildCategory(benchmark::State& state)
{
    // Half of the records filed in "Work", the rest in five other categories or none.
    MyMap map;
    for (int i = 0; i < 10000; ++i) {
        if (i % 2 == 0)
            map.addObject(recordName(i), "Work");
        else if (i % 3 == 0)
            map.addObject(recordName(i), "Other " + std::to_string(i % 5));
    }
    listBuildWithDurations(state, "mainscreen-list-build-category", "Work", map, 5000);
}

}

BENCHMARK(BM_ListBuildAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListBuildCategory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    return benchsupport::runAndPrintRatios(argc, argv, gRatios, 1.5);
}
