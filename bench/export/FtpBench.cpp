// The uploader's speed over curl -T's for one 1 GiB file to vsftpd on loopback, and the growth of the peak memory
// while it runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FtpServers.h"
#include "VORNMurmurcase/export/SendFtpCURL.h"
#include "foundation/RunLoop.h"
#include "support/TempDir.h"
#include "support/RunCurl.h"
#include "support/TimeInTurns.h"
#include "ui/Alert.h"

namespace {

namespace fs = std::filesystem;
// Exactly 1024 blocks of 1 MiB, so the fixture loop can write whole blocks without trimming the
// last one.
constexpr std::uintmax_t kSize = 1ull << 30;

// The sender takes ownership of this delegate. It ignores status and deletion calls and gives
// empty or false answers, so the callbacks add next to nothing to the timed turn.
struct Quiet : SendFtpCURLDelegate {
    void _updateStatus(std::string const&) override {}
    std::string categoryOfFile(std::string const&) override { return {}; }
    bool endSharedBackgroundTask() override { return false; }
    void deleteFtpSender2() override {}
};

double gSpeedRatio = 0;
double gPeakGrowthMb = 0;

void BM_Upload1GiB(benchmark::State& state)
{
    testing_support::TempDir dir, files;
    Vsftpd server(dir.path(), false);
    std::string local = files.file("record.wav");
    {
        // The scope closes the file before sync runs; bytes still in the stream's buffer would
        // otherwise miss it.
        std::ofstream out(local, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 31);
        for (std::uintmax_t n = 0; n < kSize; n += block.size())
            out.write(block.data(), std::streamsize(block.size()));
    }
    // The fixture reaches the disk before any timing, so that its write-back falls on neither side.
    std::system(("sync '" + local + "'").c_str());
    fnd::RunLoop::resetMainForTesting(false);
    auto sender = std::make_shared<SendFtpCURL>(std::make_unique<Quiet>());
    sender->setUrlString(server.url() + "/up");
    sender->setUsernameString("anonymous");
    sender->setIsOverwrite(true);
    // Shared by both sides and never cleared, so a server that was not ready or one bad transfer
    // spoils the whole run.
    bool failed = !server.ready();
    // Starts the transfer and drives the main loop until the sender reports that it has stopped.
    // Success is judged by the size of the file in the server's folder, which is then removed so
    // that the next turn starts without it.
    auto ours = [&] {
        sender->send({ local });
        while (sender->isSending())
            fnd::RunLoop::main().runFor(0.05);
        failed = failed || fs::file_size(server.upload() + "/record.wav") != kSize;
        fs::remove(server.upload() + "/record.wav");
    };
    // The chain stops at the first true term: after an earlier failure curl is not started again,
    // and the size is looked up only when curl returned 0. Removing a file that is not there does
    // no harm.
    auto reference = [&] {
        failed = failed || benchsupport::runCurl({ "-s", "-T", local, server.url() + "/up/curl.wav" }) != 0
            || fs::file_size(server.upload() + "/curl.wav") != kSize;
        fs::remove(server.upload() + "/curl.wav");
    };
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    double ratio = benchsupport::timeInTurns(state, ours, reference, benchsupport::Unit::Milliseconds);
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // KiB on Linux, divided into MiB. Only growth beyond the peak already reached before the turns
    // shows up, and the server and curl, being other processes, are not in it.
    gPeakGrowthMb = double(after.ru_maxrss - before.ru_maxrss) / 1024.0;
    if (failed) {
        state.SkipWithError("a transfer failed");
        // Turns into a speed of 1e-9, printed as 0.000, so a failure reads as a missed target.
        ratio = 1e9;
    }
    gSpeedRatio = 1.0 / ratio;
    ui::Alert::dismissAllForTesting();
}

BENCHMARK(BM_Upload1GiB)->Iterations(4)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Speed is ours over curl's, so above 1 is faster than curl.
    std::printf("ratio ftp-upload-1gib-vs-curl %.3f target >= 0.8\n", gSpeedRatio);
    std::printf("ratio ftp-upload-peak-growth-mb %.1f target <= 64\n", gPeakGrowthMb);
    return 0;
}
