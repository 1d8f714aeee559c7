/*
 * Decodes MPEG audio frame headers and uses the frame lengths they yield to walk, locate, inspect
 * and rewrite frames, in memory or through an open descriptor. The header parser is the base: its
 * length carries a walk from one frame to the next, and its version, layer and channel count place
 * the side information. File walks read headers through a forward window and tell a read error
 * from a plain end of frames. Positions are absolute file offsets, passed to pread and pwrite, so
 * the descriptor's own offset stays untouched and stays the caller's to close.
 */
#include "VORNMurmurcase/audio/record/Mp3Frames.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace rec {

std::optional<Mp3FrameHeader> parseMp3FrameHeader(std::uint8_t const* p)
{
    // The sync is eleven set bits: the whole first byte and the top three of the second. Audio
    // data can hold the same pattern, so the reserved values are refused below and the file
    // searches also look at the next frame.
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
    // MPEG 2 halves the base rate and MPEG 2.5 quarters it: 44100 becomes 22050 or 11025.
    h.sampleRate = rates[rateIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    h.channels = ((p[3] >> 6) & 3) == 3 ? 1 : 2;
    h.padded = (p[2] >> 1) & 1;
    // The protection bit is inverted: 0 means that a CRC follows.
    h.crc = (p[1] & 1) == 0;
    int const pad = h.padded ? 1 : 0;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.length = std::uint32_t((12 * h.kbps * 1000 / h.sampleRate + pad) * 4);
    } else if (h.layer == 2 || h.version == 1) {
        h.samplesPerFrame = 1152;
        // The division truncates: 128 kbps at 44100 Hz gives 417 bytes, or 418 when padded.
        h.length = std::uint32_t(144 * h.kbps * 1000 / h.sampleRate + pad);
    } else {
        h.samplesPerFrame = 576;
        h.length = std::uint32_t(72 * h.kbps * 1000 / h.sampleRate + pad);
    }
    // Walks add this length to their position, so a minimum of 4 keeps them moving forward.
    if (h.length < 4)
        return std::nullopt;
    return h;
}

int mp3SideInfoBytes(Mp3FrameHeader const& h)
{
    if (h.layer != 3)
        return 0;
    if (h.version == 1)
        return h.channels == 1 ? 17 : 32;
    return h.channels == 1 ? 9 : 17;
}

int mp3MainDataBytes(Mp3FrameHeader const& h)
{
    if (h.layer != 3)
        return 0;
    // For 128 kbps stereo at 44100 Hz, unpadded and without CRC: 417 - 4 - 32 = 381 bytes.
    return std::max(0, int(h.length) - 4 - (h.crc ? 2 : 0) - mp3SideInfoBytes(h));
}

int mp3MainDataBegin(Mp3FrameHeader const& h, std::uint8_t const* frame)
{
    // Both bytes read below must lie inside the frame.
    if (h.layer != 3 || h.length < 4u + (h.crc ? 2 : 0) + 2)
        return 0;
    std::uint8_t const* side = frame + 4 + (h.crc ? 2 : 0);
    // The field has 9 bits in MPEG 1 and 8 in the lower versions. MPEG 1 bytes 80 80 give 256 + 1
    // = 257.
    return h.version == 1 ? (side[0] << 1) | (side[1] >> 7) : side[0];
}

bool isMp3HeaderFrame(Mp3FrameHeader const& h, std::uint8_t const* frame)
{
    auto tagAt = [&](std::size_t at, char const* tag) {
        return at + 4 <= h.length && std::equal(tag, tag + 4, frame + at);
    };
    // The tag follows the side information, tried both without and with the 2 CRC bytes: offsets
    // 36 and 38 for MPEG 1 stereo, 21 and 23 for mono. VBRI has a fixed offset of 36 instead.
    std::size_t const side = 4 + std::size_t(mp3SideInfoBytes(h));
    for (std::size_t at : { side, side + 2 })
        if (tagAt(at, "Xing") || tagAt(at, "Info"))
            return true;
    return tagAt(36, "VBRI");
}

void silenceMp3Frame(Mp3FrameHeader const& h, std::uint8_t* frame, int mainDataBegin)
{
    if (h.layer != 3)
        return;
    std::size_t const side = 4 + (h.crc ? 2 : 0);
    // Zeroed side information declares no main data for the frame; the bytes after it are left
    // alone.
    std::fill(frame + side, frame + side + std::size_t(mp3SideInfoBytes(h)), std::uint8_t(0));
    if (h.version == 1) {
        // Clamped to what the field can hold, since a larger value would wrap to a wrong distance.
        // 511 is stored as FF 80.
        mainDataBegin = std::clamp(mainDataBegin, 0, 511);
        frame[side] = std::uint8_t(mainDataBegin >> 1);
        frame[side + 1] = std::uint8_t((mainDataBegin & 1) << 7);
    } else {
        frame[side] = std::uint8_t(std::clamp(mainDataBegin, 0, 255));
    }
    if (!h.crc)
        return;
    // CRC-16 (polynomial 0x8005, start 0xFFFF) over the header's last two bytes and the side information.
    std::uint16_t crc = 0xFFFF;
    auto feed = [&](std::uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            bool const top = ((crc >> 15) & 1) != ((byte >> bit) & 1);
            crc = std::uint16_t(crc << 1);
            if (top)
                crc ^= 0x8005;
        }
    };
    // The CRC must come after the final main_data_begin is in place, because it covers those
    // bytes. Its own two bytes, 4 and 5, are skipped, and it is stored high byte first.
    feed(frame[2]);
    feed(frame[3]);
    for (std::size_t i = side; i < side + std::size_t(mp3SideInfoBytes(h)); ++i)
        feed(frame[i]);
    frame[4] = std::uint8_t(crc >> 8);
    frame[5] = std::uint8_t(crc);
}

namespace {

// Reads headers of an open file through one window, forward.
class HeaderReader {
public:
    HeaderReader(int fd, std::uint64_t end) : m_fd(fd), m_end(end), m_buf(kChunk) {}

    // The 4 bytes at `pos`, or null past the end or on a read error.
    std::uint8_t const* at(std::uint64_t pos)
    {
        if (pos + 4 > m_end)
            return nullptr;
        // A position outside the window, even an earlier one, refills it from there. That
        // overwrites the buffer, so a pointer answered before is good only until the next call.
        if (pos < m_start || pos + 4 > m_start + m_len) {
            m_start = pos;
            m_len = 0;
            std::size_t const want = std::size_t(std::min<std::uint64_t>(kChunk, m_end - pos));
            while (m_len < want) {
                ssize_t n = pread(m_fd, m_buf.data() + m_len, want - m_len, off_t(pos + m_len));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    readError = true;
                    return nullptr;
                }
                // The file is shorter than `end`; what was read still serves if it holds a header.
                if (n == 0)
                    break;
                m_len += std::size_t(n);
            }
            if (m_len < 4)
                return nullptr;
        }
        return m_buf.data() + (pos - m_start);
    }

    // Separates a failed read from the end of the data, both of which answer null. It stays set
    // once raised.
    bool readError = false;

private:
    static constexpr std::size_t kChunk = 256 * 1024;
    int m_fd;
    std::uint64_t m_end;
    std::vector<std::uint8_t> m_buf;
    std::uint64_t m_start = 0;
    std::size_t m_len = 0;
};

// A frame at `pos` whose successor starts a frame too, or which ends the file exactly.
bool frameStartsAt(HeaderReader& in, std::uint64_t pos, std::uint64_t end)
{
    auto const* p = in.at(pos);
    if (!p)
        return false;
    auto const h = parseMp3FrameHeader(p);
    if (!h || pos + h->length > end)
        return false;
    if (pos + h->length == end)
        return true;
    // This call may refill the window under `p`; `h` is a parsed copy and remains valid. Only the
    // successor's header is checked, not whether that frame is complete.
    auto const* q = in.at(pos + h->length);
    return q && parseMp3FrameHeader(q);
}

}

std::optional<std::uint64_t> lastWholeMp3FrameEnd(int fd, std::uint64_t from, std::uint64_t end,
                                                  std::uint32_t* frames)
{
    HeaderReader in(fd, end);
    std::uint64_t pos = from;
    std::uint32_t walked = 0;
    while (auto const* p = in.at(pos)) {
        auto h = parseMp3FrameHeader(p);
        // With frames of 417 and 418 bytes from 0 and an end of 1000, the walk stops at 835 if the
        // third would need 417 more.
        if (!h || pos + h->length > end)
            break;
        pos += h->length;
        ++walked;
    }
    if (frames)
        *frames = walked;
    if (in.readError)
        return std::nullopt;
    return pos;
}

std::optional<std::uint64_t> firstMp3Sync(int fd, std::uint64_t end)
{
    HeaderReader in(fd, end);
    constexpr std::uint64_t kSearch = 1 << 20;
    // Advances byte by byte, as leading data such as a tag has no known alignment to frames.
    for (std::uint64_t pos = 0; pos < kSearch && pos + 4 <= end; ++pos) {
        if (frameStartsAt(in, pos, end))
            return pos;
        if (in.readError)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> mp3FrameHolding(int fd, std::uint64_t end, std::uint64_t target)
{
    auto const first = firstMp3Sync(fd, end);
    if (!first)
        return std::nullopt;
    HeaderReader in(fd, end);
    std::uint64_t pos = *first;
    if (auto const header = mp3HeaderFrameAt(fd, pos, end))
        pos += *header;
    std::uint64_t stream = 0;
    while (auto const* p = in.at(pos)) {
        auto h = parseMp3FrameHeader(p);
        // `stream` counts audio bytes from 0, while `pos` is the file offset. With frames of 417
        // and 418 bytes, target 500 passes the first and stops at the second's start; target 417
        // does too.
        if (!h || pos + h->length > end || stream + h->length > target)
            break;
        pos += h->length;
        stream += h->length;
    }
    if (in.readError)
        return std::nullopt;
    return pos;
}

std::optional<std::uint32_t> mp3HeaderFrameAt(int fd, std::uint64_t pos, std::uint64_t end)
{
    std::uint8_t frame[2048];
    if (pos + 4 > end)
        return std::nullopt;
    ssize_t n;
    do
        n = pread(fd, frame, std::size_t(std::min<std::uint64_t>(sizeof frame, end - pos)), off_t(pos));
    while (n < 0 && errno == EINTR);
    if (n < 4)
        return std::nullopt;
    auto const h = parseMp3FrameHeader(frame);
    // The tag test may look anywhere within h->length, so a frame not read whole is refused. The
    // longest layer III frame, 1441 bytes, fits the buffer.
    if (!h || h->length > std::size_t(n) || !isMp3HeaderFrame(*h, frame))
        return std::nullopt;
    return h->length;
}

bool writeFreshInfoFrame(int fd, std::uint64_t pos, std::uint32_t length, std::uint8_t const header[4],
                         std::uint32_t frames, std::uint32_t bytes)
{
    auto const h = parseMp3FrameHeader(header);
    // The new frame must fill exactly the old one's place, or the audio after it would no longer
    // follow on.
    if (!h || h->length != length || length > 2048)
        return false;
    std::uint8_t frame[2048] = {};
    std::copy(header, header + 4, frame);
    frame[1] |= 1;   // no CRC: the side information is zero
    std::size_t at = 4 + std::size_t(mp3SideInfoBytes(*h));
    // Tag, flags, frame count and byte count take 4 bytes each.
    if (at + 16 > length)
        return false;
    // The numbers are stored high byte first.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 3; i >= 0; --i)
            frame[at++] = std::uint8_t(v >> (8 * i));
    };
    std::copy_n("Info", 4, frame + at);
    at += 4;
    put32(0x3);   // frames and bytes
    put32(frames);
    put32(bytes);
    std::size_t done = 0;
    // A short write resumes where it stopped. On false from here, part of the old frame may
    // already be overwritten.
    while (done < length) {
        ssize_t w = pwrite(fd, frame + done, length - done, off_t(pos + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += std::size_t(w);
    }
    return true;
}

bool mp3FrameStartsAt(int fd, std::uint64_t pos, std::uint64_t end)
{
    HeaderReader in(fd, end);
    return frameStartsAt(in, pos, end);
}

}
