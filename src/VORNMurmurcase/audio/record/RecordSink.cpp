#include "VORNMurmurcase/audio/record/RecordSink.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <vector>
#include <lame/lame.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "VORNMurmurcase/audio/record/Mp3Frames.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"

namespace rec {

namespace {

constexpr std::size_t kStagingSamples = 92160;
constexpr std::size_t kEncoderCallBytes = 25000;        // room one encoder call may fill
constexpr std::size_t kMp3OutputBytes = 4 * kEncoderCallBytes;
constexpr double kWavSizesInterval = 2.0;               // seconds of audio between header size updates

template <typename T>
T saturate(double v)
{
    constexpr double lo = double(std::numeric_limits<T>::min());
    constexpr double hi = double(std::numeric_limits<T>::max());
    return v <= lo ? std::numeric_limits<T>::min() : v >= hi ? std::numeric_limits<T>::max() : T(std::trunc(v));
}

}

void applyGain(std::int16_t* samples, std::size_t count, float gain)
{
    std::size_t i = 0;
#ifdef __SSE2__
    // Eight samples at a time: widen, multiply in single precision, truncate, and pack back with saturation.
    // Same results as the loop below; a gain of at most 20 keeps every product inside the 32-bit range.
    if (gain <= 20.0f) {
        __m128 const g = _mm_set1_ps(gain);
        for (; i + 8 <= count; i += 8) {
            __m128i const s = _mm_loadu_si128(reinterpret_cast<__m128i const*>(samples + i));
            __m128i const lo = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
            __m128i const hi = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
            __m128i const a = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(lo), g));
            __m128i const b = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(hi), g));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_packs_epi32(a, b));
        }
    }
#endif
    for (; i < count; ++i) {
        float const v = float(samples[i]) * gain;
        samples[i] = v <= -32768.f ? std::int16_t(-32768) : v >= 32767.f ? std::int16_t(32767) : std::int16_t(v);
    }
}

void applyGain(std::int32_t* samples, std::size_t count, float gain)
{
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = saturate<std::int32_t>(double(samples[i]) * double(gain));
}

bool isSupportedInput(SinkFormat const& f)
{
    if (f.channels < 1 || f.channels > 2 || f.sampleRate < 1 || f.sampleRate > 64000)
        return false;
    if (f.format == kRecFormatWAV)
        return f.bits == 16 || f.bits == 32;
    if (f.format == kRecFormatMP3)
        return f.bits == 16 && f.kbps > 0;
    return false;
}

RecordSink::RecordSink()
    : m_bufs(new std::int16_t[kStagingSamples])
    , m_left(new std::int16_t[kStagingSamples / 2])
    , m_right(new std::int16_t[kStagingSamples / 2])
    , m_mp3buffer(new std::uint8_t[kMp3OutputBytes])
{
}

RecordSink::~RecordSink()
{
    abandon();
}

bool RecordSink::openFile(std::string const& path, Open mode, SinkFormat const& format)
{
    abandon();
    m_format = format;
    std::memset(m_bufs.get(), 0, kStagingSamples * sizeof(std::int16_t));
    std::memset(m_mp3buffer.get(), 0, kMp3OutputBytes);
    m_staged = 0;
    m_mp3Len = 0;
    full = false;
    encoderErrors = 0;
    rangeEnded = false;
    m_hasRange = false;
    m_rangeEnd = 0;
    m_rangeEndMs = 0;
    m_wroteFrame = false;
    m_encoderFed = false;
    writeError = 0;
    m_msAtOpen = currentTimeMs.load();
    m_mp3SecondsWritten = 0;
    m_refusedLayout = false;

    int flags = O_RDWR | O_CLOEXEC;
    if (mode == Open::Create)
        flags |= O_CREAT | O_TRUNC;
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_NOFOLLOW, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_lengthAtOpen = m_fileLength = std::uint64_t(st.st_size);
    m_writePos = 0;
    if (mode != Open::Create) {
        auto const pos = continuePosition(mode == Open::AtEnd);
        if (!pos) {
            m_refusedLayout = true;
            abandon();
            return false;
        }
        m_writePos = *pos;
    }
    m_startPos = m_writeEnd = m_writePos;
    m_maxWavLength = maxWavFileLength(format.channels * format.bits / 8);
    m_sizesWrittenAt = m_fileLength;
    m_sizesEverWritten = false;
    return true;
}

// Where a recording into the existing file may begin: only into a canonical 44-byte PCM WAV of the recording's own
// format (anything else would be garbled by the fixed header written at stop), or an MP3 file that is empty or
// holds frames. At the end means after the last whole sample frame or MP3 frame.
std::optional<std::uint64_t> RecordSink::continuePosition(bool atEnd) const
{
    if (m_format.format == kRecFormatWAV) {
        std::uint8_t b[kWavHeaderSize];
        ssize_t n;
        do
            n = pread(m_fd, b, sizeof b, 0);
        while (n < 0 && errno == EINTR);
        if (n != ssize_t(sizeof b))
            return std::nullopt;
        auto const h = WavHeader::parse(b, sizeof b);
        std::uint32_t const frame = m_format.channels * m_format.bits / 8;
        if (!h || h->fmtSize != 16 || h->formatTag != 1 || h->channels != m_format.channels
            || h->sampleRate != m_format.sampleRate || h->bitsPerSample != m_format.bits || h->blockAlign != frame
            || h->byteRate != m_format.sampleRate * frame)
            return std::nullopt;
        if (!atEnd)
            return kWavHeaderSize;
        return kWavHeaderSize + (m_fileLength - kWavHeaderSize) / frame * frame;
    }
    if (m_fileLength == 0)
        return 0;
    auto const first = firstMp3Sync(m_fd, m_fileLength);
    if (!first)
        return std::nullopt;
    if (!atEnd) {
        // A Xing, Info or VBRI header frame is not audio: a continuation never writes over it.
        auto const header = mp3HeaderFrameAt(m_fd, *first, m_fileLength);
        return *first + (header ? *header : 0);
    }
    return lastWholeMp3FrameEnd(m_fd, *first, m_fileLength);
}

std::uint64_t RecordSink::timeToPosition(double seconds) const
{
    if (m_format.format == kRecFormatWAV)
        return wavTimeToPosition(m_format.sampleRate, m_format.channels, m_format.bits, seconds);
    std::uint64_t const target = mp3TimeToPosition(m_format.kbps, seconds);
    if (m_fd >= 0 && m_fileLength > 0)
        if (auto const pos = mp3FrameHolding(m_fd, m_fileLength, target))
            return *pos;
    return target;
}

void RecordSink::setWritePosition(std::uint64_t position)
{
    if (m_fd < 0)
        return;
    m_writePos = m_startPos = m_writeEnd = position;
}

void RecordSink::setRangeEnd(std::uint64_t position, double ms)
{
    m_hasRange = true;
    m_rangeEnd = position;
    m_rangeEndMs = ms;
    if (m_writePos >= m_rangeEnd) {
        // A range inside one MP3 frame: nothing to write, and the time is at its end at once.
        reachRangeEnd();
        currentTimeMs = std::max(currentTimeMs.load(), ms);
        fullTimeMs = std::max(fullTimeMs.load(), currentTimeMs.load());
    }
}

void RecordSink::reachRangeEnd()
{
    rangeEnded.store(true, std::memory_order_relaxed);
    m_mp3Len = 0;
    m_staged = 0;
}

bool RecordSink::writeAt(void const* data, std::size_t bytes, std::uint64_t position)
{
    return writeSome(data, bytes, position, nullptr) == bytes;
}

// Writes what it can; answers the bytes written and, when that is short, the system's error in `error`.
std::size_t RecordSink::writeSome(void const* data, std::size_t bytes, std::uint64_t position, int* error)
{
    auto const* p = static_cast<std::uint8_t const*>(data);
    std::size_t done = 0;
    while (done < bytes) {
        ssize_t n = pwrite(m_fd, p + done, bytes - done, off_t(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (error)
                *error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += std::size_t(n);
    }
    return done;
}

// A write of audio failed (the disk is full, the file size limit is reached): what was written stays a clean
// prefix, and nothing more is taken.
void RecordSink::failWrite(int error)
{
    m_mp3Len = 0;
    writeError.store(error ? error : EIO, std::memory_order_relaxed);
}

bool RecordSink::writeWavHeaderAtStart()
{
    if (m_fd < 0)
        return false;
    auto const h = WavHeader::make(std::uint16_t(m_format.channels), m_format.sampleRate,
                                   std::uint16_t(m_format.bits), m_writePos);
    auto const bytes = h.bytes();
    if (!writeAt(bytes.data(), bytes.size(), m_writePos))
        return false;
    m_writePos += bytes.size();
    m_startPos = m_writeEnd = m_writePos;
    m_fileLength = std::max(m_fileLength, m_writePos);
    return true;
}

bool RecordSink::createEncoder()
{
    if (m_gf)
        lame_close(m_gf);
    m_gf = lame_init();
    if (!m_gf)
        return false;
    lame_set_in_samplerate(m_gf, int(m_format.sampleRate));
    lame_set_num_channels(m_gf, int(m_format.channels));
    lame_set_brate(m_gf, m_format.kbps);
    lame_init_params(m_gf);
    m_frameSize = lame_get_framesize(m_gf);
    if (m_frameSize <= 0 || std::size_t(m_frameSize) > kStagingSamples / 2) {
        lame_close(m_gf);
        m_gf = nullptr;
        return false;
    }
    return true;
}

void RecordSink::process(void* data, std::size_t bytes)
{
    if (gateClosed.load(std::memory_order_relaxed) || m_fd < 0 || rangeEnded.load(std::memory_order_relaxed)
        || writeError.load(std::memory_order_relaxed))
        return;
    std::size_t const bytesPerSample = m_format.bits / 8;
    std::size_t const frameBytes = bytesPerSample * m_format.channels;
    bytes -= bytes % frameBytes;
    if (bytes == 0)
        return;

    float const g = gain ? gain->load(std::memory_order_relaxed) : 1.0f;
    if (g > 1.0f && !inputGainSettable.load(std::memory_order_relaxed)) {
        if (m_format.bits == 16)
            applyGain(static_cast<std::int16_t*>(data), bytes / 2, g);
        else
            applyGain(static_cast<std::int32_t*>(data), bytes / 4, g);
    }

    std::size_t taken = bytes;
    if (m_format.format == kRecFormatWAV) {
        if (m_writePos >= m_maxWavLength) {
            full.store(true, std::memory_order_relaxed);
            return;
        }
        taken = std::size_t(std::min<std::uint64_t>(bytes, m_maxWavLength - m_writePos));
        taken -= taken % frameBytes;
        if (taken < bytes)
            full.store(true, std::memory_order_relaxed);
        if (m_hasRange) {
            taken = std::size_t(std::min<std::uint64_t>(taken, m_rangeEnd > m_writePos ? m_rangeEnd - m_writePos : 0));
            taken -= taken % frameBytes;
        }
        taken = processWav(static_cast<std::uint8_t*>(data), taken);
        if (m_hasRange && m_writePos + frameBytes > m_rangeEnd)
            reachRangeEnd();
    } else {
        processMp3(static_cast<std::int16_t const*>(data), bytes / 2);
    }

    double const bitsPerSecond = double(m_format.sampleRate) * m_format.channels * m_format.bits;
    double now = currentTimeMs.load(std::memory_order_relaxed) + double(taken) * 8 / bitsPerSecond * 1000;
    // After a failed MP3 write the time is that of the frames in the file.
    if (m_format.format == kRecFormatMP3 && writeError.load(std::memory_order_relaxed))
        now = m_msAtOpen + m_mp3SecondsWritten * 1000;
    // The recording has covered its range: its time is the range's end, which the screen's stop compares with.
    if (rangeEnded.load(std::memory_order_relaxed))
        now = std::max(now, m_rangeEndMs);
    currentTimeMs.store(now, std::memory_order_relaxed);
    if (now > fullTimeMs.load(std::memory_order_relaxed))
        fullTimeMs.store(now, std::memory_order_relaxed);
}

std::size_t RecordSink::processWav(std::uint8_t* data, std::size_t bytes)
{
    if (bytes == 0)
        return 0;
    int error = 0;
    std::size_t written = writeSome(data, bytes, m_writePos, &error);
    if (written < bytes) {
        written -= written % (m_format.channels * m_format.bits / 8);
        failWrite(error);
    }
    m_writePos += written;
    m_writeEnd = std::max(m_writeEnd, m_writePos);
    m_fileLength = std::max(m_fileLength, m_writePos);
    if (written == bytes)
        updateWavSizes();
    return written;
}

// Keeps a recording in progress playable if the process dies: the two size fields follow the file every few
// seconds of audio.
void RecordSink::updateWavSizes()
{
    double const byteRate = double(m_format.sampleRate) * m_format.channels * m_format.bits / 8;
    if (m_sizesEverWritten && double(m_fileLength - m_sizesWrittenAt) < kWavSizesInterval * byteRate)
        return;
    if (m_fileLength < kWavHeaderSize)
        return;
    std::uint8_t riff[4], data[4];
    std::uint32_t const r = std::uint32_t(riffSizeFor(m_fileLength));
    std::uint32_t const d = std::uint32_t(dataSizeFor(m_fileLength));
    for (int i = 0; i < 4; ++i) {
        riff[i] = std::uint8_t(r >> (8 * i));
        data[i] = std::uint8_t(d >> (8 * i));
    }
    if (writeAt(riff, 4, 4) && writeAt(data, 4, 40)) {
        m_sizesWrittenAt = m_fileLength;
        m_sizesEverWritten = true;
    }
}

void RecordSink::processMp3(std::int16_t const* samples, std::size_t count)
{
    if (!m_gf)
        return;
    m_encoderFed = true;
    while (count > 0) {
        std::size_t const n = std::min(count, kStagingSamples - m_staged);
        std::memcpy(m_bufs.get() + m_staged, samples, n * sizeof(std::int16_t));
        m_staged += n;
        samples += n;
        count -= n;
        encodeStaged();
        if (rangeEnded.load(std::memory_order_relaxed) || writeError.load(std::memory_order_relaxed))
            return;
    }
    writeWholeFrames();
}

// Writes the whole frames of the encoder's output and keeps the start of an unfinished one, so that a recording
// that ends inside an existing file never leaves half a frame in front of the old ones. A range ends with the last
// new frame that fits before its end.
void RecordSink::writeWholeFrames()
{
    std::uint8_t* const buf = m_mp3buffer.get();
    std::size_t off = 0;
    bool endRange = false;
    while (off + 4 <= m_mp3Len) {
        auto const h = parseMp3FrameHeader(buf + off);
        if (!h) {
            // Not the encoder's frames as expected: write what there is rather than hold it forever.
            off = m_mp3Len;
            break;
        }
        std::size_t const L = h->length;
        std::uint64_t const at = m_writePos + off;
        if (m_hasRange && at + L > m_rangeEnd) {
            endRange = true;
            break;
        }
        if (off + L > m_mp3Len)
            break;
        m_wroteFrame = true;
        off += L;
    }
    if (off > 0) {
        int error = 0;
        std::size_t const written = writeSome(buf, off, m_writePos, &error);
        // The whole frames that reached the file count; a frame cut short is cut off at the finish.
        std::size_t whole = 0;
        while (whole + 4 <= written) {
            auto const h = parseMp3FrameHeader(buf + whole);
            if (!h || whole + h->length > written)
                break;
            whole += h->length;
            m_mp3SecondsWritten += double(h->samplesPerFrame) / h->sampleRate;
        }
        m_writePos += written < off ? whole : off;
        m_writeEnd = std::max(m_writeEnd, m_writePos);
        m_fileLength = std::max(m_fileLength, m_writePos);
        if (written < off) {
            failWrite(error);
            return;
        }
    }
    if (endRange) {
        reachRangeEnd();
        return;
    }
    std::memmove(buf, buf + off, m_mp3Len - off);
    m_mp3Len -= off;
}

// Encodes `frames` sample frames of interleaved samples into the output buffer (room for one call is there).
void RecordSink::encode(std::int16_t const* in, std::size_t frames)
{
    int produced;
    if (m_format.channels == 2) {
        for (std::size_t i = 0; i < frames; ++i) {
            m_left[i] = in[2 * i];
            m_right[i] = in[2 * i + 1];
        }
        produced = lame_encode_buffer(m_gf, m_left.get(), m_right.get(), int(frames), m_mp3buffer.get() + m_mp3Len,
                                      int(kMp3OutputBytes - m_mp3Len));
    } else {
        produced = lame_encode_buffer(m_gf, in, in, int(frames), m_mp3buffer.get() + m_mp3Len,
                                      int(kMp3OutputBytes - m_mp3Len));
    }
    if (produced < 0)
        encoderErrors.fetch_add(1, std::memory_order_relaxed);
    else
        m_mp3Len += std::size_t(produced);
}

// Hands the encoder whole frames of staged samples, reading forward with an index; what is left (less than a
// frame) moves to the front once.
void RecordSink::encodeStaged()
{
    std::size_t const F = std::size_t(m_frameSize);
    bool const stereo = m_format.channels == 2;
    std::size_t read = 0;
    while (m_staged - read >= F) {
        if (kMp3OutputBytes - m_mp3Len < kEncoderCallBytes) {
            writeWholeFrames();
            if (rangeEnded.load(std::memory_order_relaxed) || writeError.load(std::memory_order_relaxed))
                return;
        }
        encode(m_bufs.get() + read, stereo ? F / 2 : F);
        read += F;
    }
    if (read > 0) {
        std::memmove(m_bufs.get(), m_bufs.get() + read, (m_staged - read) * sizeof(std::int16_t));
        m_staged -= read;
    }
}

// Encodes what is still staged and the encoder's own last frames (its look-ahead), so that an MP3 ends with
// everything it was given.
void RecordSink::flushEncoder()
{
    if (!m_gf || !m_encoderFed || rangeEnded.load(std::memory_order_relaxed) || writeError.load())
        return;
    m_encoderFed = false;
    std::size_t const frames = m_format.channels == 2 ? m_staged / 2 : m_staged;
    if (frames > 0) {
        if (kMp3OutputBytes - m_mp3Len < kEncoderCallBytes)
            writeWholeFrames();
        encode(m_bufs.get(), frames);
    }
    m_staged = 0;
    if (rangeEnded.load(std::memory_order_relaxed))
        return;
    if (kMp3OutputBytes - m_mp3Len < kEncoderCallBytes)
        writeWholeFrames();
    if (rangeEnded.load(std::memory_order_relaxed) || writeError.load())
        return;
    int const produced = lame_encode_flush(m_gf, m_mp3buffer.get() + m_mp3Len, int(kMp3OutputBytes - m_mp3Len));
    if (produced < 0)
        encoderErrors.fetch_add(1, std::memory_order_relaxed);
    else
        m_mp3Len += std::size_t(produced);
    writeWholeFrames();
}

void RecordSink::finish()
{
    if (m_fd < 0)
        return;
    if (m_format.format == kRecFormatMP3)
        flushEncoder();
    struct stat st;
    std::uint64_t n = fstat(m_fd, &st) == 0 ? std::uint64_t(st.st_size) : m_fileLength;
    if (n > m_fileLength && writeError.load()) {
        // The part of a sample frame or an MP3 frame that a failed write left behind.
        int r;
        do
            r = ftruncate(m_fd, off_t(m_fileLength));
        while (r != 0 && errno == EINTR);
        if (r == 0)
            n = m_fileLength;
    }
    if (m_format.format == kRecFormatWAV) {
        auto const h = WavHeader::make(std::uint16_t(m_format.channels), m_format.sampleRate,
                                       std::uint16_t(m_format.bits), n);
        auto const bytes = h.bytes();
        writeAt(bytes.data(), bytes.size(), 0);
    } else if (m_writeEnd > m_startPos && m_writeEnd >= n) {
        // A frame cut short by a failed write would stop short of its declared length: end the file with the last
        // whole frame this recording wrote.
        if (auto end = lastWholeMp3FrameEnd(m_fd, m_startPos, n); end && *end < n) {
            int r;
            do
                r = ftruncate(m_fd, off_t(*end));
            while (r != 0 && errno == EINTR);
        }
    } else if (m_wroteFrame && m_writeEnd < n) {
        sealMp3Junction(n);
    }
    if (m_format.format == kRecFormatMP3 && m_wroteFrame)
        refreshMp3HeaderFrame();
    abandon();
}

// A file that begins with a Xing, Info or VBRI frame (another program's encoder wrote it) and has changed: that frame
// becomes a fresh Info frame with the file's frame count and length, so that readers never take the old ones.
void RecordSink::refreshMp3HeaderFrame()
{
    struct stat st;
    if (fstat(m_fd, &st) != 0)
        return;
    std::uint64_t const n = std::uint64_t(st.st_size);
    auto const first = firstMp3Sync(m_fd, n);
    if (!first)
        return;
    auto const length = mp3HeaderFrameAt(m_fd, *first, n);
    if (!length)
        return;
    std::uint8_t head[4];
    if (pread(m_fd, head, 4, off_t(*first)) != 4)
        return;
    std::uint32_t frames = 0;
    if (auto const end = lastWholeMp3FrameEnd(m_fd, *first + *length, n, &frames))
        writeFreshInfoFrame(m_fd, *first, *length, head, frames, std::uint32_t(*end - *first));
}

// New frames ended inside the old ones, which rarely start exactly there: the two streams' padded frames fall
// differently, and the last new frame may have overwritten the start of an old one. The old frames from the first
// whole one on move up to meet the new ones, so the file stays whole frames; at most the one old frame whose start
// was overwritten is lost, and the file shrinks by less than a frame.
void RecordSink::sealMp3Junction(std::uint64_t n)
{
    std::uint64_t const E = m_writeEnd;
    constexpr std::uint64_t kSearch = 3 * 1441;   // a little over two of the longest frames
    std::optional<std::uint64_t> resume;
    for (std::uint64_t p = E; p < n && p <= E + kSearch; ++p)
        if (mp3FrameStartsAt(m_fd, p, n)) {
            // Two whole frames in a row, so that a chance pattern inside an overwritten frame is not taken.
            std::uint8_t head[4];
            if (pread(m_fd, head, 4, off_t(p)) != 4)
                return;
            auto const h = parseMp3FrameHeader(head);
            if (h && (p + h->length == n || mp3FrameStartsAt(m_fd, p + h->length, n))) {
                resume = p;
                break;
            }
        }
    if (!resume) {
        // FIXME: old data that is not frames of the same kind after the new ones stays as it is.
        return;
    }
    if (*resume == E)
        return;
    constexpr std::size_t kChunk = 256 * 1024;
    std::vector<std::uint8_t> chunk(kChunk);
    std::uint64_t from = *resume, to = E;
    while (from < n) {
        std::size_t const want = std::size_t(std::min<std::uint64_t>(kChunk, n - from));
        ssize_t got;
        do
            got = pread(m_fd, chunk.data(), want, off_t(from));
        while (got < 0 && errno == EINTR);
        if (got <= 0 || !writeAt(chunk.data(), std::size_t(got), to))
            return;
        from += std::uint64_t(got);
        to += std::uint64_t(got);
    }
    int r;
    do
        r = ftruncate(m_fd, off_t(to));
    while (r != 0 && errno == EINTR);
}

void RecordSink::abandon()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_gf) {
        lame_close(m_gf);
        m_gf = nullptr;
    }
    m_staged = 0;
    m_mp3Len = 0;
}

}
