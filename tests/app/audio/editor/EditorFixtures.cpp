/*
 * Builds WAV and MP3 byte strings in memory whose frames carry their own index, and reads such
 * strings back into lists of indices. The WAV writers and the WAV reader share sampleFor as the
 * rule for a sample's value, so a change there reaches both sides. The MP3 side stores a plain
 * number in each frame body at kMp3NumberAt. Multi-byte values are little-endian in both formats'
 * bodies.
 */
#include "EditorFixtures.h"

#include <cstring>

#include "VORNMurmurcase/audio/record/Mp3Frames.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"

namespace editor_fixtures {

namespace {

// Appends the low `bytes` bytes of v, least significant first, whatever the host's byte order:
// put(s, 0x1234, 2) adds 34 12. Higher bits are dropped, and `bytes` must not exceed 8.
void put(std::string& s, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s.push_back(char(std::uint8_t(v >> (8 * i))));
}

std::uint64_t get(unsigned char const* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

std::uint64_t sampleFor(std::uint32_t f, unsigned c, unsigned bits)
{
    if (bits == 8)
        return c == 0 ? (f & 0x7f) : (0x80 | (f & 0x7f));
    // Shifting a 64-bit one by 64 is undefined, so that width gets its mask directly. At 16 bits
    // frame 5 gives 0x0005 in channel 0 and 0xfffa in the others, and values repeat after 65536
    // frames.
    std::uint64_t const mask = bits == 64 ? ~0ull : ((1ull << bits) - 1);
    return (c == 0 ? std::uint64_t(f) : ~std::uint64_t(f)) & mask;
}

std::string samples(unsigned channels, unsigned bits, std::uint32_t frames, std::uint32_t first = 0)
{
    std::string s;
    s.reserve(std::size_t(frames) * channels * bits / 8);
    for (std::uint32_t f = first; f < first + frames; ++f)
        for (unsigned c = 0; c < channels; ++c)
            put(s, sampleFor(f, c, bits), int(bits / 8));
    return s;
}

}

std::string wavBytes(unsigned channels, unsigned sampleRate, unsigned bits, std::uint32_t frames, std::uint32_t first)
{
    std::string const data = samples(channels, bits, frames, first);
    auto const h = rec::WavHeader::make(std::uint16_t(channels), sampleRate, std::uint16_t(bits), 44 + data.size()).bytes();
    return std::string(h.begin(), h.end()) + data;
}

std::string wavBytesWithChunks(unsigned channels, unsigned sampleRate, unsigned bits, std::uint32_t frames,
                               bool extensible, bool listAfterData, std::uint16_t formatTag)
{
    std::string const data = samples(channels, bits, frames);
    std::string body = "WAVE";
    body += "fmt ";
    put(body, extensible ? 40 : 16, 4);
    put(body, extensible ? 0xFFFE : formatTag, 2);
    put(body, channels, 2);
    put(body, sampleRate, 4);
    put(body, sampleRate * channels * bits / 8, 4);
    put(body, channels * bits / 8, 2);
    put(body, bits, 2);
    if (extensible) {
        put(body, 22, 2);               // extension size
        put(body, bits, 2);             // valid bits
        put(body, channels == 2 ? 3 : 4, 4);
        put(body, formatTag, 2);        // sub-format GUID, first two bytes
        body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    // The literal is split before "editortest" because the \x00 escape would otherwise swallow the
    // hex digits e and d. The size written below is 23, while 24 bytes follow, the last being the
    // pad byte.
    std::string const info("INFOISFT\x0b\x00\x00\x00" "editortest\x00\x00", 24);   // odd size, padded
    body += "LIST";
    put(body, info.size() - 1, 4);
    body += info;
    body += "data";
    put(body, data.size(), 4);
    body += data;
    if (listAfterData) {
        body += "LIST";
        put(body, info.size() - 1, 4);
        body += info;
    }
    std::string out = "RIFF";
    // The RIFF size counts what follows its own field, which includes "WAVE".
    put(out, body.size(), 4);
    return out + body;
}

std::vector<std::int64_t> wavFrameIndices(std::string const& bytes, unsigned channels, unsigned bits)
{
    std::vector<std::int64_t> v;
    unsigned const width = bits / 8;
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    for (std::size_t at = 44; at + channels * width <= bytes.size(); at += channels * width) {
        std::uint64_t const left = get(p + at, int(width));
        std::int64_t index = bits == 8 ? std::int64_t(left & 0x7f) : std::int64_t(left);
        // Channel 0 proposes the index and each further channel must confirm it; one mismatch
        // leaves -1 for good. With one channel nothing is compared. At 16 bits the bytes 05 00 fa
        // ff read as index 5.
        for (unsigned c = 1; c < channels; ++c) {
            std::uint64_t const other = get(p + at + c * width, int(width));
            if (other != sampleFor(std::uint32_t(index), c, bits) || left != sampleFor(std::uint32_t(index), 0, bits))
                index = -1;
        }
        v.push_back(index);
    }
    return v;
}

void appendRange(std::vector<std::int64_t>& v, std::int64_t from, std::int64_t to)
{
    for (std::int64_t i = from; i < to; ++i)
        v.push_back(i);
}

std::string mp3Frame(Mp3Layout const& layout, bool padded, std::uint32_t number)
{
    std::string f(layout.length + (padded ? 1 : 0), '\0');
    f[0] = char(0xFF);
    f[1] = char(layout.b1);
    f[2] = char(layout.b2 | (padded ? 2 : 0));
    f[3] = char(layout.b3);
    for (int i = 0; i < 4; ++i)
        f[kMp3NumberAt + i] = char(std::uint8_t(number >> (8 * i)));
    return f;
}

std::string mp3Stream(Mp3Layout const& layout, std::uint32_t first, std::uint32_t count, bool (*padded)(std::uint32_t))
{
    std::string s;
    // The callback gets the position in the run, not the frame's number; a null pointer means no
    // padding.
    for (std::uint32_t k = 0; k < count; ++k)
        s += mp3Frame(layout, padded ? padded(k) : false, first + k);
    return s;
}

std::vector<std::int64_t> mp3FrameNumbers(std::string const& bytes, std::size_t from)
{
    std::vector<std::int64_t> v;
    auto const* p = reinterpret_cast<std::uint8_t const*>(bytes.data());
    std::size_t pos = from;
    while (pos < bytes.size()) {
        auto h = pos + 4 <= bytes.size() ? rec::parseMp3FrameHeader(p + pos) : std::nullopt;
        // A frame counts only when its full length is present, so a stream cut inside its last
        // frame ends in -1. Reading the number needs frames of at least 44 bytes.
        if (!h || pos + h->length > bytes.size()) {
            v.push_back(-1);
            break;
        }
        v.push_back(std::int64_t(get(p + pos + kMp3NumberAt, 4)));
        pos += h->length;
    }
    return v;
}

}
