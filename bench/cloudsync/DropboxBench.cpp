// Uploading and downloading a 100,000,000-byte record through the Dropbox client, against the curl program making
// the same requests to the same fake Dropbox on 127.0.0.1, and the client's peak memory meanwhile.
#include "support/RunCurl.h"
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "services/DropboxApi.h"
#include "support/FakeDropbox.h"

// Both benchmarks work on one shared World: a scratch folder, a fake server over part of it and a
// client pointed at that server. A benchmark puts a client transfer and the matching curl command
// into two lambdas and hands them to measure, which has them timed, looks at their shared failure
// flag and stores a speed. Client transfers report through a callback, so runUntil turns the main
// run loop until it has come. The results stay in globals until main prints them.
extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr char kToken[] = "bench-token";
constexpr std::size_t kSize = 100000000;

std::map<std::string, double> gRatios;
double gPeakGrowthMb = 0;

std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-dropbox";
}

struct World {
    std::string root = benchFolder();
    std::string local = root + "/local/record.wav";
    std::unique_ptr<testing_support::FakeDropbox> fake;
    std::unique_ptr<svc::DropboxApi> api;
    int counter = 0;

    World()
    {
        fs::remove_all(root);
        fs::create_directories(root + "/local");
        fs::create_directories(root + "/server/Work");
        std::ofstream out(local, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 31 + 7);
        // 95 full blocks make 99,614,720 bytes, and the min cuts the last write to the remaining
        // 385,280, so the file has exactly kSize bytes, which the transfer checks compare against.
        for (std::size_t done = 0; done < kSize; done += block.size())
            out.write(block.data(), std::streamsize(std::min(block.size(), kSize - done)));
        out.close();
        fs::copy_file(local, root + "/server/Work/record.wav");
        fake = std::make_unique<testing_support::FakeDropbox>(root + "/server", kToken);
        fake->start();
        svc::DropboxApi::Config config;
        config.apiURL = config.contentURL = fake->url();
        config.token = [] { return std::string(kToken); };
        api = std::make_unique<svc::DropboxApi>(config);
    }
    ~World() { fake->stop(); fs::remove_all(root); }
};

World& world()
{
    static World w;
    return w;
}

void runUntil(bool const& done)
{
    // The flag is taken by reference, so the loop sees what a callback writes into it. The
    // callback must set it on failure too, or the wait would not end.
    while (!done)
        fnd::RunLoop::main().runOnce(0.01);
}

std::vector<std::string> curlHeaders(std::string const& argument)
{
    // With -f curl exits with an error on an HTTP failure status, which is how the reference
    // notices a refused request; -X POST replaces the PUT that -T would otherwise send.
    return { "-s", "-f", "-X", "POST", "-H", std::string("Authorization: Bearer ") + kToken, "-H",
             "Content-Type: application/octet-stream", "-H", "Dropbox-API-Arg: " + argument };
}

// Times both in turns and keeps the speed ratio (ours over curl's) and the growth of the process's peak memory;
// a failed transfer anywhere makes the ratio fail.
template <class Ours, class Reference>
void measure(benchmark::State& state, Ours& ours, Reference& reference, bool const& failed, char const* name)
{
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    double ratio = benchsupport::timeInTurns(state, ours, reference, benchsupport::Unit::Milliseconds);
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is a high-water mark, in kilobytes on Linux, and does not fall again, so the
    // difference shows growth past the earlier peak: from 51,200 to 71,680 gives 20 MB.
    // RUSAGE_SELF leaves child processes out.
    gPeakGrowthMb = std::max(gPeakGrowthMb, double(after.ru_maxrss - before.ru_maxrss) / 1024.0);
    if (failed) {
        state.SkipWithError("a transfer failed");
        ratio = 1e9;
    }
    // timeInTurns gives our time over curl's, so 1.25 times curl's time becomes speed 0.8, and the
    // 1e9 of a failed run prints as 0.000, under the target.
    gRatios[name] = 1.0 / ratio;
}

void BM_Upload100MB(benchmark::State& state)
{
    auto& w = world();
    bool failed = false;
    auto ours = [&] {
        bool done = false;
        // A fresh number for each upload keeps the names apart from turn to turn; curl's request
        // uses mode add without autorename, so a name already on the server would be a conflict.
        std::string path = "/Work/ours" + std::to_string(++w.counter) + ".wav";
        w.api->upload(w.local, { path }, [&](std::optional<svc::DropboxMetadata> const& m, svc::DropboxError const&) {
            failed = failed || !m || m->size != std::int64_t(kSize);
            done = true;
        });
        runUntil(done);
    };
    auto reference = [&] {
        std::string path = "/Work/curl" + std::to_string(++w.counter) + ".wav";
        auto args = curlHeaders("{\"path\":\"" + path + "\",\"mode\":\"add\",\"autorename\":false}");
        // -T streams the file, as the client does (--data-binary @file would read it all into memory first).
        args.insert(args.end(), { "-T", w.local, "-o", "/dev/null",
                                  w.fake->url() + "/2/files/upload" });
        failed = failed || benchsupport::runCurl(args) != 0;
    };
    measure(state, ours, reference, failed, "dropbox-upload-100mb-vs-curl");
    // The uploads pile up during the timing and are removed after it. record.wav stays, since the
    // download benchmark fetches it from the same World.
    for (auto const& entry : fs::directory_iterator(w.root + "/server/Work")) {
        if (entry.path().filename() != "record.wav")
            fs::remove(entry.path());
    }
}

void BM_Download100MB(benchmark::State& state)
{
    auto& w = world();
    bool failed = false;
    std::string const target = w.root + "/local/got.wav";
    auto ours = [&] {
        bool done = false;
        w.api->download("/Work/record.wav", target, true,
                        [&](std::optional<svc::DropboxMetadata> const& m, svc::DropboxError const&) {
                            failed = failed || !m || fs::file_size(target) != kSize;
                            done = true;
                        });
        runUntil(done);
    };
    auto reference = [&] {
        auto args = curlHeaders("{\"path\":\"/Work/record.wav\"}");
        args.insert(args.end(), { "--data-binary", "", "-o", target, w.fake->url() + "/2/files/download" });
        failed = failed || benchsupport::runCurl(args) != 0;
    };
    measure(state, ours, reference, failed, "dropbox-download-100mb-vs-curl");
}

BENCHMARK(BM_Upload100MB)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download100MB)->Iterations(6)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Speed is ours over curl's (bytes per second), so above 1 is faster than curl.
    for (char const* name : { "dropbox-upload-100mb-vs-curl", "dropbox-download-100mb-vs-curl" }) {
        // A benchmark left out by a filter has no entry; asking count first keeps operator[] from
        // inserting a zero ratio for it.
        if (gRatios.count(name))
            std::printf("ratio %s %.3f target >= 0.7\n", name, gRatios[name]);
    }
    std::printf("ratio dropbox-client-peak-growth-mb %.1f target <= 64\n", gPeakGrowthMb);
    return 0;
}
