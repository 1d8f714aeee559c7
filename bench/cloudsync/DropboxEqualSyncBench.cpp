// A Dropbox sync of 1,000 records that are already equal on both sides, each with a bookmark file and a note, with
// the clean-up of unused notes after it, against the fake Dropbox on 127.0.0.1; the reference is the same number of
// bare get_metadata requests (3,000), sent one after the other through the same client in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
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
#include "VORNMurmurcase/library/BookmarkUpkeep.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "services/DropboxApi.h"
#include "support/FakeDropbox.h"
#include "support/RatioMain.h"

namespace {

namespace fs = std::filesystem;
// Measures a whole sync over files that match on both sides, so the work is checking and nothing
// should move. World writes both sides, starts the fake server and the client, and passes its
// screens and a client source to start. One lambda runs the sync until it is idle, then the
// clean-up, and reads the server's log to count metadata requests and spot forbidden transfers;
// the other asks for the same files' metadata directly. Both use the single World that world()
// keeps until the program ends.
constexpr char kToken[] = "bench-token";
constexpr int kRecords = 1000;
std::map<std::string, double> gRatios;

std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-dropbox-equal-sync";
}

void write(std::string const& path, std::string const& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Records and their bookmark files as the library finds them.
struct Screens : benchsupport::QuietDropboxScreens {
    Screens() { category = "Work"; }
    bool isLocalAudioFileDorBookmark(std::string const& bookmarkPath) override
    {
        return lib::isLocalAudioFileDorBookmark(bookmarkPath);
    }
    std::optional<std::vector<std::string>> dataFileNamesOfBookmark(std::string const& path) override
    {
        return lib::readDataFileNames(path);
    }
};

struct World : benchsupport::QuietDropboxSync {
    std::string root = benchFolder();
    std::unique_ptr<testing_support::FakeDropbox> fake;
    std::shared_ptr<svc::DropboxApi> api;
    std::vector<std::string> remotePaths;
    Screens screens;

    World()
    {
        fs::remove_all(root);
        // Points Locations at the home folder whose Documents the screens use, before the files
        // are written. The setting is global, so the destructor undoes it.
        fnd::Locations::setSandboxForTesting(root + "/home");
        screens.documents = root + "/home/Documents";
        char name[64];
        for (int i = 0; i < kRecords; ++i) {
            std::snprintf(name, sizeof name, "Rec %04d.mp3", i);
            std::string const record(std::size_t(600 + i % 50), char('a' + i % 26));
            std::string const note = "note " + std::to_string(i);
            std::string const noteName = "note" + std::to_string(i) + ".txt";
            // The bookmark names its note in textPathFile. That marks the note as used, so the
            // clean-up must leave it alone, and the file count at the end would show it if it did
            // not.
            std::string const bookmarks =
                "<?xml version=\"1.0\"?>\n<Bookmarks><Bookmark Name=\"b\" Position=\"500\" Play=\"false\" "
                "IsDefault=\"false\" textPathFile=\"" + noteName + "\"><PhotoPaths/></Bookmark></Bookmarks>";
            for (std::string const side : { screens.documents, root + "/server" }) {
                // Records lie directly in Documents but under Work on the server: Documents/Rec
                // 0007.mp3 answers to /Work/Rec 0007.mp3. Bookmarks and notes have the same
                // relative path on both sides.
                write(side + (side == screens.documents ? "/" : "/Work/") + name, record);
                write(side + "/Bookmarks/" + name + ".bm", bookmarks);
                write(side + "/Bookmarks/Data/" + noteName, note);
            }
            // Three paths for each record, 3,000 together, each naming a file just written to the
            // server side, so no reference request should miss.
            remotePaths.push_back(std::string("/Work/") + name);
            remotePaths.push_back(std::string("/Bookmarks/") + name + ".bm");
            remotePaths.push_back("/Bookmarks/Data/" + noteName);
        }
        fake = std::make_unique<testing_support::FakeDropbox>(root + "/server", kToken);
        fake->start();
        svc::DropboxApi::Config config;
        config.apiURL = config.contentURL = fake->url();
        config.token = [] { return std::string(kToken); };
        api = std::make_shared<svc::DropboxApi>(config);
        auto source = [this] { return api; };
        start(screens, source);
    }
    ~World()
    {
        sync.reset();   // before the screens and the client it uses
        transfer.reset();
        fake->stop();
        fnd::Locations::setSandboxForTesting("");
        fs::remove_all(root);
    }
    // Files of either side that the sync or the clean-up changed: none may change when both sides are equal.
    std::size_t fileCount(std::string const& folder) const
    {
        std::size_t n = 0;
        // Adds 1 for a regular file and 0 for a folder. A file rewritten in place leaves the
        // number unchanged; such transfers are looked for in the server's log instead.
        for (auto const& e : fs::recursive_directory_iterator(folder))
            n += e.is_regular_file();
        return n;
    }
};

World& world()
{
    static World w;
    return w;
}

void BM_EqualSyncVsMetadataRequests(benchmark::State& state)
{
    auto& w = world();
    std::size_t const localFiles = w.fileCount(w.screens.documents), serverFiles = w.fileCount(w.root + "/server");
    bool failed = false;
    std::size_t metadataSeen = 0;
    auto ours = [&] {
        // The log also holds the requests of earlier turns and of the reference; starting from its
        // present length leaves these out.
        std::size_t const before = w.fake->log().size();
        w.sync->syncStart2();
        while (!w.idle())
            fnd::RunLoop::main().runOnce(0.01);
        // Runs once the sync is idle and before the log is read, so requests it has made by then
        // are checked too.
        w.sync->checkForDBDataFilePresent();
        auto const log = w.fake->log();
        std::size_t metadata = 0;
        for (std::size_t i = before; i < log.size(); ++i) {
            metadata += log[i].route == "files/get_metadata";
            failed = failed || log[i].route == "files/upload" || log[i].route == "files/download"
                     || log[i].route == "files/delete_v2";
        }
        metadataSeen = metadata;
    };
    auto reference = [&] {
        for (auto const& path : w.remotePaths) {
            bool done = false;
            w.api->getMetadata(path, [&](std::optional<svc::DropboxMetadata> const& m, svc::DropboxError const&) {
                failed = failed || !m;
                done = true;
            });
            // Waiting here makes the requests strictly sequential, and keeps done alive until the
            // callback has written to it.
            while (!done)
                fnd::RunLoop::main().runOnce(0.01);
        }
    };
    double ratio = benchsupport::timeInTurns(state, ours, reference, benchsupport::Unit::Milliseconds);
    state.counters["sync_metadata_requests"] = double(metadataSeen);
    failed = failed || w.screens.prompts > 0 || w.screens.alerts > 0
             || w.fileCount(w.screens.documents) != localFiles || w.fileCount(w.root + "/server") != serverFiles;
    if (failed) {
        state.SkipWithError("the sync moved or asked for something, or a request failed");
        // Far above the limit of 1.5 that main passes on, so a run that failed early cannot look
        // like a fast one.
        ratio = 1e9;
    }
    gRatios["dropbox-equal-sync-1000-vs-3000-metadata"] = ratio;
}

BENCHMARK(BM_EqualSyncVsMetadataRequests)->Iterations(4)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    return benchsupport::runAndPrintRatios(argc, argv, gRatios, 1.5);
}
