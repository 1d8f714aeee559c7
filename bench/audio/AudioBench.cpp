// Two figures of the audio layer, each against a reference in the same run, in turns, best of several rounds:
// - file info (duration, bit rate, format from the headers) for 10,000 records of one folder (WAV, CBR MP3, VBR MP3
//   with a Xing frame), read the way the record list reads them, over a stat() of the same files; at most 3 times
//   the stat's cost;
// - decoding an hour of m4a to 16-bit PCM over `ffmpeg -i in.m4a -f s16le -` of the same file; at least 0.8 times
//   ffmpeg's speed.
// Fixtures are made with sox and ffmpeg in a temporary folder and removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "audio/AudioFile.h"
#include "audio/FileInfo.h"

namespace {

using Clock = std::chrono::steady_clock;

int shell(std::string const& command)
{
    int const rc = std::system(command.c_str());
    if (rc != 0)
        std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
    return rc;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}

// With an argument ("fileinfo" or "decode") only that figure is measured.
int main(int argc, char** argv)
{
    std::string const only = argc > 1 ? argv[1] : "";
    char const* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-audio-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return 1;
    std::string const dir = pattern;
    int failures = 0;

    // --- file info -----------------------------------------------------------------------------------------------
    if (only.empty() || only == "fileinfo") {
    std::string const seed = dir + "/seed";
    std::filesystem::create_directories(seed);
    std::filesystem::create_directories(dir + "/records");
    if (shell("sox -n -r 44100 -c 1 -b 16 " + seed + "/a.wav synth 3 sine 440 gain -6") != 0
        || shell("ffmpeg -v error -y -i " + seed + "/a.wav -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 "
                 + seed + "/cbr.mp3") != 0
        || shell("ffmpeg -v error -y -i " + seed + "/a.wav -c:a libmp3lame -q:a 4 " + seed + "/vbr.mp3") != 0)
        return 1;
    std::vector<std::string> paths;
    for (int i = 0; i < 10000; ++i) {
        char const* kind = i % 10 == 9 ? "vbr.mp3" : i % 2 ? "cbr.mp3" : "a.wav";
        std::string ext = i % 2 || i % 10 == 9 ? ".mp3" : ".wav";
        auto path = dir + "/records/Rec " + std::to_string(i) + ext;
        std::filesystem::copy_file(seed + "/" + kind, path);
        paths.push_back(path);
    }
    // Turns of 500 files each, stat then ours, best of 15 rounds per turn: a busy machine slows both alike.
    std::size_t const kTurn = 500;
    std::vector<double> turnStat(paths.size() / kTurn, 1e9), turnInfo(paths.size() / kTurn, 1e9);
    long long checksum = 0;
    for (int round = 0; round < 15; ++round) {
        for (std::size_t t = 0; t < turnStat.size(); ++t) {
            std::vector<std::string> turn(paths.begin() + std::ptrdiff_t(t * kTurn),
                                          paths.begin() + std::ptrdiff_t((t + 1) * kTurn));
            auto t0 = Clock::now();
            for (auto const& p : turn) {
                struct stat st;
                if (::stat(p.c_str(), &st) == 0)
                    checksum += st.st_size;
            }
            turnStat[t] = std::min(turnStat[t], seconds(t0));
            t0 = Clock::now();
            auto infos = audio::readFileInfos(turn);
            turnInfo[t] = std::min(turnInfo[t], seconds(t0));
            for (std::size_t i = 0; i < infos.size(); ++i) {
                if (!infos[i]) {
                    std::fprintf(stderr, "no info for %s\n", turn[i].c_str());
                    return 1;
                }
                checksum += infos[i]->durationMs + infos[i]->bitRate;
            }
        }
    }
    double bestStat = 0, bestInfo = 0;
    for (std::size_t t = 0; t < turnStat.size(); ++t) {
        bestStat += turnStat[t];
        bestInfo += turnInfo[t];
    }
    std::printf("file info: %.2f ms for 10,000 records, stat %.2f ms (checksum %lld)\n", bestInfo * 1e3, bestStat * 1e3,
                checksum);
    double const infoRatio = bestInfo / bestStat;
    std::printf("ratio fileinfo-vs-stat %.2f target <= 3\n", infoRatio);
    failures += infoRatio > 3;
    }

    // --- decoding an hour of m4a ---------------------------------------------------------------------------------
    if (only.empty() || only == "decode") {
    std::string const source = dir + "/hour.m4a";
    if (shell("ffmpeg -v error -y -f lavfi -i 'sine=frequency=220:sample_rate=44100:duration=3600' "
              "-f lavfi -i 'anoisesrc=duration=3600:color=pink:sample_rate=44100:amplitude=0.2' "
              "-filter_complex '[0:a][1:a]amerge=inputs=2[a]' -map '[a]' -c:a aac -b:a 128k '" + source + "'") != 0)
        return 1;
    double bestOurs = 1e9, bestRef = 1e9;
    std::vector<std::int16_t> block(32768 / 2);
    for (int turn = 0; turn < 4; ++turn) {
        auto t0 = Clock::now();
        if (turn % 2 == 0) {
            audio::OSStatus status;
            auto reader = audio::AudioFileReader::open(source, &status);
            if (!reader)
                return 1;
            auto const channels = reader->clientFormat().channelsPerFrame;
            std::int64_t frames = 0;
            for (;;) {
                std::uint32_t n = std::uint32_t(block.size() / channels);
                if (reader->read(block.data(), &n) != audio::kNoErr)
                    return 1;
                if (n == 0)
                    break;
                frames += n;
            }
            bestOurs = std::min(bestOurs, seconds(t0));
            if (frames < 3599LL * 44100)
                return 1;
        } else {
            if (shell("ffmpeg -v error -i '" + source + "' -f s16le - > /dev/null") != 0)
                return 1;
            bestRef = std::min(bestRef, seconds(t0));
        }
    }
    std::printf("decoding an hour of m4a: %.2f s, ffmpeg %.2f s\n", bestOurs, bestRef);
    double const decodeRatio = bestRef / bestOurs;
    std::printf("ratio decode-m4a-vs-ffmpeg %.2f target >= 0.8\n", decodeRatio);
    failures += decodeRatio < 0.8;
    }

    std::filesystem::remove_all(dir);
    return failures ? 1 : 0;
}
