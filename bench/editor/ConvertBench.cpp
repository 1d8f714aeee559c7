// Converting an hour of m4a into an MP3 record (128 kbit/s, 44100 Hz) against ffmpeg's own decode with libmp3lame
// at the same settings, in the same run and in turns. The figure is ffmpeg's time over ours. The fixture is made
// with ffmpeg in a temporary folder and removed at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "VORNMurmurcase/audio/convert/FileConversion.h"

namespace {

using Clock = std::chrono::steady_clock;

int shell(std::string const& command)
{
    int const rc = std::system(command.c_str());
    if (rc != 0)
        std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
    return rc;
}

}

int main()
{
    char const* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-convert-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return 1;
    std::string const dir = pattern;
    // The app's sandbox, and with it the temporary folder of the conversion, lives in the bench folder.
    ::setenv("MURMURCASE_HOME", (dir + "/home").c_str(), 1);
    std::filesystem::create_directories(dir + "/home/tmp");

    std::string const source = dir + "/hour.m4a";
    if (shell("ffmpeg -v error -y -f lavfi -i 'sine=frequency=220:sample_rate=44100:duration=3600' "
              "-f lavfi -i 'anoisesrc=duration=3600:color=pink:sample_rate=44100:amplitude=0.2' "
              "-filter_complex '[0:a][1:a]amerge=inputs=2[a]' -map '[a]' -c:a aac -b:a 128k '" + source + "'") != 0)
        return 1;

    std::string const ours = dir + "/ours.mp3";
    std::string const theirs = dir + "/ffmpeg.mp3";
    double tOurs = 0, tRef = 0;
    for (int turn = 0; turn < 4; ++turn) {
        bool const oursNow = turn == 0 || turn == 3;
        auto const t0 = Clock::now();
        if (oursNow) {
            std::fflush(stdout);
            int const r = conv::convertAudioFile(source, ours, kRecFormatMP3);
            if (r != 0) {
                std::fprintf(stderr, "conversion failed: %d\n", r);
                return 1;
            }
        } else if (shell("ffmpeg -v error -y -i '" + source + "' -c:a libmp3lame -b:a 128k -ar 44100 '" + theirs + "'") != 0) {
            return 1;
        }
        double const t = std::chrono::duration<double>(Clock::now() - t0).count();
        (oursNow ? tOurs : tRef) += t;
        std::filesystem::remove(oursNow ? ours : theirs);
    }
    std::filesystem::remove_all(dir);

    rusage self {}, children {};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("convert-m4a-hour: ours %.1f s, ffmpeg %.1f s per hour; peak resident memory %ld KiB (ffmpeg %ld KiB)\n",
                tOurs / 2, tRef / 2, self.ru_maxrss, children.ru_maxrss);
    std::printf("ratio convert-m4a-to-mp3 %.3f target >= 0.8\n", tRef / tOurs);
}
