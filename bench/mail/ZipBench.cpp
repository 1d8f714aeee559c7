// The archive of a 200 MB WAV with ten photos against `zip -1` on the same files, in the same run and in turns.
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "VORNMurmurcase/export/ZipPackaging.h"

namespace {

std::map<std::string, double> gRatios;

std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-mail";
}

// Bytes that change from sample to sample, as a recording's do.
void makeFile(std::string const& path, std::size_t length, unsigned seed)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::int16_t> block(1 << 19);
    std::size_t written = 0;
    std::uint32_t state = seed;
    while (written < length) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            block[i] = std::int16_t(std::int32_t(i * 37 % 4000) - 2000 + std::int32_t(state >> 28));
        }
        std::size_t n = std::min(block.size() * 2, length - written);
        if (::write(fd, block.data(), n) != ssize_t(n))
            break;
        written += n;
    }
    ::close(fd);
}

void BM_ArchiveAgainstZipTool(benchmark::State& state)
{
    std::string const dir = benchFolder();
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    std::vector<std::string> members{dir + "/Talk.wav"};
    makeFile(members[0], 200'000'000, 1);
    for (int i = 1; i <= 10; ++i) {
        members.push_back(dir + "/1_" + std::to_string(i) + ".png");
        makeFile(members.back(), 300'000, unsigned(i + 1));
    }
    std::string command = "zip -1 -q -j '" + dir + "/reference.zip'";
    for (auto const& m : members)
        command += " '" + m + "'";
    bool ok = true;
    double ratio = benchsupport::timeInTurns(
        state,
        [&] { ok = outgoing::writeArchive(dir + "/Talk.wav.zip", members).ok && ok; },
        [&] {
            ::unlink((dir + "/reference.zip").c_str());
            ok = std::system(command.c_str()) == 0 && ok;
        },
        benchsupport::Unit::Milliseconds);
    if (!ok)
        state.SkipWithError("an archive failed");
    gRatios["zip-archive-vs-zip-1"] = ratio;
    std::system(("rm -rf '" + dir + "'").c_str());
}

}

BENCHMARK(BM_ArchiveAgainstZipTool)->Unit(benchmark::kMillisecond)->Iterations(4);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Time over the tool's time: at most 1.25 is at least 0.8x its speed.
    for (auto const& [name, ratio] : gRatios)
        std::printf("ratio %s %.3f target <= 1.25\n", name.c_str(), ratio);
    return 0;
}
