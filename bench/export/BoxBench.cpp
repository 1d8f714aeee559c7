// The Box upload of a 200 MB record against curl -F posting the same file to the same fake on 127.0.0.1, in turns
// in the same run; the fake runs in a child process, and the peak memory of our uploads is this process's own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "foundation/Date.h"
#include "foundation/RunLoop.h"
#include "services/BoxSession.h"
#include "support/ChildServer.h"
#include "support/FakeBox.h"
#include "support/PeakMemory.h"
#include "support/RunCurl.h"
#include "support/TempDir.h"
#include "support/TimeInTurns.h"

namespace {

// A decimal size, so the 1 MiB blocks do not divide it: 190 whole blocks make 199,229,440 bytes
// and the last write adds 770,560.
constexpr std::uint64_t kSize = 200ull * 1000 * 1000;
constexpr char kToken[] = "bench-token";

// Filled by the benchmark and read by main once it has run. The speed starts at 0, so a run in
// which the benchmark was filtered out misses its target instead of passing by default.
double gSpeedRatio = 0;
double gPeakGrowthMiB = 0;
double gCurlPeakMiB = 0;

// The SHA-1 of a file as sha1sum reads it.
std::string sha1Of(std::string const& path)
{
    std::string out;
    // The path stands in single quotes for the shell, so it must not hold one itself. If the pipe
    // cannot be opened, the result stays empty, which the length check after the uploads catches.
    if (FILE* p = ::popen(("sha1sum '" + path + "'").c_str(), "r")) {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
    }
    // sha1sum prints the digest, a space and then the name, so the text before the first space is
    // the digest. Empty output stays empty.
    return out.substr(0, out.find(' '));
}

void BM_Upload200MB(benchmark::State& state)
{
    // The caller's `keep` takes a share of the fake, so it outlives this lambda. The returned text
    // reaches the parent through child.text(), where the space between the two URLs lets `>>`
    // split them.
    benchsupport::ChildServer child([](std::shared_ptr<void>& keep) {
        auto box = std::make_shared<testing_support::FakeBox>(kToken, 1000);
        box->setKeepBytes(false);
        keep = box;
        return box->apiURL() + " " + box->uploadURL();
    });
    std::istringstream urls(child.text());
    std::string apiURL, uploadURL;
    urls >> apiURL >> uploadURL;

    testing_support::TempDir dir;
    std::string const path = dir.file("record.mp3");
    {
        // The inner scope closes the stream, so the last bytes are flushed before an upload or
        // sha1sum reads the file.
        std::ofstream out(path, std::ios::binary);
        std::vector<char> block(1 << 20);
        // i * 31 alone would repeat every 256 bytes; the second term shifts the pattern by one
        // every 7919 bytes.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 31 + i / 7919);
        for (std::uint64_t n = 0; n < kSize; n += block.size())
            out.write(block.data(), std::streamsize(std::min<std::uint64_t>(block.size(), kSize - n)));
    }
    auto& session = svc::BoxSession::shared();
    session.setClientID("bench", "bench");
    session.setUploadBaseURL(uploadURL);
    session.setAccessToken(kToken);
    // Ten hours ahead, so the token does not run out during the benchmark.
    session.setAccessTokenExpiration(fnd::Date { fnd::Date::now().seconds + 36000 });
    // Shared by both sides: it keeps the names in the folder distinct, and at the end it is the
    // number of files the listing must show.
    int turn = 0;
    // The callbacks write to locals of this lambda, so it must not return before one of them has
    // set `done`. Only the success callback sets `ok`.
    auto ours = [&] {
        bool done = false, ok = false;
        benchsupport::PeakGrowth peak;
        auto task = session.uploadFile(path, "ours-" + std::to_string(turn++) + ".mp3", "0",
                                       [&] { done = ok = true; },
                                       [&](fnd::Status, long) { done = true; });
        while (!done)
            fnd::RunLoop::main().runFor(0.005);
        // The largest growth of a single upload counts, not the sum over the turns.
        gPeakGrowthMiB = std::max(gPeakGrowthMiB, peak.mib());
        if (!ok)
            state.SkipWithError("our upload failed");
    };
    auto curl = [&] {
        std::string const attributes =
            R"(attributes={"name":"curl-)" + std::to_string(turn++) + R"(.mp3","parent":{"id":"0"}})";
        long peakKiB = 0;
        // With -f an HTTP error gives a nonzero exit status, so a refused upload is not timed as a
        // good one.
        if (benchsupport::runCurl({ "-s", "-o", "/dev/null", "-f", "-H", std::string("Authorization: Bearer ") + kToken,
                                    "-F", attributes, "-F", "file=@" + path, uploadURL + "/files/content" },
                                  &peakKiB)
            != 0)
            state.SkipWithError("curl failed");
        gCurlPeakMiB = std::max(gCurlPeakMiB, double(peakKiB) / 1024.0);
    };
    double const timeRatio = benchsupport::timeInTurns(state, ours, curl, benchsupport::Unit::Milliseconds);
    // If ours takes 5 s and curl 4 s, the time ratio is 1.25 and the speed 0.8, which just meets
    // the target.
    gSpeedRatio = 1.0 / timeRatio;   // speed: ours over curl's

    // Every file arrived whole: the fake's listing gives each one's size and SHA-1.
    std::string const listing = dir.file("listing.json");
    std::string const sha1 = sha1Of(path);
    bool whole = benchsupport::runCurl({ "-s", "-f", "-o", listing, "-H", std::string("Authorization: Bearer ") + kToken,
                                         apiURL + "/folders/0/items?offset=0" })
                 == 0;
    std::ifstream in(listing);
    // Parsing without exceptions turns a missing or broken listing into a value that is no object;
    // the loop is then skipped and the count stays 0.
    auto json = nlohmann::json::parse(in, nullptr, false);
    std::size_t files = 0;
    if (whole && json.is_object() && json["entries"].is_array())
        for (auto const& entry : json["entries"]) {
            whole = whole && entry.value("size", std::uint64_t(0)) == kSize && entry.value("sha1", "") == sha1;
            ++files;
        }
    // The length check matters when sha1sum fails: an entry without a digest would otherwise equal
    // the empty string. The count catches an upload that is absent from the listing.
    if (!whole || files != std::size_t(turn) || sha1.size() != 40) {
        state.SkipWithError("an upload did not arrive whole");
        gSpeedRatio = 0;
    }
    state.counters["peak_growth_mib"] = gPeakGrowthMiB;
}

}

BENCHMARK(BM_Upload200MB)->Iterations(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("ratio box-upload-200mb-vs-curl %.3f target >= 0.8\n", gSpeedRatio);
    std::printf("ratio box-upload-200mb-peak-growth-mib %.1f target <= 64\n", gPeakGrowthMiB);
    std::printf("memory of curl -F for comparison, whole process: %.1f MiB\n", gCurlPeakMiB);
    // The exit status uses the unrounded values, so a growth of 64.04 prints as 64.0 and still
    // fails. curl's memory has no part in the verdict.
    return gSpeedRatio >= 0.8 && gPeakGrowthMiB <= 64 ? 0 : 1;
}
