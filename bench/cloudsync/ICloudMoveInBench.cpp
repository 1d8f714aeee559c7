// The move into iCloud: the same-file test of two identical 100 MB records against reading both files once, and
// 100 free clash-name searches over a local folder of 5,000 records against listing that folder once with the
// collation key of each name (what building the set of names to avoid costs).
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "VORNMurmurcase/cloudsync/ICloudMoveIn.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Locations.h"
#include "foundation/Path.h"
#include "icloud/Ubiquity.h"
#include "support/RatioMain.h"

namespace {

// Measures two parts of the move into iCloud, the same-file test and the search for free names,
// each against a plain reading of the same data. Both benchmarks share one library of files, built
// on disk by whichever asks for it first and kept until main removes it. Each hands its two sides
// to timeInTurns, checks after the timing that the work gave the expected result, and stores its
// ratio under a name that main uses to choose the limit.
std::map<std::string, double> gRatios;
constexpr std::size_t kRecordBytes = 100u * 1024 * 1024;
constexpr int kLocalRecords = 5000;
constexpr int kSearches = 100;

std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-icloud-movein";
}

// Pseudo-random bytes, the same for both files.
void writeRecord(std::string const& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Nothing is reported here: a record that could not be opened shows up later, when the bytes
    // read do not add up to 2 * kRecordBytes.
    if (fd < 0)
        return;
    std::vector<std::uint64_t> block(1 << 17);   // 1 MiB
    // A xorshift generator, whose state must not start at zero or it would stay there. The fixed
    // seed makes both files equal, and x carries on from block to block, so the 100 blocks of 1
    // MiB are not repeats of one another.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t written = 0; written < kRecordBytes; written += block.size() * sizeof(std::uint64_t)) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        fnd::FileManager::writeAll(fd, { reinterpret_cast<char const*>(block.data()), block.size() * sizeof(std::uint64_t) });
    }
    // Written back before the timing starts, so that no write-back runs under it.
    ::fsync(fd);
    ::close(fd);
}

struct Library {
    std::string local, cloud, recordA, recordB;
};

Library const& library()
{
    // A function-local static, so the 200 MB are written once per process, and not at all until a
    // benchmark runs. The sandbox and the signed-in state are set before the two roots are asked
    // for.
    static Library lib = [] {
        if (fnd::FileManager::exists(benchFolder()))
            fnd::FileManager::remove(benchFolder());
        fnd::Locations::setSandboxForTesting(benchFolder());
        LibraryLocations::resetForTesting();
        icloud::setSignedInForTesting(true);
        Library l { LibraryLocations::getRootLocalURL(), *LibraryLocations::getRootiCloudURL(), "", "" };
        fnd::FileManager::createDirectory(l.local);
        fnd::FileManager::createDirectory(l.cloud);
        l.recordA = l.local + "/Big.wav";
        l.recordB = l.cloud + "/Big.wav";
        writeRecord(l.recordA);
        writeRecord(l.recordB);
        char name[64];
        // Empty files are enough, since the searches and the listing are about names.
        for (int i = 0; i < kLocalRecords; ++i) {
            std::snprintf(name, sizeof name, "/Take %04d.mp3", i);
            fnd::FileManager::writeAtomically(l.local + name, "");
        }
        // Each search refuses its first candidate, taken in the container.
        for (int i = 0; i < kSearches; ++i)
            fnd::FileManager::writeAtomically(l.cloud + "/Clash " + std::to_string(i) + "_local_copy1.mp3", "");
        return l;
    }();
    return lib;
}

std::size_t readWhole(std::string const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    auto buffer = std::make_unique<char[]>(1 << 20);
    std::size_t total = 0;
    // End of file and a read error both end the loop; after an error the total is short, which the
    // caller's size check catches.
    for (ssize_t n; (n = ::read(fd, buffer.get(), 1 << 20)) > 0;)
        total += std::size_t(n);
    ::close(fd);
    return total;
}

void BM_SameFileVsReadingBoth(benchmark::State& state)
{
    auto const& l = library();
    // Once a comparison has failed this stays false, and the later turns skip the call.
    bool same = true;
    std::size_t read = 0;
    double ratio = benchsupport::timeInTurns(
        state, [&] { same = same && cloudsync::ICloudMoveIn::isTheSameFileDuringMove(l.recordA, l.recordB); },
        [&] { read = readWhole(l.recordA) + readWhole(l.recordB); }, benchsupport::Unit::Milliseconds);
    if (!same || read != 2 * kRecordBytes)
        state.SkipWithError("the records are not what they should be");
    gRatios["icloud-movein-same-file-vs-read-both"] = ratio;
}

void BM_FreeNamesVsOneListing(benchmark::State& state)
{
    auto const& l = library();
    std::size_t found = 0, keys = 0;
    double ratio = benchsupport::timeInTurns(
        state,
        [&] {
            // Made anew in each turn, so that whatever the object gathers for its searches is paid
            // for within the timed part, once per 100 searches.
            cloudsync::ICloudMoveIn move(cloudsync::MoveInHost {});
            found = 0;
            for (int i = 0; i < kSearches; ++i) {
                auto name = move.getValidTemplateiCloud("Clash " + std::to_string(i) + "_local_copy", "mp3");
                // For i = 7, "Clash 7_local_copy1.mp3" is already in the container, so the search
                // has to go on to "Clash 7_local_copy2.mp3". No name, or another one, adds nothing
                // to the count.
                found += name && fnd::path::lastPathComponent(*name) == "Clash " + std::to_string(i) + "_local_copy2.mp3";
            }
        },
        [&] {
            keys = 0;
            if (auto names = fnd::FileManager::contentsOfDirectory(l.local))
                for (auto const& name : *names)
                    keys += !fnd::Locale::collationKey(fnd::path::deletingPathExtension(name)).empty();
        },
        benchsupport::Unit::Milliseconds);
    // The keys are held to a minimum, not an exact count, because the folder also has Big.wav
    // beside the 5,000 takes. Both counters restart in each turn, so this judges the last one.
    if (found != std::size_t(kSearches) || keys < std::size_t(kLocalRecords))
        state.SkipWithError("the searches did not find the free names");
    gRatios["icloud-movein-free-names-vs-one-listing"] = ratio;
}

BENCHMARK(BM_SameFileVsReadingBoth)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeNamesVsOneListing)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    // The exit code is kept in a variable so that the folder can be removed before returning.
    int const rc = benchsupport::runAndPrintRatios(argc, argv, gRatios, [](std::string const& name) {
        return name == "icloud-movein-same-file-vs-read-both" ? 1.2 : 2.0;
    });
    // The two records take 200 MB: none of it is kept for the next run.
    if (fnd::FileManager::exists(benchFolder()))
        fnd::FileManager::remove(benchFolder());
    return rc;
}
