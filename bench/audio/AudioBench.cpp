// Figures of the audio layer, each against a reference in the same run, in turns, best of several rounds:
// - fileinfo-vs-open-read: audio::readFileInfo as the record list's duration pass calls it, once per file, over
//   10,000 records of a mix of real fixtures (CBR MP3 with and without Info frame and ID3v2, a VBR MP3 without any
//   length header, WAV mono and stereo, 16 and 32 bit), against opening each file, reading its first 4 KiB and
//   closing it; at most 1.5;
// - fileinfo-vbr-hour-vs-read: an hour of VBR MP3 without a length header (every frame header walked) against
//   reading the whole file once sequentially; at most 1.3;
// - decode-m4a-vs-libav: decoding an hour of m4a to 16-bit PCM with AudioFileReader against a bare
//   libavformat/libavcodec/libswresample loop in this process; at least 0.9 of its speed. `ffmpeg -f s16le` of
//   the same file is printed beside it.
// Fixtures are made with sox and ffmpeg in a temporary folder and removed at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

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

// The reference decoder: libavformat, libavcodec and libswresample to interleaved 16-bit PCM at the file's rate,
// at most two channels, as plain as their examples; answers the frames decoded, -1 on failure.
std::int64_t decodeWithLibav(std::string const& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    std::int64_t frames = -1;
    AVCodec const* decoder = nullptr;
    int stream = avformat_find_stream_info(format, nullptr) >= 0
        ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0)
        : -1;
    AVCodecContext* codec = stream >= 0 ? avcodec_alloc_context3(decoder) : nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::uint8_t> out;
    if (codec && avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0
        && avcodec_open2(codec, decoder, nullptr) >= 0) {
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, std::min(codec->ch_layout.nb_channels, 2));
        if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, codec->sample_rate, &codec->ch_layout,
                                codec->sample_fmt, codec->sample_rate, 0, nullptr) >= 0
            && swr_init(swr) >= 0) {
            frames = 0;
            auto drain = [&] {
                while (avcodec_receive_frame(codec, frame) >= 0) {
                    out.resize(std::size_t(frame->nb_samples + 64) * 4);
                    std::uint8_t* o = out.data();
                    int got = swr_convert(swr, &o, frame->nb_samples + 64,
                                          const_cast<std::uint8_t const**>(frame->extended_data), frame->nb_samples);
                    frames += std::max(got, 0);
                }
            };
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
                    drain();
                av_packet_unref(packet);
            }
            avcodec_send_packet(codec, nullptr);
            drain();
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return frames;
}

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
    std::string const ff = "ffmpeg -v error -y -i " + seed + "/stereo.wav -c:a libmp3lame ";
    if (shell("sox -n -r 44100 -c 1 -b 16 " + seed + "/mono.wav synth 3 sine 440 gain -6") != 0
        || shell("sox -n -r 44100 -c 2 -b 16 " + seed + "/stereo.wav synth 3 sine 440 gain -6") != 0
        || shell("sox -n -r 48000 -c 2 -b 32 " + seed + "/stereo32.wav synth 3 sine 440 gain -6") != 0
        || shell(ff + "-b:a 128k -write_xing 0 -id3v2_version 0 " + seed + "/cbr.mp3") != 0
        || shell(ff + "-b:a 128k -id3v2_version 3 -metadata title=Lecture " + seed + "/cbr-info-id3.mp3") != 0
        || shell(ff + "-b:a 64k -write_xing 0 -id3v2_version 3 -metadata title=Talk " + seed + "/cbr-id3.mp3") != 0
        || shell(ff + "-q:a 4 -write_xing 0 -id3v2_version 0 " + seed + "/vbr-bare.mp3") != 0)
        return 1;
    char const* const kinds[] = { "mono.wav", "stereo.wav", "stereo32.wav", "cbr.mp3", "cbr-info-id3.mp3",
                                  "cbr-id3.mp3", "vbr-bare.mp3" };
    std::vector<std::string> paths;
    for (int i = 0; i < 10000; ++i) {
        std::string kind = kinds[i % 7];
        auto path = dir + "/records/Rec " + std::to_string(i) + kind.substr(kind.size() - 4);
        std::filesystem::copy_file(seed + "/" + kind, path);
        paths.push_back(path);
    }
    // Turns of 500 files each, the floor then ours, best of 15 rounds per turn: a busy machine slows both alike.
    std::size_t const kTurn = 500;
    std::vector<double> turnFloor(paths.size() / kTurn, 1e9), turnInfo(paths.size() / kTurn, 1e9);
    long long checksum = 0;
    std::vector<char> head(4096);
    for (int round = 0; round < 15; ++round) {
        for (std::size_t t = 0; t < turnFloor.size(); ++t) {
            auto t0 = Clock::now();
            for (std::size_t i = t * kTurn; i < (t + 1) * kTurn; ++i) {
                int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    return 1;
                checksum += ::read(fd, head.data(), head.size());
                ::close(fd);
            }
            turnFloor[t] = std::min(turnFloor[t], seconds(t0));
            t0 = Clock::now();
            for (std::size_t i = t * kTurn; i < (t + 1) * kTurn; ++i) {
                auto info = audio::readFileInfo(paths[i]);
                if (!info || info->duration < 2.9) {
                    std::fprintf(stderr, "no or a wrong duration for %s\n", paths[i].c_str());
                    return 1;
                }
                checksum += info->durationMs + info->bitRate;
            }
            turnInfo[t] = std::min(turnInfo[t], seconds(t0));
        }
    }
    double bestFloor = 0, bestInfo = 0;
    for (std::size_t t = 0; t < turnFloor.size(); ++t) {
        bestFloor += turnFloor[t];
        bestInfo += turnInfo[t];
    }
    std::printf("file info: %.2f ms for 10,000 records, open + 4 KiB read + close %.2f ms (checksum %lld)\n",
                bestInfo * 1e3, bestFloor * 1e3, checksum);
    double const infoRatio = bestInfo / bestFloor;
    std::printf("ratio fileinfo-vs-open-read %.2f target <= 1.5\n", infoRatio);
    failures += infoRatio > 1.5;

    // An hour of VBR MP3 without a length header: every frame header is walked.
    std::string const hour = dir + "/hour-vbr.mp3";
    if (shell("ffmpeg -v error -y -f lavfi -i 'sine=frequency=220:sample_rate=44100:duration=3600' "
              "-f lavfi -i 'anoisesrc=duration=3600:color=pink:sample_rate=44100:amplitude=0.1' "
              "-filter_complex '[0:a][1:a]amerge=inputs=2[a]' -map '[a]' "
              "-c:a libmp3lame -q:a 4 -write_xing 0 -id3v2_version 0 '" + hour + "'") != 0)
        return 1;
    double bestWalk = 1e9, bestRead = 1e9;
    std::vector<char> block(1 << 17);
    for (int turn = 0; turn < 30; ++turn) {   // best of 15 each: the walk is short and a busy machine jitters
        auto t0 = Clock::now();
        if (turn % 2 == 0) {
            auto info = audio::readFileInfo(hour);
            if (!info || info->duration < 3599 || info->duration > 3601 || !info->variableBitRate) {
                std::fprintf(stderr, "the hour reads as %.1f s\n", info ? info->duration : -1.0);
                return 1;
            }
            bestWalk = std::min(bestWalk, seconds(t0));
        } else {
            int fd = ::open(hour.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return 1;
            while (::read(fd, block.data(), block.size()) > 0) {
            }
            ::close(fd);
            bestRead = std::min(bestRead, seconds(t0));
        }
    }
    std::printf("file info of an hour of VBR MP3: %.1f ms, reading it through %.1f ms\n", bestWalk * 1e3,
                bestRead * 1e3);
    double const walkRatio = bestWalk / bestRead;
    std::printf("ratio fileinfo-vbr-hour-vs-read %.2f target <= 1.3\n", walkRatio);
    failures += walkRatio > 1.3;
    }

    // --- decoding an hour of m4a ---------------------------------------------------------------------------------
    if (only.empty() || only == "decode") {
    std::string const source = dir + "/hour.m4a";
    if (shell("ffmpeg -v error -y -f lavfi -i 'sine=frequency=220:sample_rate=44100:duration=3600' "
              "-f lavfi -i 'anoisesrc=duration=3600:color=pink:sample_rate=44100:amplitude=0.2' "
              "-filter_complex '[0:a][1:a]amerge=inputs=2[a]' -map '[a]' -c:a aac -b:a 128k '" + source + "'") != 0)
        return 1;
    // Ours, the bare loop and the ffmpeg program in turns, best of three each.
    double bestOurs = 1e9, bestLibav = 1e9, bestProgram = 1e9;
    std::vector<std::int16_t> block(32768 / 2);
    for (int turn = 0; turn < 9; ++turn) {
        auto t0 = Clock::now();
        if (turn % 3 == 0) {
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
        } else if (turn % 3 == 1) {
            if (decodeWithLibav(source) < 3599LL * 44100)
                return 1;
            bestLibav = std::min(bestLibav, seconds(t0));
        } else {
            if (shell("ffmpeg -v error -i '" + source + "' -f s16le - > /dev/null") != 0)
                return 1;
            bestProgram = std::min(bestProgram, seconds(t0));
        }
    }
    std::printf("decoding an hour of m4a: %.2f s, a bare libav loop %.2f s, the ffmpeg program %.2f s\n", bestOurs,
                bestLibav, bestProgram);
    double const decodeRatio = bestLibav / bestOurs;
    std::printf("ratio decode-m4a-vs-libav %.2f target >= 0.9\n", decodeRatio);
    std::printf("decode-m4a-vs-ffmpeg %.2f (informative)\n", bestProgram / bestOurs);
    failures += decodeRatio < 0.9;
    }

    std::filesystem::remove_all(dir);
    return failures ? 1 : 0;
}
