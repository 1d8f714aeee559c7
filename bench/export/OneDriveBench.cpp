// The OneDrive fragment upload of a 100 MiB record through the BITS fake on 127.0.0.1 against curl posting the
// same session: Create-Session, the same 10 MiB fragments, Close-Session; in turns in the same run. The fake runs
// in a child process, and the peak memory of our uploads is this process's own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "FakeBitsServer.h"
#include "VORNMurmurcase/export/LiveConnectClient.h"
#include "VORNMurmurcase/export/ODUploader.h"
#include "foundation/Format.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "support/ChildServer.h"
#include "support/PeakMemory.h"
#include "support/RunCurl.h"
#include "support/TempDir.h"
#include "support/TimeInTurns.h"

namespace {

// A binary size, 104,857,600 bytes, which 10 MiB fragments divide into ten equal parts.
constexpr std::uint64_t kSize = 100ull * 1024 * 1024;
constexpr char kUser[] = "AB12";
double gSpeedRatio = 0;
double gPeakGrowthMiB = 0;
double gCurlPeakMiB = 0;

// Turns the uploader's callbacks into flags that the waiting loop can poll. Either outcome sets
// `done`; `failed` keeps the error's text and stays empty after a normal end.
class Owner : public ODUploaderDelegate {
public:
    void uploadingError(ODUploaderError const& error, bool) override { failed = error.localizedDescription; done = true; }
    void uploadingDidEnd(bool) override { done = true; }
    bool done = false;
    std::string failed;
};

void BM_Upload100MiB(benchmark::State& state)
{
    // The shared pointer stored in `keep` holds the fake after the lambda returns, and the
    // returned base URL comes back to the parent as the child's text.
    benchsupport::ChildServer child([](std::shared_ptr<void>& keep) {
        auto bits = std::make_shared<FakeBitsServer>();
        bits->setKeepBytes(false);
        keep = bits;
        return bits->baseURL();
    });
    std::string const baseURL = child.text();
    testing_support::TempDir dir;
    fnd::Locations::setSandboxForTesting(dir.path() + "/sandbox");
    fnd::UserDefaults::resetStandardForTesting();
    std::string const path = dir.file("record.mp3");
    std::vector<std::string> fragments;
    {
        // Written a MiB at a time, into the record and into the fragment files.
        std::ofstream record(path, std::ios::binary);
        std::ofstream fragment;
        std::vector<char> block(1 << 20);
        for (std::uint64_t off = 0; off < kSize; off += block.size()) {
            // A new file begins whenever the offset reaches a multiple of the fragment size;
            // assigning the new stream closes the one before. This needs a fragment size that is a
            // whole number of MiB, since the offset moves by one MiB. With 10 MiB fragments,
            // offsets 0, 10,485,760 and so on give fragment0 to fragment9.
            if (off % ODUploader::kFragmentSize == 0) {
                fragments.push_back(dir.file("fragment" + std::to_string(fragments.size())));
                fragment = std::ofstream(fragments.back(), std::ios::binary);
            }
            for (std::size_t j = 0; j < block.size(); ++j) {
                std::uint64_t const i = off + j;
                // Computed from the offset in the whole record, not in the block, so the blocks
                // differ from each other. At i = 4099 the sum is 127,069 + 1, and the remainder by
                // 251 is 64.
                block[j] = char((i * 31 + i / 4099) % 251);
            }
            record.write(block.data(), std::streamsize(block.size()));
            fragment.write(block.data(), std::streamsize(block.size()));
        }
    }
    sec::KeychainItem(LiveConnectClient::kTokenKey).setData("tok");
    sec::KeychainItem(LiveConnectClient::kRefreshTokenKey).setData("ref");
    // The expiry is stored as text, in seconds with three decimals, ten hours ahead so that it
    // does not pass during the run.
    sec::KeychainItem(LiveConnectClient::kExpiresKey).setData(fnd::stringWithFormat("%.3f", fnd::Date::now().seconds + 36000));
    fnd::UserDefaults::standard().setString(ODUploader::kUserIdKey, kUser);
    OneDriveSettings settings;
    settings.storageURL = baseURL;
    auto client = std::make_shared<LiveConnectClient>(settings, "initialize");
    int turn = 0;

    // One whole upload by our client. `owner` is declared before `uploader`, so it is destroyed
    // after this handle on the uploader, which was given its bare address. The peak is measured
    // from before the uploader is made until `done` is set.
    auto ours = [&] {
        benchsupport::PeakGrowth peak;
        Owner owner;
        auto uploader = ODUploader::make(client);
        uploader->setDelegate(&owner);
        uploader->uploadFile(path, "VORNMurmurcase/Bench", std::nullopt, "ours" + std::to_string(turn++) + ".mp3");
        while (!owner.done)
            fnd::RunLoop::main().runFor(0.005);
        gPeakGrowthMiB = std::max(gPeakGrowthMiB, peak.mib());
        if (!owner.failed.empty())
            state.SkipWithError(owner.failed.c_str());
    };
    // Posts the session as separate curl runs: one to create it, one for each fragment, one to
    // close it. A failure on the way returns at once, because the later requests depend on the
    // earlier ones.
    auto curl = [&] {
        std::string const url = baseURL + "/users/0x" + kUser + "/LiveFolders/VORNMurmurcase/Bench/curl"
                                + std::to_string(turn++) + ".mp3";
        std::vector<std::string> const common { "-s", "-f", "-o", "/dev/null", "-X", "POST",
                                                "-H", "X-Http-Method-Override: BITS_POST",
                                                "-H", "Authorization: Bearer {tok}" };
        // Each request starts from a fresh copy of the common arguments, so headers of one packet
        // type do not leak into the next.
        auto args = common;
        std::string const headers = dir.file("headers.txt");
        // -D saves the response headers to a file, from which the session id is read below; the
        // empty --data-binary sends a POST without a body.
        args.insert(args.end(), { "-D", headers, "-H", "BITS-Packet-Type: Create-Session", "--data-binary", "", url });
        if (benchsupport::runCurl(args) != 0)
            return state.SkipWithError("curl Create-Session failed");
        std::ifstream in(headers);
        std::string line, session;
        // The prefix is 17 characters long, so the id starts at index 17, and its length is the
        // index of the last character before the line end, minus 16. For "BITS-Session-Id: abc"
        // and a carriage return that index is 19, which gives 3 characters.
        while (std::getline(in, line))
            if (line.rfind("BITS-Session-Id: ", 0) == 0)
                session = line.substr(17, line.find_last_not_of("\r\n") - 16);
        std::uint64_t off = 0;
        for (auto const& fragment : fragments) {
            std::uint64_t const n = std::min<std::uint64_t>(ODUploader::kFragmentSize, kSize - off);
            args = common;
            // The end of a Content-Range is inclusive, hence the minus 1: the first fragment is
            // bytes 0-10485759/104857600 and the tenth 94371840-104857599/104857600.
            // "Content-Type:" with no value makes curl drop the form type it adds to --data-binary
            // by itself.
            args.insert(args.end(), { "-H", "BITS-Packet-Type: Fragment", "-H", "BITS-Session-Id: " + session, "-H",
                                      "Content-Range: bytes " + std::to_string(off) + "-" + std::to_string(off + n - 1)
                                          + "/" + std::to_string(kSize),
                                      "-H", "Content-Type:", "--data-binary", "@" + fragment, url });
            long peakKiB = 0;
            if (benchsupport::runCurl(args, &peakKiB) != 0)
                return state.SkipWithError("curl Fragment failed");
            // The largest of the fragment runs; the runs that create and close the session are not
            // measured.
            gCurlPeakMiB = std::max(gCurlPeakMiB, double(peakKiB) / 1024.0);
            off += n;
        }
        args = common;
        args.insert(args.end(), { "-H", "BITS-Packet-Type: Close-Session", "-H", "BITS-Session-Id: " + session,
                                  "--data-binary", "", url });
        if (benchsupport::runCurl(args) != 0)
            state.SkipWithError("curl Close-Session failed");
    };
    // The helper gives our time over curl's, and the reciprocal makes it a speed: 1.25 becomes
    // 0.8.
    gSpeedRatio = 1.0 / benchsupport::timeInTurns(state, ours, curl, benchsupport::Unit::Milliseconds);
    state.counters["peak_growth_mib"] = gPeakGrowthMiB;
    // Takes back the process-wide sandbox path, since `dir` is about to go out of scope.
    fnd::Locations::setSandboxForTesting("");
}

}

BENCHMARK(BM_Upload100MiB)->Iterations(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    fnd::RunLoop::resetMainForTesting(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("ratio onedrive-upload-100mib-vs-curl-fragments %.3f target >= 0.8\n", gSpeedRatio);
    std::printf("ratio onedrive-upload-100mib-peak-growth-mib %.1f target <= 64\n", gPeakGrowthMiB);
    std::printf("memory of curl posting a 10 MiB fragment for comparison, whole process: %.1f MiB\n", gCurlPeakMiB);
    // Either missed target makes the exit status 1. The speed starts at 0, so it is also 1 when
    // the benchmark did not run.
    return gSpeedRatio >= 0.8 && gPeakGrowthMiB <= 64 ? 0 : 1;
}
