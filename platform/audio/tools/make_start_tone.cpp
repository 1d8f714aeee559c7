// Writes the start tone: two short rising beeps, 16-bit mono AIFF at 22050 Hz; with --click, the keyboard's input
// click instead: a 12 ms burst that dies away at once.
// Usage: make_start_tone [--click] OUT.aiff
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string_view>
#include <vector>

namespace {

// Appends the low `bytes` bytes of v, highest first, as AIFF stores numbers: be(b, 18, 4) adds 00
// 00 00 12 in hex.
void be(std::vector<std::uint8_t>& b, std::uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

void tag(std::vector<std::uint8_t>& b, char const* t) { b.insert(b.end(), t, t + 4); }

// The 80-bit extended float of an AIFF sample rate (an integer rate).
void extended(std::vector<std::uint8_t>& b, std::uint32_t rate)
{
    // This format stores the leading 1 bit, so the mantissa is shifted until bit 63 is set, and
    // the exponent drops by one a shift. 22050 has its top bit at 14, hence 17 shifts and an
    // exponent of 16383 + 14. The rate must not be 0, or the loop would find no bit to stop at.
    int exponent = 16383 + 31;
    std::uint64_t mantissa = std::uint64_t(rate) << 32;
    while (!(mantissa & (1ull << 63))) {
        mantissa <<= 1;
        --exponent;
    }
    be(b, std::uint64_t(exponent), 2);
    be(b, mantissa, 8);
}

}

int main(int argc, char** argv)
{
    bool const click = argc == 3 && std::string_view(argv[1]) == "--click";
    if (argc != 2 && !click) {
        std::fprintf(stderr, "usage: %s [--click] OUT.aiff\n", argv[0]);
        return 2;
    }
    char const* outPath = argv[argc - 1];
    constexpr std::uint32_t kRate = 22050;
    std::vector<std::int16_t> samples;
    auto beep = [&](double from, double to, double seconds) {
        auto n = std::size_t(seconds * kRate);
        double phase = 0;
        for (std::size_t i = 0; i < n; ++i) {
            double t = double(i) / double(n);
            double f = from + (to - from) * t;
            // Phase is summed sample by sample because the frequency moves; sin(2πft) with a
            // changing f would overshoot the intended sweep.
            phase += 2 * std::numbers::pi * f / kRate;
            // Half a sine wave over the beep, rising from 0 and falling back, so that neither end
            // clicks.
            double envelope = std::sin(std::numbers::pi * t);
            samples.push_back(std::int16_t(std::lrint(0.5 * envelope * std::sin(phase) * 32767)));
        }
    };
    if (click) {
        // 264 samples; by the last one the decay has brought the level below a thousandth of its
        // start.
        auto n = std::size_t(0.012 * kRate);
        for (std::size_t i = 0; i < n; ++i) {
            double t = double(i) / kRate;
            double v = std::exp(-t * 600) * std::sin(2 * std::numbers::pi * 2200 * t);
            samples.push_back(std::int16_t(std::lrint(0.4 * v * 32767)));
        }
    } else {
        beep(880, 1320, 0.09);
        // 882 zero samples keep the two beeps apart.
        samples.insert(samples.end(), std::size_t(0.04 * kRate), 0);
        beep(1320, 1760, 0.09);
    }

    std::vector<std::uint8_t> body;
    tag(body, "AIFF");
    tag(body, "COMM");
    // The chunk's size without its tag and size field: 2 for channels, 4 for frames, 2 for bits
    // and 10 for the rate.
    be(body, 18, 4);
    be(body, 1, 2);
    be(body, samples.size(), 4);
    be(body, 16, 2);
    extended(body, kRate);
    tag(body, "SSND");
    // The 8 covers the offset and block size fields, both 0, ahead of the samples. Two bytes a
    // sample keep the chunk even, so it needs no pad byte.
    be(body, 8 + samples.size() * 2, 4);
    be(body, 0, 4);
    be(body, 0, 4);
    for (auto s : samples)
        be(body, std::uint16_t(s), 2);
    std::vector<std::uint8_t> file;
    tag(file, "FORM");
    // Counts everything after this field, "AIFF" included, which is why the body is built first.
    be(file, body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());

    std::FILE* out = std::fopen(outPath, "wb");
    // Closing flushes buffered bytes, so a full disk may show only there.
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::perror(outPath);
        return 1;
    }
    return 0;
}
