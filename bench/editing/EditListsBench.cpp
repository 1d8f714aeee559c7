// The record list's edit mode over 10,000 rows: entering it while a send queue of 10,000 paths runs, then
// check-all and the toolbar, against building a hash set of those paths; and opening the join picker, against
// reading each record's header once. In the same run and in turns.
#include "editing/MainScreenSetUp.h"
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "VORNMurmurcase/editing/SelectRecordsListController.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "audio/FileInfo.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;
using benchediting::makeScreen;
using benchediting::settle;

// Filled by each benchmark as it ends and printed by main, so a benchmark left out by a filter has
// no line. Both benchmarks work on the same 10,000 records on disk, but each starts its own screen
// over them.
std::map<std::string, std::pair<double, double>> gRatios;   // name -> ratio, limit

// The folder outlives the process: its name is fixed and main does not remove it, so a later run
// can use the records again.
std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-edit-lists";
}

// Four MPEG-1 Layer III frames at 128 kbit/s and 44100 Hz.
std::string mp3Bytes()
{
    // The frame length follows from the rates: 144 * 128000 / 44100 = 417.96, cut down to 417
    // bytes for a frame without padding. After the four header bytes the frame is all zeros.
    std::string frame(417, '\0');
    frame[0] = char(0xff);
    frame[1] = char(0xfb);
    frame[2] = char(0x90);
    frame[3] = char(0xc0);
    return frame + frame + frame + frame;
}

// A sandbox with 10,000 MP3 records in its Documents folder; their paths.
std::vector<std::string> makeLibrary()
{
    std::string const root = benchFolder();
    fnd::Locations::setSandboxForTesting(root + "/sandbox");
    std::string const docs = fnd::Locations::documents();
    std::vector<std::string> paths;
    char name[128];
    // The paths are built on every call, whether or not the files are already there, because both
    // benchmarks compare against them. Five digits with leading zeros make the order by name the
    // same as the order by number.
    for (int i = 0; i < 10000; ++i) {
        std::snprintf(name, sizeof name, "Take %05d.mp3", i);
        paths.push_back(docs + "/" + name);
    }
    if (!fnd::FileManager::exists(root + "/.complete")) {
        fnd::FileManager::createDirectory(docs);
        for (auto const& path : paths)
            fnd::FileManager::writeAtomically(path, mp3Bytes());
        // Written last, so a run stopped halfway leaves no marker and the next one writes all the
        // records again.
        fnd::FileManager::writeAtomically(root + "/.complete", "");
    }
    return paths;
}

void BM_EditModeEnter10k(benchmark::State& state)
{
    auto const paths = makeLibrary();
    auto screen = makeScreen();
    // Without all the rows, the two sides would work on different amounts of data, so the
    // benchmark stops before timing anything.
    if (screen->i_files.size() != paths.size()) {
        state.SkipWithError("the list does not show the 10,000 records");
        return;
    }
    // A send of every record runs, queued in the reverse order of the list.
    screen->isSendingBox = true;
    // mainArr holds paths, not row numbers, so entering edit mode has to match each path to its
    // row, wherever it stands in the queue.
    screen->mainArr.assign(paths.rbegin(), paths.rend());
    bool allChecked = true;
    gRatios["edit-mode-enter-10k"] = { benchsupport::timeInTurns(
                                           state,
                                           [&] {
                                               screen->toolsButton();
                                               // Read before checkAction, which may change the
                                               // checks. Looking only at the first and last rows
                                               // keeps the check itself out of the measured cost.
                                               allChecked = allChecked && screen->checksArray.front() == "YES"
                                                   && screen->checksArray.back() == "YES";
                                               screen->checkAction();
                                               screen->updateToolBar();
                                               // The second press leaves edit mode, so that the
                                               // next turn enters it afresh.
                                               screen->toolsButton();
                                           },
                                           [&] {
                                               // The yardstick: hashing and copying each queued
                                               // path once. Its size goes to DoNotOptimize so that
                                               // the compiler cannot drop the work.
                                               std::unordered_set<std::string> queued(screen->mainArr.begin(),
                                                                                      screen->mainArr.end());
                                               benchmark::DoNotOptimize(queued.size());
                                           },
                                           benchsupport::Unit::Microseconds),
                                       2.0 };
    if (!allChecked)
        state.SkipWithError("the queued records were not the checked rows");
    screen->isSendingBox = false;
    // The screen is released first and the queues drained after it, so that no work left over from
    // it runs into the next benchmark.
    screen.reset();
    fnd::waitUntilIdle();
}

void BM_JoinPicker10k(benchmark::State& state)
{
    auto const paths = makeLibrary();
    auto screen = makeScreen();
    std::size_t shownRows = 0;
    gRatios["join-picker-10k"] = { benchsupport::timeInTurns(
                                       state,
                                       [&] {
                                           std::vector<std::shared_ptr<TTrackrInfo>> shown(screen->i_files.begin(),
                                                                                           screen->i_files.end());
                                           // The picker gets the first record's path and the full
                                           // list including that record; it has to leave that one
                                           // out, which gives 10,000 - 1 = 9,999 rows.
                                           auto picker = std::make_shared<SelectRecordsListController>(
                                               screen->i_files[0]->getFileName(), shown);
                                           picker->setPView(screen.get());
                                           // The table needs a size before the reload and the
                                           // layout, as the layout pass works from the visible
                                           // area. The picker is released at the end of each turn,
                                           // before the screen it was given.
                                           picker->view()->setFrame({ 0, 0, 320, 480 });
                                           picker->tableView()->reloadData();
                                           picker->tableView()->layoutIfNeeded();
                                           shownRows = picker->filesArray.size();
                                       },
                                       [&] {
                                           // The yardstick opens each of the 10,000 files once,
                                           // with no list or view around it.
                                           for (auto const& path : paths)
                                               benchmark::DoNotOptimize(audio::readFileInfo(path));
                                       },
                                       benchsupport::Unit::Milliseconds),
                                   2.0 };
    if (shownRows != paths.size() - 1)
        state.SkipWithError("the picker does not offer the other 9,999 records");
    screen.reset();
    fnd::waitUntilIdle();
}

}

BENCHMARK(BM_EditModeEnter10k)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_JoinPicker10k)->Unit(benchmark::kMillisecond)->Iterations(6);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The map is sorted by name, so edit-mode-enter-10k comes before join-picker-10k. A ratio of
    // 1.5 prints as "1.500 target <= 2.0"; a ratio above its limit does not change the exit code.
    for (auto const& [name, value] : gRatios)
        std::printf("ratio %s %.3f target <= %.1f\n", name.c_str(), value.first, value.second);
    return 0;
}
