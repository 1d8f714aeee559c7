/*
 * Turns an audio file into interleaved float samples, pulled a block at a time. openDecoder picks
 * a decoder by the type found in the file's header: WAV is parsed here straight from the bytes,
 * MP3 goes through mpg123, and the rest, along with WAV or MP3 files their own decoder refuses,
 * goes through AudioFileReader. A decoder has one position, which read and skip move forward and
 * seek sets, so the order of calls matters. Each also reuses one scratch buffer between calls, so
 * one decoder must not be used by two threads at once.
 */
#include "audio/detail/Decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <mpg123.h>

#include "audio/AudioFile.h"
#include "audio/FileInfo.h"

namespace audio::detail {

namespace {

// The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 would not
// fit a signed int.
std::uint32_t le32(std::uint8_t const* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t le16(std::uint8_t const* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// Plain pointers: the loop runs over every sample played, and stays cheap in checked builds too.
void toFloat(std::int16_t const* in, std::size_t count, float* out)
{
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
    for (std::int16_t const* end = in + count; in != end; ++in, ++out)
        *out = float(*in) * (1.0f / 32768.0f);
}

class WavDecoder final : public Decoder {
public:
    // The status is set ahead to the error that the next checks would report, so a failed check
    // just returns nullptr. The destructor then closes the file of the half-built decoder.
    static std::unique_ptr<WavDecoder> open(std::string const& path, OSStatus* status)
    {
        std::unique_ptr<WavDecoder> d(new WavDecoder());
        d->m_file = std::fopen(path.c_str(), "rb");
        if (!d->m_file) {
            *status = kErrFileNotFound;
            return nullptr;
        }
        *status = kErrFileType;
        std::uint8_t head[12];
        if (std::fread(head, 1, 12, d->m_file) != 12 || std::memcmp(head, "RIFF", 4) || std::memcmp(head + 8, "WAVE", 4))
            return nullptr;
        // On an error file_size gives the largest unsigned value, which becomes -1 here. The chunk
        // loop then never runs and the open fails with kErrFileType.
        std::error_code ec;
        auto size = std::int64_t(std::filesystem::file_size(path, ec));
        bool haveFormat = false;
        std::int64_t at = 12;
        while (at + 8 <= size) {
            std::uint8_t chunk[8];
            if (std::fseek(d->m_file, long(at), SEEK_SET) || std::fread(chunk, 1, 8, d->m_file) != 8)
                return nullptr;
            std::int64_t length = le32(chunk + 4);
            if (!std::memcmp(chunk, "fmt ", 4)) {
                std::uint8_t fmt[40] = {};
                // At least 16 bytes are needed for the fields below. Up to 40 are taken, to reach
                // the sub-format of an extensible header.
                auto n = std::fread(fmt, 1, std::min<std::int64_t>(length, 40), d->m_file);
                if (n < 16)
                    return nullptr;
                d->m_tag = le16(fmt);
                d->m_channels = le16(fmt + 2);
                d->m_rate = le32(fmt + 4);
                d->m_bits = le16(fmt + 14);
                // Tag 0xFFFE marks the extensible format, whose real tag is the first two bytes of
                // the sub-format at offset 24, hence the 26 bytes required.
                if (d->m_tag == 0xFFFE && n >= 26)
                    d->m_tag = le16(fmt + 24);
                haveFormat = true;
            } else if (!std::memcmp(chunk, "data", 4)) {
                if (!haveFormat)
                    return nullptr;
                d->m_dataStart = at + 8;
                // Zero or too large: a record still being written, or cut short. Read to the file's end.
                d->m_dataEnd = (length == 0 || d->m_dataStart + length > size) ? size : d->m_dataStart + length;
                break;
            }
            // Chunks are padded to an even length that the size field does not count: a length of
            // 5 moves on by 8 + 5 + 1 = 14 bytes.
            at += 8 + length + (length & 1);
        }
        if (!haveFormat || d->m_dataStart < 0)
            return nullptr;
        *status = kErrDataFormat;
        // Other encodings, such as 64-bit float, are refused with kErrDataFormat, and openDecoder
        // then tries AudioFileReader. Refusing zero channels here also keeps m_frameBytes from
        // being 0, which the frame counts divide by.
        bool pcm = d->m_tag == 1 && (d->m_bits == 8 || d->m_bits == 16 || d->m_bits == 24 || d->m_bits == 32);
        bool flt = d->m_tag == 3 && d->m_bits == 32;
        if ((!pcm && !flt) || d->m_channels == 0 || d->m_rate == 0)
            return nullptr;
        d->m_frameBytes = d->m_channels * d->m_bits / 8;
        // Of a file with more than two channels only the first two are delivered; the others are
        // dropped, not mixed in.
        d->m_outChannels = std::min<std::uint32_t>(d->m_channels, 2);
        // m_position is still 0 here; this moves it to the first byte of the data.
        d->seek(0);
        *status = kNoErr;
        return d;
    }

    ~WavDecoder() override
    {
        if (m_file)
            std::fclose(m_file);
    }

    double sampleRate() const override { return m_rate; }
    std::uint32_t channels() const override { return m_outChannels; }
    std::uint32_t bitDepth() const override { return m_bits; }
    std::int64_t lengthFrames() const override { return (m_dataEnd - m_dataStart) / m_frameBytes; }

    // Stops at m_dataEnd, so chunks after the audio are not played as sound. At the end it returns
    // 0 and leaves the status alone; the status is written only on an I/O error, so the caller
    // must set it beforehand.
    std::uint32_t read(float* out, std::uint32_t frames, OSStatus* status) override
    {
        auto left = (m_dataEnd - m_position) / m_frameBytes;
        frames = std::uint32_t(std::min<std::int64_t>(frames, left));
        m_bytes.resize(std::size_t(frames) * m_frameBytes);
        auto got = std::fread(m_bytes.data(), 1, m_bytes.size(), m_file) / m_frameBytes;
        if (got < frames && std::ferror(m_file))
            *status = kErrIO;
        m_position += std::int64_t(got * m_frameBytes);
        // The common case, 16-bit with no channel to drop, is converted in one straight run
        // without a call to sample() for each value.
        if (m_tag == 1 && m_bits == 16 && m_channels == m_outChannels) {
            std::uint8_t const* in = m_bytes.data();
            for (float* to = out, *end = out + got * m_channels; to != end; ++to, in += 2)
                *to = float(std::int16_t(le16(in))) * (1.0f / 32768.0f);
            return std::uint32_t(got);
        }
        for (std::size_t i = 0; i < got; ++i) {
            auto const* f = m_bytes.data() + i * m_frameBytes;
            for (std::uint32_t c = 0; c < m_outChannels; ++c)
                out[i * m_outChannels + c] = sample(f + c * (m_bits / 8));
        }
        return std::uint32_t(got);
    }

    // Reads the bytes and discards them, so the count and any I/O error come out as read() would
    // give them, without the cost of conversion.
    std::uint32_t skip(std::uint32_t frames, OSStatus* status) override
    {
        auto left = (m_dataEnd - m_position) / m_frameBytes;
        frames = std::uint32_t(std::min<std::int64_t>(frames, left));
        m_bytes.resize(std::size_t(frames) * m_frameBytes);
        auto got = std::fread(m_bytes.data(), 1, m_bytes.size(), m_file) / m_frameBytes;
        if (got < frames && std::ferror(m_file))
            *status = kErrIO;
        m_position += std::int64_t(got * m_frameBytes);
        return std::uint32_t(got);
    }

    // A frame outside the file is clamped: past the end it lands on the end, where read() returns
    // 0.
    bool seek(std::int64_t frame) override
    {
        frame = std::clamp<std::int64_t>(frame, 0, lengthFrames());
        m_position = m_dataStart + frame * m_frameBytes;
        return std::fseek(m_file, long(m_position), SEEK_SET) == 0;
    }

private:
    float sample(std::uint8_t const* p) const
    {
        switch (m_bits) {
        // 8-bit WAV samples are unsigned around 128, so 0 becomes -1.0 and 128 becomes 0.
        case 8:
            return (float(p[0]) - 128.0f) / 128.0f;
        case 16:
            return float(std::int16_t(le16(p))) / 32768.0f;
        case 24:
            // Shifting up by 8 puts the 24-bit sign in bit 31, and the signed shift back extends
            // it: 0xFFFFFF becomes -1, not 16777215.
            return float(std::int32_t(std::uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8) / 8388608.0f;
        default:
            if (m_tag == 3) {
                float v;
                std::uint32_t u = le32(p);
                std::memcpy(&v, &u, 4);
                return v;
            }
            // The division is done in double, so the value is rounded only once, on the way to
            // float.
            return float(double(std::int32_t(le32(p))) / 2147483648.0);
        }
    }

    std::FILE* m_file = nullptr;
    // m_tag is 1 for integer samples and 3 for float. m_channels counts the channels stored in the
    // file and sets the frame size, while m_outChannels counts those handed out.
    std::uint32_t m_tag = 0, m_channels = 0, m_rate = 0, m_bits = 0, m_frameBytes = 1, m_outChannels = 1;
    // Byte offsets from the start of the file. m_dataStart stays -1 until a data chunk is found.
    std::int64_t m_dataStart = -1, m_dataEnd = 0, m_position = 0;
    std::vector<std::uint8_t> m_bytes;
};

class Mp3Decoder final : public Decoder {
public:
    static std::unique_ptr<Mp3Decoder> open(std::string const& path, OSStatus* status)
    {
        static std::once_flag once;
        // The library is set up once per process; threads opening their first files together wait
        // here until that is done.
        std::call_once(once, [] { mpg123_init(); });
        std::unique_ptr<Mp3Decoder> d(new Mp3Decoder());
        int error = 0;
        d->m_handle = mpg123_new(nullptr, &error);
        *status = kErrDataFormat;
        if (!d->m_handle)
            return nullptr;
        mpg123_param(d->m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        if (mpg123_open(d->m_handle, path.c_str()) != MPG123_OK) {
            *status = kErrFileNotFound;
            return nullptr;
        }
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(d->m_handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0) {
            *status = kErrFileType;
            return nullptr;
        }
        // Clears the accepted output formats and then allows a single one, 16-bit at the stream's
        // own rate and channel count, because decode() takes the bytes it gets as int16 samples.
        mpg123_format_none(d->m_handle);
        mpg123_format(d->m_handle, rate, channels, MPG123_ENC_SIGNED_16);
        d->m_rate = double(rate);
        d->m_channels = std::uint32_t(channels);
        *status = kNoErr;
        return d;
    }

    ~Mp3Decoder() override
    {
        // The handle is null when mpg123_new failed in open().
        if (m_handle) {
            mpg123_close(m_handle);
            mpg123_delete(m_handle);
        }
    }

    double sampleRate() const override { return m_rate; }
    std::uint32_t channels() const override { return m_channels; }
    std::uint32_t bitDepth() const override { return 0; }
    std::int64_t lengthFrames() const override
    {
        // A negative answer means the length could not be told, and is reported as 0.
        auto n = mpg123_length(m_handle);
        return n < 0 ? 0 : std::int64_t(n);
    }

    std::uint32_t read(float* out, std::uint32_t frames, OSStatus* status) override
    {
        auto got = decode(frames, status);
        toFloat(m_pcm.data(), std::size_t(got) * m_channels, out);
        return got;
    }

    // The frames still have to be decoded to move the stream on; only the conversion to float is
    // saved.
    std::uint32_t skip(std::uint32_t frames, OSStatus* status) override { return decode(frames, status); }

    bool seek(std::int64_t frame) override { return mpg123_seek(m_handle, off_t(frame), SEEK_SET) >= 0; }

private:
    // Decodes up to `frames` frames into m_pcm.
    std::uint32_t decode(std::uint32_t frames, OSStatus* status)
    {
        m_pcm.resize(std::size_t(frames) * m_channels);
        std::size_t want = m_pcm.size() * sizeof(std::int16_t), have = 0;
        while (have < want) {
            std::size_t done = 0;
            int r = mpg123_read(m_handle, reinterpret_cast<unsigned char*>(m_pcm.data()) + have, want - have, &done);
            have += done;
            if (r == MPG123_DONE)
                break;
            // This announces the output format and is no failure; stopping here would cut the
            // block short.
            if (r == MPG123_NEW_FORMAT)
                continue;
            // Frames decoded before the error are still counted, so a caller can get both samples
            // and an error status.
            if (r != MPG123_OK) {
                *status = kErrDataFormat;
                break;
            }
        }
        // Bytes to whole frames: 4608 bytes of stereo are 4608 / (2 * 2) = 1152 frames.
        return std::uint32_t(have / (sizeof(std::int16_t) * m_channels));
    }

    mpg123_handle* m_handle = nullptr;
    double m_rate = 0;
    std::uint32_t m_channels = 0;
    std::vector<std::int16_t> m_pcm;
};

// Adapts an AudioFileReader, whose samples it takes as interleaved 16-bit in the reader's client
// format. Rate and channels come from that format, bit depth from the file's own, with 0 for
// anything but linear PCM.
class FfmpegDecoder final : public Decoder {
public:
    explicit FfmpegDecoder(std::unique_ptr<AudioFileReader> reader) : m_reader(std::move(reader)) {}

    double sampleRate() const override { return m_reader->clientFormat().sampleRate; }
    std::uint32_t channels() const override { return m_reader->clientFormat().channelsPerFrame; }
    std::uint32_t bitDepth() const override
    {
        auto f = m_reader->fileDataFormat();
        return f.formatId == kFormatLinearPCM ? f.bitsPerChannel : 0;
    }
    std::int64_t lengthFrames() const override { return std::max<std::int64_t>(0, m_reader->lengthFrames()); }

    std::uint32_t read(float* out, std::uint32_t frames, OSStatus* status) override
    {
        m_pcm.resize(std::size_t(frames) * channels());
        // Goes in as the frames wanted and comes back as the frames read, which is what gets
        // converted and returned.
        auto n = frames;
        if (auto s = m_reader->read(m_pcm.data(), &n))
            *status = s;
        toFloat(m_pcm.data(), std::size_t(n) * channels(), out);
        return n;
    }

    std::uint32_t skip(std::uint32_t frames, OSStatus* status) override
    {
        m_pcm.resize(std::size_t(frames) * channels());
        auto n = frames;
        if (auto s = m_reader->read(m_pcm.data(), &n))
            *status = s;
        return n;
    }

    bool seek(std::int64_t frame) override { return m_reader->seek(frame) == kNoErr; }

private:
    std::unique_ptr<AudioFileReader> m_reader;
    std::vector<std::int16_t> m_pcm;
};

}

// Fallback for a decoder without a cheaper way: decodes into a buffer nobody reads. The decoders
// above override it.
std::uint32_t Decoder::skip(std::uint32_t frames, OSStatus* status)
{
    m_skipped.resize(std::size_t(frames) * channels());
    return read(m_skipped.data(), frames, status);
}

std::unique_ptr<Decoder> openDecoder(std::string const& path, OSStatus* status)
{
    // Gives the code below somewhere to write when the caller passes no status.
    OSStatus ignored;
    if (!status)
        status = &ignored;
    std::error_code ec;
    // Directories and FIFOs are turned away here as not found, and so is a path that cannot be
    // examined, since the error goes to ec instead of being thrown.
    if (!std::filesystem::is_regular_file(path, ec)) {
        *status = kErrFileNotFound;
        return nullptr;
    }
    auto info = readFileInfo(path);
    auto type = info ? info->type : AudioFileType::Unknown;
    // A refusal by the WAV or MP3 decoder is not final: control falls through to AudioFileReader
    // below.
    if (type == AudioFileType::Wav)
        if (auto d = WavDecoder::open(path, status))
            return d;
    if (type == AudioFileType::Mp3)
        if (auto d = Mp3Decoder::open(path, status))
            return d;
    auto reader = AudioFileReader::open(path, status);
    if (!reader)
        return nullptr;
    return std::make_unique<FfmpegDecoder>(std::move(reader));
}

}
