// The Box upload of a 200 MB record against curl -F posting the same file to the same fake on 127.0.0.1, in turns
// in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "foundation/Date.h"
#include "foundation/RunLoop.h"
#include "services/BoxSession.h"
#include "support/FakeBox.h"
#include "support/RunCurl.h"
#include "support/TempDir.h"
#include "support/TimeInTurns.h"

namespace {

constexpr std::uint64_t kSize = 200ull * 1000 * 1000;
constexpr char kToken[] = "bench-token";

double gSpeedRatio = 0;

void BM_Upload200MB(benchmark::State& state)
{
    testing_support::TempDir dir;
    std::string const path = dir.file("record.mp3");
    {
        std::ofstream out(path, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 31);
        for (std::uint64_t n = 0; n < kSize; n += block.size())
            out.write(block.data(), std::streamsize(std::min<std::uint64_t>(block.size(), kSize - n)));
    }
    testing_support::FakeBox box(kToken);
    box.setKeepBytes(false);
    auto& session = svc::BoxSession::shared();
    session.setClientID("bench", "bench");
    session.setUploadBaseURL(box.uploadURL());
    session.setAccessToken(kToken);
    session.setAccessTokenExpiration(fnd::Date { fnd::Date::now().seconds + 36000 });
    int turn = 0;
    auto ours = [&] {
        bool done = false, ok = false;
        auto task = session.uploadFile(path, "ours-" + std::to_string(turn++) + ".mp3", "0",
                                       [&] { done = ok = true; },
                                       [&](fnd::Status, long) { done = true; });
        while (!done)
            fnd::RunLoop::main().runFor(0.005);
        if (!ok)
            state.SkipWithError("our upload failed");
    };
    auto curl = [&] {
        std::string const attributes =
            R"(attributes={"name":"curl-)" + std::to_string(turn++) + R"(.mp3","parent":{"id":"0"}})";
        if (benchsupport::runCurl({ "-s", "-o", "/dev/null", "-f", "-H", std::string("Authorization: Bearer ") + kToken,
                                    "-F", attributes, "-F", "file=@" + path, box.uploadURL() + "/files/content" })
            != 0)
            state.SkipWithError("curl failed");
    };
    double const timeRatio = benchsupport::timeInTurns(state, ours, curl, benchsupport::Unit::Milliseconds);
    gSpeedRatio = 1.0 / timeRatio;   // speed: ours over curl's
}

}

BENCHMARK(BM_Upload200MB)->Iterations(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("ratio box-upload-200mb-vs-curl %.3f target >= 0.8\n", gSpeedRatio);
    return gSpeedRatio >= 0.8 ? 0 : 1;
}
