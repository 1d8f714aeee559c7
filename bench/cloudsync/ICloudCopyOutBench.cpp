// Keeping a local copy of a container of 1,000 records of 1 MB each with their bookmark files, against `cp -r` of
// the same "Documents" tree in the same run. Each side copies into a fresh folder; removing it afterwards is not
// timed.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "VORNMurmurcase/cloudsync/ICloudCopyOut.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "icloud/Ubiquity.h"
#include "support/RatioMain.h"

// Times a copy out of a sandboxed iCloud container against `cp -r` and keeps the ratio of the two.
// World builds the container on disk once, after the run loop has been reset, and both sides read
// from it in each iteration. Which side goes first alternates, and one failed copy on either side
// marks the whole benchmark as failed. The ratio reaches main through gRatios. environ is declared
// here so that cp gets this process's environment.
extern char** environ;

namespace {

constexpr int kRecords = 1000;
constexpr std::size_t kRecordSize = 1 << 20;

std::map<std::string, double> gRatios;

std::string benchFolder()
{
    // An empty TMPDIR counts as unset. The folder's name is fixed, so that the next World finds
    // and removes what an interrupted run left behind.
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-icloud-copy";
}

struct World {
    std::string iCloudRoot;
    FileRepresentationList records = std::make_shared<std::vector<FileRepresentation>>();

    World()
    {
        fnd::FileManager::remove(benchFolder());
        fnd::Locations::setSandboxForTesting(benchFolder() + "/home");
        LibraryLocations::resetForTesting();
        icloud::setSignedInForTesting(true);
        // Asked for only once the sandbox is set and the account is signed in, because the result
        // is dereferenced at once.
        iCloudRoot = *LibraryLocations::getRootiCloudURL();
        fnd::FileManager::createDirectory(iCloudRoot + "/Bookmarks");
        std::string bytes(kRecordSize, '\0');
        char name[64];
        for (int i = 0; i < kRecords; ++i) {
            // Sets one byte in each 4,096, so 256 per record. k is a multiple of 4,096, which
            // leaves only the low byte of i in char(i + k): record 5 holds a 5 at 0, 4096, 8192
            // and so on, with zeros between.
            for (std::size_t k = 0; k < bytes.size(); k += 4096)
                bytes[k] = char(i + k);
            std::snprintf(name, sizeof name, "Rec %04d.wav", i);
            fnd::FileManager::writeAtomically(iCloudRoot + "/" + name, bytes);
            fnd::FileManager::writeAtomically(iCloudRoot + "/Bookmarks/" + name + ".bm",
                                              "<bookmarks><bookmark name=\"one\" ms=\"1000\"/></bookmarks>");
            records->emplace_back(iCloudRoot + "/" + name);
        }
    }
    ~World() { fnd::FileManager::remove(benchFolder()); }

    // Our copy into `localRoot`, until its last copy has finished; false when it lost a file.
    bool ours(std::string const& localRoot)
    {
        // The rebuild callback holds a reference to this local, so the wait for idle has to come
        // before the return.
        int rebuilds = 0;
        cloudsync::CopyOutScreen screen;
        screen.clearList = [] {};
        screen.setTitle = [](std::string const&) {};
        screen.rebuild = [&] { ++rebuilds; };
        cloudsync::ICloudCopyOut::start({ records, nullptr, nullptr, nullptr }, iCloudRoot, localRoot, screen);
        fnd::waitUntilIdle();
        auto names = fnd::FileManager::contentsOfDirectory(localRoot + "/Bookmarks");
        return rebuilds == 1 && names && names->size() == std::size_t(kRecords) + 1;   // and "Data"
    }

    bool reference(std::string const& target)
    {
        std::string source = iCloudRoot;
        // The target must not exist yet: then cp makes it a copy of the source, where an existing
        // folder would get the source placed inside it. That is why the caller creates only our
        // folder. The array ends in nullptr, as the spawn call requires.
        std::vector<char*> argv { const_cast<char*>("cp"), const_cast<char*>("-r"), source.data(),
                                  const_cast<char*>(target.c_str()), nullptr };
        pid_t pid = 0;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

void BM_CopyOutVsCp(benchmark::State& state)
{
    fnd::RunLoop::resetMainForTesting(true);
    World world;
    std::string const ourRoot = benchFolder() + "/ours", cpRoot = benchFolder() + "/cp";
    using Clock = std::chrono::steady_clock;
    auto timed = [](auto&& f) {
        auto const t0 = Clock::now();
        bool ok = f();
        return std::make_pair(ok, std::chrono::duration<double>(Clock::now() - t0).count());
    };
    double tOurs = 0, tRef = 0;
    bool oursFirst = true, ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        fnd::FileManager::remove(ourRoot);
        fnd::FileManager::remove(cpRoot);
        fnd::FileManager::createDirectory(ourRoot);
        state.ResumeTiming();
        for (int side = 0; side < 2; ++side) {
            // With oursFirst true, side 0 is ours and side 1 is cp; with it false, side 0 is cp
            // and side 1 is ours.
            if ((side == 0) == oursFirst) {
                auto [copied, t] = timed([&] { return world.ours(ourRoot); });
                ok = ok && copied;
                tOurs += t;
            } else {
                auto [copied, t] = timed([&] { return world.reference(cpRoot); });
                ok = ok && copied;
                tRef += t;
            }
        }
        oursFirst = !oursFirst;
    }
    fnd::FileManager::remove(ourRoot);
    fnd::FileManager::remove(cpRoot);
    if (!ok)
        state.SkipWithError("a copy is missing");
    state.counters["ours_ms"] = tOurs / double(state.iterations()) * 1e3;
    state.counters["reference_ms"] = tRef / double(state.iterations()) * 1e3;
    // Both sums cover the same iterations, so their count cancels out: 6 s of ours over 4 s of cp
    // gives 1.5.
    gRatios["icloud-copy-out-vs-cp"] = tOurs / tRef;
}

// An even count, so that each side goes first twice.
BENCHMARK(BM_CopyOutVsCp)->Iterations(4)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    return benchsupport::runAndPrintRatios(argc, argv, gRatios, 2);
}
