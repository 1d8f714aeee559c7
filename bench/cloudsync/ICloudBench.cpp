// The iCloud passes over a container of 10,000 records, 10,000 bookmark files and 5,000 notes and photos: the
// gathering (the query's walk and the sorting into the five lists) and an update pass (with the flags carried over
// by name), each against a recursive walk with lstat of the same tree; and the live comparison of an unchanged
// 10,000-row list with its iCloud list against the full rebuild of that list without durations.
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>

#include "VORNMurmurcase/cloudsync/ICloudFileList.h"
#include "VORNMurmurcase/cloudsync/ICloudListUpkeep.h"
#include "VORNMurmurcase/cloudsync/ICloudScreenLists.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "icloud/MetadataQuery.h"
#include "icloud/Ubiquity.h"
#include "support/RatioMain.h"

namespace {

// Times three steps behind the iCloud list against plainer work on the same tree. The container is
// built when needed and kept on disk for later runs; gatherOnce runs a metadata query over it and
// sorts the results, from nothing or with an earlier list to carry flags from. Two benchmarks set
// that beside walkWithLstat; the third compares rows copied from a rebuilt list with the list they
// came from. The counts are checked after the timing, so a broken tree or a lost record is
// reported as an error.
std::map<std::string, double> gRatios;

std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-icloud";
}

void touch(std::string const& path)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f)
        std::fclose(f);
}

std::string const& container()
{
    static std::string root = [] {
        std::string sandbox = benchFolder();
        // The sandbox and the signed-in state are set first, because the container URL is an
        // optional that is dereferenced at once and must hold a value.
        fnd::Locations::setSandboxForTesting(sandbox);
        icloud::setSignedInForTesting(true);
        std::string c = *icloud::ubiquityContainerURL();
        // The marker is written last, so a container left half built by an interrupted run lacks
        // it and is removed and built again. It lies beside Documents, where the walk does not
        // count it. After a change to the layout below, an old container has to be deleted by
        // hand.
        if (!fnd::FileManager::exists(c + "/.complete")) {
            fnd::FileManager::remove(c);
            std::string docs = c + "/Documents";
            fnd::FileManager::createDirectory(docs + "/Bookmarks/Data");
            char name[96];
            for (int i = 0; i < 10000; ++i) {
                std::snprintf(name, sizeof name, "Rec %05d.mp3", i);
                touch(docs + "/" + name);
                touch(docs + "/Bookmarks/" + name + ".bm");
                // Even numbers get a data file, 5,000 together: i = 2 gives n2.txt, i = 4 gives
                // n4.png. With the records and their bookmarks that makes 25,000 files.
                if (i % 2 == 0)
                    touch(docs + "/Bookmarks/Data/n" + std::to_string(i) + (i % 4 ? ".txt" : ".png"));
            }
            touch(c + "/.complete");
        }
        return c;
    }();
    return root;
}

std::size_t walkWithLstat(std::string const& folder)
{
    std::size_t n = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    while (auto* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = folder + "/" + name;
        struct stat st {};
        // lstat does not follow symbolic links, so a linked folder counts as one entry and cannot
        // lead the walk in a circle.
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            n += walkWithLstat(path);
        else
            ++n;
    }
    ::closedir(dir);
    return n;
}

cloudsync::ICloudLists gatherOnce(cloudsync::ICloudPass pass, FileRepresentationList previous)
{
    icloud::MetadataQuery query;
    query.start();
    // The query's results come in while the run loop turns, so it runs until idle before they are
    // dereferenced on the next line.
    fnd::RunLoop::main().runUntilIdle();
    auto lists = cloudsync::classifyICloudItems(*query.results(), container() + "/Documents", pass, previous);
    query.stop();
    return lists;
}

void BM_GatheringVsWalk(benchmark::State& state)
{
    fnd::RunLoop::resetMainForTesting(true);
    // Called ahead so that building the tree is not timed with the first turn.
    container();
    std::size_t listed = 0, walked = 0;
    double ratio = benchsupport::timeInTurns(
        state, [&] { listed = gatherOnce(cloudsync::ICloudPass::Gathering, nullptr).files->size(); },
        [&] { walked = walkWithLstat(container() + "/Documents"); }, benchsupport::Unit::Milliseconds);
    if (listed != 10000 || walked != 25000)
        state.SkipWithError("the container is not what it should be");
    gRatios["icloud-gathering-vs-walk"] = ratio;
}

void BM_UpdateVsWalk(benchmark::State& state)
{
    fnd::RunLoop::resetMainForTesting(true);
    auto previous = gatherOnce(cloudsync::ICloudPass::Gathering, nullptr).files;
    std::size_t listed = 0;
    // Every turn starts from the same gathered list, so the turns do equal work; the new list is
    // not fed into the next one.
    double ratio = benchsupport::timeInTurns(
        state, [&] { listed = gatherOnce(cloudsync::ICloudPass::Update, previous).files->size(); },
        [&] { walkWithLstat(container() + "/Documents"); }, benchsupport::Unit::Milliseconds);
    if (listed != 10000)
        state.SkipWithError("the update lost records");
    gRatios["icloud-update-vs-walk"] = ratio;
}

void BM_LiveComparisonVsRebuild(benchmark::State& state)
{
    fnd::RunLoop::resetMainForTesting(true);
    auto lists = gatherOnce(cloudsync::ICloudPass::Gathering, nullptr);
    std::string const folder = container() + "/Documents";
    auto all = [](std::string const&) { return true; };
    auto shown = cloudsync::rebuildICloudRows(lists.files, folder, all);
    std::vector<cloudsync::ShownRowCopy> rows;
    for (auto const& row : shown)
        rows.push_back({ row->name(), row->getFileName(), row->size(), 1000, row->isConflict(), false });
    std::size_t changes = 0, rebuilt = 0;
    double ratio = benchsupport::timeInTurns(
        state,
        [&] {
            auto items = *lists.files;   // the pass compares on the list it has just made
            // An unchanged row may still yield a plain Update with nothing to do after it; another
            // kind of action, or one with a follow-up, counts as a change and fails the run.
            for (auto const& a : cloudsync::compareICloudList(rows, items, all, "", false))
                changes += a.kind != cloudsync::UpkeepAction::Kind::Update || a.after != cloudsync::UpkeepAction::After::Nothing;
        },
        [&] { rebuilt = cloudsync::rebuildICloudRows(lists.files, folder, all).size(); },
        benchsupport::Unit::Milliseconds);
    if (changes != 0 || rebuilt != 10000)
        state.SkipWithError("an unchanged list changed");
    gRatios["icloud-comparison-vs-rebuild"] = ratio;
}

BENCHMARK(BM_GatheringVsWalk)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateVsWalk)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveComparisonVsRebuild)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    return benchsupport::runAndPrintRatios(argc, argv, gRatios, [](std::string const& name) {
        // The name must match the key the benchmark stores; a renamed comparison would fall to the
        // looser limit of 3.
        return name == "icloud-comparison-vs-rebuild" ? 1.5 : 3.0;
    });
}
