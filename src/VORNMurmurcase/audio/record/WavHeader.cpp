/*
 * Builds, writes out and reads back the 44-byte WAV header, and turns times into byte positions.
 * Numbers pass through the byte-wise put and get helpers, so the layout does not depend on the
 * host's byte order. bytes() and parse() use the same offsets and have to change together.
 */
#include "VORNMurmurcase/audio/record/WavHeader.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace rec {

namespace {

void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

std::uint16_t get16(std::uint8_t const* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t get32(std::uint8_t const* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Rounded to single precision, then truncated toward zero.
std::uint64_t truncatedFloat(double product)
{
    // Above 16777216 a float cannot hold every integer: 16777217 becomes 16777216. Any frame
    // alignment therefore has to follow this step.
    float f = float(product);
    // Written as a negated test so that NaN gives 0 as well as zero and negative products.
    if (!(f > 0))
        return 0;
    return std::uint64_t(std::trunc(f));
}

}

std::int32_t riffSizeFor(std::uint64_t n)
{
    return n > 0 ? std::int32_t(std::int64_t(n) - 8) : 0;
}

std::int32_t dataSizeFor(std::uint64_t n)
{
    return n != 0 ? std::int32_t(std::int64_t(n) - std::int64_t(kWavHeaderSize)) : 0;
}

WavHeader WavHeader::make(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits, std::uint64_t fileLength)
{
    WavHeader h;
    h.channels = channels;
    h.sampleRate = sampleRate;
    h.bitsPerSample = bits;
    // Multiplied before dividing: 44100 x 2 x 16 / 8 = 176400 bytes per second.
    h.byteRate = sampleRate * channels * bits / 8;
    h.blockAlign = std::uint16_t(channels * bits / 8);
    h.riffSize = riffSizeFor(fileLength);
    h.dataSize = dataSizeFor(fileLength);
    return h;
}

std::array<std::uint8_t, kWavHeaderSize> WavHeader::bytes() const
{
    std::array<std::uint8_t, kWavHeaderSize> b {};
    std::memcpy(&b[0], "RIFF", 4);
    put32(&b[4], std::uint32_t(riffSize));
    std::memcpy(&b[8], "WAVE", 4);
    std::memcpy(&b[12], "fmt ", 4);
    put32(&b[16], fmtSize);
    put16(&b[20], formatTag);
    put16(&b[22], channels);
    put32(&b[24], sampleRate);
    put32(&b[28], byteRate);
    put16(&b[32], blockAlign);
    put16(&b[34], bitsPerSample);
    std::memcpy(&b[36], "data", 4);
    put32(&b[40], std::uint32_t(dataSize));
    return b;
}

std::optional<WavHeader> WavHeader::parse(std::uint8_t const* b, std::size_t size)
{
    // The size test comes first so that the tag checks never read past a short buffer. Only the
    // four tags are checked; the caller has to compare the field values with its own format.
    if (size < kWavHeaderSize || std::memcmp(b, "RIFF", 4) || std::memcmp(b + 8, "WAVE", 4)
        || std::memcmp(b + 12, "fmt ", 4) || std::memcmp(b + 36, "data", 4))
        return std::nullopt;
    WavHeader h;
    h.riffSize = std::int32_t(get32(b + 4));
    h.fmtSize = get32(b + 16);
    h.formatTag = get16(b + 20);
    h.channels = get16(b + 22);
    h.sampleRate = get32(b + 24);
    h.byteRate = get32(b + 28);
    h.blockAlign = get16(b + 32);
    h.bitsPerSample = get16(b + 34);
    h.dataSize = std::int32_t(get32(b + 40));
    return h;
}

std::uint64_t maxWavFileLength(std::uint32_t blockAlign)
{
    if (blockAlign == 0)
        blockAlign = 1;
    // The RIFF size (length - 8) is the larger of the two; it must stay a positive signed 32-bit value.
    std::uint64_t const limit = std::uint64_t(std::numeric_limits<std::int32_t>::max()) + 8;
    // With 4-byte frames: 2147483655 - 44 = 2147483611, cut to 2147483608, plus 44 gives
    // 2147483652, whose RIFF size 2147483644 still fits.
    return kWavHeaderSize + (limit - kWavHeaderSize) / blockAlign * blockAlign;
}

std::uint64_t wavTimeToPosition(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bits, double seconds)
{
    std::uint32_t const byteRate = sampleRate * channels * bits / 8;
    std::uint64_t const frame = channels * bits / 8;
    std::uint64_t offset = truncatedFloat(double(byteRate) * seconds);
    // Stereo 16-bit at 44100 Hz, 0.1001 s: offset 17657 drops to 17656, a multiple of 4, and the
    // position is 17700.
    if (frame > 0)
        offset -= offset % frame;
    return kWavHeaderSize + offset;
}

std::uint64_t mp3TimeToPosition(int kbps, double seconds)
{
    // 128 kbps is 16000 bytes per second, so 2.5 s gives 40000.
    double const byteRate = kbps * 1000 * 0.125;
    return truncatedFloat(byteRate * seconds);
}

}
