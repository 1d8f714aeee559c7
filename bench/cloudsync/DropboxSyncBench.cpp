// The same-name checks of the record upload phase (5,000 local records against a listing of 5,000 remote paths)
// against building one name-to-paths index of that listing; and examining the 5,000 server files of a download phase
// that the device already holds with the same sizes against one listing of the local folder with a stat of each of
// its files; each in the same run.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/QuietDropboxScreens.h"
#include "support/TimeInTurns.h"
#include "VORNMurmurcase/cloudsync/DropboxSync.h"
#include "VORNMurmurcase/cloudsync/DropboxTransfer.h"
#include "foundation/FileManager.h"
#include "support/RatioMain.h"

namespace {

constexpr int kCount = 5000;
std::map<std::string, double> gRatios;

std::vector<std::string> remoteListing()
{
    static std::vector<std::string> const paths = [] {
        std::vector<std::string> out;
        char name[64];
        for (int i = 0; i < kCount; ++i) {
            std::snprintf(name, sizeof name, "/%s/Rec %05d.mp3", i % 3 ? "Work" : "Home", i);
            out.emplace_back(name);
        }
        return out;
    }();
    return paths;
}

void BM_SameNameChecksVsIndex(benchmark::State& state)
{
    auto const listing = remoteListing();
    cloudsync::DropboxNameIndex listed;
    for (auto const& p : listing)
        listed.add(p);
    std::vector<std::string> dests;
    char name[64];
    for (int i = 0; i < kCount; ++i) {
        std::snprintf(name, sizeof name, "Rec %05d.mp3", i + kCount / 2);   // half of them are on Dropbox
        dests.push_back(std::string("/Work/") + name);
    }
    std::size_t found = 0;
    double ratio = benchsupport::timeInTurns(
        state,
        [&] {
            // Each record found missing at its destination: the destination joins the index, then its name is
            // looked up there.
            cloudsync::DropboxNameIndex index = listed;
            for (auto const& dest : dests)
                found += index.addAndFind(dest).size();
        },
        [&] {
            cloudsync::DropboxNameIndex index;
            for (auto const& p : listing)
                index.add(p);
            benchmark::DoNotOptimize(index);
        },
        benchsupport::Unit::Milliseconds);
    benchmark::DoNotOptimize(found);
    gRatios["dropbox-same-name-checks-vs-index"] = ratio;
}

BENCHMARK(BM_SameNameChecksVsIndex)->MinTime(2.0)->Unit(benchmark::kMillisecond);

namespace fs = std::filesystem;

std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-dropbox-download";
}

// No record or bookmark file is looked into: the phase holds notes and photos only.
struct Screens : benchsupport::QuietDropboxScreens {
    bool isLocalAudioFileDorBookmark(std::string const&) override { return true; }
    std::optional<std::vector<std::string>> dataFileNamesOfBookmark(std::string const&) override
    {
        return std::vector<std::string> {};
    }
};

struct World : benchsupport::QuietDropboxSync {
    std::string root = benchFolder();
    std::string data;
    std::vector<cloudsync::DropboxSync::Remote> listing;
    Screens screens;

    World()
    {
        fs::remove_all(root);
        screens.documents = root + "/Documents";
        data = screens.documents + "/Bookmarks/Data";
        fs::create_directories(data);
        char name[64];
        for (int i = 0; i < kCount; ++i) {
            std::snprintf(name, sizeof name, "note %05d.txt", i);
            std::string const text(std::size_t(20 + i % 70), char('a' + i % 26));
            std::ofstream(data + "/" + name, std::ios::binary) << text;
            listing.push_back({ std::string("/Bookmarks/Data/") + name, std::int64_t(text.size()) });
        }
        auto source = [] { return std::shared_ptr<svc::DropboxApi>(); };
        start(screens, source);
    }
    ~World()
    {
        sync.reset();   // before the screens and the client it uses
        transfer.reset();
        fs::remove_all(root);
    }
};

void BM_EqualDownloadPhaseVsListingWithStat(benchmark::State& state)
{
    World world;
    std::int64_t statted = 0;
    bool ok = true;
    double ratio = benchsupport::timeInTurns(
        state,
        [&] {
            world.isSyncingDrBox = true;
            world.sync->beginDownloadPhase(5, world.listing);
            // Every entry was found equal: the phase, and with it the sync, ended without a request or prompt.
            ok = ok && world.stateFileEN == -1 && !world.isSyncingDrBox && world.screens.prompts == 0
                 && world.screens.alerts == 0 && !world.sync->needToCheckData;
        },
        [&] {
            for (auto const& name : fnd::FileManager::contentsOfDirectory(world.data).value_or(std::vector<std::string> {})) {
                struct stat st {};
                if (::stat((world.data + "/" + name).c_str(), &st) == 0)
                    statted += st.st_size;
            }
        },
        benchsupport::Unit::Milliseconds);
    benchmark::DoNotOptimize(statted);
    if (!ok)
        state.SkipWithError("the equal phase did not end quietly");
    gRatios["dropbox-equal-download-phase-vs-listing-with-stat"] = ratio;
}

BENCHMARK(BM_EqualDownloadPhaseVsListingWithStat)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    return benchsupport::runAndPrintRatios(argc, argv, gRatios, 3);
}
