#include "audio/FileInfo.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace audio {

namespace {

std::uint32_t be32(std::uint8_t const* p) { return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
std::uint16_t be16(std::uint8_t const* p) { return std::uint16_t((p[0] << 8) | p[1]); }
std::uint32_t le32(std::uint8_t const* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t le16(std::uint8_t const* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint64_t be64(std::uint8_t const* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

// An open file read by position. Opened without blocking, so that a FIFO named like a record cannot hold the
// reader: it reads as empty.
class File {
public:
    explicit File(char const* path)
    {
        m_fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOATIME | O_NONBLOCK);
        if (m_fd < 0 && errno == EPERM)   // not the owner: O_NOATIME is refused
            m_fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    }
    ~File()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    // Asked only when a header leaves the length open: one system call fewer for most records. -1 when the file
    // is no regular file.
    std::int64_t size()
    {
        if (m_size == -2) {
            struct stat st;
            m_size = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) ? std::int64_t(st.st_size) : -1;
        }
        return m_size;
    }
    void knowSize(std::int64_t size) { m_size = size; }
    bool sizeKnown() const { return m_size != -2; }
    // Reads up to n bytes at `at`; answers the count read (0 for a position before the start).
    std::size_t read(std::int64_t at, void* out, std::size_t n)
    {
        if (at < 0)
            return 0;
        std::size_t done = 0;
        while (done < n) {
            auto r = ::pread(m_fd, static_cast<char*>(out) + done, n - done, off_t(at + std::int64_t(done)));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            done += std::size_t(r);
        }
        return done;
    }

private:
    int m_fd = -1;
    std::int64_t m_size = -2;
};

// The longest duration a header may claim: its milliseconds still fit the 64-bit field.
constexpr double kMaxSeconds = 1e12;

// A bit rate as the 32-bit field holds it; -1 when unknown or beyond the field.
std::int32_t bitRateField(double bitsPerSecond)
{
    return std::isfinite(bitsPerSecond) && bitsPerSecond >= 0 && bitsPerSecond <= double(INT32_MAX)
        ? std::int32_t(bitsPerSecond)
        : -1;
}

// The info with its milliseconds, or nothing when the headers claim a duration no file has.
std::optional<AudioFileInfo> finish(AudioFileInfo info)
{
    if (!std::isfinite(info.duration) || info.duration < 0 || info.duration > kMaxSeconds)
        return std::nullopt;
    info.durationMs = std::int64_t(info.duration * 1000);
    return info;
}

// --- WAV ---------------------------------------------------------------------------------------------------------

std::optional<AudioFileInfo> wavInfo(File& f, std::uint8_t const* head, std::size_t n)
{
    AudioFileInfo info;
    info.type = AudioFileType::Wav;
    std::int64_t at = 12;
    bool haveFormat = false;
    std::uint32_t byteRate = 0;
    std::uint8_t chunk[24];
    for (;;) {
        std::uint8_t const* c;
        std::size_t got = 24;
        if (std::size_t(at) + 24 <= n) {
            c = head + at;
        } else {
            std::memset(chunk, 0, sizeof chunk);
            if ((got = f.read(at, chunk, 24)) < 8)
                return std::nullopt;
            c = chunk;
        }
        std::int64_t length = le32(c + 4);
        if (!std::memcmp(c, "fmt ", 4)) {
            if (length < 16 || got < 24)   // the fields lie in the 16 bytes after the chunk header
                return std::nullopt;
            info.channels = le16(c + 10);
            info.sampleRate = le32(c + 12);
            byteRate = le32(c + 16);
            info.bitsPerSample = le16(c + 22);
            haveFormat = true;
        } else if (!std::memcmp(c, "data", 4)) {
            if (!haveFormat || info.sampleRate <= 0 || info.channels <= 0)
                return std::nullopt;
            // A zero size is a record still being written, and 0xFFFFFFFF a stream's "unknown": both run to the
            // end of the file. A size beyond the end is trusted unless the whole file was read (the headers are
            // all a record's duration comes from).
            std::int64_t start = at + 8;
            std::int64_t bytes = length;
            if (length == 0 || length == 0xFFFFFFFF || (f.sizeKnown() && start + length > f.size()))
                bytes = std::max<std::int64_t>(0, f.size() - start);
            // 32 × 16 × 16 bits at most: no overflow in 64 unsigned bits.
            std::uint64_t bitsPerSecond = std::uint64_t(info.sampleRate) * std::uint64_t(info.channels)
                * std::uint64_t(info.bitsPerSample);
            double perSecond = double(bitsPerSecond / 8);
            if (perSecond <= 0)
                perSecond = byteRate;
            if (perSecond <= 0)
                return std::nullopt;
            info.duration = double(bytes) / perSecond;
            info.bitRate = bitRateField(double(bitsPerSecond));
            return finish(info);
        }
        at += 8 + length + (length & 1);
    }
    return std::nullopt;
}

// --- MP3 ---------------------------------------------------------------------------------------------------------

struct FrameHeader {
    int version = 0;   // 1, 2 or 25 (2.5)
    int layer = 0;
    int bitRate = 0;   // kbit/s
    int sampleRate = 0;
    int channels = 0;
    int length = 0;    // bytes
    int samples = 0;   // per frame
};

std::optional<FrameHeader> parseFrame(std::uint8_t const* p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    static int const kRates[4][3] = { { 11025, 12000, 8000 }, { 0, 0, 0 }, { 22050, 24000, 16000 }, { 44100, 48000, 32000 } };
    static int const kBits[2][3][16] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 } },
    };
    int v = (p[1] >> 3) & 3, l = (p[1] >> 1) & 3, b = p[2] >> 4, s = (p[2] >> 2) & 3, pad = (p[2] >> 1) & 1;
    if (v == 1 || l == 0 || b == 0 || b == 15 || s == 3)
        return std::nullopt;
    FrameHeader h;
    h.version = v == 3 ? 1 : v == 2 ? 2 : 25;
    h.layer = 4 - l;
    h.bitRate = kBits[h.version == 1 ? 0 : 1][h.layer - 1][b];
    h.sampleRate = kRates[v][s];
    h.channels = (p[3] >> 6) == 3 ? 1 : 2;
    if (h.layer == 1) {
        h.samples = 384;
        h.length = (12 * h.bitRate * 1000 / h.sampleRate + pad) * 4;
    } else {
        h.samples = (h.layer == 3 && h.version != 1) ? 576 : 1152;
        h.length = h.samples / 8 * h.bitRate * 1000 / h.sampleRate + pad;
    }
    return h.length >= 4 ? std::optional(h) : std::nullopt;
}

// Every frame header of a VBR stream is walked, through reads of a block at a time (a whole hour costs about one
// pass over the file). The frames of one stream share the first frame's version, layer and rate, so a header is
// its bit rate index and padding: the length each third header byte gives is worked out once (0 for another rate
// or a bad index), and the walk stops at anything else. A long stream is walked in parts at once: each later part
// starts at a header in its middle whose chain of frames checks out, and counts only where the walk before it
// lands exactly on that header; else the walk before it goes on itself, so the count is always that of one walk
// from the start.
class FrameWalk {
public:
    FrameWalk(File& f, std::uint8_t const* firstHeader, std::int64_t end)
        : m_file(f), m_end(end), m_sync(std::uint16_t(0xFF00 | (firstHeader[1] & 0xFE)))
    {
        std::uint8_t const rateBits = firstHeader[2] & 0x0C;
        for (int byte = 0; byte < 256; ++byte) {
            std::uint8_t header[4] = { 0xFF, firstHeader[1], std::uint8_t(byte), firstHeader[3] };
            auto h = (byte & 0x0C) == rateBits ? parseFrame(header) : std::nullopt;
            m_lengthOf[byte] = h ? std::uint16_t(h->length) : 0;
        }
    }

    struct Result {
        std::int64_t frames = 0;
        std::int64_t pos = 0;   // the first header at or past the limit, or where the stream ended
        bool ended = false;     // bytes of no frame, a header cut by the end, a read that came short, or called off
    };

    // The walk from `from`, in parts when the stream is long.
    Result run(std::int64_t from)
    {
        std::int64_t const length = m_end - from;
        int const parts = int(std::min<std::int64_t>(kMaxParts, length / kPartBytes));
        std::vector<std::uint8_t> block(kBlock);
        if (parts < 2)
            return walk(from, m_end, block, nullptr);
        std::vector<std::int64_t> starts { from };
        for (int k = 1; k < parts; ++k)
            if (auto s = chainStart(from + length * k / parts, block); s > starts.back())
                starts.push_back(s);
        std::size_t const n = starts.size();
        std::vector<std::int64_t> limits(starts.begin() + 1, starts.end());
        limits.push_back(m_end);
        std::vector<Result> results(n);
        std::vector<std::vector<std::uint8_t>> blocks(n - 1, std::vector<std::uint8_t>(kBlock));
        std::atomic<bool> cancel { false };
        std::vector<std::thread> walkers;
        for (std::size_t k = 1; k < n; ++k) {
            try {
                walkers.emplace_back([&, k] { results[k] = walk(starts[k], limits[k], blocks[k - 1], &cancel); });
            } catch (std::system_error const&) {   // no thread to spare: the parts from here on are walked here
                break;
            }
        }
        auto total = walk(from, limits[0], block, nullptr);
        for (std::size_t k = 1; k <= walkers.size() && !total.ended; ++k) {
            walkers[k - 1].join();
            auto more = total.pos == starts[k] ? results[k] : walk(total.pos, limits[k], block, nullptr);
            total = { total.frames + more.frames, more.pos, more.ended };
        }
        if (!total.ended && total.pos < m_end) {
            auto more = walk(total.pos, m_end, block, nullptr);
            total = { total.frames + more.frames, more.pos, more.ended };
        }
        cancel = true;
        for (auto& w : walkers)
            if (w.joinable())
                w.join();
        return total;
    }

private:
    static constexpr std::size_t kBlock = std::size_t(1) << 17;
    static constexpr int kMaxParts = 4;
    static constexpr std::int64_t kPartBytes = std::int64_t(4) << 20;
    static constexpr int kChain = 8;                         // 14 KiB at most
    static constexpr std::int64_t kChainWindow = 32 << 10;

    bool isHeader(std::uint8_t const* h, int& length) const
    {
        length = m_lengthOf[h[2]];
        return std::uint16_t((h[0] << 8) | (h[1] & 0xFE)) == m_sync && length != 0;
    }

    // Follows the chain of frame lengths from `from` up to the first header at or past `limit`.
    Result walk(std::int64_t from, std::int64_t limit, std::vector<std::uint8_t>& block,
                std::atomic<bool> const* cancel) const
    {
        Result r { 0, from, false };
        while (r.pos < limit) {
            if (r.pos + 4 > m_end || (cancel && cancel->load(std::memory_order_relaxed))) {
                r.ended = true;
                break;
            }
            // Up to the last byte of the last header before the limit.
            auto want = std::size_t(std::min({ m_end - r.pos, std::int64_t(block.size()), limit - r.pos + 3 }));
            auto got = std::int64_t(m_file.read(r.pos, block.data(), want));
            if (got < 4) {
                r.ended = true;
                break;
            }
            // Within the block: local counters, one table look-up and two compares a frame.
            std::uint8_t const* data = block.data();
            std::int64_t const last = std::min(got - 4, limit - 1 - r.pos);
            std::int64_t i = 0, frames = 0;
            while (i <= last) {
                std::uint8_t const* h = data + i;
                __builtin_prefetch(h + 640);   // the next two headers or so, off the chain of lengths
                int length;
                if (!isHeader(h, length)) {
                    r.ended = true;
                    break;
                }
                ++frames;
                i += length;
            }
            r.frames += frames;
            r.pos += i;
            if (r.ended)
                break;
        }
        return r;
    }

    // The first header in the 32 KiB from `from` that starts a chain of kChain headers; -1 when none.
    std::int64_t chainStart(std::int64_t from, std::vector<std::uint8_t>& block) const
    {
        auto want = std::size_t(std::min<std::int64_t>(m_end - from, kChainWindow));
        auto got = std::int64_t(m_file.read(from, block.data(), want));
        std::uint8_t const* data = block.data();
        for (std::int64_t at = 0; at + 4 <= got; ++at) {
            std::int64_t p = at;
            int length = 0, k = 0;
            while (k < kChain && p + 4 <= got && isHeader(data + p, length)) {
                ++k;
                p += length;
            }
            if (k == kChain)
                return from + at;
        }
        return -1;
    }

    File& m_file;
    std::int64_t const m_end;
    std::uint16_t const m_sync;
    std::uint16_t m_lengthOf[256] = {};
};

std::optional<AudioFileInfo> mp3Info(File& f, std::array<std::uint8_t, 4096>& buf, std::size_t n)
{
    std::int64_t start = 0;
    // ID3v2 tags, possibly more than one.
    while (true) {
        std::uint8_t tag[10];
        std::size_t got = std::size_t(start) + 10 <= n ? (std::memcpy(tag, buf.data() + start, 10), 10) : f.read(start, tag, 10);
        if (got < 10 || std::memcmp(tag, "ID3", 3))
            break;
        std::int64_t length = (std::int64_t(tag[6] & 0x7F) << 21) | ((tag[7] & 0x7F) << 14) | ((tag[8] & 0x7F) << 7) | (tag[9] & 0x7F);
        start += 10 + length + ((tag[5] & 0x10) ? 10 : 0);
    }
    std::size_t const window = 4096;
    if (start != 0) {
        if (std::size_t(start) + 2048 <= n) {
            std::memmove(buf.data(), buf.data() + start, n - std::size_t(start));
            n -= std::size_t(start);
        } else {
            n = f.read(start, buf.data(), window);
        }
    }
    if (n < 4)
        return std::nullopt;
    // The first frame header whose next frame also parses (or that ends the file).
    std::size_t at = 0;
    std::optional<FrameHeader> first;
    for (; at + 4 <= n; ++at) {
        first = parseFrame(buf.data() + at);
        if (!first)
            continue;
        auto next = at + std::size_t(first->length);
        if (next + 4 <= n) {
            auto second = parseFrame(buf.data() + next);
            if (second && second->sampleRate == first->sampleRate && second->version == first->version)
                break;
        } else {
            break;
        }
        first.reset();
    }
    if (!first)
        return std::nullopt;
    AudioFileInfo info;
    info.type = AudioFileType::Mp3;
    info.sampleRate = first->sampleRate;
    info.channels = first->channels;
    std::int64_t audioStart = start + std::int64_t(at);
    std::int64_t audioBytes = -1;   // asked for below only where the length depends on it
    auto const* frame = buf.data() + at;
    auto frameBytes = std::min<std::size_t>(std::size_t(first->length), n - at);

    // Xing / Info after the side information; VBRI at 32 bytes.
    std::size_t side = first->version == 1 ? (first->channels == 1 ? 17 : 32) : (first->channels == 1 ? 9 : 17);
    std::int64_t frames = -1, bytes = -1;
    bool vbrTag = false;
    if (4 + side + 12 <= frameBytes
        && (!std::memcmp(frame + 4 + side, "Xing", 4) || !std::memcmp(frame + 4 + side, "Info", 4))) {
        auto const* x = frame + 4 + side;
        auto flags = be32(x + 4);
        std::size_t p = 8;
        if (flags & 1) {
            frames = be32(x + p);
            p += 4;
        }
        if ((flags & 2) && 4 + side + p + 4 <= frameBytes)
            bytes = be32(x + p);
        vbrTag = !std::memcmp(x, "Xing", 4);
    } else if (4 + 32 + 18 <= frameBytes && !std::memcmp(frame + 4 + 32, "VBRI", 4)) {
        auto const* x = frame + 4 + 32;
        bytes = be32(x + 10);
        frames = be32(x + 14);
        vbrTag = true;
    }
    if (frames > 0) {
        // The tag frame holds no audio; its count covers the frames after it, less the encoder's delay and
        // padding when an encoder extension after the tag gives them.
        double samples = double(frames) * first->samples;
        if (!std::memcmp(frame + 4 + side, "Xing", 4) || !std::memcmp(frame + 4 + side, "Info", 4)) {
            auto const* x = frame + 4 + side;
            auto flags = be32(x + 4);
            std::size_t p = 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
            if (4 + side + p + 24 <= frameBytes && std::isalpha(x[p]) && std::isalpha(x[p + 1])) {
                auto const* e = x + p;
                int delay = (e[21] << 4) | (e[22] >> 4), padding = ((e[22] & 0x0F) << 8) | e[23];
                if (delay + padding < samples)
                    samples -= delay + padding;
            }
        }
        info.duration = samples / first->sampleRate;
        if (bytes <= 0)
            bytes = f.size() - audioStart - first->length;
        info.variableBitRate = vbrTag;
        info.bitRate = vbrTag ? (info.duration > 0 && bytes > 0 ? bitRateField(double(bytes) * 8 / info.duration) : -1)
                              : first->bitRate * 1000;
        return finish(info);
    }
    if (frames == 0 || bytes >= 0) {
        // An empty tag frame (an encoder that never filled it in): skip it and read the stream after it.
        audioStart += first->length;
        auto next = at + std::size_t(first->length);
        if (next + 4 > n || !(first = parseFrame(buf.data() + next))) {
            info.duration = 0;
            info.bitRate = -1;
            return finish(info);
        }
        at = next;
    }
    // Constant bit rate unless the first frames say otherwise; then every frame header is walked.
    bool constant = true;
    std::size_t p = at;
    for (int i = 0; i < 8 && p + 4 <= n; ++i) {
        auto h = parseFrame(buf.data() + p);
        if (!h)
            break;
        constant = constant && h->bitRate == first->bitRate;
        p += std::size_t(h->length);
    }
    audioBytes = std::max<std::int64_t>(0, f.size() - audioStart);
    // An ID3v1 tag at the end is seen when the whole file was read; otherwise it counts as up to one frame of
    // audio (8 ms at 128 kbit/s), to spare a read at the far end of every record.
    if (f.sizeKnown() && start + std::int64_t(n) == f.size() && std::int64_t(n) >= 128
        && !std::memcmp(buf.data() + (n - 128), "TAG", 3))
        audioBytes = std::max<std::int64_t>(0, audioBytes - 128);
    if (constant) {
        info.bitRate = first->bitRate * 1000;
        info.duration = double(audioBytes) * 8 / double(info.bitRate);
        return finish(info);
    }
    info.variableBitRate = true;
    FrameWalk walk(f, buf.data() + at, audioStart + audioBytes);
    auto const walked = walk.run(audioStart);
    std::int64_t const count = walked.frames, pos = walked.pos;
    info.duration = double(count) * first->samples / first->sampleRate;
    info.bitRate = info.duration > 0 ? bitRateField(double(pos - audioStart) * 8 / info.duration) : -1;
    return finish(info);
}

// --- AIFF and CAF -----------------------------------------------------------------------------------------------

double extended80(std::uint8_t const* p)
{
    int exponent = ((p[0] & 0x7F) << 8) | p[1];
    std::uint64_t mantissa = be64(p + 2);
    if (exponent == 0 && mantissa == 0)
        return 0;
    double v = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) ? -v : v;
}

std::optional<AudioFileInfo> aiffInfo(File& f, std::int64_t size)
{
    std::int64_t at = 12;
    std::uint8_t c[26];
    while (at + 8 <= size) {
        std::memset(c, 0, sizeof c);
        auto got = f.read(at, c, 26);
        if (got < 8)
            break;
        std::int64_t length = be32(c + 4);
        if (!std::memcmp(c, "COMM", 4)) {
            if (length < 18 || got < 26)
                return std::nullopt;
            AudioFileInfo info;
            info.type = AudioFileType::Aiff;
            info.channels = be16(c + 8);
            auto frames = be32(c + 10);
            info.bitsPerSample = be16(c + 14);
            info.sampleRate = extended80(c + 16);
            if (!std::isfinite(info.sampleRate) || info.sampleRate <= 0 || info.channels <= 0)
                return std::nullopt;
            info.duration = frames / info.sampleRate;
            info.bitRate = bitRateField(info.sampleRate * info.channels * info.bitsPerSample);
            return finish(info);
        }
        at += 8 + length + (length & 1);
    }
    return std::nullopt;
}

std::optional<AudioFileInfo> cafInfo(File& f, std::int64_t size)
{
    AudioFileInfo info;
    info.type = AudioFileType::Caf;
    std::int64_t at = 8, dataBytes = -1, validFrames = -1;
    std::uint32_t formatId = 0, bytesPerPacket = 0, framesPerPacket = 0;
    std::uint8_t c[44];
    while (at + 12 <= size) {
        std::memset(c, 0, sizeof c);
        auto got = f.read(at, c, 44);
        if (got < 12)
            break;
        auto length = std::int64_t(be64(c + 4));   // -1 (unknown) only for the data chunk
        if (!std::memcmp(c, "desc", 4)) {
            if (length < 32 || got < 44)
                return std::nullopt;
            std::uint64_t bits = be64(c + 12);
            double rate;
            std::memcpy(&rate, &bits, 8);
            info.sampleRate = rate;
            formatId = be32(c + 20);
            bytesPerPacket = be32(c + 28);
            framesPerPacket = be32(c + 32);
            info.channels = std::int32_t(be32(c + 36));
            info.bitsPerSample = std::int32_t(be32(c + 40));
        } else if (!std::memcmp(c, "pakt", 4)) {
            if (length >= 24 && got >= 28)
                validFrames = std::int64_t(be64(c + 20));
        } else if (!std::memcmp(c, "data", 4)) {
            // The chunk runs to the end of the file when its length is unknown or beyond the end; its first four
            // bytes are an edit count.
            dataBytes = (length < 0 || length > size - at - 12) ? size - at - 12 - 4 : length - 4;
            if (length < 0)
                break;
        }
        if (length < 0 || length > size - at - 12)
            break;
        at += 12 + length;
    }
    if (!std::isfinite(info.sampleRate) || info.sampleRate <= 0 || info.channels <= 0 || dataBytes < 0)
        return std::nullopt;
    if (formatId == std::uint32_t('l' << 24 | 'p' << 16 | 'c' << 8 | 'm') && bytesPerPacket > 0) {
        info.duration = double(dataBytes / bytesPerPacket) * std::max(1u, framesPerPacket) / info.sampleRate;
        info.bitRate = bitRateField(info.sampleRate * info.channels * double(info.bitsPerSample));
    } else if (validFrames >= 0) {
        info.bitsPerSample = 0;
        info.duration = double(validFrames) / info.sampleRate;
        info.bitRate = info.duration > 0 ? bitRateField(double(dataBytes) * 8 / info.duration) : -1;
    } else {
        return std::nullopt;
    }
    return finish(info);
}

// Containers whose headers FFmpeg's demuxer reads (MP4 boxes, ADTS, ...).
std::optional<AudioFileInfo> containerInfo(std::string const& path, AudioFileType type)
{
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0 || format->streams[stream]->codecpar->sample_rate <= 0 || format->duration <= 0)
        if (avformat_find_stream_info(format, nullptr) >= 0)
            stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    std::optional<AudioFileInfo> result;
    if (stream >= 0) {
        auto* st = format->streams[stream];
        AudioFileInfo info;
        info.type = type;
        info.sampleRate = st->codecpar->sample_rate;
        info.channels = st->codecpar->ch_layout.nb_channels;
        if (st->duration > 0)
            info.duration = double(st->duration) * av_q2d(st->time_base);
        else if (format->duration > 0)
            info.duration = double(format->duration) / AV_TIME_BASE;
        auto rate = st->codecpar->bit_rate > 0 ? st->codecpar->bit_rate : format->bit_rate;
        info.bitRate = rate > 0 ? bitRateField(double(rate)) : -1;
        if (info.sampleRate > 0 && info.channels > 0)
            result = finish(info);
    }
    avformat_close_input(&format);
    return result;
}

}

RecordKind recordKind(std::string_view name)
{
    if (name.size() < 5 || name[name.size() - 4] != '.')
        return RecordKind::None;
    char ext[3];
    for (int i = 0; i < 3; ++i)
        ext[i] = char(std::tolower(static_cast<unsigned char>(name[name.size() - 3 + std::size_t(i)])));
    if (!std::memcmp(ext, "wav", 3))
        return RecordKind::Wav;
    if (!std::memcmp(ext, "mp3", 3))
        return RecordKind::Mp3;
    return RecordKind::None;
}

namespace {

std::optional<AudioFileInfo> parse(std::string const& path, File& f, std::array<std::uint8_t, 4096>& buf, std::size_t n)
{
    if (n < 4)
        return std::nullopt;

    auto const* h = buf.data();
    if (n >= 12 && !std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "WAVE", 4))
        return wavInfo(f, h, n);
    if (n >= 12 && !std::memcmp(h, "FORM", 4) && (!std::memcmp(h + 8, "AIFF", 4) || !std::memcmp(h + 8, "AIFC", 4)))
        return aiffInfo(f, f.size());
    if (n >= 8 && !std::memcmp(h, "caff", 4))
        return cafInfo(f, f.size());
    if (n >= 8 && !std::memcmp(h + 4, "ftyp", 4))
        return containerInfo(path, AudioFileType::Mp4);
    if (n >= 2 && h[0] == 0xFF && (h[1] & 0xF6) == 0xF0)
        return containerInfo(path, AudioFileType::Aac);
    if (!std::memcmp(h, "ID3", 3) || (h[0] == 0xFF && (h[1] & 0xE0) == 0xE0)) {
        if (auto info = mp3Info(f, buf, n))
            return info;
        return containerInfo(path, AudioFileType::Other);
    }
    return containerInfo(path, AudioFileType::Other);
}

}

std::optional<AudioFileInfo> readFileInfo(std::string const& path)
{
    File f(path.c_str());
    if (!f.ok())
        return std::nullopt;
    std::array<std::uint8_t, 4096> buf;   // not cleared: only the bytes read are looked at
    auto n = f.read(0, buf.data(), buf.size());
    if (n < buf.size())
        f.knowSize(std::int64_t(n));
    return parse(path, f, buf, n);
}

std::int32_t fileBitRate(std::string const& path)
{
    auto info = readFileInfo(path);
    return info ? info->bitRate : -1;
}

std::int64_t fileDurationMs(std::string const& path)
{
    auto info = readFileInfo(path);
    return info ? info->durationMs : 0;
}

}
