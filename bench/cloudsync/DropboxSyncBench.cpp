// The same-name checks of the record upload phase (5,000 local records against a listing of 5,000 remote paths)
// against building one name-to-paths index of that listing, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/TimeInTurns.h"
#include "VORNMurmurcase/cloudsync/DropboxSync.h"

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

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto const& [name, ratio] : gRatios)
        std::printf("ratio %s %.3f target <= 3\n", name.c_str(), ratio);
    return 0;
}
