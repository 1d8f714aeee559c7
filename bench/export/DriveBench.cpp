// A 200 MB record uploaded by the Drive service (session, then the bytes streamed from the file) to the Drive fake
// on 127.0.0.1, against `curl -T` of the same file to a session of the same fake, in the same run and in turns;
// and how far the process's peak memory grows.
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/RunLoop.h"
#include "services/DriveService.h"
#include "support/FakeDrive.h"
#include "support/TempDir.h"

namespace {

double gSpeedRatio = 0;
double gPeakGrowthMb = 0;

void BM_Upload200MB(benchmark::State& state)
{
    testing_support::TempDir dir;
    std::string const file = dir.file("Lecture.mp3");
    // Random bytes, the same decimal 200,000,000 as the size in the benchmark's name.
    std::system(("head -c 200000000 /dev/urandom > '" + file + "'").c_str());
    testing_support::FakeDrive drive("token");
    drive.setKeepBytes(false);
    if (!drive.start()) {
        state.SkipWithError("the fake Drive did not start");
        return;
    }
    auto& service = svc::DriveService::shared();
    service.setEndpoints({ drive.apiURL(), drive.uploadURL(), drive.tokenURL(), "client" });
    service.setAuthorizer(svc::GoogleAuthorization { "token", "refresh", fnd::Date { fnd::Date::now().seconds + 36000 }, "" });
    // Both sides clear this flag and neither sets it again: each new result is combined with the
    // old value, so one failure in any turn lasts to the end.
    bool ok = true;
    // ru_maxrss is the highest resident size since the process began, so it is read before the
    // first turn and again after the last. RUSAGE_SELF leaves out the curl children.
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    double ratio = benchsupport::timeInTurns(
        state,
        [&] {
            // The callback refers to this local, so the lambda stays in the loop until the
            // callback has run.
            bool done = false;
            auto ticket = service.uploadFile(file, "Lecture.mp3", "audio/mpeg", { "folder" }, {},
                                             [&](std::optional<svc::DriveFile> f, fnd::Status) {
                                                 ok = f.has_value() && ok;
                                                 done = true;
                                             });
            while (!done)
                fnd::RunLoop::main().runFor(0.005);
        },
        [&] {
            // The session is opened inside the timed turn, so its cost counts for curl too. The
            // quotes keep the shell from acting on characters such as & in the URL.
            std::string command = "curl -s -f -o /dev/null -T '" + file + "' '" + drive.openSession("Lecture.mp3") + "'";
            ok = std::system(command.c_str()) == 0 && ok;
        },
        benchsupport::Unit::Milliseconds);
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // Linux gives ru_maxrss in KiB: from 30,720 to 51,200 is a growth of 20.0.
    gPeakGrowthMb = double(after.ru_maxrss - before.ru_maxrss) / 1024.0;
    if (!ok) {
        state.SkipWithError("an upload failed");
        // The reciprocal becomes 1e-9, which prints as 0.000, so a failed run cannot look like a
        // fast one.
        ratio = 1e9;
    }
    gSpeedRatio = 1.0 / ratio;
}

}

BENCHMARK(BM_Upload200MB)->Iterations(4)->Unit(benchmark::kMillisecond);

// The exit status is 0 whatever the ratios are; the comparison with the targets is left to the
// reader of the printed lines.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("ratio drive-upload-200mb-vs-curl %.3f target >= 0.8\n", gSpeedRatio);
    std::printf("ratio drive-upload-peak-growth-mb %.1f target <= 64\n", gPeakGrowthMb);
    return 0;
}
