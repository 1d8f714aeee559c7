// Playing a 10-minute MP3 to the null output under the manual clock, the way the app plays it (metering on, the
// meter asking for levels at 60 Hz), against a plain mpg123 decode of the same file to 16-bit PCM; in turns, best
// of several rounds. The player does the decoder's work and a little bookkeeping, so at most 1.5 times the decode.
// The fixture (tone and pink noise, 128 kbit/s) is made with ffmpeg in a temporary folder and removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <mpg123.h>

#include "audio/Device.h"
#include "audio/Player.h"
#include "foundation/RunLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Finished : audio::PlayerDelegate {
    bool done = false;
    bool ok = false;
    void audioPlayerDidFinishPlaying(audio::Player&, bool successfully) override
    {
        done = true;
        ok = successfully;
    }
    void audioPlayerDecodeErrorDidOccur(audio::Player&, fnd::Status const&) override {}
};

// Answers the virtual seconds the playback took, or a negative number when it did not end.
double playToTheEnd(std::string const& path)
{
    auto player = audio::Player::make(path);
    if (!player)
        return -1;
    Finished finished;
    player->setDelegate(&finished);
    player->setMeteringEnabled(true);
    auto& loop = fnd::RunLoop::main();
    double const start = loop.now();
    if (!player->play())
        return -1;
    float sink = 0;
    for (int frame = 0; !finished.done && frame < 60 * 700; ++frame) {
        loop.runFor(1.0 / 60);
        player->updateMeters();
        sink += player->averagePowerForChannel(0);
    }
    player->setDelegate(nullptr);
    if (sink > 0)
        std::printf("unexpected level %f\n", sink);
    return finished.done && finished.ok ? loop.now() - start : -1;
}

// Answers the frames decoded.
long long decodeWithMpg123(std::string const& path)
{
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h || mpg123_open(h, path.c_str()) != MPG123_OK)
        return -1;
    long rate = 0;
    int channels = 0, encoding = 0;
    mpg123_getformat(h, &rate, &channels, &encoding);
    mpg123_format_none(h);
    mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16);
    std::vector<unsigned char> buffer(1 << 16);
    long long bytes = 0;
    for (;;) {
        std::size_t done = 0;
        int r = mpg123_read(h, buffer.data(), buffer.size(), &done);
        bytes += static_cast<long long>(done);
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT)
            break;
    }
    mpg123_close(h);
    mpg123_delete(h);
    return bytes / (2 * std::max(channels, 1));
}

}

int main()
{
    char const* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-playback-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return 1;
    std::string const dir = pattern;
    std::string const mp3 = dir + "/ten-minutes.mp3";
    std::string const make = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=220:sample_rate=44100:duration=600' "
                             "-f lavfi -i 'anoisesrc=duration=600:color=pink:sample_rate=44100:amplitude=0.2' "
                             "-filter_complex amix=inputs=2 -ac 1 -c:a libmp3lame -b:a 128k " + mp3;
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", make.c_str());
        std::filesystem::remove_all(dir);
        return 1;
    }

    fnd::RunLoop::resetMainForTesting(true);
    audio::DeviceChoice choice;
    choice.backend = audio::Backend::Null;
    audio::Device::configure(choice);
    mpg123_init();

    double bestOurs = 1e9, bestReference = 1e9, played = 0;
    long long frames = 0;
    for (int round = 0; round < 3; ++round) {
        bool const oursFirst = round % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            auto const t0 = Clock::now();
            if ((turn == 0) == oursFirst) {
                played = playToTheEnd(mp3);
                bestOurs = std::min(bestOurs, seconds(t0));
            } else {
                frames = decodeWithMpg123(mp3);
                bestReference = std::min(bestReference, seconds(t0));
            }
        }
    }
    std::filesystem::remove_all(dir);
    if (played < 599 || frames < 44100LL * 599) {
        std::printf("playback-null-vs-mpg123: played %.3f s, decoded %lld frames\n", played, frames);
        std::printf("ratio playback-null-vs-mpg123 inf target <= 1.5\n");
        return 1;
    }
    std::printf("10-minute playback: %.3f s of real time; mpg123 decode: %.3f s (%.1f s played)\n", bestOurs,
                bestReference, played);
    std::printf("ratio playback-null-vs-mpg123 %.2f target <= 1.5\n", bestOurs / bestReference);
    return 0;
}
