// The mail pieces against tools on the same bytes, in the same run and in turns: the archive of a 200 MB WAV with
// ten photos against `zip -1`, cutting a 1 GiB file into 25 MB parts against a plain copy, and the MIME message of a
// 25 MB part against coreutils' base64.
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "VORNMurmurcase/export/MailParts.h"
#include "VORNMurmurcase/export/ZipPackaging.h"
#include "services/MailComposer.h"
#include "support/RatioMain.h"

namespace {

// Each key needs an entry in main's targets, which are looked up with at() and throw on an unknown
// name.
std::map<std::string, double> gRatios;

// The split and MIME benchmarks add a suffix to this path, because each benchmark deletes its
// whole folder before and after its run.
std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-mail";
}

// Bytes that change from sample to sample, as a recording's do.
void makeFile(std::string const& path, std::size_t length, unsigned seed)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The block holds 524,288 samples, which is 1 MiB.
    std::vector<std::int16_t> block(1 << 19);
    std::size_t written = 0;
    std::uint32_t state = seed;
    while (written < length) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            // The unsigned arithmetic wraps by definition. The state carries over from block to
            // block, so the noise goes on instead of restarting, and the same seed gives the same
            // file on every run.
            state = state * 1664525u + 1013904223u;
            // The ramp runs from -2000 to 1999 and the top four bits of the state add 0 to 15, so
            // a sample stays within -2000 to 2014 and fits 16 bits. At i = 100 the ramp is 3700 -
            // 2000 = 1700.
            block[i] = std::int16_t(std::int32_t(i * 37 % 4000) - 2000 + std::int32_t(state >> 28));
        }
        // The last write is cut to the length asked for: 200,000,000 bytes are 190 full blocks and
        // 770,560 bytes more.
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
    // Seeds 2 to 11 give every photo noise of its own, different from the WAV's seed 1.
    for (int i = 1; i <= 10; ++i) {
        members.push_back(dir + "/1_" + std::to_string(i) + ".png");
        makeFile(members.back(), 300'000, unsigned(i + 1));
    }
    // -1 is the fastest compression, -q silences the output and -j stores bare file names without
    // their folders.
    std::string command = "zip -1 -q -j '" + dir + "/reference.zip'";
    for (auto const& m : members)
        command += " '" + m + "'";
    // One failed turn keeps this false to the end. In both lambdas the call stands before `&& ok`,
    // so the work is still done and timed after a failure; the other way round it would be
    // skipped.
    bool ok = true;
    double ratio = benchsupport::timeInTurns(
        state,
        [&] { ok = outgoing::writeArchive(dir + "/Talk.wav.zip", members).ok && ok; },
        [&] {
            ::unlink((dir + "/reference.zip").c_str());
            // The old archive is unlinked first because zip would otherwise update it instead of
            // writing a new one.
            ok = std::system(command.c_str()) == 0 && ok;
        },
        benchsupport::Unit::Milliseconds);
    if (!ok)
        state.SkipWithError("an archive failed");
    gRatios["zip-archive-vs-zip-1"] = ratio;
    std::system(("rm -rf '" + dir + "'").c_str());
}

void BM_SplitAgainstCopy(benchmark::State& state)
{
    std::string const dir = benchFolder() + "-split";
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/parts'").c_str());
    std::string const big = dir + "/Big.wav";
    makeFile(big, std::size_t(1) << 30, 3);
    std::string const copy = "cp '" + big + "' '" + dir + "/copy.wav'";
    bool ok = true;
    gRatios["split-1GiB-vs-copy"] = benchsupport::timeInTurns(
        state,
        [&] {
            std::vector<std::string> parts;
            // 1,073,741,824 bytes make 42 parts of 25,000,000 and a last one of 23,741,824, hence
            // 43. The folder is not emptied between turns, just as cp writes over its earlier
            // copy.
            ok = outgoing::splitFile(big, 25'000'000, dir + "/parts", parts) == 43 && ok;
        },
        [&] { ok = std::system(copy.c_str()) == 0 && ok; },
        benchsupport::Unit::Milliseconds);
    if (!ok)
        state.SkipWithError("a cut or copy failed");
    std::system(("rm -rf '" + dir + "'").c_str());
}

void BM_MimeAgainstBase64(benchmark::State& state)
{
    std::string const dir = benchFolder() + "-mime";
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    std::string const part = dir + "/Talk.wav.001";
    makeFile(part, 25'000'000, 4);
    svc::MailMessage message{"a@example.org", {"b@example.org"}, "Talk.wav.001 1/3", {},
                             {{part, "audio/x-wav", "Talk.wav.001"}}};
    // The output goes to a file so that the reference pays for writing too: 33,333,336 characters
    // before line breaks.
    std::string const reference = "base64 '" + part + "' > '" + dir + "/reference.b64'";
    bool ok = true;
    gRatios["mime-25MB-vs-base64"] = benchsupport::timeInTurns(
        state, [&] { ok = svc::writeMimeMessage(message, dir + "/message.eml").ok && ok; },
        [&] { ok = std::system(reference.c_str()) == 0 && ok; }, benchsupport::Unit::Milliseconds);
    if (!ok)
        state.SkipWithError("a message failed");
    std::system(("rm -rf '" + dir + "'").c_str());
}

}

// With a fixed count the library makes no trial runs to find one, so the large input files are not
// made again for each trial.
BENCHMARK(BM_ArchiveAgainstZipTool)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_SplitAgainstCopy)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_MimeAgainstBase64)->Unit(benchmark::kMillisecond)->Iterations(6);

int main(int argc, char** argv)
{
    // Time over the reference's time: at most 1.25 is at least 0.8x its speed, at most 2 is at least 0.5x.
    std::map<std::string, double> const targets{
        {"zip-archive-vs-zip-1", 1.25}, {"split-1GiB-vs-copy", 2.0}, {"mime-25MB-vs-base64", 2.0}};
    return benchsupport::runAndPrintRatios(argc, argv, gRatios, [&](std::string const& name) { return targets.at(name); });
}
