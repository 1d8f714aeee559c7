// The audio-thread path of one half-second buffer (gate, gain, encode or write), each against its reference in
// the same run: LAME encoding the same samples alone, and a plain write of the same bytes. Each benchmark times
// our path and the reference in turns, buffer by buffer, so that a busy machine slows both alike.
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <lame/lame.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "VORNMurmurcase/audio/record/RecordSink.h"

namespace {

constexpr std::uint32_t kRate = 44100;
// 22,050 mono samples, or 44,100 bytes.
constexpr std::size_t kHalf = kRate / 2;
constexpr std::uint64_t kWrap = 64ull << 20;   // files are rewritten from the start past this length

std::map<std::string, double> gRatios;
// Both sinks read the gain through a pointer to this one atomic. It is not changed during the
// runs, so the copy gained in advance for LAME matches what the sink applies.
std::atomic<float> gGain { 1.5f };

std::vector<std::int16_t> speechLike()
{
    std::vector<std::int16_t> s(kHalf);
    // The fixed seed gives every run the same samples, so the encoder's work does not vary between
    // runs.
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < s.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 16 bits, less 32768, give noise from -1 to just under 1.
        double noise = double(std::int32_t(seed >> 16) - 32768) / 32768.0;
        // The envelope moves between 0.2 and 1.0, so the peak is at most 8000 + 1500 = 9500. The
        // gain of 1.5 raises that to 14,250, well below the 16-bit limit, so nothing clips.
        s[i] = std::int16_t(8000 * std::sin(2 * M_PI * 220 * double(i) / kRate) * (0.6 + 0.4 * std::sin(i / 3000.0))
                            + 1500 * noise);
    }
    return s;
}

std::string benchFile(char const* name)
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-" + name;
}

template <typename Ours, typename Reference>
void timeInTurns(benchmark::State& state, char const* name, Ours ours, Reference reference)
{
    gRatios[name] = benchsupport::timeInTurns(state, ours, reference, benchsupport::Unit::Microseconds);
}

void BM_Mp3PathVsLame(benchmark::State& state)
{
    auto const pristine = speechLike();
    // The sink works on this copy, refilled from pristine each turn, so that a gain applied in
    // place cannot build up from one turn to the next.
    std::vector<std::int16_t> buffer(pristine.size());
    auto const path = benchFile("path.mp3");
    rec::RecordSink sink;
    sink.gain = &gGain;
    sink.openFile(path, rec::RecordSink::Open::Create, { kRecFormatMP3, kRate, 1, 16, 128 });
    sink.createEncoder();

    // The reference encodes the samples our path hands the encoder: after the gain.
    auto gained = pristine;
    rec::applyGain(gained.data(), gained.size(), gGain.load());
    std::vector<std::int16_t> refBuffer(gained.size());
    // LAME's worst case for one call is 1.25 times the samples plus 7,200 bytes, here 34,762.
    std::vector<unsigned char> out(kHalf * 5 / 4 + 7200);
    // The rate, channel count and bit rate must equal those given to the sink, or the two encoders
    // would do different work. lame_init_params has to follow the setters and precede the first
    // encode.
    lame_global_flags* gf = lame_init();
    lame_set_in_samplerate(gf, int(kRate));
    lame_set_num_channels(gf, 1);
    lame_set_brate(gf, 128);
    lame_init_params(gf);

    timeInTurns(state, "recording-mp3-path-vs-lame",
        [&] {
            // The reference makes a copy of the same size, so this cost falls on both sides.
            std::memcpy(buffer.data(), pristine.data(), pristine.size() * 2);
            // The length is in bytes, two for each sample.
            sink.process(buffer.data(), buffer.size() * 2);
            if (sink.writePosition() > kWrap)
                sink.setWritePosition(0);
        },
        [&] {
            std::memcpy(refBuffer.data(), gained.data(), gained.size() * 2);
            // With one input channel LAME ignores the right-hand pointer, so the same buffer
            // serves for both. The encoded bytes are dropped: the file write is counted on our
            // side alone.
            int n = lame_encode_buffer(gf, refBuffer.data(), refBuffer.data(), int(refBuffer.size()), out.data(),
                                       int(out.size()));
            benchmark::DoNotOptimize(n);
        });
    lame_close(gf);
    sink.abandon();
    std::remove(path.c_str());
}

void BM_WavPathVsWrite(benchmark::State& state)
{
    auto const pristine = speechLike();
    std::vector<std::int16_t> buffer(pristine.size());
    auto const path = benchFile("path.wav");
    rec::RecordSink sink;
    sink.gain = &gGain;
    sink.openFile(path, rec::RecordSink::Open::Create, { kRecFormatWAV, kRate, 1, 16, 0 });
    sink.writeWavHeaderAtStart();

    auto const plainPath = benchFile("plain.wav");
    int fd = ::open(plainPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // The plain file leaves room for a 44-byte WAV header, so both files take their samples at the
    // same offsets.
    std::uint64_t pos = 44;

    timeInTurns(state, "recording-wav-path-vs-write",
        [&] {
            std::memcpy(buffer.data(), pristine.data(), pristine.size() * 2);
            sink.process(buffer.data(), buffer.size() * 2);
            // Going back to 44 rather than 0 keeps the header from being overwritten by samples.
            if (sink.writePosition() > kWrap)
                sink.setWritePosition(44);
        },
        [&] {
            std::memcpy(buffer.data(), pristine.data(), pristine.size() * 2);
            ssize_t n = pwrite(fd, buffer.data(), buffer.size() * 2, off_t(pos));
            benchmark::DoNotOptimize(n);
            pos += buffer.size() * 2;
            // Each turn adds 44,100 bytes, so the position wraps after 1,522 buffers.
            if (pos > kWrap)
                pos = 44;
        });
    ::close(fd);
    sink.abandon();
    std::remove(path.c_str());
    std::remove(plainPath.c_str());
}

// One turn is a single short buffer, so these run for a minimum time in seconds rather than a
// fixed count.
BENCHMARK(BM_Mp3PathVsLame)->MinTime(3.0);
BENCHMARK(BM_WavPathVsWrite)->MinTime(2.0);

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    struct Figure { char const* name; double limit; };
    // A limit of 1.1 lets gate, gain and file writing add a tenth to LAME's own time; the WAV path
    // may take twice as long as the bare write.
    for (auto const& f : { Figure { "recording-mp3-path-vs-lame", 1.1 }, Figure { "recording-wav-path-vs-write", 2.0 } })
        if (gRatios.count(f.name))
            std::printf("ratio %s %.3f target <= %.1f\n", f.name, gRatios[f.name], f.limit);
    benchmark::Shutdown();
}
