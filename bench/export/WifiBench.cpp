// The Wi-Fi transfer's server: a 1 GiB download with curl against nginx serving the same file, the peak memory's
// growth over a 1 GiB upload, and the list of 10,000 offered records against a walk with stat of their folder.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unordered_map>

#include "VORNMurmurcase/export/WifiTransferServer.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "support/LoopbackPorts.h"
#include "support/PeakMemory.h"
#include "support/RunCurl.h"
#include "support/TempDir.h"
#include "support/TimeInTurns.h"

// Handed to posix_spawnp so that nginx and curl inherit this process's environment. It stands
// outside the unnamed namespace because a declaration inside would name a different variable.
extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr std::uintmax_t kSize = 1ull << 30;

// Each starts at a value that misses its target: 0 where more is better, 1e9 where less is better.
// A benchmark that is filtered out therefore cannot print as a pass.
double gDownloadRatio = 0;
double gUploadPeakGrowthMb = 1e9;
double gListRatio = 1e9;

// Writes whole 1 MiB blocks, so a size that is not a multiple is rounded up; kSize is exactly 1024
// of them. The stream closes on return, before the callers run sync.
void writeFixture(std::string const& path, std::uintmax_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 31);
    for (std::uintmax_t n = 0; n < size; n += block.size())
        out.write(block.data(), std::streamsize(block.size()));
}

// nginx with a configuration of its own, serving `root` on a free loopback port until the object dies.
class Nginx {
public:
    Nginx(std::string const& dir, std::string const& root) : m_port(testing_support::freeLoopbackPort())
    {
        // The temporary stream closes at the end of the statement, so the configuration is
        // complete before nginx reads it. "daemon off" keeps nginx in the process that was
        // spawned, so m_pid stays the one to signal. Started as root, nginx would give its workers
        // a less privileged user, who may be unable to read the temporary folder; "user root"
        // prevents that.
        std::ofstream(dir + "/nginx.conf")
            << (::geteuid() == 0 ? "user root; " : "") << "daemon off; error_log " << dir << "/error.log; pid " << dir << "/nginx.pid; events {}\n"
            << "http { access_log off; sendfile on; server { listen 127.0.0.1:" << m_port << "; root " << root
            << "; } }\n";
        std::string conf = dir + "/nginx.conf";
        std::vector<std::string> args { "nginx", "-c", conf, "-p", dir };
        // The pointers lead into the strings of `args`, which must stay unchanged until the spawn
        // has returned.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "nginx", nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        // Up to 200 sleeps of 25 ms, about 5 s, ending early once the port answers. Running out of
        // tries is not reported here; ready() asks again.
        for (int i = 0; i < 200 && m_pid > 0 && !testing_support::loopbackAnswers(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ~Nginx()
    {
        // The check matters beyond a failed start: kill with -1 would signal every process this
        // user may signal. Waiting after the signal reaps the child and makes sure nginx is gone
        // before its folder is removed.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    int port() const { return m_port; }
    bool ready() const { return m_pid > 0 && testing_support::loopbackAnswers(m_port); }

private:
    int m_port;
    pid_t m_pid = -1;
};

// Takes each finished upload out of its temporary place and stores it as uploaded.bin, whatever
// name was sent. Replacing lets the second iteration write over the first one's file. Requests to
// delete are ignored.
class MovingDelegate : public WifiTransferDelegate {
public:
    explicit MovingDelegate(std::string folder) : m_folder(std::move(folder)) {}
    void newFileDidUpload(std::string const&, std::string const& tempPath) override
    {
        fnd::FileManager::move(tempPath, m_folder + "/uploaded.bin", fnd::Replace::Yes);
    }
    void fileShouldDelete(std::string const&) override {}

private:
    std::string m_folder;
};

WifiServerSettings loopbackSettings(testing_support::TempDir const& dir)
{
    WifiServerSettings s;
    s.address = "127.0.0.1";
    // Port 0 lets the system choose a free one, so the URLs are built from server.port() after the
    // start.
    s.port = 0;
    s.docroot = dir.file("docroot");
    s.uploadFolder = dir.file("uploads");
    return s;
}

void BM_Download1GiB(benchmark::State& state)
{
    testing_support::TempDir dir;
    fs::create_directories(dir.file("html"));
    std::string const record = dir.file("html/record.wav");
    writeFixture(record, kSize);
    // Forces the fixture to disk first, so that its write-back does not disturb either side's
    // turns.
    std::system(("sync '" + record + "'").c_str());
    Nginx nginx(dir.path(), dir.file("html"));
    MovingDelegate delegate(dir.path());
    WifiTransferServer server(loopbackSettings(dir), &delegate);
    bool failed = !server.start().ok || !nginx.ready();
    server.setFiles({ { "1$record.wav$$0:00:00$$$1 kB", "record.wav", record } });
    std::string const ours = "http://127.0.0.1:" + std::to_string(server.port()) + "/files/record.wav?key=" +
                             server.accessKey();
    std::string const theirs = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/record.wav";
    // After the first failure no more downloads are started, and `failed` stays set for the check
    // below.
    auto get = [&](std::string const& url) {
        failed = failed || benchsupport::runCurl({ "-sf", "-o", "/dev/null", url }) != 0;
    };
    double ratio = benchsupport::timeInTurns(state, [&] { get(ours); }, [&] { get(theirs); },
                                             benchsupport::Unit::Milliseconds);
    if (failed) {
        state.SkipWithError("a download failed");
        ratio = 1e9;
    }
    gDownloadRatio = 1.0 / ratio;   // speed: ours over nginx's
}

void BM_Upload1GiB(benchmark::State& state)
{
    testing_support::TempDir dir;
    std::string const source = dir.file("source.wav");
    writeFixture(source, kSize);
    std::system(("sync '" + source + "'").c_str());
    fnd::RunLoop::resetMainForTesting(false);
    MovingDelegate delegate(dir.path());
    WifiTransferServer server(loopbackSettings(dir), &delegate);
    bool failed = !server.start().ok;
    std::string const base = "http://127.0.0.1:" + std::to_string(server.port());
    // The peak resident size from here on: the kernel's high-water mark, reset.
    std::ofstream("/proc/self/clear_refs") << "5";
    // Resetting the high-water mark brings it down to the current resident size, so that size is
    // the base from which the growth is counted.
    double const before = benchsupport::statusMiB("VmRSS:");
    for (auto _ : state) {
        // curl runs beside the main loop, which stores the upload when it is in.
        std::vector<std::string> args { "curl", "-sf", "-o", "/dev/null", "-H", "Origin: " + base, "-F",
                                        "newfile=@" + source + ";filename=big.wav",
                                        base + "/files?key=" + server.accessKey() };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
            failed = true;
            break;
        }
        int status = 0;
        // WNOHANG returns 0 while curl is still running, so the main loop gets its 20 ms slices in
        // between. A blocking wait would keep it from handling the upload.
        while (::waitpid(pid, &status, WNOHANG) == 0)
            fnd::RunLoop::main().runFor(0.02);
        // A last slice for work still queued when curl exits, so the move to uploaded.bin can
        // happen before the size is checked.
        fnd::RunLoop::main().runFor(0.05);
        // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first; the
        // size is read only if curl succeeded.
        failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
                 fs::file_size(dir.file("uploaded.bin")) != kSize;
    }
    gUploadPeakGrowthMb = benchsupport::statusMiB("VmHWM:") - before;
    state.counters["peak_growth_mb"] = gUploadPeakGrowthMb;
    if (failed)
        state.SkipWithError("an upload failed");
}

void BM_List10000(benchmark::State& state)
{
    testing_support::TempDir dir;
    std::string const root = dir.file("Documents");
    fs::create_directories(root);
    std::vector<std::string> offered;
    std::unordered_map<std::string, double> durations;
    // One-byte files are enough, since the list and the walk are compared on names and metadata.
    // Every path gets a duration, so the lookup below finds one for each.
    for (int i = 0; i < 10000; ++i) {
        std::string path = root + "/Record " + std::to_string(i) + ".mp3";
        std::ofstream(path) << "x";
        offered.push_back(path);
        durations.emplace(path, 1000.0 * i);
    }
    std::size_t listed = 0, walked = 0;
    auto ours = [&] {
        auto files = buildWifiFileList(root, offered, [&](std::string const& p) {
            auto it = durations.find(p);
            return it == durations.end() ? 0.0 : it->second;
        });
        // An empty JSON array is the two characters "[]", so a longer text is taken as a list with
        // content. Building the text is part of our timed work.
        listed = wifiListJson(files).size() > 2 ? files.size() : 0;
    };
    auto reference = [&] {
        walked = 0;
        for (auto const& e : fs::directory_iterator(root)) {
            struct stat st {};
            if (::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ++walked;
        }
    };
    // Kept as time over time, not turned into a speed: 30 ms against 20 ms gives 1.5, within the
    // target of 2.
    gListRatio = benchsupport::timeInTurns(state, ours, reference, benchsupport::Unit::Microseconds);
    // Both counts are set afresh in each turn, so this checks the last turn of either side.
    if (listed != 10000 || walked != 10000) {
        state.SkipWithError("the list or the walk missed records");
        gListRatio = 1e9;
    }
}

// Fixed iteration counts keep the library from choosing its own, which would repeat the costly
// fixtures.
BENCHMARK(BM_Download1GiB)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload1GiB)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List10000)->Iterations(20)->Unit(benchmark::kMillisecond);

}

// The targets point different ways: the download ratio is a speed and should be high, the other
// two are a growth and a time ratio and should be low. The exit status does not depend on them.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("ratio wifi-download-1gib-vs-nginx %.3f target >= 0.5\n", gDownloadRatio);
    std::printf("ratio wifi-upload-1gib-peak-growth-mb %.1f target <= 64\n", gUploadPeakGrowthMb);
    std::printf("ratio wifi-list-10000-vs-stat-walk %.3f target <= 2\n", gListRatio);
    return 0;
}
