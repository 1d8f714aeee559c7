#include "VORNMurmurcase/audio/record/Mp3Frames.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace rec {

std::optional<Mp3FrameHeader> parseMp3FrameHeader(std::uint8_t const* p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    int const versionBits = (p[1] >> 3) & 3;
    int const layerBits = (p[1] >> 1) & 3;
    int const bitrateIndex = (p[2] >> 4) & 15;
    int const rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;

    static int const kbpsTable[5][16] = {
        { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },   // MPEG 1 layer I
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },      // MPEG 1 layer II
        { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 },       // MPEG 1 layer III
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },      // MPEG 2/2.5 layer I
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },           // MPEG 2/2.5 layers II, III
    };
    static int const rates[3] = { 44100, 48000, 32000 };

    Mp3FrameHeader h;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    int const row = h.version == 1 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
    h.kbps = kbpsTable[row][bitrateIndex];
    h.sampleRate = rates[rateIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    h.channels = ((p[3] >> 6) & 3) == 3 ? 1 : 2;
    h.padded = (p[2] >> 1) & 1;
    int const pad = h.padded ? 1 : 0;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.length = std::uint32_t((12 * h.kbps * 1000 / h.sampleRate + pad) * 4);
    } else if (h.layer == 2 || h.version == 1) {
        h.samplesPerFrame = 1152;
        h.length = std::uint32_t(144 * h.kbps * 1000 / h.sampleRate + pad);
    } else {
        h.samplesPerFrame = 576;
        h.length = std::uint32_t(72 * h.kbps * 1000 / h.sampleRate + pad);
    }
    if (h.length < 4)
        return std::nullopt;
    return h;
}

std::optional<std::uint64_t> lastWholeMp3FrameEnd(int fd, std::uint64_t from, std::uint64_t end)
{
    constexpr std::size_t kChunk = 256 * 1024;
    std::vector<std::uint8_t> buf(kChunk);
    std::uint64_t bufStart = 0;
    std::size_t bufLen = 0;
    // Makes [pos, pos + 4) readable from `buf`; false at the end of the range or on a read error.
    bool readError = false;
    auto header = [&](std::uint64_t pos) -> std::uint8_t const* {
        if (pos + 4 > end)
            return nullptr;
        if (pos < bufStart || pos + 4 > bufStart + bufLen) {
            bufStart = pos;
            bufLen = 0;
            std::size_t const want = std::size_t(std::min<std::uint64_t>(kChunk, end - pos));
            while (bufLen < want) {
                ssize_t n = pread(fd, buf.data() + bufLen, want - bufLen, off_t(pos + bufLen));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    readError = true;
                    return nullptr;
                }
                if (n == 0)
                    break;
                bufLen += std::size_t(n);
            }
            if (bufLen < 4)
                return nullptr;
        }
        return buf.data() + (pos - bufStart);
    };

    std::uint64_t pos = from;
    while (auto const* p = header(pos)) {
        auto h = parseMp3FrameHeader(p);
        if (!h || pos + h->length > end)
            break;
        pos += h->length;
    }
    if (readError)
        return std::nullopt;
    return pos;
}

}
