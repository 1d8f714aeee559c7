// Examining the 5,000 server files of a download phase that the device already holds with the same sizes, against
// one listing of the local folder with a stat of each of its files, in the same run.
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

#include "support/TimeInTurns.h"
#include "VORNMurmurcase/cloudsync/DropboxSync.h"
#include "VORNMurmurcase/cloudsync/DropboxTransfer.h"
#include "foundation/FileManager.h"
#include "services/DropboxApi.h"

namespace {

namespace fs = std::filesystem;
// Measures how quickly the sync gets through a download phase that has nothing to fetch. World
// writes small notes to a scratch Documents folder, lists the same paths and sizes as if a server
// had sent them, and builds the transfer and the sync over its own fields. The benchmark starts
// the phase on that listing, then reads those fields and the counters in Screens to see that it
// ended at once and quietly. The time is set against a plain look through the same folder.
constexpr int kFiles = 5000;
std::map<std::string, double> gRatios;

std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-dropbox-download";
}

// The app's screens as a sync without a person sees them: nothing is shown, and nothing may be asked.
struct Screens : cloudsync::DropboxTransferScreen, cloudsync::DropboxSyncScreen {
    std::string documents;
    // Raised when the sync asks or shows something. The benchmark requires both to stay 0, so even
    // an end message makes the run fail.
    int prompts = 0, alerts = 0;

    bool internetActive() override { return true; }
    std::string categoryOfFile(std::string const&) override { return ""; }
    void setTitle(std::string const&) override {}
    void showSendImage(bool) override {}
    void updateToolBar() override {}
    void syncEnded() override {}
    void showAlert(std::string const&, std::string const&) override { ++alerts; }
    void showLoginAlert() override { ++alerts; }
    void showEndMessage(std::string const&, std::string const&) override { ++alerts; }
    void askUser(std::string const&, std::vector<std::string> const&, std::function<void(std::size_t)>) override
    {
        ++prompts;
    }
    void signOut() override {}

    std::string localFolder() override { return documents; }
    std::vector<std::string> dataFilesLinkedToBookmark(std::string const&, bool) override { return {}; }
    std::vector<std::string> filesToDeleteOnDropBox(std::string const&) override { return {}; }
    bool isLocalAudioFileDorBookmark(std::string const&) override { return true; }
    std::optional<std::vector<std::string>> dataFileNamesOfBookmark(std::string const&) override
    {
        return std::vector<std::string> {};
    }
    void renameTrackLocalWithoutDropBoxSync(std::string const&, std::string const&) override {}
    std::string timeStamp() override { return "2026121900:00:00"; }
    void syncBegan() override {}
    void log(std::string const&) override {}
};

struct World {
    std::string root = benchFolder();
    std::string data;
    std::vector<cloudsync::DropboxSync::Remote> listing;
    Screens screens;
    std::vector<std::string> mainArr;
    // The sync and the transfer work on these through DropboxScreenFields, which is how the
    // benchmark can set isSyncingDrBox here and see it cleared here. They are declared before
    // transfer and sync and so outlive them.
    std::int64_t countToSendInit = 0, currentSendingInit = 0;
    std::int32_t sendingIndex = -1, stateFileEN = -1;
    bool isDownlodingOrUploaDrBox = false, isAutoDropBox = true, isSyncingDrBox = false;
    std::shared_ptr<cloudsync::DropboxTransfer> transfer;
    std::shared_ptr<cloudsync::DropboxSync> sync;

    World()
    {
        fs::remove_all(root);
        screens.documents = root + "/Documents";
        data = screens.documents + "/Bookmarks/Data";
        fs::create_directories(data);
        char name[64];
        for (int i = 0; i < kFiles; ++i) {
            std::snprintf(name, sizeof name, "note %05d.txt", i);
            // Sizes run from 20 to 89 bytes: note 0 is 20 times 'a', note 75 is 25 times 'x'. The
            // listing takes its size from the same text, so both sides agree.
            std::string const text(std::size_t(20 + i % 70), char('a' + i % 26));
            std::ofstream(data + "/" + name, std::ios::binary) << text;
            listing.push_back({ std::string("/Bookmarks/Data/") + name, std::int64_t(text.size()) });
        }
        cloudsync::DropboxScreenFields fields { mainArr, countToSendInit, currentSendingInit, sendingIndex,
                                                isDownlodingOrUploaDrBox, isAutoDropBox, isSyncingDrBox, stateFileEN };
        // No request is made for files the device holds equal: the phase runs without a client.
        auto source = [] { return std::shared_ptr<svc::DropboxApi>(); };
        transfer = cloudsync::DropboxTransfer::make(fields, screens, source);
        // The sync is handed the transfer itself, so it is made second; screens is passed twice,
        // once for each of its two base interfaces.
        sync = cloudsync::DropboxSync::make(fields, screens, screens, *transfer, source);
    }
    ~World()
    {
        sync.reset();
        transfer.reset();
        fs::remove_all(root);
    }
};

void BM_EqualDownloadPhaseVsListingWithStat(benchmark::State& state)
{
    // Built here, outside the timed lambdas. The library may call this function several times
    // while it looks for an iteration count that fills the minimum time, and each call then makes
    // the folder anew.
    World world;
    std::int64_t statted = 0;
    bool ok = true;
    double ratio = benchsupport::timeInTurns(
        state,
        [&] {
            // Has to be set in every turn, since the end of the phase clears it and the check
            // below wants to see that happen.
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A lower ratio is better here: 2 means the phase took twice as long as the listing. The
    // target is only printed; the exit status is 0 either way.
    for (auto const& [name, ratio] : gRatios)
        std::printf("ratio %s %.3f target <= 3\n", name.c_str(), ratio);
    return 0;
}
