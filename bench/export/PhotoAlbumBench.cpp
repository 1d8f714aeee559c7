// A one-hour record made into a photo-library video (title picture, one-frame H.264, AAC audio) against FFmpeg's
// own AAC encoding of the same record, in the same run and in turns; and how far the process's peak memory grows.
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VORNMurmurcase/export/PhotoAlbumVideo.h"

namespace {

double gSpeedRatio = 0;
double gPeakGrowthMb = 0;

std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-photoalbum";
}

void BM_OneHourRecordToVideo(benchmark::State& state)
{
    std::string const dir = benchFolder();
    std::string const record = dir + "/Lecture.mp3";
    // A record as the recorder makes it by default: MP3, 128 kbit/s, 44.1 kHz, mono, with a changing signal.
    std::string const make = "rm -rf '" + dir + "' && mkdir -p '" + dir + "' && ffmpeg -v error -f lavfi -i "
                             "'aevalsrc=0.3*sin(2*PI*(300+200*sin(t/7))*t)+0.05*random(0):s=44100:d=3600' "
                             "-ac 1 -c:a libmp3lame -b:a 128k '" + record + "'";
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("cannot make the record");
        return;
    }
    std::string const reference =
        "ffmpeg -v error -y -i '" + record + "' -c:a aac -b:a 128k '" + dir + "/reference.m4a'";
    std::atomic<bool> cancel { false };
    bool ok = true;
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    double ratio = benchsupport::timeInTurns(
        state,
        [&] {
            auto picture = photoalbum::titlePicture("Lecture.mp3", "2026 Dec 19 10:11:12", "VORN Murmurcase");
            ok = photoalbum::writeStillVideo(picture, dir + "/imagevideo.mp4", cancel) && ok;
            ok = photoalbum::addAudioToVideo(dir + "/imagevideo.mp4", record, dir + "/final_video.mp4", cancel) && ok;
        },
        [&] { ok = std::system(reference.c_str()) == 0 && ok; }, benchsupport::Unit::Milliseconds);
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    gPeakGrowthMb = double(after.ru_maxrss - before.ru_maxrss) / 1024.0;
    if (!ok) {
        state.SkipWithError("a video or the reference failed");
        ratio = 1e9;
    }
    gSpeedRatio = 1.0 / ratio;
    std::system(("rm -rf '" + dir + "'").c_str());
}

}

BENCHMARK(BM_OneHourRecordToVideo)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("ratio photo-album-hour-vs-ffmpeg-aac %.3f target >= 0.8\n", gSpeedRatio);
    std::printf("ratio photo-album-peak-growth-mb %.1f target <= 64\n", gPeakGrowthMb);
    return 0;
}
