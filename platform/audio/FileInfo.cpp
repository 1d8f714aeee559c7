#include "audio/FileInfo.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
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

// A file read through its first bytes: either opened here, or with those bytes and its size already read (the
// batch below), in which case it is opened only when a header sends the reader further.
class File {
public:
    // `name` is looked up in the folder `dir` (AT_FDCWD: a whole path).
    File(int dir, char const* name) : m_dir(dir), m_name(name) { open(); }
    File(int dir, char const* name, std::uint8_t const* head, std::size_t n, std::int64_t size)
        : m_dir(dir), m_name(name), m_head(head), m_headBytes(n), m_size(size) {}
    ~File()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0 || m_head; }
    static constexpr std::int64_t kDeferred = -3;   // batch: the size is fetched afterwards for those that ask

    // Asked only when a header leaves the length open: one system call fewer for most records.
    std::int64_t size()
    {
        if (m_size == kDeferred) {
            m_sizeWanted = true;
            return -1;
        }
        if (m_size == -2) {
            struct stat st;
            m_size = open() && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) ? std::int64_t(st.st_size) : -1;
        }
        return m_size;
    }
    void knowSize(std::int64_t size) { m_size = size; }
    bool sizeKnown() const { return m_size != -2 && m_size != kDeferred; }
    bool sizeWanted() const { return m_sizeWanted; }
    // Reads up to n bytes at `at`; answers the count read.
    std::size_t read(std::int64_t at, void* out, std::size_t n)
    {
        if (m_head && (at + std::int64_t(n) <= std::int64_t(m_headBytes)
                       || (m_size != kDeferred && std::int64_t(m_headBytes) >= m_size))) {
            auto from = std::min<std::int64_t>(at, std::int64_t(m_headBytes));
            auto count = std::size_t(std::min<std::int64_t>(std::int64_t(n), std::int64_t(m_headBytes) - from));
            std::memmove(out, m_head + from, count);
            return count;
        }
        if (!open())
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
    bool open()
    {
        if (m_fd >= 0 || m_failed)
            return m_fd >= 0;
        m_fd = ::openat(m_dir, m_name, O_RDONLY | O_CLOEXEC | O_NOATIME);
        if (m_fd < 0 && errno == EPERM)   // not the owner: O_NOATIME is refused
            m_fd = ::openat(m_dir, m_name, O_RDONLY | O_CLOEXEC);
        m_failed = m_fd < 0;
        return m_fd >= 0;
    }

    int m_dir;
    char const* m_name;
    std::uint8_t const* m_head = nullptr;
    std::size_t m_headBytes = 0;
    int m_fd = -1;
    bool m_failed = false;
    bool m_sizeWanted = false;
    std::int64_t m_size = -2;
};

void finish(AudioFileInfo& info)
{
    info.durationMs = std::int64_t(info.duration * 1000);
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
        if (std::size_t(at) + 24 <= n) {
            c = head + at;
        } else {
            if (f.read(at, chunk, 24) < 8)
                return std::nullopt;
            c = chunk;
        }
        std::int64_t length = le32(c + 4);
        if (!std::memcmp(c, "fmt ", 4)) {
            if (length < 16)
                return std::nullopt;
            info.channels = le16(c + 10);
            info.sampleRate = le32(c + 12);
            byteRate = le32(c + 16);
            info.bitsPerSample = le16(c + 22);
            haveFormat = true;
        } else if (!std::memcmp(c, "data", 4)) {
            if (!haveFormat || info.sampleRate <= 0 || info.channels <= 0)
                return std::nullopt;
            // A zero size is a record still being written: it runs to the end of the file. A size beyond the end
            // is trusted unless the whole file was read (the headers are all a record's duration comes from).
            std::int64_t start = at + 8;
            std::int64_t bytes = length;
            if (length == 0 || (f.sizeKnown() && start + length > f.size()))
                bytes = std::max<std::int64_t>(0, f.size() - start);
            std::int64_t perSecond = std::int64_t(info.sampleRate) * info.channels * info.bitsPerSample / 8;
            if (perSecond <= 0)
                perSecond = byteRate;
            if (perSecond <= 0)
                return std::nullopt;
            info.duration = double(bytes) / double(perSecond);
            info.bitRate = std::int32_t(std::int64_t(info.sampleRate) * info.channels * info.bitsPerSample);
            finish(info);
            return info;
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
        info.bitRate = vbrTag && info.duration > 0 ? std::int32_t(double(bytes) * 8 / info.duration)
                                                   : first->bitRate * 1000;
        finish(info);
        return info;
    }
    if (frames == 0 || bytes >= 0) {
        // An empty tag frame (an encoder that never filled it in): skip it and read the stream after it.
        audioStart += first->length;
        auto next = at + std::size_t(first->length);
        if (next + 4 > n || !(first = parseFrame(buf.data() + next))) {
            info.duration = 0;
            info.bitRate = -1;
            finish(info);
            return info;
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
    audioBytes = f.size() - audioStart;
    // An ID3v1 tag at the end is seen when the whole file was read; otherwise it counts as up to one frame of
    // audio (8 ms at 128 kbit/s), to spare a read at the far end of every record.
    if (f.sizeKnown() && start + std::int64_t(n) == f.size() && std::int64_t(n) >= 128
        && !std::memcmp(buf.data() + (n - 128), "TAG", 3))
        audioBytes -= 128;
    if (constant) {
        info.bitRate = first->bitRate * 1000;
        info.duration = double(audioBytes) * 8 / double(info.bitRate);
        finish(info);
        return info;
    }
    info.variableBitRate = true;
    std::int64_t pos = audioStart, end = audioStart + audioBytes, count = 0;
    std::uint8_t h4[4];
    while (pos + 4 <= end && f.read(pos, h4, 4) == 4) {
        auto h = parseFrame(h4);
        if (!h)
            break;
        ++count;
        pos += h->length;
    }
    info.duration = double(count) * first->samples / first->sampleRate;
    info.bitRate = info.duration > 0 ? std::int32_t(double(pos - audioStart) * 8 / info.duration) : -1;
    finish(info);
    return info;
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
        if (f.read(at, c, 26) < 8)
            break;
        std::int64_t length = be32(c + 4);
        if (!std::memcmp(c, "COMM", 4)) {
            AudioFileInfo info;
            info.type = AudioFileType::Aiff;
            info.channels = be16(c + 8);
            auto frames = be32(c + 10);
            info.bitsPerSample = be16(c + 14);
            info.sampleRate = extended80(c + 16);
            if (info.sampleRate <= 0 || info.channels <= 0)
                return std::nullopt;
            info.duration = frames / info.sampleRate;
            info.bitRate = std::int32_t(info.sampleRate * info.channels * info.bitsPerSample);
            finish(info);
            return info;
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
        if (f.read(at, c, 44) < 12)
            break;
        auto length = std::int64_t(be64(c + 4));
        if (!std::memcmp(c, "desc", 4)) {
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
            validFrames = std::int64_t(be64(c + 20));
        } else if (!std::memcmp(c, "data", 4)) {
            dataBytes = (length < 0 || at + 12 + length > size) ? size - at - 12 - 4 : length - 4;
            if (length < 0)
                break;
        }
        if (length < 0)
            break;
        at += 12 + length;
    }
    if (info.sampleRate <= 0 || info.channels <= 0 || dataBytes < 0)
        return std::nullopt;
    if (formatId == std::uint32_t('l' << 24 | 'p' << 16 | 'c' << 8 | 'm') && bytesPerPacket > 0) {
        info.duration = double(dataBytes / bytesPerPacket) * std::max(1u, framesPerPacket) / info.sampleRate;
        info.bitRate = std::int32_t(info.sampleRate * info.channels * info.bitsPerSample);
    } else if (validFrames >= 0) {
        info.bitsPerSample = 0;
        info.duration = double(validFrames) / info.sampleRate;
        info.bitRate = info.duration > 0 ? std::int32_t(double(dataBytes) * 8 / info.duration) : -1;
    } else {
        return std::nullopt;
    }
    finish(info);
    return info;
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
        info.bitRate = rate > 0 ? std::int32_t(rate) : -1;
        finish(info);
        result = info;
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

std::optional<AudioFileInfo> parse(std::string const& path, File& f, std::array<std::uint8_t, 4096>& buf, std::size_t n);

std::optional<AudioFileInfo> inspect(std::string const& path, int dir, char const* name)
{
    File f(dir, name);
    if (!f.ok())
        return std::nullopt;
    std::array<std::uint8_t, 4096> buf;   // not cleared: only the bytes read are looked at
    auto n = f.read(0, buf.data(), buf.size());
    if (n < buf.size())
        f.knowSize(std::int64_t(n));
    return parse(path, f, buf, n);
}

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
    return inspect(path, AT_FDCWD, path.c_str());
}

namespace {

// A small io_uring of our own (no library): one submission asks for a batch of files' sizes and first bytes, so that
// a long list costs a few system calls instead of four a file. Where the kernel refuses rings, readFileInfos() reads
// file by file.
class Ring {
public:
    static constexpr unsigned kFiles = 64;
    static constexpr unsigned kEntries = kFiles * 4;

    Ring()
    {
        io_uring_params params {};
        m_fd = int(::syscall(__NR_io_uring_setup, kEntries, &params));
        if (m_fd < 0)
            return;
        m_sqBytes = params.sq_off.array + params.sq_entries * sizeof(unsigned);
        m_cqBytes = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
        if (!(params.features & IORING_FEAT_SINGLE_MMAP) || !(params.features & IORING_FEAT_NODROP)) {
            reset();
            return;
        }
        m_sqBytes = m_cqBytes = std::max(m_sqBytes, m_cqBytes);
        m_rings = ::mmap(nullptr, m_sqBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd, IORING_OFF_SQ_RING);
        m_sqeBytes = params.sq_entries * sizeof(io_uring_sqe);
        m_sqes = static_cast<io_uring_sqe*>(
            ::mmap(nullptr, m_sqeBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd, IORING_OFF_SQES));
        if (m_rings == MAP_FAILED || m_sqes == MAP_FAILED) {
            reset();
            return;
        }
        auto* base = static_cast<char*>(m_rings);
        m_sqTail = reinterpret_cast<unsigned*>(base + params.sq_off.tail);
        m_sqMask = *reinterpret_cast<unsigned*>(base + params.sq_off.ring_mask);
        m_sqArray = reinterpret_cast<unsigned*>(base + params.sq_off.array);
        m_cqHead = reinterpret_cast<unsigned*>(base + params.cq_off.head);
        m_cqTail = reinterpret_cast<unsigned*>(base + params.cq_off.tail);
        m_cqMask = *reinterpret_cast<unsigned*>(base + params.cq_off.ring_mask);
        m_cqes = reinterpret_cast<io_uring_cqe*>(base + params.cq_off.cqes);
        std::array<int, kFiles> sparse;
        sparse.fill(-1);
        if (::syscall(__NR_io_uring_register, m_fd, IORING_REGISTER_FILES, sparse.data(), kFiles) < 0)
            reset();
    }

    ~Ring() { reset(); }
    bool ok() const { return m_fd >= 0; }

    struct Slot {
        struct statx st;
        std::array<std::uint8_t, 4096> head;
        int statResult = 0, openResult = 0, readResult = 0;
    };

    // Heads: open (into the ring's own file table), read of the first 4096 bytes and close; Sizes: statx; for up to
    // kFiles names in `dir`. false when the ring failed (the caller then reads the plain way).
    enum class Ask { Heads, Sizes };
    bool fetch(int dir, std::vector<char const*> const& names, std::vector<Slot>& slots, Ask ask)
    {
        unsigned tail = *m_sqTail, count = 0;
        auto next = [&]() -> io_uring_sqe& {
            unsigned index = tail & m_sqMask;
            m_sqArray[index] = index;
            ++tail;
            ++count;
            auto& sqe = m_sqes[index];
            std::memset(&sqe, 0, sizeof sqe);
            return sqe;
        };
        for (unsigned i = 0; i < names.size(); ++i) {
            auto& slot = slots[i];
            if (ask == Ask::Sizes) {
                auto& st = next();
                st.opcode = IORING_OP_STATX;
                st.fd = dir;
                st.addr = std::uint64_t(reinterpret_cast<std::uintptr_t>(names[i]));
                st.len = STATX_TYPE | STATX_SIZE;
                st.off = std::uint64_t(reinterpret_cast<std::uintptr_t>(&slot.st));
                st.user_data = i * 4 + 0;
                continue;
            }
            auto& op = next();
            op.opcode = IORING_OP_OPENAT;
            op.fd = dir;
            op.addr = std::uint64_t(reinterpret_cast<std::uintptr_t>(names[i]));
            op.open_flags = O_RDONLY;   // a ring-owned descriptor takes no O_CLOEXEC
            op.file_index = i + 1;
            op.flags = IOSQE_IO_LINK;
            op.user_data = i * 4 + 1;
            auto& rd = next();
            rd.opcode = IORING_OP_READ;
            rd.fd = int(i);
            rd.flags = IOSQE_FIXED_FILE | IOSQE_IO_LINK;
            rd.addr = std::uint64_t(reinterpret_cast<std::uintptr_t>(slot.head.data()));
            rd.len = std::uint32_t(slot.head.size());
            rd.user_data = i * 4 + 2;
            auto& cl = next();
            cl.opcode = IORING_OP_CLOSE;
            cl.file_index = i + 1;
            cl.user_data = i * 4 + 3;
        }
        __atomic_store_n(m_sqTail, tail, __ATOMIC_RELEASE);
        unsigned seen = 0;
        while (seen < count) {
            auto r = ::syscall(__NR_io_uring_enter, m_fd, seen == 0 ? count : 0, count - seen, IORING_ENTER_GETEVENTS,
                               nullptr, 0);
            if (r < 0 && errno != EINTR)
                return false;
            unsigned head = *m_cqHead;
            unsigned ready = __atomic_load_n(m_cqTail, __ATOMIC_ACQUIRE);
            for (; head != ready; ++head, ++seen) {
                auto const& cqe = m_cqes[head & m_cqMask];
                auto& slot = slots[cqe.user_data / 4];
                switch (cqe.user_data % 4) {
                case 0:
                    slot.statResult = cqe.res;
                    break;
                case 1:
                    slot.openResult = cqe.res;
                    break;
                case 2:
                    slot.readResult = cqe.res;
                    break;
                default:
                    break;
                }
            }
            __atomic_store_n(m_cqHead, head, __ATOMIC_RELEASE);
        }
        return true;
    }

private:
    void reset()
    {
        if (m_sqes && m_sqes != MAP_FAILED)
            ::munmap(m_sqes, m_sqeBytes);
        if (m_rings && m_rings != MAP_FAILED)
            ::munmap(m_rings, m_sqBytes);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_sqes = nullptr;
        m_rings = nullptr;
    }

    int m_fd = -1;
    void* m_rings = nullptr;
    io_uring_sqe* m_sqes = nullptr;
    std::size_t m_sqBytes = 0, m_cqBytes = 0, m_sqeBytes = 0;
    unsigned* m_sqTail = nullptr;
    unsigned* m_sqArray = nullptr;
    unsigned m_sqMask = 0;
    unsigned* m_cqHead = nullptr;
    unsigned* m_cqTail = nullptr;
    unsigned m_cqMask = 0;
    io_uring_cqe* m_cqes = nullptr;
};

}

std::vector<std::optional<AudioFileInfo>> readFileInfos(std::vector<std::string> const& paths)
{
    std::vector<std::optional<AudioFileInfo>> infos(paths.size());
    Ring ring;
    std::vector<Ring::Slot> slots(ring.ok() ? Ring::kFiles : 0);
    std::array<std::uint8_t, 4096> buf;
    std::string folder;
    int dir = -1;
    std::size_t i = 0;
    while (i < paths.size()) {
        auto const& path = paths[i];
        auto slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 == path.size()) {
            infos[i] = readFileInfo(path);
            ++i;
            continue;
        }
        if (dir < 0 || folder.size() != slash || path.compare(0, slash, folder) != 0) {
            if (dir >= 0)
                ::close(dir);
            folder = path.substr(0, slash);
            dir = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0) {
                ++i;
                continue;
            }
        }
        // The run of paths in this folder, up to a batch.
        std::vector<char const*> names;
        std::size_t end = i;
        while (end < paths.size() && names.size() < Ring::kFiles && paths[end].size() > slash
               && paths[end].compare(0, slash + 1, path, 0, slash + 1) == 0
               && paths[end].find('/', slash + 1) == std::string::npos && paths[end].size() > slash + 1) {
            names.push_back(paths[end].c_str() + slash + 1);
            ++end;
        }
        if (!ring.ok() || !ring.fetch(dir, names, slots, Ring::Ask::Heads)) {
            for (std::size_t k = i; k < end; ++k)
                infos[k] = inspect(paths[k], dir, names[k - i]);
        } else {
            // Most headers give the length; the size is fetched only for those that ask (CBR MP3, a WAV still being
            // written, ...), in a second submission, and those are read again with it.
            std::vector<char const*> sized;
            std::vector<std::size_t> sizedAt;
            for (std::size_t k = i; k < end; ++k) {
                auto& slot = slots[k - i];
                if (slot.openResult < 0 || slot.readResult < 0)
                    continue;
                auto n = std::size_t(slot.readResult);
                std::memcpy(buf.data(), slot.head.data(), n);
                File f(dir, names[k - i], slot.head.data(), n, n < slot.head.size() ? std::int64_t(n) : File::kDeferred);
                infos[k] = parse(paths[k], f, buf, n);
                if (f.sizeWanted()) {
                    sized.push_back(names[k - i]);
                    sizedAt.push_back(k);
                }
            }
            std::vector<Ring::Slot> sizes(sized.size());
            if (!sized.empty() && !ring.fetch(dir, sized, sizes, Ring::Ask::Sizes)) {
                for (auto k : sizedAt)
                    infos[k] = inspect(paths[k], dir, names[k - i]);
            } else {
                for (std::size_t j = 0; j < sized.size(); ++j) {
                    auto k = sizedAt[j];
                    auto& slot = slots[k - i];
                    infos[k].reset();
                    if (sizes[j].statResult < 0 || !S_ISREG(sizes[j].st.stx_mode))
                        continue;
                    auto n = std::size_t(slot.readResult);
                    std::memcpy(buf.data(), slot.head.data(), n);
                    File f(dir, names[k - i], slot.head.data(), n, std::int64_t(sizes[j].st.stx_size));
                    infos[k] = parse(paths[k], f, buf, n);
                }
            }
        }
        i = end;
    }
    if (dir >= 0)
        ::close(dir);
    return infos;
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
